// The frame of the launcher's per-family binding files (launcher/bind_*.h): a file is read into
// the family's tables, written back by the family's writer, and read again. What must hold for
// any file: the second reading gives the same tables as the first (the writer writes what its
// reader reads), and nothing is written but the file itself, its temporary file and the kept
// copy of a damaged file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

struct BindFamily {
    const char* file;                                 // the file's name
    void (*unload)();                                 // forget the loaded tables
    std::vector<int> (*tables)(const char* path);     // every value the getters give (loads the file)
    int (*write)(const char* path);                   // 1 when written
};

inline std::string bind_family_path(const BindFamily& f) { return fuzz_dir() + "/binds/" + f.file; }

// The family's file as its writer makes it from the defaults.
inline std::vector<uint8_t> bind_family_default_file(const BindFamily& f) {
    const std::string path = bind_family_path(f);
    fuzz_clear_dir(fuzz_dir() + "/binds");
    f.unload();
    (void)f.tables(path.c_str());
    if (!f.write(path.c_str())) fuzz_fail("the writer failed on the defaults");
    f.unload();
    return fuzz_read_file(path);
}

inline void bind_family_fuzz(const BindFamily& f, const uint8_t* data, size_t size) {
    const std::string dir = fuzz_dir() + "/binds";
    const std::string path = bind_family_path(f);
    fuzz_clear_dir(dir);
    fuzz_write_file(path, data, size);
    f.unload();
    const std::vector<int> first = f.tables(path.c_str());
    FUZZ_CHECK(f.write(path.c_str()) == 1);
    f.unload();
    const std::vector<int> second = f.tables(path.c_str());
    FUZZ_CHECK(first == second);
    f.unload();
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(dir, ignored)) {
        const std::string name = e.path().filename().string();
        FUZZ_CHECK(name.compare(0, std::string(f.file).size(), f.file) == 0);
        FUZZ_CHECK(name != std::string(f.file) + ".tmp");
    }
}
