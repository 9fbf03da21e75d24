// What the interpreter bridge and the frame driver need of the console, gathered in one table.
//
// The bridge and the frame driver sit between the CPU core and the console: as interpreted
// instructions run they bring the console (when its next event is due or the CPU reaches its
// I/O), the cartridge's coprocessors and the APU up to the CPU's master clock, and at frame
// boundaries they drive the beam. All of that goes
// through this table so that one call site names each console service, and so that tests can
// run the bridge against a small scripted console. The console attaches its own table when it
// is made (`bridge_console_attach`); until then the table answers as a machine without a
// console. Every operation gets the table's `context` first. `bridge_console_install` swaps in
// another table.
#pragma once

#include <cstdint>

#include "base/base_limits.h"

// A chip's step meeting called straight: `meet(chip, target, irq_masked)` is what
// `cart_catch_up_irq` does with the console's context, without finding the chip again.
struct BridgeChipStep {
    bool (*meet)(void* chip, uint64_t target, bool irq_masked);
    void* chip;
};

struct BridgeConsole {
    // Presence: no console means no catch-up, no IRQ sources, mirror tests answer "same".
    bool (*present)(void* context);
    bool (*has_apu)(void* context);
    int (*cart_kind)(void* context);                        // CartKind value, -1 without a cartridge
    bool (*sa1_chip_present)(void* context);                // an SA-1 cartridge with its chip
    // ROM pointer of a 24-bit address as the cartridge maps it (null: not ROM).
    const uint8_t* (*cart_rom_pointer)(void* context, uint32_t address);

    // Clocks.
    uint64_t (*master_clock)(void* context);                // the console's own master clock
    void (*catch_up)(void* context, uint64_t target);       // snes_catch_up
    void (*cart_catch_up)(void* context, uint64_t target);  // the cartridge's coprocessors
    void (*advance)(void* context, uint32_t cycles);        // snes_advance
    uint32_t (*cycles_until_line)(void* context, int line); // snes_cycles_until_line
    uint32_t (*cycles_until_irq)(void* context);            // snes_cycles_until_irq
    uint8_t (*bus_read)(void* context, uint32_t address);   // snes_read
    void (*apply_refresh_cycles)(void* context);            // DRAM refresh onto the CPU clock
    void (*reset_refresh_anchor)(void* context);

    // Interrupt state.
    bool (*irq_line)(void* context);                        // the console's IRQ line
    // SuperFX, CX4 or SA-1 IRQ towards the CPU, as it stands at the CPU's clock (the SA-1 runs
    // up to it first).
    bool (*coprocessor_irq)(void* context);
    bool (*nmi_enabled)(void* context);
    void (*set_in_nmi)(void* context, bool on);
    bool (*virq_enabled)(void* context);
    uint16_t (*vtime)(void* context);

    // Frame work.
    void (*set_line_work_enabled)(void* context, bool on);
    void (*set_irq_events_enabled)(void* context, bool on);
    // first: journal start; later: overscan/frame latches + journal start
    void (*frame_begin)(void* context, bool first);
    void (*draw_frame)(void* context);                      // the journal replay and lines 1-224

    // APU time (called with the audio lock held where the bridge says so).
    bool (*frame_sync_active)(void* context);
    bool (*audio_clocked)(void* context);
    // The APU's catch-up for `owed` master cycles of the CPU at its clock `master`, taking the
    // audio lock itself: the owed cycles are added to the APU's debt (`kApuCyclesPerMasterCycle`
    // each) and run unless the guest clock keeps the APU (frame sync on, and an SA-1 board or
    // an audio clock with the APU synced to the guest), then the port-access sync.
    void (*apu_run_owed)(void* context, uint64_t owed, uint64_t master);
    void (*apu_sync_for_port_access)(void* context);        // runtime_apu_sync_for_port_access
    void (*audio_lock)(void* context);
    void (*audio_unlock)(void* context);

    // The runtime frame counter of the per-frame runner.
    int32_t (*frame_number)(void* context);

    // The S-DD1's bank registers $4804-$4807 ($FF each without the chip); may be null.
    void (*sdd1_bank_registers)(void* context, uint8_t out[4]);

    // The cartridge's ROM page table, 4 KB pages of the 24-bit bus (`kBridgeRomPageShift`), or
    // null. A table means the console is present and the board is no S-DD1; where an entry is
    // set, `cart_rom_pointer` of any address in the page is the entry plus the address's low
    // bits. The bus counts read it instead of asking per access. May be null.
    const uint8_t* const* (*cart_rom_pages)(void* context);

    // The console's master clock from which `catch_up` does more than count the beam forward
    // (an HDMA point, a line end, an IRQ position): until then a catch-up may wait, for only
    // the CPU's I/O accesses read the beam and the bus catches the console up before them.
    // May be null (catch up after every instruction).
    uint64_t (*next_event_clock)(void* context);
    // The CPU master clock up to which `apply_refresh_cycles` charges nothing. May be null.
    uint64_t (*refresh_quiet_until)(void* context);
    // True while `apu_run_owed` would run and change nothing: the guest clock keeps an APU that
    // no port write has anchored yet. May be null (never).
    bool (*apu_unanchored)(void* context);
    // Where the guest clock keeps the APU for a whole run whatever a port write does (frame sync
    // on, on the SA-1's board): the APU's anchor byte, 0 until the first port write anchors it,
    // while `apu_unanchored` says exactly "the byte is 0". Null elsewhere. May be null.
    const uint8_t* (*apu_anchor)(void* context);
    // `cart_catch_up`, then `coprocessor_irq`'s answer: what a board with a chip's IRQ line does
    // after every instruction, in one call. `irq_masked`: the CPU's IRQs are masked after the
    // instruction and no DMA's poll waits for the line, so nothing looks at the line before a
    // later call: a chip that only the CPU's accesses and its IRQ line let the CPU see (the
    // SA-1) need not run. May be null (the two calls).
    bool (*cart_catch_up_irq)(void* context, uint64_t target, bool irq_masked);
    // The same for the cartridge's chip as it stands (the board cannot change during a run),
    // asked once at a run's start. May be null (`cart_catch_up_irq` at every step).
    BridgeChipStep (*chip_step)(void* context);

    // Handed back as the first argument of every operation above: the record of the console the
    // table belongs to (null for a table without one), so the console answers from the record it
    // was handed rather than from a process-wide pointer.
    void* context = nullptr;
};

constexpr int kBridgeRomPageShift = 12;
// APU cycles a master cycle of the CPU is worth, for the APU's debt.
constexpr double kApuCyclesPerMasterCycle = double(kApuCyclesPerFrame) / double(kSnesFrameCycles);

// The table in use (never null).
const BridgeConsole* bridge_console();
// The runtime frame counter of the table in use (`frame_number` with its context).
int32_t bridge_frame_number();
// Installs another table; null restores the real console. Returns the previous one.
const BridgeConsole* bridge_console_install(const BridgeConsole* table);
// The real console's table (the machine without a console before one is attached).
const BridgeConsole* bridge_console_real();
// The console hands in its table (null: none). A table installed in its place stays in use.
void bridge_console_attach(const BridgeConsole* table);
// `audio_lock`/`audio_unlock` of a table: the one audio lock of the program, whatever the context.
void bridge_audio_lock(void* context);
void bridge_audio_unlock(void* context);
