// Mode 7, the widescreen extension and the agreement of the two renderers.
// Expected pixels come from the fixture's tiles, palettes and maps; two cases also write a PPM.
#include "console/support/ppu_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Colour i puts its low five bits in red and bits 3-7 in green, so the 256 entries all differ and
// a wrong index shows up as a wrong pixel. Entry 9 is red 9, green 1, blue (99 + 7) & 31 = 10.
// Entry 0 has blue 7, so the backdrop never equals the plain 0 that some margins are checked for.
uint16_t pal_color(int i) { return (uint16_t)((i & 31) | (((i >> 3) & 31) << 5) | (((i * 11 + 7) & 31) << 10)); }

void load_palette(PpuFixture& f) {
    for (int i = 0; i < 256; i++) f.color(i, pal_color(i));
}

// Mode 7 field: every map cell tile 1; tile 1's pixel (px, py) = px + 1 + 8 * (py & 1); tile 0
// solid 9 + 100.
void mode7_scene(PpuFixture& f, uint8_t m7sel) {
    load_palette(f);
    f.reg(0x00, 0x0F);
    f.reg(0x05, 0x07);
    f.reg(0x2C, 0x01);
    // Mode 7 shares each word: the low byte is a map cell and the high byte a tile pixel. This
    // loop and the next therefore each keep the other's half of the word.
    for (int i = 0; i < 128 * 128; i++) f.ppu->vram[i] = (uint16_t)((f.ppu->vram[i] & 0xFF00) | 1);
    for (int p = 0; p < 64; p++) {
        // Tile 0 is on no map cell, so its colour 109 can only appear where the field is filled
        // from outside.
        uint16_t& w0 = f.ppu->vram[p];
        w0 = (uint16_t)((w0 & 0x00FF) | (109 << 8));
        uint16_t& w1 = f.ppu->vram[64 + p];
        w1 = (uint16_t)((w1 & 0x00FF) | ((p % 8 + 1 + 8 * ((p / 8) & 1)) << 8));
    }
    f.reg(0x1A, m7sel);
    // The matrix entries are 8.8 fixed point, so 0x0100 is 1.0. With B and C at 0 this is the
    // identity, which the tests rely on or override afterwards.
    f.reg16(0x1B, 0x0100);
    f.reg16(0x1C, 0);
    f.reg16(0x1D, 0);
    f.reg16(0x1E, 0x0100);
}

// Palette index of a field position, matching the pattern of tile 1: texel(9, 3) = 1 + 1 + 8 = 10.
// Both arguments must be non-negative, because % keeps the sign of a negative left operand;
// callers reduce first.
int texel(int tx, int ty) { return tx % 8 + 1 + 8 * ((ty % 8) & 1); }

TEST(PpuMode7, OutsideTheFieldWrapsFillsOrShowsNothing) {
    struct Case { uint8_t m7sel; int outside; };   // -1: backdrop
    // Here -2 stands for wrapping, -1 for the backdrop and 109 for the solid colour of tile 0.
    const Case cases[] = {{0x00, -2}, {0x80, -1}, {0xC0, 109}};
    for (const Case& c : cases) {
        PpuFixture f(0, kPpuRenderLayered);   // modes 4-7 always take the per-pixel path
        mode7_scene(f, c.m7sel);
        // The scroll is a 13-bit signed value, so -64 is written as 0x2000 - 0x40 = 0x1FC0.
        f.reg16(0x0D, 0x1FC0);   // M7HOFS = -64: screen columns 0-63 lie left of the field
        f.frame();
        for (int line : {1, 50, 224}) {
            for (int x = 0; x < 256; x++) {
                int X = x - 64;   // field position with an identity matrix
                int want_index;
                // The field is 1024 pixels wide, a multiple of 8, so a wrapped position keeps its
                // column within the tile. X = -3 gives (-3 + 8) % 8 = 5, the same as field column
                // 1021.
                if (X >= 0 || c.outside == -2) want_index = texel((X % 8 + 8) % 8, line);
                else if (c.outside == -1) want_index = 0;
                else want_index = c.outside;
                ASSERT_EQ(f.px(x, line), expect_rgb(pal_color(want_index))) << (int)c.m7sel << " x " << x << " line " << line;
            }
        }
    }
}

