// The GSU's plotter through the whole runtime (gsu_plot.s): patterns under every colour depth
// and screen height, the pixels RPIX read back, and a picture the S-CPU shows on BG1. The
// expected bytes come from the screen layouts and the SNES planar format, written out here
// independently of the chip; the picture is also written as gsu_plot.ppm for a person to see.
// The picture program keeps running afterwards, so a save state lands in the middle of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/machine.h"
#include "console/snes.h"
#include "coprocessors/gsu.h"
#include "game/title.h"
#include "integration/support/int_harness.h"
#include "platform/platform.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_driver.h"
#include "services/savestate_file.h"

namespace {

struct Mode {
    uint8_t scmr;
    uint8_t por;
};
// The table of gsu_plot.s: mode k at screen base 24 + 4k KB.
const Mode kModes[] = {{0x00, 1}, {0x04, 1}, {0x20, 1}, {0x24, 1}, {0x01, 1}, {0x05, 1}, {0x21, 1},
                       {0x25, 1}, {0x03, 1}, {0x07, 1}, {0x23, 1}, {0x27, 1}, {0x02, 0x11}};

int planes_of(uint8_t scmr) { return (scmr & 3) == 0 ? 2 : (scmr & 3) == 3 ? 8 : 4; }

// Characters per screen column for the heights 128, 160 and 192; 0 for the OBJ layout (a
// height code of 3, or POR bit 4).
int column_height(const Mode& m) {
    const int code = ((m.scmr >> 5) & 1) * 2 + ((m.scmr >> 2) & 1);
    if (code == 3 || (m.por & 0x10)) return 0;
    return code == 0 ? 16 : code == 1 ? 20 : 24;
}

// The offset from the screen base of the byte holding bitplane `plane` of pixel (x, y): the
// screen's characters go down each column first, or, in the OBJ layout, row by row through
// 16 x 16-character quadrants (top left, top right, bottom left, bottom right). Inside a
// character of bpp * 8 bytes, planes 2n and 2n + 1 of row r are bytes 16n + 2r and 16n + 2r + 1.
uint32_t plane_byte(int x, int y, int plane, int planes, int column) {
    int character;
    if (column == 0) {
        const int quadrant = (y >= 128 ? 2 : 0) + (x >= 128 ? 1 : 0);
        character = quadrant * 256 + ((y & 127) / 8) * 16 + (x & 127) / 8;
    } else {
        character = (x / 8) * column + y / 8;
    }
    return uint32_t(character * planes * 8 + (plane / 2) * 16 + (y % 8) * 2 + plane % 2);
}

// Game-pak RAM as a region should hold it after `colour` was plotted over w x h pixels.
std::vector<uint8_t> expected_region(size_t size, int w, int h, int planes, int column, uint8_t (*colour)(int, int)) {
    std::vector<uint8_t> out(size, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int p = 0; p < planes; p++)
                if ((colour(x, y) >> p) & 1) out[plane_byte(x, y, p, planes, column)] |= uint8_t(0x80 >> (x % 8));
    return out;
}

uint8_t pattern_colour(int x, int y) { return uint8_t(3 * x + 5 * y); }
uint8_t picture_colour(int x, int y) { return uint8_t(((x >> 3) ^ (y >> 3)) & 15); }

uint32_t expand(uint16_t bgr) {
    auto e = [](unsigned c) { return (c << 3) | (c >> 2); };
    return e(bgr & 31) << 16 | e((bgr >> 5) & 31) << 8 | e((bgr >> 10) & 31);
}
uint16_t palette(int i) { return uint16_t((i * 2) | ((31 - i * 2) << 5) | (((i * 5) & 31) << 10)); }

// Booted once for the first two tests, up to the picture on screen ($1A = $5A) and one whole
// frame more with it on.
Snes* boot_plot() {
    static Snes* s = [] {
        Snes* booted = int_boot_until("gsu_plot.sfc", int_test_title(), 0x1A, 0x5A, 30);
        if (booted) int_run_frames(1);
        return booted;
    }();
    return s;
}

TEST(GsuPlot, PatternsUnderEveryDepthAndHeight) {
    Snes* s = boot_plot();
    ASSERT_NE(s, nullptr) << "gsu_plot.sfc was not built, did not boot or did not put its picture up";
    ASSERT_EQ(s->cart->sram_size, 131072u);
    for (size_t k = 0; k < std::size(kModes); k++) {
        const Mode& m = kModes[k];
        SCOPED_TRACE("mode " + std::to_string(k));
        const int planes = planes_of(m.scmr);
        const uint32_t base = uint32_t(24 + 4 * k) * 1024;
        std::vector<uint8_t> want = expected_region(4096, 24, 24, planes, column_height(m), pattern_colour);
        int wrong = 0;
        for (uint32_t i = 0; i < 4096; i++)
            if (s->cart->sram[base + i] != want[i] && wrong++ < 4)
                ADD_FAILURE() << "RAM $" << std::hex << base + i << " is " << int(s->cart->sram[base + i]) << ", want "
                              << int(want[i]);
        EXPECT_EQ(wrong, 0);
        const int points[4][2] = {{0, 0}, {5, 3}, {23, 23}, {16, 9}};
        for (int p = 0; p < 4; p++) {
            const uint32_t at = 0x5000 + 8 * uint32_t(k) + 2 * uint32_t(p);
            const uint16_t got = uint16_t(s->cart->sram[at] | s->cart->sram[at + 1] << 8);
            EXPECT_EQ(got, pattern_colour(points[p][0], points[p][1]) & ((1 << planes) - 1))
                    << "RPIX at (" << points[p][0] << ", " << points[p][1] << ")";
        }
    }
}

TEST(GsuPlot, PictureInRamAndOnScreen) {
    Snes* s = boot_plot();
    ASSERT_NE(s, nullptr);
    // The picture program runs again and again from here on, writing the same bytes.
    std::vector<uint8_t> want = expected_region(640 * 32, 256, 160, 4, 20, picture_colour);
    int wrong = 0;
    for (size_t i = 0; i < want.size(); i++)
        if (s->cart->sram[i] != want[i] && wrong++ < 4) ADD_FAILURE() << "RAM $" << std::hex << i;
    EXPECT_EQ(wrong, 0);

    const std::string ppm = int_write_ppm("gsu_plot.ppm");
    EXPECT_FALSE(ppm.empty());
    const uint32_t* fb = int_frame_buffer();
    wrong = 0;
    for (int row = 0; row < kIntHeight; row++) {
        const int y = row + 1;   // buffer row = picture line - 1; BG line = picture line
        for (int x = 0; x < kIntWidth; x++) {
            const int colour = y < 160 ? picture_colour(x, y) : 0;
            const uint32_t px = expand(palette(colour));
            if (fb[row * kIntWidth + x] != px && wrong++ < 4)
                ADD_FAILURE() << "pixel (" << x << ", " << row << ") is " << std::hex << fb[row * kIntWidth + x]
                              << ", want " << px << "; picture in " << ppm;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A save state taken while the GSU is in the middle of the picture: the frames after a load
// repeat the frames after the save, the GSU's registers and the game-pak RAM included.
TEST(GsuPlot, SaveAndLoadMidProgramResumeExactly) {
    Snes* s = int_boot_until("gsu_plot.sfc", &kKestravaGameInfo, 0x1A, 0x5A, 30);
    ASSERT_NE(s, nullptr);
    int_run_frames(1);
    SuperFx* g = s->cart->superfx;
    ASSERT_TRUE(g->sfr & kGsuSfrGo) << "the picture program runs across frames";
    const std::string path = std::string(KESTRAVA_BINARY_DIR) + "/gsu_plot_mid_program.sav";
    SaveFiles files;
    ASSERT_TRUE(savestate_write_file(files, *machine(), path.c_str())) << savestate_last_error(files);
    const uint16_t row_at_save = g->r[2].value;

    struct Point {
        uint32_t wram, sram;
        uint16_t r1, r2, r15;
        int64_t budget;
        uint64_t gsu_clock, master;
        bool operator==(const Point&) const = default;
    };
    auto point = [&] {
        return Point{int_fnv(s->wram, kSnesWramSize), int_fnv(s->cart->sram, s->cart->sram_size), g->r[1].value,
                     g->r[2].value, g->r[15].value, g->budget, g->last_master_clock, g_cpu.master};
    };
    int_run_frames(3);
    const Point first = point();
    ASSERT_NE(first.r2, row_at_save) << "the GSU moved on";
    // Scribble over the RAM the picture lives in, so only the load can put it back.
    for (uint32_t i = 0; i < 640 * 32; i += 7) s->cart->sram[i] ^= 0x5A;

    ASSERT_TRUE(savestate_load_file(files, *machine(), path.c_str())) << savestate_last_error(files);
    EXPECT_EQ(g->r[2].value, row_at_save);
    int_run_frames(3);
    EXPECT_EQ(point(), first) << "the same three frames, to the GSU's clock and budget";
    platform_remove(path);
}

}  // namespace
