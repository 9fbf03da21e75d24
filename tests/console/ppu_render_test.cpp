// Pictures from small fixtures (a few tiles, one palette, a sprite) compared with pixels the
// test works out from the fixture itself. Most cases run through both renderers, which must
// agree wherever both draw the mode.
#include "console/support/ppu_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// A distinct colour for every CGRAM index.
uint16_t pal_color(int i) {
    // Low five bits and bits 3-7 in red and green: no two indices share a colour.
    int r = i & 31, g = (i >> 3) & 31, b = (i * 11 + 7) & 31;
    return (uint16_t)(r | (g << 5) | (b << 10));
}

void load_palette(PpuFixture& f) {
    for (int i = 0; i < 256; i++) f.color(i, pal_color(i));
}

// Tile pattern used by the scroll and flip cases: every pixel of a row differs, and rows differ.
uint8_t pattern(int row, int col, int bpp) {
    int v = (col + 2 * row) % 15 + 1;
    return (uint8_t)(bpp == 2 ? (v % 3) + 1 : v);
}

void pattern_tile(PpuFixture& f, uint32_t addr, int bpp) {
    uint8_t px[64];
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) px[r * 8 + c] = pattern(r, c, bpp);
    f.tile(addr, bpp, px);
}

const uint32_t kFlagSets[2] = {kPpuRenderLayered, 0};

// Mode 1, BG1 only, 4bpp tile 1 everywhere at palette 2, chars at 0x2000, map at 0x0000.
void mode1_bg1(PpuFixture& f, uint16_t map_flags) {
    load_palette(f);
    f.reg(0x00, 0x0F);
    f.reg(0x05, 0x01);
    f.reg(0x07, 0x00);
    f.reg(0x0B, 0x02);
    f.reg(0x2C, 0x01);
    pattern_tile(f, 0x2000 + 16, 4);
    f.fill_map(0x0000, 1024, (uint16_t)(1 | (2 << 10) | map_flags));
}

TEST(PpuRender, Bg1ScrollAndFlipsFollowTheTile) {
    struct Case { uint16_t flags; int hofs, vofs; };
    const Case cases[] = {{0, 0, 0}, {0, 3, 0}, {0, 0x3FD, 5}, {0x4000, 3, 1}, {0x8000, 0, 2}, {0xC000, 6, 7}};
    for (uint32_t flags : kFlagSets) {
        for (const Case& c : cases) {
            PpuFixture f(0, flags);
            mode1_bg1(f, c.flags);
            f.reg16(0x0D, (uint16_t)c.hofs);
            f.reg16(0x0E, (uint16_t)c.vofs);
            f.frame();
            for (int line : {1, 2, 100, 224}) {
                for (int x = 0; x < 256; x++) {
                    int col = (x + c.hofs) & 7, row = (line + c.vofs) & 7;
                    if (c.flags & 0x4000) col = 7 - col;
                    if (c.flags & 0x8000) row = 7 - row;
                    uint32_t want = expect_rgb(pal_color(32 + pattern(row, col, 4)));
                    ASSERT_EQ(f.px(x, line), want) << "flags " << flags << " case " << c.flags << "/" << c.hofs
                                                   << " x " << x << " line " << line;
                }
            }
        }
    }
}

// Which layer shows at one pixel when several are opaque there: each layer is a solid tile of
// its own palette, so the colour names the winner.
struct StackCase {
    int mode;
    bool bg3_top;
    int bg_prio[4];     // -1: layer off; else the tile priority
    int obj_prio;       // -1: no sprite
    int winner;         // 0-3 BG, 4 OBJ, 5 backdrop
};

uint16_t stack_color(int layer, int mode) {
    // The CGRAM index each solid layer shows (pixel value 1 of its palette 1).
    if (layer == 4) return (uint16_t)(128 + 16 + 1);
    int bpp = mode == 0 ? 2 : (layer < 2 ? 4 : 2);
    int base = mode == 0 ? layer * 32 : 0;
    return (uint16_t)(base + (bpp == 2 ? 4 : 16) + 1);
}

void stack_scene(PpuFixture& f, const StackCase& c) {
    load_palette(f);
    f.reg(0x00, 0x0F);
    f.reg(0x05, (uint8_t)(c.mode | (c.bg3_top ? 8 : 0)));
    uint8_t tm = 0;
    for (int l = 0; l < 4; l++) {
        if (c.bg_prio[l] < 0) continue;
        tm |= (uint8_t)(1 << l);
        int bpp = c.mode == 0 ? 2 : (l < 2 ? 4 : 2);
        uint32_t map = 0x0400u * (uint32_t)(l + 1);
        f.reg(0x07 + l, (uint8_t)((map >> 10) << 2));
        uint32_t chr = 0x1000u * (uint32_t)(l + 2);
        f.solid_tile(chr + (uint32_t)(bpp * 4), bpp, 1);
        f.fill_map(map, 1024, (uint16_t)(1 | (1 << 10) | (c.bg_prio[l] << 13)));
    }
    f.reg(0x0B, 0x32);   // BG1 chars 0x2000, BG2 0x3000
    f.reg(0x0C, 0x54);   // BG3 0x4000, BG4 0x5000
    if (c.obj_prio >= 0) {
        tm |= 0x10;
        f.reg(0x01, 0x03);   // OBJ chars at 0x6000, 8x8 / 16x16
        f.solid_tile(0x6000 + 16 * 2, 4, 1);
        f.sprite(0, 40, 49, 2, (uint8_t)((1 << 1) | (c.obj_prio << 4)), false);
    }
    f.reg(0x2C, tm);
}