TEST(PpuMode7, MatrixScalesAndFlips) {
    PpuFixture f(0, 0);
    mode7_scene(f, 0x01);             // X flip
    f.reg16(0x1B, 0x0200);            // A = 2: two texels per column
    f.frame();
    for (int x = 0; x < 256; x++) {
        int X = 2 * (255 - x);
        ASSERT_EQ(f.px(x, 3), expect_rgb(pal_color(texel(X % 8, 3)))) << x;
    }
}

TEST(PpuWide, WidthsClampAndSetTheRowLength) {
    PpuFixture f;
    ppu_set_extra_width(f.ppu, 300);
    EXPECT_EQ(f.ppu->extra_left, 272);
    EXPECT_EQ(f.ppu->extra_right, 272);
    EXPECT_EQ(f.ppu->margin, 272);
    ppu_set_extra_width(f.ppu, 0);
    EXPECT_EQ(f.ppu->margin, 0);
    // Set beforehand so that the last check can see the plain margin clear it. A plain margin
    // widens the row but leaves both extra widths at 0.
    f.ppu->ext.mirror_mask = 3;
    ppu_set_extra_margin(f.ppu, 64);
    EXPECT_EQ(f.ppu->margin, 64);
    EXPECT_EQ(f.ppu->extra_left + f.ppu->extra_right, 0);
    EXPECT_EQ(f.ppu->ext.mirror_mask, 0);
}

// Mode 1 with BG1 on a 512-wide map whose tile column k shows index (k / 8) * 16 + k % 8 + 1.
void column_scene(PpuFixture& f, uint8_t tm) {
    load_palette(f);
    f.reg(0x00, 0x0F);
    f.reg(0x05, 0x01);
    f.reg(0x07, 0x01);   // map 0x0000, 64 wide
    f.reg(0x09, 0x10);   // BG3 map 0x1000
    f.reg(0x0B, 0x02);
    f.reg(0x0C, 0x03);   // BG3 chars 0x3000
    // A 4-bit tile takes 16 words, so tile v starts at 0x2000 + v * 16. Tile 0 is left alone and
    // the map uses tiles 1 to 8.
    for (int v = 1; v <= 8; v++) f.solid_tile(0x2000 + (uint32_t)v * 16, 4, (uint8_t)v);
    for (int half = 0; half < 2; half++)
        for (int row = 0; row < 32; row++)
            for (int col = 0; col < 32; col++) {
                // A 64-wide map is two 32x32 screens one after the other, so columns 32-63 start
                // 1024 words later. Column 37 is half 1, col 5: tile 6 with palette 4 (bits
                // 10-12), which shows index 4 * 16 + 6 = 70.
                int k = half * 32 + col;
                f.map_entry((uint32_t)(half * 1024 + row * 32 + col), (uint16_t)((k % 8 + 1) | ((k / 8) << 10)));
            }
    // BG3 tiles are 2-bit and take 8 words, so this is tile 1, the one the map fill below names.
    // It shows palette index 3.
    f.solid_tile(0x3000 + 8, 2, 3);
    f.fill_map(0x1000, 1024, 1);
    f.reg(0x2C, tm);
}

