// The bridge's dormant shortcuts (bridge_dormant.h): the V-blank fast-forward and the poll gate.
#include "runtime/bridge_dormant.h"

#include <cstring>

#include "runtime/bridge_console.h"
#include "runtime/bridge_run.h"
#include "base/log.h"
#include "base/switches.h"

namespace bridge_detail {

namespace {
EnvSwitch g_vff_log{"VELKOR_VFF_LOG"};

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

const uint32_t* const kVblankWaitLoops = nullptr;
constexpr int kVblankWaitLoopCount = 0;
constexpr uint64_t kVblankApuChunk = 188220;
}  // namespace

bool vblank_fast_forward_listed() { return kVblankWaitLoopCount > 0; }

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

bool is_branch(uint8_t op) {
    return op == 0x10 || op == 0x30 || op == 0x50 || op == 0x70 || op == 0x80 || op == 0x82 || op == 0x90 ||
           op == 0xB0 || op == 0xD0 || op == 0xF0;
}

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

}  // namespace bridge_detail
