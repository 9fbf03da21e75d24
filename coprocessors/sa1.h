// The SA-1: a second 65816 on the cartridge with 2 KB of I-RAM, the cartridge's battery RAM as
// BW-RAM, a ROM mapper of four switchable 1 MB windows, message and interrupt registers in both
// directions, an H/V timer, a DMA unit with character conversion, an arithmetic unit and a
// variable-length bit reader.
//
// The cartridge owns the record: it creates it over its ROM and save RAM, routes every S-CPU
// cartridge access to `sa1_cpu_read`/`sa1_cpu_write`, tells it the address of the S-CPU's last
// bus access and runs it up to the master clock with `sa1_run_to`. The chip's own processor is
// the interpreter core, whose byte callbacks are `sa1_bus_read`/`sa1_bus_write`.
//
// Time: the SA-1 runs at half the master clock, so one SA-1 cycle is two master cycles. Alone on
// its memories an access costs the SA-1 one cycle, on BW-RAM two (one 5.37 MHz slot of its
// 16-bit bus), and a jump or taken branch into ROM one more: the ROM's fetch ahead is lost. A DMA
// transfer the SA-1 starts itself costs its bytes. `clock` may pass the target by the last
// instruction's length; the excess carries into the next run.
//
// Bus sharing: the chip keeps a record of where the S-CPU's bus is, over master time (the
// memory of its latest access: the bus keeps that address through internal cycles and the
// refresh pause, and a DMA puts it on its A-bus address). The S-CPU's side notes each change
// with its clock (`sa1_note_cpu_bus`); the SA-1 reads the record at the start of each of its
// instructions. While the S-CPU is on ROM or BW-RAM, their 16-bit bus at 5.37 MHz serves each
// processor in turn: every SA-1 access there takes a whole slot (2 cycles on ROM, where a fetch
// ahead then buys nothing and a jump costs no more; 4 on BW-RAM, its slot and the S-CPU's).
// While the S-CPU is on I-RAM it goes first there: every SA-1 access to I-RAM waits for the
// S-CPU's 6-cycle access, 3 cycles. Internal cycles stay at one cycle, and a DMA transfer's
// bytes wait alike on the memories they move between. What stays coarse: an instruction's
// waits follow the record at its first cycle (a long DMA at the cycle it starts in).
//
// Since the record tells the SA-1 all it needs of the S-CPU, the chip's work does not depend
// on when it is caught up: the console runs it only where the S-CPU's side can see it or
// change it (console/cart.cpp, `cart_sa1_meet`).
//
// The H/V timer is brought up to date lazily: at the SA-1's reads of $2302, at its writes to the
// timer and interrupt registers, when saving the state, and at the next moment it can set its
// flag (at most once per timer line). `timer_h`/`timer_v` are therefore as of `timer_clock`;
// `sa1_timer_sync` brings them to `clock`.
//
// ROM is mapped through a table of 4 KB pages (`rom_page`), refilled for a region at every write
// of $2220-$2223 (the S-CPU's own writes). The two pages that hold the S-CPU's vectors are always
// left out, for SNV and SIV (the SA-1's writes) replace four of their bytes: an entry is ROM for
// both sides exactly where the full rule gives ROM, whatever the SA-1 has done, so the S-CPU's
// side may read through the table without the chip caught up.
//
// Fetch window: the core reads its opcode and operand bytes straight from the ROM page, the
// I-RAM block or the BW-RAM page that holds PB:PC, doing there what `sa1_bus_read` does for
// such a byte: one access counted on that memory, the byte left as the open-bus byte, and for
// BW-RAM its wait. A window holds only bytes whose read has no other effect and does not
// depend on anything but the map: ROM pages where the map is linear (in banks $00 and $80 up to
// $FFE9, below the interrupt vectors that CNV/CIV and SNV/SIV replace), I-RAM, and BW-RAM
// where it is not the bitmap view. The run loop makes it again when PB:PC leaves it, and
// forgets it whenever the map changes ($2220-$2223, BMAP, reset, a loaded state).
//
// Own core: the run loop runs an instruction whose bytes all lie in a ROM or I-RAM window, with
// nothing asked of the core, on the interpreter core instantiated over the chip's bus
// (sa1_run.cpp's Sa1Bus), and does the window's accounting for its fetches itself; everything
// else (BW-RAM windows, the window's last bytes, interrupt entries, waits, coverage capture,
// the interpreter's profiling switches) goes through the core's callbacks as above. Both give
// the same chip. The IRQ level and the timer's next moment are kept across the instructions
// of a run and looked at again after a register access and at the timer's moments.
//
// Address shorthand below: the "system banks" are $00-$3F and $80-$BF; their "LoROM area" is
// $8000-$FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/base_limits.h"
#include "runtime/cpu_state.h"

