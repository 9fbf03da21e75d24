// What the interpreter bridge and the frame driver need of the console, gathered in one table.
//
// The bridge and the frame driver sit between the CPU core and the console: as interpreted
// instructions run they bring the console (when its next event is due or the CPU reaches its
// I/O), the cartridge's coprocessors and the APU up to the CPU's master clock, and at frame
// boundaries they drive the beam. All of that goes
// through this table so that one call site names each console service, and so that tests can
// run the bridge against a small scripted console. The console attaches its own table when it
// is made (`bridge_console_attach`); until then the table answers as a machine without a
// console. `bridge_console_install` swaps in another table.
#pragma once

#include <cstdint>

struct BridgeConsole {
    // Presence: no console means no catch-up, no IRQ sources, mirror tests answer "same".
    bool (*present)();
    bool (*has_apu)();
    int (*cart_kind)();                 // CartKind value, -1 without a cartridge
    bool (*sa1_chip_present)();         // an SA-1 cartridge with its chip
    // ROM pointer of a 24-bit address as the cartridge maps it (null: not ROM).
    const uint8_t* (*cart_rom_pointer)(uint32_t address);

    // Clocks.
    uint64_t (*master_clock)();                     // the console's own master clock
    void (*catch_up)(uint64_t target);              // snes_catch_up
    void (*cart_catch_up)(uint64_t target);         // the cartridge's coprocessors
    void (*advance)(uint32_t cycles);               // snes_advance
    uint32_t (*cycles_until_line)(int line);        // snes_cycles_until_line
    uint32_t (*cycles_until_irq)();                 // snes_cycles_until_irq
    uint8_t (*bus_read)(uint32_t address);          // snes_read
    void (*apply_refresh_cycles)();                 // DRAM refresh onto the CPU clock
    void (*reset_refresh_anchor)();

    // Interrupt state.
    bool (*irq_line)();                 // the console's IRQ line
    bool (*coprocessor_irq)();          // SuperFX, CX4 or SA-1 IRQ towards the CPU
    bool (*nmi_enabled)();
    void (*set_in_nmi)(bool on);
    bool (*virq_enabled)();
    uint16_t (*vtime)();

    // Frame work.
    void (*set_line_work_enabled)(bool on);
    void (*set_irq_events_enabled)(bool on);
    void (*frame_begin)(bool first);    // first: journal start; later: overscan/frame latches + journal start
    void (*draw_frame)();               // the journal replay and lines 1-224

    // APU time (called with the audio lock held where the bridge says so).
    bool (*frame_sync_active)();
    bool (*audio_clocked)();
    bool (*apu_synced_to_guest)();
    void (*apu_add_debt)(double apu_cycles);
    void (*apu_set_last_cpu_sync)(uint64_t master);
    void (*apu_catch_up)();                 // snes_catch_up_apu
    void (*apu_sync_for_port_access)();     // runtime_apu_sync_for_port_access
    void (*audio_lock)();
    void (*audio_unlock)();

    // The runtime frame counter of the per-frame runner.
    int32_t (*frame_number)();

    // The S-DD1's bank registers $4804-$4807 ($FF each without the chip); may be null.
    void (*sdd1_bank_registers)(uint8_t out[4]);

    // The cartridge's ROM page table, 4 KB pages of the 24-bit bus (`kBridgeRomPageShift`), or
    // null. A table means the console is present and the board is no S-DD1; where an entry is
    // set, `cart_rom_pointer` of any address in the page is the entry plus the address's low
    // bits. The bus counts read it instead of asking per access. May be null.
    const uint8_t* const* (*cart_rom_pages)();

    // The console's master clock from which `catch_up` does more than count the beam forward
    // (an HDMA point, a line end, an IRQ position): until then a catch-up may wait, for only
    // the CPU's I/O accesses read the beam and the bus catches the console up before them.
    // May be null (catch up after every instruction).
    uint64_t (*next_event_clock)();
    // The CPU master clock up to which `apply_refresh_cycles` charges nothing. May be null.
    uint64_t (*refresh_quiet_until)();
};

constexpr int kBridgeRomPageShift = 12;

// The table in use (never null).
const BridgeConsole* bridge_console();
// Installs another table; null restores the real console. Returns the previous one.
const BridgeConsole* bridge_console_install(const BridgeConsole* table);
// The real console's table (the machine without a console before one is attached).
const BridgeConsole* bridge_console_real();
// The console hands in its table (null: none). A table installed in its place stays in use.
void bridge_console_attach(const BridgeConsole* table);