TEST(PpuRender, LayerPrioritiesByMode) {
    const StackCase cases[] = {
        {1, false, {0, 1, -1, -1}, -1, 1},    // BG2 high over BG1 low
        {1, false, {1, 1, -1, -1}, -1, 0},    // equal priority: BG1 in front
        {1, false, {0, -1, -1, -1}, 1, 0},    // BG1 low over OBJ 1
        {1, false, {0, -1, -1, -1}, 2, 4},    // OBJ 2 over BG1 low
        {1, false, {1, -1, -1, -1}, 3, 4},    // OBJ 3 over everything
        {1, false, {-1, 0, 1, -1}, -1, 1},    // BG3 high (no top bit) behind BG2 low
        {1, false, {-1, -1, 1, -1}, 0, 2},    // BG3 high over OBJ 0
        {1, false, {-1, -1, 0, -1}, 0, 4},    // OBJ 0 over BG3 low
        {1, true, {1, -1, 1, -1}, 3, 2},      // BG3 high with the top bit over OBJ 3 and BG1 high
        {1, true, {0, -1, 0, -1}, -1, 0},     // the top bit only lifts high-priority BG3 tiles
        {0, false, {-1, -1, 1, 1}, -1, 2},    // mode 0: BG3 over BG4 at equal priority
        {0, false, {-1, -1, 0, 1}, -1, 3},    // BG4 high over BG3 low
        {0, false, {0, 1, -1, -1}, -1, 1},
        {0, false, {-1, -1, -1, 1}, 0, 3},    // BG4 high over OBJ 0
        {0, false, {-1, -1, -1, 0}, 0, 4},
        {2, false, {0, 1, -1, -1}, -1, 1},
        {2, false, {1, 0, -1, -1}, 2, 0},     // mode 2: BG1 high over OBJ 2
        {2, false, {-1, 1, -1, -1}, 2, 4},    // OBJ 2 over BG2 high (modes 2-3 differ from 0-1 here)
        {2, false, {0, -1, -1, -1}, 1, 4},    // OBJ 1 over BG1 low
        {2, false, {0, 1, -1, -1}, 0, 1},     // BG2 high over BG1 low
        {2, false, {-1, 0, -1, -1}, 0, 4},    // OBJ 0 over BG2 low
        {3, false, {-1, 1, -1, -1}, 2, 4},
        {3, false, {-1, 1, -1, -1}, 1, 1},    // mode 3 BG2 high over OBJ 1
        {1, false, {-1, -1, -1, -1}, -1, 5},
    };
    for (uint32_t flags : kFlagSets) {
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
            const StackCase& c = cases[i];
            if (c.mode == 3 && c.bg_prio[0] >= 0) continue;   // mode 3 BG1 is 8bpp: other fixture
            PpuFixture f(0, flags);
            stack_scene(f, c);
            f.frame();
            // The sprite covers x 40-47 of lines 50-57 (its Y is one line above the picture).
            uint16_t want = c.winner == 5 ? pal_color(0) : pal_color(stack_color(c.winner, c.mode));
            if (c.mode == 2 || c.mode == 3) {
                if (c.winner < 2) want = pal_color(17);
            }
            EXPECT_EQ(f.px(43, 53), expect_rgb(want)) << "flags " << flags << " case " << i;
            // Outside the sprite the front BG (or the backdrop) shows.
            if (c.obj_prio >= 0) {
                EXPECT_NE(f.px(60, 53), expect_rgb(pal_color(145))) << "case " << i;
            }
        }
    }
}

TEST(PpuRender, WindowsAndTheirLogic) {
    struct Case { uint8_t w12sel; uint8_t wbglog; };
    // BG1 window bits: 0 W1 invert, 1 W1 enable, 2 W2 invert, 3 W2 enable.
    const Case cases[] = {{0x02, 0}, {0x03, 0}, {0x08, 0}, {0x0A, 0}, {0x0A, 1}, {0x0A, 2}, {0x0A, 3},
                          {0x0B, 1}, {0x0E, 2}};
    for (uint32_t flags : kFlagSets) {
        for (const Case& c : cases) {
            PpuFixture f(0, flags);
            mode1_bg1(f, 0);
            f.reg(0x23, c.w12sel);
            f.reg(0x2A, c.wbglog);
            f.reg(0x26, 10);
            f.reg(0x27, 100);
            f.reg(0x28, 50);
            f.reg(0x29, 200);
            f.reg(0x2E, 0x01);
            f.frame();
            for (int x = 0; x < 256; x++) {
                bool w1 = x >= 10 && x <= 100, w2 = x >= 50 && x <= 200;
                if (c.w12sel & 1) w1 = !w1;
                if (c.w12sel & 4) w2 = !w2;
                bool e1 = c.w12sel & 2, e2 = c.w12sel & 8;
                bool in;
                if (e1 && e2) {
                    switch (c.wbglog & 3) {
                    case 0: in = w1 || w2; break;
                    case 1: in = w1 && w2; break;
                    case 2: in = w1 != w2; break;
                    default: in = w1 == w2; break;
                    }
                } else {
                    in = e1 ? w1 : w2;
                }
                uint32_t want = in ? expect_rgb(pal_color(0)) : expect_rgb(pal_color(32 + pattern(1, x & 7, 4)));
                ASSERT_EQ(f.px(x, 1), want) << "flags " << flags << " sel " << (int)c.w12sel << " log "
                                            << (int)c.wbglog << " x " << x;
            }
        }
    }
}

// Colour math on BG1 (a solid colour) against the fixed colour or a sub-screen BG2.
struct MathCase {
    uint8_t cgwsel, cgadsub;
    bool sub_bg2;         // BG2 on the sub screen over x 0-127, backdrop elsewhere
    uint8_t window_clip;  // colour window [64, 191] enabled when non-zero
    int brightness;
};

