// The code-generation driver: the project tree, the generator run with its JSON progress,
// the launcher's set-up step and the rebuild scheduled for after the program exits. The
// toolchain it runs with is found, fetched and exported by host/toolchain.cpp.
#include "host/codegen.h"

#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "host/codegen_driver.h"
#include "host/host_config.h"
#include "host/launcher_window.h"
#include "host/rom_select.h"
#include "host/toolchain.h"
#include "host/codegen_driver.h"
#include "launcher/launcher_records.h"
#include "platform/platform.h"

namespace codegen_driver {

// An empty text counts as missing, so a caller can leave a request field null or empty and still
// get the default.
const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// An empty folder gives the bare name, and a folder ending in a slash gets no second one: "build"
// and "/x" both join to the game name as one clean path, "build/x" and "/x" rather than "//x".
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The text is cut to fit and always ends in a zero byte. With a null buffer or a size of 0 the
// message is dropped, so callers need not test for either.
void say(char* error, size_t size, const char* format, ...) {
    if (!error || size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, size, format, args);
    va_end(args);
}

// A negative fraction means the share done is unknown. The text may be null when an event brought
// neither a message nor a phase name.
void progress_to(CodegenProgressFn progress, void* user, float fraction, const char* text) {
    if (progress) progress(user, fraction, text);
}

}  // namespace codegen_driver

using namespace codegen_driver;

namespace {

// When a seventh line arrives the oldest is dropped, so the list holds the last lines before a
// failure.
constexpr int kErrorLinesKept = 6;
// Counts the terminating zero, so at most 199 characters of a line are kept.
constexpr size_t kErrorLineSize = 200;
// Counts the starting folder itself, so the search looks at that folder and at most seven of its
// parents.
constexpr int kRootClimb = 8;

// Does nothing while the log is not open, so a job runs the same way without a build folder or
// when the log could not be opened.
void log_append(const std::string& text) {
    if (driver().log_fd < 0) return;
    platform_file_ops()->write(driver().log_fd, text.data(), text.size());
}

// Opens the build folder's log for appending (once per run) and writes the job's banner.
void open_log_with_banner(const char* job) {
    char banner[128];
    snprintf(banner, sizeof banner, "\n==== %s ====\n", job);
    if (driver().log_fd < 0 && !driver().build_dir.empty()) {
        codegen_make_directories(driver().build_dir.c_str());
        // The deferred rebuild script appends to the same file name in the build folder, so one
        // log holds the generator run and the build that follows it. Change the name in both
        // places.
        driver().log_path = join(driver().build_dir, "velkor_rebuild.log");
        driver().log_fd = platform_open_append(driver().log_path);
        // An empty path keeps codegen_format_failure from pointing the player to a log that was
        // never opened.
        if (driver().log_fd < 0) driver().log_path.clear();
    }
    log_append(banner);
    log_info("codegen", "velkor-codegen: ==== %s ====\n", job);
}

}  // namespace

// ---- Helpers -----------------------------------------------------------------------------

bool codegen_join_path(char* out, size_t size, const char* folder, const char* name) {
    // Size includes the terminating zero. On failure the output buffer is left as it was, so the
    // caller must look at the result before reading it.
    if (!out || size == 0 || !name) return false;
    std::string joined = folder && *folder ? join(folder, name) : std::string(name);
    if (joined.size() >= size) return false;
    memcpy(out, joined.c_str(), joined.size() + 1);
    return true;
}

// A path that is null, empty or too long is skipped without a report; callers notice only when
// they then open or write a file there.
void codegen_make_directories(const char* path) {
    if (!path || !*path || strlen(path) >= kPathSize) return;
    platform_make_dirs(path);
}

// Both the generator script and the marker file must be present. The names come from the stored
// request, so codegen_configure_step has to store the request before it searches for the root.
bool codegen_project_root_valid(const char* folder) {
    if (!folder || !*folder) return false;
    return platform_is_regular_file(join(folder, text_or(driver().request.generator_script, "velkor/velkor_cli.py"))) &&
           platform_is_regular_file(join(folder, text_or(driver().request.project_marker, "recomp/bank00.cfg")));
}

