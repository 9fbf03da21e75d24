// The SuperFX (GSU): the cartridge's RISC processor. Sixteen 16-bit registers (R14 addresses
// the ROM buffer, R15 is the program counter), a 512-byte instruction cache, a one-byte ROM
// buffer, one queued RAM write, and a pixel plotter that writes SNES character data into the
// game-pak RAM.
//
// The cartridge owns the chip: it hands over the ROM and the game-pak RAM, routes the S-CPU
// window ($3000-$32FF registers and cache, banks $70-$71 RAM, the ROM) here, catches the chip
// up to the master clock, resets and saves it. One GSU cycle is one master cycle; CLSR = 0
// (the slow clock) doubles the cost of cache hits and makes bus accesses cost 6 instead of 5.
//
// A step executes the opcode already fetched into the pipeline byte while the next byte is
// fetched, so the byte after a jump or taken branch (the delay slot) always runs.
#pragma once

#include <cstddef>
#include <cstdint>

struct StateStream;

// One start of a GSU program by the S-CPU, as the state dump lists them.
struct SuperFxTraceEntry {
    uint64_t start_master;   // master clock when the S-CPU wrote R15's high byte
    uint64_t stop_master;    // when the program stopped; 0 while it runs
    uint32_t pc24;           // 24-bit start address, PBR:R15
};

struct SuperFxRegister {
    uint16_t value;
    uint8_t written;         // set by every write; R14's and R15's are acted on by the step
};

// One 8-pixel row of a character waiting to be written: colour[7 - (x & 7)] holds pixel x and
// pending bit 7 - (x & 7) says it was plotted. position = ((y << 5) & $1FFF) | ((x >> 3) & $1F),
// $FFFF when the cache has never held a row.
struct SuperFxPixelCache {
    uint16_t position;
    uint8_t pending;
    uint8_t colour[8];
};

// SFR bits.
constexpr uint16_t kGsuSfrZ = 1u << 1;
constexpr uint16_t kGsuSfrCy = 1u << 2;
constexpr uint16_t kGsuSfrS = 1u << 3;
constexpr uint16_t kGsuSfrOv = 1u << 4;
constexpr uint16_t kGsuSfrGo = 1u << 5;
constexpr uint16_t kGsuSfrR = 1u << 6;        // ROM buffer loading
constexpr uint16_t kGsuSfrAlt1 = 1u << 8;
constexpr uint16_t kGsuSfrAlt2 = 1u << 9;
constexpr uint16_t kGsuSfrB = 1u << 12;       // WITH in force
constexpr uint16_t kGsuSfrIrq = 1u << 15;

// Fixed sizes and limits of the chip.
constexpr uint32_t kGsuCacheSize = 512;
constexpr uint32_t kGsuCacheLines = 32;
constexpr uint32_t kGsuStateSize = 696;        // the state block, see gsu.cpp
constexpr uint32_t kGsuTraceCapacity = 4096;   // the process-wide start trace ring
constexpr uint32_t kGsuStepCap = 2000000;      // steps one catch-up may take
constexpr uint32_t kGsuIdleCycles = 6;         // what a step costs while GO is clear
constexpr uint8_t kGsuVersion = 4;             // VCR