TEST(PpuRender, ColourMath) {
    const uint16_t main_c = 20 | (10 << 5) | (30 << 10);
    const uint16_t sub_c = 15 | (25 << 5) | (4 << 10);
    const uint16_t back_c = 3 | (6 << 5) | (9 << 10);
    const int fr = 12, fg = 0, fb = 31;
    const MathCase cases[] = {
        {0x00, 0x01, false, 0, 15},   // add fixed
        {0x00, 0x81, false, 0, 15},   // subtract fixed
        {0x00, 0x41, false, 0, 15},   // add fixed, half
        {0x00, 0xC1, false, 0, 15},   // subtract fixed, half
        {0x02, 0x01, true, 0, 15},    // add sub screen
        {0x02, 0x41, true, 0, 15},    // add sub screen, half (backdrop parts: fixed, not halved)
        {0x02, 0xC1, true, 0, 15},    // subtract sub screen, half
        {0x00, 0x20, false, 0, 15},   // only the backdrop takes math: BG1 unchanged
        {0x40, 0x00, false, 1, 15},   // clip to black outside the window
        {0x80, 0x00, false, 1, 15},   // clip to black inside
        {0xC0, 0x00, false, 0, 15},   // always black
        {0x10, 0x01, false, 1, 15},   // math only inside the window
        {0x20, 0x01, false, 1, 15},   // math only outside
        {0x30, 0x01, false, 0, 15},   // never math
        {0x00, 0x01, false, 0, 7},    // brightness scales the result
    };
    for (uint32_t flags : kFlagSets) {
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
            const MathCase& c = cases[i];
            PpuFixture f(0, flags);
            f.reg(0x00, (uint8_t)c.brightness);
            f.reg(0x05, 0x01);
            f.color(0, back_c);
            f.color(17, main_c);
            f.color(33, sub_c);
            f.reg(0x07, 0x04);   // BG1 map 0x0400
            f.reg(0x08, 0x08);   // BG2 map 0x0800
            f.reg(0x0B, 0x32);
            f.solid_tile(0x2000 + 16, 4, 1);
            f.solid_tile(0x3000 + 16, 4, 1);
            f.fill_map(0x0400, 1024, 1 | (1 << 10));
            f.fill_map(0x0800, 1024, 0);   // tile 0 is empty
            for (int row = 0; row < 32; row++)
                for (int col = 0; col < 16; col++) f.map_entry(0x0800 + row * 32 + col, 1 | (2 << 10));
            f.reg(0x2C, 0x01);
            f.reg(0x2D, c.sub_bg2 ? 0x02 : 0x00);
            f.reg(0x30, c.cgwsel);
            f.reg(0x31, c.cgadsub);
            f.reg(0x32, 0x20 | fr);
            f.reg(0x32, 0x40 | fg);
            f.reg(0x32, 0x80 | fb);
            if (c.window_clip) {
                f.reg(0x25, 0x20);   // colour window: W1 enabled
                f.reg(0x26, 64);
                f.reg(0x27, 191);
            }
            f.frame();
            for (int x = 0; x < 256; x += 3) {
                bool in = c.window_clip && x >= 64 && x <= 191;
                int clip = (c.cgwsel >> 6) & 3, prevent = (c.cgwsel >> 4) & 3;
                bool black = clip == 3 || (clip == 1 && !in) || (clip == 2 && in);
                bool allowed = prevent == 0 || (prevent == 1 && in) || (prevent == 2 && !in);
                int r = main_c & 31, g = (main_c >> 5) & 31, b = (main_c >> 10) & 31;
                if (black) r = g = b = 0;
                if (allowed && (c.cgadsub & 1)) {
                    bool sub_here = (c.cgwsel & 2) && c.sub_bg2 && x < 128;
                    int sr = fr, sg = fg, sb = fb;
                    if (sub_here) {
                        sr = sub_c & 31;
                        sg = (sub_c >> 5) & 31;
                        sb = (sub_c >> 10) & 31;
                    }
                    bool halve = (c.cgadsub & 0x40) && !((c.cgwsel & 2) && !sub_here);
                    auto op = [&](int m, int s) {
                        int v = (c.cgadsub & 0x80) ? m - s : m + s;
                        if (v < 0) v = 0;
                        if (halve) v >>= 1;
                        return v > 31 ? 31 : v;
                    };
                    r = op(r, sr);
                    g = op(g, sg);
                    b = op(b, sb);
                }
                ASSERT_EQ(f.px(x, 10), expect_rgb5(r, g, b, c.brightness))
                    << "flags " << flags << " case " << i << " x " << x;
            }
        }
    }
}

TEST(PpuRender, BrightnessAndForcedBlank) {
    for (uint32_t flags : kFlagSets) {
        PpuFixture f(64, flags | kPpuRenderLayered);
        // Brightness b takes each 8-bit component to its (b + 1) / 16: red 31 is 255 at full
        // strength, green 1 is 8, blue 16 is 132.
        f.color(0, 31 | (1 << 5) | (16 << 10));
        struct Level {
            uint8_t b;
            uint32_t want;
        };
        const Level levels[] = {
            {15, 0xFF0884u},   // 255, 8, 132
            {14, 0xEF077Bu},   // 255 * 15 / 16 = 239, 8 * 15 / 16 = 7, 132 * 15 / 16 = 123
            {7, 0x7F0442u},    // half: 127, 4, 66
            {1, 0x1F0110u},    // an eighth: 255 / 8 = 31, 8 / 8 = 1, 132 / 8 = 16
            {0, 0x000000u},    // black
        };
        for (const Level& l : levels) {
            f.reg(0x00, l.b);
            f.frame();
            EXPECT_EQ(f.px(0, 1), l.want) << "flags " << flags << " brightness " << int(l.b);
        }
        f.reg(0x00, 0x8F);
        std::fill(f.fb.begin(), f.fb.end(), 0x12345678u);
        f.frame();
        for (int c = 0; c < f.width(); c++) ASSERT_EQ(f.fb[(size_t)223 * f.width() + c], 0u) << c;
    }
}