// A valid folder named by the environment wins; an invalid one is passed over and the search goes
// on. Then the working folder and its parents are tried, and after them the program's folder.
// Starting in /home/u/game/build/bin, for example, the third folder checked is /home/u/game.
bool codegen_find_project_root(char* out, size_t size) {
    const char* named = platform_getenv(text_or(driver().request.root_env_name, "VELKOR_PROJECT_ROOT"));
    auto take = [&](const std::string& folder) {
        // A path that does not fit with its terminating zero ends the whole search with false; it
        // is not cut short, since a cut path would name another folder.
        if (folder.size() >= size) return false;
        memcpy(out, folder.c_str(), folder.size() + 1);
        return true;
    };
    if (named && *named && codegen_project_root_valid(named)) return take(named);
    for (const std::string& start : {platform_working_dir(), driver().exe_dir}) {
        std::string folder = start;
        for (int i = 0; i < kRootClimb && !folder.empty(); ++i) {
            if (codegen_project_root_valid(folder.c_str())) return take(folder);
            // Both starting folders are absolute and folded, so the climb ends at "/".
            std::string up = platform_path_dir(folder);
            // The parent of the top folder is that folder itself, which would otherwise be checked
            // again until the count ran out.
            if (up == folder) break;
            folder = up;
        }
    }
    return false;
}

// Finds the first place where the quoted key, a colon and an opening quote stand together without
// spaces, then decodes up to the closing quote. This is a text search, not a parser: nesting is
// not looked at, and a value that is not a string is not found. A value too long for the buffer is
// cut and still counts as found.
bool codegen_json_get_string(const char* json, const char* key, char* out, size_t out_size) {
    if (!json || !key || !out || out_size == 0) return false;
    // Emptied before the search, so callers that ignore the result read an empty text for a
    // missing key.
    out[0] = '\0';
    std::string needle = std::string("\"") + key + "\":\"";
    const char* p = strstr(json, needle.c_str());
    if (!p) return false;
    p += needle.size();
    size_t n = 0;
    while (*p && *p != '"' && n + 1 < out_size) {
        char ch = *p++;
        // A backslash as the very last character is kept as it is, because there is nothing after
        // it to decode.
        if (ch == '\\' && *p) {
            char e = *p++;
            switch (e) {
            case 'b': ch = '\b'; break;
            case 'f': ch = '\f'; break;
            case 'n': ch = '\n'; break;
            case 'r': ch = '\r'; break;
            case 't': ch = '\t'; break;
            case 'u': {
                unsigned value = 0;
                bool good = true;
                for (int i = 0; i < 4; ++i) {
                    char h = *p;
                    int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                    if (digit < 0) {
                        good = false;
                        break;
                    }
                    value = value * 16 + static_cast<unsigned>(digit);
                    ++p;
                }
                ch = good && value >= 32 && value <= 126 ? static_cast<char>(value) : '?';
                break;
            }
            // Covers the escaped quote, backslash and slash, which stand for themselves.
            default: ch = e; break;
            }
        }
        out[n++] = ch;
    }
    out[n] = '\0';
    // An empty value gives false, just as a missing key does.
    return n > 0;
}

// Sends one line to the program's log and the build folder's log, and picks out what
// codegen_format_failure later shows: the first hint and the latest lines that look like errors.
void codegen_log_line(const char* line) {
    if (!line) return;
    log_info("codegen", "  %s\n", line);
    log_append(std::string(line) + "\n");
    // Only the first match sets the hint; it then stays until the next generate job clears it.
    if (driver().hint.empty() && strstr(line, "still dirty after 100 tries"))
        driver().hint = "Files in this folder are dated in the future (an archive from another time zone). In this folder "
                    "run: find . -exec touch {} +";
    static const char* const kMarks[] = {"error", "Error", "ERROR", "FAILED", "undefined reference", "fatal",
                                         "No such file", "ninja: build stopped"};
    // The loop stops at the first mark found, so a line that holds both "error" and "FAILED" is
    // kept once and does not push out two older lines.
    for (const char* mark : kMarks) {
        if (!strstr(line, mark)) continue;
        if (static_cast<int>(driver().errors.size()) == kErrorLinesKept) driver().errors.pop_front();
        driver().errors.emplace_back(std::string(line).substr(0, kErrorLineSize - 1));
        break;
    }
}

