// PresentRun: the state host_present.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/host_limits.h"

struct FrameBlendBuffer;

// host_present.cpp: the presenter's frame number and blend, its count, the last presented
// picture and the screenshot and present-log switches.
struct PresentRun {
    // The frame blend buffer: start-up makes it, shutdown frees it.
    FrameBlendBuffer* blend = nullptr;
    uint32_t blend_marker = 0;   // the frame number at the last blend that stored a frame
    bool blend_marker_set = false;
    uint32_t frame = 0;          // published by the main loop, with the blend alpha
    double alpha = 1.0;
    uint64_t presents = 0;
    double last_screenshot_request = -1.0;
    // The screenshot and present-log switches, read at the first present.
    struct Switches {
        bool read = false;
        const char* shot_path = nullptr;
        uint32_t shot_frame = 1;
        bool shot_done = false;
        std::string dir, log_path;
        long long from = 0, to = 2147483647;
        FILE* log = nullptr;
        uint32_t index = 0;
    } switches;
    // The last presented picture, for the held and frozen presentations; the staging buffer
    // a frame is composed in.
    int last_w = 0, last_h = 0;
    alignas(64) uint32_t last[kStagingBytes / 4] = {};
    alignas(64) uint32_t staging[kStagingBytes / 4] = {};
};
PresentRun& present_run();   // the run record's, host_run().present
