// The bridge's trace output under its switches: entering interpreted blocks, body and
// interpreted calls, yield unwinds, and the steps before and after each one.
#include "runtime/bridge_trace.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "runtime/bridge_console.h"
#include "runtime/bridge_diag.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "base/switches.h"
#include "base/log.h"

namespace {

// Formats one log line for each watched event of an interpreted run and leaves CPU state alone.
// The switches are parsed once into g_switches, and the hooks read them from there. A run asks
// bridge_trace_ibr_enter at its start whether it is watched, and the after-step hook takes that
// answer from run.ibr. The two step hooks bracket one instruction, so they need the same pc,
// opcode and step number. Line budgets are shared by all runs, which keeps frequent events from
// flooding the log.
constexpr uint32_t kLowExecLines = 8;
constexpr uint32_t kCopLines = 8;
// Both prior counts must stay within kTraceRingSize, or print_prior_steps would wrap and show
// newer slots as older steps.
constexpr int kLowExecPrior = 64;
constexpr int kCopPrior = 16;
constexpr int kPctraceDetailSteps = 4;
constexpr uint32_t kC2WatchLines = 3000;
constexpr uint32_t kC2WatchLow = 0xC2FC40;
constexpr uint32_t kC2WatchHigh = 0xC2FF00;
constexpr int32_t kYieldStackFirstFrame = 5389;   // frames up to this one are not reported

EnvSwitch g_ibr_switch{"VELKOR_IBRWATCH"};
EnvSwitch g_ibr_frame_switch{"VELKOR_IBRWATCH_FRAME"};
EnvSwitch g_interp_trace_switch{"VELKOR_INTERP_TRACE"};
EnvSwitch g_dtrace_switch{"VELKOR_INTERP_DTRACE"};
EnvSwitch g_pctrace_switch{"VELKOR_INTERP_PCTRACE"};
EnvSwitch g_xce_switch{"VELKOR_XCE_TRACE"};
EnvSwitch g_c2watch_switch{"VELKOR_C2WATCH"};
EnvSwitch g_cyc_switch{"VELKOR_CYC_WATCH"};

bool g_loaded = false;
BridgeTraceSwitches g_switches;
DiagBudget g_low_exec_budget;
DiagBudget g_cop_budget;
DiagBudget g_c2watch_budget;

// Parses "lo-hi" in hex; "C08000-C0FFFF" gives 0xC08000 and 0xC0FFFF. Both numbers must parse,
// otherwise the outputs keep their defaults and the switch stays off. Callers treat both ends as
// inclusive, so a reversed range matches nothing.
bool hex_range(EnvSwitch* sw, uint32_t* low, uint32_t* high) {
    const char* v = env_switch_value(sw);
    unsigned long lo = 0, hi = 0;
    if (!v || sscanf(v, "%lx-%lx", &lo, &hi) != 2) return false;
    *low = (uint32_t)lo;
    *high = (uint32_t)hi;
    return true;
}

int32_t frame() { return bridge_frame_number(); }

// The last `count` steps of the run before the current one, oldest first, from its ring.
void print_prior_steps(const uint32_t* ring, uint64_t steps, int count) {
    // Early in a run there are fewer steps than asked for: with steps=10 and count=16 this shows 0
    // to 9, and the subtraction below cannot go under zero.
    const uint64_t shown = steps < (uint64_t)count ? steps : (uint64_t)count;
    for (uint64_t i = steps - shown; ring && i < steps; ++i) {
        // Each entry packs the opcode in the top byte over a 24-bit pc. With steps=300, count=64
        // and 256 slots, i runs from 236 to 299 and wraps to slot 0 at 256.
        const uint32_t e = ring[i % kTraceRingSize];
        log_debug("bridge", " $%06X/%02X", e & 0xFFFFFF, e >> 24);
    }
    // Ends the line the caller left open after "prior:", even when the ring is null.
    log_debug("bridge", "\n");
}

// A code byte for the C2 watch: ROM through the cartridge's mapping, else the bus.
uint8_t code_byte(const InterpCpu& ic, uint32_t address) {
    // Callers pass pc + 1 to pc + 3, so the sum is cut back to 24 bits before the lookup.
    address &= 0xFFFFFF;
    const BridgeConsole* con = bridge_console();
    if (const uint8_t* p = con->cart_rom_pointer(con->context, address)) return *p;
    // ic.context must point to a CpuState here, since the cast is unchecked.
    return cpu_read8(static_cast<CpuState*>(ic.context), (uint8_t)(address >> 16), (uint16_t)address);
}

}  // namespace

