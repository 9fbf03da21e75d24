// The interpreter's memory callbacks, the bridge's progress counters, the APU catch-up and
// the "SRBI" bridge block carried by run-ahead snapshots.
//
// Every access still goes through the CPU-side bus; on the way the callbacks charge each
// access its master-cycle cost while a step is sampled, count bus writes, I/O that is
// neither RAM nor ROM and reads of synchronising registers (noticing when a polled value
// changes), and catch the APU up whenever the game touches an APU port. The counters are the
// bridge's measure of progress and idleness.
#pragma once

#include <cstdint>

#include "runtime/bridge_console.h"
#include "runtime/bridge_cpu.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime_machine.h"

struct CpuState;
struct InterpCpu;

constexpr int kBridgeBlockSize = 584;

// Callbacks (context = the CpuState).
uint8_t bridge_bus_read8(void* cpu, uint32_t address);
bool bridge_bus_read16(void* cpu, uint32_t address, uint32_t second, uint16_t* out);
void bridge_bus_write8(void* cpu, uint32_t address, uint8_t value);
bool bridge_bus_write16(void* cpu, uint32_t address, uint32_t second, uint16_t value, uint8_t rmw);

// One step of a run's interpreter (interp_cpu_step over the callbacks above, called directly):
// with the interpreter's own fetch window, or on the SA-1's board with the shared one.
int bridge_core_step(InterpCpu* cpu);
int bridge_core_step_shared(InterpCpu* cpu);

int bridge_is_sync_register(uint32_t address);
void bridge_apu_catch_up(CpuState* cpu);
uint64_t bridge_apu_flush_threshold();

// The counters and the access sampling around one interpreted instruction (`BridgeBusProgress`,
// the runtime machine's `bridge_bus.progress`): the bridge reads and resets them around every
// instruction, inline.
inline BridgeBusProgress& bridge_bus_progress() { return runtime_machine()->bridge_bus.progress; }
inline const BridgeBusCounters& bridge_bus_counters() { return bridge_bus_progress().counters; }
inline void bridge_bus_add_pending_apu(uint64_t master_cycles) {
    bridge_bus_progress().counters.pending_apu_cycles += master_cycles;
}
inline void bridge_bus_sampling_begin() {
    bridge_bus_progress().sampling_on = 1;
    bridge_bus_progress().sample_accesses = 0;
    bridge_bus_progress().sample_sum = 0;
}
inline void bridge_bus_sampling_end(uint32_t* accesses, uint64_t* master_sum) {
    bridge_bus_progress().sampling_on = 0;
    if (accesses) *accesses = bridge_bus_progress().sample_accesses;
    if (master_sum) *master_sum = bridge_bus_progress().sample_sum;
}
inline bool bridge_bus_sampling_on() { return bridge_bus_progress().sampling_on != 0; }
// The CPU cycle of the bus access in progress while an interpreted instruction runs: the
// instruction's first cycle (CpuState `cycles`, counted on after each instruction) plus the
// accesses it made before this one. False outside an instruction (generated bodies charge a
// block's cycles at once; DMA and direct console calls have no CPU cycle).
bool bridge_bus_access_cycle(uint64_t* cycle);
// The master clock at which the CPU's bus access in progress ends: the CPU clock plus, while an
// interpreted instruction runs, the accesses it has made so far (this one included). A general
// DMA started by the instruction has its charged time in the CPU clock already, so its bytes,
// moved after their time was charged, end at this clock too; outside an instruction it is the
// CPU clock.
inline uint64_t bridge_bus_clock() {
    return bridge_cpu_state()->master + (bridge_bus_sampling_on() ? bridge_bus_progress().sample_sum : 0);
}

// The board's ROM page table while a bridge run is in progress (`BridgeBusRunPages`, the runtime
// machine's `bridge_bus.run_pages`).
inline BridgeBusRunPages& bridge_bus_run_pages() { return runtime_machine()->bridge_bus.run_pages; }
// The byte at `address` (24 bits) when it lies in a ROM page of the board during a run: an
// access that bridge_bus_read8 counts as neither other I/O nor a synchronising register and
// that reads that ROM byte. Null otherwise. It does not touch the CPU-side bus (open bus, the
// cartridge's last address), so it serves a look-ahead that the bus access itself follows.
inline const uint8_t* bridge_bus_run_rom_byte(uint32_t address) {
    const uint8_t* const* pages = bridge_bus_run_pages().pages;
    if (!pages) return nullptr;
    const uint8_t bank = (uint8_t)(address >> 16);
    if (((bank & 0x40) == 0 && (uint16_t)address < 0x8000) || (bank & 0xFE) == 0x7E) return nullptr;
    const uint8_t* page = pages[address >> kBridgeRomPageShift];
    return page ? page + (address & ((1u << kBridgeRomPageShift) - 1)) : nullptr;
}

// A console catch-up the running bridge owes (`BridgeConsoleDebt`, the runtime machine's
// `bridge_bus.console_debt`), paid before anything reads or writes the console.
inline BridgeConsoleDebt& bridge_console_debt() { return runtime_machine()->bridge_bus.console_debt; }
inline void bridge_console_pay() {
    if (!bridge_console_debt().owed) return;
    bridge_console_debt().owed = false;
    const BridgeConsole* con = bridge_console();
    con->catch_up(con->context, bridge_console_debt().target);
}

void bridge_state_save(uint8_t* block);
void bridge_state_restore(const uint8_t* block);

// Forgets the cached switches (tests only).
void bridge_bus_forget_switches();
