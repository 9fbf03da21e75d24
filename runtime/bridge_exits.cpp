// How a bridge run hands the machine back when it stops: the registers into CpuState and the
// APU caught up, the resume PC recorded for the frame driver where the run leaves the program
// to be resumed, and the step cap's report and exit.
#include <cstdint>

#include "runtime/bridge_bus.h"
#include "runtime/bridge_run.h"
#include "runtime/deadline.h"
#include "base/log.h"
#include "base/switches.h"

namespace bridge_detail {

namespace {
DiagBudget g_cap_budget;
uint32_t g_last_diag_pc = 0xFFFFFFFF;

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

[[gnu::noinline, gnu::cold]] int finish(CpuState* cpu, const InterpCpu& ic, int result) {
    bridge_copy_regs_to_cpu(&ic, cpu);
    bridge_apu_catch_up(cpu);
    return result;
}

[[gnu::noinline, gnu::cold]] int exit_with_resume(CpuState* cpu, const InterpCpu& ic, uint32_t pc, uint8_t reason) {
    bridge_record_resume_set(pc, reason, ic.S);
    return finish(cpu, ic, 1);
}

[[gnu::noinline, gnu::cold]] int step_cap_exit(BridgeRun& r) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    const BridgeRunArgs& args = *r.args;
    bridge_console_pay(r.machine->bridge_bus.console_debt);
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

}  // namespace bridge_detail
