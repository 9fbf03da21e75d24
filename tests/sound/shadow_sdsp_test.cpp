// The shadow mixer inside the S-DSP's per-sample path, on a BRR test tone.
// Checks the correlation it reports and that it is released together with its APU.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "base/switches.h"
#include "sound/apu.h"
#include "sound/sdsp.h"
#include "sound/shadow_mixer.h"

namespace {

// Two BRR blocks of one sine period (32 samples), filter 0, shift 12: nibble n decodes to
// n * 2048. The second block ends with the loop flag back to the first.
void load_sine_tone(std::vector<uint8_t>* ram) {
    const uint16_t dir = 0x0100, start = 0x0200;
    (*ram)[dir] = uint8_t(start);
    (*ram)[dir + 1] = uint8_t(start >> 8);
    (*ram)[dir + 2] = uint8_t(start);
    (*ram)[dir + 3] = uint8_t(start >> 8);
    for (int block = 0; block < 2; ++block) {
        uint16_t at = uint16_t(start + 9 * block);
        (*ram)[at] = uint8_t(0xC0 | (block == 1 ? 3 : 0));
        for (int k = 0; k < 16; k += 2) {
            auto nib = [&](int s) {
                int n = int(std::lround(7.0 * std::sin(6.283185307179586 * (16 * block + s) / 32.0)));
                return uint8_t(n & 15);
            };
            (*ram)[at + 1 + k / 2] = uint8_t(nib(k) << 4 | nib(k + 1));
        }
    }
}

// sdsp_free releases the shadow mixer it owns; the sanitizer build reports it if not.
struct DspDeleter {
    void operator()(SDsp* d) const { sdsp_free(d); }
};
using DspPtr = std::unique_ptr<SDsp, DspDeleter>;

DspPtr make_dsp(uint8_t* ram, const char* shadow_switch) {
    if (shadow_switch) setenv("VELKOR_AUDIO_SHADOW", shadow_switch, 1);
    else unsetenv("VELKOR_AUDIO_SHADOW");
    env_switch_forget_all();
    log_capture_begin();
    DspPtr dsp(sdsp_new(ram));
    log_capture_end();
    unsetenv("VELKOR_AUDIO_SHADOW");
    env_switch_forget_all();
    sdsp_reset(dsp.get());
    const uint8_t setup[][2] = {
        {0x5D, 0x01},                              // DIR
        {0x04, 0x00}, {0x02, 0x00}, {0x03, 0x0C},  // SRCN 0, pitch 0x0C00
        {0x05, 0x00}, {0x07, 0x7F},                // GAIN, direct
        {0x00, 0x40}, {0x01, 0x20},                // voice volumes
        {0x0C, 0x50}, {0x1C, 0x50},                // main volumes
        {0x6C, 0x20},                              // running, echo writes off
        {0x4C, 0x01},                              // KON voice 0
    };
    for (const auto& w : setup) sdsp_write_reg(dsp.get(), w[0], w[1]);
    return dsp;
}

int16_t clamp_trunc(float v) {
    if (v <= -32768.0f) return -32768;
    if (v >= 32767.0f) return 32767;
    return int16_t(int(v));
}

// The three-point curve runs at half the level of the Gaussian path (its 0.25 factor against
// samples already at 15-bit scale), so the first three windows calibrate the gain to about 2;
// the first good window after that engages the shadow pair.
TEST(ShadowInTheDsp, FollowsATestToneAndReportsItsCorrelation) {
    std::vector<uint8_t> ram_hw(65536), ram_sh(65536), ram_off(65536);
    load_sine_tone(&ram_hw);
    load_sine_tone(&ram_sh);
    load_sine_tone(&ram_off);
    DspPtr hw = make_dsp(ram_hw.data(), nullptr);
    DspPtr off = make_dsp(ram_off.data(), "0");
    DspPtr sh = make_dsp(ram_sh.data(), "1");
    ASSERT_EQ(hw->shadow, nullptr);
    ASSERT_EQ(off->shadow, nullptr);
    ASSERT_NE(sh->shadow, nullptr);

    // An observer fed the same pairs reports the window results the mixer decides on.
    ShadowMixer* observer = static_cast<ShadowMixer*>(std::calloc(1, sizeof(ShadowMixer)));
    shadow_clear(observer);
    std::vector<float> correlations, ratios;
    long long engaged_at = -1, worst = 0;
    const uint32_t window = kShadowWindowPoints * kShadowDecimation;
    const uint32_t total = 5 * window;
    log_capture_begin();
    for (uint32_t s = 0; s < total; ++s) {
        if (s % 2048 == 0) {
            // Slow triangle swell of the direct GAIN so the envelopes move.
            uint32_t phase = (s / 2048) % 40;
            uint8_t gain = uint8_t(0x20 + (phase < 20 ? phase : 40 - phase) * 4);
            for (SDsp* d : {hw.get(), off.get(), sh.get()}) sdsp_write_reg(d, 0x07, gain);
        }
        bool was_engaged = sh->shadow->engaged;
        sdsp_run_sample(hw.get());
        sdsp_run_sample(off.get());
        sdsp_run_sample(sh.get());
        int16_t hl, hr, ol, orr, sl, sr;
        sdsp_ring_peek(hw.get(), 0, &hl, &hr);
        sdsp_ring_peek(off.get(), 0, &ol, &orr);
        sdsp_ring_peek(sh.get(), 0, &sl, &sr);
        for (SDsp* d : {hw.get(), off.get(), sh.get()}) sdsp_ring_consume(d, 1);
        ASSERT_EQ(ol, hl);
        ASSERT_EQ(orr, hr);

        float fl = 0, fr = 0;
        shadow_mix_voices(sh->shadow, sh.get(), &fl, &fr);
        float g = 0, r = 0;
        if (shadow_measure_window(observer, hl / 32768.0f, hr / 32768.0f, fl / 32768.0f,
                                  fr / 32768.0f, &g, &r)) {
            correlations.push_back(g);
            ratios.push_back(r);
        }
        if (!was_engaged && sh->shadow->engaged) engaged_at = s;
        if (was_engaged || sh->shadow->engaged) {
            ASSERT_EQ(sl, clamp_trunc(fl));
            ASSERT_EQ(sr, clamp_trunc(fr));
            worst = std::max(worst, (long long)std::llabs(sl - hl));
        } else {
            ASSERT_EQ(sl, hl) << "sample " << s;   // bit-identical while not engaged
            ASSERT_EQ(sr, hr);
        }
    }
    EXPECT_EQ(log_capture_end(), "");   // never degrades
    std::free(observer);
    ASSERT_EQ(correlations.size(), 5u);
    for (size_t k = 0; k < correlations.size(); ++k) {
        SCOPED_TRACE("window " + std::to_string(k));
        EXPECT_GT(correlations[k], 0.95f);
        float level = k < 3 ? 0.5f : 1.0f;
        EXPECT_NEAR(ratios[k], level, 0.05f * level);
    }
    EXPECT_TRUE(sh->shadow->calibrated);
    EXPECT_NEAR(sh->shadow->gain, 1.0f / ratios[0], 0.02f);
    EXPECT_EQ(engaged_at, 4LL * window - 1);
    EXPECT_TRUE(sh->shadow->engaged);
    EXPECT_EQ(sh->shadow->bad_count, 0u);
    EXPECT_LT(worst, 4000);   // a smoother curve, not a different sound
}

// The console frees its APU, the APU its S-DSP, the S-DSP its shadow mixer: with the switch on
// every record is armed and released again (the sanitizer build checks nothing stays behind).
TEST(ShadowInTheDsp, ReleasedWithItsApu) {
    const char* values[] = {"1", ""};
    for (const char* v : values) {
        setenv("VELKOR_AUDIO_SHADOW", v, 1);
        env_switch_forget_all();
        log_capture_begin();
        Apu* apu = apu_new();
        std::string said = log_capture_end();
        unsetenv("VELKOR_AUDIO_SHADOW");
        env_switch_forget_all();
        ASSERT_NE(apu, nullptr);
        ASSERT_NE(apu->dsp->shadow, nullptr) << "switch value '" << v << "'";
        EXPECT_EQ(apu->dsp->shadow->armed, 1u);
        EXPECT_NE(said.find("shadow mixer ARMED"), std::string::npos);
        apu_reset(apu);
        apu_run(apu, 32 * 64);   // a few samples through the shadow path
        apu_free(apu);
    }
}

}  // namespace
