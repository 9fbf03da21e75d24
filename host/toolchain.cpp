// The toolchain runner of the code-generation driver: the portable toolchain pack (cmake, a C
// compiler, Python) found in its caches or fetched and unpacked, its environment exported,
// and the build tools looked up in it or on PATH.
#include "host/toolchain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/hash.h"
#include "host/codegen_driver.h"
#include "platform/platform.h"

using namespace codegen_driver;

namespace {

// No release of the toolchain pack is published for this build yet: the address names no
// host and the digest no file, so a download is refused until a maintainer fills both in.
const ToolchainRelease kRelease = {
    "https://toolchain.invalid/ombrivan/cmake-clang",
    "https://toolchain.invalid/api/repos/ombrivan/cmake-clang",
    "v1.0.0",
    "cmake-clang-v1-linux-x64.tar.gz",
    "0000000000000000000000000000000000000000000000000000000000000000",
};
// Borrowed, not copied: a release handed to toolchain_set_release must stay alive for as long as
// downloads or update checks may read it. Passing null there goes back to kRelease.
const ToolchainRelease* g_release = &kRelease;

// Leaves `out` untouched on failure. The bytes are taken as they are, so a zero byte inside the
// file ends the text early for callers that pass c_str() on.
bool read_text(const std::string& path, size_t limit, std::string* out) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file_head(path, limit, &bytes)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// 32 digest bytes become 64 digits, and the terminating zero makes 65.
std::string digest_hex(const std::vector<uint8_t>& bytes) {
    uint8_t digest[32];
    sha256_digest(bytes.data(), bytes.size(), digest);
    char hex[65];
    hash_hex(digest, 32, hex);
    return hex;
}

// Folds only `b` to lower case, so `a` has to be lower case already, as digest_hex output is taken
// to be. A null or wrongly sized `b` matches nothing, which makes a release without a full digest
// fail the check.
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
    // Ends curl's options, so a URL that starts with a dash can't be read as one.
    argv.push_back("--");
    argv.push_back(url);
    return argv;
}

// Output callback for child processes whose exit code is all that matters here.
void ignore_line(const std::string&, void*) {}

}  // namespace

// ---- Release -----------------------------------------------------------------------------

void toolchain_set_release(const ToolchainRelease* release) { g_release = release ? release : &kRelease; }

// Returns 1 only when `latest` is strictly newer; equal, older, null and unreadable versions give
// 0. Parts are compared as numbers, not text: for "v1.2" and "v1.10" the first parts tie, then 2 <
// 10 gives 1.
int toolchain_version_newer(const char* current, const char* latest) {
    if (!current || !latest) return 0;
    if (*current == 'v' || *current == 'V') ++current;
    if (*latest == 'v' || *latest == 'V') ++latest;
    while (true) {
        bool current_more = *current != '\0', latest_more = *latest != '\0';
        // With everything equal so far, the version with parts left over is the newer one: "1.0"
        // against "1.0.0" gives 1, the reverse gives 0.
        if (!current_more || !latest_more) return !current_more && latest_more ? 1 : 0;
        char* end_a = nullptr;
        char* end_b = nullptr;
        unsigned long a = strtoul(current, &end_a, 10);
        unsigned long b = strtoul(latest, &end_b, 10);
        // A part that is not a number, or anything but a dot after one, ends the comparison.
        if (end_a == current || end_b == latest) return 0;
        // Decided before the text after the number is looked at: "1.2-rc" against "1.3" gives 1,
        // while "1.2-rc" against "1.2" ties here and ends with 0 on the next line.
        if (a != b) return a < b ? 1 : 0;
        if ((*end_a && *end_a != '.') || (*end_b && *end_b != '.')) return 0;
        // Steps over the dot, or stays on the terminating zero so that the next round sees this
        // version as used up.
        current = *end_a ? end_a + 1 : end_a;
        latest = *end_b ? end_b + 1 : end_b;
    }
}

// ---- Toolchain ---------------------------------------------------------------------------

std::vector<std::string> toolchain_cache_dirs() {
    // Built in order of preference: toolchain_cache_dir installs into the first entry, and
    // toolchain_find_pack searches them in this order. Unset and empty variables add nothing, so
    // the list can be empty.
    std::vector<std::string> dirs;
    const char* v;
    if ((v = platform_getenv("OMBRIVAN_TOOLCHAIN_CACHE")) && *v) dirs.emplace_back(v);
    if ((v = platform_getenv("OMBRIVAN_DATA_HOME")) && *v) dirs.push_back(join(v, "toolchains/cmake-clang-v1"));
    if ((v = platform_getenv("XDG_DATA_HOME")) && *v) dirs.push_back(join(v, "ombrivan/toolchains/cmake-clang-v1"));
    if ((v = platform_getenv("HOME")) && *v) dirs.push_back(join(v, ".local/share/ombrivan/toolchains/cmake-clang-v1"));
    // Callers copy these paths into buffers of kPathSize characters, terminator included, so a
    // path that can't fit is dropped and the next one moves up.
    for (std::string& d : dirs)
        if (d.size() >= kPathSize) d.clear();
    std::vector<std::string> kept;
    for (std::string& d : dirs)
        if (!d.empty()) kept.push_back(d);
    return kept;
}

