// The widescreen controls that nothing in the program sets (HUD split and HUD sprites, reflect,
// stretch, range and split rules, margin shifts, wide-BG canvases), set here by hand. Expected
// pixels come from the fixture: every column of a layer has a colour of its own.
#include "console/support/ppu_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

uint16_t pal_color(int i) { return (uint16_t)((i & 31) | (((i >> 3) & 31) << 5) | (((i * 11 + 7) & 31) << 10)); }

// Mode 1, widths of 64. BG1 (4bpp, map 0x0400, chars 0x2000): map column k holds tile 1 with
// palette k % 8, tile 1's pixel j = j + 1, so map pixel column c shows CGRAM index
// (c / 8 % 8) * 16 + c % 8 + 1. BG3 (2bpp, map 0x0C00, chars 0x4000): map column k holds tile
// k % 3 + 1 (solid k % 3 + 1) with palette k / 3 % 8.
struct WideScene {
    PpuFixture f;
    explicit WideScene(bool margin_only = false) : f(64) {
        if (margin_only) ppu_set_extra_margin(f.ppu, 64);
        for (int i = 0; i < 256; i++) f.color(i, pal_color(i));
        f.reg(0x00, 0x0F);
        f.reg(0x05, 0x01);
        f.reg(0x07, 0x04);
        f.reg(0x09, 0x0C);
        f.reg(0x0B, 0x02);
        f.reg(0x0C, 0x04);
        uint8_t px[64];
        for (int i = 0; i < 64; i++) px[i] = (uint8_t)(i % 8 + 1);
        f.tile(0x2000 + 16, 4, px);
        for (int t = 1; t <= 3; t++) f.solid_tile(0x4000 + (uint32_t)t * 8, 2, (uint8_t)t);
        for (int row = 0; row < 32; row++)
            for (int k = 0; k < 32; k++) {
                f.map_entry(0x0400 + row * 32 + k, (uint16_t)(1 | ((k % 8) << 10)));
                f.map_entry(0x0C00 + row * 32 + k, (uint16_t)((k % 3 + 1) | ((k / 3 % 8) << 10)));
            }
    }
    static int bg1_index(int map_x) {
        int c = ((map_x % 256) + 256) % 256;
        return (c / 8 % 8) * 16 + c % 8 + 1;
    }
    static int bg3_index(int map_x) {
        int k = (((map_x % 256) + 256) % 256) / 8;
        return (k / 3 % 8) * 4 + k % 3 + 1;
    }
    uint32_t rgb(int index) const { return expect_rgb(pal_color(index)); }
};

TEST(PpuWideRules, HudSplitMovesTheStatusBarIntoTheMargins) {
    for (bool hud_mode : {true, false}) {
        WideScene s(/*margin_only=*/hud_mode);
        s.f.reg(0x2C, 0x04);   // BG3 only
        s.f.ppu->hud.hud_control = (uint8_t)((hud_mode ? 0x80 : 0) | 100);
        s.f.ppu->hud.hud_split_left = 32;
        s.f.ppu->hud.hud_split_right = 224;
        s.f.frame();
        for (int line : {1, 50, 99, 100, 150}) {
            for (int x = -64; x < 320; x++) {
                uint32_t want;
                if (line < 100) {
                    // [-64, -32) shows columns 0-31, [32, 224) stays, [288, 320) shows 224-255;
                    // the gaps show the backdrop.
                    if (x < -32) want = s.rgb(WideScene::bg3_index(x + 64));
                    else if (x < 32) want = s.rgb(0);
                    else if (x < 224) want = s.rgb(WideScene::bg3_index(x));
                    else if (x < 288) want = s.rgb(0);
                    else want = s.rgb(WideScene::bg3_index(x - 64));
                } else {
                    // BG3 never extends; without HUD mode the margins still show the backdrop,
                    // with extra widths of 0 they are black.
                    if (x >= 0 && x < 256) want = s.rgb(WideScene::bg3_index(x));
                    else want = hud_mode ? 0 : s.rgb(0);
                }
                ASSERT_EQ(s.f.px(x, line), want) << "hud mode " << hud_mode << " line " << line << " x " << x;
            }
        }
    }
}

