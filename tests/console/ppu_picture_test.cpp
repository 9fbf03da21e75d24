// A known picture through the whole console: the ppu_bars ROM sets up mode 1 with BG1 bars of
// 8-pixel columns (even map columns red, odd ones green), one 16x16 blue sprite of priority 3
// at X 100, Y 79, and a V-IRQ on line 100 that sets BG1HOFS to 4; its NMI sets the scroll back
// to 0. The frames run through the per-frame runner and the frame driver, the draw step replays
// the journal into a host frame buffer, and the pictures are written as "ppu_bars.ppm" and, at
// an extra width of 64 (384 columns), "ppu_bars_wide.ppm" into the build directory. Every
// expected pixel is worked out here from what the ROM writes.
#include "console/machine.h"
#include "console/ppu.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "runtime/frame_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kUnwritten = 0xDEADBEEF;

void run_frame(RuntimeMachine* rm) { frame_driver_run(rm); }
void draw() { frame_driver_draw(); }

void write_ppm(const std::vector<uint32_t>& fb, int width, const char* name) {
    std::string path = std::string(KESTRAVA_BINARY_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d 224\n255\n", width);
    for (uint32_t p : fb) {
        uint8_t rgb[3] = {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// The colour the ROM's picture has at screen x of picture line `line` (1-224).
uint32_t expected_pixel(int x, int line) {
    // Sprite 0: Y 79 covers OBJ lines 79-94, which are picture lines 80-95; X 100-115.
    if (line >= 80 && line <= 95 && x >= 100 && x < 116) return 0x0000FF;   // OBJ colour $7C00
    // BG1VOFS = $3FF makes line 1 show map row 0; the scroll of 4 written on line 100 shows
    // from line 101 on. Map column k holds tile 1 (pixel 1: $001F) for even k, tile 2 (pixel
    // 2: $03E0) for odd k.
    int hofs = line > 100 ? 4 : 0;
    int column = ((x + hofs) >> 3) & 31;
    return (column & 1) ? 0x00FF00 : 0xFF0000;
}

TEST(PpuPicture, BarsSpriteAndMidFrameScrollThroughTheWholeConsole) {
    std::vector<uint8_t> rom;
    ASSERT_TRUE(platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/ppu_bars.sfc", &rom)) << "ppu_bars.sfc was not built";
    static const GameInfo info = [] {
        GameInfo i{};
        i.id = "ppu_bars";
        i.run_frame = run_frame;
        i.draw = draw;
        return i;
    }();
    runtime_set_game_info(&info);
    Snes* snes = SnesInit(rom.data(), (uint32_t)rom.size());
    ASSERT_NE(snes, nullptr);
    ASSERT_NE(snes->ppu, nullptr);

    for (int extra : {0, 64}) {
        const int width = 256 + 2 * extra;
        std::vector<uint32_t> fb((size_t)width * 224, kUnwritten);
        int frames_drawn = 0;
        for (int frame = 0; frame < 6; frame++) {
            // What the host glue does every frame before the guest frame runs.
            ppu_begin_drawing(snes->ppu, fb.data(), (uint32_t)width * 4, kPpuRenderLayered);
            ppu_set_extra_width(snes->ppu, (uint16_t)extra);
            runtime_run_frame(machine(), 0);
            std::fill(fb.begin(), fb.end(), kUnwritten);
            if (info.draw) info.draw();
            if (fb[0] != kUnwritten) frames_drawn++;
        }
        ASSERT_GT(frames_drawn, 0) << "no frame reached the host frame buffer";
        uint8_t* wram = snes->wram ? snes->wram : runtime_wram();
        ASSERT_EQ(wram[0x10], 0xA5) << "the ROM did not finish its set-up";
        EXPECT_GE(wram[0x12] | (wram[0x13] << 8), 4) << "the NMI ran once per frame";

        write_ppm(fb, width, extra ? "ppu_bars_wide.ppm" : "ppu_bars.ppm");
        // With an extra width BG1 continues into both margins with its own scroll and map wrap.
        int wrong = 0;
        for (int line = 1; line <= 224; line++) {
            for (int x = -extra; x < 256 + extra; x++) {
                uint32_t got = fb[(size_t)(line - 1) * width + extra + x], want = expected_pixel(x, line);
                if (got != want && wrong++ < 8)
                    ADD_FAILURE() << "extra " << extra << " x " << x << " line " << line << ": " << std::hex << got
                                  << " want " << want;
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels differing from the picture the ROM sets up, extra width " << extra;
    }
}

}  // namespace
