// Starting the program again: the restart request of the in-game launcher, the argument
// list of the new run, and the relaunch the desktop main performs after its shutdown.
#include "host/host_relaunch.h"

#include <cstdio>

#include "host/host_config.h"
#include "host/host_relaunch.h"
#include "platform/platform.h"
#include "services/host_log.h"
#include "base/log.h"

int host_relaunch(int argc, const char* const* argv) {
    char exe[1024];
    if (!host_module_path(exe, sizeof exe)) {
        log_error("host_relaunch", "[relaunch] cannot determine this executable's path\n");
        return 0;
    }
    std::vector<std::string> args = {exe};
    for (int i = 0; i < argc && argv && argv[i]; ++i) args.emplace_back(argv[i]);
    // The new run starts where this one did: rom.cfg and config.ini are found the same way.
    if (!platform_spawn_detached(args, "")) {
        std::string line;
        for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
        log_error("host_relaunch", "[relaunch] could not start the program (%s): %s\n", platform_last_error_text().c_str(),
                  line.c_str());
        return 0;
    }
    return 1;
}

std::vector<std::string> host_restart_arguments(const char* config_path) {
    const HostRestartRequest& restart = restart_run();
    std::vector<std::string> args;
    args.emplace_back(restart.reopen_launcher ? "--launcher" : "--no-launcher");
    if (config_path && *config_path) {
        args.emplace_back("--config");
        args.emplace_back(config_path);
    }
    if (restart.resume && restart.resume_state[0]) {
        args.emplace_back("--resume-state");
        args.emplace_back(restart.resume_state);
    }
    args.emplace_back("--rom");
    args.emplace_back(restart.rom);
    return args;
}

int host_restart_if_requested(const char* config_path) {
    if (!restart_run().restart) return 0;
    std::vector<std::string> args = host_restart_arguments(config_path);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    if (!host_relaunch(static_cast<int>(args.size()), argv.data())) {
        host_log("in-game launcher: restart FAILED; start the game again");
        return 1;
    }
    host_log("in-game launcher: restarted");
    return 0;
}