struct InterpCpu;
struct StateStream;

// Sizes of the chip's memories and of its saved state.
constexpr uint32_t kSa1IramSize = 2048;
constexpr uint32_t kSa1RegisterBlockSize = 128;
constexpr uint32_t kSa1StateSize = 2238;   // core 28, registers 128, I-RAM 2048, counters 34
// What the chip answers the S-CPU at $230E, its version.
constexpr uint8_t kSa1ChipVersion = 0x23;

// The memories the two processors share, as the S-CPU's bus record and `access_wait` index
// them, and everything else.
enum : int { kSa1Rom = 0, kSa1Iram = 1, kSa1Bwram = 2, kSa1Elsewhere = 3 };

// Timer periods: H/V mode counts master cycles of a 1364-cycle line over 262 lines; linear mode
// counts 2048 per line over 512 lines.
constexpr uint32_t kSa1LinearLineCycles = 2048;
constexpr uint32_t kSa1LinearLines = 512;

// After a state load the saved SA-1 clock is kept when it lies within this many master cycles
// of the first target it is run to (two frames: more than the longest instruction plus a
// 64 KB DMA); otherwise the clock is re-anchored to that target.
constexpr uint64_t kSa1ClockResyncWindow = 2 * kSnesFrameCycles;

// The decoded register fields, kept in the layout they have in the saved state (little-endian;
// every flag byte 0 or 1; the spare bytes stay 0). Who writes each field is noted beside it:
// "cpu" the S-CPU at $22xx, "sa1" the SA-1 at $22xx, "both" either side.
struct Sa1Registers {
    uint8_t ccnt_irq;          //   0 cpu $2200 b7: IRQ to the SA-1 requested
    uint8_t ccnt_wait;         //   1 cpu $2200 b6: SA-1 waiting
    uint8_t ccnt_reset;        //   2 cpu $2200 b5: SA-1 held in reset
    uint8_t ccnt_nmi;          //   3 cpu $2200 b4: NMI to the SA-1 requested
    uint8_t message_to_sa1;    //   4 cpu $2200 b0-3
    uint8_t sie_irq;           //   5 cpu $2201 b7: IRQ to the S-CPU enabled
    uint8_t sie_cc_irq;        //   6 cpu $2201 b5: character-conversion IRQ to the S-CPU enabled
    uint8_t spare7;
    uint16_t crv;              //   8 cpu $2203/4: SA-1 reset vector
    uint16_t cnv;              //  10 cpu $2205/6: SA-1 NMI vector
    uint16_t civ;              //  12 cpu $2207/8: SA-1 IRQ vector
    uint8_t scnt_irq;          //  14 sa1 $2209 b7: IRQ to the S-CPU requested
    uint8_t scnt_siv;          //  15 sa1 $2209 b6: S-CPU IRQ vector replaced by SIV
    uint8_t scnt_snv;          //  16 sa1 $2209 b4: S-CPU NMI vector replaced by SNV
    uint8_t message_to_cpu;    //  17 sa1 $2209 b0-3
    uint8_t cie_cpu_irq;       //  18 sa1 $220A b7: IRQ from the S-CPU enabled
    uint8_t cie_timer;         //  19 sa1 $220A b6
    uint8_t cie_dma;           //  20 sa1 $220A b5
    uint8_t cie_nmi;           //  21 sa1 $220A b4
    uint16_t snv;              //  22 sa1 $220C/D: S-CPU NMI vector replacement
    uint16_t siv;              //  24 sa1 $220E/F: S-CPU IRQ vector replacement
    uint8_t tmc_linear;        //  26 sa1 $2210 b7
    uint8_t tmc_v_match;       //  27 sa1 $2210 b1
    uint8_t tmc_h_match;       //  28 sa1 $2210 b0
    uint8_t spare29;
    uint16_t hcnt;             //  30 sa1 $2212/3: H match position in dots
    uint16_t vcnt;             //  32 sa1 $2214/5: V match line
    uint8_t bank_switched[4];  //  34 cpu $2220-$2223 b7: the LoROM region follows its bank number
    uint8_t bank_number[4];    //  38 cpu $2220-$2223 b0-2: CXB, DXB, EXB, FXB (1 MB units)
    uint8_t bmaps;             //  42 cpu $2224 b0-4: S-CPU BW-RAM 8 KB page
    uint8_t bmap_bitmap;       //  43 sa1 $2225 b7: the SA-1's $6000 window shows the bitmap view
    uint8_t bmap;              //  44 sa1 $2225 b0-6: SA-1 BW-RAM 8 KB page
    uint8_t sbwe;              //  45 cpu $2226 b7: BW-RAM writes unprotected (S-CPU side)
    uint8_t cbwe;              //  46 sa1 $2227 b7: BW-RAM writes unprotected (SA-1 side)
    uint8_t bwpa;              //  47 cpu $2228 b0-3: the first 256 << BWPA bytes are protected
    uint8_t siwp;              //  48 cpu $2229: S-CPU I-RAM write enables, one bit per 256 bytes
    uint8_t ciwp;              //  49 sa1 $222A: SA-1 I-RAM write enables
    uint8_t dma_enabled;       //  50 sa1 $2230 b7
    uint8_t dma_priority;      //  51 sa1 $2230 b6 (kept, no effect)
    uint8_t dma_char;          //  52 sa1 $2230 b5: character-conversion DMA
    uint8_t dma_char_type1;    //  53 sa1 $2230 b4
    uint8_t dma_to_bwram;      //  54 sa1 $2230 b2 (0: I-RAM)
    uint8_t dma_source;        //  55 sa1 $2230 b0-1: 0 ROM, 1 BW-RAM, 2 I-RAM
    uint8_t cdma_end;          //  56 both $2231 b7: character conversion ended
    uint8_t cdma_width;        //  57 both $2231 b2-4: bitmap width code 0-5 (2^w tiles)
    uint8_t cdma_depth;        //  58 both $2231 b0-1: 0 = 8, 1 = 4, 2 = 2 bits per pixel
    uint8_t spare59;
    uint32_t sda;              //  60 both $2232-$2234: DMA source, 24 bits
    uint32_t dda;              //  64 both $2235-$2237: DMA destination, 24 bits
    uint16_t dtc;              //  68 sa1 $2238/9: DMA byte count
    uint8_t bbf;               //  70 sa1 $223F b7: bitmap view of 2 bits per pixel (0: 4)
    uint8_t brf[16];           //  71 sa1 $2240-$224F: bitmap register file
    uint8_t mcnt_sum;          //  87 sa1 $2250 b1: cumulative sum
    uint8_t mcnt_divide;       //  88 sa1 $2250 b0
    uint8_t spare89;
    int16_t ma;                //  90 sa1 $2251/2
    int16_t mb;                //  92 sa1 $2253/4
    uint8_t spare94[2];
    uint64_t mr;               //  96 arithmetic result, 40 bits
    uint8_t overflow;          // 104 OF: cumulative-sum overflow
    uint8_t vbd_auto;          // 105 sa1 $2258 b7: bit reader auto-increment
    uint8_t vbd_bits;          // 106 sa1 $2258 b0-3: bits per step 1-16 (0 written means 16)
    uint8_t bit_offset;        // 107 bit reader offset 0-7
    uint32_t vda;              // 108 sa1 $2259-$225B: bit reader address, 24 bits
    uint8_t irq_to_cpu_flag;   // 112 set by SCNT, cleared by SIC
    uint8_t cc_irq_flag;       // 113 set by the DMA unit, cleared by SIC
    uint8_t irq_from_cpu_flag; // 114 set by CCNT, cleared by CIC
    uint8_t timer_flag;        // 115 set by the timer, cleared by CIC
    uint8_t dma_flag;          // 116 set by the DMA unit, cleared by CIC
    uint8_t nmi_flag;          // 117 set by CCNT, cleared by CIC
    uint16_t latched_h;        // 118 H >> 2 at the SA-1's last read of $2302
    uint16_t latched_v;        // 120
    uint8_t spare122[6];
};
static_assert(sizeof(Sa1Registers) == kSa1RegisterBlockSize, "the register block is 128 bytes");
static_assert(offsetof(Sa1Registers, crv) == 8 && offsetof(Sa1Registers, scnt_irq) == 14 &&
                  offsetof(Sa1Registers, hcnt) == 30 && offsetof(Sa1Registers, bank_switched) == 34 &&
                  offsetof(Sa1Registers, bmaps) == 42 && offsetof(Sa1Registers, dma_enabled) == 50 &&
                  offsetof(Sa1Registers, sda) == 60 && offsetof(Sa1Registers, bbf) == 70 &&
                  offsetof(Sa1Registers, mcnt_sum) == 87 && offsetof(Sa1Registers, ma) == 90 &&
                  offsetof(Sa1Registers, mr) == 96 && offsetof(Sa1Registers, vda) == 108 &&
                  offsetof(Sa1Registers, irq_to_cpu_flag) == 112 && offsetof(Sa1Registers, latched_h) == 118,
              "register block layout");

