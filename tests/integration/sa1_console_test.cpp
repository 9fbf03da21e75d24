// The SA-1 cartridge through the whole console: the S-CPU program releases the SA-1 through
// $2200, the SA-1 program (in the same ROM, through its own mapper) leaves a signature in
// I-RAM and BW-RAM and interrupts the S-CPU, whose IRQ handler reads both back through the
// cartridge windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/sa1.h"
#include "integration/support/int_harness.h"
#include "runtime/interp65816.h"
#include "runtime/frame_driver.h"
#include "base/savestate_stream.h"

namespace {

std::string text(const uint8_t* bytes, size_t n) { return std::string(reinterpret_cast<const char*>(bytes), n); }

TEST(Sa1Console, SignatureHandshakeThroughTheConsole) {
    std::vector<uint8_t> rom = int_read_rom("sa1_signature.sfc");
    ASSERT_FALSE(rom.empty()) << "sa1_signature.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->cart->kind, CART_SA1);
    ASSERT_NE(s->cart->sa1, nullptr) << "an SA-1 board gets its chip";
    EXPECT_EQ(s->cart->sram_size, 8192u) << "BW-RAM is the header's 8 KB of save RAM";

    int_run_frames(3);
    const uint8_t* w = s->wram;
    EXPECT_EQ(w[0x200], 0xA5) << "the S-CPU took the SA-1's IRQ";
    EXPECT_EQ(w[0x201], 1) << "one request, acknowledged once through SIC";
    EXPECT_EQ(text(w + 0x202, 4), "IRAM");
    EXPECT_EQ(text(w + 0x206, 4), "BWRM");
    // SFR: the IRQ flag (bit 7), no vector replacement, no conversion IRQ, message 5.
    EXPECT_EQ(w[0x20A], 0x85);
    EXPECT_EQ(text(s->cart->sram, 4), "BWRM") << "BW-RAM is the cartridge's save RAM";
    EXPECT_FALSE(cart_coprocessor_irq(s->cart)) << "acknowledged";
    EXPECT_GT(s->cart->sa1->instructions, 20u);
    // Both processors wait at the end; the SA-1's clock keeps up with the master clock.
    EXPECT_TRUE(frame_driver_waiting());
    EXPECT_TRUE(s->cart->sa1->core->waiting);
}

TEST(Sa1Console, CartridgeBlockCarriesTheChip) {
    std::vector<uint8_t> rom = int_read_rom("sa1_signature.sfc");
    ASSERT_FALSE(rom.empty());
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    int_run_frames(2);
    // SRAM, then the 4-byte last S-CPU address, then the chip's 2238 bytes.
    StateStream m = savestate_stream_for_measure();
    cart_serialize(s->cart, &m);
    EXPECT_EQ(m.position, 8192u + 4 + kSa1StateSize);
}

// Speed loops of both processors (sa1_speed.s): for each case the S-CPU's 5000 turns of DEX/BNE
// (36 master cycles a turn from WRAM, ROM or BW-RAM, 30 from I-RAM) are timed with the PPU's V
// counter, and the SA-1 counts turns of INX/BNE over the same stretch. Alone on its memory the
// SA-1's turn is 5 cycles, 6 from ROM (the taken branch), 8 from BW-RAM (its three fetches
// wait). Where the S-CPU runs from the same memory, every SA-1 cycle there waits for the S-CPU's
// access except while the S-CPU is held for DRAM refresh (40 of 1364 master cycles a line): ROM
// cycles cost 2, I-RAM 3, BW-RAM 4. Measured in whole lines, the stretch is known to under 1 %.
TEST(Sa1Console, SpeedLoopsShareTheBuses) {
    std::vector<uint8_t> rom = int_read_rom("sa1_speed.sfc");
    ASSERT_FALSE(rom.empty()) << "sa1_speed.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    for (int f = 0; f < 30 && s->wram[0x2FF] != 0xA5; f++) int_run_frames(1);
    ASSERT_EQ(s->wram[0x2FF], 0xA5) << "every case ran";
    constexpr double kBusy = 1.0 - 40.0 / 1364;   // the share of time the S-CPU is on its bus
    struct Case {
        const char* what;
        double cpu_master;    // per turn, before refresh
        double sa1_cycles;    // per turn
    };
    const Case cases[] = {
        {"S-CPU in WRAM, SA-1 in ROM", 36, 6},
        {"S-CPU in I-RAM, SA-1 in ROM", 30, 6},
        {"both in ROM", 36, 6 + 5 * kBusy},
        {"both in I-RAM", 30, 5 + 10 * kBusy},
        {"both in BW-RAM", 36, 8 + 12 * kBusy},
        {"S-CPU in WRAM, SA-1 in I-RAM", 36, 5},
        {"S-CPU in WRAM, SA-1 in BW-RAM", 36, 8},
    };
    for (int c = 0; c < 7; c++) {
        SCOPED_TRACE(cases[c].what);
        const uint8_t* r = s->wram + 0x300 + 8 * c;
        const int before = r[0] | r[1] << 8, after = r[2] | r[3] << 8;
        const uint32_t count = uint32_t(r[4] | r[5] << 8) + 65536u * uint32_t(r[6] | r[7] << 8);
        const double master = ((after - before + 262) % 262) * double(kSnesLineCycles);
        ASSERT_GT(count, 0u);
        EXPECT_NEAR(master / 5000, cases[c].cpu_master / kBusy, cases[c].cpu_master * 0.015);
        EXPECT_NEAR(master / 2 / count, cases[c].sa1_cycles, cases[c].sa1_cycles * 0.03);
    }
}

// Speed loops measured frame by frame in an interrupt handler of the S-CPU (sa1_speed_nmi.s),
// as programs on the console measure them: the SA-1 counts INC dp / BRA turns from ROM (11
// cycles a turn, the taken branch from ROM included; its direct page is I-RAM) while the S-CPU
// spins on a BRA to itself, counts INC dp / BRA turns (76 master cycles a turn from WRAM, 60
// from I-RAM) or waits in WAI. While the S-CPU is on I-RAM, each of the SA-1's four I-RAM
// accesses a turn waits 2 cycles more. The handler (NMI, or a V-IRQ at line 100) leaves by RTI
// or, never returning, resets the stack and jumps back into the loop: on the console there is
// one interrupt a frame either way, and neither processor's speed depends on how the handler
// leaves.
TEST(Sa1Console, SpeedLoopsMeasuredInAnInterruptHandler) {
    std::vector<uint8_t> rom = int_read_rom("sa1_speed_nmi.sfc");
    ASSERT_FALSE(rom.empty()) << "sa1_speed_nmi.sfc was not built";
    constexpr double kBusy = 1.0 - 40.0 / 1364;   // the share of time the S-CPU is on its bus
    constexpr int kFrames = 3;                     // from the handler of frame 3 to that of frame 6
    struct Loop {
        const char* what;
        uint8_t kind;          // bits 1-3 of the case
        double cpu_master;     // per turn of the S-CPU's counting loop, before refresh; 0: it does not count
        bool on_iram;          // the S-CPU runs from I-RAM
    };
    const Loop loops[] = {
        {"S-CPU spins in WRAM", 0, 0, false},
        {"S-CPU counts in WRAM", 1, 76, false},
        {"S-CPU counts in I-RAM", 2, 60, true},
        {"S-CPU spins in I-RAM", 3, 0, true},
        {"S-CPU waits in WAI in WRAM", 4, 0, false},
    };
    for (const Loop& loop : loops) {
        for (const bool irq : {false, true}) {
            for (const bool jml : {false, true}) {
                SCOPED_TRACE(testing::Message() << loop.what << (irq ? ", V-IRQ handler" : ", NMI handler")
                                                << (jml ? " leaving by JML" : " leaving by RTI"));
                Snes* s = int_boot(rom, int_test_title());
                ASSERT_NE(s, nullptr);
                s->wram[0x1F00] = uint8_t(loop.kind << 1 | (irq ? 0x10 : 0) | (jml ? 1 : 0));
                int frames = 0;
                for (; frames < 20 && s->wram[0x2FF] != 0xA5; frames++) int_run_frames(1);
                ASSERT_EQ(s->wram[0x2FF], 0xA5) << "the handler counted its frames";
                // The first frame starts at line 0 with the reset: its V-IRQ is the first; the
                // first NMI is the second frame's.
                EXPECT_EQ(frames, irq ? 6 : 7) << "one interrupt a frame";
                const uint8_t* r = s->wram + 0x300;
                auto word = [&](int at) { return uint32_t(r[at] | r[at + 1] << 8); };
                const double cpu_turns = double((word(4) - word(0)) & 0xFFFF) / kFrames;
                const double sa1_turns = double((word(6) - word(2)) & 0xFFFF) / kFrames;
                const double cpu_want = loop.cpu_master > 0 ? kSnesFrameCycles * kBusy / loop.cpu_master : 0;
                EXPECT_NEAR(cpu_turns, cpu_want, cpu_want * 0.02);
                const double sa1_cycles = loop.on_iram ? 11 + 4 * 2 * kBusy : 11;
                const double sa1_want = kSnesFrameCycles / 2 / sa1_cycles;
                EXPECT_NEAR(sa1_turns, sa1_want, sa1_want * 0.02);
            }
        }
    }
}

}  // namespace