// The picture follows the palette and the brightness line by line: a colour or a level set
// between two lines shows from the next line on, also when it goes back to an earlier value,
// and a palette written straight into CGRAM between frames shows in the next frame.
TEST(PpuRender, PaletteAndBrightnessChangesShowFromTheNextLine) {
    constexpr uint16_t kFirst = 0x1234, kSecond = 0x4321 & 0x7FFF, kBackdrop = 0x0421;
    struct Step {
        int line;            // applied before this line is drawn
        int what;            // 0 colour 33 through the port, 1 colour 33 written into CGRAM, 2 brightness
        uint16_t value;
    };
    struct Case {
        const char* name;
        Step steps[2];
    };
    const Case cases[] = {
        {"port write", {{60, 0, kSecond}, {0, 0, 0}}},
        {"direct write", {{60, 1, kSecond}, {0, 0, 0}}},
        {"changed and changed back", {{60, 0, kSecond}, {130, 1, kFirst}}},
        {"brightness down", {{90, 2, 7}, {0, 0, 0}}},
        {"black and back", {{90, 2, 0}, {150, 2, 15}}},
        {"colour and brightness", {{40, 2, 3}, {41, 0, kSecond}}},
    };
    for (uint32_t flags : kFlagSets) {
        for (const Case& c : cases) {
            PpuFixture f(0, flags);
            mode1_bg1(f, 0);
            f.solid_tile(0x2000 + 16, 4, 1);
            f.color(33, kFirst);   // palette 2, pixel 1
            f.color(0, kBackdrop);
            f.fill_map(0x0000, 1024, (uint16_t)(1 | (2 << 10)));
            f.fill_map(0x0000 + 5 * 32, 32, 0);   // map row 5 (lines 40-47) shows the backdrop
            uint16_t colour = kFirst;
            int level = 15;
            std::vector<uint32_t> want(225), want_backdrop(225);
            for (int l = 0; l <= 224; l++) {
                for (const Step& st : c.steps) {
                    if (st.line != l || l == 0) continue;
                    if (st.what == 0) f.color(33, st.value);
                    else if (st.what == 1) f.ppu->cgram[33] = st.value;
                    else f.reg(0x00, (uint8_t)st.value);
                    if (st.what == 2) level = st.value;
                    else colour = st.value;
                }
                f.line(l);
                want[l] = expect_rgb(colour, level);
                want_backdrop[l] = expect_rgb(kBackdrop, level);
            }
            for (int l = 1; l <= 224; l++) {
                const bool backdrop = l >= 40 && l < 48;
                ASSERT_EQ(f.px(17, l), backdrop ? want_backdrop[l] : want[l])
                    << "flags " << flags << " " << c.name << " line " << l;
            }
            // Between frames, straight into CGRAM.
            f.ppu->cgram[33] = 0x7C1F;
            f.frame();
            EXPECT_EQ(f.px(200, 1), expect_rgb(0x7C1F, level)) << "flags " << flags << " " << c.name;
        }
    }
}

TEST(PpuRender, HorizontalMosaicRepeatsTheBlockStart) {
    for (uint32_t flags : kFlagSets) {
        for (int size : {2, 3, 4, 16}) {
            PpuFixture f(0, flags);
            mode1_bg1(f, 0);
            f.reg(0x06, (uint8_t)(((size - 1) << 4) | 1));
            f.frame();
            for (int line : {1, 5, 77}) {
                // Vertical blocks start at the first picture line: see VerticalMosaicBlocks.
                int src = line - (line - 1) % size;
                for (int x = 0; x < 256; x++) {
                    int bx = x - x % size;
                    uint32_t want = expect_rgb(pal_color(32 + pattern(src & 7, bx & 7, 4)));
                    ASSERT_EQ(f.px(x, line), want) << "flags " << flags << " size " << size << " x " << x;
                }
            }
        }
    }
}

TEST(PpuRender, VerticalMosaicBlocks) {
    // Both renderers count blocks from the first picture line: with size 4, lines 1-4 show
    // line 1, lines 5-8 line 5, and so on.
    for (uint32_t flags : kFlagSets) {
        PpuFixture f(0, flags);
        mode1_bg1(f, 0);
        f.reg(0x06, (3 << 4) | 1);   // size 4
        f.frame();
        for (int line = 1; line <= 20; line++) {
            int src = 1 + (line - 1) / 4 * 4;
            ASSERT_EQ(f.px(0, line), expect_rgb(pal_color(32 + pattern(src & 7, 0, 4)))) << flags << " " << line;
        }
    }
}

