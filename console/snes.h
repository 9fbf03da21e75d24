// The console record: everything of the machine outside the S-CPU core. One record per
// machine; the runtime start-up makes it the console the runtime runs (`snes_set_console`), and
// code outside the console's own files reaches it through `snes_console`.
//
// The console keeps its own 64-bit master clock and beam position (H in master cycles 0-1363,
// V in lines 0-261). The running CPU keeps its clock in `CpuState`; the console is brought up
// to it on demand with `snes_catch_up` (before I/O writes, $2137 reads, DMA costs and the frame
// driver's stops), never the other way round.
#pragma once

#include <cstdint>

#include "base/base_limits.h"

#include "console/muldiv.h"

struct SnesCpu;
struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct StateStream;
struct Machine;

// Line and frame lengths: base/base_limits.h.
constexpr uint32_t kSnesHblankStart = 1024;     // the beam always stops here on visible lines
constexpr uint32_t kSnesVblankLine = 225;
constexpr uint32_t kSnesAutoJoypadCycles = 4224;
constexpr uint32_t kSnesWramSize = 131072;

struct Snes {
    SnesCpu* cpu;
    Apu* apu;
    Ppu* ppu;
    Dma* dma;
    Cart* cart;

    uint16_t input1, input2;            // 12-bit pad words as the per-frame runner set them
    uint8_t strobe;                     // last bit 0 written to $4016
    uint8_t serial_count1, serial_count2;
    uint16_t serial_word1, serial_word2;

    uint32_t wram_port_address;         // $2181-$2183, 17 bits
    uint8_t* wram;                      // 131072 bytes shared with CpuState

    uint8_t nmi_flag;                   // $4210 bit 7
    uint64_t master_clock;
    uint16_t h;                         // 0-1363
    uint16_t v;                         // 0-261
    double apu_debt;

    uint8_t hirq_enabled, virq_enabled, nmi_enabled;
    uint16_t htime, vtime;
    uint8_t in_nmi;
    uint8_t irq_line;

    // Statistics: written by the clock and $4209 only, carried by the state block.
    uint32_t irq_count;
    uint32_t irqless_frames;
    uint16_t irqless_vtime;
    uint8_t irq_this_frame;
    uint32_t late_irq_count;
    uint32_t late_irq_position;         // line * 65536 + IRQ position
    uint16_t late_irq_line, late_irq_lateness;
    uint32_t vtime_behind_count;
    uint16_t vtime_behind_value, vtime_behind_line;
    uint8_t reserved[20];

    uint8_t in_vblank;
    uint8_t line_work_off;
    uint8_t auto_joypad_enabled;
    uint16_t auto_joypad_busy;
    uint8_t wrio_bit7;
    MulDiv muldiv;                      // $4202-$4206, $4214-$4217

    // The machine whose console this is (machine_set_console): the APU ports' clock sync and
    // the state payload's layout are its records. Not state: a load keeps it.
    Machine* machine;
};

// The console the runtime runs, the machine's (console/machine.h): null until the runtime
// start-up made one, after a ROM failed to load and after a machine reset.
Snes* snes_console();
// Makes `snes` the console of the process's machine (null: none), for the entry points and
// tests that are handed no machine: machine_set_console.
void snes_set_console(Snes* snes);

using SnesDmaCostHook = void (*)(Snes* snes, uint64_t master_cycles);
// HDMA holds the S-CPU's bus at the frame's HDMA set-up and at each line's HDMA point: the
// console hands the master cycles of each such point its beam passes to the hook the runtime
// installs, which stops the S-CPU for them (console/dma.h has the rule). Without a hook the
// time stops nothing.
using SnesHdmaTimeHook = void (*)(Snes* snes, uint32_t master_cycles);
using SnesWramWriteHook = void (*)(uint32_t wram_offset, uint8_t value, const char* tag);

Snes* snes_new(uint8_t* wram);
uint64_t snes_run_cycles(Snes* snes, uint64_t cycles, bool with_events);
void snes_advance(Snes* snes, uint64_t cycles);
void snes_catch_up(Snes* snes, uint64_t target_master_clock);
// The master clock from which a catch-up does more than count the beam forward: the next HDMA
// point (while a channel has HDMA enabled, or with line work on), line end or IRQ position. A catch-up to an earlier clock changes nothing any later
// catch-up would not change the same way, and nothing reads the beam but the CPU's I/O
// accesses, which catch the console up first. 0 without a console.
uint64_t snes_next_event_clock(const Snes* snes);
uint32_t snes_cycles_until_irq(const Snes* snes);
uint32_t snes_cycles_until_line(const Snes* snes, uint32_t line);

uint8_t snes_read(Snes* snes, uint32_t address);
void snes_write(Snes* snes, uint32_t address, uint8_t value);
uint8_t snes_read_bbus(Snes* snes, uint8_t bbus_address);
void snes_write_bbus(Snes* snes, uint8_t bbus_address, uint8_t value);
uint8_t snes_read_cpu_register(Snes* snes, uint16_t address);
void snes_write_cpu_register(Snes* snes, uint16_t address, uint8_t value);

void snes_set_line_work_enabled(Snes* snes, bool enabled);
void snes_set_dma_cost_hook(SnesDmaCostHook hook);
SnesDmaCostHook snes_dma_cost_hook();
void snes_set_hdma_time_hook(SnesHdmaTimeHook hook);
void snes_set_wram_write_hook(SnesWramWriteHook hook);
void snes_set_irq_events_enabled(bool enabled);
int snes_reg_trace_enabled();

// Component reset (the console reset of the runtime glue): hard also zeroes WRAM.
void snes_reset(Snes* snes, bool hard);

// The console payload of a save state, in the stream's direction (see snes_state.cpp).
void snes_serialize(Snes* snes, StateStream* stream);
// The layout the machine's console payload is written and read in.
void snes_set_state_version(Machine* machine, uint32_t version);   // 0 means the current version
uint32_t snes_state_version(const Machine* machine);
constexpr uint32_t kSnesStateVersion = 10;
// The last payload load was refused (a field out of range); the machine was left untouched.
bool snes_last_load_refused(const Machine* machine);