// Considers the first candidate only and creates it if needed; a failure there doesn't move on to
// the second. `out` is written only on success.
bool toolchain_cache_dir(char* out, size_t size) {
    std::vector<std::string> dirs = toolchain_cache_dirs();
    if (dirs.empty() || dirs[0].size() >= size) return false;
    codegen_make_directories(dirs[0].c_str());
    if (!platform_is_dir(dirs[0])) return false;
    memcpy(out, dirs[0].c_str(), dirs[0].size() + 1);
    return true;
}

// The one test for what counts as a pack; the searches below all rest on it.
bool toolchain_dir_has_cmake(const char* folder) { return folder && platform_is_regular_file(join(folder, "bin/cmake")); }

// Looks at the folder itself, then "latest", then "offline", then its other subdirectories in
// listing order; the first pack wins. A pack whose path doesn't fit in `out` ends the search with
// false instead of trying the next.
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
    // Goes one level down only: for the folder /t, /t/x/bin/cmake is found but /t/x/y/bin/cmake is
    // not.
    for (const PlatformDirEntry& e : entries) {
        if (!e.is_dir || e.name.empty() || e.name[0] == '.') continue;
        std::string candidate = join(folder, e.name);
        if (toolchain_dir_has_cmake(candidate.c_str())) return take(candidate);
    }
    return false;
}

// A directory named in the environment comes before the copies beside the executable and in the
// root, and the caches come last. toolchain_export_env sets that same variable to the pack it
// finds, so later searches in this process start there.
bool toolchain_find_pack(char* out, size_t size) {
    std::vector<std::string> places;
    if (const char* named = platform_getenv("OMBRIVAN_TOOLCHAIN_DIR"); named && *named) places.emplace_back(named);
    if (!driver().exe_dir.empty()) places.push_back(join(driver().exe_dir, "toolchain"));
    if (!driver().root.empty()) places.push_back(join(driver().root, "toolchain"));
    for (const std::string& cache : toolchain_cache_dirs()) places.push_back(cache);
    for (const std::string& place : places)
        if (toolchain_find_pack_in(place.c_str(), out, size)) return true;
    return false;
}

// Returns true without changing anything when the folder is already listed, even if it isn't in
// front, so repeated calls don't make PATH grow.
bool toolchain_path_prepend(const char* folder) {
    if (!folder || !*folder) return false;
    const char* old = platform_getenv("PATH");
    std::string path = old ? old : "";
    // Already on PATH: as one whole entry.
    std::string padded = ":" + path + ":";
    // The added colons make this match whole entries: "/a/b" isn't found in "/a/bc:/usr/bin", but
    // is found as the first or last entry.
    if (padded.find(std::string(":") + folder + ":") != std::string::npos) return true;
    // No colon is added to an empty PATH, since an empty entry would stand for the current
    // directory.
    std::string grown = path.empty() ? std::string(folder) : std::string(folder) + ":" + path;
    return platform_setenv("PATH", grown.c_str());
}

// Without a pack the environment and driver().pack stay as they were. Safe to repeat, as the PATH
// entries are added once and the variables are simply set again.
void toolchain_export_env() {
    char pack[kPathSize];
    if (!toolchain_find_pack(pack, sizeof pack)) return;
    driver().pack = pack;
    toolchain_path_prepend(join(pack, "bin").c_str());
    // Each prepend lands in front of the one before, so a fresh PATH ends up as python,
    // python/bin, bin, then the old entries.
    for (const char* sub : {"python/bin", "python"}) {
        std::string folder = join(pack, sub);
        if (platform_is_dir(folder)) toolchain_path_prepend(folder.c_str());
    }
    platform_setenv("OMBRIVAN_TOOLCHAIN_DIR", pack);
    // CC and CXX are replaced only when the pack has that compiler; otherwise the user's own
    // values remain.
    std::string cc = join(pack, "bin/clang"), cxx = join(pack, "bin/clang++");
    if (platform_is_regular_file(cc)) platform_setenv("CC", cc.c_str());
    if (platform_is_regular_file(cxx)) platform_setenv("CXX", cxx.c_str());
    // Hints for CMake: find_package(SDL3) looks in SDL3_DIR for the package's config file, and the
    // zlib search starts from ZLIB_ROOT.
    std::string sdl = join(pack, "deps/lib/cmake/SDL3");
    if (platform_is_dir(sdl)) platform_setenv("SDL3_DIR", sdl.c_str());
    if (platform_is_regular_file(join(pack, "deps/include/zlib.h"))) platform_setenv("ZLIB_ROOT", join(pack, "deps").c_str());
    // Keeps Python from loading modules out of the user's own site-packages, which could differ
    // from machine to machine.
    platform_setenv("PYTHONNOUSERSITE", "1");
}

