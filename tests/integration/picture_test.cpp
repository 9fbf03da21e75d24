// A picture set up by DMA reaches the host frame buffer after one frame: the ROM loads palette,
// tiles and tilemap in its first V-blank; the draw replays the frame's register journal line by
// line. The expected pixels follow from the ROM's data rules and the hardware's colour
// expansion, not from the renderer.
#include <gtest/gtest.h>

#include "console/ppu.h"
#include "console/snes.h"
#include "integration/support/int_harness.h"

namespace {

// 15-bit BGR to the frame buffer's 0x00RRGGBB at full brightness: each 5-bit component c
// becomes (c << 3) | (c >> 2).
uint32_t expand(uint16_t bgr) {
    auto e = [](unsigned c) { return (c << 3) | (c >> 2); };
    return e(bgr & 31) << 16 | e((bgr >> 5) & 31) << 8 | e((bgr >> 10) & 31);
}

// The ROM's picture at BG coordinates (x, y).
uint32_t expected_pixel(int x, int y) { return expand(int_still_picture_colour(x, y)); }

// Compares picture lines first..224 with the rule and requires lines 1..first-1 to be black
// (forced blank clears its rows); returns the number of wrong pixels, reporting a few.
int check_frame(int first, const std::string& ppm) {
    const uint32_t* fb = int_frame_buffer();
    int wrong = 0;
    for (int row = 0; row < kIntHeight; row++) {
        int line = row + 1;   // buffer row = picture line - 1; BG row = line + VOFS (0)
        for (int x = 0; x < kIntWidth; x++) {
            uint32_t want = line < first ? 0 : expected_pixel(x, line);
            if (fb[row * kIntWidth + x] != want && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << row << ") is " << std::hex << fb[row * kIntWidth + x]
                              << ", want " << want << "; picture in " << ppm;
        }
    }
    return wrong;
}

TEST(Picture, ExpectedPixelRule) {
    EXPECT_EQ(expected_pixel(11, 1), 0xFF0000u) << "colour 0: the backdrop";
    EXPECT_EQ(expected_pixel(8, 1), 0x00FF00u);
    EXPECT_EQ(expected_pixel(9, 1), 0x0000FFu);
    EXPECT_EQ(expected_pixel(10, 1), 0xFFFFFFu);
    EXPECT_EQ(expected_pixel(0, 1), 0x00FF00u) << "tile 2";
}

// Power-on leaves the beam at line 0, so the first frame runs the set-up on visible lines: the
// lines drawn before the screen came on are black, every later one shows the picture. The
// second frame shows it whole, and a third the same.
TEST(Picture, DmaSetUpShowsAfterOneFrame) {
    std::vector<uint8_t> rom = int_read_rom("int_picture.sfc");
    ASSERT_FALSE(rom.empty()) << "int_picture.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    int_run_frames(1);
    int on_line = s->wram[0x10] | (s->wram[0x11] & 1) << 8;
    ASSERT_LT(on_line, 200) << "the set-up is a few DMA transfers long";
    // A write during line V takes effect from line V + 1 on; the latch and the write may
    // straddle a line end, so line V + 1 is not looked at.
    std::string first_ppm = int_write_ppm("int_picture_first_frame.ppm");
    const uint32_t* fb = int_frame_buffer();
    for (int row = 0; row < on_line; row++)
        for (int x = 0; x < kIntWidth; x++) ASSERT_EQ(fb[row * kIntWidth + x], 0u) << x << ", " << row;
    int wrong = 0;
    for (int row = on_line + 1; row < kIntHeight; row++)
        for (int x = 0; x < kIntWidth; x++)
            if (fb[row * kIntWidth + x] != expected_pixel(x, row + 1) && wrong++ < 5)
                ADD_FAILURE() << "first frame pixel (" << x << ", " << row << ")";
    EXPECT_EQ(wrong, 0);

    int_run_frames(1);
    std::string ppm = int_write_ppm("int_picture.ppm");
    EXPECT_FALSE(ppm.empty());
    EXPECT_EQ(check_frame(1, ppm), 0);
    uint32_t second = int_fnv(fb, sizeof(uint32_t) * kIntWidth * kIntHeight);
    int_run_frames(1);
    EXPECT_EQ(int_fnv(fb, sizeof(uint32_t) * kIntWidth * kIntHeight), second);
}

}  // namespace
