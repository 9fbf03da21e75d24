// Sprites: sizes, the 32-sprite and 34-sliver limits and their flags, rotation, flips, the
// 9-bit X, and the motion pre-pass.
#include "console/support/ppu_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint16_t obj_color(int palette, int pixel) { return (uint16_t)(((palette * 4 + 1) & 31) | ((pixel * 2) << 5) | (7 << 10)); }

// OBJ chars at 0x0000: every tile solid with pixel value 1, palettes 0-7 distinct.
void obj_scene(PpuFixture& f, uint8_t obsel, uint32_t flags = kPpuRenderLayered) {
    f.reg(0x00, 0x0F);
    f.reg(0x01, obsel);
    f.reg(0x05, 0x01);
    f.reg(0x2C, 0x10);
    for (int t = 0; t < 512; t++) f.solid_tile((uint32_t)t * 16, 4, 1);
    f.color(0, 0);
    for (int p = 0; p < 8; p++)
        for (int v = 1; v < 16; v++) f.color(128 + p * 16 + v, obj_color(p, v));
    (void)flags;
}

// Columns of `line` that show palette `p`'s pixel 1.
int count_palette(const PpuFixture& f, int line, int p) {
    int n = 0;
    for (int x = 0; x < 256; x++) n += f.px(x, line) == expect_rgb(obj_color(p, 1));
    return n;
}

TEST(PpuObj, SizesBySelection) {
    // Width x height of the small and large size per OBSEL setting; 6 and 7 are rectangular.
    const int sizes[8][2][2] = {
        {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
        {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}},
    };
    for (uint32_t flags : {kPpuRenderLayered, 0u}) {
        for (int sel = 0; sel < 8; sel++) {
            for (int large = 0; large < 2; large++) {
                SCOPED_TRACE(testing::Message() << "flags " << flags << " setting " << sel << " large " << large);
                PpuFixture f(0, flags);
                obj_scene(f, (uint8_t)(sel << 5));
                f.sprite(0, 100, 20, 0, 0x02, large);   // palette 1
                f.frame();
                const int w = sizes[sel][large][0], h = sizes[sel][large][1];
                int lines = 0;
                for (int l = 1; l <= 224; l++) lines += count_palette(f, l, 1) > 0;
                EXPECT_EQ(lines, h);
                EXPECT_EQ(count_palette(f, 21, 1), w);
                EXPECT_EQ(count_palette(f, 20 + h, 1), w);   // the last row
                EXPECT_EQ(f.px(100, 21), expect_rgb(obj_color(1, 1)));   // Y 20 shows from line 21
                EXPECT_EQ(f.px(100, 20), expect_rgb(0));
                EXPECT_EQ(f.px(100 + w, 21), expect_rgb(0));
            }
        }
    }
}

// The tiles of a large sprite are taken from its page of 16x16 tiles: columns and rows of
// tiles both wrap inside it.
TEST(PpuObj, LargeSpriteTilesWrapInsideTheirPage) {
    PpuFixture f;
    obj_scene(f, 0x00);   // 8x8 / 16x16
    f.solid_tile(0x00 * 16, 4, 2);
    f.solid_tile(0x01 * 16, 4, 2);
    f.solid_tile(0x100 * 16, 4, 3);   // the next page: must never show
    f.solid_tile(0x101 * 16, 4, 3);
    f.solid_tile(0x0F * 16, 4, 4);    // right of $FE's column in its page: $F0 and $00
    f.solid_tile(0xFF * 16, 4, 5);
    f.sprite(0, 40, 30, 0xF0, 0x00, true);
    f.sprite(1, 80, 30, 0xFF, 0x00, true);
    f.frame();
    for (int x = 0; x < 16; x++) {
        EXPECT_EQ(f.px(40 + x, 31), expect_rgb(obj_color(0, 1))) << x;    // $F0, $F1
        EXPECT_EQ(f.px(40 + x, 39), expect_rgb(obj_color(0, 2))) << x;    // $00, $01, not $100
    }
    // Tile $FF: columns $FF then $F0, rows $FF then $0F ($F0's row wraps to $00, column to $0F).
    EXPECT_EQ(f.px(80, 31), expect_rgb(obj_color(0, 5)));
    EXPECT_EQ(f.px(88, 31), expect_rgb(obj_color(0, 1)));
    EXPECT_EQ(f.px(80, 39), expect_rgb(obj_color(0, 4)));
    EXPECT_EQ(f.px(88, 39), expect_rgb(obj_color(0, 2)));
}

