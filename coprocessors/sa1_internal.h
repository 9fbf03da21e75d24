// What the SA-1's source files share beyond sa1.h: the windows of its memory map, byte helpers,
// and the steps one part of the chip takes of another. Only the chip's own files include it.
//   sa1.cpp            life cycle, the state block, the ROM mapper and its page table, and the
//                      S-CPU's side of the cartridge
//   sa1_registers.cpp  both register files and the H/V timer
//   sa1_run.cpp        the SA-1's own bus (its register reads included), BW-RAM, the record
//                      of the S-CPU's bus and the run loop, kept in one file for the compiler
//                      to keep the loop's steps inline
//   sa1_units.cpp      the DMA unit, character conversion, bitmap views, arithmetic, bit reader
#pragma once

#include <cstdint>

#include "coprocessors/sa1.h"
#include "runtime/interp65816.h"

namespace sa1_parts {

constexpr uint32_t kBwramPage = 8192;
constexpr uint32_t kMegabyte = 1u << 20;
constexpr uint32_t kPageBytes = 1u << kSa1PageShift;
// In banks $00 and $80 the last ROM page's window ends below the first interrupt vector byte
// ($FFEA): those bytes are CNV/CIV while an interrupt is delivered and SNV/SIV while switched on.
constexpr uint16_t kFirstVectorOffset = 0xFFEA;

inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
inline bool lorom_area(uint8_t bank, uint16_t offset) { return system_bank(bank) && offset >= 0x8000; }
inline bool rom_address(uint8_t bank, uint16_t offset) { return lorom_area(bank, offset) || bank >= 0xC0; }
inline bool iram_window(uint16_t offset) { return offset >= 0x3000 && offset <= 0x37FF; }
inline bool bwram_window(uint16_t offset) { return offset >= 0x6000 && offset <= 0x7FFF; }
inline bool register_window(uint16_t offset) { return offset >= 0x2200 && offset <= 0x23FF; }
inline uint8_t bit(uint8_t value, int n) { return (value >> n) & 1; }
// $FFEA/B (NMI), $FFEE/F (IRQ) and their emulation-mode twins $FFFA/B, $FFFE/F: the eight
// offsets whose bits other than 0, 2 and 4 are all set.
inline bool interrupt_vector_byte(uint16_t offset) { return (offset | 0x0015) == 0xFFFF; }

inline uint8_t low(uint16_t v) { return uint8_t(v); }
inline uint8_t high(uint16_t v) { return uint8_t(v >> 8); }
inline void set_low(uint16_t& v, uint8_t b) { v = uint16_t((v & 0xFF00) | b); }
inline void set_high(uint16_t& v, uint8_t b) { v = uint16_t((v & 0x00FF) | b << 8); }
inline void set_byte24(uint32_t& v, int n, uint8_t b) {
    v = (v & ~(0xFFu << (8 * n)) & 0xFFFFFF) | uint32_t(b) << (8 * n);
}

// The core reads its fetches through the map again from the next instruction on.
inline void forget_fetch_window(Sa1* s) {
    s->core->fetch.size = 0;
    s->window_own_size = 0;
    s->window_block = ~0u;
}

}  // namespace sa1_parts

// The first ROM byte of the 4 KB page that starts at `address` where the mapper maps the whole
// page to consecutive ROM bytes, else null (sa1.cpp).
const uint8_t* sa1_linear_rom_page(const Sa1* sa1, uint32_t address);
// The page table entries of one bank register's region (0-3), or of all four (-1) (sa1.cpp).
void sa1_fill_rom_pages(Sa1* sa1, int region);
// The timer's next moment to look at (sa1_registers.cpp).
void sa1_schedule_timer(Sa1* sa1);
// The record of the S-CPU's bus starts over on `memory`, nothing noted ahead (sa1_run.cpp).
void sa1_forget_cpu_bus(Sa1* sa1, int memory);
