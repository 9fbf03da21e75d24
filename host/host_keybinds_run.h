// KeybindsRun: the state host_keybinds.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <array>
#include <cstdint>

#include "host/host_keybinds.h"

// host_keybinds.cpp: keybinds.ini's keys per player and the launcher's form of them.
struct KeybindsRun {
    int keys[8][kKeybindsRows] = {};
    uint8_t seen = 0;   // players 3..8 whose section the last read met (bit 0 = player 3)
    char path[512] = "keybinds.ini";
    std::array<std::array<int, kKeybindsLauncherRows>, 2> launcher = {kKeybindsDefaultKeys,
                                                                      kKeybindsDefaultKeys};
    char launcher_path[512] = "";
};
KeybindsRun& keybinds_run();   // the run record's, host_run().keybinds