// Fills the driver's cmake, python and compiler, and returns 1 only when all three were found. The
// environment is exported first because the later PATH look-ups should see the pack's directories.
// After a failure, the fields found before the missing tool stay filled.
int toolchain_find_build_tools(char* error, size_t error_size) {
    toolchain_export_env();
    driver().cmake.clear();
    driver().python.clear();
    driver().compiler.clear();
    if (!driver().pack.empty()) {
        // Not tested again: a directory is accepted as a pack only if it holds this file.
        driver().cmake = join(driver().pack, "bin/cmake");
        for (const char* name : {"python/bin/python3", "python/bin/python", "python/python3"}) {
            std::string candidate = join(driver().pack, name);
            if (platform_is_regular_file(candidate)) {
                driver().python = candidate;
                break;
            }
        }
    } else {
        // The CMAKE variable is consulted only without a pack, and only counts if it names a
        // regular file.
        const char* named = platform_getenv("CMAKE");
        if (named && platform_is_regular_file(named)) driver().cmake = named;
        else driver().cmake = platform_find_program_path("cmake");
        if (driver().cmake.empty()) {
            say(error, error_size, "cmake was not found (no toolchain pack, none on PATH).");
            return 0;
        }
    }
    // Also reached with a pack that brings no Python: the PYTHON variable is tried next, then
    // PATH.
    if (driver().python.empty()) {
        const char* named = platform_getenv("PYTHON");
        if (named && platform_is_regular_file(named)) driver().python = named;
        for (const char* name : {"python3", "python"})
            if (driver().python.empty()) driver().python = platform_find_program_path(name);
        if (driver().python.empty()) {
            say(error, error_size, "python3 was not found (no toolchain pack, none on PATH).");
            return 0;
        }
    }
    // The pack's clang comes first, then the first of cc, clang and gcc on PATH. The CC variable
    // isn't read here.
    std::string clang = driver().pack.empty() ? "" : join(driver().pack, "bin/clang");
    if (!clang.empty() && platform_is_regular_file(clang)) driver().compiler = clang;
    for (const char* name : {"cc", "clang", "gcc"})
        if (driver().compiler.empty()) driver().compiler = platform_find_program_path(name);
    if (driver().compiler.empty()) {
        say(error, error_size, "No C compiler found (toolchain pack incomplete?).");
        return 0;
    }
    return 1;
}

// Both pointers refer to the driver's own strings, so they are good only until the next look-up
// changes them. Empty text means nothing was found.
const char* toolchain_cmake_path() { return driver().cmake.c_str(); }
const char* toolchain_pack_dir() { return driver().pack.c_str(); }

