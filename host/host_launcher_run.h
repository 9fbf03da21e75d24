// LauncherRun: the state host_launcher.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <cstdint>
#include <memory>

#include "launcher/launcher_records.h"
#include "runtime/game_info.h"

// host_launcher.cpp: the start-up's known dumps for the launcher records, the host's texts
// the last fill pointed the records at (the next fill replaces them), and the settings slots
// as that fill left them, so an apply takes back only what the launcher changed.
struct LauncherRun {
    const RomKnownDump* rows = nullptr;
    int row_count = 0;
    bool mods_ready = false;
    char region[64] = "";
    uint8_t expected_sha[32] = {};
    std::unique_ptr<KnownDump[]> known;
    const char* renderer_names[16] = {};
    LauncherSettings filled = {};
    bool filled_set = false;
};
LauncherRun& host_launcher_run();   // the run record's, host_run().launcher
