// The console payload over real frames: save after N frames, run M, load, run M again; the
// machine ends in the same WRAM, VRAM and picture. The payload carries the console; the live
// CPU registers and clock travel beside it (the save-state file carries them in its own block),
// so the test keeps a copy of CpuState with the payload.
#include <gtest/gtest.h>

#include <vector>

#include "console/machine.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "integration/support/int_harness.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_driver.h"
#include "runtime/runtime_machine.h"
#include "base/savestate_stream.h"

namespace {

constexpr int kBefore = 6;   // N
constexpr int kAfter = 9;    // M

struct Sums {
    uint32_t wram, vram, frame;
    bool operator==(const Sums&) const = default;
};

Sums sums(const Snes* s) {
    return {int_fnv(s->wram, kSnesWramSize), int_fnv(s->ppu->vram, sizeof s->ppu->vram),
            int_fnv(int_frame_buffer(), sizeof(uint32_t) * kIntWidth * kIntHeight)};
}

std::vector<uint8_t> save(Snes* s) {
    std::vector<uint8_t> bytes = int_console_state(s);
    EXPECT_FALSE(bytes.empty()) << "the write failed or fell short of its measure";
    return bytes;
}

TEST(StateRoundTrip, SaveRunLoadRunEndsTheSame) {
    std::vector<uint8_t> rom = int_read_rom("int_moving.sfc");
    ASSERT_FALSE(rom.empty()) << "int_moving.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    int_run_frames(kBefore);
    ASSERT_EQ(s->wram[0x20], kBefore - 1) << "the NMI count moves";

    std::vector<uint8_t> payload = save(s);
    CpuState cpu = g_cpu;
    Sums at_save = sums(s);

    int_run_frames(kAfter);
    Sums first = sums(s);
    EXPECT_EQ(s->wram[0x20], kBefore + kAfter - 1);
    EXPECT_NE(first.wram, at_save.wram);
    EXPECT_NE(first.frame, at_save.frame) << "the picture scrolled";

    StateStream in = savestate_stream_for_memory_read(payload.data(), payload.size());
    snes_serialize(s, &in);
    ASSERT_FALSE(in.error);
    ASSERT_FALSE(snes_last_load_refused(machine()));
    g_cpu = cpu;
    s->master_clock = g_cpu.master;   // as the program's load puts the console's clock back
    EXPECT_EQ(sums(s).wram, at_save.wram);
    EXPECT_EQ(sums(s).vram, at_save.vram);
    EXPECT_EQ(s->wram[0x20], kBefore - 1);
    ASSERT_TRUE(frame_driver_waiting(runtime_machine())) << "both points are inside the idle loop";

    int_run_frames(kAfter);
    Sums second = sums(s);
    EXPECT_EQ(second, first);
    EXPECT_EQ(s->wram[0x20], kBefore + kAfter - 1);

    // Saving the same machine twice gives the same bytes.
    EXPECT_EQ(save(s), save(s));
}

}  // namespace
