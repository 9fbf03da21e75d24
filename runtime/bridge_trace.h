// The interpreter bridge's trace and watch switches: environment variables that print
// particular events of interpreted runs on standard error. None of them changes what the guest
// does. Read once per process (until `bridge_forget_switches`), except "VELKOR_YIELD_STACK_DIAG",
// which is looked at each time a run consumes a yield unwind.
//
//   VELKOR_IBRWATCH=lo-hi     runs entered at lo..hi (hex): entry, body calls, interpreted call
//   VELKOR_IBRWATCH_FRAME=n     targets, returns and consumed yield unwinds; only in frame n
//                               when that is set (any base)
//   VELKOR_INTERP_TRACE       besides the bridge's own ring dumps: the first 8 moves from
//                               $8000+ to below $8000, and the first 8 COPs, with the steps
//                               before them
//   VELKOR_INTERP_DTRACE      every instruction that changed D
//   VELKOR_INTERP_PCTRACE=N   every N-th step, and the first 4 steps of each run in detail
//   VELKOR_XCE_TRACE          every XCE, with E before and after
//   VELKOR_C2WATCH            up to 3000 steps at $C2:FC40-$C2:FF00, with the S-DD1's bank
//                               registers $4804-$4807
//   VELKOR_CYC_WATCH=lo-hi    cycle and bus-access accounting of every step at lo..hi
//   VELKOR_YIELD_STACK_DIAG   after frame 5389, the stack at each consumed yield unwind
#pragma once

#include <cstdint>

#include "runtime/interp65816.h"

struct CpuState;

struct BridgeTraceSwitches {
    bool ibr = false;
    uint32_t ibr_low = 0, ibr_high = 0;
    bool ibr_frame_set = false;
    long ibr_frame = 0;
    bool interp_trace = false;
    bool dtrace = false;
    long pctrace = 0;            // 0 off
    bool xce = false;
    bool c2watch = false;
    bool cyc = false;
    uint32_t cyc_low = 0, cyc_high = 0;
    bool per_step = false;       // any switch that looks at every step of every run
};

// The switches, read at the first call.
const BridgeTraceSwitches& bridge_trace_switches();
// Forgets them (called by `bridge_forget_switches`).
void bridge_trace_forget();

// One run's view for the per-step hooks.
struct BridgeTraceRun {
    uint32_t entry_pc;
    uint16_t exit_s;
    bool returns_exit;       // an RTS/RTL that leaves S above exit_s ends the run
    bool ibr;                // this run is watched by VELKOR_IBRWATCH
    const uint32_t* ring;    // the run's 256-step trace ring (VELKOR_INTERP_TRACE), or null
};

// True when the run entered at entry_pc in this frame is watched; prints its ENTER line.
bool bridge_trace_ibr_enter(uint32_t entry_pc, uint16_t exit_s, uint16_t cpu_s);
void bridge_trace_ibr_body_call(uint8_t opcode, uint32_t site, uint32_t target, uint16_t s_pre, int result,
                                uint16_t s_post);
void bridge_trace_ibr_interpreted_call(uint8_t opcode, uint32_t site, uint32_t target, uint16_t s);
void bridge_trace_ibr_yield_unwind(uint32_t unwind_pc, uint16_t s, int32_t yield_pc);
// "VELKOR_YIELD_STACK_DIAG": a run consumed a yield unwind after a body call to `bounce`.
void bridge_trace_yield_stack(uint32_t bounce, uint16_t s_pre, uint16_t s_unwind, uint32_t resume_pc);

// Before a step (the registers as the instruction finds them) and after it.
void bridge_trace_before_step(const BridgeTraceRun& run, const InterpCpu& ic, uint32_t pc, uint8_t opcode,
                              uint64_t steps, uint32_t prev_pc, uint8_t prev_opcode);
void bridge_trace_after_step(const BridgeTraceRun& run, const InterpCpu& before, const InterpCpu& after, uint32_t pc,
                             uint8_t opcode, uint64_t steps, int cycles, uint32_t accesses, uint64_t sampled,
                             uint64_t master_delta);
