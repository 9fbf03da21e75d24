// Starting the program again: the restart the in-game launcher asks for when a change cannot
// reach a running game, performed by the desktop main after its shutdown.
#pragma once

#include <string>
#include <vector>

#include "host/host_limits.h"

struct HostRestartRequest {
    bool restart;            // start the program again at the end of this run
    bool resume;             // with the save state below, taken at the moment of the request
    bool reopen_launcher;    // the new run opens the launcher first
    char rom[kRomPathSize];
    char resume_state[1024];
};
HostRestartRequest& restart_run();   // the run record's, host_run().restart

// Starts this executable again (its own path, `host_module_path`) with the arguments,
// detached, through an argument list (no shell). 1 started, 0 failed (with a message).
int host_relaunch(int argc, const char* const* argv);
// The arguments of the restart: "--launcher" or "--no-launcher", "--config" and the config
// path when the run had one, "--resume-state" and its path when a state was written, "--rom"
// and the ROM.
std::vector<std::string> host_restart_arguments(const char* config_path);
// Performs a requested restart at the end of the run: 0 when none was requested or it started,
// 1 when it failed.
int host_restart_if_requested(const char* config_path);
