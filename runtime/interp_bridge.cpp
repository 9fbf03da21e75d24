// Where compiled bodies and the interpreter meet: interpreting until a body takes
// over, wait-loop and vblank fast paths, quiescence checks and step caps.
#include "runtime/cpu_bus.h"
#include "runtime/interp_bridge.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge_bus.h"
#include "runtime/bridge_console.h"
#include "runtime/bridge_cpu.h"
#include "runtime/bridge_diag.h"
#include "runtime/bridge_trace.h"
#include "runtime/recomp_stack.h"
#include "runtime/coverage_tables.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"
#include "runtime/dma_poll.h"
#include "runtime/interp65816.h"
#include "runtime/runtime_machine.h"
#include "base/switches.h"
#include "base/log.h"

namespace {

// The nesting of runs, the wait loop's byte check and the run labels in the runtime's machine.
inline BridgeNesting& nest() { return runtime_machine()->bridge.nest; }
inline BridgeState& bridge() { return runtime_machine()->bridge; }

InterpPeaHookFn g_pea_hook = nullptr;   // handed to every run's interpreter record
const char* const kLabelTableFull = "interp@(table full)";

EnvSwitch g_step_cap_switch{"VELKOR_INTERP_STEP_CAP"};
EnvSwitch g_no_d9ff{"VELKOR_NO_D9FF"};
EnvSwitch g_lle_bounce{"VELKOR_LLE_BOUNCE"};
EnvSwitch g_lle_interp_target{"VELKOR_LLE_INTERP_TARGET"};
EnvSwitch g_wlog_state{"VELKOR_WLOG_STATE"};
EnvSwitch g_no_pollgate{"VELKOR_NO_POLLGATE"};
EnvSwitch g_no_vblank_ff{"VELKOR_NO_VBLANK_FF"};
EnvSwitch g_vff_log{"VELKOR_VFF_LOG"};
EnvSwitch g_interp_trace{"VELKOR_INTERP_TRACE"};
EnvSwitch g_trap_badpb{"VELKOR_TRAP_BADPB"};
uint32_t g_step_cap = 0;
int g_interp_target_loaded = 0;
uint32_t g_interp_target = 0;
bool g_interp_target_set = false;
DiagBudget g_nlr_budget;
DiagBudget g_cap_budget;
uint32_t g_last_diag_pc = 0xFFFFFFFF;

// A switch that disables its feature when set to a non-empty value not beginning with "0".
bool disabling_switch(EnvSwitch* sw) {
    const char* v = env_switch_value(sw);
    return v && *v && v[0] != '0';
}

const char* run_label(uint32_t pc) {
    for (uint32_t i = 0; i < kRunLabelSlots; ++i) {
        BridgeRunLabel& slot = bridge().labels[(i - pc * 1615u) % kRunLabelSlots];
        if (!slot.used) {
            slot.used = true;
            slot.pc = pc;
            snprintf(slot.text, sizeof slot.text, "interp@$%06X", pc);
            return slot.text;
        }
        if (slot.pc == pc) return slot.text;
    }
    return kLabelTableFull;
}

uint32_t interp_target() {
    if (!g_interp_target_loaded) {
        g_interp_target_loaded = 1;
        const char* v = env_switch_value(&g_lle_interp_target);
        if (v && *v) {
            g_interp_target = (uint32_t)strtoul(v, nullptr, 16) & 0x7FFFFF;
            g_interp_target_set = true;
        }
    }
    return g_interp_target;
}

// What the step loop does around an opcode: a call into a possible body (JSR, JSL, JSR (a,x)),
// a return (RTS, RTL), an indirect jump (JMP (a), JMP (a,x), JML [a]) or RTI; and whether the
// next PC may be another than the one after the instruction: the branches, jumps, calls,
// returns, BRK, COP, the block moves (which repeat themselves), WAI and STP.
enum : uint8_t { kOpCall = 1, kOpReturn = 2, kOpIndirect = 4, kOpRti = 8, kOpMayNotFallThrough = 16 };
struct OpcodeKinds {
    uint8_t kind[256];
};
constexpr OpcodeKinds kOpcodeKinds = [] {
    OpcodeKinds t{};
    t.kind[0x20] = t.kind[0x22] = t.kind[0xFC] = kOpCall;
    t.kind[0x60] = t.kind[0x6B] = kOpReturn;
    t.kind[0x6C] = t.kind[0x7C] = t.kind[0xDC] = kOpIndirect;
    t.kind[0x40] = kOpRti;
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

void regs_from_cpu(const CpuState* cpu, InterpCpu& ic) {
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

// The deadline as deadline_master_clock gives it, read in place by the checks of every step.
inline uint64_t step_deadline() { return runtime_machine()->deadline.protocol.deadline; }

// The console's IRQ line, or a coprocessor's on a board whose chip has one towards the CPU.
bool irq_pending(const BridgeConsole* con, bool coprocessor_irq_line) {
    return con->irq_line(con->context) || (coprocessor_irq_line && con->coprocessor_irq(con->context));
}

// ---- quiescence ----
// What a match compares: the registers, the flags, the bus writes and the poll reads (the poll
// reads outside the watch list grow with them, the watch list being empty). The registers and
// flags are held as two words taken as they lie in the interpreter record: A X Y S, and PC D PB
// DB with P and E above them. The interpreter's flag bytes are 0 or 1, so P and E stand for the
// nine of them exactly. The bus writes are not stored: a snapshot is only ever compared within
// its own epoch (below), and a write opens a new one, so they are always the current count.
struct Snapshot {
    uint64_t regs;
    uint64_t rest;
    uint64_t poll_reads;
    uint32_t step;
    uint32_t quiescent_hits;
};
static_assert(offsetof(InterpCpu, X) == offsetof(InterpCpu, A) + 2 && offsetof(InterpCpu, Y) == offsetof(InterpCpu, A) + 4 &&
                  offsetof(InterpCpu, S) == offsetof(InterpCpu, A) + 6,
              "A X Y S are one word of the snapshot");
static_assert(offsetof(InterpCpu, D) == offsetof(InterpCpu, PC) + 2 && offsetof(InterpCpu, PB) == offsetof(InterpCpu, PC) + 4 &&
                  offsetof(InterpCpu, DB) == offsetof(InterpCpu, PC) + 5,
              "PC D PB DB are the low six bytes of the snapshot's second word");

// Bucket kNoBucket is never looked up: a ring slot not yet stored sits in it. A bucket holds
// the ring slots stored since the last progress only: progress grows the bus writes or the poll
// reads, which never shrink, so nothing stored before it can match again, and it opens a new
// epoch in which every bucket of an older one counts as empty.
//
// A match needs a stored step of the epoch with the same PB:PC. Until a PB:PC comes round again
// in an epoch no step of it can match, so the steps are only stored in the ring, the PB:PCs
// noted in a filter, and the buckets left alone; the first time the filter says a PB:PC may have
// come before, the epoch's stored slots are filed into their buckets and from then on every
// step is looked up and filed as it comes. Filing them late gives the buckets filing them at
// once would have given, and a step stored unfiled would have found no match.
constexpr int kNoBucket = 64;
struct Quiescence {
    Snapshot ring[64];
    uint64_t buckets[kNoBucket + 1];
    uint32_t bucket_epoch[kNoBucket + 1];
    uint8_t bucket_of[64];
    uint32_t epoch;
    bool filing;            // the epoch's steps are filed into the buckets as they come
    uint64_t stored;        // the ring slots stored in the epoch
    uint64_t seen_pc[4];    // a 256-bit filter of the PB:PCs stored in the epoch
};

inline void quiescence_new_epoch(Quiescence& q) {
    q.epoch++;
    q.filing = false;
    q.stored = 0;
    memset(q.seen_pc, 0, sizeof q.seen_pc);
}

inline int snapshot_bucket(uint64_t regs, uint64_t rest, uint64_t bus_writes) {
    const uint64_t k = 0x9E3779B97F4A7C15ull;
    return (int)((((regs + bus_writes) * k) ^ rest) * k >> 58);
}

inline void file_slot(Quiescence& q, int slot, int bucket) {
    q.bucket_of[slot] = (uint8_t)bucket;
    if (q.bucket_epoch[bucket] != q.epoch) {
        q.bucket_epoch[bucket] = q.epoch;
        q.buckets[bucket] = 0;
    }
    q.buckets[bucket] |= 1ull << slot;
}

// The first PB:PC that may have come before in the epoch: its stored slots go into the buckets.
[[gnu::noinline]] void file_epoch(Quiescence& q, uint64_t bus_writes) {
    q.filing = true;
    for (uint64_t m = q.stored; m; m &= m - 1) {
        const int slot = __builtin_ctzll(m);
        const Snapshot& s = q.ring[slot];
        file_slot(q, slot, snapshot_bucket(s.regs, s.rest, bus_writes));
    }
}

// True when the run is quiescent: the same machine state came back twice within the window.
// The state is compared and stored straight from the interpreter and the counters: this runs
// before every instruction of a scheduler run. The flags come as P, which the register sync of
// the step has just packed from them. The bucket is a hash of the state: equal states always
// share one, and a match compares every field, so the hash only spreads the states.
//
// The first step of a run and every step after progress have j = 0: such a step can neither
// match (a match needs a stored step above 0 at most 256 behind) nor be matched later (a
// stored step 0 never matches), and every older snapshot is dead (the bus writes or the poll
// reads have grown since), so it is left out.
bool quiescence_step(Quiescence& q, const InterpCpu& ic, uint32_t pc, uint8_t packed_p, uint32_t j) {
    if (j == 0) return false;
    const BridgeBusCounters& c = bridge_bus_counters();
    uint64_t regs;
    uint64_t rest;
    memcpy(&regs, &ic.A, sizeof regs);
    memcpy(&rest, &ic.PC, sizeof rest);
    rest = (rest & 0xFFFFFFFFFFFFull) | (uint64_t)packed_p << 48 | (uint64_t)ic.E << 56;
    const int slot = (int)(j % 64);
    if (!q.filing) {
        const uint32_t f = (pc * 0x9E3779B1u) >> 24;
        const uint64_t seen = 1ull << (f & 63);
        if (!(q.seen_pc[f >> 6] & seen)) {
            q.seen_pc[f >> 6] |= seen;
            q.ring[slot] = Snapshot{regs, rest, c.poll_reads, j, 0};
            q.stored |= 1ull << slot;
            return false;
        }
        file_epoch(q, c.bus_writes);
    }
    const int bucket = snapshot_bucket(regs, rest, c.bus_writes);
    uint64_t mask = q.bucket_epoch[bucket] == q.epoch ? q.buckets[bucket] : 0;
    uint32_t hits = 0;
    while (mask) {
        int slot = __builtin_ctzll(mask);
        mask &= mask - 1;
        const Snapshot& old = q.ring[slot];
        if (old.step == 0 || j - old.step > 256 || old.regs != regs || old.rest != rest) continue;
        if (old.poll_reads != c.poll_reads) continue;
        hits = old.quiescent_hits + 1;
        if (hits >= 2) return true;
        break;
    }
    q.buckets[q.bucket_of[slot]] &= ~(1ull << slot);   // harmless in a bucket of an older epoch
    q.ring[slot] = Snapshot{regs, rest, c.poll_reads, j, hits};
    file_slot(q, slot, bucket);
    return false;
}

// The CPU clock from which the next step end has to catch the console up for real: its next
// event, or the first clock at which the DRAM refresh charges something.
uint64_t next_console_due(const BridgeConsole* con) {
    const uint64_t event = con->next_event_clock(con->context);
    const uint64_t refresh = con->refresh_quiet_until(con->context) + 1;
    return event < refresh ? event : refresh;
}

// The end of most exits: registers back into CpuState, APU caught up. The exits are out of
// the step's way: once per run, they are kept out of the loop's code.
[[gnu::noinline, gnu::cold]] int finish(CpuState* cpu, const InterpCpu& ic, int result) {
    bridge_copy_regs_to_cpu(&ic, cpu);
    bridge_apu_catch_up(cpu);
    return result;
}

[[gnu::noinline, gnu::cold]] int exit_with_resume(CpuState* cpu, const InterpCpu& ic, uint32_t pc, uint8_t reason) {
    bridge_record_resume_set(pc, reason, ic.S);
    return finish(cpu, ic, 1);
}

// The wait loop "LDA $D9 / BEQ back" at $C0:84B2, idling until an IRQ handler changes $D9.
// Returns 1 when the run ends here, 0 when the loop was left (the step counts), -1 when the
// fast path does not apply.
[[gnu::noinline]] int wait_loop_fast_path_at(CpuState* cpu, InterpCpu& ic) {
    const BridgeConsole* con = bridge_console();
    // Not right after an instruction that changed I: the loop's first poll would see the old I.
    if (!con->present(con->context) || ic.I || ic.poll_i != kInterpPollSeesI || bridge_bus_sampling_on(bridge_bus_progress()) || !ic.M ||
        ic.E || ic.D != 0)
        return -1;
    if (!con->virq_enabled(con->context) || con->vtime(con->context) != 216) return -1;
    if (bridge().d9_checked == 0) {
        const uint8_t want[4] = {0xA5, 0xD9, 0xF0, 0xFC};
        bridge().d9_checked = 1;
        for (int i = 0; i < 4; ++i)
            if (cpu_read8(cpu, 0xC0, (uint16_t)(0x84B2 + i)) != want[i]) bridge().d9_checked = -1;
    }
    if (bridge().d9_checked < 0) return -1;
    // The loop catches the console up itself, to later clocks than one the bridge owes.
    bridge_console_pay(bridge_console_debt());
    auto spend = [&](int cycles, uint64_t master) {
        cpu->cycles += (uint64_t)cycles;
        cpu->master += master;
        con->catch_up(con->context, cpu->master);
        con->cart_catch_up(con->context, cpu->master);
        cpu->master_at_instruction_start = cpu->master;
    };
    auto stop_reason = [&]() -> int {
        if (!ic.I && con->irq_line(con->context)) return kResumeD9Irq;
        if (deadline_master_clock() != 0 && cpu->master >= deadline_master_clock()) return kResumeD9Deadline;
        return -1;
    };
    for (;;) {
        int reason = stop_reason();
        if (reason >= 0) return exit_with_resume(cpu, ic, pbpc(ic), (uint8_t)reason);
        if (ic.PC == 0x84B4) {
            if (ic.Z) {
                ic.PC = 0x84B2;
                spend(3, 18);
            } else {
                ic.PC = 0x84B5;
                spend(2, 12);
                return 0;
            }
            continue;
        }
        // $84B2: LDA $D9 straight from WRAM.
        uint8_t byte = cpu->wram[0x00D9];
        ic.A = (uint16_t)((ic.A & 0xFF00) | byte);
        ic.Z = byte == 0;
        ic.N = (byte >> 7) & 1;
        spend(3, 18);
        reason = stop_reason();
        if (reason >= 0) {
            ic.PC = 0x84B4;
            return exit_with_resume(cpu, ic, 0xC084B4, (uint8_t)reason);
        }
        if (ic.Z) {
            spend(3, 18);
            ic.PC = 0x84B2;
        } else {
            ic.PC = 0x84B5;
            spend(2, 12);
            return 0;
        }
    }
}

inline int wait_loop_fast_path(CpuState* cpu, InterpCpu& ic) {
    if (ic.PB != 0xC0 || (ic.PC != 0x84B2 && ic.PC != 0x84B4)) return -1;
    return wait_loop_fast_path_at(cpu, ic);
}

// ---- V-blank fast-forward (dormant: it needs a scheduler run without a deadline) ----
// A loop that only polls $4212 for the V-blank bit cannot change anything until the beam gets
// there, so the clock jumps to the line where the bit flips, in whole turns of the loop.
// The title's wait-loop addresses (PB:PC of the loop's load) are not part of this build, so
// the list is empty and the jump never happens.
const uint32_t* const kVblankWaitLoops = nullptr;
constexpr int kVblankWaitLoopCount = 0;
constexpr uint64_t kVblankApuChunk = 188220;

bool vblank_fast_forward(CpuState* cpu, uint32_t pc) {
    bool listed = false;
    for (int i = 0; i < kVblankWaitLoopCount; ++i) listed |= kVblankWaitLoops[i] == pc;
    if (!listed) return false;
    const uint8_t bank = (uint8_t)(pc >> 16);
    const uint16_t a = (uint16_t)pc;
    const uint8_t op = cpu_read8(cpu, bank, a);
    int length = 0;
    uint64_t period = 0;
    if (op == 0xAD && cpu_read8(cpu, bank, (uint16_t)(a + 1)) == 0x12 && cpu_read8(cpu, bank, (uint16_t)(a + 2)) == 0x42) {
        length = 3;
        period = 42;
    } else if (op == 0xAF && cpu_read8(cpu, bank, (uint16_t)(a + 1)) == 0x12 &&
               cpu_read8(cpu, bank, (uint16_t)(a + 2)) == 0x42 && cpu_read8(cpu, bank, (uint16_t)(a + 3)) == 0x00) {
        length = 4;
        period = 48;
    } else {
        return false;
    }
    // BPL back: waiting for V-blank to begin (line 225); BMI back: for it to end (line 0).
    const uint8_t branch = cpu_read8(cpu, bank, (uint16_t)(a + length));
    const int8_t offset = (int8_t)cpu_read8(cpu, bank, (uint16_t)(a + length + 1));
    if ((branch != 0x10 && branch != 0x30) || (uint16_t)(a + length + 2 + offset) != a) return false;
    const BridgeConsole* con = bridge_console();
    bridge_console_pay(bridge_console_debt());
    const int line = branch == 0x10 ? 225 : 0;
    const uint64_t until = con->cycles_until_line(con->context, line);
    if (until == 0) return false;
    const uint64_t advance = (until + period - 1) / period * period;
    for (uint64_t left = advance; left > 0;) {
        uint64_t chunk = left < kVblankApuChunk ? left : kVblankApuChunk;
        bridge_bus_add_pending_apu(bridge_bus_progress(), chunk);
        bridge_apu_catch_up(cpu);
        left -= chunk;
    }
    cpu->master += advance;
    cpu->master_at_instruction_start = cpu->master;
    con->catch_up(con->context, cpu->master);
    con->cart_catch_up(con->context, cpu->master);
    if (env_switch_present(&g_vff_log))
        log_debug("bridge", "[vff] pc=$%06X line=%d advanced=%llu\n", pc, line, (unsigned long long)advance);
    return true;
}

// ---- the poll gate (dormant: it needs a run with a flag-wait PC) ----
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

LoopHead loop_head(const InterpCpu& ic, uint32_t step) {
    const BridgeBusCounters& c = bridge_bus_counters();
    LoopHead h{};
    h.pc = pbpc(ic);
    h.A = ic.A;
    h.X = ic.X;
    h.Y = ic.Y;
    h.S = ic.S;
    h.D = ic.D;
    h.DB = ic.DB;
    const uint8_t f[9] = {ic.C, ic.Z, ic.V, ic.N, ic.I, ic.D_flag, ic.M, ic.X_flag, ic.E};
    memcpy(h.flags, f, 9);
    h.bus_writes = c.bus_writes;
    h.other_io = c.other_io;
    h.step = step;
    h.used = true;
    return h;
}

bool same_head(const LoopHead& a, const LoopHead& b) {
    return a.pc == b.pc && a.A == b.A && a.X == b.X && a.Y == b.Y && a.S == b.S && a.D == b.D && a.DB == b.DB &&
           memcmp(a.flags, b.flags, 9) == 0 && a.bus_writes == b.bus_writes && a.other_io == b.other_io;
}

bool is_branch(uint8_t op) {
    return op == 0x10 || op == 0x30 || op == 0x50 || op == 0x70 || op == 0x80 || op == 0x82 || op == 0x90 ||
           op == 0xB0 || op == 0xD0 || op == 0xF0;
}

// After a taken backward branch from pc to the interpreter's new PC: the resume reason when
// the run is to end (stable_poll or joypad_wait), else -1.
int poll_gate_step(PollGate& gate, CpuState* cpu, const InterpCpu& ic, uint32_t pc, uint8_t opcode, uint32_t step) {
    uint32_t target = pbpc(ic);
    if ((target >> 16) != (pc >> 16) || target >= pc || pc - target > 64) return -1;
    if (opcode == 0xF0) {
        // LDA $4218 / BNE +5 / LDA $4219 / BEQ back: waiting for a button.
        static const uint8_t kJoypad[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
        bool match = (uint16_t)pc >= 8;
        for (int i = 0; match && i < 8; ++i)
            match = cpu_read8(cpu, (uint8_t)(pc >> 16), (uint16_t)(pc - 8 + i)) == kJoypad[i];
        if (match) return kResumeJoypadWait;
    }
    LoopHead now = loop_head(ic, step);
    for (const LoopHead& h : gate.heads)
        if (h.used && step - h.step <= 256 && same_head(h, now)) return kResumeStablePoll;
    gate.heads[gate.next] = now;
    gate.next = (gate.next + 1) % 4;
    return -1;
}

bool flag_is_wanted(CpuState* cpu, uint16_t address, uint8_t value) { return cpu_read8(cpu, 0, address) == value; }

// LDA abs (the flag) / BNE back to the LDA.
bool flag_wait_loop_at(CpuState* cpu, uint32_t pc, uint16_t flag_address) {
    uint8_t bank = (uint8_t)(pc >> 16);
    uint16_t a = (uint16_t)pc;
    return cpu_read8(cpu, bank, a) == 0xAD && cpu_read8(cpu, bank, (uint16_t)(a + 1)) == (uint8_t)flag_address &&
           cpu_read8(cpu, bank, (uint16_t)(a + 2)) == (uint8_t)(flag_address >> 8) &&
           cpu_read8(cpu, bank, (uint16_t)(a + 3)) == 0xD0 && cpu_read8(cpu, bank, (uint16_t)(a + 4)) == 0xFB;
}

// True when the report was printed (at most 32 per process).
bool step_cap_report(const InterpCpu& ic, uint32_t entry_pc, uint8_t opcode, const BridgeRunArgs& args,
                     const uint32_t* head, int head_count) {
    if (!diag_budget_take(&g_cap_budget, 32)) return false;
    log_warn("bridge", "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
             entry_pc, pbpc(ic), opcode, ic.M, ic.X_flag, ic.DB, ic.S, ic.A,
             args.yield_pc > 0 ? args.flag_value : 0);
    log_warn("bridge", "[interp_cap] head:");
    for (int i = 0; i < head_count; ++i) log_warn("bridge", " $%06X/%02X", head[i] & 0xFFFFFF, head[i] >> 24);
    log_warn("bridge", "\n[interp_cap] edges:");
    for (uint64_t k = 8; k-- > 0;)
        if (const EdgeRecord* e = bridge_edge_recent(k))
            log_warn("bridge", " $%06X>$%06X(%s x%u)", e->from, e->to, bridge_edge_kind_name(e->kind), e->hits);
    log_warn("bridge", "\n");
    return true;
}

}  // namespace

uint32_t bridge_step_cap() {
    if (g_step_cap == 0) {
        long long cap = env_switch_int(&g_step_cap_switch, 2000000);
        g_step_cap = cap < 1000 ? 1000 : (uint32_t)(cap > 0xFFFFFFFFll ? 0xFFFFFFFFll : cap);
    }
    return g_step_cap;
}

void bridge_abandon_cleanup() {
    nest() = BridgeNesting{};
    // The jump skipped the runs' exits too, which hand the outer run's page table back.
    bridge_bus_run_pages() = BridgeBusRunPages{};
    bridge_console_pay(bridge_console_debt());
    bridge_console_debt() = BridgeConsoleDebt{};
    // The jump also skipped the title's own end-of-frame step that takes its PEA hook off;
    // the title puts it back at the start of its next frame.
    g_pea_hook = nullptr;
    deadline_clear_unwind();
    deadline_clear_hit();
    bridge_set_deadline(0);
}

void bridge_forget_switches() {
    g_step_cap = 0;
    g_interp_target_loaded = 0;
    g_interp_target_set = false;
    bridge_trace_forget();
}

int bridge_depth() { return nest().depth; }
int bridge_scheduler_depth() { return nest().scheduler_depth; }
int bridge_bounce_owner_depth() { return nest().bounce_owner_depth; }
// -1 outside a body call of the bounce owner: the call sets the index with the owner's depth.
int bridge_recorded_frame_index() { return nest().bounce_owner_depth > 0 ? nest().recorded_frame_index : -1; }
bool bridge_run_active() { return nest().active; }
bool bridge_run_is_scheduler() { return nest().is_scheduler; }
uint16_t bridge_run_entry_s() { return nest().entry_s; }
int bridge_interpreter_running() { return nest().interpreter_running; }
uint32_t bridge_current_interp_pc() { return nest().current_pc; }

int bridge_enter(CpuState* cpu, uint32_t entry_pc, uint16_t exit_s, uint32_t* out_last_pc, uint32_t* out_return_pc,
                 int32_t yield_pc, uint16_t flag_address, uint8_t flag_value, int restart_after_call,
                 const uint32_t* exit_pcs, int exit_count, int stop_at_rti) {
    if (!cpu) return 0;
    entry_pc &= 0xFFFFFF;
    int saved_running = nest().interpreter_running;
    nest().interpreter_running = 1;
    int32_t saved_wait_pc = nest().flag_wait_pc;
    uint16_t saved_flag_address = nest().flag_address;
    uint8_t saved_flag_value = nest().flag_value;
    if (yield_pc != 0) {
        nest().scheduler_depth++;
        if (yield_pc != kYieldScheduler) {
            nest().flag_wait_pc = yield_pc;
            nest().flag_address = flag_address;
            nest().flag_value = flag_value;
        }
    }
    uint16_t saved_entry_s = nest().entry_s;
    bool saved_active = nest().active;
    bool saved_is_scheduler = nest().is_scheduler;
    nest().depth++;
    nest().is_scheduler = yield_pc != 0;
    nest().entry_s = exit_s;
    nest().active = true;
    const char* saved_name = recomp_current_function();

    const char* label = run_label(entry_pc);
    recomp_set_current_function(label);
    recomp_enter_bridge_frame(label);

    BridgeRunArgs args;
    args.entry_pc = entry_pc;
    args.exit_s = exit_s;
    args.out_last_pc = out_last_pc;
    args.out_return_pc = out_return_pc;
    args.yield_pc = yield_pc;
    args.flag_address = flag_address;
    args.flag_value = flag_value;
    args.restart_after_call = restart_after_call;
    args.exit_pcs = exit_pcs;
    args.exit_count = exit_count;
    args.stop_at_rti = stop_at_rti;
    int result = bridge_run(cpu, args);

    nest().current_pc = 0;
    recomp_exit_function();
    nest().depth--;
    recomp_set_current_function(saved_name);
    nest().entry_s = saved_entry_s;
    nest().active = saved_active;
    nest().is_scheduler = saved_is_scheduler;
    nest().flag_wait_pc = saved_wait_pc;
    nest().flag_address = saved_flag_address;
    nest().flag_value = saved_flag_value;
    if (yield_pc != 0) {
        nest().scheduler_depth--;
        if (deadline_unwind_armed()) {
            uint32_t pc = deadline_unwind_pc();
            deadline_clear_unwind();
            log_info("bridge", "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n", pc);
        }
    }
    nest().interpreter_running = saved_running;
    return result;
}

void bridge_set_pea_hook(InterpPeaHookFn hook) { g_pea_hook = hook; }
InterpPeaHookFn bridge_pea_hook() { return g_pea_hook; }

int bridge_run_interrupt(CpuState* cpu, uint32_t vector_pc) {
    if (!cpu) return 0;
    return bridge_enter(cpu, vector_pc, cpu->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 1);
}

int bridge_run_scheduled(CpuState* cpu, uint32_t resume_pc) {
    if (!cpu) return 0;
    return bridge_enter(cpu, resume_pc, cpu->S, nullptr, nullptr, kYieldScheduler, 0, 0, 0, nullptr, 0, 0);
}

namespace {

// What one run of the interpreter holds from its set-up to its exit. The stages of a step are
// inlined into bridge_run; what leaves the loop (the exits, a body call, the flag waits, the
// step-cap report) gets the record by reference.
struct BridgeRun {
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
    bool step_extras;   // the trace ring, the bad-bank trap or the per-step traces: one test a step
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
    bool chip_clock;
    bool chip_irq_line;
    bool lazy_console;
    uint64_t console_due;   // the CPU clock from which a step end catches up for real
    bool irq_line;          // the console's IRQ line as a real catch-up last left it
    bool chip_irq;          // the chip's IRQ line as its catch-up after the last step left it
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

// The interpreter on the CPU's registers at the entry, the switches asked once per run, the
// traces and the run's board.
[[gnu::always_inline]] inline void set_up_run(BridgeRun& r, CpuState* cpu, const BridgeRunArgs& args) {
    r.cpu = cpu;
    r.args = &args;
    r.con = bridge_console();
    InterpCpu& ic = r.ic;
    memset(&ic, 0, sizeof ic);
    ic.context = cpu;
    ic.read8 = bridge_bus_read8;
    ic.write8 = bridge_bus_write8;
    ic.read16 = bridge_bus_read16;
    ic.write16 = bridge_bus_write16;
    regs_from_cpu(cpu, ic);
    set_pbpc(ic, args.entry_pc);
    ic.brk_warning = 1;
    ic.pea_hook = g_pea_hook;

    bridge_record_edge(0, args.entry_pc, kEdgeEntry, 0, ic.S);
    r.scheduler = args.yield_pc != 0;
    // The frame driver's entry of an NMI or IRQ handler (the outermost run, stopping at RTI). The
    // 65816 has no interrupt state beyond the frame it pushed: a handler may end by RTI, or
    // leave without one (reset the stack and jump back into a loop) and simply go on as the main
    // program. Either way its time belongs to the frame it runs in.
    r.handler_run = args.stop_at_rti && !r.scheduler && nest().depth == 1;
    r.cap = bridge_step_cap();
    r.no_d9 = disabling_switch(&g_no_d9ff);
    r.wlog_state = env_switch_present(&g_wlog_state);
    const bool no_pollgate = disabling_switch(&g_no_pollgate);
    r.no_vblank_ff = disabling_switch(&g_no_vblank_ff);
    r.trace = env_switch_present(&g_interp_trace);
    r.trap_badpb = env_switch_present(&g_trap_badpb);
    r.threshold = bridge_apu_flush_threshold();
    // A flag-wait PC of this run, or of the scheduler run a nested fallback run sits in.
    r.yields_at_pc = args.yield_pc != 0 && args.yield_pc != kYieldScheduler;
    r.nested_in_flag_wait = args.yield_pc == 0 && nest().scheduler_depth > 0 && nest().flag_wait_pc > 0;
    r.poll_gate = !no_pollgate && (r.yields_at_pc || r.nested_in_flag_wait);
    // The flag waits and the exit-PC list, looked at before each fetch, in one test.
    r.flag_waits_or_exits = r.yields_at_pc || r.nested_in_flag_wait || args.exit_count > 0;
    memset(&r.gate, 0, sizeof r.gate);
    const BridgeTraceSwitches& trace_switches = bridge_trace_switches();
    r.trace_run = BridgeTraceRun{args.entry_pc, args.exit_s, args.yield_pc == 0 && !args.stop_at_rti, false,
                                 r.trace ? r.trace_ring : nullptr};
    r.trace_run.ibr = trace_switches.ibr && bridge_trace_ibr_enter(args.entry_pc, args.exit_s, cpu->S);
    // Every per-step trace sits behind this one flag, so a run without them pays one branch.
    r.step_watch = trace_switches.per_step || r.trace_run.ibr;
    r.step_extras = r.trace || r.trap_badpb || r.step_watch;
    r.before_step = InterpCpu{};
    r.prev_pc = 0;
    r.expected_next = 0;
    r.edge_hints = BridgeEdgeHints{};
    r.last_opcode = 0;

    // Every bucket of epoch 0 is empty; the ring is only reached through the buckets.
    memset(r.q.bucket_epoch, 0, sizeof r.q.bucket_epoch);
    memset(r.q.bucket_of, kNoBucket, sizeof r.q.bucket_of);
    r.q.epoch = 0;
    quiescence_new_epoch(r.q);

    r.base_progress = bridge_bus_counters().bus_writes + bridge_bus_counters().changed_polls;
    r.head_count = 0;
    r.j = 0;
    r.steps = 0;

    // The board cannot change during a run: whether the SA-1 keeps the APU in step is asked once,
    // and the callbacks and the opcode look-ahead read its ROM page table of this run.
    r.cart_kind = r.con->cart_kind(r.con->context);
    r.sa1_board = r.cart_kind == 7 && r.con->sa1_chip_present(r.con->context);
    // The APU is owed each instruction's time unless frame sync is on without the audio clock
    // on the SA-1's board. Both answers stand for a run: the audio clock is switched on once at
    // start-up, frame sync at a frame's start and off at a reset, between runs.
    r.apu_owed_per_step = !(r.sa1_board && !r.con->audio_clocked(r.con->context) &&
                            r.con->frame_sync_active(r.con->context));
    // Only the SuperFX (3), CX4 (4), DSP-1 (5, 6) and SA-1 (7) boards have a chip clock to
    // catch up, and only the SuperFX, CX4 and SA-1 an IRQ line towards the CPU: on the other
    // boards those calls could never do or report anything and are left out.
    r.chip_clock = r.cart_kind >= 3 && r.cart_kind <= 7;
    r.chip_irq_line = r.cart_kind == 3 || r.cart_kind == 4 || r.cart_kind == 7;
}

// The window's reads of the bus's ROM page `rom` that holds pc: one access at the page's speed
// counted in the step's sampling, the address and the byte left as the bus's last address and
// open-bus byte. Its size is the caller's to set.
void aim_rom_window(InterpFetchWindow& w, const CpuBusRomFetch& rom, uint32_t pc, CpuState* cpu) {
    static_assert(kBridgeRomPageShift == kCpuBusPageShift, "one page of the run's table is one page of the bus");
    w.bytes = rom.page;
    w.base = pc & ~((1u << kBridgeRomPageShift) - 1);
    w.cost = (uint32_t)cpu_access_cycles(pc);   // one speed for a whole ROM page
    w.access_count = &bridge_bus_progress().sample_accesses;
    w.cost_sum = &bridge_bus_progress().sample_sum;
    w.last_address = rom.last_address;
    w.last_byte = &cpu->open_bus;
}

// On the SA-1's board the bus reads a ROM page through the chip's page table, and notes the
// access in the chip's record of where the bus is when the record has it elsewhere: the window
// is the interpreter's shared one, on the page that holds pc where the run's page table has it
// and the bus would do nothing more than that.
//
// Between instructions the map may have changed (a write to the bank registers, a reset, a
// loaded state): before every instruction the page's entry in the chip's table is looked at
// again, and the window made again when it is not the one the window reads.
//
// aim_chip_fetch_window makes the window again for the page that holds pc (none: its page ~0).
[[gnu::noinline]] void aim_chip_fetch_window(BridgeRun& r, uint32_t pc) {
    InterpSharedFetchWindow& shared = r.ic.shared_fetch;
    InterpFetchWindow& w = shared.own;
    w.size = 0;
    r.chip_window_page = ~0u;
    CpuBusChipRomFetch chip;
    if (!bridge_bus_run_rom_byte(bridge_bus_run_pages(), pc) || !cpu_bus_chip_rom_fetch(pc, &chip)) return;
    r.chip_window_page = pc >> kBridgeRomPageShift;
    r.chip_window_fastrom = cpu_fastrom;
    r.chip_pages = chip.chip_rom_pages;
    r.chip_page_bytes = chip.rom.page;
    aim_rom_window(w, chip.rom, pc, r.cpu);
    shared.peer_bus = chip.chip_bus;
    shared.peer_memory = chip.memory;
    shared.peer_note = chip.chip_bus_note;
    shared.peer_context = chip.chip_context;
    w.size = 1u << kBridgeRomPageShift;
}

[[gnu::always_inline]] inline void keep_chip_fetch_window(BridgeRun& r, uint32_t pc) {
    const uint32_t page = pc >> kBridgeRomPageShift;
    if (page != r.chip_window_page || cpu_fastrom != r.chip_window_fastrom || r.chip_pages[page] != r.chip_page_bytes)
        aim_chip_fetch_window(r, pc);
}

// The interpreter's fetch window on the ROM page that holds pc: there bridge_bus_read8 takes
// its short path (the run's page table) and the bus reads the byte from its own view, so a
// fetch only counts one access at the page's speed and leaves the bus's last address and
// open-bus byte. No window where either would do more. On the SA-1's board the bus has no ROM
// pages of its own: the run keeps the shared window instead.
[[gnu::noinline]] void refill_fetch_window(BridgeRun& r, uint32_t pc) {
    InterpFetchWindow& w = r.ic.fetch;
    w.size = 0;
    CpuBusRomFetch rom;
    if (!bridge_bus_run_rom_byte(bridge_bus_run_pages(), pc) || !cpu_bus_rom_fetch(pc, &rom)) return;
    aim_rom_window(w, rom, pc, r.cpu);
    w.size = 1u << kBridgeRomPageShift;
}

// The window is made again when the instruction lies in another page or the access speed
// changed ($420D); a body call may change anything, so the run forgets it after one.
[[gnu::always_inline]] inline void keep_fetch_window(BridgeRun& r, uint32_t pc) {
    if (r.sa1_board) {
        keep_chip_fetch_window(r, pc);
        return;
    }
    if ((pc >> kBridgeRomPageShift) == r.window_page && cpu_fastrom == r.window_fastrom) return;
    r.window_page = pc >> kBridgeRomPageShift;
    r.window_fastrom = cpu_fastrom;
    refill_fetch_window(r, pc);
}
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

// The run reads the ROM pages of the board in place while it lasts.
struct RunPagesScope {
    BridgeBusRunPages outer;
    explicit RunPagesScope(const BridgeConsole* table) : outer(bridge_bus_run_pages()) {
        const uint8_t* const* pages = table->cart_rom_pages ? table->cart_rom_pages(table->context) : nullptr;
        bridge_bus_run_pages() = BridgeBusRunPages{pages, true};
    }
    ~RunPagesScope() { bridge_bus_run_pages() = outer; }
};

// A catch-up the run still owes the console is paid when the run ends, whichever way.
struct ConsoleDebtScope {
    ~ConsoleDebtScope() { bridge_console_pay(bridge_console_debt()); }
};

// How the run keeps the console in step, and what it last read of it.
[[gnu::always_inline]] inline void set_up_console_catch_up(BridgeRun& r) {
    const BridgeConsole* con = r.con;
    // On a board without a chip clock the console is caught up after an instruction only when
    // the CPU clock has passed the console's next event or a DRAM refresh point, or when the
    // instruction touched the console's I/O; otherwise the catch-up is owed and paid before
    // the console is next read (BridgeConsoleDebt), at the latest when the run ends.
    // The SA-1's board is caught up so too: the chip itself meets the CPU after every
    // instruction where the CPU may take its IRQ (cart_catch_up_irq) and wherever the CPU's
    // side can see it, and the console's clock only lags while nothing reaches the console.
    r.lazy_console = (!r.chip_clock || r.sa1_board) && r.cart_kind != 8 && con->present(con->context) &&
                     con->next_event_clock && con->refresh_quiet_until;
    r.console_due = 0;
    // The IRQ line as the console last left it. Only console code moves it, and with the
    // catch-up owed that runs only in a real catch-up, an instruction that touched the console
    // (after which the step catches up for real), a body call or the wait-loop fast path: the
    // line is read again after each of them. A chip's line is read after every step, with the
    // chip's catch-up, and again at the same moments.
    read_irq_lines(r);
    bridge_console_debt() = BridgeConsoleDebt{};
}

// The frame number, the DRAM refresh's last point and the scheduler's bounce switch.
[[gnu::always_inline]] inline void set_up_step_state(BridgeRun& r) {
    // Only the per-frame runner moves the frame number, between runs; it is asked again after
    // each body call all the same.
    r.frame = r.con->frame_number(r.con->context);
    // The master clock as the last DRAM refresh of this run left it. The refresh only counts
    // the time since its previous call, so with the clock unchanged since then a call would
    // change nothing and is left out.
    r.refreshed_at = ~0ull;
    r.bounce_off = r.scheduler && [] {
        const char* bounce = env_switch_value(&g_lle_bounce);
        return bounce && bounce[0] == '0';
    }();
    forget_fetch_window(r);
}

// The start of a step: the DRAM refresh up to the CPU clock, the registers into CpuState.
// Returns the PC of the instruction.
[[gnu::always_inline]] inline uint32_t begin_step(BridgeRun& r) {
    if (r.cpu->master != r.refreshed_at) {
        r.con->apply_refresh_cycles(r.con->context);
        r.refreshed_at = r.cpu->master;
    }
    // CpuState holds the registers as of each instruction's start for everyone who reads
    // it during the step (the bus, the console, a crash report). The interpreter's flag
    // bytes are 0 or 1, so nothing needs to come back the other way.
    bridge_copy_regs_to_cpu(&r.ic, r.cpu);
    return pbpc(r.ic);
}

// A step can end a run only once the previous one was counted.
[[gnu::always_inline]] inline int count_step(BridgeRun& r, bool restarted) {
    r.steps++;
    r.j = restarted ? 1 : r.j + 1;
    return r.j >= r.cap ? kRunStepCap : kRunNextStep;
}

// Whether an IRQ is pending at the start of a step (IRQs unmasked). With the console's catch-up
// owed its line is the one it last left (irq_line); a chip's line is the one its catch-up after
// the last step left, which was made since that step left IRQs unmasked.
[[gnu::always_inline]] inline bool step_irq_pending(const BridgeRun& r) {
    if (!r.lazy_console) return irq_pending(r.con, r.chip_irq_line);
    return r.irq_line || r.chip_irq;
}

// The checks of a scheduler run before each instruction: a pending IRQ, the deadline, the
// wait loops the run skips ahead over, quiescence.
[[gnu::always_inline]] inline int scheduler_checks(BridgeRun& r, uint32_t pc) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    // The poll sees I as the last instruction's poll saw it (CLI, SEI, PLP, REP and SEP change
    // it after). An interrupt that became pending during a DMA waits for the next instruction's
    // poll.
    if (r.steps >= 1 && !interp_cpu_irq_masked(&ic) && step_irq_pending(r) &&
        !dma_poll_holds_irq(dma_poll_state()))
        return exit_with_resume(cpu, ic, pc, kResumeIrqPending);
    // Read once for the checks of this step start: nothing between them sets it.
    const uint64_t deadline = step_deadline();
    if (deadline != 0 && cpu->master >= deadline && !dma_poll_holds_deadline(dma_poll_state()))
        return exit_with_resume(cpu, ic, pc, kResumeDeadline);
    if (!r.no_d9) {
        int fast = wait_loop_fast_path(cpu, ic);
        if (fast == 1) return 1;
        if (fast == 0) {
            r.console_due = 0;
            read_irq_lines(r);
            r.steps++;
            return ++r.j >= r.cap ? kRunStepCap : kRunNextStep;
        }
    }
    if (!r.no_vblank_ff && deadline == 0 && vblank_fast_forward(cpu, pc)) {
        r.console_due = 0;
        read_irq_lines(r);
    }
    if (quiescence_step(r.q, ic, pc, cpu->P, r.j)) return exit_with_resume(cpu, ic, pc, kResumeQuiescent);
    return kRunGoesOn;
}

// The check of a handler run before each instruction: a handler still running at the frame's
// end goes on in the next frame's slices, where the next NMI and the IRQs find it as they
// would on the console.
[[gnu::always_inline]] inline int handler_checks(BridgeRun& r, uint32_t pc) {
    const uint64_t deadline = step_deadline();
    if (deadline != 0 && r.cpu->master >= deadline && !dma_poll_holds_deadline(dma_poll_state()))
        return exit_with_resume(r.cpu, r.ic, pc, kResumeDeadline);
    return kRunGoesOn;
}

// Before the fetch: the run's flag wait, the flag wait of the scheduler run a nested run sits
// in, and the exit PCs.
[[gnu::noinline]] int flag_wait_and_exit_checks(BridgeRun& r, uint32_t pc) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    const BridgeRunArgs& args = *r.args;
    if (r.yields_at_pc && (pc & 0xFFFFFF) == ((uint32_t)args.yield_pc & 0xFFFFFF)) {
        if (flag_is_wanted(cpu, args.flag_address, args.flag_value))
            return bridge_record_yield(cpu, &ic, pc, args.yield_pc, kResumeYieldFlag);
        if (flag_wait_loop_at(cpu, pc, args.flag_address)) {
            ic.DB = ic.PB;
            ic.M = 1;
            if (r.steps > 16) return finish(cpu, ic, 1);
        }
    }
    if (r.nested_in_flag_wait && (pc & 0xFFFFFF) == ((uint32_t)nest().flag_wait_pc & 0xFFFFFF) &&
        flag_is_wanted(cpu, nest().flag_address, nest().flag_value))
        return bridge_record_yield(cpu, &ic, pc, 0, kResumeNestedHandoff);

    for (int i = 0; i < args.exit_count; ++i) {
        if ((args.exit_pcs[i] & 0x7FFFFF) != (pc & 0x7FFFFF)) continue;
        finish(cpu, ic, 1);
        bridge_console_pay(bridge_console_debt());
        if (dispatch_has_body(cpu, pc)) dispatch_call_from_interp(cpu, pc, 0);
        return 1;
    }
    return kRunGoesOn;
}

// A run that entered a bank holding no code: the report and the process's end.
[[gnu::noinline, gnu::cold]] void trap_bad_program_bank(BridgeRun& r, uint32_t pc, uint8_t opcode) {
    InterpCpu& ic = r.ic;
    log_message(LogLevel::Fatal, "bridge",
                "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 "
                "corrupted control transfer\n",
                ic.PB, pc, opcode, r.con->frame_number(r.con->context), ic.S);
    bridge_dump_bail(r.args->entry_pc, r.head, r.head_count, r.trace ? r.trace_ring : nullptr, r.trace ? (long)r.steps : 0);
    bridge_dump_recent(512, nullptr);
    log_flush();
    std::exit(43);
}

// The opcode at pc, with the step's records and traces before it runs.
[[gnu::always_inline]] inline uint8_t fetch_opcode(BridgeRun& r, uint32_t pc) {
    InterpCpu& ic = r.ic;
    // From a ROM page the fetch counts nothing, and the step's own fetch of the same byte
    // follows at once (a stopped core fetches nothing, so it takes the bus read). The fetch
    // window (on the SA-1's board the shared one), kept for this instruction already, lies on
    // one of the run's ROM pages.
    const InterpFetchWindow& window = r.sa1_board ? ic.shared_fetch.own : ic.fetch;
    const uint8_t* rom_byte = ic.stopped ? nullptr
                              : pc - window.base < window.size ? window.bytes + (pc - window.base)
                                                               : bridge_bus_run_rom_byte(bridge_bus_run_pages(), pc);
    uint8_t opcode = rom_byte ? *rom_byte : bridge_bus_read8(r.cpu, pc);
    bridge_record_step_in_frame(runtime_machine()->diag.steps, pc, ic.S, opcode, r.frame);
    if (r.steps >= 1 && pc != r.expected_next)
        bridge_record_run_edge(runtime_machine()->diag.edges, r.edge_hints, r.prev_pc, pc, r.last_opcode, ic.S, r.frame);
    if (r.head_count < 8) r.head[r.head_count++] = bridge_trace_entry(pc, opcode);
    if (__builtin_expect(r.step_extras, 0)) {
        if (r.trace) r.trace_ring[r.steps % kTraceRingSize] = bridge_trace_entry(pc, opcode);
        if (r.trap_badpb && ((ic.PB >= 0x40 && ic.PB <= 0x7D) || ic.PB >= 0xC0)) trap_bad_program_bank(r, pc, opcode);
        if (r.step_watch) {
            bridge_trace_before_step(r.trace_run, ic, pc, opcode, r.steps, r.prev_pc, r.last_opcode);
            r.before_step = ic;
        }
    }
    return opcode;
}

// Runs the instruction and moves the CPU clocks on by its time. Returns its master cycles
// (`delta`); `cycles` gets its CPU cycles.
[[gnu::always_inline]] inline uint64_t execute_instruction(BridgeRun& r, uint32_t pc, uint8_t opcode, int* cycles_out) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    bridge_bus_sampling_begin(bridge_bus_progress());
    nest().current_pc = pc;
    if (r.wlog_state) bridge_copy_regs_to_cpu(&ic, cpu);
    cpu->master_at_instruction_start = cpu->master;
    int cycles = r.sa1_board ? bridge_core_step_shared(&ic) : bridge_core_step(&ic);
    uint32_t accesses = 0;
    uint64_t sampled = 0;
    bridge_bus_sampling_end(bridge_bus_progress(), &accesses, &sampled);
    if (cycles < 1) cycles = 1;

    uint64_t delta = sampled;
    if ((uint32_t)cycles > accesses) delta += 6ull * ((uint32_t)cycles - accesses);
    if (__builtin_expect(r.step_watch | g_coverage_capture_on, 0)) {
        if (coverage_capture_on()) {
            coverage_record_interp_cost(pc, (ic.M ? 2u : 0u) | (ic.X_flag ? 1u : 0u), ic.E, cycles);
            if (((r.steps + 1) & (kCoverageTickSteps - 1)) == 0) coverage_tick();
        }
        if (r.step_watch)
            bridge_trace_after_step(r.trace_run, r.before_step, ic, pc, opcode, r.steps, cycles, accesses, sampled,
                                    delta);
    }
    cpu->cycles += (uint64_t)cycles;
    cpu->master += delta;
    *cycles_out = cycles;
    return delta;
}

// After the instruction: the console caught up to the CPU clock (or the catch-up owed), the
// cartridge's chip, a DMA poll in progress.
[[gnu::always_inline]] inline void catch_up_console(BridgeRun& r, uint8_t opcode, int cycles) {
    CpuState* cpu = r.cpu;
    const BridgeConsole* con = r.con;
    if (!r.lazy_console || cpu->master >= r.console_due || bridge_console_debt().touched) {
        con->apply_refresh_cycles(con->context);
        r.refreshed_at = cpu->master;
        cpu->master_at_instruction_start = cpu->master;
        bridge_console_debt().owed = false;
        con->catch_up(con->context, cpu->master);
        if (r.lazy_console) {
            bridge_console_debt().touched = false;
            r.console_due = next_console_due(con);
            r.irq_line = con->irq_line(con->context);
        }
    } else {
        r.refreshed_at = cpu->master;
        cpu->master_at_instruction_start = cpu->master;
        bridge_console_debt().target = cpu->master;
        bridge_console_debt().owed = true;
    }
    if (r.chip_clock) {
        if (r.chip_irq_line && con->cart_catch_up_irq) {
            // With IRQs masked after the step only a DMA's poll looks at the chip's line before
            // a later step's end; an eager console (not lazy) catches its chip up every step.
            const bool masked = r.lazy_console && r.ic.I && !dma_poll_active(dma_poll_state());
            r.chip_irq = con->cart_catch_up_irq(con->context, cpu->master, masked);
        } else {
            con->cart_catch_up(con->context, cpu->master);
            if (r.chip_irq_line) r.chip_irq = con->coprocessor_irq(con->context);
        }
    }
    if (__builtin_expect(dma_poll_active(dma_poll_state()), 0))
        dma_poll_after_step(opcode, r.ic.M, r.ic.X_flag, irq_pending(con, r.chip_irq_line), cpu->master,
                            deadline_master_clock(), cycles);
}

// The APU's time: owed by the instruction's master cycles, caught up past the threshold and,
// in a scheduler run, whenever the program made progress (which also restarts the count
// towards the step cap).
[[gnu::always_inline]] inline void keep_apu_in_step(BridgeRun& r, uint64_t delta) {
    if (r.apu_owed_per_step) {
        bridge_bus_add_pending_apu(bridge_bus_progress(), delta);
        if (bridge_bus_counters().pending_apu_cycles >= r.threshold) bridge_apu_catch_up(r.cpu);
    }
    if (r.scheduler) {
        const BridgeBusCounters& c = bridge_bus_counters();
        // Both counts only grow, so their sum moves exactly when either does.
        const uint64_t progress = c.bus_writes + c.changed_polls;
        if (progress != r.base_progress) {
            r.base_progress = progress;
            bridge_apu_catch_up(r.cpu);
            r.j = 0;
            quiescence_new_epoch(r.q);
        }
    }
}

// The exits the instruction itself makes: a WAI in a scheduler run, the RTI a run stops at, a
// handler that left its interrupt's frame.
[[gnu::always_inline]] inline int exits_after_instruction(BridgeRun& r, bool is_rti) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    if (ic.waiting) {
        ic.waiting = 0;
        if (r.scheduler) {
            deadline_set_yield_flag(1);
            return exit_with_resume(cpu, ic, pbpc(ic), kResumeWai);
        }
    }
    if (is_rti && r.args->stop_at_rti) return finish(cpu, ic, 1);
    // The interrupt's frame is off the stack without an RTI: the handler has left, and what
    // runs now is the main program (a scheduler run: IRQs, quiescence, the frame's end).
    if (r.handler_run && ic.S > r.args->exit_s) return exit_with_resume(cpu, ic, pbpc(ic), kResumeHandlerLeft);
    return kRunGoesOn;
}

// Where the instruction went: the edge bookkeeping, an indirect jump's gap, the poll gate
// after a taken backward branch.
[[gnu::always_inline]] inline int follow_transfer(BridgeRun& r, uint32_t pc, uint8_t opcode, bool falls_through,
                                                 int length, bool is_indirect) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    const uint32_t next = pbpc(ic);
    r.prev_pc = pc;
    r.last_opcode = opcode;
    r.expected_next = falls_through ? next : (pc & 0xFF0000) | (uint16_t)(pc + (uint32_t)length);
    if (r.j == 0 && r.args->out_last_pc) *r.args->out_last_pc = next;
    if (is_indirect) {
        bridge_copy_regs_to_cpu(&ic, cpu);
        if (coverage_capture_on() && !dispatch_has_body(cpu, next))
            coverage_site_outcome(pc, next, cpu_entry_bits(cpu), kCoverageGotoGap, kCoverageObserved);
    }
    if (r.poll_gate && is_branch(opcode) && next != r.expected_next) {
        int reason = poll_gate_step(r.gate, cpu, ic, pc, opcode, r.j);
        if (reason >= 0) return bridge_record_yield(cpu, &ic, pbpc(ic), r.args->yield_pc, (uint8_t)reason);
    }
    return kRunGoesOn;
}

