// Sample voices.
// Invalid calls leave the block untouched; speed, volume and interpolation are checked by value.
#include <gtest/gtest.h>

#include <vector>

#include "sound/sfx_mixer.h"

namespace {

TEST(SfxMixer, InvalidCallsLeaveTheBlock) {
    sfx_clear_voices();
    static const int16_t pcm[4] = {1000, 1000, 1000, 1000};
    sfx_slot_table()[1] = {pcm, 4, 32000, 1};
    sfx_voice_table()[0] = {1, 0, 100, 1024, 0, 0, 0};
    std::vector<int16_t> b(4, 7);
    struct Case { uint32_t rate; uint32_t ch; };
    for (Case c : {Case{7999, 1}, Case{192001, 1}, Case{32000, 3}}) {
        sfx_mix(b.data(), 2, c.rate, c.ch);
        EXPECT_EQ(b, std::vector<int16_t>(4, 7));
    }
    sfx_clear_voices();
    sfx_mix(b.data(), 2, 48000, 2);  // no voice: unchanged
    EXPECT_EQ(b, std::vector<int16_t>(4, 7));
}

TEST(SfxMixer, SpeedVolumeAndInterpolation) {
    sfx_clear_voices();
    static const int16_t ramp[8] = {0, 100, 200, 300, 400, 500, 600, 700};
    sfx_slot_table()[2] = {ramp, 8, 32000, 1};
    struct Case { int32_t speed; int32_t volume; std::vector<int16_t> want; };
    const Case cases[] = {
        {1024, 100, {0, 100, 200, 300}},
        {2048, 50, {0, 100, 200, 300}},   // twice as fast, half volume
        {0, 100, {0, 100, 200, 300}},     // speed 0 counts as normal
    };
    for (const Case& c : cases) {
        sfx_voice_table()[0] = {2, 0, c.volume, c.speed, 0, 0, 0};
        std::vector<int16_t> b(4, 0);
        sfx_mix(b.data(), 4, 32000, 1);
        EXPECT_EQ(b, c.want) << c.speed;
    }
    // Half rate: every other output frame falls midway between two samples.
    sfx_voice_table()[0] = {2, 0, 100, 1024, 0, 0, 0};
    std::vector<int16_t> b(4, 0);
    sfx_mix(b.data(), 4, 64000, 1);
    EXPECT_EQ(b, (std::vector<int16_t>{0, 50, 100, 150}));
    // Without a loop the voice frees itself at the end of the sample.
    sfx_voice_table()[0] = {2, 0, 100, 1024, 0, 0, 0};
    std::vector<int16_t> tail(20, 0);
    sfx_mix(tail.data(), 20, 32000, 1);
    EXPECT_EQ(tail[7], 700);
    EXPECT_EQ(tail[8], 0);
    EXPECT_EQ(sfx_voice_table()[0].slot, 0);
    sfx_clear_voices();
}

}  // namespace
