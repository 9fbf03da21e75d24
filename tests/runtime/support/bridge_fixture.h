// A small scripted console and a test ROM for the bridge's tests.
//
// The fake console keeps its own master clock (catch-up moves it), an IRQ line and an NMI
// enable the test sets, and answers the beam questions with fixed numbers; the CPU-side bus
// reads ROM from the loaded image (LoROM); of the I/O it answers $4211 (reading it
// acknowledges the IRQ line) and the joypad pair $4218/$4219, and ignores the rest. Every test
// starts from a reset of the runtime's machine, with the CPU state at power-on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/bridge_console.h"
#include "runtime/cpu_state.h"

struct FakeConsole {
    bool present = true;
    uint64_t master = 0;
    bool irq_line = false;
    bool nmi_enabled = false;
    bool virq_enabled = false;
    uint16_t vtime = 0x1FF;
    uint8_t joypad[2] = {0, 0};   // $4218, $4219
    uint32_t cycles_until_line = 0;
    uint32_t cycles_until_irq = 0;
    int32_t frame = 1;
    std::vector<uint8_t> rom;
    int catch_ups = 0;
    int frame_begins = 0;
    int nmi_entries = 0;
};

extern FakeConsole g_fake;
extern uint8_t g_test_wram[0x20000];

// Loads ${KESTRAVA_ROM_DIR}/name.sfc into the fake console (false when missing).
bool fake_load_rom(const std::string& name);
// Resets the runtime's machine, installs the fake console and the fake bus and puts the CPU at
// power-on over the test's WRAM; the uninstall puts the tables back and resets the machine.
void fake_install();
void fake_uninstall();
// The 16-bit word at $00:8000 + 2 * index of the loaded ROM (the test ROMs' address table).
uint16_t fake_rom_table(int index);

// Everything the bridge compares between a body run and an interpreted run.
struct MachineSnapshot {
    uint16_t A, X, Y, S, D;
    uint8_t DB, PB, P;
    uint64_t cycles;
    std::vector<uint8_t> wram;
};
MachineSnapshot snapshot_machine();
