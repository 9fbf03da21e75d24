// The environment switches, scratch folders and file reading that the tests of the runtime's
// diagnostics (coverage capture, write logs, traces) share: header-only so each test program's
// own support code can use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/coverage.h"
#include "runtime/interp_bridge.h"
#include "base/switches.h"
#include "runtime/write_log.h"

// Sets (or with null removes) an environment variable and forgets every cached switch, so the
// next reader sees it.
inline void diag_set_env(const char* name, const char* value) {
    if (value) platform_setenv(name, value);
    else platform_unsetenv(name);
    env_switch_forget_all();
    bridge_forget_switches();
}

// Removes every variable of the coverage capture and the write logs and puts both back to their
// state at start-up (nothing written).
inline void diag_reset_capture_and_logs() {
    static const char* const kSwitches[] = {
        "VELKOR_TIER2",          "VELKOR_TIER2_CAPTURE", "VELKOR_TIER2_JOURNAL", "VELKOR_TIER2_MANIFEST",
        "VELKOR_TIER2_VERBOSE",  "VELKOR_COVERAGE_DIR",  "VELKOR_WLOG_ADDR",     "VELKOR_WLOG_ADDR_CAP",
        "VELKOR_WLOG_ADDR_HALT", "VELKOR_WLOG_STATE",    "VELKOR_WLOG",          "VELKOR_WLOG_MAXCALLS",
    };
    for (const char* name : kSwitches) platform_unsetenv(name);
    env_switch_forget_all();
    bridge_forget_switches();
    coverage_reset();
    coverage_set_clock(nullptr);
    wlog_reset();
}

// An empty folder of the build tree for one test; its path.
inline std::string diag_scratch_dir(const std::string& name) {
    const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/diag_scratch/" + name;
    platform_remove_tree(dir);
    platform_make_dirs(dir);
    return dir;
}

// The whole file as text ("" when it cannot be read), and its lines without their newlines.
inline std::string diag_read_text(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) return "";
    return std::string(bytes.begin(), bytes.end());
}
inline std::vector<std::string> diag_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}