TEST(PpuWide, LayersFillTheMargins) {
    PpuFixture f(64);
    ASSERT_EQ(f.width(), 384);
    column_scene(f, 0x11);
    f.reg(0x01, 0x03);   // OBJ chars at 0x6000, clear of the maps
    for (int t = 0; t < 16; t++) f.solid_tile(0x6000 + (uint32_t)t * 16, 4, 2);
    // Sprite palettes start at entry 128, so this is colour 2 of the first one, the value the
    // sprite tiles hold.
    f.color(128 + 2, 0x7C1F);
    f.sprite(0, 300, 20, 0, 0x30, false);   // in the right margin, in front of BG1
    f.sprite(1, 330, 20, 0, 0x30, false);   // wraps to -182: beyond the left width
    f.frame();
    for (int x = -64; x < 320; x++) {
        // The map repeats every 512 pixels. Adding 512 first keeps the remainder non-negative: x =
        // -64 gives 448, map column 56.
        int mx = (x + 512) % 512;
        int k = mx >> 3;
        uint32_t want = expect_rgb(pal_color((k / 8) * 16 + k % 8 + 1));
        if (x >= 300 && x < 308) continue;
        ASSERT_EQ(f.px(x, 5), want) << x;
    }
    // The left margin shows map columns 448-511.
    EXPECT_EQ(f.px(-64, 5), expect_rgb(pal_color((56 / 8) * 16 + 56 % 8 + 1)));
    for (int x = 300; x < 308; x++) EXPECT_EQ(f.px(x, 21), expect_rgb(0x7C1F)) << x;
    for (int x = -64; x < 0; x++) ASSERT_NE(f.px(x, 21), expect_rgb(0x7C1F)) << x;
    f.write_ppm("ppu_wide_layers.ppm");
}

TEST(PpuWide, Bg3StaysInsideAndMarginsOfAPlainMarginAreBlack) {
    {
        PpuFixture f(64);
        column_scene(f, 0x04);   // BG3 only
        f.frame();
        uint32_t bg3 = expect_rgb(pal_color(3)), back = expect_rgb(pal_color(0));
        for (int x = -64; x < 320; x++) ASSERT_EQ(f.px(x, 9), (x >= 0 && x < 256) ? bg3 : back) << x;
    }
    {
        PpuFixture f(0);
        ppu_set_extra_margin(f.ppu, 64);
        // The fixture took its margin, buffer and pitch at construction with width 0. All three
        // must be redone by hand here, or rows would be written with the old length and px() would
        // look in the wrong place.
        f.margin = 64;
        f.fb.assign((size_t)f.width() * 224, 0xDEADBEEF);
        ppu_begin_drawing(f.ppu, f.fb.data(), (uint32_t)f.width() * 4, kPpuRenderLayered);
        column_scene(f, 0x01);
        f.frame();
        for (int x = -64; x < 320; x++) {
            if (x >= 0 && x < 256) ASSERT_NE(f.px(x, 9), 0u) << x;
            else ASSERT_EQ(f.px(x, 9), 0u) << x;
        }
    }
}

TEST(PpuWide, WindowsTouchingTheEdgeCoverTheMargin) {
    for (int wh0 : {0, 1}) {
        PpuFixture f(64);
        column_scene(f, 0x01);
        // Window 1 is switched on for BG1 and, through 0x2E, hides BG1 inside it. A window from 0
        // to 100 also takes in the left margin, while one from 1 to 100 leaves it showing BG1.
        f.reg(0x23, 0x02);
        f.reg(0x26, (uint8_t)wh0);
        f.reg(0x27, 100);
        f.reg(0x2E, 0x01);
        f.frame();
        uint32_t back = expect_rgb(pal_color(0));
        EXPECT_EQ(f.px(-30, 4) == back, wh0 == 0) << wh0;
        EXPECT_EQ(f.px(50, 4), back);
        EXPECT_NE(f.px(150, 4), back);
    }
}