struct SuperFx {
    const uint8_t* rom;
    uint32_t rom_size, rom_mask;
    uint8_t* ram;                  // the game-pak RAM (the cartridge's save RAM)
    uint32_t ram_size, ram_mask;
    SuperFxRegister r[16];
    uint16_t sfr;
    uint8_t pbr;                   // program bank, 7 bits
    uint8_t rombr;                 // ROM-buffer bank, 7 bits
    uint8_t rambr;                 // RAM bank, 1 bit
    uint16_t cbr;                  // cache base, a multiple of 16
    uint8_t scbr;                  // screen base in 1 KB units
    uint8_t scmr;                  // bits 0-1 colour depth, 2 and 5 height, 3 RAM and 4 ROM to the GSU
    uint8_t colr, por;
    uint8_t bramr;                 // backup-RAM enable, stored only
    uint8_t vcr;
    uint8_t cfgr;                  // bit 5 fast multiply, bit 7 IRQ mask
    uint8_t clsr;                  // 1 fast clock, 0 slow
    uint8_t pipeline;              // the opcode fetched ahead
    uint16_t last_ram_address;     // of the last LDW, LDB, STW, STB, LMS, SMS, LM or SM
    uint8_t source, destination;   // register indexes set by FROM/WITH and TO/WITH
    uint32_t rom_buffer_countdown; // cycles until the ROM-buffer byte arrives
    uint8_t rom_buffer;
    uint32_t ram_write_countdown;  // cycles until the queued RAM write lands
    uint16_t ram_write_address;
    uint8_t ram_write_byte;
    uint8_t cache[kGsuCacheSize];
    uint8_t cache_valid[kGsuCacheLines];
    SuperFxPixelCache pixel[2];    // primary, secondary
    uint64_t last_master_clock;    // clock of the previous catch-up
    int64_t budget;                // master cycles the GSU may still spend
    uint8_t irq_line;              // raised by STOP with IRQs unmasked until the S-CPU reads $3031
    uint32_t current_pc;           // 24-bit PC of the step running, $FFFFFFFF when none
    // Set by a state load: the first catch-up after it decides whether the restored clock is
    // the console's (keep it, the program resumes exactly) or from another time line.
    uint8_t anchor_pending;
};

// Creation, lifetime, state.
SuperFx* superfx_create(const uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
void superfx_reset(SuperFx* gsu);
void superfx_destroy(SuperFx* gsu);
// Counts the catch-ups from `master_clock` with nothing to spend (the cartridge calls it after
// a console reset, when the chip's clock starts over while the console's keeps running).
void superfx_anchor(SuperFx* gsu, uint64_t master_clock);
void superfx_serialize(SuperFx* gsu, StateStream* stream);
// After a load: the first restored field outside what the chip can hold, described in detail,
// or null when all are in range.
const char* superfx_state_fault(const SuperFx* gsu, char* detail, size_t room);

// Running.
void superfx_run_to(SuperFx* gsu, uint64_t master_clock);
void superfx_step(SuperFx* gsu);
void superfx_spend_cycles(SuperFx* gsu, uint32_t cycles);
void superfx_execute(SuperFx* gsu, uint8_t opcode);

// The S-CPU side.
uint8_t superfx_read_register(SuperFx* gsu, uint16_t address);
void superfx_write_register(SuperFx* gsu, uint16_t address, uint8_t value);
uint8_t superfx_read_ram(SuperFx* gsu, uint32_t offset, uint8_t open_bus);
void superfx_write_ram(SuperFx* gsu, uint32_t offset, uint8_t value);
uint8_t superfx_read_rom(SuperFx* gsu, uint32_t offset);

// The GSU side.
uint8_t superfx_bus_read(const SuperFx* gsu, uint32_t address);
uint8_t superfx_ram_read(SuperFx* gsu, uint16_t address);
void superfx_queue_ram_write(SuperFx* gsu, uint16_t address, uint8_t value);
uint8_t superfx_cache_fetch(SuperFx* gsu, uint16_t pc);
uint8_t superfx_fetch_next(SuperFx* gsu);

// The plotter.
uint32_t superfx_plot_address(const SuperFx* gsu, uint8_t x, uint8_t y);
void superfx_plot_flush(SuperFx* gsu, SuperFxPixelCache* cache);
void superfx_plot(SuperFx* gsu);
uint16_t superfx_rpix(SuperFx* gsu);

// The start trace: copies the newest min(n, 4096, starts so far) entries, oldest first, and
// returns how many. A negative n counts as 0.
int superfx_copy_trace(SuperFxTraceEntry* out, int n);