// A copy, oldest line first, which later log lines do not change.
std::vector<std::string> codegen_error_lines() { return {driver().errors.begin(), driver().errors.end()}; }
// The pointer leads into the driver's own text and goes stale when the hint changes, as at the
// start of a generate job or when the set-up step resets the driver.
const char* codegen_hint() { return driver().hint.c_str(); }

// Takes one line of generator output. A line that does not begin with a brace is plain tool output
// and goes to the log only. Of the JSON events, a phase moves the bar without being logged, a log
// or error event is logged and shown with an unknown fraction, and other events are ignored.
void codegen_progress_line(const char* line, CodegenProgressFn progress, void* user) {
    if (!line || !*line) return;
    if (line[0] != '{') {
        codegen_log_line(line);
        return;
    }
    char event[64], message[1024], phase[256];
    codegen_json_get_string(line, "event", event, sizeof event);
    codegen_json_get_string(line, "message", message, sizeof message);
    if (strcmp(event, "phase") == 0) {
        // Stays at -1, unknown, unless a usable number is found. A phase event with
        // "phase":"decode", "pct":0.5 and no message reports 0.5 with the text "decode".
        float pct = -1.0f;
        if (const char* at = strstr(line, "\"pct\":")) {
            at += 6;
            while (*at == ' ' || *at == '\t') ++at;
            char* end = nullptr;
            double value = strtod(at, &end);
            // A number the bar can show: "1e999", "nan" or "inf" leave the fraction unknown.
            if (end != at && std::isfinite(static_cast<float>(value))) pct = static_cast<float>(value);
        }
        codegen_json_get_string(line, "phase", phase, sizeof phase);
        const char* text = message[0] ? message : phase[0] ? phase : nullptr;
        progress_to(progress, user, pct, text);
    } else if (strcmp(event, "log") == 0 || strcmp(event, "error") == 0) {
        codegen_log_line(message);
        progress_to(progress, user, -1.0f, message);
    }
}

// Builds the player's message from the tool's exit code, the hint, the two newest error lines cut
// to 120 characters, and the log's path. The program's log gets every kept error line instead,
// oldest first.
void codegen_format_failure(char* out, size_t size, const char* tool, int code) {
    std::string text = std::string(tool) + " failed (exit " + std::to_string(code) + ").";
    if (!driver().hint.empty()) text += "\n" + driver().hint;
    int shown = 0;
    for (auto it = driver().errors.rbegin(); it != driver().errors.rend() && shown < 2; ++it, ++shown)
        text += "\n" + it->substr(0, 120);
    if (!driver().log_path.empty()) text += "\nLog: " + driver().log_path;
    say(out, size, "%s", text.c_str());
    log_error("codegen", "velkor-codegen: %s failed (exit %d)\n", tool, code);
    if (!driver().hint.empty()) log_error("codegen", "velkor-codegen: %s\n", driver().hint.c_str());
    for (const std::string& line : driver().errors) log_error("codegen", "velkor-codegen:   %s\n", line.c_str());
    if (!driver().log_path.empty()) log_error("codegen", "velkor-codegen: full log: %s\n", driver().log_path.c_str());
}

// ---- Jobs --------------------------------------------------------------------------------