// Mosaic in every BG mode the layered renderer draws, on each layer of the mode, in both
// renderers: block (bx, by) shows the layer's pixel at its first column and line. The layer's
// picture is tile 1 + (column + 3 row) % 7 at palette 0 with pixel (c, r) of tile t being
// (c + 2 r + t) % 3 + 1, so every pixel of a block's neighbourhood differs from the block start.
TEST(PpuRender, MosaicInEveryModeAndLayer) {
    struct Case {
        int mode, layer, bpp;
        bool big;   // 16x16 tiles
    };
    const Case cases[] = {
        {0, 0, 2, false}, {0, 1, 2, false}, {0, 2, 2, false}, {0, 3, 2, false}, {0, 0, 2, true},
        {1, 0, 4, false}, {1, 1, 4, false}, {1, 2, 2, false}, {1, 1, 4, true},
        {2, 0, 4, false}, {2, 1, 4, false}, {2, 0, 4, true},
        {3, 0, 8, false}, {3, 1, 4, false}, {3, 0, 8, true}, {3, 1, 4, true},
    };
    auto tile_pixel = [](int t, int c, int r) { return (c + 2 * r + t) % 3 + 1; };
    for (uint32_t flags : kFlagSets) {
        for (const Case& c : cases) {
            for (int size : {3, 4}) {
                SCOPED_TRACE(testing::Message() << "flags " << flags << " mode " << c.mode << " BG" << c.layer + 1
                                                << (c.big ? " 16x16" : "") << " size " << size);
                PpuFixture f(0, flags);
                load_palette(f);
                f.reg(0x00, 0x0F);
                f.reg(0x05, (uint8_t)(c.mode | (c.big ? 0x10 << c.layer : 0)));
                // The layer's map at 0x0400 and chars at 0x2000; BG3's map (mode 2's offsets,
                // all clear) at 0x0C00 unless BG3 is the layer.
                for (int l = 0; l < 4; l++) f.reg((uint32_t)(0x07 + l), 0x0C);
                f.reg((uint32_t)(0x07 + c.layer), 0x04);
                f.fill_map(0x0C00, 1024, 0);
                f.reg(0x0B, (uint8_t)(c.layer < 2 ? 0x02 << (4 * c.layer) : 0));
                f.reg(0x0C, (uint8_t)(c.layer >= 2 ? 0x02 << (4 * (c.layer - 2)) : 0));
                const int tiles = c.big ? 7 * 16 + 18 : 8;
                for (int t = 1; t < tiles; t++) {
                    uint8_t px[64];
                    for (int r = 0; r < 8; r++)
                        for (int col = 0; col < 8; col++) px[r * 8 + col] = (uint8_t)tile_pixel(t, col, r);
                    f.tile(0x2000 + (uint32_t)(t * c.bpp * 4), c.bpp, px);
                }
                for (int row = 0; row < 32; row++)
                    for (int col = 0; col < 32; col++) f.map_entry(0x0400 + row * 32 + col, (uint16_t)(1 + (col + 3 * row) % 7));
                f.reg(0x2C, (uint8_t)(1 << c.layer));
                f.reg(0x06, (uint8_t)(((size - 1) << 4) | (1 << c.layer)));
                f.frame();
                // The unmosaicked picture at BG coordinates (x, y): a 16x16 tile t covers chars
                // t, t + 1, t + 16, t + 17.
                auto picture = [&](int x, int y) {
                    int ts = c.big ? 16 : 8;
                    int col = (x / ts) % 32, row = (y / ts) % 32;
                    int t = 1 + (col + 3 * row) % 7;
                    int cx = x % ts, cy = y % ts;
                    t += (cx >> 3) + (cy >> 3) * 16;
                    int p = tile_pixel(t, cx & 7, cy & 7);
                    int index = c.bpp == 2 ? (c.mode == 0 ? c.layer * 32 : 0) + p : p;
                    return expect_rgb(pal_color(index));
                };
                for (int line = 1; line <= 40; line++) {
                    int by = line - (line - 1) % size;
                    for (int x = 0; x < 256; x++) {
                        int bx = x - x % size;
                        ASSERT_EQ(f.px(x, line), picture(bx, by)) << "x " << x << " line " << line;
                    }
                }
            }
        }
    }
}

// Mosaic comes before windows: where a window hides the start of a block, the columns left
// of it still show the block start's pixel.
TEST(PpuRender, MosaicBlocksCutByAWindowKeepTheirPixel) {
    for (uint32_t flags : kFlagSets) {
        PpuFixture f(0, flags);
        mode1_bg1(f, 0);
        f.reg(0x06, (3 << 4) | 1);   // size 4
        f.reg(0x23, 0x02);           // BG1: window 1 enabled
        f.reg(0x26, 0);
        f.reg(0x27, 9);              // hides columns 0-9
        f.reg(0x2E, 0x01);
        f.frame();
        for (int x = 0; x < 16; x++) {
            uint32_t want = x <= 9 ? expect_rgb(pal_color(0)) : expect_rgb(pal_color(32 + pattern(1 & 7, (x & ~3) & 7, 4)));
            EXPECT_EQ(f.px(x, 2), want) << flags << " x " << x;
        }
    }
}

TEST(PpuRender, MapSizesAndBigTiles) {
    // Each 32x32 screen of a 64x64 map holds a different tile; 16x16 tiles double that.
    struct Case { uint8_t sc; bool big; int hofs, vofs; int screen; };
    const Case cases[] = {
        {0x00, false, 256, 0, 0},    // 32x32: wraps at 256
        {0x01, false, 256, 0, 1},    // 64 wide: right screen
        {0x02, false, 0, 256, 1},    // 64 tall: lower screen is the second
        {0x03, false, 256, 256, 3},  // 64x64: lower right is the fourth
        {0x03, false, 0, 256, 2},
        {0x03, true, 512, 0, 1},     // 16x16 tiles: screens are 512 pixels
        {0x03, true, 0, 512, 2},
        {0x01, true, 512 + 256, 0, 1},
    };
    for (uint32_t flags : kFlagSets) {
        for (const Case& c : cases) {
            PpuFixture f(0, flags);
            load_palette(f);
            f.reg(0x00, 0x0F);
            f.reg(0x05, (uint8_t)(0x01 | (c.big ? 0x10 : 0)));
            f.reg(0x07, (uint8_t)(0x04 | c.sc));   // map at 0x0400
            f.reg(0x0B, 0x02);
            f.reg(0x2C, 0x01);
            // Screen s uses tile 2 * s * (big ? 2 : 1) + base, and 16x16 parts +1, +16, +17.
            for (int s = 0; s < 4; s++) {
                int t = 32 + s * 2;
                for (int part : {0, 1, 16, 17}) f.solid_tile(0x2000 + (uint32_t)(t + part) * 16, 4, (uint8_t)(1 + s * 4 + (part == 1) + (part == 16) * 2 + (part == 17) * 3));
                f.fill_map(0x0400 + 1024u * (uint32_t)s, 1024, (uint16_t)t);
            }
            f.reg16(0x0D, (uint16_t)c.hofs);
            f.reg16(0x0E, (uint16_t)c.vofs);
            f.frame();
            // Line 7 maps to y = 7 + vofs: the top-left 8x8 part of a tile.
            int base_val = 1 + c.screen * 4;
            ASSERT_EQ(f.px(0, 7), expect_rgb(pal_color(base_val))) << "flags " << flags << " sc " << (int)c.sc << " big " << c.big;
            if (c.big) {
                EXPECT_EQ(f.px(8, 7), expect_rgb(pal_color(base_val + 1)));    // right half: tile + 1
                EXPECT_EQ(f.px(0, 8 + 1), expect_rgb(pal_color(base_val + 2))); // lower half: tile + 16
            }
        }
    }
}