TEST(PpuWideRules, HudSpritesMoveOutByTheMargin) {
    struct Case { int x9; int shown_x; };
    // Split columns 32 and 224: left of 32 moves left, from 224 on moves right, between stays.
    const Case cases[] = {{10, 10 - 64}, {100, 100}, {230, 230 + 64}};
    for (const Case& c : cases) {
        WideScene s(/*margin_only=*/true);
        s.f.reg(0x01, 0x03);   // OBJ chars 0x6000, 8x8
        s.f.solid_tile(0x6000 + 16, 4, 1);
        s.f.sprite(5, c.x9, 19, 1, 0x00, false);   // palette 0 pixel 1: CGRAM 129
        s.f.reg(0x2C, 0x10);
        PpuHudControls& h = s.f.ppu->hud;
        h.hud_control = 0x80;
        h.hud_split_left = 32;
        h.hud_split_right = 224;
        h.obj_hud_line_limit = 100;
        h.obj_hud1_first = 4;
        h.obj_hud1_count = 2;
        s.f.frame();
        for (int x = -64; x < 320; x++) {
            bool on = x >= c.shown_x && x < c.shown_x + 8;
            // A line with HUD sprites is composed over the whole margin: the backdrop shows there.
            uint32_t want = on ? s.rgb(129) : s.rgb(0);
            ASSERT_EQ(s.f.px(x, 24), want) << "sprite X " << c.x9 << " column " << x;
        }
    }
}

// Where a rule sends screen column dx of a widescreen line (margin 64) for its source column.
TEST(PpuWideRules, ReflectStretchRangeAndShiftRulesFillTheMargins) {
    constexpr int kNone = -100000;
    enum Rule { kReflect, kStretch, kRange3, kRange2Wrap, kMirror, kShift, kSplit, kWindowShift, kEdgeColumns };
    for (Rule rule : {kReflect, kStretch, kRange3, kRange2Wrap, kMirror, kShift, kSplit, kWindowShift, kEdgeColumns}) {
        WideScene s;
        s.f.reg(0x2C, 0x01);   // BG1 only, scroll 0
        PpuExtRules& x = s.f.ppu->ext;
        switch (rule) {
        case kReflect:
            x.reflect_line_start1[0] = 10;
            x.reflect_line_end1[0] = 20;
            x.reflect_col_start1[0] = 100;
            x.reflect_col_end1[0] = 140;
            break;
        case kStretch:
            x.stretch_line_start[2][0] = 10;
            x.stretch_line_end[2][0] = 20;
            x.stretch_count[2][0] = 2;
            x.stretch[2][0][0] = {0, 128, -64, 128};    // left half over 192 columns
            x.stretch[2][0][1] = {128, 256, 128, 320};  // right half likewise
            break;
        case kRange3:
            x.range_start[2][0] = 10;
            x.range_end[2][0] = 20;
            break;
        case kRange2Wrap:
            x.range_start[1][0] = 10;
            x.range_end[1][0] = 20;
            break;
        case kMirror:
            x.mirror_mask = 1;
            break;
        case kShift:
            x.shift_left[0] = 8;
            x.shift_right[0] = 16;
            break;
        case kSplit:
            x.split_line_start1[0] = 10;
            x.split_line_end1[0] = 20;
            x.split_left1[0] = 40;
            x.split_right1[0] = 200;
            break;
        case kWindowShift:
            // BG1 hidden inside window 1 [10, 100], whose edges move out by the widths.
            s.f.reg(0x2E, 0x01);
            s.f.reg(0x23, 0x02);
            s.f.reg(0x26, 10);
            s.f.reg(0x27, 100);
            x.window_shift_mask = 0x01;
            x.window_shift_flags = 0x01;
            break;
        case kEdgeColumns:
            s.f.ppu->fill_callback = [](Ppu*, int, int, void*) {};
            x.edge_left[0] = 16;
            x.edge_right[0] = 32;
            break;
        }
        s.f.frame();
        for (int dx = -64; dx < 320; dx++) {
            int src = dx;   // kNone: backdrop
            switch (rule) {
            case kReflect: {
                int t = ((dx - 100) % 80 + 80) % 80;
                src = 100 + (t < 40 ? t : 79 - t);
                break;
            }
            case kStretch:
                src = dx < 128 ? (dx + 64) * 128 / 192 : 128 + (dx - 128) * 128 / 192;
                break;
            case kRange3:
                src = std::min((dx + 64) * 256 / 384, 255);
                break;
            case kRange2Wrap:
                src = (dx + 256) % 256;
                break;
            case kMirror:
                src = dx < 0 ? -dx - 1 : dx > 255 ? 511 - dx : dx;
                break;
            case kShift:
                src = dx < 0 ? dx - 8 : dx > 255 ? dx + 16 : dx;
                break;
            case kSplit:
                if (dx < -24) src = dx + 64;
                else if (dx < 40) src = kNone;
                else if (dx < 200) src = dx;
                else if (dx < 264) src = kNone;
                else src = dx - 64;
                break;
            case kWindowShift:
                if (dx >= 10 - 64 && dx <= 100 + 64) src = kNone;
                break;
            case kEdgeColumns:
                if (dx < 16 || dx >= 224) src = kNone;
                break;
            }
            uint32_t want = src == kNone ? s.rgb(0) : s.rgb(WideScene::bg1_index(src));
            ASSERT_EQ(s.f.px(dx, 15), want) << "rule " << rule << " column " << dx;
            // Lines the rule does not cover extend natively (the mirror mask and shifts cover all).
            if (rule != kMirror && rule != kShift && rule != kWindowShift && rule != kEdgeColumns) {
                ASSERT_EQ(s.f.px(dx, 30), s.rgb(WideScene::bg1_index(dx))) << "rule " << rule << " column " << dx;
            }
        }
    }
}

