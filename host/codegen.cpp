// The code-generation and toolchain driver: the project tree and toolchain pack, the
// generator run with its JSON progress, the pack's download and the scheduled rebuild.
#include "host/codegen.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "host/host_config.h"
#include "host/launcher_window.h"
#include "host/rom_select.h"
#include "launcher/launcher_records.h"
#include "platform/platform.h"
#include "base/hash.h"

namespace {

constexpr int kErrorLinesKept = 6;
constexpr size_t kErrorLineSize = 200;
constexpr int kRootClimb = 8;
constexpr size_t kPathSize = 1400;

// No release of the toolchain pack is published for this build yet: the address names no
// host and the digest no file, so a download is refused until a maintainer fills both in.
const ToolchainRelease kRelease = {
    "https://toolchain.invalid/ombrivan/cmake-clang",
    "https://toolchain.invalid/api/repos/ombrivan/cmake-clang",
    "v1.0.0",
    "cmake-clang-v1-linux-x64.tar.gz",
    "0000000000000000000000000000000000000000000000000000000000000000",
};
const ToolchainRelease* g_release = &kRelease;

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
Driver g_cg;

const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

void say(char* error, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void say(char* error, size_t size, const char* format, ...) {
    if (!error || size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(error, size, format, args);
    va_end(args);
}

void progress_to(CodegenProgressFn progress, void* user, float fraction, const char* text) {
    if (progress) progress(user, fraction, text);
}

void log_append(const std::string& text) {
    if (g_cg.log_fd < 0) return;
    platform_file_ops()->write(g_cg.log_fd, text.data(), text.size());
}

// Opens the build folder's log for appending (once per run) and writes the job's banner.
void open_log_with_banner(const char* job) {
    char banner[128];
    snprintf(banner, sizeof banner, "\n==== %s ====\n", job);
    if (g_cg.log_fd < 0 && !g_cg.build_dir.empty()) {
        codegen_make_directories(g_cg.build_dir.c_str());
        g_cg.log_path = join(g_cg.build_dir, "velkor_rebuild.log");
        g_cg.log_fd = platform_open_append(g_cg.log_path);
        if (g_cg.log_fd < 0) g_cg.log_path.clear();
    }
    log_append(banner);
    fprintf(stderr, "velkor-codegen: ==== %s ====\n", job);
}

bool read_text(const std::string& path, size_t limit, std::string* out) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file_head(path, limit, &bytes)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
}

std::string digest_hex(const std::vector<uint8_t>& bytes) {
    uint8_t digest[32];
    sha256_digest(bytes.data(), bytes.size(), digest);
    char hex[65];
    hash_hex(digest, 32, hex);
    return hex;
}

bool same_hex(const std::string& a, const char* b) {
    if (!b || a.size() != strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (y >= 'A' && y <= 'F') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The curl command for a fetch into `destination`: fails on HTTP errors, quiet, a few retries.
std::vector<std::string> curl_argv(const std::vector<std::string>& options, const std::string& destination,
                                   const std::string& url) {
    std::vector<std::string> argv = {"curl"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-o");
    argv.push_back(destination);
    argv.push_back("--");
    argv.push_back(url);
    return argv;
}

void ignore_line(const std::string&, void*) {}

}  // namespace

// ---- Release -----------------------------------------------------------------------------

void toolchain_set_release(const ToolchainRelease* release) { g_release = release ? release : &kRelease; }

// ---- Helpers -----------------------------------------------------------------------------

bool codegen_join_path(char* out, size_t size, const char* folder, const char* name) {
    if (!out || size == 0 || !name) return false;
    std::string joined = folder && *folder ? join(folder, name) : std::string(name);
    if (joined.size() >= size) return false;
    memcpy(out, joined.c_str(), joined.size() + 1);
    return true;
}

void codegen_make_directories(const char* path) {
    if (!path || !*path || strlen(path) >= kPathSize) return;
    platform_make_dirs(path);
}

bool codegen_project_root_valid(const char* folder) {
    if (!folder || !*folder) return false;
    return platform_is_regular_file(join(folder, text_or(g_cg.request.generator_script, "velkor/velkor_cli.py"))) &&
           platform_is_regular_file(join(folder, text_or(g_cg.request.project_marker, "recomp/bank00.cfg")));
}

namespace {
// The folder above: the text before the last separator, separators just before it dropped.
std::string parent_of(const std::string& folder) {
    size_t at = folder.find_last_of('/');
    if (at == std::string::npos) return ".";
    size_t end = at;
    while (end > 0 && folder[end - 1] == '/') --end;
    if (end == 0) return "/";
    return folder.substr(0, end);
}
}  // namespace

bool codegen_find_project_root(char* out, size_t size) {
    const char* named = platform_getenv(text_or(g_cg.request.root_env_name, "VELKOR_PROJECT_ROOT"));
    auto take = [&](const std::string& folder) {
        if (folder.size() >= size) return false;
        memcpy(out, folder.c_str(), folder.size() + 1);
        return true;
    };
    if (named && *named && codegen_project_root_valid(named)) return take(named);
    for (const std::string& start : {platform_working_dir(), g_cg.exe_dir}) {
        std::string folder = start;
        for (int i = 0; i < kRootClimb && !folder.empty(); ++i) {
            if (codegen_project_root_valid(folder.c_str())) return take(folder);
            std::string up = parent_of(folder);
            if (up == folder) break;
            folder = up;
        }
    }
    return false;
}

bool codegen_json_get_string(const char* json, const char* key, char* out, size_t out_size) {
    if (!json || !key || !out || out_size == 0) return false;
    out[0] = '\0';
    std::string needle = std::string("\"") + key + "\":\"";
    const char* p = strstr(json, needle.c_str());
    if (!p) return false;
    p += needle.size();
    size_t n = 0;
    while (*p && *p != '"' && n + 1 < out_size) {
        char ch = *p++;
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
            default: ch = e; break;
            }
        }
        out[n++] = ch;
    }
    out[n] = '\0';
    return n > 0;
}

void codegen_log_line(const char* line) {
    if (!line) return;
    fprintf(stderr, "  %s\n", line);
    log_append(std::string(line) + "\n");
    if (g_cg.hint.empty() && strstr(line, "still dirty after 100 tries"))
        g_cg.hint = "Files in this folder are dated in the future (an archive from another time zone). In this folder "
                    "run: find . -exec touch {} +";
    static const char* const kMarks[] = {"error", "Error", "ERROR", "FAILED", "undefined reference", "fatal",
                                         "No such file", "ninja: build stopped"};
    for (const char* mark : kMarks) {
        if (!strstr(line, mark)) continue;
        if (static_cast<int>(g_cg.errors.size()) == kErrorLinesKept) g_cg.errors.pop_front();
        g_cg.errors.emplace_back(std::string(line).substr(0, kErrorLineSize - 1));
        break;
    }
}

std::vector<std::string> codegen_error_lines() { return {g_cg.errors.begin(), g_cg.errors.end()}; }
const char* codegen_hint() { return g_cg.hint.c_str(); }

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
        float pct = -1.0f;
        if (const char* at = strstr(line, "\"pct\":")) {
            at += 6;
            while (*at == ' ' || *at == '\t') ++at;
            char* end = nullptr;
            double value = strtod(at, &end);
            if (end != at) pct = static_cast<float>(value);
        }
        codegen_json_get_string(line, "phase", phase, sizeof phase);
        const char* text = message[0] ? message : phase[0] ? phase : nullptr;
        progress_to(progress, user, pct, text);
    } else if (strcmp(event, "log") == 0 || strcmp(event, "error") == 0) {
        codegen_log_line(message);
        progress_to(progress, user, -1.0f, message);
    }
}

