// RomSelectRun: the state rom_select.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <string>

// rom_select.cpp: the folder rom.cfg is read from and written to (unset: the working folder).
struct RomSelectRun {
    std::string cfg_dir;
    bool cfg_dir_set = false;
};
RomSelectRun& rom_select_run();   // the run record's, host_run().rom_select