TEST(PpuWideRules, CanvasKeepsTilesWrittenNearTheirScroll) {
    WideScene s;
    s.f.reg(0x2C, 0x01);
    ASSERT_TRUE(wide_bg_enable(0, 0x0400, false, false));
    WideBgCanvas* c = wide_bg_canvas(0);
    c->source = s.f.ppu->vram;
    c->origin = 64;   // canvas column of map column 0 at scroll 0
    EXPECT_FALSE(wide_bg_active(0)) << "a canvas without data is not asked";
    // The game scrolls right by 32 tiles and writes map column 0, row 0 with palette 7; that
    // word lands on canvas column 64 + 32 (map column 32 of the scrolled picture).
    c->scroll = 256;
    s.f.reg(0x15, 0x80);
    s.f.reg(0x16, 0x00);
    s.f.reg(0x17, 0x04);
    s.f.reg(0x18, 0x01);
    s.f.reg(0x19, 0x1C);   // tile 1, palette 7
    EXPECT_TRUE(wide_bg_active(0));
    EXPECT_EQ(c->written_count, 1u);
    // The map itself gets its old word back behind the recorder's back, so only the canvas
    // still holds palette 7. Drawn at scroll 0, the right margin's first tile (screen 256-263)
    // is canvas column 64 + 32: the written word; every other margin tile falls back to the map.
    s.f.map_entry(0x0400, 1);
    s.f.frame();
    for (int dx = -64; dx < 320; dx++) {
        int map_x = ((dx % 256) + 256) % 256;
        int pal = (dx >= 256 && dx < 264) ? 7 : map_x / 8 % 8;
        ASSERT_EQ(s.f.px(dx, 1), s.rgb(pal * 16 + map_x % 8 + 1)) << "column " << dx;
    }
    // Map row 0 shows on lines 1-7; each of them fetched that one tile from the canvas.
    EXPECT_EQ(c->counters.canvas, 7u);
    wide_bg_disable(0);
    EXPECT_FALSE(wide_bg_active(0));
}

