// LauncherPagesRun: the state launcher_pages.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <cstdint>
#include <string>

struct LauncherGameInfo;

// launcher_pages.cpp: the ROM last checked by the Play page and the answer.
struct LauncherPagesRun {
    std::string path;
    const LauncherGameInfo* info = nullptr;
    uint64_t size = 0;
    int64_t write_time_ns = 0;
    bool verified = false;
    // The image check of the last path asked, with the file's size and time it was made for.
    std::string checked_path;
    uint64_t checked_size = 0;
    int64_t checked_time_ns = 0;
    bool checked = false;
    std::string problem;   // empty: the file can be played
};
LauncherPagesRun& launcher_pages_run();   // the run record's, host_run().launcher_pages
