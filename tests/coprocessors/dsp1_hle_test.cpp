// The DSP-1's high-level path. Nothing in the program switches it on (the firmware search
// always stores 0); these tests set the mode word themselves to reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "common/log_capture.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/support/dsp1_host.h"

namespace {

using ChipPtr = std::unique_ptr<Dsp1, void (*)(Dsp1*)>;

// The pointer owns the chip and hands it to dsp1_destroy. The mode word is set before any port
// access, so a test's first command byte already takes the high-level path.
ChipPtr high_level_chip() {
    ChipPtr d(dsp1_create(), dsp1_destroy);
    d->high_level_mode = 1;
    return d;
}

TEST(Dsp1HighLevel, TheFirmwareSearchLeavesItOff) {
    ChipPtr d = high_level_chip();
    ScopedEnv env("VELKOR_DSP1_ROM", dsp1_test_firmware_path("dsp1_mul").c_str());
    log_capture_begin();
    dsp1_load_firmware(d.get(), nullptr);
    log_capture_end();
    EXPECT_EQ(d->high_level_mode, 0u);
}

TEST(Dsp1HighLevel, CommandsComputeAfterTheirBusyTime) {
    struct Case {
        uint8_t command;
        std::vector<uint16_t> in;
        std::vector<uint16_t> out;
    };
    // Each case lists parameters and results as 16-bit words. The first multiplies 0x4000 by
    // 0x2000, which is 0x08000000, and shifts right by 15 to give 0x1000.
    const Case cases[] = {
        {0x00, {0x4000, 0x2000}, {0x1000}},               // 0.5 x 0.25
        {0x00, {0x8000, 0x4000}, {0xC000}},               // -1 x 0.5
        {0x20, {0x4000, 0x2000}, {0x1001}},               // the same, result OR 1
        {0x10, {0x0000, 0x0005}, {0x7FFF, 0x002F}},       // the inverse of zero
        {0x08, {3, 4, 12}, {338, 0}},                     // radius: 2 x (9 + 16 + 144)
        {0x18, {3, 4, 0, 5}, {0}},                        // range: 9 + 16 - 25, >> 15
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command $" << std::hex << int(c.command));
        ChipPtr d = high_level_chip();
        Dsp1Host host(d.get());
        dsp1_write(d.get(), 0, c.command);
        for (uint16_t w : c.in) {
            // Parameters go in low byte first, while the command before them was a single byte.
            dsp1_write(d.get(), 0, uint8_t(w));
            dsp1_write(d.get(), 0, uint8_t(w >> 8));
        }
        EXPECT_EQ(d->sr.rqm, 0) << "busy";
        for (uint16_t w : c.out) {
            uint16_t got = 0;
            ASSERT_TRUE(host.read16(&got));
            EXPECT_EQ(got, w);
        }
        // Phase 0 and DRC 1 show that the chip has gone back to taking a one-byte command.
        EXPECT_EQ(d->hle.phase, 0) << "back to waiting for a command";
        EXPECT_EQ(d->sr.drc, 1);
    }
}

TEST(Dsp1HighLevel, UnknownCommandStopsItWithTheAccessLog) {
    ChipPtr d = high_level_chip();
    log_capture_begin();
    dsp1_write(d.get(), 0, 0x55);
    const std::string err = log_capture_end();
    EXPECT_EQ(d->hle.phase, 3);
    EXPECT_EQ(d->hle.failed_command, 0x55);
    // The logged state is the one before the write took effect: W=55 is there, but phase and
    // command still read 0.
    EXPECT_NE(err.find("[dsp1-host] master=0 W=55 sr=00 phase=0 command=00 input_byte=0 output_byte=0\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("[dsp1] HLE stopped on unsupported or invalid command 55; rebuild with VELKOR_DSP1_IMPL=LLE and "
                       "provide firmware\n"),
              std::string::npos)
        << err;
    // Command 0x00 is a valid multiply elsewhere in these tests, so a phase that stays at 3 shows
    // that the stop covers good commands too.
    dsp1_write(d.get(), 0, 0x00);
    EXPECT_EQ(d->hle.phase, 3) << "stopped for good";
}

// The linear refinement over the angle's low byte leaves at most about 10 units of error.
TEST(Dsp1HighLevel, SineAndCosine) {
    // The step is 273, or 256 + 17, so the low byte changes with every angle and the refinement is
    // tested as well as the table steps.
    for (unsigned angle = 0; angle < 65536; angle += 0x0111) {
        const double want = std::sin(angle * 3.14159265358979323846 / 32768.0) * 32768.0;
        // An angle of 32768 is half a turn. At 0x4000 the exact value is 32768, one more than 16
        // signed bits hold, hence the clamp to 32767.
        EXPECT_NEAR(dsp1_hle_sin(uint16_t(angle)), std::max(-32768.0, std::min(32767.0, want)), 12.0) << angle;
        // Cosine is sine a quarter turn later, and the sum wraps at 16 bits: 0xC000 becomes 0.
        EXPECT_EQ(dsp1_hle_cos(uint16_t(angle)), dsp1_hle_sin(uint16_t(angle + 0x4000)));
    }
    EXPECT_EQ(dsp1_hle_sin(0x0000), 0);
    EXPECT_EQ(dsp1_hle_sin(0x4000), 32767);
    EXPECT_EQ(dsp1_hle_sin(0xC000), -32768);
}

}  // namespace
