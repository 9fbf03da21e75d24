// Two shortcuts of the bridge's scheduler runs that this build carries but never takes: the
// V-blank fast-forward (it needs a scheduler run without a deadline, and its list of the title's
// wait loops is empty) and the poll gate (it needs a run with a flag-wait PC of the caller's,
// which nothing starts). They stay for a title module that lists its loops or starts such runs,
// out of the step loop's file; the step asks for them behind its run-constant switches.
#pragma once

#include <cstdint>

#include "runtime/interp65816.h"

struct CpuState;

namespace bridge_detail {

// ---- V-blank fast-forward
// A loop that only polls $4212 for the V-blank bit cannot change anything until the beam gets
// there, so the clock jumps to the line where the bit flips, in whole turns of the loop.
// The title's wait-loop addresses (PB:PC of the loop's load) are not part of this build, so
// the list is empty and the jump never happens.
bool vblank_fast_forward(CpuState* cpu, uint32_t pc);
// Whether the list holds any loop: without one the step never asks.
bool vblank_fast_forward_listed();

// ---- The poll gate
// A polling loop is a short backward branch that keeps coming back to the same state without
// writing the bus or touching other I/O: the run is waiting for an interrupt to change
// something, so it ends and lets the clock move on.
struct LoopHead {
    uint32_t pc;
    uint16_t A, X, Y, S, D;
    uint8_t DB, flags[9];
    uint64_t bus_writes;
    uint64_t other_io;
    uint32_t step;
    bool used;
};
struct PollGate {
    LoopHead heads[4];
    int next;
};

// Whether op is a relative branch (the poll gate looks only after a taken backward one).
bool is_branch(uint8_t op);
// After a taken backward branch from pc to the interpreter's new PC: the resume reason when
// the run is to end (stable_poll or joypad_wait), else -1.
int poll_gate_step(PollGate& gate, CpuState* cpu, const InterpCpu& ic, uint32_t pc, uint8_t opcode, uint32_t step);

}  // namespace bridge_detail