const BridgeTraceSwitches& bridge_trace_switches() {
    if (g_loaded) return g_switches;
    g_loaded = true;
    BridgeTraceSwitches s;
    s.ibr = hex_range(&g_ibr_switch, &s.ibr_low, &s.ibr_high);
    if (const char* f = env_switch_value(&g_ibr_frame_switch)) {
        if (*f) {
            s.ibr_frame_set = true;
            // Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x10" means frame 16.
            s.ibr_frame = strtol(f, nullptr, 0);
        }
    }
    s.interp_trace = env_switch_present(&g_interp_trace_switch);
    s.dtrace = env_switch_present(&g_dtrace_switch);
    if (const char* n = env_switch_value(&g_pctrace_switch)) {
        const long every = strtol(n, nullptr, 10);
        // Zero, negative or non-numeric text becomes 0, which means off and keeps the modulo in
        // the before-step hook from dividing by zero.
        s.pctrace = every > 0 ? every : 0;
    }
    s.xce = env_switch_present(&g_xce_switch);
    s.c2watch = env_switch_present(&g_c2watch_switch);
    s.cyc = hex_range(&g_cyc_switch, &s.cyc_low, &s.cyc_high);
    // ibr is left out because it is decided per run and travels in run.ibr; a new per-step switch
    // has to be added here.
    s.per_step = s.interp_trace || s.dtrace || s.pctrace > 0 || s.xce || s.c2watch || s.cyc;
    g_switches = s;
    return g_switches;
}

// Clears only the flag. References already handed out see the new values after the next load, and
// the line budgets are not refilled.
void bridge_trace_forget() { g_loaded = false; }

// ---- VELKOR_IBRWATCH ---------------------------------------------------------------------------

bool bridge_trace_ibr_enter(uint32_t entry_pc, uint16_t exit_s, uint16_t cpu_s) {
    const BridgeTraceSwitches& s = bridge_trace_switches();
    if (!s.ibr || entry_pc < s.ibr_low || entry_pc > s.ibr_high) return false;
    if (s.ibr_frame_set && frame() != s.ibr_frame) return false;
    log_debug("bridge", "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", frame(), entry_pc, exit_s, cpu_s);
    return true;
}

// Tests no switch itself, like the next two printers, so call it only for a run that
// bridge_trace_ibr_enter accepted.
void bridge_trace_ibr_body_call(uint8_t opcode, uint32_t site, uint32_t target, uint16_t s_pre, int result,
                                uint16_t s_post) {
    log_debug("bridge", "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", opcode, site,
              target, s_pre, result, s_post);
}

void bridge_trace_ibr_interpreted_call(uint8_t opcode, uint32_t site, uint32_t target, uint16_t s) {
    log_debug("bridge", "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", opcode, site, target, s);
}

void bridge_trace_ibr_yield_unwind(uint32_t unwind_pc, uint16_t s, int32_t yield_pc) {
    // The mask trims the signed yield_pc to a 24-bit address, so -1 prints as $FFFFFF.
    log_debug("bridge", "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", unwind_pc, s,
              (uint32_t)yield_pc & 0xFFFFFF, bridge_scheduler_depth(), bridge_depth());
}

void bridge_trace_yield_stack(uint32_t bounce, uint16_t s_pre, uint16_t s_unwind, uint32_t resume_pc) {
    if (!platform_getenv("VELKOR_YIELD_STACK_DIAG") || frame() <= kYieldStackFirstFrame) return;
    log_debug("bridge", "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n", frame(), bounce,
              s_pre, s_unwind, resume_pc);
}

// ---- Per step ------------------------------------------------------------------------------------