TEST(PpuWideRules, CanvasExtrapolatesRepeatingRowsOrFills) {
    PpuFixture f(0);
    ASSERT_TRUE(wide_bg_enable(1, 0x0800, false, true));
    WideBgCanvas* c = wide_bg_canvas(1);
    c->source = f.ppu->vram;
    // Row 0 repeats every 8 columns; row 1 never repeats.
    for (int k = 0; k < 32; k++) {
        f.map_entry(0x0800 + k, (uint16_t)(100 + k % 8));
        f.map_entry(0x0800 + 32 + k, (uint16_t)(200 + k));
    }
    EXPECT_EQ(wide_bg_fetch_offscreen_tile(1, -8, 0, 0, 0x0800, 0xAAAA), 107) << "column -1 of an 8-period row";
    EXPECT_EQ(wide_bg_fetch_offscreen_tile(1, 256 + 24, 3, 0, 0x0800, 0xAAAA), 103);
    EXPECT_EQ(wide_bg_fetch_offscreen_tile(1, -8, 8, 0, 0x0800, 0xAAAA), 0xAAAA) << "no period: the default";
    c->fill_plus_one = 0x1235;
    EXPECT_EQ(wide_bg_fetch_offscreen_tile(1, -8, 8, 0, 0x0800, 0xAAAA), 0x1234) << "then the fill value";
    EXPECT_EQ(c->counters.extrapolated, 2u);
    EXPECT_EQ(c->counters.fallback, 1u);
    EXPECT_EQ(c->counters.filled, 1u);
    EXPECT_EQ(wide_bg_canvas(2), nullptr);
    wide_bg_disable(1);
}

}  // namespace

namespace {

// Mode 7 field of tile 1 everywhere; tile 1's pixel (px, py) = px + 1 + 8 * (py & 1).
void hd_scene(PpuFixture& f, uint16_t scale_a) {
    for (int i = 0; i < 256; i++) f.color(i, pal_color(i));
    f.reg(0x00, 0x0F);
    f.reg(0x05, 0x07);
    f.reg(0x2C, 0x01);
    for (int i = 0; i < 128 * 128; i++) f.ppu->vram[i] = (uint16_t)((f.ppu->vram[i] & 0xFF00) | 1);
    for (int p = 0; p < 64; p++) {
        uint16_t& w = f.ppu->vram[64 + p];
        w = (uint16_t)((w & 0x00FF) | ((p % 8 + 1 + 8 * ((p / 8) & 1)) << 8));
    }
    f.reg16(0x1B, scale_a);
    f.reg16(0x1C, 0);
    f.reg16(0x1D, 0);
    f.reg16(0x1E, scale_a);
}

TEST(PpuWideRules, HdMode7LineSamplesBetweenPicturePixels) {
    struct Case { uint16_t a; int mode; bool match; };
    // Identity and a 2x zoom sample the field at fractional positions; mode 1 copies the
    // picture line into the blocks; a target of the wrong width is cleared.
    const Case cases[] = {{0x0100, 7, true}, {0x0080, 7, true}, {0x0100, 1, true}, {0x0080, 7, false}};
    for (const Case& c : cases) {
        PpuFixture f(0, 0);
        hd_scene(f, c.a);
        if (c.mode != 7) f.reg(0x05, (uint8_t)c.mode);
        const int s = 2, tw = c.match ? 256 : 200;
        std::vector<uint32_t> target((size_t)tw * s * 224 * s, 0xDEADBEEF);
        f.ppu->hd_target = PpuHdTarget{target.data(), (uint32_t)(tw * s * 4), (uint32_t)tw, 224, (uint32_t)s, {}};
        f.frame();
        for (int line : {1, 77, 224}) {
            for (int x = 0; x < tw; x++) {
                for (int j = 0; j < s; j++) {
                    for (int i = 0; i < s; i++) {
                        uint32_t got = target[(size_t)((line - 1) * s + j) * tw * s + x * s + i];
                        uint32_t want;
                        if (!c.match) {
                            want = 0;
                        } else if (c.mode != 7) {
                            want = f.px(x, line);
                        } else {
                            double k = c.a / 256.0;
                            int u = (int)std::floor(k * (x + i / 2.0)), v = (int)std::floor(k * (line + j / 2.0));
                            want = expect_rgb(pal_color(u % 8 + 1 + 8 * ((v % 8) & 1)));
                        }
                        ASSERT_EQ(got, want) << "a " << c.a << " mode " << c.mode << " line " << line << " x " << x
                                             << " sample " << i << "," << j;
                    }
                }
            }
        }
    }
}

}  // namespace