// Whether the call the interpreter just made to target from site stays interpreted: the
// switches that keep it so, or no body for it.
[[gnu::always_inline]] inline bool call_stays_interpreted(BridgeRun& r, uint8_t opcode, uint32_t site,
                                                        uint32_t target) {
    CpuState* cpu = r.cpu;
    bool skip = r.bounce_off;
    if (!skip) {
        uint32_t excluded = interp_target();
        if (g_interp_target_set && (target & 0x7FFFFF) == excluded) skip = true;
    }
    if (!skip && bridge_target_file_has(target)) skip = true;
    if (!skip && !dispatch_has_body(cpu, target)) {
        skip = true;
        coverage_site_outcome(site, target, cpu_entry_bits(cpu), kCoverageCallGap, kCoverageObserved);
    }
    if (skip && r.trace_run.ibr) bridge_trace_ibr_interpreted_call(opcode, site, target, cpu->S);
    return skip;
}

// A call the interpreter made goes to the target's compiled body where there is one; after
// it the run goes on past the call, unwinds to a yield point or ends. `restarted`: the run
// counts its steps from the call on.
[[gnu::noinline]] int call_body(BridgeRun& r, uint32_t pc, uint8_t opcode, bool* restarted) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    const BridgeRunArgs& args = *r.args;
    uint32_t target = pbpc(ic);
    uint32_t site = pc;
    bridge_copy_regs_to_cpu(&ic, cpu);
    if (call_stays_interpreted(r, opcode, site, target)) return kRunGoesOn;
    if (bridge_bus_counters().pending_apu_cycles >= r.threshold) bridge_apu_catch_up(cpu);
    int saved_index = nest().recorded_frame_index;
    int saved_owner = nest().bounce_owner_depth;
    nest().recorded_frame_index = recomp_call_depth();
    nest().bounce_owner_depth = nest().depth;
    nest().interpreter_running = 0;
    deadline_clear_hit();
    bridge_record_edge_in_frame(site, target, kEdgeAotCall, opcode, ic.S, r.frame);
    nest().current_pc = 0;
    uint16_t s_pre = cpu->S;
    bridge_console_pay(bridge_console_debt());
    int result = dispatch_call_from_interp(cpu, target, opcode == 0x22 ? 3 : 2);
    forget_fetch_window(r);
    r.frame = r.con->frame_number(r.con->context);
    r.refreshed_at = ~0ull;
    r.console_due = 0;
    bridge_console_debt().touched = false;
    read_irq_lines(r);
    if (r.trace_run.ibr) bridge_trace_ibr_body_call(opcode, site, target, s_pre, result, cpu->S);
    nest().interpreter_running = 1;
    regs_from_cpu(cpu, ic);
    nest().bounce_owner_depth = saved_owner;
    nest().recorded_frame_index = saved_index;

    bool normal = result == 0 && !deadline_unwind_armed();
    if (!normal && !deadline_unwind_armed() && result == 1 && nest().active && !nest().is_scheduler &&
        !(sdiff(cpu->S, nest().entry_s) > 0))
        normal = true;
    if (normal) {
        const uint32_t call_length = opcode == 0x22 ? 4 : 3;
        uint32_t next = (site + call_length + (uint32_t)dispatch_inline_bytes(target)) & 0xFFFFFF;
        set_pbpc(ic, next);
        r.expected_next = next;
        *restarted = args.restart_after_call != 0;
    } else if (deadline_unwind_armed() && deadline_unwind_from_deadline()) {
        if (r.scheduler) {
            uint32_t unwind_pc = deadline_unwind_pc();
            deadline_clear_unwind();
            bridge_record_resume_set(unwind_pc, kResumeDeadlineUnwind, cpu->S);
        }
        return finish(cpu, ic, 1);
    } else if (deadline_unwind_armed()) {
        if (nest().depth != deadline_unwind_target_depth()) {
            bridge_copy_regs_to_cpu(&ic, cpu);
            return 1;
        }
        uint32_t unwind_pc = deadline_unwind_pc();
        deadline_record_resume(site, unwind_pc, cpu->S, kResumeYieldUnwind, kActionUnwindConsume);
        deadline_clear_unwind();
        set_pbpc(ic, unwind_pc);
        bridge_record_edge_in_frame(site, unwind_pc, kEdgeExternal, opcode, ic.S, r.frame);
        r.expected_next = unwind_pc;
        if (r.trace_run.ibr) bridge_trace_ibr_yield_unwind(unwind_pc, ic.S, args.yield_pc);
        bridge_trace_yield_stack(target, s_pre, ic.S, unwind_pc);
    } else if (r.scheduler) {
        if (diag_budget_take(&g_nlr_budget, 8))
            log_info("bridge",
                     "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d "
                     "site=$%06X sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                     result, target, r.con->frame_number(r.con->context), site, s_pre, cpu->S, args.exit_s);
        return finish(cpu, ic, 0);
    } else {
        bridge_copy_regs_to_cpu(&ic, cpu);
        return nest().depth == 1 ? 1 : result + 2;
    }
    return kRunGoesOn;
}