// A rectangular sprite flipped vertically has each of its two square halves turned upside down
// in its own place: the row shown on sprite line dy is dy XOR (width - 1).
TEST(PpuObj, RectangularSpritesFlipEachSquareHalf) {
    // 16x32: four rows of tiles; row r of the sprite shows value 1 + 2 * (r / 8) + ((r % 8) >= 4).
    auto value = [](int r) { return 1 + 2 * (r / 8) + ((r % 8) >= 4 ? 1 : 0); };
    struct Case {
        int dy;
        int row_unflipped, row_flipped;
    };
    const Case cases[] = {{0, 0, 15}, {7, 7, 8}, {8, 8, 7}, {15, 15, 0}, {16, 16, 31}, {23, 23, 24}, {31, 31, 16}};
    for (uint32_t flags : {kPpuRenderLayered, 0u}) {
        PpuFixture f(0, flags);
        obj_scene(f, 0xC0);   // setting 6: 16x32 small
        for (int k = 0; k < 4; k++) {
            uint8_t px[64];
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 8; c++) px[r * 8 + c] = (uint8_t)value(k * 8 + r);
            f.tile((uint32_t)(k * 16) * 16, 4, px);
            f.tile((uint32_t)(k * 16 + 1) * 16, 4, px);
        }
        f.sprite(0, 40, 20, 0x00, 0x00, false);
        f.sprite(1, 80, 20, 0x00, 0x80, false);   // vertical flip
        f.frame();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " dy " << c.dy);
            EXPECT_EQ(f.px(45, 21 + c.dy), expect_rgb(obj_color(0, value(c.row_unflipped))));
            EXPECT_EQ(f.px(85, 21 + c.dy), expect_rgb(obj_color(0, value(c.row_flipped))));
        }
    }
}

TEST(PpuObj, ThirtyTwoSpritesPerLine) {
    for (bool lifted : {false, true}) {
        PpuFixture f(0, kPpuRenderLayered | (lifted ? kPpuRenderNoSpriteLimit : 0));
        obj_scene(f, 0x00);
        for (int s = 0; s < 33; s++) f.sprite(s, s * 7, 50, 0, (uint8_t)((s == 32 ? 3 : 1) << 1), false);
        f.frame();
        // Sprites 0-31 (palette 1) cover x 0-224, each in front of the next. Sprite 32
        // (palette 3, x 224-231) is the 33rd in range: dropped unless the limit is lifted, and
        // then shown on the 7 columns sprite 31 leaves free.
        EXPECT_EQ(count_palette(f, 51, 3), lifted ? 7 : 0);
        EXPECT_EQ(count_palette(f, 51, 1), 225) << lifted;
        EXPECT_EQ((ppu_read_reg(f.ppu, 0x3E) >> 6) & 1, lifted ? 0 : 1);
        // The line-0 pass of the next frame clears the flag.
        ppu_run_line(f.ppu, 0);
        EXPECT_EQ(ppu_read_reg(f.ppu, 0x3E) & 0xC0, 0);
    }
}

