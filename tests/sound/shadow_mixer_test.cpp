// The shadow mixer: arming and clearing, the float remix of the voices, window results,
// correlation over lags, engaging, degrading and backing off, and level calibration.
#include "common/log_capture.h"
#include "sound/shadow_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/switches.h"
#include "sound/sdsp.h"

namespace {

struct MixerDeleter {
    void operator()(ShadowMixer* m) const { shadow_free(m); }
};
using MixerPtr = std::unique_ptr<ShadowMixer, MixerDeleter>;

MixerPtr make_mixer() {
    MixerPtr m(static_cast<ShadowMixer*>(std::calloc(1, sizeof(ShadowMixer))));
    m->armed = 1;
    shadow_clear(m.get());
    return m;
}

ShadowMixer* new_with_switch(const char* value, std::string* said) {
    if (value) setenv("VELKOR_AUDIO_SHADOW", value, 1);
    else unsetenv("VELKOR_AUDIO_SHADOW");
    env_switch_forget_all();
    log_capture_begin();
    ShadowMixer* m = shadow_new();
    *said = log_capture_end();
    unsetenv("VELKOR_AUDIO_SHADOW");
    env_switch_forget_all();
    return m;
}

TEST(ShadowMixer, SwitchArmsTheRecord) {
    struct Row {
        const char* value;
        bool made;
    };
    const Row rows[] = {{nullptr, false}, {"0", false}, {"1", true}, {"", true}, {"00", true}, {"off", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        std::string said;
        MixerPtr m(new_with_switch(row.value, &said));
        EXPECT_EQ(m != nullptr, row.made);
        if (!row.made) {
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(said, "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to "
                        "hardware mix on divergence)\n");
        EXPECT_EQ(m->armed, 1u);
        EXPECT_EQ(m->gain, 1.0f);
        EXPECT_EQ(m->backoff, 1u);
        EXPECT_EQ(m->engaged, 0);
        EXPECT_EQ(m->window_fill, 0u);
    }
}

TEST(ShadowMixer, ClearKeepsOnlyArmed) {
    MixerPtr m = make_mixer();
    m->engaged = 1;
    m->backoff = 8;
    m->gain = 0.3f;
    m->follow[2] = 0.5f;
    m->hw_window[77].right = 1.0f;
    m->cal_count = 4;
    m->message[0] = 'x';
    shadow_clear(m.get());
    EXPECT_EQ(m->armed, 1u);
    EXPECT_EQ(m->engaged, 0);
    EXPECT_EQ(m->backoff, 1u);
    EXPECT_EQ(m->gain, 1.0f);
    EXPECT_EQ(m->follow[2], 0.0f);
    EXPECT_EQ(m->hw_window[77].right, 0.0f);
    EXPECT_EQ(m->cal_count, 0u);
    EXPECT_EQ(m->message[0], 0);
}

TEST(ShadowMixer, FloatRemixOfTheVoices) {
    auto dsp = std::make_unique<SDsp>();
    MixerPtr m = make_mixer();
    // Voice 0: samples a=1000, b=2000, c=4000 at slots i+1..i+3 with i = 2, halfway (t = 0.5):
    //   0.25 * (2b + (c-a)/2 + (2a-5b+3c)/4 + (3b-a-2c)/8) = 0.25 * (4000+1500+1000-375) = 1531.25.
    SDspVoice& v0 = dsp->voices[0];
    v0.position = uint16_t((2 << 12) | (128 << 4) | 0xF);   // the low 4 bits do not take part
    v0.samples[3] = 1000;
    v0.samples[4] = 2000;
    v0.samples[5] = 4000;
    v0.envelope = 1024;    // x 0.5
    v0.vol_l = 64;         // x 1
    v0.vol_r = -32;        // x -0.5
    // Voice 5: noise -16384 at full envelope, half volume left only.
    SDspVoice& v5 = dsp->voices[5];
    v5.noise_on = 1;
    v5.envelope = 2048;
    v5.vol_l = 32;
    v5.samples[2] = 9999;  // ignored for a noise voice
    dsp->noise = -16384;
    dsp->main_vol_l = 64;     // x 0.5
    dsp->main_vol_r = -128;   // x -1
    float l = 0, r = 0;
    shadow_mix_voices(m.get(), dsp.get(), &l, &r);
    EXPECT_FLOAT_EQ(l, 0.5f * (1531.25f * 0.5f - 8192.0f));
    EXPECT_FLOAT_EQ(r, -1.0f * (1531.25f * 0.5f * -0.5f));

    // The curve passes through b at t = 0 (half scale, like the voice path); the gain scales it.
    v0.position = uint16_t(2 << 12);
    v5.envelope = 0;
    m->gain = 2.0f;
    shadow_mix_voices(m.get(), dsp.get(), &l, &r);
    EXPECT_FLOAT_EQ(l, 2.0f * 0.5f * 1000.0f * 0.5f);
    // Highest slot: i = 15 reads samples 16..18.
    v0.position = 0xF000;
    v0.samples[17] = 600;
    m->gain = 1.0f;
    shadow_mix_voices(m.get(), dsp.get(), &l, &r);
    EXPECT_FLOAT_EQ(l, 0.5f * 300.0f * 0.5f);
}

// Feeds one window (65536 samples) of constant magnitudes with the followers already settled
// on them, so every stored point is the same.
bool feed_flat_window(ShadowMixer* m, float hw, float sh, float* g, float* r) {
    m->follow[0] = m->follow[1] = hw;
    m->follow[2] = m->follow[3] = sh;
    bool result = false;
    for (uint32_t i = 0; i < kShadowWindowPoints * kShadowDecimation; ++i) {
        bool got = shadow_measure_window(m, hw, -hw, sh, -sh, g, r);
        EXPECT_FALSE(got && i + 1 < kShadowWindowPoints * kShadowDecimation);
        result = result || got;
    }
    return result;
}

TEST(ShadowMixer, WindowResultsFromFlatInputs) {
    struct Row {
        const char* what;
        float hw, sh;
        bool result;
        float ratio;
    };
    const Row rows[] = {
        {"equal levels", 0.25f, 0.25f, true, 1.0f},
        {"shadow twice as loud", 0.25f, 0.5f, true, 2.0f},
        {"shadow silent", 0.1f, 0.0f, true, 0.0f},
        {"just audible", 0.0021f, 0.0021f, true, 1.0f},
        {"silence", 0.0019f, 0.3f, false, 0},
        {"nothing at all", 0.0f, 0.0f, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MixerPtr m = make_mixer();
        float g = -5, r = -5;
        EXPECT_EQ(feed_flat_window(m.get(), row.hw, row.sh, &g, &r), row.result);
        EXPECT_EQ(m->window_fill, 0u);   // the window starts over either way
        if (row.result) {
            EXPECT_EQ(g, 1.0f);            // a constant hardware envelope is a perfect match
            EXPECT_NEAR(r, row.ratio, 1e-5);
        }
    }
}

TEST(ShadowMixer, CorrelationOverShadowLags) {
    // Series with 968 compared points = exactly four periods of 242 points, so the Pearson
    // correlation of two such sinusoids is the cosine of their phase difference.
    const double kTwoPi = 6.283185307179586;
    auto wave = [&](double n) { return 0.2 + 0.1 * std::sin(kTwoPi * n / 242.0); };
    struct Row {
        const char* what;
        int shadow_shift;       // shadow point n = hardware point n + shift
        bool right_varies;      // else the right channels are constant and take no part
        double correlation;
    };
    const Row rows[] = {
        {"same", 0, true, 1.0},
        {"shadow ahead by 10 points (lag 10)", 10, true, 1.0},
        {"shadow ahead by 56 points", 56, false, 1.0},
        {"shadow behind by 11 points", -11, true, std::cos(kTwoPi * 11 / 242)},
        {"shadow ahead by 11 points: best even lags 10 and 12", 11, false, std::cos(kTwoPi / 242)},
        {"opposite phase", 121, false, std::cos(kTwoPi * (121 - 56) / 242)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MixerPtr m = make_mixer();
        for (uint32_t n = 0; n < kShadowWindowPoints; ++n) {
            m->hw_window[n] = {float(wave(n)), row.right_varies ? float(wave(n + 30)) : 0.3f};
            m->shadow_window[n] = {float(wave(n + row.shadow_shift)),
                                   row.right_varies ? float(wave(n + 30 + row.shadow_shift)) : 0.3f};
        }
        // The 1024th point comes from the followers: settle them on the last values.
        m->window_fill = kShadowWindowPoints - 1;
        m->decimate = kShadowDecimation - 1;
        ShadowPoint hw_last = m->hw_window[kShadowWindowPoints - 1];
        ShadowPoint sh_last = m->shadow_window[kShadowWindowPoints - 1];
        m->follow[0] = hw_last.left;
        m->follow[1] = hw_last.right;
        m->follow[2] = sh_last.left;
        m->follow[3] = sh_last.right;
        double sum_hw = 0, sum_sh = 0;
        for (uint32_t n = 0; n < kShadowWindowPoints; ++n) {
            sum_hw += m->hw_window[n].left + m->hw_window[n].right;
            sum_sh += m->shadow_window[n].left + m->shadow_window[n].right;
        }
        float g = 0, r = 0;
        ASSERT_TRUE(shadow_measure_window(m.get(), hw_last.left, hw_last.right, sh_last.left,
                                          sh_last.right, &g, &r));
        EXPECT_NEAR(g, row.correlation, 2e-4);
        EXPECT_NEAR(r, sum_sh / sum_hw, 1e-5);
    }
}

// Drives the decision with flat windows: correlation 1, level ratio sh / 0.25.
int window_with_ratio(ShadowMixer* m, float ratio) {
    const float hw = 0.25f, sh = hw * ratio;
    m->follow[0] = m->follow[1] = hw;
    m->follow[2] = m->follow[3] = sh;
    int verdict = kShadowNoVerdict;
    for (uint32_t i = 0; i < kShadowWindowPoints * kShadowDecimation; ++i) {
        int v = shadow_update_verdict(m, hw, hw, sh, sh);
        if (v != kShadowNoVerdict) verdict = v;
    }
    return verdict;
}

TEST(ShadowMixer, EngageDegradeAndBackoff) {
    MixerPtr m = make_mixer();
    struct Step {
        float ratio;
        int verdict;
        bool engaged;
        uint32_t backoff;
        bool degraded;     // a DEGRADED message is pending after this window
    };
    // Ratios near 1 and those below 0.2 or above 5 lie outside the calibration range, so
    // they are judged at once.
    const Step steps[] = {
        {1.0f, kShadowGoodWindow, true, 1, false},   // first good window engages
        {6.0f, kShadowBadWindow, true, 1, false},
        {1.1f, kShadowGoodWindow, true, 1, false},   // takes the bad one back
        {6.0f, kShadowBadWindow, true, 1, false},
        {6.0f, kShadowBadWindow, true, 1, false},
        {0.1f, kShadowBadWindow, false, 2, true},    // three net bad windows: fall back
        {1.0f, kShadowGoodWindow, false, 2, false},
        {0.15f, kShadowBadWindow, false, 2, false},  // breaks the streak
        {1.0f, kShadowGoodWindow, false, 2, false},
        {0.9f, kShadowGoodWindow, true, 2, false},   // two in a row engage
        {6.0f, kShadowBadWindow, true, 2, false},
        {6.0f, kShadowBadWindow, true, 2, false},
        {6.0f, kShadowBadWindow, false, 4, true},
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("window " + std::to_string(index++));
        EXPECT_EQ(window_with_ratio(m.get(), s.ratio), s.verdict);
        EXPECT_EQ(m->engaged != 0, s.engaged);
        EXPECT_EQ(m->backoff, s.backoff);
        EXPECT_EQ(m->message[0] != 0, s.degraded);
        if (s.degraded) {
            char want[160];
            std::snprintf(want, sizeof want,
                          "shadow/canon correlation 1.00, level ratio %.2f (driver variant or "
                          "unsupported feature)",
                          double(s.ratio));
            EXPECT_STREQ(m->message, want);
            m->message[0] = 0;
        }
    }
    // The backoff doubles up to 16.
    for (uint32_t expect : {8u, 16u, 16u}) {
        for (uint32_t k = 0; k < m->backoff; ++k) window_with_ratio(m.get(), 1.0f);
        ASSERT_TRUE(m->engaged);
        for (int k = 0; k < 3; ++k) window_with_ratio(m.get(), 6.0f);
        EXPECT_FALSE(m->engaged);
        EXPECT_EQ(m->backoff, expect);
    }
}

TEST(ShadowMixer, CalibrationOfASteadyLevelOffset) {
    struct Row {
        const char* what;
        std::vector<float> ratios;   // windows fed in order
        bool calibrated;
        float gain;
        std::vector<int> verdicts;
    };
    const Row rows[] = {
        {"steady 2x", {2.0f, 2.0f, 2.0f, 1.0f}, true, 0.5f, {0, 0, 0, 1}},
        {"within 10 percent", {1.9f, 2.1f, 2.0f}, true, 1.0f / 2.0f, {0, 0, 0}},
        {"quiet shadow, gain capped at 4", {0.21f, 0.21f, 0.21f}, true, 4.0f, {0, 0, 0}},
        {"agreement on a later window", {2.0f, 3.0f, 2.0f, 2.0f, 2.0f}, true, 0.5f, {0, 0, 0, 0, 0}},
        {"six windows never agree, then judged", {2.0f, 3.0f, 4.0f, 2.0f, 3.0f, 4.0f, 2.0f},
         false, 1.0f, {0, 0, 0, 0, 0, 0, kShadowBadWindow}},
        {"close to 1 is judged, not calibrated", {1.1f, 0.9f, 1.14f}, false, 1.0f, {1, 1, 1}},
        {"beyond 5 is judged", {5.5f, 5.5f, 5.5f}, false, 1.0f, {2, 2, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MixerPtr m = make_mixer();
        for (size_t k = 0; k < row.ratios.size(); ++k)
            EXPECT_EQ(window_with_ratio(m.get(), row.ratios[k]), row.verdicts[k]) << "window " << k;
        EXPECT_EQ(m->calibrated != 0, row.calibrated);
        EXPECT_NEAR(m->gain, row.gain, 1e-5);
    }
}

TEST(ShadowMixer, GoodWindowLimitsAfterCalibration) {
    struct Row {
        float ratio;
        int verdict;
    };
    const Row rows[] = {{0.54f, kShadowBadWindow}, {0.56f, kShadowGoodWindow}, {1.0f, kShadowGoodWindow},
                        {1.59f, kShadowGoodWindow}, {1.61f, kShadowBadWindow}, {3.0f, kShadowBadWindow}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ratio);
        MixerPtr m = make_mixer();
        m->calibrated = 1;
        EXPECT_EQ(window_with_ratio(m.get(), row.ratio), row.verdict);
        EXPECT_EQ(m->engaged != 0, row.verdict == kShadowGoodWindow);
    }
}

TEST(ShadowMixer, OutputFollowsTheEngagedState) {
    auto dsp = std::make_unique<SDsp>();
    dsp->voices[0].position = uint16_t(0 << 12);
    dsp->voices[0].samples[2] = 16000;   // t = 0: x = 8000
    dsp->voices[0].envelope = 2048;
    dsp->voices[0].vol_l = 127;          // 8000 * 127/64 = 15875
    dsp->voices[0].vol_r = -128;         // -16000
    dsp->main_vol_l = 127;
    dsp->main_vol_r = 127;
    const float shadow_l = 8000.0f * 127 / 64 * 127 / 128;
    const float shadow_r = 8000.0f * -128 / 64 * 127 / 128;

    // Null or unarmed: the hardware pair passes.
    int l = 1, r = 1;
    shadow_process_sample(nullptr, dsp.get(), 123, -456, &l, &r);
    EXPECT_EQ(l, 123);
    EXPECT_EQ(r, -456);
    MixerPtr m = make_mixer();
    shadow_process_sample(m.get(), dsp.get(), 123, -456, &l, &r);
    EXPECT_EQ(l, 123);   // armed but not engaged yet

    // Engaged: the shadow pair, truncated toward zero and clamped.
    m->engaged = 1;
    shadow_process_sample(m.get(), dsp.get(), 123, -456, &l, &r);
    EXPECT_EQ(l, int(shadow_l));
    EXPECT_EQ(r, int(shadow_r));
    m->gain = 4.0f;
    shadow_process_sample(m.get(), dsp.get(), 0, 0, &l, &r);
    EXPECT_EQ(l, 32767);
    EXPECT_EQ(r, -32768);

    // A pending message is printed once by the next sample.
    std::snprintf(m->message, sizeof m->message, "test text");
    log_capture_begin();
    shadow_process_sample(m.get(), dsp.get(), 0, 0, &l, &r);
    shadow_process_sample(m.get(), dsp.get(), 0, 0, &l, &r);
    EXPECT_EQ(log_capture_end(), "[audio] SNES S-DSP shadow DEGRADED: test text\n");

    m->armed = 0;
    shadow_process_sample(m.get(), dsp.get(), 7, 8, &l, &r);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(r, 8);
}

// A test tone through the whole per-sample path: a voice whose samples trace a sine, stepped
// through its block positions, with the hardware pair taken as the tone's exact value at that
// position at the same scale. The shadow's cubic follows it closely, so the first window
// engages the shadow pair and later windows stay good.
TEST(ShadowMixer, FollowsAToneAndEngages) {
    auto dsp = std::make_unique<SDsp>();
    dsp->main_vol_l = 100;
    dsp->main_vol_r = 100;
    SDspVoice& v = dsp->voices[0];
    v.envelope = 2048;
    v.vol_l = 64;
    v.vol_r = 32;
    MixerPtr m = make_mixer();
    const double kTwoPi = 6.283185307179586;
    const double period = 37.0;   // source samples per cycle
    // Slow amplitude swell so the envelopes move and the correlation is really measured.
    auto amp = [&](double n) { return 9000.0 + 6000.0 * std::sin(kTwoPi * n / 150000.0); };
    auto tone = [&](double n) { return amp(n) * std::sin(kTwoPi * n / period); };
    const uint32_t step = 0x0A00;   // source advance per sample, in 1/4096 samples
    uint64_t pos = 0;               // absolute source position, 1/4096 samples
    int engaged_at = -1, verdicts = 0;
    long long max_diff = 0;
    for (uint32_t s = 0; s < 3 * kShadowWindowPoints * kShadowDecimation; ++s) {
        uint64_t base = (pos >> 12);     // source sample at slot i + 2 with i = 0
        for (int k = 0; k < 19; ++k) v.samples[k] = 0;
        v.samples[1] = int16_t(tone(double(base) - 1));
        v.samples[2] = int16_t(tone(double(base)));
        v.samples[3] = int16_t(tone(double(base) + 1));
        v.position = uint16_t((pos & 0xFFF) & ~0xFu);
        double exact = tone(double(v.position >> 4) / 256.0 + double(base)) / 2.0;   // 15-bit scale
        int hw_l = int(exact * 64 / 64 * 100 / 128);
        int hw_r = int(exact * 32 / 64 * 100 / 128);
        int l = 0, r = 0;
        bool before = m->engaged;
        shadow_process_sample(m.get(), dsp.get(), hw_l, hw_r, &l, &r);
        if (!before && m->engaged && engaged_at < 0) engaged_at = int(s);
        if (m->engaged) max_diff = std::max(max_diff, (long long)std::llabs(l - hw_l));
        if (m->window_fill == 0 && m->decimate == 0) ++verdicts;
        pos += step;
    }
    EXPECT_EQ(engaged_at, int(kShadowWindowPoints * kShadowDecimation) - 1);
    EXPECT_TRUE(m->engaged);
    EXPECT_EQ(m->bad_count, 0u);
    EXPECT_EQ(m->backoff, 1u);
    EXPECT_EQ(verdicts, 3);
    // The cubic through three neighbours stays within a few percent of the tone's peak.
    EXPECT_LT(max_diff, 600);
}

}  // namespace
