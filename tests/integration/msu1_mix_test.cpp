// The MSU-1 track inside the console's output mix: with no console running, the S-DSP side
// of the mix is silence, so each output block is the track resampled to the device rate.
#include <gtest/gtest.h>

#include <vector>

#include "console/machine.h"
#include "console/runtime_apu.h"
#include "sound/support/msu1_fixture.h"
#include "common/log_capture.h"

namespace {

// The output rate is the console's: it reaches the chip through the console's setter.
class Msu1Mix : public Msu1Test {
protected:
    void SetUp() override {
        Msu1Test::SetUp();
        runtime_set_output_rate(machine(), 48000.0);
    }
    void TearDown() override {
        Msu1Test::TearDown();
        runtime_set_output_rate(machine(), 32040.0);
    }
};

TEST_F(Msu1Mix, TrackJoinsTheOutputMixAt48k) {
    // No console: the S-DSP part of the mix is silence (priming), so each 800-frame block
    // (one 48000 Hz block) is the track resampled from 44100 Hz.
    make_pack();
    log_capture_begin();
    start_msu(base.c_str());
    log_capture_end();
    ASSERT_EQ(runtime_output_rate(machine()), 48000.0);
    // Whatever ran before, a block of fade-out leaves the S-DSP side at silence.
    runtime_audio_reprime(machine());
    std::vector<int16_t> settle(2 * 128, 0);
    runtime_audio_mix(machine(), settle.data(), 128, 2);
    select_track(1);
    reg_w(7, 1);
    ReferenceResampler ref{44100.0 / 48000.0};
    auto source = [&](long long k) { return track1[size_t(k)]; };
    for (int b = 0; b < 2; ++b) {
        std::vector<int16_t> block(2 * 800, 1234);   // the mix overwrites the block first
        std::vector<int16_t> want = ref.mix(std::vector<int16_t>(2 * 800, 0), 800, 255, source);
        runtime_audio_mix(machine(), block.data(), 800, 2);
        ASSERT_EQ(block, want) << "block " << b;
    }
    // 1600 output frames at 44100/48000 consumed exactly 1470 source frames.
    EXPECT_EQ(ref.base, 1470);
}

}  // namespace