// The changes of the S-CPU's bus the chip keeps while its clock has not reached them; a note
// that finds the ring full runs the chip up to it first.
constexpr uint32_t kSa1BusChanges = 256;
struct Sa1BusChange {
    uint64_t at;      // master clock from which the S-CPU's bus is on `memory`
    uint8_t memory;
};

constexpr int kSa1PageShift = 12;
// The fetch window is made per 2 KB block of PB:PC (I-RAM's size; a ROM page is two blocks).
constexpr int kSa1WindowBlockShift = 11;

struct Sa1 {
    const uint8_t* rom;         // the cartridge ROM (not owned)
    uint32_t rom_size;
    uint8_t* bwram;             // the cartridge save RAM (not owned); may be absent
    uint32_t bwram_size;
    uint8_t iram[kSa1IramSize];
    InterpCpu* core;            // owned; keeps the chip's callbacks (see "Own core" above)
    Sa1Registers regs;
    uint64_t clock;             // the SA-1's time in master cycles
    uint64_t instructions;
    uint32_t timer_h;           // master cycles within the timer's line
    uint16_t timer_v;
    uint8_t conv2_line;         // character conversion type 2 line counter, 0-15
    uint8_t conv1_active;       // character conversion type 1 in progress
    uint8_t open_bus;           // last byte moved on either side's bus
    uint8_t interrupt_cause;    // 0 none, 1 NMI, 2 IRQ: delivered during the current instruction
    uint32_t extra_cycles;      // SA-1 cycles the current instruction's waits and DMA add
    uint32_t last_cpu_address;  // 24-bit address of the S-CPU's last bus access

