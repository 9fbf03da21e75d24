// The runtime's machine: one record that holds the state of the emulated machine kept by the
// runtime's own folder, so that start-up and a test put all of it back to where a fresh process
// starts with one call (`runtime_machine_reset`). The console's machine record points at it and
// its reset runs this one (console/machine.h).
//
//   RuntimeMachine
//   |- bus            cpu_state.cpp      the CPU-side bus: cartridge, board kind, save RAM, the
//   |                                    cartridge view, FastROM, the I/O access counts
//   |- bridge_bus     bridge_bus.cpp     progress counters and access sampling, the run's ROM
//   |                                    pages, the console catch-up owed, the poll table
//   |- dma_poll       dma_poll.cpp       the exits held after a general DMA
//   |- deadline       deadline.cpp       the deadline, yield and unwind protocol; the resume ring
//   |- frame_driver   frame_driver.cpp   the resume PC and the wait state between frames
//   |- bridge         interp_bridge.cpp  the nesting of runs, the wait loop's byte check, the
//   |                                    run labels
//   |- stack          recomp_stack.cpp   the body call stack, the frame watchdog, abandon sites
//   |- dispatch       dispatch.cpp       the ram-guard hit counts
//   `- diag           bridge_diag.cpp    the step and control-transfer rings
//
// Only the file named beside a sub-record changes it; the other files go through its
// functions, except for the bus members named in backticks, which keep the names the other
// folders use (the I/O dispatch sets FastROM, the state transfers restore it and the counts,
// the APU sync reads and clears the counts), and where a header's inline functions reach a
// record on a per-instruction path (the bridge bus's sampling, run pages and console debt,
// the held DMA exits and the step ring).
//
// The record is reached through runtime_machine(): the address of one static object, so the
// per-instruction paths (the bridge's step, its bus callbacks, cpu_read8 and cpu_write8) reach
// every member at a constant address and pay neither a pointer load nor a call for it.
//
// Every member's first value is zero (null, false, 0): the record starts in zero pages at load
// time and the reset clears it whole. What stays process-wide beside it is listed in
// runtime_machine.cpp.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "runtime/deadline.h"
#include "runtime/interp_bridge.h"
#include "runtime/recomp_stack.h"

struct Cart;

// ---- cpu_state.cpp: the CPU-side bus ---------------------------------------------------------
// What the bus may read of the cartridge without asking the console for every access, as the
// console's table answers for the cartridge, the board kind the bus decodes and its save RAM.
constexpr int kCpuBusPageShift = 12;
struct CpuBusCartView {
    // 4 KB pages of the bus (`kCpuBusPageShift`), or null. Where an entry is set, every read
    // in its page is ROM, the entry plus the address's low bits, whatever else the bus would
    // decode there (no WRAM, I/O, window, save RAM or open area lies in such a page).
    const uint8_t* const* rom_pages;
    // The cartridge's record of the last CPU address (what cart_set_last_address sets), or null.
    uint32_t* last_address;
    // On a board whose chip takes every cartridge access (the SA-1's), the chip's own ROM
    // pages (4 KB, as `rom_pages`), or null. Where an entry is set, a cartridge read in its page
    // is the entry's byte and does nothing else: the chip neither sees nor changes it.
    const uint8_t* const* chip_rom_pages;
    // ... and the chip's record of where the CPU's bus is, or null: the memory of each 2 KB of
    // the 24-bit bus as the record tells them apart (`chip_bus_memory`), the memory of the last
    // access the record has (*chip_bus), and the note of an access on another one, which the
    // bus makes as it notices the address (gets `chip_context` and the address).
    const uint8_t* chip_bus_memory;
    const uint8_t* chip_bus;
    void (*chip_bus_note)(void* chip_context, uint32_t address);
    void* chip_context;
};

struct CpuBus {
    Cart* cart;                       // the cartridge the bus routes to; null: no console
    uint8_t kind;                     // its mapper kind (`CartKind`)
    uint8_t fastrom;                  // `cpu_fastrom`
    uint8_t* sram;                    // the runtime's copy of its save RAM; null or size 0: none
    uint32_t sram_size;
    CpuBusCartView view;              // asked again whenever the cartridge, kind, save RAM or table changes
    uint64_t io_access_count;         // `cpu_io_access_count`
    uint64_t apu_port_access_count;   // `cpu_apu_port_access_count`
};

// ---- bridge_bus.cpp: the bridge's bus callbacks ----------------------------------------------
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

// ---- dma_poll.cpp: interrupt polling around a general DMA -------------------------------------
struct DmaPoll {
    uint8_t started;          // a DMA started during the step in progress
    uint8_t irq_at_write;     // an IRQ was pending at the $420B write's poll
    uint8_t hold_irq;         // the IRQ exit waits
    uint8_t hold_deadline;    // the deadline exit waits
    uint8_t instructions;     // instructions still to run before the held exits count again
    uint8_t eight_bit_write;  // the $420B write was an 8-bit write
    uint8_t first_held;       // the next step is the first held instruction
    uint64_t master_at_write; // master clock at the $420B write
};

// ---- deadline.cpp: the deadline, yield and unwind protocol ------------------------------------
struct DeadlineProtocol {
    uint64_t deadline;        // master clock; 0: none
    bool deadline_hit;
    bool unwind_armed;
    uint32_t unwind_pc;
    int unwind_target_depth;
    bool unwind_from_deadline;
    uint32_t resume_pc;
    uint32_t yield_flag;
};

