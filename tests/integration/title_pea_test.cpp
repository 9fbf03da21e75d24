// The title's PEA workaround in real frames: the same program runs under the title's own hook
// table and under a test title; only the former zeroes Y at PEA #$C2AE, and only while its
// frames run.
#include <gtest/gtest.h>

#include "console/snes.h"
#include "game/title.h"
#include "integration/support/int_harness.h"
#include "runtime/interp_bridge.h"

namespace {

uint16_t wram16(const Snes* s, uint32_t at) { return uint16_t(s->wram[at] | s->wram[at + 1] << 8); }

struct PeaCase {
    uint32_t y_at, pushed_at;
    uint16_t y_before, operand;
    bool index16;
};
// The cases of bridge_pea.s, in order.
const PeaCase kCases[] = {
    {0x10, 0x12, 0x1234, 0xC2AE, true},
    {0x14, 0x16, 0x5678, 0xC2AF, true},
    {0x18, 0x1A, 0x9ABC, 0xAEC2, true},
    {0x1C, 0x1E, 0x0077, 0xC2AE, false},
};

void check_cases(const Snes* s, bool workaround) {
    ASSERT_EQ(wram16(s, 0x00), 0xBEEF) << "the program did not finish its cases";
    for (const PeaCase& c : kCases) {
        // The special case: Y is cleared before the push, and only for this one operand.
        const uint16_t y = (workaround && c.operand == 0xC2AE) ? 0 : c.y_before;
        EXPECT_EQ(wram16(s, c.y_at), c.index16 ? y : (y & 0xFF)) << std::hex << c.operand << " workaround " << workaround;
        EXPECT_EQ(wram16(s, c.pushed_at), c.operand) << "PEA pushes its operand unchanged";
    }
}

TEST(TitlePea, TitleFramesZeroYAtTheTitlesPea) {
    std::vector<uint8_t> rom = int_read_rom("bridge_pea.sfc");
    ASSERT_FALSE(rom.empty()) << "bridge_pea.sfc was not built";
    Snes* s = int_boot(rom, &kKestravaGameInfo);
    ASSERT_NE(s, nullptr);
    int_run_frames(1);
    check_cases(s, true);
    EXPECT_EQ(bridge_pea_hook(), nullptr) << "the hook is the title's frames' only";
}

TEST(TitlePea, TestTitleRunsAPlainPea) {
    std::vector<uint8_t> rom = int_read_rom("bridge_pea.sfc");
    ASSERT_FALSE(rom.empty());
    // A title frame first, so a hook left behind by it would show in the test title's run.
    ASSERT_NE(int_boot(rom, &kKestravaGameInfo), nullptr);
    int_run_frames(1);
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    int_run_frames(1);
    check_cases(s, false);
}

}  // namespace