void codegen_format_failure(char* out, size_t size, const char* tool, int code) {
    std::string text = std::string(tool) + " failed (exit " + std::to_string(code) + ").";
    if (!g_cg.hint.empty()) text += "\n" + g_cg.hint;
    int shown = 0;
    for (auto it = g_cg.errors.rbegin(); it != g_cg.errors.rend() && shown < 2; ++it, ++shown)
        text += "\n" + it->substr(0, 120);
    if (!g_cg.log_path.empty()) text += "\nLog: " + g_cg.log_path;
    say(out, size, "%s", text.c_str());
    fprintf(stderr, "velkor-codegen: %s failed (exit %d)\n", tool, code);
    if (!g_cg.hint.empty()) fprintf(stderr, "velkor-codegen: %s\n", g_cg.hint.c_str());
    for (const std::string& line : g_cg.errors) fprintf(stderr, "velkor-codegen:   %s\n", line.c_str());
    if (!g_cg.log_path.empty()) fprintf(stderr, "velkor-codegen: full log: %s\n", g_cg.log_path.c_str());
}

int toolchain_version_newer(const char* current, const char* latest) {
    if (!current || !latest) return 0;
    if (*current == 'v' || *current == 'V') ++current;
    if (*latest == 'v' || *latest == 'V') ++latest;
    while (true) {
        bool current_more = *current != '\0', latest_more = *latest != '\0';
        if (!current_more || !latest_more) return !current_more && latest_more ? 1 : 0;
        char* end_a = nullptr;
        char* end_b = nullptr;
        unsigned long a = strtoul(current, &end_a, 10);
        unsigned long b = strtoul(latest, &end_b, 10);
        // A part that is not a number, or anything but a dot after one, ends the comparison.
        if (end_a == current || end_b == latest) return 0;
        if (a != b) return a < b ? 1 : 0;
        if ((*end_a && *end_a != '.') || (*end_b && *end_b != '.')) return 0;
        current = *end_a ? end_a + 1 : end_a;
        latest = *end_b ? end_b + 1 : end_b;
    }
}