    // Not part of the saved state.
    uint8_t clock_check_pending;   // a state was loaded: check the clock at the next run
    uint8_t run_values_stale;      // the S-CPU's register writes may have moved what
                                   // `run_general` and `run_fetched_row` follow: make them again at
                                   // the next run (read with clock_check_pending as one word)
    uint64_t timer_clock;          // the clock `timer_h`/`timer_v` stand at
    uint64_t timer_event;          // the clock by which the timer must be brought up to date
    // The record of the S-CPU's bus (see "Bus sharing" above): the memory of its latest noted
    // access, the memory it was on at `clock`, and the changes noted after that, oldest first.
    uint8_t cpu_bus;               // kSa1Rom, kSa1Iram, kSa1Bwram or kSa1Elsewhere
    uint8_t cpu_bus_at_clock;
    uint16_t cpu_bus_first;        // ring index of the oldest change not reached
    uint16_t cpu_bus_pending;      // changes not reached
    uint64_t cpu_bus_next;         // master clock of the oldest of them; UINT64_MAX: none
    uint64_t cpu_bus_latest;       // master clock of the latest change noted
    Sa1BusChange cpu_bus_changes[kSa1BusChanges];
    // The wait in SA-1 cycles of one access to each memory (ROM, I-RAM, BW-RAM, elsewhere) as
    // the record stands at `clock`: BW-RAM's own cycle, and the sharing's wait on the memory the
    // S-CPU is on (kSa1SharedAccessExtra). Each access adds its memory's to `extra_cycles`.
    uint8_t access_wait[4];
    uint8_t registers_accessed;    // set by the SA-1's accesses to its registers; the run loop
                                   // clears it when it looks at what they may have changed
    // The core's fetch window (see "Fetch window" above): the block it was made for, the
    // memory it lies in, and what its fetches leave besides the access counts.
    uint32_t window_block;         // pc >> kSa1WindowBlockShift of the last refill; ~0: none
    int window_memory;             // kSa1Rom, kSa1Iram or kSa1Bwram
    uint32_t window_fetches;       // fetches of the current instruction through the window
    uint64_t window_waits;         // BW-RAM fetches of the current instruction: one wait each
    uint32_t window_address;       // the last fetch's address (nothing on this bus reads it)
    uint32_t window_own_size;      // the window's first bytes where the run loop's own core may
                                   // start an instruction (see run_own_core); 0: none
    // What the run loop keeps across instructions and runs (see run_own_core), made again where
    // something may move it: non-zero while the next turn takes the general path (the IRQ
    // level's sources that are up, one byte each, and an interrupt cause left from before), and
    // the row of the fetched-bytes table for the core's widths.
    uint32_t run_general;
    const uint8_t* run_fetched_row;
    const uint8_t* rom_page[1u << (24 - kSa1PageShift)];   // per 4 KB page: its first ROM byte, or null
};

