// LoopRun: the state main_loop.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <cstdint>

struct HostLoop;

// SDL_NUM_SCANCODES: one byte per SDL scancode (checked against SDL's in main_loop.cpp, so this
// header needs no SDL).
constexpr int kLoopScancodes = 512;

// main_loop.cpp: the keyboard as the loop reads it, and the loop a pass is running. Shared:
// the resync request, which a state load and the in-game launcher raise.
struct LoopRun {
    // Keys seen in events. SDL's own state array is merged in; events pushed by a test or a
    // remote control reach the pads through this copy.
    uint8_t event_keys[kLoopScancodes] = {};
    uint8_t merged_keys[kLoopScancodes] = {};
    // Keys whose press a host command took (Ctrl+Up, Alt+Return): they stay off the pads until
    // they are released, so a shortcut never also presses the button bound to its bare key.
    uint8_t taken_keys[kLoopScancodes] = {};
    uint16_t keyboard_words[6] = {};   // keybinds.ini words of players 3-8
    HostLoop* profiled = nullptr;      // the loop whose pass is running, for the presenter's stages
    // The frame clock must start again (a state was loaded); the main loop clears it.
    bool resync_request = false;
};
LoopRun& loop_run();   // the run record's, host_run().loop