// ---- Toolchain ---------------------------------------------------------------------------

std::vector<std::string> toolchain_cache_dirs() {
    std::vector<std::string> dirs;
    const char* v;
    if ((v = platform_getenv("OMBRIVAN_TOOLCHAIN_CACHE")) && *v) dirs.emplace_back(v);
    if ((v = platform_getenv("OMBRIVAN_DATA_HOME")) && *v) dirs.push_back(join(v, "toolchains/cmake-clang-v1"));
    if ((v = platform_getenv("XDG_DATA_HOME")) && *v) dirs.push_back(join(v, "ombrivan/toolchains/cmake-clang-v1"));
    if ((v = platform_getenv("HOME")) && *v) dirs.push_back(join(v, ".local/share/ombrivan/toolchains/cmake-clang-v1"));
    for (std::string& d : dirs)
        if (d.size() >= kPathSize) d.clear();
    std::vector<std::string> kept;
    for (std::string& d : dirs)
        if (!d.empty()) kept.push_back(d);
    return kept;
}

bool toolchain_cache_dir(char* out, size_t size) {
    std::vector<std::string> dirs = toolchain_cache_dirs();
    if (dirs.empty() || dirs[0].size() >= size) return false;
    codegen_make_directories(dirs[0].c_str());
    if (!platform_is_dir(dirs[0])) return false;
    memcpy(out, dirs[0].c_str(), dirs[0].size() + 1);
    return true;
}

bool toolchain_dir_has_cmake(const char* folder) { return folder && platform_is_regular_file(join(folder, "bin/cmake")); }

bool toolchain_find_pack_in(const char* folder, char* out, size_t size) {
    if (!folder || !*folder) return false;
    auto take = [&](const std::string& pack) {
        if (pack.size() >= size) return false;
        memcpy(out, pack.c_str(), pack.size() + 1);
        return true;
    };
    if (toolchain_dir_has_cmake(folder)) return take(folder);
    for (const char* sub : {"latest", "offline"}) {
        std::string candidate = join(folder, sub);
        if (toolchain_dir_has_cmake(candidate.c_str())) return take(candidate);
    }
    std::vector<PlatformDirEntry> entries;
    if (!platform_list_dir(folder, &entries)) return false;
    for (const PlatformDirEntry& e : entries) {
        if (!e.is_dir || e.name.empty() || e.name[0] == '.') continue;
        std::string candidate = join(folder, e.name);
        if (toolchain_dir_has_cmake(candidate.c_str())) return take(candidate);
    }
    return false;
}

