// Shared fixtures of the launcher tests: scratch folders, small file helpers, a working
// directory and program location of the test's own, and a file layer that fails on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_state.h"
#include "platform/platform.h"

// A fresh, empty folder for one test.
std::string launcher_scratch_dir(const char* name);
void launcher_write(const std::string& path, const std::string& bytes);
void launcher_write(const std::string& path, const std::vector<uint8_t>& bytes);
std::string launcher_read(const std::string& path);   // "" when missing
bool launcher_exists(const std::string& path);

// Runs the test inside a scratch folder and makes the running program appear to live in its
// "bin" subfolder, so nothing the launcher writes beside the executable or in the working
// directory leaves the scratch folder. Both are restored at the end of the scope.
struct ScratchWorld {
    explicit ScratchWorld(const char* name);
    ~ScratchWorld();
    std::string dir;       // the working directory
    std::string bin_dir;   // the program's folder
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string saved_cwd;
};

// A file layer that fails one chosen step for the files whose path contains `match`, and
// works normally for every other file. Installed for the scope.
enum class FailAt { Nothing, Open, Write, Sync, Close, Rename, Remove, Read, OpenNew };
const char* fail_at_name(FailAt step);
struct FailingFiles {
    FailingFiles(FailAt step, const std::string& match);
    ~FailingFiles();
};

// A zeroed launcher state of the named family (heap: the record is large).
struct StateBox {
    explicit StateBox(const char* family = "snes");
    ~StateBox();
    LauncherState* operator->() { return state; }
    LauncherState* get() { return state; }
    LauncherState* state;
};
