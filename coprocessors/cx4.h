// The CX4: a 24-bit processor on the cartridge that runs programs copied from the cartridge
// ROM into a two-page instruction cache, with 3 KB of data RAM, a 1024-entry data ROM of
// 24-bit constants, a DMA unit and a register window at $7F40-$7FFF through which the S-CPU
// fills its registers and starts it.
//
// The cartridge owns the record: it creates it over its ROM and save RAM, computes the data ROM
// (`cx4_load_firmware`), routes $6000-$7FFF of the system banks to `cx4_read`/`cx4_write`,
// answers the S-CPU's vector reads from the chip while it is busy, and runs it up to the master
// clock with `cx4_run_to`. The chip runs at 20 MHz against the 21.477 MHz master clock.
//
// Widths: A, MDR, the ROM and RAM registers, MAR, DPR and the GPRs hold 24 bits (the top byte
// of their u32 stays 0); MUL holds 48 bits; PB and P 15 bits; PC 8 bits (a word index into the
// current cache page).
//
// Address shorthand below: the "system banks" are $00-$3F and $80-$BF.
#pragma once

#include <cstdint>

struct StateStream;

constexpr uint32_t kCx4RamSize = 3072;
constexpr uint32_t kCx4DataRomEntries = 1024;
constexpr uint32_t kCx4DataRomFileSize = 3 * kCx4DataRomEntries;   // 3 bytes an entry, little-endian
constexpr uint32_t kCx4PageWords = 256;
constexpr uint32_t kCx4StackDepth = 8;
constexpr uint32_t kCx4StateSize = 4337;
constexpr uint64_t kCx4ClockHz = 20000000;
constexpr uint64_t kCx4MasterHz = 21477272;
// After a state load the chip's clock is where its owner puts it (`cx4_resume_at`), else where
// it was; when the first catch-up after the load comes more than this far past it (two frames:
// the state came without the clock that belongs to it), the count starts at that catch-up
// instead of running the whole gap at once.
constexpr uint64_t kCx4ClockResyncWindow = 2ull * 1364 * 262;

struct Cx4 {
    uint16_t cache[2][kCx4PageWords];   // instruction pages
    uint32_t data_rom[kCx4DataRomEntries];
    uint8_t ram[kCx4RamSize];

    // Registers.
    uint16_t pb;                 // program bank: the cache address is (PB << 9) + cache base
    uint8_t pc;
    uint8_t n, z, c, v, i;       // flags, 0 or 1; I is the "IRQ raised" status bit
    uint32_t a;
    uint16_t p;                  // the page register far jumps and calls load into PB
    uint64_t mul;                // the multiplier's 48-bit product
    uint32_t mdr;                // memory data register of the bus unit
    uint32_t rom_reg;            // the last data-ROM entry read
    uint32_t ram_reg;            // three bytes moved to and from data RAM
    uint32_t mar;                // memory address register of the bus unit
    uint32_t dpr;                // data-RAM pointer of the [dpr+imm] forms
    uint32_t gpr[16];

    // I/O state.
    uint8_t lock;                // a DMA between two ROM or two SRAM addresses wedged the chip
    uint8_t halt;
    uint8_t irq_disable;
    uint8_t single_rom;
    uint8_t vectors[32];         // $7F60-$7F7F: what the S-CPU reads at $FFE0-$FFFF while busy
    uint8_t rom_wait, ram_wait;  // 0-7: extra cycles of each ROM or SRAM access
    uint8_t suspend_active;
    uint8_t suspend_duration;    // cycles; 0 = until resumed through $7F5D
    uint8_t cache_load_requested;
    uint8_t cache_page;          // 0 or 1
    uint8_t page_locked[2];
    uint32_t page_address[2];    // the ROM byte address each page holds
    uint32_t cache_base;
    uint16_t cache_pb;
    uint8_t cache_pc;
    uint8_t dma_requested;
    uint32_t dma_source, dma_target;
    uint16_t dma_length;
    uint8_t bus_pending;         // a bus access started through special register $2E/$2F
    uint8_t bus_read, bus_write; // both may be set: the read is done first
    uint8_t bus_cycles;          // until it completes
    uint32_t bus_address;

    uint32_t stack[kCx4StackDepth];   // return addresses (PB << 8) | PC, newest first