// Returns 1 only when the file at `destination` has the expected digest. The whole archive is read
// into memory for hashing, so its size matters. A null `sha256_hex` never matches, and the file is
// then deleted.
int toolchain_download(const char* url, const char* destination, const char* sha256_hex, char* error,
                       size_t error_size) {
    std::string dest = destination ? destination : "";
    std::string folder = platform_path_dir(dest);
    if (dest.empty() || folder.size() >= kPathSize) {
        say(error, error_size, "Bad download destination.");
        return 0;
    }
    codegen_make_directories(folder.c_str());
    // Clears any earlier file, so that what is found there after curl has run came from this
    // download.
    platform_remove(dest);
    int code = platform_run_process_lines(curl_argv({"-fsSL", "--retry", "3", "--retry-delay", "2"}, dest, url), "",
                                          ignore_line, nullptr);
    if (code != 0) {
        say(error, error_size,
            "Toolchain download failed (curl exit %d). Check your network, or pick a cmake-clang-v1 archive you "
            "downloaded.",
            code < 0 ? 1 : code);
        // An interrupted transfer can leave part of the file behind.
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

// Replaces `folder` as a whole: whatever it held is deleted before unpacking, and stays gone if
// unpacking fails. Pass only a directory set aside for this, and keep the archive outside it.
int toolchain_extract(const char* archive, const char* folder, char* error, size_t error_size) {
    if (!archive || !platform_is_regular_file(archive)) {
        say(error, error_size, "Toolchain archive not found: %s", archive ? archive : "");
        return 0;
    }
    if (platform_file_exists(folder)) platform_remove_tree(folder);
    // tar's -C needs a directory that already exists.
    codegen_make_directories(folder);
    int code = platform_run_process_lines({"tar", "-xf", archive, "-C", folder}, "", ignore_line, nullptr);
    // Second try for archives that tar can't read, such as zip files with GNU tar. From here only
    // unzip's exit code counts.
    if (code != 0) code = platform_run_process_lines({"unzip", "-q", archive, "-d", folder}, "", ignore_line, nullptr);
    if (code != 0) {
        say(error, error_size, "Failed to extract the toolchain archive (tar/unzip).");
        return 0;
    }
    // Only whether a pack is there matters; the path itself is dropped, and the caller searches
    // again.
    char pack[kPathSize];
    if (!toolchain_find_pack_in(folder, pack, sizeof pack)) {
        say(error, error_size, "The archive did not contain a cmake-clang-v1 pack (no bin/cmake).");
        return 0;
    }
    return 1;
}

// ---- Jobs --------------------------------------------------------------------------------

int toolchain_available() { return toolchain_find_build_tools(nullptr, 0); }

// Mode 0 never downloads, mode 2 installs even when the tools are already there, and other modes
// download only when something is missing. A given archive takes precedence over downloading in
// every mode, so mode 0 can install from one too.
int toolchain_ensure(int mode, const char* archive_path, char* error, int error_size, CodegenProgressFn progress,
                     void* user) {
    size_t esize = error_size > 0 ? static_cast<size_t>(error_size) : 0;
    // Holds the reason the look-up failed, for the messages below; it stays empty in mode 2 until
    // the final check.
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
        // Kept in "dl", beside "latest" and not in it, because toolchain_extract deletes its
        // target folder before reading the archive.
        std::string dest = join(cache, std::string("dl/") + r->asset);
        if (!toolchain_download(url.c_str(), dest.c_str(), r->sha256, error, esize)) return 0;
        progress_to(progress, user, 0.7f, "Unpacking toolchain…");
        // The result is held back so that the archive is removed whether or not it unpacked.
        bool unpacked = toolchain_extract(dest.c_str(), join(cache, "latest").c_str(), error, esize);
        platform_remove(dest);
        if (!unpacked) return 0;
    }
    progress_to(progress, user, 0.95f, "Checking toolchain…");
    // Needed after an install even though the files are in place: this exports the environment and
    // fills the driver's tool paths. It also catches a pack with cmake but no usable Python or
    // compiler.
    if (!toolchain_find_build_tools(why, sizeof why)) {
        say(error, esize, "Toolchain installed but unusable: %s", why);
        return 0;
    }
    progress_to(progress, user, 1.0f, "Toolchain ready");
    return 1;
}

// Returns 1 only for a newer release; 0 also covers no pack, no manifest and no network, so it
// doesn't prove the pack is current. `current` is filled before the network is used and can be set
// even when the result is 0.
int toolchain_update_available(char* current, int current_size, char* latest, int latest_size) {
    toolchain_export_env();
    if (driver().pack.empty()) return 0;
    std::string manifest;
    if (!read_text(join(driver().pack, "ombrivan-toolchain.json"), 4095, &manifest)) return 0;
    char installed[128] = "", offered[128] = "";
    codegen_json_get_string(manifest.c_str(), "version", installed, sizeof installed);
    if (current && current_size > 0) snprintf(current, static_cast<size_t>(current_size), "%s", installed);
    char cache[kPathSize];
    if (!toolchain_cache_dir(cache, sizeof cache)) return 0;
    std::string dl = join(cache, "dl");
    codegen_make_directories(dl.c_str());
    std::string file = join(dl, "latest.json");
    std::string url = std::string(g_release->api_url) + "/releases/latest";
    // Gives up after 5 seconds without a connection and 15 seconds in all, since the caller waits
    // for the answer.
    int code = platform_run_process_lines(curl_argv({"-fsSL", "--connect-timeout", "5", "--max-time", "15"}, file, url),
                                          "", ignore_line, nullptr);
    std::string description;
    bool read = code == 0 && read_text(file, 8191, &description);
    // Removed before the result is tested, so a failed fetch leaves no file either.
    platform_remove(file);
    if (!read) return 0;
    codegen_json_get_string(description.c_str(), "tag_name", offered, sizeof offered);
    if (latest && latest_size > 0) snprintf(latest, static_cast<size_t>(latest_size), "%s", offered);
    // Both must be non-empty, because toolchain_version_newer would rank an empty installed
    // version below any offered one.
    return installed[0] && offered[0] ? toolchain_version_newer(installed, offered) : 0;
}
