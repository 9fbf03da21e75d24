// Weak stand-ins for the CPU area until it lands; the real definitions replace them.
#include "console/pending_cpu.h"

#include <cstdlib>
#include <cstring>

#include "services/savestate_stream.h"

#define WEAK __attribute__((weak))

namespace {
// The record behind the opaque CpuState pointer. The clock and open-bus accessors cast back to it,
// so they take only a pointer that cpu_state_global returned.
struct StandInCpu {
    uint64_t master;
    uint64_t instruction_start;
    uint8_t open_bus;
};
StandInCpu g_stand_in_cpu;
}

WEAK CpuState* cpu_state_global() { return reinterpret_cast<CpuState*>(&g_stand_in_cpu); }
WEAK void cpu_state_init(CpuState* cpu, uint8_t*) {
    if (cpu) std::memset(cpu, 0, sizeof(StandInCpu));
}
// Hands out the clock's address, so the caller advances it in place; cpu must not be null.
WEAK uint64_t* cpu_state_master_clock(CpuState* cpu) { return &reinterpret_cast<StandInCpu*>(cpu)->master; }
WEAK const uint64_t* cpu_state_instruction_start_clock(CpuState* cpu) {
    return &reinterpret_cast<StandInCpu*>(cpu)->instruction_start;
}
WEAK uint8_t cpu_state_open_bus(CpuState* cpu) { return cpu ? reinterpret_cast<StandInCpu*>(cpu)->open_bus : 0; }
WEAK void cpu_state_set_open_bus(CpuState* cpu, uint8_t value) {
    if (cpu) reinterpret_cast<StandInCpu*>(cpu)->open_bus = value;
}
WEAK void cpu_state_report_regs(CpuState*, uint8_t* pb, uint8_t* db, uint16_t* s) {
    if (pb) *pb = 0;
    if (db) *db = 0;
    if (s) *s = 0;
}
WEAK void cpu_bus_set_sram(uint8_t*, uint32_t) {}
WEAK void cpu_bus_set_fastrom(uint8_t) {}
WEAK void cpu_bus_reset_access_counters() {}

// Zeroed, not yet at the reset values: snes_cpu_reset sets those, and accepts the null of a failed
// allocation.
WEAK SnesCpu* snes_cpu_new() { return static_cast<SnesCpu*>(std::calloc(1, kSnesCpuBlockSize)); }
WEAK void snes_cpu_reset(SnesCpu* block) {
    if (!block) return;
    uint8_t* b = reinterpret_cast<uint8_t*>(block);
    std::memset(b, 0, kSnesCpuBlockSize);
    // Low byte first: 0x00 at 6 and 0x01 at 7.
    b[6] = 0x00; b[7] = 0x01;          // SP = $0100
    b[18] = 1; b[20] = 1; b[21] = 1; b[22] = 1;   // I, X, M, E
}
WEAK void snes_cpu_serialize(SnesCpu* block, StateStream* stream) {
    state_transfer(stream, block, kSnesCpuBlockSize);
}
