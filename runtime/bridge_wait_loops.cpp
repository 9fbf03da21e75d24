// The loops a bridge run waits in, and the PCs it stops at: the title's wait loop on $D9 at
// $C0:84B2, run here without the interpreter until an IRQ changes the byte or the deadline
// comes; the flag wait of a run started with a yield PC (a loop that polls a flag in WRAM, left
// with a yield once the flag holds the value wanted); the flag wait of the scheduler run a
// nested run sits in; and a run's exit PCs, where a body takes over.
#include <cstdint>

#include "runtime/bridge_bus.h"
#include "runtime/bridge_run.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"

namespace bridge_detail {

namespace {
bool flag_is_wanted(CpuState* cpu, uint16_t address, uint8_t value) { return cpu_read8(cpu, 0, address) == value; }

// LDA abs (the flag) / BNE back to the LDA.
bool flag_wait_loop_at(CpuState* cpu, uint32_t pc, uint16_t flag_address) {
    uint8_t bank = (uint8_t)(pc >> 16);
    uint16_t a = (uint16_t)pc;
    return cpu_read8(cpu, bank, a) == 0xAD && cpu_read8(cpu, bank, (uint16_t)(a + 1)) == (uint8_t)flag_address &&
           cpu_read8(cpu, bank, (uint16_t)(a + 2)) == (uint8_t)(flag_address >> 8) &&
           cpu_read8(cpu, bank, (uint16_t)(a + 3)) == 0xD0 && cpu_read8(cpu, bank, (uint16_t)(a + 4)) == 0xFB;
}
}  // namespace

[[gnu::noinline]] int wait_loop_fast_path_at(BridgeRun& r) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    RuntimeMachine& m = *r.machine;
    const BridgeConsole* con = r.con;
    // Not right after an instruction that changed I: the loop's first poll would see the old I.
    if (!con->present(con->context) || ic.I || ic.poll_i != kInterpPollSeesI ||
        bridge_bus_sampling_on(m.bridge_bus.progress) || !ic.M || ic.E || ic.D != 0)
        return -1;
    if (!con->virq_enabled(con->context) || con->vtime(con->context) != 216) return -1;
    int& d9_checked = m.bridge.d9_checked;
    if (d9_checked == 0) {
        const uint8_t want[4] = {0xA5, 0xD9, 0xF0, 0xFC};
        d9_checked = 1;
        for (int i = 0; i < 4; ++i)
            if (cpu_read8(cpu, 0xC0, (uint16_t)(0x84B2 + i)) != want[i]) d9_checked = -1;
    }
    if (d9_checked < 0) return -1;
    // The loop catches the console up itself, to later clocks than one the bridge owes.
    bridge_console_pay(m.bridge_bus.console_debt);
    auto spend = [&](int cycles, uint64_t master) {
        cpu->cycles += (uint64_t)cycles;
        cpu->master += master;
        con->catch_up(con->context, cpu->master);
        con->cart_catch_up(con->context, cpu->master);
        cpu->master_at_instruction_start = cpu->master;
    };
    auto stop_reason = [&]() -> int {
        if (!ic.I && con->irq_line(con->context)) return kResumeD9Irq;
        const uint64_t deadline = m.deadline.protocol.deadline;
        if (deadline != 0 && cpu->master >= deadline) return kResumeD9Deadline;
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
    const BridgeNesting& nest = r.machine->bridge.nest;
    if (r.nested_in_flag_wait && (pc & 0xFFFFFF) == ((uint32_t)nest.flag_wait_pc & 0xFFFFFF) &&
        flag_is_wanted(cpu, nest.flag_address, nest.flag_value))
        return bridge_record_yield(cpu, &ic, pc, 0, kResumeNestedHandoff);

    for (int i = 0; i < args.exit_count; ++i) {
        if ((args.exit_pcs[i] & 0x7FFFFF) != (pc & 0x7FFFFF)) continue;
        finish(cpu, ic, 1);
        bridge_console_pay(r.machine->bridge_bus.console_debt);
        if (dispatch_has_body(cpu, pc)) dispatch_call_from_interp(cpu, pc, 0);
        return 1;
    }
    return kRunGoesOn;
}

}  // namespace bridge_detail