bool toolchain_find_pack(char* out, size_t size) {
    std::vector<std::string> places;
    if (const char* named = platform_getenv("OMBRIVAN_TOOLCHAIN_DIR"); named && *named) places.emplace_back(named);
    if (!g_cg.exe_dir.empty()) places.push_back(join(g_cg.exe_dir, "toolchain"));
    if (!g_cg.root.empty()) places.push_back(join(g_cg.root, "toolchain"));
    for (const std::string& cache : toolchain_cache_dirs()) places.push_back(cache);
    for (const std::string& place : places)
        if (toolchain_find_pack_in(place.c_str(), out, size)) return true;
    return false;
}

bool toolchain_path_prepend(const char* folder) {
    if (!folder || !*folder) return false;
    const char* old = platform_getenv("PATH");
    std::string path = old ? old : "";
    // Already on PATH: as one whole entry.
    std::string padded = ":" + path + ":";
    if (padded.find(std::string(":") + folder + ":") != std::string::npos) return true;
    std::string grown = path.empty() ? std::string(folder) : std::string(folder) + ":" + path;
    return platform_setenv("PATH", grown.c_str());
}

void toolchain_export_env() {
    char pack[kPathSize];
    if (!toolchain_find_pack(pack, sizeof pack)) return;
    g_cg.pack = pack;
    toolchain_path_prepend(join(pack, "bin").c_str());
    for (const char* sub : {"python/bin", "python"}) {
        std::string folder = join(pack, sub);
        if (platform_is_dir(folder)) toolchain_path_prepend(folder.c_str());
    }
    platform_setenv("OMBRIVAN_TOOLCHAIN_DIR", pack);
    std::string cc = join(pack, "bin/clang"), cxx = join(pack, "bin/clang++");
    if (platform_is_regular_file(cc)) platform_setenv("CC", cc.c_str());
    if (platform_is_regular_file(cxx)) platform_setenv("CXX", cxx.c_str());
    std::string sdl = join(pack, "deps/lib/cmake/SDL3");
    if (platform_is_dir(sdl)) platform_setenv("SDL3_DIR", sdl.c_str());
    if (platform_is_regular_file(join(pack, "deps/include/zlib.h"))) platform_setenv("ZLIB_ROOT", join(pack, "deps").c_str());
    platform_setenv("PYTHONNOUSERSITE", "1");
}

int toolchain_find_build_tools(char* error, size_t error_size) {
    toolchain_export_env();
    g_cg.cmake.clear();
    g_cg.python.clear();
    g_cg.compiler.clear();
    if (!g_cg.pack.empty()) {
        g_cg.cmake = join(g_cg.pack, "bin/cmake");
        for (const char* name : {"python/bin/python3", "python/bin/python", "python/python3"}) {
            std::string candidate = join(g_cg.pack, name);
            if (platform_is_regular_file(candidate)) {
                g_cg.python = candidate;
                break;
            }
        }
    } else {
        const char* named = platform_getenv("CMAKE");
        if (named && platform_is_regular_file(named)) g_cg.cmake = named;
        else g_cg.cmake = platform_find_program_path("cmake");
        if (g_cg.cmake.empty()) {
            say(error, error_size, "cmake was not found (no toolchain pack, none on PATH).");
            return 0;
        }
    }
    if (g_cg.python.empty()) {
        const char* named = platform_getenv("PYTHON");
        if (named && platform_is_regular_file(named)) g_cg.python = named;
        for (const char* name : {"python3", "python"})
            if (g_cg.python.empty()) g_cg.python = platform_find_program_path(name);
        if (g_cg.python.empty()) {
            say(error, error_size, "python3 was not found (no toolchain pack, none on PATH).");
            return 0;
        }
    }
    std::string clang = g_cg.pack.empty() ? "" : join(g_cg.pack, "bin/clang");
    if (!clang.empty() && platform_is_regular_file(clang)) g_cg.compiler = clang;
    for (const char* name : {"cc", "clang", "gcc"})
        if (g_cg.compiler.empty()) g_cg.compiler = platform_find_program_path(name);
    if (g_cg.compiler.empty()) {
        say(error, error_size, "No C compiler found (toolchain pack incomplete?).");
        return 0;
    }
    return 1;
}