TEST(PpuWide, PerPixelModesAndMargins) {
    {
        PpuFixture f(64, kPpuRenderLayered);
        mode7_scene(f, 0x00);
        f.frame();
        for (int x = -64; x < 320; x++)
            ASSERT_EQ(f.px(x, 2), expect_rgb(pal_color(texel(((x % 8) + 8) % 8, 2)))) << x;
    }
    {
        PpuFixture f(64, kPpuRenderLayered);
        column_scene(f, 0x01);
        // The scene has selected mode 1, so the mode is changed after it. In mode 5 the margins
        // are expected to be black, unlike mode 7 above, which fills them.
        f.reg(0x05, 0x05);
        f.frame();
        for (int x = -64; x < 0; x++) ASSERT_EQ(f.px(x, 2), 0u);
        for (int x = 256; x < 320; x++) ASSERT_EQ(f.px(x, 2), 0u);
        EXPECT_NE(f.px(10, 2), 0u);
    }
}

TEST(PpuWide, LayerMaskHidesLayers) {
    uint8_t saved = g_ppu_layer_mask;
    // The mask uses the bit order of register 0x2C: 0x10 leaves only the sprites and 0x00 leaves
    // nothing but the backdrop.
    for (uint8_t mask : {0x10, 0x00}) {
        g_ppu_layer_mask = mask;
        PpuFixture f;
        column_scene(f, 0x11);
        f.reg(0x01, 0x03);
        for (int t = 0; t < 16; t++) f.solid_tile(0x6000 + (uint32_t)t * 16, 4, 2);
        f.color(130, 0x03E0);
        f.sprite(0, 10, 10, 0, 0, false);
        f.frame();
        EXPECT_EQ(f.px(12, 12), mask ? expect_rgb(0x03E0) : expect_rgb(pal_color(0)));
        EXPECT_EQ(f.px(100, 12), expect_rgb(pal_color(0)));
    }
    // The mask is a global that later tests would inherit. The checks above are EXPECT, not
    // ASSERT, so a failure still reaches this line.
    g_ppu_layer_mask = saved;
}