TEST(PpuRender, BigTileHorizontalFlipDrawsTheRightHalfOnTheLeft) {
    for (uint32_t flags : kFlagSets) {
        PpuFixture f(0, flags);
        load_palette(f);
        f.reg(0x00, 0x0F);
        f.reg(0x05, 0x11);
        f.reg(0x0B, 0x02);
        f.reg(0x2C, 0x01);
        f.solid_tile(0x2000 + 4 * 16, 4, 3);
        f.solid_tile(0x2000 + 5 * 16, 4, 9);
        f.fill_map(0x0000, 1024, 4 | 0x4000);
        f.frame();
        EXPECT_EQ(f.px(0, 1), expect_rgb(pal_color(9)));
        EXPECT_EQ(f.px(8, 1), expect_rgb(pal_color(3)));
    }
}

TEST(PpuRender, Mode0UsesAPaletteBlockPerLayerAndBg4MathFollowsBg2) {
    for (uint32_t flags : kFlagSets) {
        for (uint8_t cgadsub : {0x02, 0x08}) {
            PpuFixture f(0, flags);
            load_palette(f);
            f.reg(0x00, 0x0F);
            f.reg(0x05, 0x00);
            f.reg(0x0A, 0x10);    // BG4 map 0x1000
            f.reg(0x0C, 0x20);    // BG4 chars 0x2000
            f.solid_tile(0x2000 + 8, 2, 2);
            f.fill_map(0x1000, 1024, 1 | (3 << 10));
            f.reg(0x2C, 0x08);
            f.reg(0x31, cgadsub);
            f.reg(0x32, 0x21);    // fixed red 1
            f.frame();
            // BG4 palette 3 of its own block of 32: index 96 + 3 * 4 + 2.
            uint16_t c = pal_color(96 + 12 + 2);
            int r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
            // The layered path gives mode-0 BG4 the layer code of BG2, so BG2's math bit
            // governs it there; the per-pixel path uses BG4's own bit.
            bool math = flags ? cgadsub == 0x02 : cgadsub == 0x08;
            if (math) r = std::min(31, r + 1);
            EXPECT_EQ(f.px(5, 5), expect_rgb5(r, g, b)) << flags << " " << (int)cgadsub;
        }
    }
}

TEST(PpuRender, Mode3EightBitPixelsAndDirectColour) {
    for (uint32_t flags : kFlagSets) {
        for (bool direct : {false, true}) {
            PpuFixture f(0, flags);
            load_palette(f);
            f.reg(0x00, 0x0F);
            f.reg(0x05, 0x03);
            f.reg(0x0B, 0x01);   // chars at 0x1000
            f.reg(0x2C, 0x01);
            f.reg(0x30, direct ? 0x01 : 0x00);
            uint8_t px[64];
            for (int i = 0; i < 64; i++) px[i] = (uint8_t)(i == 0 ? 0 : (i * 37) & 0xFF);
            px[1] = 0xFF;
            f.tile(0x1000 + 32, 8, px);
            f.fill_map(0x0000, 1024, 1);
            f.frame();
            // Row 1 of the tile on line 1; column 0 of row 1 is pixel 8.
            for (int col = 0; col < 8; col++) {
                int v = px[8 + col];
                uint32_t want;
                if (!v) want = expect_rgb(pal_color(0));
                else if (direct && flags == 0) want = expect_rgb5((v & 7) << 2, ((v >> 3) & 7) << 2, ((v >> 6) & 3) << 3);
                else want = expect_rgb(pal_color(v));   // the layered path has no direct colour
                EXPECT_EQ(f.px(col, 1), want) << flags << " " << direct << " " << col;
            }
            // Line 8 shows row 0, whose column 1 is pixel 0xFF: direct colour 28, 28, 24.
            if (direct && flags == 0) {
                EXPECT_EQ(f.px(1, 8), expect_rgb5(28, 28, 24));
            }
        }
    }
}

TEST(PpuRender, Mode2OffsetPerTileMovesChosenLayers) {
    for (uint32_t flags : kFlagSets) {
        PpuFixture f(0, flags);
        load_palette(f);
        f.reg(0x00, 0x0F);
        f.reg(0x05, 0x02);
        f.reg(0x07, 0x04);   // BG1 map 0x0400
        f.reg(0x08, 0x08);   // BG2 map 0x0800
        f.reg(0x09, 0x0C);   // BG3 map 0x0C00 (offset table)
        f.reg(0x0B, 0x22);
        f.reg(0x2C, 0x01);
        // Map column k of BG1 holds tile 1 + (k % 8), a solid tile of value k % 8 + 1.
        for (int t = 0; t < 8; t++) f.solid_tile(0x2000 + (uint32_t)(1 + t) * 16, 4, (uint8_t)(t + 1));
        for (int row = 0; row < 32; row++)
            for (int col = 0; col < 32; col++) f.map_entry(0x0400 + row * 32 + col, (uint16_t)(1 + col % 8));
        // Offset entries for screen tile columns 1..: column 2 of the table (screen tile 3)
        // shifts BG1 by 40 pixels; an entry with only bit 14 set (BG2) leaves BG1 alone.
        f.fill_map(0x0C00, 2048, 0);
        f.map_entry(0x0C00 + 31 * 32 + 2, 0x2000 | 40);   // row ((0 - 1) & 0x1FF) >> 3 = 63, wraps to 31
        f.map_entry(0x0C00 + 31 * 32 + 4, 0x4000 | 40);
        f.frame();
        for (int x = 0; x < 64; x++) {
            int k = x >> 3;
            int mapx = x;
            if (k == 3) mapx = x + 40;
            int val = ((mapx >> 3) % 8) + 1;
            ASSERT_EQ(f.px(x, 1), expect_rgb(pal_color(val))) << flags << " x " << x;
        }
    }
}