const char* toolchain_cmake_path() { return g_cg.cmake.c_str(); }
const char* toolchain_pack_dir() { return g_cg.pack.c_str(); }

int toolchain_download(const char* url, const char* destination, const char* sha256_hex, char* error,
                       size_t error_size) {
    std::string dest = destination ? destination : "";
    std::string folder = platform_path_dir(dest);
    if (dest.empty() || folder.size() >= kPathSize) {
        say(error, error_size, "Bad download destination.");
        return 0;
    }
    codegen_make_directories(folder.c_str());
    platform_remove(dest);
    int code = platform_run_process_lines(curl_argv({"-fsSL", "--retry", "3", "--retry-delay", "2"}, dest, url), "",
                                          ignore_line, nullptr);
    if (code != 0) {
        say(error, error_size,
            "Toolchain download failed (curl exit %d). Check your network, or pick a cmake-clang-v1 archive you "
            "downloaded.",
            code < 0 ? 1 : code);
        platform_remove(dest);
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!platform_is_regular_file(dest) || !platform_read_file(dest, &bytes)) {
        say(error, error_size, "Toolchain download failed: nothing was written.");
        return 0;
    }
    // Only the release this program names is run: anything else is thrown away unopened.
    if (!same_hex(digest_hex(bytes), sha256_hex)) {
        platform_remove(dest);
        say(error, error_size, "The downloaded toolchain is not the expected release (SHA-256 mismatch); it was deleted.");
        return 0;
    }
    return 1;
}

int toolchain_extract(const char* archive, const char* folder, char* error, size_t error_size) {
    if (!archive || !platform_is_regular_file(archive)) {
        say(error, error_size, "Toolchain archive not found: %s", archive ? archive : "");
        return 0;
    }
    if (platform_file_exists(folder)) platform_remove_tree(folder);
    codegen_make_directories(folder);
    int code = platform_run_process_lines({"tar", "-xf", archive, "-C", folder}, "", ignore_line, nullptr);
    if (code != 0) code = platform_run_process_lines({"unzip", "-q", archive, "-d", folder}, "", ignore_line, nullptr);
    if (code != 0) {
        say(error, error_size, "Failed to extract the toolchain archive (tar/unzip).");
        return 0;
    }
    char pack[kPathSize];
    if (!toolchain_find_pack_in(folder, pack, sizeof pack)) {
        say(error, error_size, "The archive did not contain a cmake-clang-v1 pack (no bin/cmake).");
        return 0;
    }
    return 1;
}

// ---- Jobs --------------------------------------------------------------------------------

int toolchain_available() { return toolchain_find_build_tools(nullptr, 0); }