TEST(PpuObj, ThirtyFourSliversPerLine) {
    for (bool lifted : {false, true}) {
        PpuFixture f(0, kPpuRenderLayered | (lifted ? kPpuRenderNoSpriteLimit : 0));
        obj_scene(f, 0x60);   // 16 / 32
        // Nine 32-pixel sprites, 36 slivers; sprite i at x = 28 i with palette i % 8.
        for (int s = 0; s < 9; s++) f.sprite(s, s * 28, 60, 0, (uint8_t)((s % 8) << 1), true);
        f.frame();
        // Drawing runs from sprite 8 to sprite 0: the 35th sliver is sprite 0's third column,
        // so sprite 0 keeps x 0-15 and x 16-27 show the backdrop.
        for (int x = 0; x < 28; x++) {
            uint32_t want = (x < 16 || lifted) ? expect_rgb(obj_color(0, 1)) : expect_rgb(0);
            ASSERT_EQ(f.px(x, 61), want) << lifted << " x " << x;
        }
        EXPECT_EQ(f.px(28, 61), expect_rgb(obj_color(lifted ? 0 : 1, 1)));
        EXPECT_EQ((ppu_read_reg(f.ppu, 0x3E) >> 7) & 1, lifted ? 0 : 1);
    }
}

// A sprite whose 9-bit X is 256 sits at screen X -256 and shows nothing, yet it is on its
// lines for the 32-sprite limit, and every one of its slivers counts toward the 34. At X 257
// (and anywhere else wholly left of the screen) a sprite is off the line for both.
TEST(PpuObj, SpriteAtX256CountsTowardBothLimits) {
    // 33 in range: sprite 0 at `x9`, sprites 1-32 as in ThirtyTwoSpritesPerLine one place on.
    struct RangeCase {
        int x9;
        bool lifted;
        bool sprite_32_drawn;
    };
    const RangeCase range_cases[] = {{256, false, false}, {257, false, true}, {256, true, true}};
    for (const RangeCase& c : range_cases) {
        SCOPED_TRACE(testing::Message() << "range, X " << c.x9 << " lifted " << c.lifted);
        PpuFixture f(0, kPpuRenderLayered | (c.lifted ? kPpuRenderNoSpriteLimit : 0));
        obj_scene(f, 0x00);
        f.sprite(0, c.x9, 50, 0, 2 << 1, false);
        for (int s = 1; s <= 32; s++) f.sprite(s, (s - 1) * 7, 50, 0, (uint8_t)((s == 32 ? 3 : 1) << 1), false);
        f.frame();
        EXPECT_EQ(count_palette(f, 51, 2), 0) << "nothing of sprite 0 shows";
        EXPECT_EQ(count_palette(f, 51, 3), c.sprite_32_drawn ? 7 : 0);
        EXPECT_EQ(count_palette(f, 51, 1), 218);   // sprites 1-31 cover x 0-217
        EXPECT_EQ((ppu_read_reg(f.ppu, 0x3E) >> 6) & 1, c.sprite_32_drawn ? 0 : 1);
    }
    // 32 slivers from sprites 0-7 (32x32) as in ThirtyFourSliversPerLine, and sprite 8 at `x9`.
    struct TimeCase {
        int x9;
        bool large;   // 4 slivers, else 2
        bool lifted;
        bool sprite_0_cut;
    };
    const TimeCase time_cases[] = {
        {256, true, false, true}, {256, false, false, false}, {257, true, false, false}, {256, true, true, false}};
    for (const TimeCase& c : time_cases) {
        SCOPED_TRACE(testing::Message() << "time, X " << c.x9 << " large " << c.large << " lifted " << c.lifted);
        PpuFixture f(0, kPpuRenderLayered | (c.lifted ? kPpuRenderNoSpriteLimit : 0));
        obj_scene(f, 0x60);   // 16 / 32
        for (int s = 0; s < 8; s++) f.sprite(s, s * 28, 60, 0, (uint8_t)(s << 1), true);
        f.sprite(8, c.x9, 60, 0, 0, c.large);
        f.frame();
        // Slivers are taken from sprite 8 down: with 36 the 35th is sprite 0's third column.
        for (int x = 0; x < 28; x++) {
            const uint32_t want = (x < 16 || !c.sprite_0_cut) ? expect_rgb(obj_color(0, 1)) : expect_rgb(0);
            ASSERT_EQ(f.px(x, 61), want) << "x " << x;
        }
        EXPECT_EQ(f.px(28, 61), expect_rgb(obj_color(c.sprite_0_cut ? 1 : 0, 1)));
        EXPECT_EQ((ppu_read_reg(f.ppu, 0x3E) >> 7) & 1, c.sprite_0_cut ? 1 : 0);
    }
}