// Life cycle. `sa1_create` returns the chip in its reset state, or null without memory.
Sa1* sa1_create(const uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);
void sa1_destroy(Sa1* sa1);
void sa1_reset(Sa1* sa1);
// The 2238-byte state block; the stream's direction decides save or load. A load keeps every
// index field in range (the state is outside input) and re-anchors the clock at the next run.
void sa1_serialize(Sa1* sa1, StateStream* stream);

// The cartridge's side.
void sa1_set_last_cpu_address(Sa1* sa1, uint32_t address);
// Both return the chip's IRQ line toward the S-CPU as they leave it (`sa1_irq_pending`; false
// without the chip), so that a meeting that asks for the line makes the run its last call.
bool sa1_run_to(Sa1* sa1, uint64_t master_clock);
// The same for a chip that is there and stands behind `master_clock` or has a loaded state's
// clock to check: what the meetings know already when they run it.
bool sa1_run_behind(Sa1* sa1, uint64_t master_clock);
// The run the console makes where the S-CPU's side meets the chip: the S-CPU's last address
// stored, and the SA-1 run up to `master_clock` unless it stands there already.
inline bool sa1_catch_up(Sa1* sa1, uint32_t last_cpu_address, uint64_t master_clock);
// The same at the S-CPU's step meeting, which leaves the last address to the other meetings:
// nothing the chip runs reads it, and a state is saved after a meeting that stores it.
inline bool sa1_catch_up_at_step(Sa1* sa1, uint64_t master_clock);
// The S-CPU's bus is on `memory` (kSa1Rom ... kSa1Elsewhere) from `master_clock` on. A note
// earlier than the latest one counts from the latest. Inline: the S-CPU's side notes every
// access, and most stay where the bus already is.
inline void sa1_note_cpu_bus(Sa1* sa1, int memory, uint64_t master_clock);
// The same where `memory` is known to be another memory than the latest noted (`cpu_bus`).
inline void sa1_note_cpu_bus_moved(Sa1* sa1, int memory, uint64_t master_clock);
// Which of the memories the chip shares an S-CPU address lies in, per 2 KB of the 24-bit bus.
struct Sa1CpuBusMemoryTable {
    uint8_t of[1u << 13];
};
constexpr Sa1CpuBusMemoryTable sa1_make_cpu_bus_memory_table();
inline int sa1_cpu_bus_memory(uint32_t address);
// Whether an S-CPU access to bank:offset can see or change anything of the chip: its registers,
// I-RAM, BW-RAM and the four vector bytes that SNV and SIV replace. Its ROM and the open areas
// do neither (their map follows the S-CPU's own bank registers).
inline bool sa1_cpu_access_meets_chip(uint8_t bank, uint16_t offset);
inline uint8_t sa1_cpu_read(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
void sa1_cpu_write(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value);
// A pointer for S-CPU reads that one byte of memory answers without side effects, else null
// (always null for the four vector bytes SNV and SIV replace). What I-RAM and BW-RAM hold
// there is the chip's as it last ran: only an access (cart_read) runs it up first.
const uint8_t* sa1_memory_pointer(Sa1* sa1, uint8_t bank, uint16_t offset);
// The SA-1's IRQ toward the S-CPU (SIE-enabled SCNT or character-conversion request). Inline:
// the console asks at every S-CPU step.
inline bool sa1_irq_pending(const Sa1* sa1);

// The ROM mapper shared by both sides and the DMA unit (with the S-CPU vector replacement).
uint8_t sa1_cpu_rom_read(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
// The same through the bank registers alone, without the vector replacement.
uint8_t sa1_mapped_rom_read(const Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);

// The SA-1 processor's bus.
uint8_t sa1_bus_read(Sa1* sa1, uint32_t address);
void sa1_bus_write(Sa1* sa1, uint32_t address, uint8_t value);

// Register writes: the S-CPU's, the SA-1's, and $2231-$2237 from either side.
void sa1_write_register(Sa1* sa1, uint16_t address, uint8_t value);
void sa1_core_write_register(Sa1* sa1, uint16_t address, uint8_t value);
void sa1_write_dma_register(Sa1* sa1, uint16_t address, uint8_t value);

// The H/V timer, n master cycles on (any n: whole frames are taken in one step).
void sa1_timer_tick(Sa1* sa1, uint64_t n);
// Brings the lazily kept timer up to the SA-1's clock.
void sa1_timer_sync(Sa1* sa1);

// The auxiliary units (sa1_units.cpp).
void sa1_run_dma(Sa1* sa1);
// The byte an S-CPU read of BW-RAM address `address` sees while conversion type 1 is active.
uint8_t sa1_char_conversion(Sa1* sa1, uint32_t address);
// One line of conversion type 2 from the bitmap register file.
void sa1_char_conversion2_line(Sa1* sa1);
// BW-RAM seen as 2- or 4-bit pixels.
uint8_t sa1_bitmap_read(Sa1* sa1, uint32_t pixel);
void sa1_bitmap_write(Sa1* sa1, uint32_t pixel, uint8_t value);
// The arithmetic unit, run by the SA-1's write of MB's high byte.
void sa1_arithmetic(Sa1* sa1);
// The bit reader: $230C (advance false: no step) and $230D (advance true: auto-increment).
uint8_t sa1_read_bitstream(Sa1* sa1, bool advance);
void sa1_bitstream_step(Sa1* sa1);
// A side-effect-free read for the bit reader.
uint8_t sa1_side_read(Sa1* sa1, uint32_t address);

// Helpers shared by the chip's source files. Sizes are powers of two on every real board;
// anything else still wraps by the remainder.
inline uint32_t sa1_wrap(uint64_t index, uint32_t size) {
    return (size & (size - 1)) == 0 ? uint32_t(index & (size - 1)) : uint32_t(index % size);
}
bool sa1_bwram_protected(const Sa1* sa1, uint32_t address);
uint8_t sa1_bwram_read(const Sa1* sa1, uint32_t address, uint8_t open_bus);
void sa1_bwram_write_protected(Sa1* sa1, uint32_t address, uint8_t value);
// The CDMA codes as the units use them: depth 0-2, width 0-5, whatever the stored bytes hold.
inline uint32_t sa1_cdma_depth(const Sa1* s) {
    const uint32_t d = s->regs.cdma_depth & 3u;
    return d == 3 ? 2 : d;
}
// Extra SA-1 cycles of an access to each memory (ROM, I-RAM, BW-RAM, elsewhere) while the
// S-CPU's bus is on that memory (see "Bus sharing" above).
constexpr uint32_t kSa1SharedAccessExtra[4] = {1, 2, 2, 0};
inline uint32_t sa1_cdma_width(const Sa1* s) {
    const uint32_t w = s->regs.cdma_width & 7u;
    return w > 5 ? 5 : w;
}

// The ROM page entry for bank:offset (see `rom_page`), or null.
inline const uint8_t* sa1_rom_page(const Sa1* s, uint8_t bank, uint16_t offset) {
    return s->rom_page[uint32_t(bank) << (16 - kSa1PageShift) | offset >> kSa1PageShift];
}
constexpr Sa1CpuBusMemoryTable sa1_make_cpu_bus_memory_table() {
    Sa1CpuBusMemoryTable t{};
    for (uint32_t block = 0; block < (1u << 13); block++) {
        const uint8_t bank = uint8_t(block >> 5);
        const uint32_t offset = (block & 31) << 11;
        int memory;
        if ((bank & 0x40) == 0)   // the system banks
            memory = offset >= 0x8000 ? kSa1Rom : offset == 0x3000 ? kSa1Iram : offset >= 0x6000 ? kSa1Bwram : kSa1Elsewhere;
        else
            memory = bank >= 0xC0 ? kSa1Rom : bank <= 0x4F ? kSa1Bwram : kSa1Elsewhere;   // $50-$7F: WRAM, open
        t.of[block] = uint8_t(memory);
    }
    return t;
}
inline constexpr Sa1CpuBusMemoryTable kSa1CpuBusMemory = sa1_make_cpu_bus_memory_table();
inline int sa1_cpu_bus_memory(uint32_t address) { return kSa1CpuBusMemory.of[(address & 0xFFFFFF) >> 11]; }
static_assert(kSa1CpuBusMemory.of[0x003000 >> 11] == kSa1Iram && kSa1CpuBusMemory.of[0x003800 >> 11] == kSa1Elsewhere &&
                  kSa1CpuBusMemory.of[0x806000 >> 11] == kSa1Bwram && kSa1CpuBusMemory.of[0x128000 >> 11] == kSa1Rom &&
                  kSa1CpuBusMemory.of[0x7E0000 >> 11] == kSa1Elsewhere &&
                  kSa1CpuBusMemory.of[0x4F0000 >> 11] == kSa1Bwram && kSa1CpuBusMemory.of[0x500000 >> 11] == kSa1Elsewhere,
              "I-RAM $3000-$37FF, BW-RAM at $6000 and in banks $40-$4F, ROM, WRAM elsewhere");

inline bool sa1_cpu_access_meets_chip(uint8_t bank, uint16_t offset) {
    if (bank & 0x40) return bank <= 0x4F;   // BW-RAM in banks $40-$4F, ROM and nothing above
    if (offset >= 0x8000) return (bank & 0x7F) == 0 && offset >= 0xFFEA && offset <= 0xFFEF;
    return (offset >= 0x2200 && offset <= 0x23FF) || (offset >= 0x3000 && offset <= 0x37FF) || offset >= 0x6000;
}
// `sa1_cpu_read` past the ROM pages.
uint8_t sa1_cpu_read_decoded(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
inline uint8_t sa1_cpu_read(Sa1* s, uint8_t bank, uint16_t offset, uint8_t open_bus) {
    if (!s) return open_bus;
    if (const uint8_t* page = sa1_rom_page(s, bank, offset))   // ROM: the chip neither sees nor changes it
        return page[offset & ((1u << kSa1PageShift) - 1)];
    return sa1_cpu_read_decoded(s, bank, offset, open_bus);
}

inline bool sa1_catch_up_at_step(Sa1* s, uint64_t master_clock) {
    if (s->clock < master_clock || s->clock_check_pending) return sa1_run_behind(s, master_clock);
    return sa1_irq_pending(s);
}
inline bool sa1_catch_up(Sa1* s, uint32_t last_cpu_address, uint64_t master_clock) {
    if (!s) return false;
    s->last_cpu_address = last_cpu_address & 0xFFFFFF;
    return sa1_catch_up_at_step(s, master_clock);
}

// The note of a change past the first ahead of the SA-1 (sa1_run.cpp).
void sa1_note_cpu_bus_change(Sa1* sa1, int memory, uint64_t master_clock);
inline void sa1_note_cpu_bus(Sa1* s, int memory, uint64_t master_clock) {
    if (!s || memory == s->cpu_bus) return;
    sa1_note_cpu_bus_moved(s, memory, master_clock);
}
inline void sa1_note_cpu_bus_moved(Sa1* s, int memory, uint64_t master_clock) {
    if (s->cpu_bus_pending == 0 && master_clock > s->clock && master_clock >= s->cpu_bus_latest) {
        // The first change ahead of the SA-1 (nearly every one: the chip stands where the S-CPU
        // last met it).
        s->cpu_bus_latest = master_clock;
        s->cpu_bus = uint8_t(memory);
        s->cpu_bus_first = 0;
        s->cpu_bus_changes[0] = Sa1BusChange{master_clock, uint8_t(memory)};
        s->cpu_bus_pending = 1;
        s->cpu_bus_next = master_clock;
        return;
    }
    sa1_note_cpu_bus_change(s, memory, master_clock);
}

// Whether the SA-1's work could raise its IRQ line toward the S-CPU: the line is down and SIE
// lets one of its sources through. Only the S-CPU's writes (SIE, SIC) change the answer
// otherwise.
inline bool sa1_irq_can_rise(const Sa1* s);
// The two enables of the line and the two flags they let through lie in the same order, so the
// line is one test of two words (flag bytes: 0 or 1).
static_assert(offsetof(Sa1Registers, sie_cc_irq) == offsetof(Sa1Registers, sie_irq) + 1 &&
                  offsetof(Sa1Registers, cc_irq_flag) == offsetof(Sa1Registers, irq_to_cpu_flag) + 1,
              "the S-CPU's IRQ enables and flags are two words");
inline uint16_t sa1_irq_enables(const Sa1Registers& r) {
    uint16_t enables;
    std::memcpy(&enables, &r.sie_irq, sizeof enables);
    return enables;
}
inline bool sa1_irq_pending(const Sa1* s) {
    if (!s) return false;
    uint16_t flags;
    std::memcpy(&flags, &s->regs.irq_to_cpu_flag, sizeof flags);
    return (sa1_irq_enables(s->regs) & flags) != 0;
}
inline bool sa1_irq_can_rise(const Sa1* s) { return !sa1_irq_pending(s) && sa1_irq_enables(s->regs) != 0; }
