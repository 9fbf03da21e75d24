// HDMA's time on the S-CPU: the speed loop of hdma_speed.inc with eight indirect HDMA channels
// on every visible line, against the figures measured on the console.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/snes.h"
#include "integration/support/int_harness.h"
#include "runtime/bridge_console.h"

namespace {

constexpr double kMasterHz = 21477272.727;
constexpr double kFramesPerSecond = kMasterHz / double(kSnesFrameCycles);
constexpr double kCyclesPerTurn = 203;   // the loop's turn, every cycle a bus access

// The counts the NMI handler stored over 24 frames (the 64 bytes from $7E:0200), and how many.
struct Counts {
    std::vector<uint8_t> bytes;
    int stored = 0;
};
// `every_instruction`: the console's table without `next_event_clock`, so the bridge catches
// the console up after every instruction instead of at its events.
Counts run_loop(const std::vector<uint8_t>& rom, uint8_t loop_case, bool every_instruction = false) {
    Snes* s = int_boot(rom, int_test_title());
    if (!s) return {};
    BridgeConsole caught_up = *bridge_console_real();
    caught_up.next_event_clock = nullptr;
    if (every_instruction) bridge_console_install(&caught_up);
    s->wram[0x1F00] = loop_case;
    int_run_frames(24);
    if (every_instruction) bridge_console_install(nullptr);
    return {std::vector<uint8_t>(s->wram + 0x200, s->wram + 0x240), (s->wram[0x2FE] | s->wram[0x2FF] << 8) / 2};
}

// The loop's speed in MHz over frames 4-20: the turns counted between those frames' NMIs.
double loop_mhz(const std::vector<uint8_t>& rom, uint8_t loop_case) {
    const Counts counts = run_loop(rom, loop_case);
    auto count_at = [&](int frame) { return uint32_t(counts.bytes[2 * frame] | counts.bytes[2 * frame + 1] << 8); };
    constexpr int kFirst = 4, kLast = 20;
    if (counts.stored < kLast + 1) return 0;   // the NMIs did not all come
    const uint32_t turns = (count_at(kLast) - count_at(kFirst)) & 0xFFFF;
    return turns / double(kLast - kFirst) * kCyclesPerTurn * kFramesPerSecond / 1e6;
}

// Measured on the console: 2.60 MHz in ROM and in WRAM, 3.47 in an SA-1 board's I-RAM, and with
// the eight channels 1.82 and 2.42. The figures are given to 0.01 MHz; the loop counts about
// 2400 turns, so its own granularity is far below that.
TEST(HdmaTime, SpeedLoopsAgainstTheConsolesFigures) {
    const struct {
        const char* rom;
        const char* where;
        uint8_t loop;   // bits 1-2 of the case byte
        double plain_mhz, with_hdma_mhz;
    } loops[] = {
        {"hdma_speed.sfc", "ROM", 0, 2.60, 1.82},
        {"hdma_speed.sfc", "WRAM", 2, 2.60, 1.82},
        {"sa1_hdma_speed.sfc", "ROM", 0, 2.60, 1.82},
        {"sa1_hdma_speed.sfc", "WRAM", 2, 2.60, 1.82},
        {"sa1_hdma_speed.sfc", "I-RAM", 4, 3.47, 2.42},
    };
    for (const auto& l : loops) {
        SCOPED_TRACE(testing::Message() << l.rom << ", the loop in " << l.where);
        const std::vector<uint8_t> rom = int_read_rom(l.rom);
        ASSERT_FALSE(rom.empty()) << l.rom << " was not built";
        EXPECT_NEAR(loop_mhz(rom, l.loop), l.plain_mhz, 0.01) << "without HDMA";
        EXPECT_NEAR(loop_mhz(rom, uint8_t(l.loop | 1)), l.with_hdma_mhz, 0.01) << "with HDMA";
    }
}

// The HDMA points are console events while a channel is enabled: a bridge that leaves the
// console behind between events charges the same time at the same instructions as one that
// catches it up after every instruction, so every frame's count is the same.
TEST(HdmaTime, SameCountsWhenTheConsoleIsCaughtUpAfterEveryInstruction) {
    for (const char* name : {"hdma_speed.sfc", "sa1_hdma_speed.sfc"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> rom = int_read_rom(name);
        ASSERT_FALSE(rom.empty()) << name << " was not built";
        const Counts lazy = run_loop(rom, 0x01), eager = run_loop(rom, 0x01, true);
        EXPECT_EQ(lazy.stored, 23) << "an NMI at the start of every frame after the first";
        EXPECT_EQ(lazy.bytes, eager.bytes);
    }
}

}  // namespace
