// The GSU's plotter: where a pixel's character row lies, how PLOT's two pixel caches reach the
// RAM and what that costs, transparency and dither, and RPIX reading pixels back. Expected
// bytes follow the SNES planar format: bit 7 - (x & 7) of plane i's byte is bit i of pixel x.
#include <gtest/gtest.h>

#include <vector>

#include "coprocessors/gsu.h"
#include "coprocessors/support/gsu_fixture.h"

namespace {

// PLOT at (x, y) with the current COLR; returns the cycles it spent.
int64_t plot(GsuChip& c, uint8_t x, uint8_t y) {
    c.g->r[1].value = x;
    c.g->r[2].value = y;
    const int64_t before = c.g->budget;
    superfx_plot(c.g);
    return before - c.g->budget;
}

int64_t rpix(GsuChip& c, uint8_t x, uint8_t y, uint16_t* value) {
    c.g->r[1].value = x;
    c.g->r[2].value = y;
    const int64_t before = c.g->budget;
    *value = superfx_rpix(c.g);
    return before - c.g->budget;
}

TEST(GsuPlot, CharacterAddress) {
    struct Case {
        const char* what;
        uint8_t scmr, por, scbr, x, y;
        uint32_t address;
    };
    const Case cases[] = {
        {"2 bpp, 128 lines: origin", 0x00, 0, 0, 0, 0, 0x700000},
        {"2 bpp: the next column is 16 characters on", 0x00, 0, 0, 8, 0, 0x700000 + 16 * 16},
        {"2 bpp: the next character row", 0x00, 0, 0, 0, 8, 0x700000 + 16},
        {"2 bpp: row 5 inside the character", 0x00, 0, 0, 3, 5, 0x700000 + 5 * 2},
        {"the screen base in 1 KB steps", 0x00, 0, 2, 0, 0, 0x700000 + 2048},
        {"4 bpp, 160 lines", 0x05, 0, 0, 17, 9, 0x700000 + (1 + 2 * 20) * 32 + 1 * 2},
        {"4 bpp (depth code 2), 192 lines", 0x22, 0, 0, 8, 16, 0x700000 + (2 + 24) * 32},
        {"8 bpp, 128 lines", 0x03, 0, 0, 8, 0, 0x700000 + 16 * 64},
        {"height code 3: the OBJ layout", 0x25, 0, 0, 0x88, 0x18, 0x700000 + (0x100 | 0x30 | 1) * 32},
        {"POR bit 4: the OBJ layout at any height", 0x00, 0x10, 0, 9, 0x85, 0x700000 + (0x200 | 1) * 16 + 5 * 2},
        {"OBJ layout, lower right quadrant", 0x24, 0, 0, 0xF8, 0xF8, 0x700000 + (0x200 | 0x100 | 0xF0 | 0x0F) * 16 + 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GsuChip chip;
        chip.g->scmr = c.scmr;
        chip.g->por = c.por;
        chip.g->scbr = c.scbr;
        EXPECT_EQ(superfx_plot_address(chip.g, c.x, c.y), c.address);
    }
}

TEST(GsuPlot, AFullRowMovesToTheSecondaryCacheAndReachesRamOnTheNextRow) {
    GsuChip chip;
    chip.g->scmr = 0x01;   // 4 bpp, 128 lines
    chip.g->colr = 0x05;   // planes 0 and 2 set
    for (uint8_t x = 0; x < 8; x++) EXPECT_EQ(plot(chip, x, 0), 0) << "nothing written yet, x " << int(x);
    EXPECT_EQ(chip.g->pixel[0].pending, 0);
    EXPECT_EQ(chip.g->pixel[1].pending, 0xFF);
    EXPECT_EQ(chip.g->r[1].value, 8) << "PLOT advances R1";
    for (int i = 0; i < 32; i++) EXPECT_EQ(chip.ram[i], 0) << i;
    // The next row (x 8-15 is the next column's character) flushes the secondary: one write per
    // plane and no read, as the whole row was plotted.
    EXPECT_EQ(plot(chip, 8, 0), 4 * 5);
    EXPECT_EQ(chip.ram[0], 0xFF);
    EXPECT_EQ(chip.ram[1], 0x00);
    EXPECT_EQ(chip.ram[16], 0xFF);
    EXPECT_EQ(chip.ram[17], 0x00);
}

TEST(GsuPlot, APartRowIsMergedIntoTheOldBytes) {
    GsuChip chip;
    chip.g->scmr = 0x01;
    std::fill(chip.ram.begin(), chip.ram.begin() + 64, 0xFF);
    chip.g->colr = 0x0A;                // planes 1 and 3
    EXPECT_EQ(plot(chip, 2, 1), 0);
    uint16_t value = 0;
    // RPIX writes both caches out first: the part row costs a read and a write per plane;
    // then one read per plane.
    EXPECT_EQ(rpix(chip, 2, 1, &value), 4 * (5 + 5) + 4 * 5);
    EXPECT_EQ(value, 0x0A);
    EXPECT_FALSE(chip.flag(kGsuSfrZ));
    EXPECT_EQ(chip.ram[2], 0xDF) << "row 1, plane 0: bit 5 cleared";
    EXPECT_EQ(chip.ram[3], 0xFF);
    EXPECT_EQ(chip.ram[18], 0xDF);
    EXPECT_EQ(chip.ram[19], 0xFF);
    EXPECT_EQ(rpix(chip, 3, 1, &value), 4 * 5) << "nothing left to write";
    EXPECT_EQ(value, 0x0F);
}

TEST(GsuPlot, RowChangesFlushTheOlderRowFirst) {
    GsuChip chip;   // 2 bpp
    chip.g->colr = 0x01;
    plot(chip, 0, 0);
    plot(chip, 0, 1);   // row 0 moves to the secondary cache, still unwritten
    EXPECT_EQ(chip.ram[0], 0x00);
    EXPECT_EQ(chip.g->pixel[1].position, 0x0000);
    EXPECT_EQ(plot(chip, 0, 2), 2 * (5 + 5)) << "row 0 written: a part row, two planes";
    EXPECT_EQ(chip.ram[0], 0x80);
    EXPECT_EQ(chip.ram[2], 0x00) << "row 1 is in the secondary cache now";
    EXPECT_EQ(chip.g->pixel[1].position, 1 << 5);
}

TEST(GsuPlot, TransparencyAndDither) {
    struct Case {
        const char* what;
        uint8_t scmr, por, colr;
        uint8_t x, y;
        int colour;   // the pixel read back; -1 when nothing is plotted
    };
    const Case cases[] = {
        {"4 bpp: colour $10 is transparent", 0x01, 0x00, 0x10, 0, 0, -1},
        {"4 bpp: POR bit 0 plots colour 0", 0x01, 0x01, 0x00, 0, 0, 0},
        {"2 bpp: a colour with low bits clear still plots", 0x00, 0x00, 0x04, 0, 0, 0},
        {"8 bpp: $10 plots", 0x03, 0x00, 0x10, 0, 0, 0x10},
        {"8 bpp: 0 is transparent", 0x03, 0x00, 0x00, 0, 0, -1},
        {"8 bpp, high nibble frozen: $10 is transparent", 0x03, 0x08, 0x10, 0, 0, -1},
        {"dither, x XOR y odd: the high nibble", 0x01, 0x02, 0xC3, 1, 0, 0x0C},
        {"dither, x XOR y even: the low nibble", 0x01, 0x02, 0xC3, 1, 1, 0x03},
        {"8 bpp ignores dither", 0x03, 0x02, 0xC3, 1, 0, 0xC3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GsuChip chip;
        chip.g->scmr = c.scmr;
        chip.g->por = c.por;
        chip.g->colr = c.colr;
        // A background of colour 7 (2 bpp: 3) under the pixel, to tell "plotted 0" from "skipped".
        const uint8_t under = (c.scmr & 3) == 0 ? 3 : 7;
        const uint8_t saved = chip.g->colr, saved_por = chip.g->por;
        chip.g->colr = under;
        chip.g->por = 0;
        for (uint8_t x = 0; x < 8; x++) plot(chip, x, c.y);
        uint16_t value = 0;
        rpix(chip, 0, c.y, &value);
        ASSERT_EQ(value, under);
        chip.g->colr = saved;
        chip.g->por = saved_por;
        plot(chip, c.x, c.y);
        EXPECT_EQ(chip.g->r[1].value, c.x + 1) << "R1 advances either way";
        rpix(chip, c.x, c.y, &value);
        EXPECT_EQ(int(value), c.colour < 0 ? under : c.colour);
    }
}

TEST(GsuPlot, RpixReadsBackEveryDepthAndHeight) {
    const uint8_t modes[] = {0x00, 0x04, 0x20, 0x24, 0x01, 0x05, 0x21, 0x25, 0x03, 0x07, 0x23, 0x27};
    for (uint8_t scmr : modes) {
        SCOPED_TRACE(int(scmr));
        GsuChip chip;
        chip.g->scmr = scmr;
        chip.g->scbr = 0x04;
        chip.g->por = 0x01;   // colour 0 plots too
        const uint32_t depth = (scmr & 3) == 0 ? 2 : (scmr & 3) == 3 ? 8 : 4;
        auto colour_at = [&](int x, int y) { return uint8_t((x * 7 + y * 13 + 1) & ((1u << depth) - 1)); };
        for (int y = 0; y < 20; y += 3)
            for (int x = 0; x < 40; x++) {
                chip.g->colr = colour_at(x, y);
                plot(chip, uint8_t(x), uint8_t(y));
            }
        int wrong = 0;
        for (int y = 0; y < 20; y += 3)
            for (int x = 0; x < 40; x++) {
                uint16_t value = 0;
                rpix(chip, uint8_t(x), uint8_t(y), &value);
                if (value != colour_at(x, y) && wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") reads " << value << ", want " << int(colour_at(x, y));
            }
        EXPECT_EQ(wrong, 0);
        for (int i = 0; i < 4096; i++) ASSERT_EQ(chip.ram[i], 0) << "below the screen base, offset " << i;
    }
}

}  // namespace
