// The program's own paths: its folder, base name and full path, full paths of arguments, and
// anchoring the working folder at the program's folder.
#include "host/host_config.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_text.h"
#include "platform/platform.h"
#include "base/log.h"

// Gives the folder up to where the file name starts, or "./" when it cannot be told; the callers
// below take that as failure.
void host_exe_dir(char* buffer, int size) {
    if (!buffer || size < 1) return;
    std::string path = platform_executable_path();
    const size_t folder_length = platform_path_name_start(path.c_str());
    // The length limit makes the folder fit the 1024-byte buffers used below.
    if (path.empty() || path.size() >= 1023 || folder_length == 0) {
        snprintf(buffer, static_cast<size_t>(size), "%s", "./");
        return;
    }
    snprintf(buffer, static_cast<size_t>(size), "%s", path.substr(0, folder_length).c_str());
}

// On 0 the buffer is left untouched. A path is refused rather than cut: a size of 10 takes at most
// 9 characters and the terminator.
int host_full_path(const char* path, char* buffer, int size) {
    if (!path || !*path || !buffer) return 0;
    std::string full = platform_full_path(path);
    if (full.empty() || full.size() > 1024 || static_cast<int>(full.size()) >= size) return 0;
    snprintf(buffer, static_cast<size_t>(size), "%s", full.c_str());
    return 1;
}

int host_exe_base_name(char* buffer, int size) {
    std::string name = platform_path_file(platform_executable_path());
    // "game.exe" becomes "game"; a name that is nothing but the ending is kept whole.
    if (name.size() > 4 && text_ieq(name.c_str() + name.size() - 4, ".exe")) name.resize(name.size() - 4);
    if (!buffer || name.empty() || static_cast<int>(name.size()) >= size) return 0;
    snprintf(buffer, static_cast<size_t>(size), "%s", name.c_str());
    return 1;
}

// Joins without adding a separator, so it relies on the folder ending in one. A null name gives
// the folder alone.
int host_exe_relative_path(const char* name, char* buffer, int size) {
    char dir[1024];
    host_exe_dir(dir, sizeof dir);
    if (strcmp(dir, ".") == 0 || strncmp(dir, "./", 2) == 0 || strncmp(dir, ".\\", 2) == 0) return 0;
    int n = snprintf(buffer, static_cast<size_t>(size), "%s%s", dir, name ? name : "");
    // snprintf returns the length it wanted, so a cut path is reported as 0; the buffer then holds
    // the cut text and must not be used.
    return n >= 0 && n < size ? 1 : 0;
}

int host_module_path(char* buffer, int size) {
    std::string path = platform_executable_path();
    if (path.empty() || static_cast<int>(path.size()) >= size || !buffer) return 0;
    snprintf(buffer, static_cast<size_t>(size), "%s", path.c_str());
    return 1;
}

// Returns 1 only when the working folder was changed. The write probe comes before the change, so
// a read-only program folder leaves it where it was.
int host_anchor_to_exe_dir() {
    char dir[1024];
    host_exe_dir(dir, sizeof dir);
    if (strcmp(dir, ".") == 0 || strncmp(dir, "./", 2) == 0 || strncmp(dir, ".\\", 2) == 0) return 0;
    // The probe is a new file of its own (a link or a file planted at its name is left alone).
    if (!platform_probe_dir_writable(dir, ".velkor_write_probe")) {
        log_info("host_paths", "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
                 "directory.\n",
                 dir);
        return 0;
    }
    // From here on, relative paths resolve against the program's folder.
    if (!platform_set_working_dir(dir)) {
        log_error("host_paths", "[Launcher] Could not change directory to '%s'.\n", dir);
        return 0;
    }
    log_info("host_paths", "[Launcher] Config/saves anchored to '%s'.\n", dir);
    return 1;
}