    const uint8_t* rom;          // the cartridge's (not owned)
    uint32_t rom_size;
    uint8_t* sram;               // the cartridge's (not owned); may be absent
    uint32_t sram_size;
    uint8_t mapping_mode;        // 0; mode 1 maps ROM linearly and SRAM at $30-$3F:$6000
    uint8_t irq_line;
    uint32_t data_rom_ready;
    uint64_t last_master_clock;
    int64_t budget;              // CX4 cycles still to run
    uint32_t clock_remainder;
    uint32_t catching_up;        // re-entry guard of `cx4_run_to`
    uint8_t rdrom_warned;
    uint8_t clock_check_pending;   // a state was loaded: check the clock at the next catch-up
};

// Life cycle. `cx4_create` returns the chip reset, with an empty data ROM, or null without
// memory; the record is released with a plain free.
Cx4* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size);
void cx4_reset(Cx4* cx4);
// Computes the data ROM and cross-checks it against the first data-ROM file found ("VELKOR_CX4_ROM",
// "cx4.rom", "cx4.data.rom", "firmware/cx4.rom", then beside the hint path when one is given),
// whose values win on any difference. 1 for a record, 0 for null.
int cx4_load_firmware(Cx4* cx4, const char* rom_path_hint);
void cx4_synthesize_data_rom(Cx4* cx4);
// 1 when the file was compared (and, on a difference, taken); 0 when it is missing or short.
int cx4_check_data_rom_file(Cx4* cx4, const char* path);

// The 4337-byte state block; the stream's direction decides save or load. A load keeps every
// field in its width (the state is outside input). The chip's master clock is not part of it:
// once the whole state is in, the owner tells the chip where the master clock stands
// (`cx4_resume_at`); every save point leaves the chip caught up to it.
void cx4_serialize(Cx4* cx4, StateStream* stream);
void cx4_resume_at(Cx4* cx4, uint64_t master_clock);

// Runs the chip up to the master clock.
void cx4_run_to(Cx4* cx4, uint64_t master_clock);

// The S-CPU's window, offsets $6000-$7FFF of the system banks: data RAM at $6000-$6BFF and
// $7000-$7BFF, the registers at $6C00-$6FFF and $7C00-$7FFF (only $x F40-$x FFF hold any).
uint8_t cx4_read(Cx4* cx4, uint16_t offset);
void cx4_write(Cx4* cx4, uint16_t offset, uint8_t value);
// A pointer to the data-RAM byte behind an offset of the window, else null.
uint8_t* cx4_ram_pointer(Cx4* cx4, uint16_t offset);
// The register at $7F40 + (address & $3F): the S-CPU's $FFC0-$FFFF while the chip is busy.
uint8_t cx4_read_vector(Cx4* cx4, uint16_t address);
// A cache load, DMA or bus access is in progress.
bool cx4_is_busy(const Cx4* cx4);
bool cx4_irq_pending(const Cx4* cx4);
// register = address & $3FF; $340-$3FF are the registers at $7F40-$7FFF.
uint8_t cx4_read_register(Cx4* cx4, uint16_t reg);
void cx4_write_register(Cx4* cx4, uint16_t reg, uint8_t value);

// The chip's own bus (24-bit addresses) and what an access costs.
uint8_t cx4_bus_read(Cx4* cx4, uint32_t address);
void cx4_bus_write(Cx4* cx4, uint32_t address, uint8_t value);
uint32_t cx4_wait_states(const Cx4* cx4, uint32_t address);
// Spends n cycles of the budget; a pending bus access completes once its cycles are spent.
void cx4_step_cycles(Cx4* cx4, uint32_t n);
// Makes sure the page for (PB << 9) + cache base is cached and current; false when both pages
// are locked and neither holds it.
bool cx4_cache_load(Cx4* cx4);
void cx4_run_dma(Cx4* cx4);

// The instruction set (cx4_ops.cpp).
void cx4_execute(Cx4* cx4, uint16_t opcode);
uint32_t cx4_read_special(Cx4* cx4, uint8_t r);
void cx4_write_special(Cx4* cx4, uint8_t r, uint32_t value);
void cx4_call(Cx4* cx4, uint8_t target, bool far, bool condition);
uint32_t cx4_sub(Cx4* cx4, uint32_t x, uint32_t y);
uint32_t cx4_shift_right(Cx4* cx4, uint32_t value, uint32_t count);
uint32_t cx4_rotate_right(Cx4* cx4, uint32_t value, uint32_t count);
void cx4_rdrom(Cx4* cx4, uint32_t index);
// PC on by one word, moving to page 1 (PB = P) past the end of page 0, halting past the end
// of page 1.
void cx4_advance_pc(Cx4* cx4);
// Stops the program; raises the IRQ unless IRQs are disabled.
void cx4_halt(Cx4* cx4);
