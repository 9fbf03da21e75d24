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

struct CpuState;
struct InterpCpu;

constexpr int kBridgeBlockSize = 584;

// ---- State: the runtime machine's `bridge_bus` --------------------------------------------------
constexpr int kPollTableEntries = 64;

struct BridgeBusCounters {
    uint64_t pending_apu_cycles;
    uint64_t bus_writes;
    uint64_t poll_reads;
    uint64_t poll_reads_unwatched;
    uint64_t changed_polls;
    uint64_t other_io;
};

// Counters and the access sampling around one interpreted instruction: the part of the bus's
// state the bridge reads and resets around every instruction, kept where it can be inlined.
struct BridgeBusProgress {
    BridgeBusCounters counters;
    uint32_t sampling_on;
    uint32_t sample_accesses;
    uint64_t sample_sum;
};

// The board's ROM page table (`cart_rom_pages` of the console table) while a bridge run is in
// progress: the board and the table cannot change during a run, so the callbacks ask the
// console once per run instead of at every access. Outside a run `active` is false and the
// callbacks ask each time. `bridge_run` sets it on entry and puts the outer run's back on exit.
struct BridgeBusRunPages {
    const uint8_t* const* pages;
    bool active;
};

// A console catch-up the running bridge owes. After an instruction that passed no console
// event the bridge leaves the console behind the CPU (until the console's next event the beam
// only counts forward, and a later catch-up counts it the same way), and pays before anything
// reads or writes the console. The bus callbacks pay before every I/O access of a system bank
// and mark the instruction as one that touched the console, after which the bridge catches
// up in full and asks for the next event again.
struct BridgeConsoleDebt {
    uint64_t target;   // the master clock the console is owed, while `owed`
    bool owed;
    bool touched;
};

// The last value read at a synchronising address, by a hash of the address.
struct BridgePollEntry {
    uint32_t address;
    uint8_t value;
    uint8_t valid;
    uint8_t zero[2];
};

struct BridgeBusState {
    BridgeBusProgress progress;
    BridgeBusRunPages run_pages;
    BridgeConsoleDebt console_debt;
    BridgePollEntry poll[kPollTableEntries];
};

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
inline void bridge_bus_add_pending_apu(BridgeBusProgress& progress, uint64_t master_cycles) {
    progress.counters.pending_apu_cycles += master_cycles;
}
inline void bridge_bus_sampling_begin(BridgeBusProgress& progress) {
    progress.sampling_on = 1;
    progress.sample_accesses = 0;
    progress.sample_sum = 0;
}
inline void bridge_bus_sampling_end(BridgeBusProgress& progress, uint32_t* accesses, uint64_t* master_sum) {
    progress.sampling_on = 0;
    if (accesses) *accesses = progress.sample_accesses;
    if (master_sum) *master_sum = progress.sample_sum;
}
inline bool bridge_bus_sampling_on(const BridgeBusProgress& progress) { return progress.sampling_on != 0; }
// The CPU cycle of the bus access in progress while an interpreted instruction runs: the
// instruction's first cycle (CpuState `cycles`, counted on after each instruction) plus the
// accesses it made before this one. False outside an instruction (generated bodies charge a
// block's cycles at once; DMA and direct console calls have no CPU cycle).
bool bridge_bus_access_cycle(uint64_t* cycle);
// The master clock at which the CPU's bus access in progress ends, with `progress` the
// sampling of that access (runtime/cpu_bus.h has it for the other folders).
inline uint64_t bridge_bus_clock(const BridgeBusProgress& progress) {
    return bridge_cpu_state()->master + (bridge_bus_sampling_on(progress) ? progress.sample_sum : 0);
}

// The byte at `address` (24 bits) when it lies in a ROM page of the board during a run (`run`,
// the runtime machine's `bridge_bus.run_pages`): an access that bridge_bus_read8 counts as
// neither other I/O nor a synchronising register and that reads that ROM byte. Null otherwise.
// It does not touch the CPU-side bus (open bus, the cartridge's last address), so it serves a
// look-ahead that the bus access itself follows.
inline const uint8_t* bridge_bus_run_rom_byte(const BridgeBusRunPages& run, uint32_t address) {
    const uint8_t* const* pages = run.pages;
    if (!pages) return nullptr;
    const uint8_t bank = (uint8_t)(address >> 16);
    if (((bank & 0x40) == 0 && (uint16_t)address < 0x8000) || (bank & 0xFE) == 0x7E) return nullptr;
    const uint8_t* page = pages[address >> kBridgeRomPageShift];
    return page ? page + (address & ((1u << kBridgeRomPageShift) - 1)) : nullptr;
}

// Pays the console catch-up the running bridge owes (`debt`, the runtime machine's
// `bridge_bus.console_debt`), before anything reads or writes the console.
inline void bridge_console_pay(BridgeConsoleDebt& debt) {
    if (!debt.owed) return;
    debt.owed = false;
    const BridgeConsole* con = bridge_console();
    con->catch_up(con->context, debt.target);
}

void bridge_state_save(uint8_t* block);
void bridge_state_restore(const uint8_t* block);

// Forgets the cached switches (tests only).
void bridge_bus_forget_switches();
