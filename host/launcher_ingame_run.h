// IngameRun: the state launcher_ingame.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <string>

// launcher_ingame.cpp: what the in-game launcher compares against when it closes, and its
// self-test's frame (-2 unread, -1 off).
struct IngameRun {
    std::string rom_path;
    std::string mods_state_path;
    long selftest_frame = -2;
};
IngameRun& ingame_run();   // the run record's, host_run().ingame