namespace {

// Carries the progress callback and its argument through the single user pointer that the process
// runner hands to generator_line.
struct LineSink {
    CodegenProgressFn progress;
    void* user;
};

void generator_line(const std::string& line, void* user) {
    LineSink* sink = static_cast<LineSink*>(user);
    codegen_progress_line(line.c_str(), sink->progress, sink->user);
}

// Returns 1 on success and 0 on failure, with the reason in error. The expected checksums are
// passed on only when the request has them; comparing them with the ROM is left to the generator.
int run_cli(const char* rom_path, char* error, size_t error_size, CodegenProgressFn progress, void* user) {
    std::vector<std::string> argv = {driver().python,     driver().script,  "generate",   "--project-root", driver().root,
                                     "--rom",         rom_path,     "--cfg-dir",  driver().cfg_dir,     "--out-dir",
                                     driver().out_dir};
    if (driver().funcs_header_on) {
        argv.push_back("--funcs-h");
        argv.push_back(driver().funcs_header);
    }
    if (driver().cfg_roots) argv.push_back("--cfg-roots");
    if (driver().request.expected_crc32_text && *driver().request.expected_crc32_text) {
        argv.push_back("--expected-crc32");
        argv.push_back(driver().request.expected_crc32_text);
    }
    if (driver().request.expected_sha256_text && *driver().request.expected_sha256_text) {
        argv.push_back("--expected-sha256");
        argv.push_back(driver().request.expected_sha256_text);
    }
    argv.push_back("--json-progress");
    LineSink sink{progress, user};
    // The project root is the working folder, so the relative defaults for the configuration and
    // output folders are resolved from there. A negative code means the process did not start;
    // otherwise it is the generator's exit code.
    int code = platform_run_process_lines(argv, driver().root, generator_line, &sink);
    if (code < 0) {
        say(error, error_size, "Failed to spawn velkor generate.");
        return 0;
    }
    if (code == 0) return 1;
    // Exit code 3 is the generator's answer for a ROM that does not match, so the player gets that
    // reason instead of a list of tool errors.
    if (code == 3) say(error, error_size, "ROM verification failed (wrong dump).");
    else codegen_format_failure(error, error_size, "velkor generate", code);
    return 0;
}

}  // namespace

// Runs the generator for one ROM and copies the ROM's path to result on success. Building is a
// separate job, codegen_job_rebuild.
int codegen_job_generate(const char* rom_path, char* result, int result_size, char* error, int error_size,
                         CodegenProgressFn progress, void* user) {
    // A negative size becomes 0, which makes say drop the message; converted directly it would
    // turn into a huge buffer size.
    size_t esize = error_size > 0 ? static_cast<size_t>(error_size) : 0;
    if (!driver().configured) {
        say(error, esize, "Local codegen tools are not available.");
        return 0;
    }
    if (!rom_path || !*rom_path) {
        say(error, esize, "No ROM selected.");
        return 0;
    }
    if (!toolchain_find_build_tools(error, esize)) return 0;
    // Cleared before the run so that a failure message holds nothing from an earlier attempt.
    driver().errors.clear();
    driver().hint.clear();
    open_log_with_banner("velkor generate");
    progress_to(progress, user, 0.02f, "Starting velkor generate…");
    if (!run_cli(rom_path, error, esize, progress, user)) return 0;
    if (result && result_size > 0) snprintf(result, static_cast<size_t>(result_size), "%s", rom_path);
    progress_to(progress, user, 1.0f, "Generate complete");
    return 1;
}

namespace {

// A value for a POSIX shell script: single quotes, each quote inside written as '\''.
std::string sh_quote(const std::string& value) {
    // Closing the quotes, adding an escaped quote and opening them again is the way to put a quote
    // inside single quotes. The value it's becomes 'it'\''s'.
    std::string out = "'";
    for (char ch : value) {
        if (ch == '\'') out += "'\\''";
        else out.push_back(ch);
    }
    return out + "'";
}

}  // namespace

