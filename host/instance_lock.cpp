// The single-instance lock of the config folder: an advisory lock on "instance.lock" that the
// kernel drops when the process ends, so a crash or a kill never leaves the folder locked.
#include "host/instance_lock.h"

#include <cstdio>
#include <string>

#include "host/host_run.h"
#include "platform/platform.h"
#include "services/host_log.h"
#include "base/log.h"

namespace {

int& lock_handle() { return host_run().instance_lock.handle; }

}  // namespace

bool host_claim_config_folder(const char* program_name) {
    if (lock_handle() >= 0) return true;
    const std::string folder = platform_working_dir();
    const std::string path = platform_path_join(folder, kHostInstanceLockName);
    long holder = 0;
    switch (platform_lock_file(path, &lock_handle(), &holder)) {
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
    host_log("instance lock: cannot lock %s (%s); running without it", path.c_str(),
             platform_last_error_text().c_str());
    lock_handle() = -1;
    return true;
}

void host_release_config_folder() {
    platform_unlock_file(lock_handle());
    lock_handle() = -1;
}