void bridge_trace_before_step(const BridgeTraceRun& run, const InterpCpu& ic, uint32_t pc, uint8_t opcode,
                              uint64_t steps, uint32_t prev_pc, uint8_t prev_opcode) {
    const BridgeTraceSwitches& s = bridge_trace_switches();
    if (s.interp_trace) {
        // The first step has no predecessor, hence steps >= 1. Banks are ignored: $C08123 to
        // $7E2000 counts, because 0x8123 is in the upper half and 0x2000 in the lower. The budget
        // comes last so that only real matches use it up.
        if (steps >= 1 && (prev_pc & 0xFFFF) >= 0x8000 && (pc & 0xFFFF) < 0x8000 &&
            diag_budget_take(&g_low_exec_budget, kLowExecLines)) {
            log_debug("bridge", "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                      prev_pc, prev_opcode, pc, ic.M, ic.X_flag, ic.DB, ic.S, ic.A);
            print_prior_steps(run.ring, steps, kLowExecPrior);
        }
        if (opcode == 0x02 && diag_budget_take(&g_cop_budget, kCopLines)) {
            log_debug("bridge", "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc, ic.M, ic.X_flag,
                      ic.DB, ic.S, ic.A);
            print_prior_steps(run.ring, steps, kCopPrior);
        }
    }
    if (s.pctrace > 0) {
        // Step 0 always matches; N=100 prints steps 0, 100, 200 and so on.
        if (steps % (uint64_t)s.pctrace == 0)
            log_debug("bridge", "[pctrace] step=%ld pc=%06X op=%02X\n", (long)steps, pc, opcode);
        if (steps < (uint64_t)kPctraceDetailSteps)
            log_debug("bridge", "[pctrace] step=%ld pre-runOpcode pc=%06X\n", (long)steps, pc);
    }
    // XCE swaps carry and E, so before the step C already holds the E to come: E=1 with C=0 prints
    // 1->0.
    if (s.xce && opcode == 0xFB)
        log_debug("bridge", "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", frame(), pc, ic.E, ic.C, ic.S);
    if (s.c2watch && pc >= kC2WatchLow && pc <= kC2WatchHigh && diag_budget_take(&g_c2watch_budget, kC2WatchLines)) {
        // Without an S-DD1 the bank registers read as $FF.
        uint8_t banks[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        const BridgeConsole* con = bridge_console();
        if (con->sdd1_bank_registers) con->sdd1_bank_registers(con->context, banks);
        log_debug("bridge", "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X "
                  "r4805=%02X r4806=%02X r4807=%02X\n",
                  frame(), pc, ic.M, ic.X_flag, ic.E, ic.DB, ic.S, ic.A, opcode, code_byte(ic, pc + 1),
                  code_byte(ic, pc + 2), code_byte(ic, pc + 3), banks[0], banks[1], banks[2], banks[3]);
    }
}

void bridge_trace_after_step(const BridgeTraceRun& run, const InterpCpu& before, const InterpCpu& after, uint32_t pc,
                             uint8_t opcode, uint64_t steps, int cycles, uint32_t accesses, uint64_t sampled,
                             uint64_t master_delta) {
    const BridgeTraceSwitches& s = bridge_trace_switches();
    if (s.pctrace > 0 && steps < (uint64_t)kPctraceDetailSteps)
        log_debug("bridge", "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", (long)steps, cycles, after.PB,
                  after.PC);
    // Compares values, so `before` must be a copy taken ahead of the step, and an instruction that
    // reloads the same D prints nothing.
    if (s.dtrace && after.D != before.D)
        log_debug("bridge", "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", frame(), pc, opcode,
                  before.D, after.D, before.S, after.S);
    if (s.cyc && pc >= s.cyc_low && pc <= s.cyc_high) {
        // Cycles without a bus access: 5 cycles and 3 accesses leave 2. The test stops the
        // unsigned subtraction from wrapping when accesses exceed cycles.
        const uint32_t internal = (uint32_t)cycles > accesses ? (uint32_t)cycles - accesses : 0;
        log_debug("bridge", "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu\n",
                  frame(), pc, opcode, cycles, accesses, (unsigned long long)sampled, internal,
                  (unsigned long long)master_delta);
    }
    if (run.ibr && (opcode == 0x60 || opcode == 0x6B)) {
        // The comparison is strict. With exit_s=$1FF0, a nested RTS that brings S back to $1FF0
        // prints exit=0, while one that reaches $1FF2 prints exit=1 if returns_exit is set.
        const bool exits = run.returns_exit && after.S > run.exit_s;
        log_debug("bridge", "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", opcode, pc, after.S,
                  run.exit_s, exits ? 1 : 0);
    }
}