// Modes 2 and 3 put the sprites between the BG priorities in a different order from modes 0
// and 1: front to back OBJ 3, BG1 high, OBJ 2, BG2 high, OBJ 1, BG1 low, OBJ 0, BG2 low. Every
// pair of that order is drawn opaque at one pixel; the earlier entry must show, in both
// renderers, with BG1 at 4bpp in mode 2 and at 8bpp in mode 3.
TEST(PpuRender, Modes2And3InterleaveSpritesBetweenBgPriorities) {
    struct Item { int layer, prio; };   // layer 0, 1 BG; 4 OBJ
    const Item order[] = {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}};
    const int n = sizeof order / sizeof order[0];
    for (int mode : {2, 3}) {
        // CGRAM index each layer shows: BG1 mode 2 palette 1 pixel 1 -> 17; mode 3 8bpp
        // pixel 0x2A -> 42; BG2 palette 2 pixel 3 -> 35; OBJ palette 5 pixel 1 -> 209.
        const int shown[5] = {mode == 2 ? 17 : 42, 35, -1, -1, 209};
        for (uint32_t flags : kFlagSets) {
            for (int a = 0; a < n; a++) {
                for (int b = a + 1; b < n; b++) {
                    if (order[a].layer == order[b].layer) continue;   // one tile word per layer
                    PpuFixture f(0, flags);
                    load_palette(f);
                    f.reg(0x00, 0x0F);
                    f.reg(0x05, (uint8_t)mode);
                    f.reg(0x07, 0x04);   // BG1 map 0x0400
                    f.reg(0x08, 0x08);   // BG2 map 0x0800
                    f.reg(0x09, 0x0C);   // BG3 map 0x0C00: the mode-2 offset table, all clear
                    f.fill_map(0x0C00, 1024, 0);
                    f.reg(0x0B, 0x42);   // BG1 chars 0x2000, BG2 0x4000
                    f.reg(0x01, 0x03);   // OBJ chars 0x6000
                    uint8_t tm = 0;
                    for (int k : {a, b}) {
                        const Item& it = order[k];
                        if (it.layer == 0) {
                            if (mode == 2) f.solid_tile(0x2000 + 16, 4, 1);
                            else f.solid_tile(0x2000 + 32, 8, 0x2A);
                            f.fill_map(0x0400, 1024, (uint16_t)(1 | (mode == 2 ? 1 << 10 : 0) | (it.prio << 13)));
                        } else if (it.layer == 1) {
                            f.solid_tile(0x4000 + 16, 4, 3);
                            f.fill_map(0x0800, 1024, (uint16_t)(1 | (2 << 10) | (it.prio << 13)));
                        } else {
                            f.solid_tile(0x6000 + 16 * 4, 4, 1);
                            f.sprite(0, 100, 99, 4, (uint8_t)((5 << 1) | (it.prio << 4)), false);
                        }
                        tm |= (uint8_t)(1 << it.layer);
                    }
                    f.reg(0x2C, tm);
                    for (int l = 0; l <= 103; l++) f.line(l);
                    // The sprite covers x 100-107 of lines 100-107.
                    EXPECT_EQ(f.px(103, 103), expect_rgb(pal_color(shown[order[a].layer])))
                        << "mode " << mode << " flags " << flags << " pair " << a << "," << b;
                }
            }
        }
    }
}

// The scene of the mode 4-6 cases: palette, full brightness, the mode, BG1 alone on the main
// screen with its map at word `bg1_map` and its characters at 0x2000; with `offset_table`,
// BG3's map (the offset-per-tile entries) at 0x0C00 with BG3 VOFS 1, so the entries come
// from its tile rows 0 and 1.
void bg1_scene(PpuFixture& f, uint8_t mode, uint16_t bg1_map, bool offset_table) {
    load_palette(f);
    f.reg(0x00, 0x0F);
    f.reg(0x05, mode);
    f.reg(0x07, (uint8_t)(bg1_map >> 8));
    f.reg(0x0B, 0x02);
    f.reg(0x2C, 0x01);
    if (offset_table) {
        f.reg(0x09, 0x0C);
        f.reg16(0x12, 1);
    }
}

// Direct colour of an 8-bit pixel p with the map entry's palette bits: BGR = bb ggg rrr, each
// component widened with one palette bit (red bit 1 = palette bit 0, green bit 1 = palette
// bit 1, blue bit 2 = palette bit 2).
uint32_t direct_colour(int p, int palette) {
    return expect_rgb5((p & 7) << 2 | (palette & 1) << 1, ((p >> 3) & 7) << 2 | ((palette >> 1) & 1) << 1,
                       ((p >> 6) & 3) << 3 | ((palette >> 2) & 1) << 2);
}