// Writes the script that codegen_on_exit starts. The running program cannot replace itself, so the
// script waits for it to exit, builds, and starts the new copy.
bool codegen_write_rebuild_script(char* error, size_t error_size) {
    std::string path = join(driver().build_dir, "recomp_deferred_rebuild.sh");
    // The build folder is shorter than this path, so a path that passes here also passes the
    // length check in codegen_make_directories.
    if (driver().build_dir.empty() || path.size() >= kPathSize) {
        say(error, error_size, "Failed to form helper path.");
        return false;
    }
    codegen_make_directories(driver().build_dir.c_str());
    std::string s = "#!/bin/sh\n";
    s += "# Rebuilds the game once the running copy has exited, then starts it again.\n";
    // The script waits for this very process, so it is good only for the run that wrote it.
    s += "PARENT_PID=" + std::to_string(platform_process_id()) + "\n";
    s += "CMAKE=" + sh_quote(driver().cmake) + "\n";
    s += "BUILD_DIR=" + sh_quote(driver().build_dir) + "\n";
    s += "EXE=" + sh_quote(driver().exe) + "\n";
    s += "ROOT=" + sh_quote(driver().root) + "\n";
    s += "TARGET=" + sh_quote(driver().target) + "\n";
    s += "GAME_NAME=" + sh_quote(driver().display_name) + "\n";
    s += "PACK=" + sh_quote(driver().pack) + "\n";
    // The fixed part uses only the variables set above, so paths enter the script through sh_quote
    // alone. The kill -0 call sends no signal and only asks whether the process still exists.
    // Configuring is skipped when the build folder already has a CMake cache, and a failed
    // configure or build ends the script before the game is started.
    s += "LOG=\"$BUILD_DIR/velkor_rebuild.log\"\n"
         "echo \"Waiting for $GAME_NAME to exit...\"\n"
         "while kill -0 \"$PARENT_PID\" 2>/dev/null; do sleep 1; done\n"
         "if [ -n \"$PACK\" ] && [ -f \"$PACK/env.sh\" ]; then . \"$PACK/env.sh\"; fi\n"
         "cd \"$ROOT\" || exit 1\n"
         "if [ ! -f \"$BUILD_DIR/CMakeCache.txt\" ]; then\n"
         "  # Files dated in the future (an archive from another time zone) would rebuild forever.\n"
         "  find . -path \"./$(basename \"$BUILD_DIR\")\" -prune -o -newermt now -exec touch {} + 2>/dev/null\n"
         "  echo \"Configuring...\"\n"
         "  if ! \"$CMAKE\" -S \"$ROOT\" -B \"$BUILD_DIR\" -G Ninja -DCMAKE_BUILD_TYPE=Release >>\"$LOG\" 2>&1; then\n"
         "    echo\n"
         "    echo \"Configure failed. Fix the errors above, then retry.\"\n"
         "    exit 1\n"
         "  fi\n"
         "fi\n"
         "echo \"Building...\"\n"
         "if ! \"$CMAKE\" --build \"$BUILD_DIR\" --parallel --target \"$TARGET\" >>\"$LOG\" 2>&1; then\n"
         "  echo\n"
         "  echo \"Build failed. Fix the errors above, then rebuild manually.\"\n"
         "  exit 1\n"
         "fi\n"
         "echo \"Starting $GAME_NAME...\"\n"
         "cd \"$ROOT\" && exec \"$EXE\" --launcher\n";
    if (!platform_write_file_atomic(path, s.data(), s.size())) {
        say(error, error_size, "Failed to write rebuild helper: %s", platform_last_error_text().c_str());
        return false;
    }
    driver().helper = path;
    return true;
}

// Builds nothing itself: it makes sure the tools are there, writes the script and marks the
// rebuild as scheduled. The work begins when codegen_on_exit starts the script and this process
// ends.
int codegen_job_rebuild(const char*, char* result, int result_size, char* error, int error_size,
                        CodegenProgressFn progress, void* user) {
    size_t esize = error_size > 0 ? static_cast<size_t>(error_size) : 0;
    // Cleared first, so that after a failed attempt codegen_exit_command relaunches the program
    // instead of running a script from an earlier one.
    driver().rebuild_scheduled = false;
    if (!driver().configured || driver().build_dir.empty()) {
        say(error, esize, "Project tree is not available.");
        return 0;
    }
    // No error text is taken here because missing tools are not yet a failure; toolchain_ensure
    // gets the chance to fetch them and reports its own error.
    if (!toolchain_find_build_tools(nullptr, 0)) {
        progress_to(progress, user, 0.02f, "Toolchain missing — fetching…");
        if (!toolchain_ensure(1, nullptr, error, error_size, progress, user)) return 0;
    }
    if (driver().cmake.empty()) {
        say(error, esize, "CMake build environment is not available.");
        return 0;
    }
    progress_to(progress, user, 0.4f, "Scheduling rebuild after exit…");
    if (!codegen_write_rebuild_script(error, esize)) return 0;
    driver().rebuild_scheduled = true;
    if (result && result_size > 0) snprintf(result, static_cast<size_t>(result_size), "%s", driver().helper.c_str());
    progress_to(progress, user, 1.0f, "Exiting so the game can be rebuilt safely…");
    return 1;
}