// Both renderers draw modes 0-3; on pseudo-random video memory and a table of register sets
// they must give the same picture. Left out are their documented differences: vertical
// mosaic, direct colour, mode-0 BG4 colour math, and mode-2 vertical offsets.
TEST(PpuAgree, RenderersMatchOnRandomVideoMemory) {
    struct Regs { uint8_t bgmode, tm, ts, cgwsel, cgadsub, w12sel, tmw, wobjsel; uint8_t sc[4]; uint16_t hofs, vofs; };
    const Regs sets[] = {
        {0x01, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, {0x00, 0x05, 0x0A, 0x0F}, 13, 7},
        {0x09, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, {0x03, 0x04, 0x08, 0x0C}, 300, 200},
        {0x31, 0x13, 0x04, 0x02, 0x43, 0x23, 0x01, 0x03, {0x01, 0x06, 0x0A, 0x00}, 5, 1000},
        {0x00, 0x1F, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, {0x00, 0x04, 0x08, 0x0C}, 77, 3},
        {0xF0, 0x17, 0x08, 0x02, 0x85, 0x00, 0x00, 0x00, {0x03, 0x04, 0x08, 0x0C}, 511, 511},
        {0x03, 0x13, 0x02, 0x02, 0x11, 0x00, 0x00, 0x00, {0x00, 0x06, 0x00, 0x00}, 9, 19},
        {0x23, 0x13, 0x10, 0x12, 0x51, 0xA0, 0x10, 0x00, {0x03, 0x06, 0x00, 0x00}, 600, 33},
        {0x01, 0x17, 0x17, 0x02, 0xFF, 0x08, 0x00, 0x00, {0x01, 0x05, 0x09, 0x0D}, 2, 2},
        {0x00, 0x1F, 0x00, 0x00, 0x00, 0x23, 0x0F, 0x00, {0x01, 0x02, 0x09, 0x0C}, 333, 45},
    };
    uint32_t seed = 12345;
    // A fixed generator rather than a library one, so that a failing set can be reproduced
    // exactly.
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (size_t i = 0; i < sizeof sets / sizeof sets[0]; i++) {
        const Regs& s = sets[i];
        PpuFixture a(0, kPpuRenderLayered), b(0, 0);
        for (PpuFixture* f : {&a, &b}) {
            // Reseeding for each fixture gives both the same memory contents, while adding i makes
            // every set different.
            seed = 777 + (uint32_t)i;
            for (int w = 0; w < kPpuVramWords; w++) f->ppu->vram[w] = (uint16_t)rnd();
            for (int c = 0; c < 256; c++) f->ppu->cgram[c] = (uint16_t)(rnd() & 0x7FFF);
            for (int o = 0; o < kPpuOamBytes; o++) f->ppu->oam[o] = (uint8_t)rnd();
            f->reg(0x00, 0x0F);
            f->reg(0x01, 0x22);
            f->reg(0x05, s.bgmode);
            // Bits 2-7 select the map base in steps of 0x400 words, so l << 4 moves each layer's
            // map up by a further 0x1000. In set 0, layer 1 gets 0x15: base 0x1400, 64 tiles wide.
            for (int l = 0; l < 4; l++) f->reg(0x07 + l, s.sc[l] | (uint8_t)(l << 4));
            f->reg(0x0B, 0x43);
            f->reg(0x0C, 0x65);
            for (int l = 0; l < 4; l++) {
                f->reg16(0x0D + 2 * l, (uint16_t)(s.hofs + l * 31));
                f->reg16(0x0E + 2 * l, (uint16_t)(s.vofs + l * 17));
            }
            f->reg(0x23, s.w12sel);
            f->reg(0x24, s.w12sel);
            f->reg(0x25, s.wobjsel);
            // The windows 30-140 and 90-230 overlap in 90-140, so the four ways of combining them,
            // which 0x2A and 0x2B select per layer, give different results.
            f->reg(0x26, 30);
            f->reg(0x27, 140);
            f->reg(0x28, 90);
            f->reg(0x29, 230);
            f->reg(0x2A, 0x1B);
            f->reg(0x2B, 0x06);
            f->reg(0x2C, s.tm);
            f->reg(0x2D, s.ts);
            f->reg(0x2E, s.tmw);
            f->reg(0x2F, s.tmw);
            f->reg(0x30, s.cgwsel);
            f->reg(0x31, s.cgadsub);
            // The top three bits choose the component and the low five its value, so these three
            // writes build the fixed colour red 10, green 5, blue 19.
            f->reg(0x32, 0x2A);
            f->reg(0x32, 0x45);
            f->reg(0x32, 0x93);
            f->frame();
        }
        int diffs = 0, first = -1;
        for (size_t p = 0; p < a.fb.size(); p++)
            if (a.fb[p] != b.fb[p]) {
                if (first < 0) first = (int)p;
                diffs++;
            }
        EXPECT_EQ(diffs, 0) << "set " << i << " first at line " << (first / 256 + 1) << " x " << first % 256;
        if (i == 2) a.write_ppm("ppu_agree_set2.ppm");
    }
}

}  // namespace

namespace {

TEST(PpuWide, CapturePlaneCopiesTheLayerAndKeepsThePicture) {
    PpuFixture plain, captured;
    // The filler's top byte is not 0xFF, so a pixel the capture missed cannot pass the full-alpha
    // check below.
    std::vector<uint32_t> plane(256 * 224, 0x12345678u);
    for (PpuFixture* f : {&plain, &captured}) column_scene(*f, 0x01);
    captured.ppu->capture_planes[0] = plane.data();
    captured.ppu->capture_pitch[0] = 256 * 4;
    captured.ppu->capture_rects[0] = PpuCaptureRect{0, 256, 0, 224, 0, 0, 0, 0};
    plain.frame();
    captured.frame();
    EXPECT_EQ(plain.fb, captured.fb);
    // Every captured pixel is BG1's colour with full alpha.
    for (int line : {1, 100, 224})
        for (int x = 0; x < 256; x += 5)
            ASSERT_EQ(plane[(size_t)(line - 1) * 256 + x], 0xFF000000u | plain.px(x, line)) << line << " " << x;
}

}  // namespace
