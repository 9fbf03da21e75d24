// The single-instance lock of the player's folders: an advisory lock on the folder itself
// (the holder's id recorded in "instance.lock") that the kernel drops when the process ends,
// so a crash or a kill never leaves the folder locked.
#include "host/instance_lock.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/instance_lock_run.h"
#include "platform/platform.h"
#include "services/host_log.h"
#include "host/host_services_run.h"
#include "services/savestate_slots.h"
#include "base/log.h"

namespace {


// The folder that holds config.ini: the one --config names a file in, else the working
// directory the start-up chose.
std::string config_folder(const char* config_path) {
    if (!config_path || !*config_path) return platform_working_dir();
    const std::string dir = platform_path_dir(platform_full_path(config_path));
    return dir.empty() ? platform_working_dir() : dir;
}

// Takes one folder into *handle; false when another copy holds it (said on standard error).
// A folder where the lock cannot be taken at all (one that cannot be opened) is only logged.
bool claim(const std::string& folder, int* handle, const char* program_name) {
    long holder = 0;
    switch (platform_lock_folder(folder, kHostInstanceLockName, handle, &holder)) {
        case PlatformLockResult::acquired:
            return true;
        case PlatformLockResult::held_elsewhere: {
            std::string who = holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string();
            log_error("instance_lock", "%s is already running in %s%s; close that copy first, or start this one in another folder.\n",
                      program_name && *program_name ? program_name : "The program", folder.c_str(), who.c_str());
            fflush(stderr);
            return false;
        }
        case PlatformLockResult::failed:
            break;
    }
    host_log("instance lock: cannot lock %s (%s); running without it", folder.c_str(), platform_last_error_text().c_str());
    *handle = -1;
    return true;
}

bool ends_with(const std::string& name, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
}

// The files the program replaces in the config folder and the working directory.
bool is_folder_file(const std::string& name) {
    return name == "config.ini" || name == "rom.cfg" || name == "keybinds.ini";
}
// The save states, their pictures and the save RAM in the save folder.
bool is_save_file(const std::string& name) {
    return ends_with(name, ".sav") || ends_with(name, ".thumb") || ends_with(name, ".srm");
}

}  // namespace

bool host_claim_config_folder(const char* program_name, const char* config_path) {
    InstanceLockRun& run = instance_lock_run();
    if (run.handle >= 0) return true;
    const std::string folder = config_folder(config_path);
    if (!claim(folder, &run.handle, program_name)) return false;
    // The saves live below the working directory: when that is another folder, it is the
    // player's too, and a second copy there would share them.
    const std::string here = platform_working_dir();
    if (!platform_same_file(here, folder) && !claim(here, &run.work_handle, program_name)) {
        host_release_config_folder();
        return false;
    }
    return true;
}

int host_clear_stale_temporaries(const char* config_path) {
    const InstanceLockRun& run = instance_lock_run();
    if (run.handle < 0) return 0;   // without the lock another copy may own them
    const std::string folder = config_folder(config_path);
    const std::string here = platform_working_dir();
    int removed = platform_remove_stale_temporaries(folder, is_folder_file);
    if (!platform_same_file(here, folder)) {
        if (run.work_handle < 0) return removed;
        removed += platform_remove_stale_temporaries(here, is_folder_file);
    }
    removed += platform_remove_stale_temporaries(savestate_save_dir(host_saves()), is_save_file);
    if (removed > 0) host_log("start-up: removed %d temporary file(s) left by an interrupted write", removed);
    return removed;
}

void host_release_config_folder() {
    InstanceLockRun& run = instance_lock_run();
    platform_unlock_file(run.handle);
    platform_unlock_file(run.work_handle);
    run.handle = -1;
    run.work_handle = -1;
}
