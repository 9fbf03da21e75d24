// The code-generation driver: on a developer's machine that holds the title's project tree,
// the launcher can regenerate the C sources from the player's ROM with the external generator
// and rebuild the program. This finds the project tree, runs the generator and follows its
// JSON progress lines, and schedules a rebuild that runs once the program has exited; the
// toolchain pack it runs with (cmake, a C compiler, Python) is host/toolchain.h's.
//
// Every program is started from an argument list through the platform layer, never through a
// shell, so no path can change what is run. Downloads go through curl and are accepted only
// when their SHA-256 is the one built into the program for that release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LauncherGameInfo;

// What the set-up needs; a null or empty text takes its default.
struct CodegenRequest {
    const char* display_name;          // "Game"
    const char* root_env_name;         // "VELKOR_PROJECT_ROOT"
    const char* build_dir_env_name;    // "VELKOR_BUILD_DIR"
    const char* force_setup_env_name;  // "VELKOR_FORCE_SETUP"
    const char* generator_script;      // "velkor/velkor_cli.py", relative to the root
    const char* project_marker;        // "recomp/bank00.cfg", relative to the root
    const char* cfg_dir;               // "recomp"
    const char* out_dir;               // "src/gen"
    const char* funcs_header;          // null: "recomp/funcs.h"; "": no header option
    const char* generated_marker;      // "src/gen/dispatch_v2.c", relative to the root
    const char* build_subdir;          // "build"
    const char* target_name;           // required
    const char* exe_name;              // required
    const char* expected_crc32_text;
    const char* expected_sha256_text;
    int32_t cfg_roots;
    const char* rebuild_tooltip;
    const char* sources_tooltip;
};

// ---- Set-up ------------------------------------------------------------------------------
// Builds the default request from the title and the executable's name and configures the
// step fields of the record; nothing happens without a project tree.
void codegen_attach(LauncherGameInfo* info, const char* title);
void codegen_configure_step(LauncherGameInfo* info, const CodegenRequest* request);
// Closes the build log the driver holds open, before the run record forgets it.
void codegen_release();
bool codegen_configured();

// ---- Helpers -----------------------------------------------------------------------------
bool codegen_join_path(char* out, size_t size, const char* folder, const char* name);
void codegen_make_directories(const char* path);
bool codegen_project_root_valid(const char* folder);
// The first valid root: the variable's folder, else up to eight folders up from the working
// directory and from the executable's folder.
bool codegen_find_project_root(char* out, size_t size);
bool codegen_json_get_string(const char* json, const char* key, char* out, size_t out_size);
// Handles one line of the generator's standard output.
using CodegenProgressFn = void (*)(void* user, float fraction, const char* text);
void codegen_progress_line(const char* line, CodegenProgressFn progress, void* user);
void codegen_log_line(const char* line);
// The last error lines kept (oldest first) and the hint.
std::vector<std::string> codegen_error_lines();
const char* codegen_hint();
void codegen_format_failure(char* out, size_t size, const char* tool, int code);

// ---- Jobs (1 success, 0 failure with a message) -------------------------------------------
int codegen_job_generate(const char* rom_path, char* result, int result_size, char* error, int error_size,
                         CodegenProgressFn progress, void* user);
int codegen_job_rebuild(const char* ignored, char* result, int result_size, char* error, int error_size,
                        CodegenProgressFn progress, void* user);
bool codegen_rebuild_scheduled();
bool codegen_write_rebuild_script(char* error, size_t error_size);
// After a launcher result 3: remembers the ROM, starts the rebuild script or the program again
// (with "--launcher"), detached, and ends the process. Never returns.
[[noreturn]] void codegen_on_exit(const char* rom_path);
// What codegen_on_exit would start, without starting it (tests): the argument list and the
// folder. False when nothing can be started.
bool codegen_exit_command(std::vector<std::string>* argv, std::string* folder);
