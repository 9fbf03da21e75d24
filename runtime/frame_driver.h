// The frame driver: what the title's run-frame and draw hooks do.
//
// Run-frame advances the machine by one video frame, from the start of V-blank (line 225) to
// the next: it enters the NMI handler at the frame start, runs the main program in bounded
// slices through the interpreter bridge with the frame end as deadline, enters the IRQ
// handler when an IRQ is pending and allowed, idles the clock while the CPU waits, and at the
// end brings the console and the coprocessors up to the frame end. Draw renders the frame
// that was journaled while it ran.
//
// A handler's run ends at its RTI, once it has taken the interrupt's frame off the stack
// without one (it left, say by resetting the stack and jumping into a loop), or at the frame
// end; in the last two the resume PC is where it stopped, so the rest runs as the main program
// in the slices and the next frame's NMI finds it there, as on the console.
#pragma once

#include <cstdint>

#include "base/base_limits.h"   // kSnesFrameCycles

struct RuntimeMachine;

constexpr int kFrameSlices = 1024;

// ---- State: the runtime machine's `frame_driver` ------------------------------------------------
struct FrameDriverState {
    uint32_t resume_pc;   // 0: not started, the next frame starts at the RESET vector
    bool waiting;
};

// Runs one frame of `rm`, the runtime's machine (its frame driver record, the bridge, the
// deadline protocol), on the one running CPU.
void frame_driver_run(RuntimeMachine* rm);
void frame_driver_draw();
// Puts `rm`'s frame driver before its first frame: the next frame starts at the RESET vector.
void frame_driver_reset(RuntimeMachine* rm);
int frame_driver_irq_pending();
void frame_driver_enter_interrupt(RuntimeMachine* rm, uint32_t vector_pc, uint64_t frame_end);

uint32_t frame_driver_resume_pc(const RuntimeMachine* rm);
bool frame_driver_waiting(const RuntimeMachine* rm);
// Puts the program of `rm` back where a saved state left it between frames.
void frame_driver_set_resume_state(RuntimeMachine* rm, uint32_t resume_pc, bool waiting);

// A console reset restarts the program: the next frame starts at the RESET vector with the
// CPU's registers and flags at their power-on values (the master clock is kept), and no
// yield, unwind, deadline or call-stack frame survives.
void frame_driver_console_reset(RuntimeMachine* rm);