TEST(PpuObj, RotationPutsTheChosenSpriteInFront) {
    for (uint8_t oamaddh : {0x00, 0x80}) {
        PpuFixture f;
        obj_scene(f, 0x00);
        f.sprite(7, 40, 30, 0, 2 << 1, false);
        f.sprite(8, 40, 30, 0, 5 << 1, false);
        f.reg(0x02, 0x10);
        f.reg(0x03, oamaddh);
        f.frame();
        EXPECT_EQ(f.px(42, 32), expect_rgb(obj_color(oamaddh ? 5 : 2, 1))) << (int)oamaddh;
    }
}

// Evaluation order from every kind of start: the 32 sprites in range nearest the rotation
// start are drawn, the nearest in front, whatever part of the table they come from, and each
// only once. The other sprites sit on another line and must be passed over: with every third
// sprite on the line (43) the limit is reached, with every fifth (26) it is not.
TEST(PpuObj, RotationStartsAnywhereInTheTable) {
    for (int spacing : {3, 5}) {
        for (bool lifted : {false, true}) {
            for (int first : {0, 1, 40, 63, 64, 65, 100, 127}) {
                SCOPED_TRACE(testing::Message() << "spacing " << spacing << " lifted " << lifted << " first " << first);
                auto on_line = [spacing](int s) { return s % spacing == 1; };
                PpuFixture f(0, kPpuRenderLayered | (lifted ? kPpuRenderNoSpriteLimit : 0));
                obj_scene(f, 0x00);
                // Sprite s: 8x8 at x = 2 s, palette s % 8, tile s solid with pixel value s % 15 + 1.
                for (int s = 0; s < 128; s++) {
                    f.solid_tile((uint32_t)s * 16, 4, (uint8_t)(s % 15 + 1));
                    f.sprite(s, 2 * s, on_line(s) ? 70 : 120, (uint8_t)s, (uint8_t)((s % 8) << 1), false);
                }
                f.reg(0x02, (uint8_t)(first * 2));
                f.reg(0x03, 0x80);
                for (int l = 0; l <= 71; l++) f.line(l);   // the overflow flag as line 71 leaves it
                std::vector<int> drawn;   // in evaluation order
                for (int i = 0; i < 128; i++) {
                    int s = (first + i) & 127;
                    if (on_line(s) && (lifted || drawn.size() < 32)) drawn.push_back(s);
                }
                for (int x = 0; x < 256; x++) {
                    uint32_t want = expect_rgb(0);
                    for (int s : drawn) {
                        if (x >= 2 * s && x < 2 * s + 8) {
                            want = expect_rgb(obj_color(s % 8, s % 15 + 1));
                            break;
                        }
                    }
                    ASSERT_EQ(f.px(x, 71), want) << "x " << x;
                }
                int in_range = 0;
                for (int s = 0; s < 128; s++) in_range += on_line(s);
                EXPECT_EQ((ppu_read_reg(f.ppu, 0x3E) >> 6) & 1, !lifted && in_range > 32 ? 1 : 0);
            }
        }
    }
}

