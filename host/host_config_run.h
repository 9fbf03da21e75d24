// ConfigRun: the state host_config.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <string>
#include <vector>

// host_config.cpp: the config reader's own state (the settings it fills stay outside, one
// record for the process). Shared: start-up names the config file the run writes back to.
struct ConfigRun {
    bool defaults_set = false;   // the first config_load of the run put the defaults in place
    std::string config_path;
    bool have_config_path = false;
    // Includes: the files being read now (the chain from the top file, as full paths), and the
    // includes followed since the top file began. Every file is read again where it is
    // included, so without these a file including itself a few times never finishes.
    std::vector<std::string> reading;
    int includes_followed = 0;
    bool include_limit_said = false;
};
ConfigRun& config_run();   // the run record's, host_run().config