int toolchain_ensure(int mode, const char* archive_path, char* error, int error_size, CodegenProgressFn progress,
                     void* user) {
    size_t esize = error_size > 0 ? static_cast<size_t>(error_size) : 0;
    char why[512] = "";
    if (mode != 2 && toolchain_find_build_tools(why, sizeof why)) return 1;
    char cache[kPathSize];
    if (!toolchain_cache_dir(cache, sizeof cache)) {
        say(error, esize, "No writable toolchain cache (set OMBRIVAN_TOOLCHAIN_CACHE).");
        return 0;
    }
    if (archive_path && *archive_path) {
        progress_to(progress, user, 0.05f, "Installing toolchain from archive…");
        if (!toolchain_extract(archive_path, join(cache, "offline").c_str(), error, esize)) return 0;
    } else if (mode == 0) {
        say(error, esize,
            "No portable toolchain found. Enable download, pick a cmake-clang-v1 archive, or set "
            "OMBRIVAN_TOOLCHAIN_DIR. (%s)",
            why);
        return 0;
    } else {
        progress_to(progress, user, 0.05f,
                    mode == 2 ? "Downloading toolchain update…"
                              : "Downloading portable cmake/clang (this is large; one time per machine)…");
        const ToolchainRelease* r = g_release;
        std::string url = std::string(r->base_url) + "/releases/download/" + r->version + "/" + r->asset;
        std::string dest = join(cache, std::string("dl/") + r->asset);
        if (!toolchain_download(url.c_str(), dest.c_str(), r->sha256, error, esize)) return 0;
        progress_to(progress, user, 0.7f, "Unpacking toolchain…");
        bool unpacked = toolchain_extract(dest.c_str(), join(cache, "latest").c_str(), error, esize);
        platform_remove(dest);
        if (!unpacked) return 0;
    }
    progress_to(progress, user, 0.95f, "Checking toolchain…");
    if (!toolchain_find_build_tools(why, sizeof why)) {
        say(error, esize, "Toolchain installed but unusable: %s", why);
        return 0;
    }
    progress_to(progress, user, 1.0f, "Toolchain ready");
    return 1;
}

int toolchain_update_available(char* current, int current_size, char* latest, int latest_size) {
    toolchain_export_env();
    if (g_cg.pack.empty()) return 0;
    std::string manifest;
    if (!read_text(join(g_cg.pack, "ombrivan-toolchain.json"), 4095, &manifest)) return 0;
    char installed[128] = "", offered[128] = "";
    codegen_json_get_string(manifest.c_str(), "version", installed, sizeof installed);
    if (current && current_size > 0) snprintf(current, static_cast<size_t>(current_size), "%s", installed);
    char cache[kPathSize];
    if (!toolchain_cache_dir(cache, sizeof cache)) return 0;
    std::string dl = join(cache, "dl");
    codegen_make_directories(dl.c_str());
    std::string file = join(dl, "latest.json");
    std::string url = std::string(g_release->api_url) + "/releases/latest";
    int code = platform_run_process_lines(curl_argv({"-fsSL", "--connect-timeout", "5", "--max-time", "15"}, file, url),
                                          "", ignore_line, nullptr);
    std::string description;
    bool read = code == 0 && read_text(file, 8191, &description);
    platform_remove(file);
    if (!read) return 0;
    codegen_json_get_string(description.c_str(), "tag_name", offered, sizeof offered);
    if (latest && latest_size > 0) snprintf(latest, static_cast<size_t>(latest_size), "%s", offered);
    return installed[0] && offered[0] ? toolchain_version_newer(installed, offered) : 0;
}

namespace {

struct LineSink {
    CodegenProgressFn progress;
    void* user;
};

void generator_line(const std::string& line, void* user) {
    LineSink* sink = static_cast<LineSink*>(user);
    codegen_progress_line(line.c_str(), sink->progress, sink->user);
}

int run_cli(const char* rom_path, char* error, size_t error_size, CodegenProgressFn progress, void* user) {
    std::vector<std::string> argv = {g_cg.python,     g_cg.script,  "generate",   "--project-root", g_cg.root,
                                     "--rom",         rom_path,     "--cfg-dir",  g_cg.cfg_dir,     "--out-dir",
                                     g_cg.out_dir};
    if (g_cg.funcs_header_on) {
        argv.push_back("--funcs-h");
        argv.push_back(g_cg.funcs_header);
    }
    if (g_cg.cfg_roots) argv.push_back("--cfg-roots");
    if (g_cg.request.expected_crc32_text && *g_cg.request.expected_crc32_text) {
        argv.push_back("--expected-crc32");
        argv.push_back(g_cg.request.expected_crc32_text);
    }
    if (g_cg.request.expected_sha256_text && *g_cg.request.expected_sha256_text) {
        argv.push_back("--expected-sha256");
        argv.push_back(g_cg.request.expected_sha256_text);
    }
    argv.push_back("--json-progress");
    LineSink sink{progress, user};
    int code = platform_run_process_lines(argv, g_cg.root, generator_line, &sink);
    if (code < 0) {
        say(error, error_size, "Failed to spawn velkor generate.");
        return 0;
    }
    if (code == 0) return 1;
    if (code == 3) say(error, error_size, "ROM verification failed (wrong dump).");
    else codegen_format_failure(error, error_size, "velkor generate", code);
    return 0;
}

}  // namespace