// An RTS/RTL that leaves S above the run's entry S ends a plain run.
[[gnu::always_inline]] inline int return_exit(BridgeRun& r, bool is_return) {
    const BridgeRunArgs& args = *r.args;
    if (is_return && args.yield_pc == 0 && !args.stop_at_rti && r.ic.S > args.exit_s) {
        if (args.out_return_pc) *args.out_return_pc = pbpc(r.ic);
        return finish(r.cpu, r.ic, 1);
    }
    return kRunGoesOn;
}

// One instruction from its fetch to the exits it makes.
[[gnu::always_inline]] inline int run_instruction(BridgeRun& r, uint32_t pc) {
    keep_fetch_window(r, pc);
    const uint8_t opcode = fetch_opcode(r, pc);
    const uint8_t kind = kOpcodeKinds.kind[opcode];
    // The next PC of an instruction that always falls through is the core's own; only
    // the others (and a stopped core, which stays put) need the length to tell an edge.
    const bool falls_through = !(kind & kOpMayNotFallThrough) && !r.ic.stopped;
    const int length = falls_through ? 0 : bridge_instruction_length_fast(opcode, r.ic.M != 0, r.ic.X_flag != 0);

    int cycles = 0;
    const uint64_t delta = execute_instruction(r, pc, opcode, &cycles);
    catch_up_console(r, opcode, cycles);
    keep_apu_in_step(r, delta);
    int outcome = exits_after_instruction(r, kind & kOpRti);
    if (outcome != kRunGoesOn) return outcome;
    outcome = follow_transfer(r, pc, opcode, falls_through, length, kind & kOpIndirect);
    if (outcome != kRunGoesOn) return outcome;
    bool restarted = false;
    if (kind & kOpCall) {
        outcome = call_body(r, pc, opcode, &restarted);
        if (outcome != kRunGoesOn) return outcome;
    }
    outcome = return_exit(r, kind & kOpReturn);
    if (outcome != kRunGoesOn) return outcome;
    return count_step(r, restarted);
}