// Sprites follow OAM, the size setting and OBJ interlace line by line: a change made between
// two lines, through the OAM port or straight into OAM, decides which lines show the sprite
// from the next line on.
TEST(PpuObj, ChangesBetweenLinesMoveTheSpriteFromTheNextLine) {
    struct Case {
        const char* name;
        int at;              // the change comes before this line is drawn
        int what;            // 0 Y through the port, 1 Y into OAM, 2 size bit, 3 OBSEL, 4 OBJ interlace
        int value;
    };
    const Case cases[] = {
        {"Y through the port", 100, 0, 150},
        {"Y into OAM", 100, 1, 150},
        {"Y moved onto the line drawn next", 30, 1, 29},
        {"large size bit", 25, 2, 1},
        {"size setting", 25, 3, 0xC0},   // setting 6: 16x32 small
        {"OBJ interlace", 24, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PpuFixture f;
        obj_scene(f, 0x00);   // 8x8 / 16x16
        int y = 20, height = 8;
        f.sprite(0, 60, y, 0, 1 << 1, false);
        std::vector<bool> shown(225);
        for (int l = 0; l <= 224; l++) {
            if (l == c.at) {
                switch (c.what) {
                case 0:
                    f.reg(0x02, 0);
                    f.reg(0x03, 0);
                    f.reg(0x04, 60);
                    f.reg(0x04, (uint8_t)c.value);
                    y = c.value;
                    break;
                case 1:
                    f.ppu->oam[1] = (uint8_t)c.value;
                    y = c.value;
                    break;
                case 2:
                    f.sprite(0, 60, y, 0, 1 << 1, true);
                    height = 16;
                    break;
                case 3:
                    f.reg(0x01, (uint8_t)c.value);
                    height = 32;
                    break;
                default:
                    f.reg(0x33, (uint8_t)c.value);
                    height = 4;
                    break;
                }
            }
            f.line(l);
            shown[l] = ((l - 1 - y) & 255) < height;
        }
        for (int l = 1; l <= 224; l++) ASSERT_EQ(count_palette(f, l, 1) > 0, shown[l]) << "line " << l;
    }
}

TEST(PpuObj, NineBitXFlipsAndPriorityAgainstBg) {
    PpuFixture f;
    obj_scene(f, 0x00);
    // A 16x16 sprite at X9 = 500 (screen -12) with a tile whose pixel value is column + 1 and
    // row-dependent: check the visible part and both flips.
    f.reg(0x01, 0x00);
    uint8_t px[64];
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) px[r * 8 + c] = (uint8_t)(c + 1 + (r & 1) * 8 > 15 ? 15 : c + 1 + (r & 1) * 8);
    f.tile(0x0000 + 3 * 16, 4, px);
    f.sprite(0, 500, 10, 3, 0x00, false);        // 8x8 at x -12: not visible
    f.sprite(1, 508, 10, 3, 0x00, false);        // x -4: columns 4-7 at x 0-3
    f.sprite(2, 100, 10, 3, 0x40, false);        // horizontal flip
    f.sprite(3, 120, 10, 3, 0x80, false);        // vertical flip
    f.frame();
    for (int x = 0; x < 4; x++) EXPECT_EQ(f.px(x, 11), expect_rgb(obj_color(0, 4 + x + 1)));
    EXPECT_EQ(f.px(4, 11), expect_rgb(0));
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(f.px(100 + x, 11), expect_rgb(obj_color(0, 8 - x))) << x;          // row 0 reversed
        EXPECT_EQ(f.px(120 + x, 11), expect_rgb(obj_color(0, px[7 * 8 + x]))) << x;  // row 7 first
    }
}

TEST(PpuObj, MotionPrepassCountsDownFourFrames) {
    PpuFixture f;
    auto frame_prepass = [&] {
        ppu_obj_prepass(f.ppu, 0);
        ppu_obj_prepass(f.ppu, 224);
    };
    f.sprite(5, 50, 40, 1, 0, false);
    frame_prepass();
    EXPECT_EQ(f.ppu->obj_moving[5], 0);
    for (int i = 0; i < 3; i++) {
        f.sprite(5, 52 + 2 * i, 40, 1, 0, false);
        frame_prepass();
        EXPECT_EQ(f.ppu->obj_moving[5], 4);
    }
    int expected[] = {3, 2, 1, 0, 0};
    for (int e : expected) {
        frame_prepass();
        EXPECT_EQ(f.ppu->obj_moving[5], e);
    }
    // A change of tile is not motion: the sprite starts over.
    f.sprite(5, 60, 40, 2, 0, false);
    frame_prepass();
    EXPECT_EQ(f.ppu->obj_moving[5], 0);
    // A jump of 32 pixels is not motion either.
    f.sprite(5, 92, 40, 2, 0, false);
    frame_prepass();
    EXPECT_EQ(f.ppu->obj_moving[5], 0);
}

}  // namespace