bool codegen_rebuild_scheduled() { return driver().rebuild_scheduled; }

// Chooses what runs after this process: the rebuild script if one is scheduled, otherwise the
// program itself with its launcher. Returns false when no path to the program is known. The folder
// is empty if no project root was found.
bool codegen_exit_command(std::vector<std::string>* argv, std::string* folder) {
    argv->clear();
    *folder = driver().root;
    if (driver().rebuild_scheduled && !driver().helper.empty()) {
        *argv = {"sh", driver().helper};
        return true;
    }
    char relaunch[1024];
    // Nothing stores a relaunch path of its own: the program starts itself again.
    if (!launcher_relaunch_path(relaunch, sizeof relaunch) && !host_module_path(relaunch, sizeof relaunch)) return false;
    *argv = {relaunch, "--launcher"};
    return true;
}

// Does not return. It exits even when the new process could not be started, with code 1 in that
// case.
void codegen_on_exit(const char* rom_path) {
    std::vector<std::string> argv;
    std::string folder;
    if (!codegen_exit_command(&argv, &folder)) {
        log_error("codegen", "velkor-codegen: relaunch requested but no path\n");
        fflush(stderr);
        exit(1);
    }
    // Has to come before the spawn, since the process exits right after it.
    if (rom_path && *rom_path) rom_cfg_write(rom_path);
    // A first argument of "sh" is how the two results of codegen_exit_command are told apart here.
    if (argv[0] == "sh") log_info("codegen", "velkor-codegen: starting deferred rebuild helper\n");
    else log_info("codegen", "velkor-codegen: relaunching %s\n", argv[0].c_str());
    bool started = platform_spawn_detached(argv, folder);
    if (!started) log_error("codegen", "velkor-codegen: could not start %s\n", argv[0].c_str());
    fflush(stdout);
    fflush(stderr);
    exit(started ? 0 : 1);
}

// ---- Set-up ------------------------------------------------------------------------------

void codegen_release() {
    Driver& d = driver();
    if (d.log_fd >= 0) platform_file_ops()->close(d.log_fd);
    d.log_fd = -1;
}

bool codegen_configured() { return driver().configured; }

