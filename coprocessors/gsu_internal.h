// What the GSU's three source files share: the bus view, the cycle costs and register writes,
// inline because every instruction goes through them.
#pragma once

#include "coprocessors/gsu.h"

namespace gsu {

// A bus access costs 5 cycles on the fast clock and 6 on the slow one; a cache hit 1 or 2.
inline uint32_t bus_cost(const SuperFx* g) { return g->clsr ? 5u : 6u; }
inline uint32_t hit_cost(const SuperFx* g) { return g->clsr ? 1u : 2u; }

// The GSU's view of the cartridge: banks $00-$3F show 32 KB of ROM in both halves, $40-$5F the
// ROM linearly, $70-$71 the RAM; everything else reads 0 and drops writes.
inline uint8_t bus_read(const SuperFx* g, uint32_t address) {
    const uint32_t bank = (address >> 16) & 0xFF;
    if (bank <= 0x3F) return g->rom ? g->rom[((bank << 15) | (address & 0x7FFF)) & g->rom_mask] : 0;
    if (bank <= 0x5F) return g->rom ? g->rom[address & g->rom_mask] : 0;
    if (bank == 0x70 || bank == 0x71) return g->ram ? g->ram[address & g->ram_mask] : 0;
    return 0;
}

inline void bus_write(SuperFx* g, uint32_t address, uint8_t value) {
    const uint32_t bank = (address >> 16) & 0xFF;
    if ((bank == 0x70 || bank == 0x71) && g->ram) g->ram[address & g->ram_mask] = value;
}

// Time passes: the ROM-buffer byte and the queued RAM write land when their countdowns run out.
inline void spend(SuperFx* g, uint32_t cycles) {
    if (g->rom_buffer_countdown) {
        uint32_t k = cycles < g->rom_buffer_countdown ? cycles : g->rom_buffer_countdown;
        g->rom_buffer_countdown -= k;
        if (!g->rom_buffer_countdown) {
            g->sfr &= uint16_t(~kGsuSfrR);
            g->rom_buffer = bus_read(g, uint32_t(g->rombr) << 16 | g->r[14].value);
        }
    }
    if (g->ram_write_countdown) {
        uint32_t k = cycles < g->ram_write_countdown ? cycles : g->ram_write_countdown;
        g->ram_write_countdown -= k;
        if (!g->ram_write_countdown)
            bus_write(g, (uint32_t(0x70 + g->rambr) << 16) | g->ram_write_address, g->ram_write_byte);
    }
    g->budget -= int64_t(cycles);
}

inline void wait_rom_buffer(SuperFx* g) {
    if (g->rom_buffer_countdown) spend(g, g->rom_buffer_countdown);
}
inline void wait_ram_write(SuperFx* g) {
    if (g->ram_write_countdown) spend(g, g->ram_write_countdown);
}

inline void invalidate_cache(SuperFx* g) {
    for (uint8_t& v : g->cache_valid) v = 0;
}

inline void write_reg(SuperFx* g, unsigned n, uint16_t value) {
    g->r[n].value = value;
    g->r[n].written = 1;
}

// The end of an ordinary instruction: the ALT prefixes, WITH and both register indexes drop.
inline void reset_prefix(SuperFx* g) {
    g->sfr &= uint16_t(~(kGsuSfrAlt1 | kGsuSfrAlt2 | kGsuSfrB));
    g->source = g->destination = 0;
}

// An opcode or operand fetch: a hit in a valid cache line with nothing in flight is the common
// case and costs only the hit; everything else goes the long way (superfx_cache_fetch).
inline uint8_t fetch(SuperFx* g, uint16_t pc) {
    const uint16_t d = uint16_t(pc - g->cbr);
    if (d < kGsuCacheSize && g->cache_valid[d >> 4] && !(g->rom_buffer_countdown | g->ram_write_countdown)) {
        g->budget -= int64_t(hit_cost(g));
        return g->cache[d];
    }
    return superfx_cache_fetch(g, pc);
}

// The operand in the pipeline; R15 moves on and the pipeline is refilled.
inline uint8_t fetch_next(SuperFx* g) {
    const uint8_t operand = g->pipeline;
    g->r[15].value++;
    g->pipeline = fetch(g, g->r[15].value);
    return operand;
}

// STOP's entry in the start trace (gsu.cpp).
void trace_stop(SuperFx* g);

}  // namespace gsu
