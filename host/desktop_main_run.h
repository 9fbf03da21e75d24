// RomRun and StartRun: the state desktop_main.cpp keeps for one run, two parts of the host's
// run record (host/host_run.h), reached through their accessors below.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_limits.h"
#include "runtime/game_info.h"

// desktop_main.cpp: the ROM the run plays, its path made whole and its bytes. The bytes stay
// for the whole run: the title's ROM-loaded hook may keep a pointer into them.
struct RomRun {
    char path[kRomPathSize] = "";
    std::vector<uint8_t> bytes;
};
RomRun& rom_run();   // the run record's, host_run().rom

// desktop_main.cpp: what the start-up hands to parts that keep pointers past its call: the
// known dumps (the mod system and the launcher records keep the rows), the name of the
// title's own row among them, and the mods' state file (the in-game launcher compares it).
struct StartRun {
    std::vector<RomKnownDump> catalogue;
    char own_row_name[160] = "";
    char mods_state_path[1100] = "";
};
StartRun& start_run();   // the run record's, host_run().start