// Mode 4: BG1 at 8 bits per pixel with offset-per-tile from one BG3 entry per column (bit 15
// chooses vertical, bits 13 and 14 the layers), in palette and in direct colour. BG1's map
// cell (col, row) holds solid tile 1 + (col + row) % 8 with palette col % 8; the BG3 row of
// entries (BG3 VOFS 1: its tile row 0) moves screen tile column 2 by 40 pixels to the right,
// column 4 down by 16 lines, and names only BG2 in columns 6 and 7, which leaves BG1 alone.
TEST(PpuRender, Mode4OffsetPerTileAndDirectColour) {
    uint8_t value[9];
    for (int t = 1; t <= 8; t++) value[t] = (uint8_t)(0x1F + 37 * t);
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct colour" : "palette");
        PpuFixture f;
        bg1_scene(f, 0x04, 0x0400, true);
        f.reg(0x30, direct ? 0x01 : 0x00);
        for (int t = 1; t <= 8; t++) f.solid_tile(0x2000 + (uint32_t)t * 32, 8, value[t]);
        for (int row = 0; row < 32; row++)
            for (int col = 0; col < 32; col++)
                f.map_entry(0x0400 + row * 32 + col, (uint16_t)((1 + (col + row) % 8) | (col % 8) << 10));
        f.fill_map(0x0C00, 1024, 0);
        f.map_entry(0x0C00 + 1, 0x2000 | 40);            // column 2: BG1 40 pixels right
        f.map_entry(0x0C00 + 3, 0x8000 | 0x2000 | 16);   // column 4: BG1 16 lines down
        f.map_entry(0x0C00 + 5, 0x4000 | 40);            // column 6: BG2 only
        f.map_entry(0x0C00 + 6, 0x8000 | 0x4000 | 16);   // column 7: BG2 only
        f.frame();
        for (int line = 1; line <= 16; line++)
            for (int x = 0; x < 80; x++) {
                const int column = x >> 3;
                int map_x = x, map_y = line;
                if (column == 2) map_x += 40;
                if (column == 4) map_y += 16;
                const int cell_col = (map_x >> 3) & 31, cell_row = (map_y >> 3) & 31;
                const int p = value[1 + (cell_col + cell_row) % 8];
                const uint32_t want = direct ? direct_colour(p, cell_col % 8) : expect_rgb(pal_color(p));
                ASSERT_EQ(f.px(x, line), want) << "x " << x << " line " << line;
            }
    }
}

// Modes 5 and 6 draw 512 columns and BG tiles 16 wide (characters n and n + 1); the 256
// columns shown are the main screen's, at odd columns: screen x shows column 2 (x + HOFS) + 1.
// BG1 here is one 16-wide tile whose left and right characters hold different patterns, with
// HOFS 3, so every column x tells which of the 512 columns it took.
TEST(PpuRender, Mode5ShowsTheOddHiResColumnsWithHofsDoubled) {
    auto left = [](int row, int col) { return (uint8_t)pattern(row, col, 4); };
    auto right = [](int row, int col) { return (uint8_t)(16 - pattern(row, col, 4)); };
    for (int hofs : {0, 3}) {
        SCOPED_TRACE(hofs);
        PpuFixture f;
        bg1_scene(f, 0x05, 0x0000, false);
        f.reg16(0x0D, (uint16_t)hofs);
        uint8_t l[64], r[64];
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++) {
                l[row * 8 + col] = left(row, col);
                r[row * 8 + col] = right(row, col);
            }
        f.tile(0x2000 + 2 * 16, 4, l);
        f.tile(0x2000 + 3 * 16, 4, r);
        f.fill_map(0x0000, 1024, (uint16_t)(2 | 1 << 10));   // characters 2 and 3, palette 1
        f.frame();
        for (int line = 1; line <= 8; line++)
            for (int x = 0; x < 256; x++) {
                const int column = (2 * (x + hofs) + 1) & 15, row = line & 7;
                const int p = column < 8 ? left(row, column) : right(row, column - 8);
                ASSERT_EQ(f.px(x, line), expect_rgb(pal_color(16 + p))) << "x " << x << " line " << line;
            }
    }
}

// Mode 6: BG1 alone, 16-wide tiles of 512 columns, with offset-per-tile from two BG3 rows
// (row 0 horizontal, row 1 vertical). A horizontal offset counts in 256-column pixels, so it
// moves the 512 columns twice as far. Map cell (col, row) holds 16-wide tile k =
// (col + row) % 4 (characters 2 + 2k and 3 + 2k, solid 2k + 1 and 2k + 2).
TEST(PpuRender, Mode6OffsetPerTileOnTheHiResColumns) {
    PpuFixture f;
    bg1_scene(f, 0x06, 0x0400, true);
    for (int k = 0; k < 4; k++) {
        f.solid_tile(0x2000 + (uint32_t)(2 + 2 * k) * 16, 4, (uint8_t)(2 * k + 1));
        f.solid_tile(0x2000 + (uint32_t)(3 + 2 * k) * 16, 4, (uint8_t)(2 * k + 2));
    }
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++) f.map_entry(0x0400 + row * 32 + col, (uint16_t)(2 + 2 * ((col + row) % 4)));
    f.fill_map(0x0C00, 1024, 0);
    f.map_entry(0x0C00 + 1, 0x2000 | 16);        // column 2, horizontal: 16 pixels right
    f.map_entry(0x0C00 + 32 + 2, 0x2000 | 8);    // column 3, vertical: 8 lines down
    f.map_entry(0x0C00 + 4, 0x4000 | 16);        // column 5: BG2 only (mode 6 has none)
    f.frame();
    for (int line = 1; line <= 16; line++)
        for (int x = 0; x < 64; x++) {
            const int column = x >> 3;
            int hires_x = 2 * x + 1, map_y = line;
            if (column == 2) hires_x += 2 * 16;
            if (column == 3) map_y += 8;
            const int k = (((hires_x >> 4) & 31) + ((map_y >> 3) & 31)) % 4;
            const int p = 2 * k + 1 + ((hires_x >> 3) & 1);
            ASSERT_EQ(f.px(x, line), expect_rgb(pal_color(p))) << "x " << x << " line " << line;
        }
}

}  // namespace
