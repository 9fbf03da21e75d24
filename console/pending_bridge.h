// The title's hook table and the functions of the interpreter bridge, frame driver and call
// stack that the console calls, until that code lands.
#pragma once

#include <cstddef>
#include <cstdint>

#if __has_include("game/game_info.h")
#include "game/game_info.h"
#else
struct StateStream;
struct GameInfo {
    const char* id;
    void (*init)();
    void (*run_frame)();
    void (*draw)();
    const char* slot_prefix;
    void (*state_extra_write)(StateStream* stream);
    void (*state_extra_read)(StateStream* stream, uint32_t version);
    void (*after_load)(uint32_t version);
    void (*reset)();
    void (*on_reset)();
    uint32_t capture_by_default;
    uint32_t min_state_version;
    size_t (*snapshot_extra_size)();
    size_t (*snapshot_extra_write)(uint8_t* buffer, size_t room);
    bool (*snapshot_extra_read)(const uint8_t* buffer, size_t size);
    const char* (*state_identity)();
    bool (*state_validate)(const uint8_t* state, size_t length);
    bool (*state_gate)();
    bool (*input_filter)(uint32_t* input);
    void (*end_of_frame)();
};
#endif

// The restart of the guest program after a console reset: the next frame starts at the
// RESET vector with the CPU registers reset.
void frame_driver_reset();
// 1 while the interpreter bridge interprets.
int bridge_interp_running();
// Arms the frame watchdog and runs the frame under its resume point: when the watchdog
// abandons the frame, control comes back here as if run_frame had returned.
void watchdog_run_frame(void (*run_frame)());
const char* call_stack_current_function();
const char* dispatch_policy_name(int reason);