// The run took its step cap without reaching an exit: the report, the resume point, the
// registers back. Returns 0.
[[gnu::noinline, gnu::cold]] int step_cap_exit(BridgeRun& r) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    const BridgeRunArgs& args = *r.args;
    bridge_console_pay(bridge_console_debt());
    uint8_t op_here = cpu_read8(cpu, ic.PB, ic.PC);
    if (step_cap_report(ic, args.entry_pc, op_here, args, r.head, r.head_count) && r.trace) {
        bridge_dump_bail(args.entry_pc, r.head, r.head_count, r.trace_ring, (long)r.steps);
        bridge_dump_edges(64, nullptr);
        bridge_dump_resume(32, nullptr);
    }
    if (!args.stop_at_rti) bridge_record_resume_set(pbpc(ic), kResumeStepCap, ic.S);
    finish(cpu, ic, 0);
    uint32_t here = pbpc(ic);
    if (here != g_last_diag_pc) {
        g_last_diag_pc = here;
        log_debug("bridge", "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", here,
                  op_here, ic.M, ic.X_flag, ic.DB, ic.A, ic.X, ic.Y, ic.S);
        if (op_here == 0xCD) {
            uint16_t operand = (uint16_t)(cpu_read8(cpu, ic.PB, (uint16_t)(ic.PC + 1)) |
                                          (cpu_read8(cpu, ic.PB, (uint16_t)(ic.PC + 2)) << 8));
            log_info("bridge", "  -> CMP $%04X mem=$%02X\n", operand, cpu_read8(cpu, ic.DB, operand));
        }
    }
    return 0;
}

