// Functions of the interpreter bridge and the frame driver that the save states call, until
// that code lands.
#pragma once

#include <cstdint>

#if __has_include("game/game_info.h")
#include "game/game_info.h"
#else
#include "console/pending_bridge.h"   // GameInfo
#endif

// The frame driver's place in the main program between frames: where the next slice resumes
// (0: the next frame starts at the RESET vector) and whether the program waits for an IRQ.
uint32_t frame_driver_resume_pc();
bool frame_driver_waiting();
void frame_driver_set_resume_state(uint32_t resume_pc, bool waiting);

// The bridge's 584-byte "SRBI" block: bus counters, sampling, resume PC, yield flag, deadline
// and poll table.
constexpr int kSavesBridgeBlockSize = 584;
void bridge_state_save(uint8_t* block);
void bridge_state_restore(const uint8_t* block);

// The unwind in flight between a yielding body and its bridge (none between frames).
bool bridge_unwind_armed();
void bridge_clear_unwind();