int codegen_job_generate(const char* rom_path, char* result, int result_size, char* error, int error_size,
                         CodegenProgressFn progress, void* user) {
    size_t esize = error_size > 0 ? static_cast<size_t>(error_size) : 0;
    if (!g_cg.configured) {
        say(error, esize, "Local codegen tools are not available.");
        return 0;
    }
    if (!rom_path || !*rom_path) {
        say(error, esize, "No ROM selected.");
        return 0;
    }
    if (!toolchain_find_build_tools(error, esize)) return 0;
    g_cg.errors.clear();
    g_cg.hint.clear();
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
    std::string out = "'";
    for (char ch : value) {
        if (ch == '\'') out += "'\\''";
        else out.push_back(ch);
    }
    return out + "'";
}

}  // namespace

bool codegen_write_rebuild_script(char* error, size_t error_size) {
    std::string path = join(g_cg.build_dir, "recomp_deferred_rebuild.sh");
    if (g_cg.build_dir.empty() || path.size() >= kPathSize) {
        say(error, error_size, "Failed to form helper path.");
        return false;
    }
    codegen_make_directories(g_cg.build_dir.c_str());
    std::string s = "#!/bin/sh\n";
    s += "# Rebuilds the game once the running copy has exited, then starts it again.\n";
    s += "PARENT_PID=" + std::to_string(platform_process_id()) + "\n";
    s += "CMAKE=" + sh_quote(g_cg.cmake) + "\n";
    s += "BUILD_DIR=" + sh_quote(g_cg.build_dir) + "\n";
    s += "EXE=" + sh_quote(g_cg.exe) + "\n";
    s += "ROOT=" + sh_quote(g_cg.root) + "\n";
    s += "TARGET=" + sh_quote(g_cg.target) + "\n";
    s += "GAME_NAME=" + sh_quote(g_cg.display_name) + "\n";
    s += "PACK=" + sh_quote(g_cg.pack) + "\n";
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
    g_cg.helper = path;
    return true;
}

int codegen_job_rebuild(const char*, char* result, int result_size, char* error, int error_size,
                        CodegenProgressFn progress, void* user) {
    size_t esize = error_size > 0 ? static_cast<size_t>(error_size) : 0;
    g_cg.rebuild_scheduled = false;
    if (!g_cg.configured || g_cg.build_dir.empty()) {
        say(error, esize, "Project tree is not available.");
        return 0;
    }
    if (!toolchain_find_build_tools(nullptr, 0)) {
        progress_to(progress, user, 0.02f, "Toolchain missing — fetching…");
        if (!toolchain_ensure(1, nullptr, error, error_size, progress, user)) return 0;
    }
    if (g_cg.cmake.empty()) {
        say(error, esize, "CMake build environment is not available.");
        return 0;
    }
    progress_to(progress, user, 0.4f, "Scheduling rebuild after exit…");
    if (!codegen_write_rebuild_script(error, esize)) return 0;
    g_cg.rebuild_scheduled = true;
    if (result && result_size > 0) snprintf(result, static_cast<size_t>(result_size), "%s", g_cg.helper.c_str());
    progress_to(progress, user, 1.0f, "Exiting so the game can be rebuilt safely…");
    return 1;
}

bool codegen_rebuild_scheduled() { return g_cg.rebuild_scheduled; }

bool codegen_exit_command(std::vector<std::string>* argv, std::string* folder) {
    argv->clear();
    *folder = g_cg.root;
    if (g_cg.rebuild_scheduled && !g_cg.helper.empty()) {
        *argv = {"sh", g_cg.helper};
        return true;
    }
    char relaunch[1024];
    // Nothing stores a relaunch path of its own: the program starts itself again.
    if (!launcher_relaunch_path(relaunch, sizeof relaunch) && !host_module_path(relaunch, sizeof relaunch)) return false;
    *argv = {relaunch, "--launcher"};
    return true;
}

