// What one run of the interpreter bridge holds, shared by the bridge's own files and by nothing
// else: the step loop (bridge_step.cpp), the body calls it makes (bridge_body_call.cpp), the
// wait loops it skips and the flag waits and exit PCs it stops at (bridge_wait_loops.cpp), the
// exits with their resume PCs and the step cap (bridge_exits.cpp), and the runs' entry and
// nesting (interp_bridge.cpp). The step's stages that run on every instruction stay inline in
// the step loop's file; what leaves the loop gets the run's record by reference.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/bridge_console.h"
#include "runtime/bridge_diag.h"
#include "runtime/bridge_dormant.h"
#include "runtime/bridge_quiescence.h"
#include "runtime/bridge_trace.h"
#include "runtime/cpu_state.h"
#include "runtime/interp65816.h"
#include "runtime/interp_bridge.h"
#include "runtime/runtime_machine.h"

namespace bridge_detail {

// The nesting of runs, the wait loop's byte check and the run labels in the runtime's machine,
// for the runs' entries (interp_bridge.cpp). A run itself reaches them through its record.
inline BridgeNesting& nest() { return runtime_machine()->bridge.nest; }
inline BridgeState& bridge() { return runtime_machine()->bridge; }

// What the step loop does around an opcode: a call into a possible body (JSR, JSL, JSR (a,x)),
// a return (RTS, RTL), an indirect jump (JMP (a), JMP (a,x), JML [a]) or RTI; and whether the
// next PC may be another than the one after the instruction: the branches, jumps, calls,
// returns, BRK, COP, the block moves (which repeat themselves), WAI and STP. kOpWai marks the one
// instruction after which the core can be waiting. kOpTail gathers what the step's tail acts on
// beyond the transfer bookkeeping: a step whose opcode has none of it takes the short tail.
enum : uint8_t {
    kOpCall = 1,
    kOpReturn = 2,
    kOpIndirect = 4,
    kOpRti = 8,
    kOpMayNotFallThrough = 16,
    kOpWai = 32,
    kOpTail = kOpCall | kOpReturn | kOpIndirect | kOpRti | kOpWai,
};
struct OpcodeKinds {
    uint8_t kind[256];
};
inline constexpr OpcodeKinds kOpcodeKinds = [] {
    OpcodeKinds t{};
    t.kind[0x20] = t.kind[0x22] = t.kind[0xFC] = kOpCall;
    t.kind[0x60] = t.kind[0x6B] = kOpReturn;
    t.kind[0x6C] = t.kind[0x7C] = t.kind[0xDC] = kOpIndirect;
    t.kind[0x40] = kOpRti;
    t.kind[0xCB] = kOpWai;
    for (uint8_t op : {0x10, 0x30, 0x50, 0x70, 0x80, 0x82, 0x90, 0xB0, 0xD0, 0xF0, 0x4C, 0x5C, 0x6C, 0x7C, 0xDC, 0x20,
                       0x22, 0xFC, 0x60, 0x6B, 0x40, 0x00, 0x02, 0x44, 0x54, 0xCB, 0xDB})
        t.kind[op] |= kOpMayNotFallThrough;
    return t;
}();

inline uint32_t pbpc(const InterpCpu& ic) { return ((uint32_t)ic.PB << 16) | ic.PC; }
inline void set_pbpc(InterpCpu& ic, uint32_t pc) {
    ic.PB = (uint8_t)(pc >> 16);
    ic.PC = (uint16_t)pc;
}
inline int16_t sdiff(uint16_t a, uint16_t b) { return (int16_t)(uint16_t)(a - b); }

inline void regs_from_cpu(const CpuState* cpu, InterpCpu& ic) {
    ic.A = cpu->A;
    ic.X = cpu->X;
    ic.Y = cpu->Y;
    ic.S = cpu->S;
    ic.D = cpu->D;
    ic.DB = cpu->DB;
    ic.PB = cpu->PB;
    ic.C = cpu->C ? 1 : 0;
    ic.Z = cpu->Z ? 1 : 0;
    ic.V = cpu->V ? 1 : 0;
    ic.N = cpu->N ? 1 : 0;
    ic.I = cpu->I ? 1 : 0;
    ic.D_flag = cpu->D_flag ? 1 : 0;
    ic.X_flag = cpu->X_flag ? 1 : 0;
    ic.M = cpu->M ? 1 : 0;
    ic.E = cpu->E ? 1 : 0;
}

// What one run of the interpreter holds from its set-up to its exit. The stages of a step are
// inlined into bridge_run; what leaves the loop (the exits, a body call, the flag waits, the
// step-cap report) gets the record by reference.
struct BridgeRun {
    RuntimeMachine* machine;   // the runtime machine the run runs on: its bus, nesting, deadline, rings
    CpuState* cpu;
    const BridgeRunArgs* args;
    const BridgeConsole* con;
    InterpCpu ic;
    Quiescence q;
    PollGate gate;
    uint32_t trace_ring[kTraceRingSize];
    BridgeTraceRun trace_run;
    InterpCpu before_step;
    uint32_t head[8];
    bool scheduler;
    bool handler_run;
    uint32_t cap;
    bool no_d9;
    bool wlog_state;
    bool no_vblank_ff;
    bool trace;
    bool trap_badpb;
    uint64_t threshold;
    bool yields_at_pc;   // a yield point of the caller's (not the scheduler's): the run stops when it reaches it
    bool nested_in_flag_wait;
    bool poll_gate;
    bool flag_waits_or_exits;
    bool step_watch;
    bool step_extras;   // the head, trace ring, bad-bank trap, per-step traces or write-log state: one test a step
    // The step's short tail is for an instruction that leaves S at or below this: -1 for a run
    // whose every step takes the general tail, a handler's exit S, else 0xFFFF.
    int32_t short_tail_s;
    uint32_t* out_last_pc;   // the caller's record of the PC after the run's last progress, or null
    uint32_t prev_pc;
    uint32_t expected_next;
    BridgeEdgeHints edge_hints;
    uint8_t last_opcode;
    uint64_t base_progress;   // bus writes plus changed polls at the run's last progress
    int head_count;
    uint32_t j;
    uint64_t steps;   // every step of this run, for "from the second step on"
    int cart_kind;
    bool sa1_board;
    bool apu_owed_per_step;
    // The APU's anchor byte where the guest clock keeps the APU for the run, or null: while
    // the byte is 0 a catch-up only drops the owed time (`apu_anchor` of the console's table).
    const uint8_t* apu_anchor;
    bool chip_clock;
    bool chip_irq_line;
    bool lazy_console;
    bool sa1_shape;   // the SA-1's board, its console caught up lazily and its chip's catch-up reporting its IRQ line
    uint64_t console_due;   // the CPU clock from which a step end catches up for real
    bool irq_line;          // the console's IRQ line as a real catch-up last left it
    bool chip_irq;          // the chip's IRQ line as its catch-up after the last step left it
    BridgeChipStep chip_step;   // on the SA-1's board (`sa1_shape`), the chip's step meeting
    int32_t frame;
    uint64_t refreshed_at;
    bool bounce_off;
    uint32_t window_page;     // the ROM page the interpreter's fetch window was made for
    uint8_t window_fastrom;   // and the access speed it was made with
    // The SA-1 board's shared window: the page it was last made for (~0: none), the speed, and
    // the chip's page table and that page's entry then.
    uint32_t chip_window_page;
    uint8_t chip_window_fastrom;
    const uint8_t* const* chip_pages;
    const uint8_t* chip_page_bytes;
};

// What a stage hands back besides the run's own results (which are never below 0).
constexpr int kRunGoesOn = -0x7FFFFFFF;    // the step goes on to its next stage
constexpr int kRunNextStep = kRunGoesOn + 1;   // the step is done: the next one starts
constexpr int kRunStepCap = kRunGoesOn + 2;    // the run has taken its step cap

// A body call may change anything: the run forgets its fetch windows after one.
[[gnu::always_inline]] inline void forget_fetch_window(BridgeRun& r) {
    r.window_page = ~0u;
    r.window_fastrom = 0;
    r.ic.fetch.size = 0;
    r.chip_window_page = ~0u;
    r.ic.shared_fetch.own.size = 0;
}

// The IRQ lines as the console and the chip stand now.
inline void read_irq_lines(BridgeRun& r) {
    r.irq_line = r.con->irq_line(r.con->context);
    r.chip_irq = r.chip_irq_line && r.con->coprocessor_irq(r.con->context);
}

// ---- Exits (bridge_exits.cpp)
// The end of most exits: registers back into CpuState, APU caught up. The exits are out of
// the step's way: once per run, they are kept out of the loop's code.
[[gnu::noinline, gnu::cold]] int finish(CpuState* cpu, const InterpCpu& ic, int result);

// The same after the resume PC was set to pc for `reason`; returns 1.
[[gnu::noinline, gnu::cold]] int exit_with_resume(CpuState* cpu, const InterpCpu& ic, uint32_t pc, uint8_t reason);
// The run took its step cap without reaching an exit: the report, the resume point, the
// registers back. Returns 0.
[[gnu::noinline, gnu::cold]] int step_cap_exit(BridgeRun& r);

// ---- Wait loops, flag waits and exit PCs (bridge_wait_loops.cpp)
// The wait loop "LDA $D9 / BEQ back" at $C0:84B2, idling until an IRQ handler changes $D9.
// Returns 1 when the run ends here, 0 when the loop was left (the step counts), -1 when the
// fast path does not apply.
[[gnu::noinline]] int wait_loop_fast_path_at(BridgeRun& r);
// `pc` is the step's PB:PC; the loop's two instructions lie 2 bytes apart.
inline int wait_loop_fast_path(BridgeRun& r, uint32_t pc) {
    if (((pc - 0xC084B2u) & ~2u) != 0) return -1;
    return wait_loop_fast_path_at(r);
}
// Before the fetch: the run's flag wait, the flag wait of the scheduler run a nested run sits
// in, and the exit PCs.
[[gnu::noinline]] int flag_wait_and_exit_checks(BridgeRun& r, uint32_t pc);

// ---- Body calls (bridge_body_call.cpp)
// A call the interpreter made goes to the target's compiled body where there is one; after
// it the run goes on past the call, unwinds to a yield point or ends. `restarted`: the run
// counts its steps from the call on.
[[gnu::noinline]] int call_body(BridgeRun& r, uint32_t pc, uint8_t opcode, bool* restarted);
// Whether "VELKOR_LLE_INTERP_TARGET" keeps calls to target interpreted (interp_bridge.cpp).
bool call_target_forced_interpreted(uint32_t target);

}  // namespace bridge_detail
