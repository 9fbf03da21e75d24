// What the code-generation driver (host/codegen.cpp) and the toolchain runner
// (host/toolchain.cpp) share: the driver's record (the request, the project tree, the tools
// the last search found, the build log and the last error lines) and the small text helpers
// both use. Beside those two files only the run record includes it, to hold the driver (host_run.cpp
// defines driver()).
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "host/codegen.h"

namespace codegen_driver {

constexpr size_t kPathSize = 1400;

struct Driver {
    CodegenRequest request{};
    bool configured = false;
    bool rebuild_scheduled = false;
    std::string root, script, build_dir, exe, helper, exe_dir;
    std::string python, cmake, compiler;
    std::string display_name, cfg_dir, out_dir, funcs_header, target;
    bool funcs_header_on = false;
    bool cfg_roots = false;
    std::string pack;
    int log_fd = -1;
    std::string log_path;
    std::string hint;
    std::deque<std::string> errors;
};
// The driver of this run (the run record's).
Driver& driver();

const char* text_or(const char* text, const char* fallback);
std::string join(const std::string& folder, const std::string& name);
// Formats into `error` (when there is room); a null `error` takes nothing.
void say(char* error, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void progress_to(CodegenProgressFn progress, void* user, float fraction, const char* text);

}  // namespace codegen_driver