// The checks of a step before its instruction; kRunGoesOn when the instruction runs.
[[gnu::always_inline]] inline int checks_before_instruction(BridgeRun& r, uint32_t pc) {
    int outcome = kRunGoesOn;
    if (r.scheduler)
        outcome = scheduler_checks(r, pc);
    else if (r.handler_run)
        outcome = handler_checks(r, pc);
    if (outcome != kRunGoesOn) return outcome;
    if (__builtin_expect(r.flag_waits_or_exits, 0)) return flag_wait_and_exit_checks(r, pc);
    return kRunGoesOn;
}

}  // namespace

int bridge_run(CpuState* cpu, const BridgeRunArgs& args) {
    BridgeRun r;
    set_up_run(r, cpu, args);
    const RunPagesScope run_pages(r.con);
    set_up_console_catch_up(r);
    const ConsoleDebtScope console_debt;
    set_up_step_state(r);
    int result;
    for (;;) {
        const uint32_t pc = begin_step(r);
        int outcome = checks_before_instruction(r, pc);
        if (outcome == kRunGoesOn) outcome = run_instruction(r, pc);
        if (outcome == kRunNextStep) continue;
        result = outcome == kRunStepCap ? step_cap_exit(r) : outcome;
        break;
    }
    if (r.scheduler) bridge().scheduled_poll_i = r.ic.poll_i;
    return result;
}

bool bridge_scheduled_irq_masked(const CpuState* cpu) {
    const uint8_t poll = bridge().scheduled_poll_i;
    return poll == kInterpPollSeesI ? cpu->I != 0 : poll == kInterpPollSawSet;
}