struct DeadlineState {
    DeadlineProtocol protocol;
    ResumeRecord ring[kResumeRingSize];
    uint64_t ring_count;
};

// ---- frame_driver.cpp --------------------------------------------------------------------------
struct FrameDriverState {
    uint32_t resume_pc;   // 0: not started, the next frame starts at the RESET vector
    bool waiting;
};

// ---- interp_bridge.cpp: the nesting of bridge runs ---------------------------------------------
struct BridgeNesting {
    int depth;
    int scheduler_depth;
    int bounce_owner_depth;
    // The call-stack depth at the body call the bounce owner made; meaningful while
    // `bounce_owner_depth` > 0, which the call sets and restores with it.
    int recorded_frame_index;
    int32_t flag_wait_pc;
    uint16_t flag_address;
    uint8_t flag_value;
    uint16_t entry_s;
    bool active;
    bool is_scheduler;
    int interpreter_running;
    uint32_t current_pc;
};

// The name a run gives the call stack for its entry PC, kept for the rest of the run's life.
struct BridgeRunLabel {
    uint32_t pc;
    bool used;
    char text[20];
};

struct BridgeState {
    BridgeNesting nest;
    int d9_checked;   // the wait loop's bytes at $C0:84B2: 0 unchecked, 1 they match, -1 they do not
    uint8_t scheduled_poll_i;   // InterpCpu::poll_i as the last scheduler run left it
    BridgeRunLabel labels[kRunLabelSlots];
};

// ---- recomp_stack.cpp: the body call stack, the frame watchdog and the abandon sites ----------
struct CallStack {
    BodyCallFrame frames[kCallStackFrames];
    int depth;
    int overflow;               // pushes beyond the last slot, consumed by pops first
    const char* current;        // the current function; null: "(none)"
    int wlog_scope_frames;      // the depth with the write log's call scope frame on; 0: no scope
    bool host_return_pending;
    uint16_t host_return_s;
    uint8_t host_return_size;
    int nmi_nesting;
};

struct FrameWatchdog {
    bool armed;
    int32_t calls;              // restarts every 10000 checks
    uint32_t checks_this_frame;
    double start_seconds;
    int hold;
    bool resume_set;
    std::jmp_buf resume;
};

struct AbandonSites {
    AbandonSite sites[kAbandonSites];
    int count;
    uint64_t total_hits;
    uint64_t overflowed_hits;
};

struct RecompStackState {
    CallStack calls;
    FrameWatchdog watchdog;
    AbandonSites abandons;
};

// ---- dispatch.cpp: the ram-guard's hit counts --------------------------------------------------
constexpr int kGuardCounts = 32;
struct GuardCount {
    uint32_t address;
    uint64_t count;
};
struct DispatchState {
    GuardCount guard_counts[kGuardCounts];
    int guard_count_fill;
};

// ---- bridge_diag.cpp: the bridge's always-on rings ---------------------------------------------
struct StepRecord {
    uint32_t pc;
    int32_t frame;
    uint16_t s;
    uint8_t opcode;
    uint8_t zero;
};

struct EdgeRecord {
    uint32_t from;
    uint32_t to;
    int32_t first_frame;
    int32_t last_frame;
    uint32_t hits;
    uint16_t s;
    uint8_t kind;
    uint8_t opcode;
};

constexpr int kStepRingSize = 8192;
constexpr int kEdgeRingSize = 16384;

struct BridgeStepRing {
    StepRecord records[kStepRingSize];
    uint64_t count;
};

struct BridgeEdgeRing {
    // For each of 64 slots of a hash of (from, to, kind): 1 + the index of the newest record
    // whose transfer hashes there, 0 before the first.
    uint64_t newest[64];
    EdgeRecord records[kEdgeRingSize];
    uint64_t count;
};

struct BridgeDiagRings {
    BridgeStepRing steps;
    BridgeEdgeRing edges;
};

// ---- The record -----------------------------------------------------------------------------
// On a cache line of its own: the bus and the bridge bus's progress fill one line each, and the
// run pages and console debt share the next.
struct alignas(64) RuntimeMachine {
    CpuBus bus;
    BridgeBusState bridge_bus;
    DmaPoll dma_poll;
    DeadlineState deadline;
    FrameDriverState frame_driver;
    BridgeState bridge;
    RecompStackState stack;
    DispatchState dispatch;
    BridgeDiagRings diag;
};

namespace runtime_detail {
extern RuntimeMachine the_runtime;   // runtime_machine.cpp
}
// The process's runtime machine; constant, so the console's machine record can point at it
// from load time.
inline constexpr RuntimeMachine* runtime_machine() { return &runtime_detail::the_runtime; }

// Puts every record of the runtime's machine back to where a fresh process starts it: the bus
// with no cartridge, save RAM, view, FastROM or access counted, no bridge run, deadline,
// yield, unwind, held exit or console debt, the frame driver before its first frame, an empty
// call stack (a write-log call scope still open is closed), the watchdog unarmed, no abandon
// site or ram-guard hit, and empty rings. The CPU record (`g_cpu`), the installed tables and
// hooks and the cached switches stay; the console's machine reset runs this one.
void runtime_machine_reset(RuntimeMachine* rm);
