// Whole frames through the real runtime: start-up, the per-frame runner, the frame driver and
// the interpreter bridge over the console, PPU and sound unit, with a title whose entry table
// is empty.
#include <gtest/gtest.h>

#include "console/machine.h"
#include "console/ppu.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "integration/support/int_harness.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_driver.h"
#include "runtime/runtime_machine.h"

namespace {

constexpr int kFrames = 12;

uint16_t wram16(const Snes* s, uint32_t at) { return uint16_t(s->wram[at] | s->wram[at + 1] << 8); }

Snes* boot_frames_rom() {
    std::vector<uint8_t> rom = int_read_rom("int_frames.sfc");
    if (rom.empty()) return nullptr;
    return int_boot(rom, int_test_title());
}

// The first frame starts at the RESET vector and enters no NMI; every later frame enters the
// handler once, whose count and table the test predicts from the frame number alone.
TEST(Frames, NmiHandlerRunsOncePerFrameAfterTheFirst) {
    Snes* s = boot_frames_rom();
    ASSERT_NE(s, nullptr) << "int_frames.sfc was not built";
    int_run_frames(kFrames);
    EXPECT_EQ(runtime_frame_counter(), uint32_t(kFrames));
    EXPECT_EQ(wram16(s, 0x0000), kFrames - 1) << "NMI entries";
    for (int k = 1; k <= kFrames - 1; k++) EXPECT_EQ(wram16(s, 0x0200 + 2 * k), k ^ 0xA5A5) << k;
    EXPECT_EQ(wram16(s, 0x0200 + 2 * kFrames), 0) << "no entry beyond the last frame";
    EXPECT_TRUE(frame_driver_waiting(runtime_machine())) << "the main loop idles in WAI";
    EXPECT_EQ(g_cpu.master, s->master_clock) << "console and CPU meet at the frame end";
    EXPECT_EQ(s->v, 225) << "a frame ends at the start of V-blank";
    EXPECT_EQ(s->h, 0);
}

// Two runs of the same program from start-up end with the same WRAM and the same clock.
TEST(Frames, RunsAreRepeatable) {
    uint32_t wram_sum[2] = {};
    uint64_t clock[2] = {};
    for (int run = 0; run < 2; run++) {
        Snes* s = boot_frames_rom();
        ASSERT_NE(s, nullptr);
        int_run_frames(kFrames);
        wram_sum[run] = int_fnv(s->wram, kSnesWramSize);
        clock[run] = g_cpu.master;
    }
    EXPECT_EQ(wram_sum[0], wram_sum[1]);
    EXPECT_EQ(clock[0], clock[1]);
    EXPECT_EQ(clock[0] % kSnesFrameCycles, clock[1] % kSnesFrameCycles);
}

// A console reset restarts the program at its RESET vector through the title's on-reset hook.
TEST(Frames, ConsoleResetRestartsTheProgram) {
    Snes* s = boot_frames_rom();
    ASSERT_NE(s, nullptr);
    int_run_frames(5);
    ASSERT_EQ(wram16(s, 0x0000), 4);
    runtime_console_reset(machine(), kRuntimeResetKeepSram);
    EXPECT_EQ(frame_driver_resume_pc(runtime_machine()), 0u);
    int_run_frames(3);
    EXPECT_EQ(wram16(s, 0x0000), 2) << "counted again from zero";
}

}  // namespace
