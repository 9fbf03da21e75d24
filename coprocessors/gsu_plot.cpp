// The GSU's plotter: PLOT gathers the pixels of one 8-pixel character row in the primary
// pixel cache; a row that is full, or left for another row, moves to the secondary cache, and
// the secondary is written out as planar bytes (one per bitplane, read first when only part
// of the row was plotted) before it takes the next one. RPIX writes both caches out and reads
// a pixel back. The character layout is the SNES one: the planes of a row pair up as bytes
// 0/1, 16/17, 32/33, 48/49 of the character.
#include "coprocessors/gsu.h"
#include "coprocessors/gsu_internal.h"

using namespace gsu;

namespace {

// Bitplanes per pixel for SCMR bits 0-1.
constexpr uint32_t kPlanes[4] = {2, 4, 4, 8};
// Characters per column of the screen for the height codes 0-2 (128, 160, 192 lines).
constexpr uint32_t kColumnTiles[3] = {16, 20, 24};

inline uint32_t planes(const SuperFx* g) { return kPlanes[g->scmr & 3]; }

inline uint16_t row_key(uint8_t x, uint8_t y) { return uint16_t(((y << 5) & 0x1FFF) | ((x >> 3) & 0x1F)); }

}  // namespace

uint32_t superfx_plot_address(const SuperFx* g, uint8_t x, uint8_t y) {
    const uint32_t height = ((g->scmr >> 5) & 1) << 1 | ((g->scmr >> 2) & 1);
    uint32_t tile;
    if ((g->por & 0x10) || height == 3) {
        // The OBJ layout: four 128 x 128 quadrants of 16 x 16 characters, row by row.
        tile = uint32_t(y & 0x80) << 2 | uint32_t(x & 0x80) << 1 | uint32_t(y & 0x78) << 1 | ((x >> 3) & 0x0F);
    } else {
        // Column by column, as a BG whose tile map counts down the screen first.
        tile = uint32_t(y >> 3) + uint32_t(x >> 3) * kColumnTiles[height];
    }
    return 0x700000u + uint32_t(g->scbr) * 1024 + tile * planes(g) * 8 + uint32_t(y & 7) * 2;
}

void superfx_plot_flush(SuperFx* g, SuperFxPixelCache* c) {
    const uint8_t mask = c->pending;
    if (!mask) return;
    const uint8_t x = uint8_t((c->position & 0x1F) << 3);
    const uint8_t y = uint8_t(c->position >> 5);
    const uint32_t base = superfx_plot_address(g, x, y);
    const uint32_t count = planes(g);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t byte = 0;
        for (uint32_t j = 0; j < 8; j++) byte |= uint8_t(((c->colour[j] >> i) & 1) << j);
        const uint32_t at = base + (i & 1) + (i >> 1) * 16;
        if (mask != 0xFF) {
            spend(g, bus_cost(g));
            byte = uint8_t((byte & mask) | (bus_read(g, at) & ~mask));
        }
        spend(g, bus_cost(g));
        bus_write(g, at, byte);
    }
    c->pending = 0;
}

void superfx_plot(SuperFx* g) {
    const uint8_t x = uint8_t(g->r[1].value);
    const uint8_t y = uint8_t(g->r[2].value);
    const bool eight_bit = (g->scmr & 3) == 3;
    bool skip = false;
    if (!(g->por & 0x01)) {   // colour 0 is transparent
        if (eight_bit) skip = (g->por & 0x08) ? (g->colr & 0x0F) == 0 : g->colr == 0;
        else skip = (g->colr & 0x0F) == 0;
    }
    if (!skip) {
        uint8_t colour = g->colr;
        if ((g->por & 0x02) && !eight_bit) colour = ((x ^ y) & 1) ? uint8_t(g->colr >> 4) : uint8_t(g->colr & 0x0F);
        SuperFxPixelCache& primary = g->pixel[0];
        SuperFxPixelCache& secondary = g->pixel[1];
        const uint16_t key = row_key(x, y);
        if (key != primary.position) {
            superfx_plot_flush(g, &secondary);
            secondary = primary;
            primary.pending = 0;
            primary.position = key;
        }
        const unsigned slot = 7 - (x & 7);
        primary.colour[slot] = colour;
        primary.pending = uint8_t(primary.pending | 1u << slot);
        if (primary.pending == 0xFF) {
            superfx_plot_flush(g, &secondary);
            secondary = primary;
            primary.pending = 0;
        }
    }
    write_reg(g, 1, uint16_t(g->r[1].value + 1));
    reset_prefix(g);
}

uint16_t superfx_rpix(SuperFx* g) {
    superfx_plot_flush(g, &g->pixel[1]);
    superfx_plot_flush(g, &g->pixel[0]);
    const uint8_t x = uint8_t(g->r[1].value);
    const uint8_t y = uint8_t(g->r[2].value);
    const uint32_t base = superfx_plot_address(g, x, y);
    const uint32_t count = planes(g);
    uint16_t value = 0;
    for (uint32_t i = 0; i < count; i++) {
        spend(g, bus_cost(g));
        const uint8_t byte = bus_read(g, base + (i >> 1) * 16 + (i & 1));
        value = uint16_t(value | ((byte >> (7 - (x & 7))) & 1) << i);
    }
    write_reg(g, g->destination, value);
    g->sfr &= uint16_t(~kGsuSfrS);
    g->sfr = value ? uint16_t(g->sfr & ~kGsuSfrZ) : uint16_t(g->sfr | kGsuSfrZ);
    reset_prefix(g);
    return value;
}