void codegen_on_exit(const char* rom_path) {
    std::vector<std::string> argv;
    std::string folder;
    if (!codegen_exit_command(&argv, &folder)) {
        fprintf(stderr, "velkor-codegen: relaunch requested but no path\n");
        fflush(stderr);
        exit(1);
    }
    if (rom_path && *rom_path) rom_cfg_write(rom_path);
    if (argv[0] == "sh") fprintf(stderr, "velkor-codegen: starting deferred rebuild helper\n");
    else fprintf(stderr, "velkor-codegen: relaunching %s\n", argv[0].c_str());
    bool started = platform_spawn_detached(argv, folder);
    if (!started) fprintf(stderr, "velkor-codegen: could not start %s\n", argv[0].c_str());
    fflush(stdout);
    fflush(stderr);
    exit(started ? 0 : 1);
}

// ---- Set-up ------------------------------------------------------------------------------

void codegen_reset() {
    if (g_cg.log_fd >= 0) platform_file_ops()->close(g_cg.log_fd);
    g_cg = Driver{};
}

bool codegen_configured() { return g_cg.configured; }

void codegen_configure_step(LauncherGameInfo* info, const CodegenRequest* request) {
    if (!info || !request || !request->target_name || !*request->target_name || !request->exe_name ||
        !*request->exe_name)
        return;
    int log_fd = g_cg.log_fd;
    std::string log_path = g_cg.log_path;
    g_cg = Driver{};
    g_cg.log_fd = log_fd;   // the log, once open, stays open for the run
    g_cg.log_path = log_path;
    g_cg.request = *request;
    const CodegenRequest& r = g_cg.request;
    g_cg.display_name = text_or(r.display_name, "Game");
    g_cg.cfg_dir = text_or(r.cfg_dir, "recomp");
    g_cg.out_dir = text_or(r.out_dir, "src/gen");
    g_cg.funcs_header_on = !(r.funcs_header && !*r.funcs_header);
    g_cg.funcs_header = r.funcs_header ? r.funcs_header : "recomp/funcs.h";
    g_cg.target = r.target_name;
    g_cg.cfg_roots = r.cfg_roots != 0;
    {
        char exe_dir[1024];
        host_exe_dir(exe_dir, sizeof exe_dir);
        g_cg.exe_dir = exe_dir;
        while (g_cg.exe_dir.size() > 1 && g_cg.exe_dir.back() == '/') g_cg.exe_dir.pop_back();
    }

    char root[1024];
    if (!codegen_find_project_root(root, sizeof root)) return;
    g_cg.root = root;
    g_cg.script = join(root, text_or(r.generator_script, "velkor/velkor_cli.py"));
    if (!platform_is_regular_file(g_cg.script)) return;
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
    g_cg.configured = true;

    const char* named_build = platform_getenv(text_or(r.build_dir_env_name, "VELKOR_BUILD_DIR"));
    std::string build = named_build && *named_build ? named_build : join(root, text_or(r.build_subdir, "build"));
    std::string exe = join(build, r.exe_name);
    if (build.size() < kPathSize && exe.size() < kPathSize) {
        g_cg.build_dir = build;
        g_cg.exe = exe;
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
        info->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
        info->setup_tooltip = text_or(r.sources_tooltip,
                                      "Regenerates sources with the local velkor SDK. CMake/build dir not found — rebuild "
                                      "manually with cmake --build, then relaunch.");
    }

    std::string marker = join(root, text_or(r.generated_marker, "src/gen/dispatch_v2.c"));
    const char* force = platform_getenv(text_or(r.force_setup_env_name, "VELKOR_FORCE_SETUP"));
    bool forced = force && *force && force[0] != '0';
    if (marker.size() >= kPathSize || !platform_is_regular_file(marker) || forced) info->setup_needed = info->setup_needed_b = 1;
}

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
