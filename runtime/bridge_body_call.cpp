// A JSR or JSL the interpreter ran hands its target to the target's compiled body where there is
// one (and no switch, target file or coverage gap keeps it interpreted): the registers go across,
// the body runs with the interpreter-running flag off, and afterwards the run goes on past the
// call (and the inline bytes the body consumed), unwinds to the yield point a body armed, ends
// at a deadline's unwind, or hands an unexpected return up to the run it belongs to.
#include <cstdint>

#include "runtime/bridge_bus.h"
#include "runtime/bridge_run.h"
#include "runtime/coverage_tables.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"
#include "runtime/recomp_stack.h"
#include "base/log.h"
#include "base/switches.h"

namespace bridge_detail {

namespace {
DiagBudget g_nlr_budget;

// Whether the call the interpreter just made to target from site stays interpreted: the
// switches that keep it so, or no body for it.
[[gnu::always_inline]] inline bool call_stays_interpreted(BridgeRun& r, uint8_t opcode, uint32_t site,
                                                        uint32_t target) {
    CpuState* cpu = r.cpu;
    bool skip = r.bounce_off;
    if (!skip && call_target_forced_interpreted(target)) skip = true;
    if (!skip && bridge_target_file_has(target)) skip = true;
    if (!skip && !dispatch_has_body(cpu, target)) {
        skip = true;
        coverage_site_outcome(site, target, cpu_entry_bits(cpu), kCoverageCallGap, kCoverageObserved);
    }
    if (skip && r.trace_run.ibr) bridge_trace_ibr_interpreted_call(opcode, site, target, cpu->S);
    return skip;
}
}  // namespace

[[gnu::noinline]] int call_body(BridgeRun& r, uint32_t pc, uint8_t opcode, bool* restarted) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    const BridgeRunArgs& args = *r.args;
    BridgeNesting& nest = r.machine->bridge.nest;
    BridgeBusState& bus = r.machine->bridge_bus;
    uint32_t target = pbpc(ic);
    uint32_t site = pc;
    bridge_copy_regs_to_cpu(&ic, cpu);
    if (call_stays_interpreted(r, opcode, site, target)) return kRunGoesOn;
    if (bus.progress.counters.pending_apu_cycles >= r.threshold) bridge_apu_catch_up(cpu);
    int saved_index = nest.recorded_frame_index;
    int saved_owner = nest.bounce_owner_depth;
    nest.recorded_frame_index = recomp_call_depth();
    nest.bounce_owner_depth = nest.depth;
    nest.interpreter_running = 0;
    deadline_clear_hit();
    bridge_record_edge_in_frame(site, target, kEdgeAotCall, opcode, ic.S, r.frame);
    nest.current_pc = 0;
    uint16_t s_pre = cpu->S;
    bridge_console_pay(bus.console_debt);
    int result = dispatch_call_from_interp(cpu, target, opcode == 0x22 ? 3 : 2);
    forget_fetch_window(r);
    r.frame = r.con->frame_number(r.con->context);
    r.refreshed_at = ~0ull;
    r.console_due = 0;
    bus.console_debt.touched = false;
    read_irq_lines(r);
    if (r.trace_run.ibr) bridge_trace_ibr_body_call(opcode, site, target, s_pre, result, cpu->S);
    nest.interpreter_running = 1;
    regs_from_cpu(cpu, ic);
    nest.bounce_owner_depth = saved_owner;
    nest.recorded_frame_index = saved_index;

    bool normal = result == 0 && !deadline_unwind_armed();
    if (!normal && !deadline_unwind_armed() && result == 1 && nest.active && !nest.is_scheduler &&
        !(sdiff(cpu->S, nest.entry_s) > 0))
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
        if (nest.depth != deadline_unwind_target_depth()) {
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
        return nest.depth == 1 ? 1 : result + 2;
    }
    return kRunGoesOn;
}

}  // namespace bridge_detail
