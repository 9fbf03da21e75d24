// The desktop program: start-up, the paced main loop and shutdown; the host commands, the
// loop's profile stages and the HostLoop record that tests build their own of.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/frame_clock.h"
#include "runtime/game_info.h"   // velkor_desktop_main, declared beside the descriptor it takes

// Host commands reached from keys; what they change is the run record's commands part
// (host/host_run.h).
void host_run_command(int command, bool pressed);
int host_command_player(int command);

// The nine stages of the loop's profile (HOST_PROFILE, FRAME_TIMING), in the order of the
// FRAME_TIMING columns. The loop times guest, raster-capture, state-trace, game-hook,
// event-pump and deadline-wait; the presenter times surface-acquire, compose and
// upload-present through host_profile_add.
enum HostProfileStage {
    kStageGuest,
    kStageRaster,
    kStageAcquire,
    kStageCompose,
    kStageUpload,
    kStageTrace,
    kStageHook,
    kStageEvents,
    kStageWait,
    kStageCount
};
// Adds time to a stage of the loop that is running (nothing when none is).
void host_profile_add(int stage, double seconds);

// The main loop's state; the desktop main owns one, tests build their own.
struct HostLoop {
    bool running = true;
    const char* end_reason = "loop ended";
    uint32_t frames = 0;
    uint64_t presentations = 0;
    bool previous_pause = true;
    bool pause_cue = false;   // the held picture with "PAUSED" is on screen
    double next_display_check = 0;
    double present_rate = 60.0;
    uint32_t run_frames = 0;
    FrameClock clock{};
    uint64_t state_loads = 0;
    bool timed_out = false;
    // FRAME_TIMING rows: frame, present time, guest periods.
    std::string timing_path;
    struct TimingRow {
        uint32_t frame;
        double present_seconds;
        double guest_periods;
        double stage_ms[9];
    };
    TimingRow* timing = nullptr;
    uint32_t timing_count = 0;
    double profile_start = 0;
    double stage_seconds[9] = {};
    double stage_seconds_at_row[9] = {};
    bool audio_open = false;
    // STATE_TRACE: one line per frame from the start frame on.
    FILE* state_trace = nullptr;
    uint32_t state_trace_start = 1;
    // HOST_PROFILE: per-stage totals, counts and the longest, from the start frame on.
    struct ProfileStage {
        double total = 0, longest = 0;
        uint32_t count = 0, longest_frame = 0;
    };
    bool profile = false;
    uint32_t profile_start_frame = 1;
    double profile_window_start = -1;
    ProfileStage profile_stages[9];
    // VOLUME_DEMO: the frame at which the volume steps down once (-1 off).
    long volume_demo = -1;
    int64_t volume_demo_frame = -1;
};

// Sets the loop up (switches, clocks) as the desktop main does before its loop.
void host_loop_prepare(HostLoop* loop);
void host_loop_run(HostLoop* loop);
// One pass of the loop (events, at most one guest frame, presentation or a wait).
void host_loop_pass(HostLoop* loop);
void host_loop_finish(HostLoop* loop);   // writes FRAME_TIMING and frees the rows
// A key event seen outside the loop's own event handling (an overlay's pump).
void host_keyboard_event(int scancode, bool down);
// Player 1's buttons from every source (pad, keyboard, the stick's d-pad) as an overlay sees
// them, the keyboard read afresh.
uint32_t host_overlay_pad_word();