// Fills the launcher's set-up entries for a project tree that can be found. Without one, info is
// left untouched and the driver stays unconfigured, so both jobs refuse to run.
void codegen_configure_step(LauncherGameInfo* info, const CodegenRequest* request) {
    if (!info || !request || !request->target_name || !*request->target_name || !request->exe_name ||
        !*request->exe_name)
        return;
    int log_fd = driver().log_fd;
    std::string log_path = driver().log_path;
    driver() = Driver{};
    driver().log_fd = log_fd;   // the log, once open, stays open for the run
    driver().log_path = log_path;
    // This copies the pointers, not the texts. The generate job reads the expected checksums
    // through them, so those texts must outlive this call.
    driver().request = *request;
    const CodegenRequest& r = driver().request;
    driver().display_name = text_or(r.display_name, "Game");
    driver().cfg_dir = text_or(r.cfg_dir, "recomp");
    driver().out_dir = text_or(r.out_dir, "src/gen");
    // A null header name means the default header, while a name that is present but empty turns
    // the header option off.
    driver().funcs_header_on = !(r.funcs_header && !*r.funcs_header);
    driver().funcs_header = r.funcs_header ? r.funcs_header : "recomp/funcs.h";
    driver().target = r.target_name;
    driver().cfg_roots = r.cfg_roots != 0;
    {
        // The program's folder must be known before codegen_find_project_root runs, because the
        // search also climbs from there.
        char exe_dir[1024];
        host_exe_dir(exe_dir, sizeof exe_dir);
        driver().exe_dir = exe_dir;
        while (driver().exe_dir.size() > 1 && driver().exe_dir.back() == '/') driver().exe_dir.pop_back();
    }

    char root[1024];
    if (!codegen_find_project_root(root, sizeof root)) return;
    driver().root = root;
    driver().script = join(root, text_or(r.generator_script, "velkor/velkor_cli.py"));
    if (!platform_is_regular_file(driver().script)) return;
    // The result is ignored: set-up is offered without the tools too, and both jobs look for them
    // again when they start.
    toolchain_find_build_tools(nullptr, 0);

    info->setup_present = 1;
    info->toolchain_available = toolchain_available;
    info->toolchain_ensure_job = toolchain_ensure;
    info->update_check_job = toolchain_update_available;
    info->generate_job = codegen_job_generate;
    info->generate_label = "2. Generate C sources & rebuild";
    info->generate_busy_text = "Generating sources…";
    info->generate_done_text = "Sources ready — building…";
    info->setup_flag_d = 1;
    info->setup_flag_c = 1;
    // Set before the build folder is settled, so sources can be generated even when no rebuild can
    // be offered.
    driver().configured = true;

    const char* named_build = platform_getenv(text_or(r.build_dir_env_name, "VELKOR_BUILD_DIR"));
    // A folder named by the environment is used as given; only the default is placed under the
    // project root.
    std::string build = named_build && *named_build ? named_build : join(root, text_or(r.build_subdir, "build"));
    std::string exe = join(build, r.exe_name);
    // If either path is too long, build_dir stays empty. The launcher then offers source
    // generation alone, and codegen_job_rebuild refuses.
    if (build.size() < kPathSize && exe.size() < kPathSize) {
        driver().build_dir = build;
        driver().exe = exe;
        info->setup_button_label = "Generate & rebuild…";
        info->rebuild_job = codegen_job_rebuild;
        info->rebuild_flag_a = 1;
        info->rebuild_flag_b = 1;
        info->rebuild_busy_text = "Scheduling rebuild…";
        info->rebuild_done_text = "Exiting for the rebuild — it finishes in the background and starts the game again…";
        info->setup_tooltip = text_or(r.rebuild_tooltip,
                                      "Regenerates sources with the local velkor SDK, then quits and rebuilds through a "
                                      "helper so the running program is not replaced under itself. You must legally "
                                      "own this ROM.");
    } else {
        info->setup_button_label = "Generate sources…";
        // Replaces the text set above, which promises a build that will not follow here.
        info->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
        info->setup_tooltip = text_or(r.sources_tooltip,
                                      "Regenerates sources with the local velkor SDK. CMake/build dir not found — rebuild "
                                      "manually with cmake --build, then relaunch.");
    }

    std::string marker = join(root, text_or(r.generated_marker, "src/gen/dispatch_v2.c"));
    const char* force = platform_getenv(text_or(r.force_setup_env_name, "VELKOR_FORCE_SETUP"));
    // Only the first character counts: "1" or "yes" forces set-up, while "0" or an empty value
    // does not.
    bool forced = force && *force && force[0] != '0';
    if (marker.size() >= kPathSize || !platform_is_regular_file(marker) || forced) info->setup_needed = info->setup_needed_b = 1;
}

// Uses the running program's own base name as both the CMake target and the file to start, so the
// two must match; a renamed program would ask for a target of the new name. Everything else in the
// request stays zero and gets its default.
void codegen_attach(LauncherGameInfo* info, const char* title) {
    if (!info) return;
    char name[256];
    if (!host_exe_base_name(name, sizeof name) || !name[0]) return;
    CodegenRequest request{};
    request.display_name = title;
    request.target_name = name;
    request.exe_name = name;
    request.cfg_roots = 1;
    codegen_configure_step(info, &request);
}
