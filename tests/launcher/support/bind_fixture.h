// Scratch folders, file helpers and a file layer that records and fails writes, for the
// binding-file tests.
#pragma once

#include <string>
#include <vector>

// A fresh folder for one test, unique to this process.
std::string bind_scratch_dir(const std::string& name);
void bind_write(const std::string& path, const std::string& text);
std::string bind_read(const std::string& path);
bool bind_exists(const std::string& path);
// Puts a folder where a file is expected: it exists but cannot be read as a file.
void bind_make_unreadable(const std::string& path);

// Forgets every family's loaded tables, so each test starts from its own files.
void bind_unload_all();

// While installed, every open for writing is recorded; renames fail when fail_rename is set.
struct BindFileLog {
    std::vector<std::string> opened;     // paths opened for writing
    std::vector<std::string> renamed;    // "from -> to"
    bool fail_rename = false;
    bool fail_write = false;
};
BindFileLog& bind_file_log();
void bind_install_file_log();      // clears the log and installs the recording layer
void bind_remove_file_log();

// RAII form of the above.
struct ScopedFileLog {
    ScopedFileLog() { bind_install_file_log(); }
    ~ScopedFileLog() { bind_remove_file_log(); }
    BindFileLog& log() { return bind_file_log(); }
};

// Key names as a binding file writes them.
std::string bind_pad(const std::string& key, int width);
