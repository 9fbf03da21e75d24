// Picture effects made while the frame runs, through the whole runtime: test ROMs change the
// palette from an H-IRQ on every line, draw rectangular sprites, fade the brightness and use
// mosaic in mode 3. Every pixel is predicted from the ROM's own data (its tables, read from
// the image) and the hardware's rules, in both renderers; each picture is also written as a
// PPM into the build folder for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/snes.h"
#include "integration/support/int_harness.h"

namespace {

const uint32_t kRenderers[2] = {kPpuRenderLayered, 0};
const char* renderer_name(uint32_t flags) { return flags ? "layered" : "per_pixel"; }

// LoROM: bus address -> image offset.
uint32_t lorom_offset(uint32_t address) { return ((address >> 16) & 0x7F) << 15 | (address & 0x7FFF); }
uint16_t rom_word(const std::vector<uint8_t>& rom, uint32_t address) {
    uint32_t at = lorom_offset(address);
    return uint16_t(rom[at] | rom[at + 1] << 8);
}
// The address a ROM keeps in its table at $00:8000 + 2 i (bank 0).
uint32_t rom_pointer(const std::vector<uint8_t>& rom, int i) { return rom_word(rom, 0x8000 + 2 * uint32_t(i)); }

// 15-bit BGR at brightness b to 0x00RRGGBB: each component (c << 3 | c >> 2) * (b + 1) / 16.
uint32_t rgb(uint16_t bgr, int b = 15) {
    auto e = [b](unsigned c) { return b ? ((c << 3) | (c >> 2)) * unsigned(b + 1) / 16 : 0u; };
    return e(bgr & 31) << 16 | e((bgr >> 5) & 31) << 8 | e((bgr >> 10) & 31);
}

Snes* boot(const std::vector<uint8_t>& rom, uint32_t flags) {
    Snes* s = int_boot(rom, int_test_title());
    if (s) ppu_begin_drawing(s->ppu, int_frame_buffer(), kIntWidth * 4, flags);
    return s;
}

// Compares the frame buffer with want(x, line) for picture lines 1-224; reports a few
// differences and returns their number.
template <typename Want>
int compare_frame(Want want, const std::string& ppm) {
    const uint32_t* fb = int_frame_buffer();
    int wrong = 0;
    for (int line = 1; line <= kIntHeight; line++)
        for (int x = 0; x < kIntWidth; x++) {
            uint32_t got = fb[(line - 1) * kIntWidth + x], w = want(x, line);
            if (got != w && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", line " << line << ") is " << std::hex << got << ", want " << w
                              << "; picture in " << ppm;
        }
    return wrong;
}

// ---- H-IRQ palette change on every line ----

// Boots `rom` in each renderer, runs `frames` frames and compares the last picture with
// want(x, line); the pictures go to PPM files named after `name` and the renderer.
template <typename Want>
void expect_picture_in_both_renderers(const std::vector<uint8_t>& rom, const std::string& name, int frames, Want want) {
    for (uint32_t flags : kRenderers) {
        SCOPED_TRACE(renderer_name(flags));
        ASSERT_NE(boot(rom, flags), nullptr);
        int_run_frames(frames);
        std::string ppm = int_write_ppm(name + "_" + renderer_name(flags) + ".ppm");
        EXPECT_EQ(compare_frame(want, ppm), 0);
    }
}

TEST(PictureEffects, HirqChangesThePaletteOnEveryLine) {
    std::vector<uint8_t> rom = int_read_rom("int_hirq_palette.sfc");
    ASSERT_FALSE(rom.empty()) << "int_hirq_palette.sfc was not built";
    const uint32_t colours = rom_pointer(rom, 0);
    // Line L shows what the handler wrote during line L - 1.
    expect_picture_in_both_renderers(rom, "int_hirq_palette", 3, [&](int, int line) {
        return rgb(rom_word(rom, colours + 2 * uint32_t(line - 1)));
    });
}

// ---- Rectangular sprites ----

// The sprite picture of int_sprites.s at screen (x, line), from its OAM, tiles and palette as
// the ROM holds them, by the hardware's rules: sprite 0 in front; the sizes of the OBSEL
// setting; X bit 8 and the size from the high table; tile rows and columns inside the
// sprite's page of 16x16 tiles; a vertical flip turns a square sprite upside down and each
// square half of a rectangular one in its place.
struct SpriteRom {
    const std::vector<uint8_t>& rom;
    uint32_t palette, oam, tiles;
    uint8_t obsel;

    uint8_t at(uint32_t address) const { return rom[lorom_offset(address)]; }
    uint16_t colour(int index) const { return rom_word(rom, palette + 2 * uint32_t(index)); }
    uint16_t vram(uint32_t word) const { return uint16_t(at(tiles + 2 * word) | at(tiles + 2 * word + 1) << 8); }

    uint32_t pixel(int x, int line) const {
        static const int kSizes[8][2][2] = {
            {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
            {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}},
        };
        const int y = line - 1;   // the OBJ line drawn on picture line L is L - 1
        for (int s = 0; s < 128; s++) {
            const uint8_t ox = at(oam + 4 * s), oy = at(oam + 4 * s + 1), name = at(oam + 4 * s + 2),
                          attr = at(oam + 4 * s + 3);
            const int high = at(oam + 512 + s / 4) >> ((s % 4) * 2);
            const int x9 = ox | (high & 1) << 8;
            const int w = kSizes[obsel >> 5][(high >> 1) & 1][0], h = kSizes[obsel >> 5][(high >> 1) & 1][1];
            const int sx = x9 < 256 ? x9 : x9 - 512;
            int row = (y - oy) & 255;
            if (row >= h || x < sx || x >= sx + w) continue;
            int col = x - sx;
            if (attr & 0x40) col = w - 1 - col;
            if (attr & 0x80) row = w == h ? h - 1 - row : (row / w) * w + (w - 1 - row % w);
            const int tile = (((name >> 4) + row / 8) & 15) << 4 | ((name + col / 8) & 15);
            uint32_t word = uint32_t(obsel & 7) * 0x2000 + uint32_t(tile) * 16 + uint32_t(row % 8);
            if (attr & 1) word += uint32_t(((obsel >> 3) & 3) + 1) * 0x1000;
            const uint16_t planes01 = vram(word), planes23 = vram(word + 8);
            const int bit = 7 - col % 8;
            const int p = ((planes01 >> bit) & 1) | ((planes01 >> (8 + bit)) & 1) << 1 | ((planes23 >> bit) & 1) << 2 |
                          ((planes23 >> (8 + bit)) & 1) << 3;
            if (p) return rgb(colour(128 + ((attr >> 1) & 7) * 16 + p));
        }
        return rgb(colour(0));
    }
};

TEST(PictureEffects, RectangularSpritesOfSizeSettingSix) {
    std::vector<uint8_t> rom = int_read_rom("int_sprites.sfc");
    ASSERT_FALSE(rom.empty()) << "int_sprites.sfc was not built";
    const uint32_t tiles = rom[lorom_offset(0x8006)] | rom[lorom_offset(0x8007)] << 8 | rom[lorom_offset(0x8008)] << 16;
    const SpriteRom sprites{rom, rom_pointer(rom, 0), rom_pointer(rom, 1), tiles, uint8_t(rom_pointer(rom, 2))};
    ASSERT_EQ(sprites.obsel >> 5, 6);
    for (uint32_t flags : kRenderers) {
        SCOPED_TRACE(renderer_name(flags));
        ASSERT_NE(boot(rom, flags), nullptr);
        int_run_frames(2);
        std::string ppm = int_write_ppm(std::string("int_sprites_") + renderer_name(flags) + ".ppm");
        EXPECT_EQ(compare_frame([&](int x, int line) { return sprites.pixel(x, line); }, ppm), 0);
    }
}

// ---- Brightness fade ----

// Frame k's NMI sets the brightness of the whole frame k to levels[(k - 1) mod 16]; every
// level from 15 down to black appears once in 16 frames.
TEST(PictureEffects, BrightnessFadesFrameByFrame) {
    std::vector<uint8_t> rom = int_read_rom("int_fade.sfc");
    ASSERT_FALSE(rom.empty()) << "int_fade.sfc was not built";
    const uint32_t levels = rom_pointer(rom, 0);
    for (uint32_t flags : kRenderers) {
        SCOPED_TRACE(renderer_name(flags));
        ASSERT_NE(boot(rom, flags), nullptr);
        int_run_frames(1);   // the set-up
        for (int k = 1; k <= 16; k++) {
            int_run_frames(1);
            const int b = rom[lorom_offset(levels) + uint32_t((k - 1) % 16)];
            std::string ppm = k == 8 ? int_write_ppm(std::string("int_fade_") + renderer_name(flags) + ".ppm") : "";
            ASSERT_EQ(compare_frame([&](int x, int line) { return rgb(int_still_picture_colour(x, line), b); }, ppm), 0)
                << "frame " << k << " brightness " << b;
        }
    }
}

// ---- Mosaic in mode 3 ----

// int_mosaic3.s at screen (x, line): each 5x5 block shows the pixel of its first column and
// line (blocks start at column 0 and picture line 1); there BG1 (8bpp, scrolled) is in front
// of BG2 (4bpp), both of priority 0; tile rows in VRAM hold plane pair k at byte 16 k + 2 row.
struct Mode3Rom {
    const std::vector<uint8_t>& rom;
    uint32_t palette, map1, map2, tiles1, tiles2;
    int hofs, vofs, mosaic;

    uint8_t at(uint32_t address) const { return rom[lorom_offset(address)]; }
    uint16_t colour(int index) const { return rom_word(rom, palette + 2 * uint32_t(index)); }
    // The pixel value of a layer at map position (mx, my); its palette into *pal.
    int bg_pixel(uint32_t map, uint32_t tiles, int bpp, int mx, int my, int* pal) const {
        const uint16_t e = rom_word(rom, map + 2 * uint32_t(((my >> 3) & 31) * 32 + ((mx >> 3) & 31)));
        int px = mx & 7, py = my & 7;
        if (e & 0x4000) px = 7 - px;
        if (e & 0x8000) py = 7 - py;
        const uint32_t tile = tiles + uint32_t(e & 0x3FF) * uint32_t(bpp * 8);
        int p = 0;
        for (int k = 0; k < bpp / 2; k++) {
            const uint8_t lo = at(tile + 16 * uint32_t(k) + 2 * uint32_t(py)), hi = at(tile + 16 * uint32_t(k) + 2 * uint32_t(py) + 1);
            p |= (((lo >> (7 - px)) & 1) | ((hi >> (7 - px)) & 1) << 1) << (2 * k);
        }
        *pal = (e >> 10) & 7;
        return p;
    }
    uint32_t pixel(int x, int line) const {
        const int size = (mosaic >> 4) + 1;
        const int bx = x - x % size, by = line - (line - 1) % size;
        int pal = 0;
        if (int p = bg_pixel(map1, tiles1, 8, bx + hofs, by + vofs, &pal)) return rgb(colour(p));
        if (int p = bg_pixel(map2, tiles2, 4, bx, by, &pal)) return rgb(colour(pal * 16 + p));
        return rgb(colour(0));
    }
};

TEST(PictureEffects, MosaicInModeThree) {
    std::vector<uint8_t> rom = int_read_rom("int_mosaic3.sfc");
    ASSERT_FALSE(rom.empty()) << "int_mosaic3.sfc was not built";
    const Mode3Rom picture{rom, rom_pointer(rom, 0), rom_pointer(rom, 1), rom_pointer(rom, 2), rom_pointer(rom, 3),
                           rom_pointer(rom, 4), int(rom_pointer(rom, 5)), int(rom_pointer(rom, 6)), int(rom_pointer(rom, 7))};
    ASSERT_EQ(picture.mosaic & 3, 3) << "both layers";
    for (uint32_t flags : kRenderers) {
        SCOPED_TRACE(renderer_name(flags));
        ASSERT_NE(boot(rom, flags), nullptr);
        int_run_frames(2);
        std::string ppm = int_write_ppm(std::string("int_mosaic3_") + renderer_name(flags) + ".ppm");
        EXPECT_EQ(compare_frame([&](int x, int line) { return picture.pixel(x, line); }, ppm), 0);
    }
}

// ---- CGRAM reads between writes ----

// int_cgram_reads.s writes colours 0 and 1, reads two bytes through $213B from colour 0 and
// writes colour 1 again; frames later it reads both back. They must be what it wrote, after
// every draw in between.
TEST(PictureEffects, CgramReadsBetweenWritesKeepTheProgramsPalette) {
    std::vector<uint8_t> rom = int_read_rom("int_cgram_reads.sfc");
    ASSERT_FALSE(rom.empty()) << "int_cgram_reads.sfc was not built";
    Snes* s = boot(rom, kPpuRenderLayered);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 10 && s->wram[0x104] != 1; i++) int_run_frames(1);
    ASSERT_EQ(s->wram[0x104], 1) << "the ROM never read the colours back";
    EXPECT_EQ((std::vector<uint8_t>(s->wram + 0x100, s->wram + 0x104)), (std::vector<uint8_t>{0x11, 0x11, 0x33, 0x33}));
    EXPECT_EQ(s->wram[0x105], 1);
    int_run_frames(2);
    EXPECT_EQ(s->ppu->cgram[1], 0x3333);
    std::string ppm = int_write_ppm("int_cgram_reads.ppm");
    EXPECT_EQ(compare_frame([](int, int) { return rgb(0x03E0); }, ppm), 0);
}

// ---- HDMA against $420C writes and general DMA ----

// The COLDATA byte hdma_coldata.inc's table gives line `line` (its entries of one byte per
// line, walked from the ROM image), as the 15-bit grey it adds to the black backdrop.
uint16_t coldata_grey(const std::vector<uint8_t>& rom, uint32_t table, int line) {
    uint32_t at = table;
    for (int first = 0;;) {
        const uint8_t entry = rom[lorom_offset(at)];
        if (entry == 0) return 0;
        const int count = (entry & 0x7F) ? entry & 0x7F : 128;
        if (line < first + count) {
            const uint8_t data = rom[lorom_offset(at + 1 + ((entry & 0x80) ? uint32_t(line - first) : 0))];
            const uint16_t c = data & 31;
            return uint16_t(c | c << 5 | c << 10);
        }
        first += count;
        at += 1 + ((entry & 0x80) ? uint32_t(count) : 1);
    }
}

// int_hdma_disable.s: a V-IRQ at dot 0 of line 100 disables HDMA before that line's HDMA
// point, so the last transfer is line 99's and picture lines 101-224 keep its grey.
TEST(PictureEffects, HdmaDisabledEarlyInALineSkipsThatLinesTransfer) {
    std::vector<uint8_t> rom = int_read_rom("int_hdma_disable.sfc");
    ASSERT_FALSE(rom.empty()) << "int_hdma_disable.sfc was not built";
    const uint32_t table = rom_pointer(rom, 0);
    expect_picture_in_both_renderers(rom, "int_hdma_disable", 3, [&](int, int line) {
        return rgb(coldata_grey(rom, table, std::min(line - 1, 99)));
    });
}

// int_hdma_dma.s: from a V-IRQ on line 50, a general DMA on channels 0 and 1, channel 1 being
// the HDMA channel. Channel 0's 520 bytes of grey 31 take 12 + 8 + 8 x 520 cycles from the
// start; HDMA runs at each HDMA point on the way (the start of H-blank) and the DMA continues
// after it, so the lines whose point the DMA spans end with grey 31 for the next picture line.
// The DMA waits while HDMA works: 18 cycles, 8 for the channel and 8 for its byte at each of
// those points. Channel 1's general DMA ends when its HDMA starts, before it moved a byte: its
// registers still point at the table and nothing more is charged.
TEST(PictureEffects, GeneralDmaPausesForHdmaAndEndsOnTheHdmaChannel) {
    std::vector<uint8_t> rom = int_read_rom("int_hdma_dma.sfc");
    ASSERT_FALSE(rom.empty()) << "int_hdma_dma.sfc was not built";
    const uint32_t table = rom_pointer(rom, 0);
    constexpr int kLineCycles = 1364, kHdmaPoint = 1024, kCost = 12 + 8 + 8 * 520, kHdmaLine = 18 + 8 + 8;
    for (uint32_t flags : kRenderers) {
        SCOPED_TRACE(renderer_name(flags));
        Snes* s = boot(rom, flags);
        ASSERT_NE(s, nullptr);
        int_run_frames(4);
        ASSERT_EQ(s->wram[0x10E], 1) << "the V-IRQ never ran";
        auto word = [&](uint32_t at) { return int(s->wram[at] | (s->wram[at + 1] & 1) << 8); };
        const int start = word(0x102) * kLineCycles + word(0x100) * 4;
        const int end = word(0x106) * kLineCycles + word(0x104) * 4;
        // From the first latch to the second: the rest of the IRQ handler's instructions (slow
        // ROM fetches 8 cycles, I/O 6, WRAM 8: four LDA $213C/STA $01xx pairs of 30 + 32, LDA #
        // 16, STA $420B 30, LDA $2137 30), channel 0's DMA, and the DRAM refresh's 40 cycles at
        // H 538 of every line the span crosses, the DMA's lines included (the refresh holds the
        // bus whoever has it), and HDMA's time at the three points. Channel 1's 1024 bytes
        // would add over 8000. The latches count dots of 4 cycles.
        constexpr int kInstructions = 4 * (30 + 32) + 16 + 30 + 30, kRefreshAt = 538, kRefresh = 40;
        int refreshes = 0;
        for (int point = (start / kLineCycles) * kLineCycles + kRefreshAt; point < end; point += kLineCycles)
            if (point > start) refreshes++;
        EXPECT_EQ(refreshes, 4) << "the span crosses H 538 of lines 50-53";
        EXPECT_NEAR(end - start, kInstructions + kCost + kRefresh * refreshes + 3 * kHdmaLine, 4);
        EXPECT_EQ(word(0x102), 50);
        // The DMA starts before line 50's HDMA point and ends before line 53's, with margins far
        // above the few instructions around it: it spans the points of lines 50, 51 and 52.
        ASSERT_LT(start % kLineCycles, kHdmaPoint - 200);
        ASSERT_EQ(end / kLineCycles, 53);
        ASSERT_LT(end % kLineCycles, kHdmaPoint - 100);
        EXPECT_EQ(s->wram[0x108] | s->wram[0x109] << 8, int(table & 0xFFFF)) << "channel 1's A address moved";
        EXPECT_EQ(s->wram[0x10A] | s->wram[0x10B] << 8, 0x0400) << "channel 1's count moved";
        EXPECT_EQ(s->wram[0x10C] | s->wram[0x10D] << 8, 0) << "channel 0 did not finish";
        int_run_frames(1);
        std::string ppm = int_write_ppm(std::string("int_hdma_dma_") + renderer_name(flags) + ".ppm");
        EXPECT_EQ(compare_frame(
                      [&](int, int line) {
                          return line >= 51 && line <= 53 ? rgb(0x7FFF) : rgb(coldata_grey(rom, table, line - 1));
                      },
                      ppm),
                  0);
    }
}

// int_vram_picture.s: tile 1 is written white in V-blank and red from a V-IRQ on line 100 with
// the display on; the console ignores the red writes, so every tile-1 pixel is white, VRAM holds
// white and the CPU reads white back through $2139/$213A in the next V-blank. The ignored writes
// still moved the address on: the 8 white words written next in forced blank land on tile 2,
// which the lines drawn after line 100 show white and the lines before it black (tile 2 as the
// picture found it, cleared in V-blank). The handler's 16 words run from line 100 into line
// 101, so the forced blank around the last 8 keeps line 101 black.
TEST(PictureEffects, VramWritesDuringThePictureAreLost) {
    std::vector<uint8_t> rom = int_read_rom("int_vram_picture.sfc");
    ASSERT_FALSE(rom.empty()) << "int_vram_picture.sfc was not built";
    expect_picture_in_both_renderers(rom, "int_vram_picture", 3, [&](int, int line) {
        if (line / 8 == 2 || line == 101) return 0u;
        return rgb(0x7FFF);
    });
    const Snes* s = snes_console();
    for (int w = 0; w < 8; w++) {
        EXPECT_EQ(s->ppu->vram[0x1008 + w], 0xFFFF) << "tile 1, word " << w;
        EXPECT_EQ(s->ppu->vram[0x1010 + w], 0xFFFF) << "tile 2, word " << w;
    }
    EXPECT_EQ(s->wram[0x100] | s->wram[0x101] << 8, 0xFFFF) << "read back in V-blank";
    EXPECT_GE(s->wram[0x102], 2) << "the NMI ran";
}

// ---- Sprites at X = 256 ----

// tests/roms/int_obj_x256.s: a sprite whose 9-bit X is 256 shows nothing, yet it is one of the
// 32 sprites in range on its lines and each of its slivers is one of the 34. White sprites on
// black.
TEST(PictureEffects, SpriteAtX256CountsTowardTheLineLimits) {
    std::vector<uint8_t> rom = int_read_rom("int_obj_x256.sfc");
    ASSERT_FALSE(rom.empty()) << "int_obj_x256.sfc was not built";
    for (uint32_t flags : kRenderers) {
        SCOPED_TRACE(renderer_name(flags));
        Snes* s = boot(rom, flags);
        ASSERT_NE(s, nullptr);
        const uint32_t* fb = int_frame_buffer();
        auto px = [fb](int x, int line) { return fb[(line - 1) * kIntWidth + x]; };
        // Frames 2 and 3 are drawn with the "range" table: sprite 0 at X 256 is the first of 33
        // on lines 16-23, so sprite 32 (X 248-255) is left out.
        int_run_frames(3);
        int_write_ppm(std::string("int_obj_x256_range_") + renderer_name(flags) + ".ppm");
        for (int x = 0; x < 256; x++) ASSERT_EQ(px(x, 20), x < 248 ? 0xFFFFFFu : 0u) << "x " << x;
        // Then the "time" table: 36 slivers on lines 32-63, taken from sprite 8 (at X 256) down,
        // so the 35th is sprite 0's third and sprite 0 keeps x 0-15 only.
        int_run_frames(4);
        int_write_ppm(std::string("int_obj_x256_time_") + renderer_name(flags) + ".ppm");
        ASSERT_EQ(s->wram[0x0100], 0xA5) << "the program did not keep both readings";
        EXPECT_EQ(s->wram[0x0200] & 0xC0, 0x40) << "$213E after the range table: range over only";
        EXPECT_EQ(s->wram[0x0201] & 0xC0, 0x80) << "$213E after the time table: time over only";
        for (int x = 0; x < 256; x++) ASSERT_EQ(px(x, 40), x < 16 || x >= 32 ? 0xFFFFFFu : 0u) << "x " << x;
    }
}

}  // namespace
