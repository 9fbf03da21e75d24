// The frame shared by the libFuzzer targets of the outside formats. Each target file defines
// two functions and nothing of libFuzzer itself:
//
//   void fuzz_seeds(FuzzSeeds* seeds);             valid files made by the program's own writers
//   void fuzz_one(const uint8_t* data, size_t size);   reads one input; a fault aborts
//
// fuzz_support.cpp supplies the libFuzzer entry points around them. Started with
// "--write-seeds=<folder>", a target writes its seeds there and exits (the build makes each
// target's seed corpus that way); otherwise it fuzzes. Files a reader needs on disk go to one
// private folder under the system's temporary folder, made at start and removed at exit, and
// the working directory is moved there, so a reader that writes beside its input writes
// nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct FuzzSeeds {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    void add(const std::string& name, const std::vector<uint8_t>& bytes) { files.emplace_back(name, bytes); }
    void add_text(const std::string& name, const std::string& text) {
        files.emplace_back(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

void fuzz_seeds(FuzzSeeds* seeds);
void fuzz_one(const uint8_t* data, size_t size);

// The target's private folder (absolute, no trailing '/'); it is also the working directory.
const std::string& fuzz_dir();
// Writes bytes to a file (a path below fuzz_dir()), replacing it; aborts when it cannot.
void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size);
void fuzz_write_file(const std::string& path, const std::string& text);
std::vector<uint8_t> fuzz_read_file(const std::string& path);
// Empties a folder below fuzz_dir() (made when missing).
void fuzz_clear_dir(const std::string& path);
// A fault the reader let through: prints the message and aborts, so libFuzzer keeps the input.
[[noreturn]] void fuzz_fail(const char* what);
#define FUZZ_CHECK(condition)                                   \
    do {                                                        \
        if (!(condition)) fuzz_fail("check failed: " #condition); \
    } while (0)
// The platform's file layer without the commit to disk: durability is tested elsewhere, and
// here a sync only costs time. Installed by the frame before the first input.
void fuzz_quick_files();
