// libFuzzer entry points around a target's fuzz_seeds and fuzz_one (fuzz_support.h).
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <stdlib.h>   // mkdtemp
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/platform.h"

namespace {

// Empty until LLVMFuzzerInitialize has made the folder; fuzz_dir relies on that to catch a call
// that comes too early.
std::string g_dir;

// Runs at normal exit only: after an abort the folder stays behind, with the files of the failing
// input.
void remove_dir() {
    std::error_code ignored;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ignored);
}

// Reports success without waiting for the disk.
bool no_sync(int) { return true; }

// The result is the process's exit status; a target that adds no seeds counts as a failure.
int write_seeds(const char* folder) {
    FuzzSeeds seeds;
    fuzz_seeds(&seeds);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "fuzz: cannot make %s: %s\n", folder, error.message().c_str());
        return 1;
    }
    for (const auto& [name, bytes] : seeds.files) {
        std::ofstream out(std::string(folder) + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "fuzz: cannot write the seed %s in %s\n", name.c_str(), folder);
            return 1;
        }
    }
    return seeds.files.empty() ? 1 : 0;
}

}  // namespace

const std::string& fuzz_dir() {
    if (g_dir.empty()) fuzz_fail("the private folder is not made yet");
    return g_dir;
}

// The abort is what makes libFuzzer report a crash and keep the input.
void fuzz_fail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fuzz_fail(("cannot write " + path).c_str());
    // An empty input skips fwrite, so its data pointer may be null, and still leaves an empty
    // file.
    if (size && std::fwrite(data, 1, size, f) != size) fuzz_fail(("cannot write " + path).c_str());
    std::fclose(f);
}

void fuzz_write_file(const std::string& path, const std::string& text) {
    fuzz_write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A file that cannot be opened reads as empty.
std::vector<uint8_t> fuzz_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fuzz_clear_dir(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directories(path, ignored);
}

void fuzz_quick_files() {
    // Static, because the table must outlive this call; being a copy, it keeps the platform's
    // other operations.
    static PlatformFileOps quick = *platform_file_ops();
    quick.sync = no_sync;
    platform_set_file_ops(&quick);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string seeds_to;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        // Made absolute now, since the working directory changes below.
        if (std::strncmp(arg, "--write-seeds=", 14) == 0) seeds_to = std::filesystem::absolute(arg + 14).string();
    }
    // The private folder comes first: the seeds are made in it too.
    std::string base = std::filesystem::temp_directory_path().string() + "/kestrava_fuzz_XXXXXX";
    // mkdtemp replaces the X's in place and needs a writable, terminated buffer.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) fuzz_fail("cannot make a temporary folder");
    g_dir = name.data();
    std::atexit(remove_dir);
    // Relative paths used by the code under test now end up in the private folder.
    std::filesystem::current_path(g_dir);
    fuzz_quick_files();
    // Leaving through std::exit runs remove_dir and keeps the fuzzing from starting.
    if (!seeds_to.empty()) std::exit(write_seeds(seeds_to.c_str()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_one(data, size);
    return 0;
}
