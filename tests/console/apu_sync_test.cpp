// APU clock sync and the output mix, with a test-owned APU standing in for the console's.
// Covers priming and ramp-in, the adaptive ratio, underrun fades and the catch-up budget.
#include <gtest/gtest.h>

#include <vector>

#include "common/log_capture.h"
#include "console/machine.h"
#include "console/runtime_apu.h"
#include "sound/apu.h"
#include "sound/apu_log.h"
#include "sound/sdsp.h"

namespace {

Apu* g_apu = nullptr;
double g_debt = 0;
uint64_t g_master = 0;
uint32_t g_frames = 0;
uint64_t g_port_count = 0;
uint64_t g_now = 0;

const ApuSyncLinks kLinks = {
    [] { return g_apu; },
    [] { return &g_debt; },
    [] { return g_master; },
    [] { return g_port_count; },
    [] { return g_frames; },
    [] { return false; },
    [] { return false; },
    [] { return false; },
    [] { return g_now; },
};

struct SyncFixture : ::testing::Test {
    void SetUp() override {
        g_apu = apu_new();
        apu_reset(g_apu);
        g_debt = 0;
        g_master = 0;
        g_frames = 0;
        g_port_count = 0;
        g_now = 0;
        apu_sync_set_links(&kLinks);
        machine_reset(machine());
    }
    void TearDown() override {
        apu_sync_set_links(nullptr);
        apu_free(g_apu);
        g_apu = nullptr;
    }
    // Fills the ring with n frames of a constant pair.
    void fill(uint32_t n, int16_t l, int16_t r) {
        SDsp* d = g_apu->dsp;
        for (uint32_t i = 0; i < n; i++) {
            d->ring[d->ring_write & (kSDspRingFrames - 1)] = {l, r};
            d->ring_write++;
        }
    }
    std::vector<int16_t> mix(int frames) {
        std::vector<int16_t> b(2 * frames, 0x7777);
        runtime_audio_resample(machine(), g_apu->dsp, b.data(), frames);
        return b;
    }
};

TEST_F(SyncFixture, PrimingThenRampIn) {
    fill(2135, 1000, -1000);
    std::vector<int16_t> b = mix(534);
    for (int16_t s : b) ASSERT_EQ(s, 0);  // priming: fade-out of a silent last pair
    EXPECT_EQ(sdsp_ring_available(g_apu->dsp), 2135u);
    EXPECT_TRUE(runtime_audio_resampler(machine())->priming);

    fill(1, 1000, -1000);                  // 2136, and the first block finished the fade
    b = mix(534);
    EXPECT_FALSE(runtime_audio_resampler(machine())->priming);
    for (int i = 0; i < 80; i++) {
        int m = i < 64 ? i : 64;
        ASSERT_EQ(b[2 * i], 1000 * m / 64) << i;
        ASSERT_EQ(b[2 * i + 1], -1000 * m / 64) << i;
    }
    EXPECT_EQ(sdsp_ring_available(g_apu->dsp), 2136u - 534u);  // ratio 1 at the target fill
}

TEST_F(SyncFixture, RatioAdaptsToFillAndOutputRate) {
    struct Case { double rate; uint32_t fill; double average; int frames; uint32_t consumed; };
    const Case cases[] = {
        {32040, 2136, 2136, 534, 534},     // ratio 1
        {32040, 4272, 4272, 534, 536},     // clamped at 1.005: trunc(534 * 1.005)
        {32040, 3000, 800, 534, 531},      // EMA 866.8 -> clamped at 0.995
        {48000, 2136, 2136, 800, 534},     // 800 * 32040 / 48000
    };
    for (const Case& c : cases) {
        TearDown();  // a fresh APU and resampler per row
        SetUp();
        runtime_set_output_rate(machine(), c.rate);
        AudioResampler* rs = runtime_audio_resampler(machine());
        rs->priming = 0;
        rs->ramp_in = 0;
        rs->average = c.average;
        fill(c.fill, 100, 100);
        mix(c.frames);
        EXPECT_EQ(c.fill - sdsp_ring_available(g_apu->dsp), c.consumed) << c.rate << " " << c.fill;
    }
}

// Only device rates from 8000 to 192000 Hz are taken; anything else keeps the previous rate.
TEST_F(SyncFixture, OutputRateKeepsToItsRange) {
    struct Case { double set; double want; };
    const Case cases[] = {
        {48000, 48000}, {7999, 48000}, {8000, 8000}, {192000, 192000},
        {192001, 192000}, {0, 192000}, {-44100, 192000}, {44100, 44100},
    };
    runtime_set_output_rate(machine(), 48000);
    for (const Case& c : cases) {
        runtime_set_output_rate(machine(), c.set);
        EXPECT_EQ(runtime_output_rate(machine()), c.want) << c.set;
    }
}

TEST_F(SyncFixture, UnderrunFadesFromTheLastPair) {
    AudioResampler* rs = runtime_audio_resampler(machine());
    rs->priming = 0;
    rs->ramp_in = 0;
    rs->average = 2136;
    fill(100, 6400, -6400);
    std::vector<int16_t> b = mix(200);
    // The average drops to 2034.2, so the ratio is 0.997617: h = trunc(98 / 0.997617) + 1 = 99
    // frames come from the ring, and the read index moves by trunc(99 * 0.997617) = 98.
    EXPECT_EQ(b[2 * 98], 6400);
    for (int k = 0; k < 64; k++) ASSERT_EQ(b[2 * (99 + k)], 6400 * (63 - k) / 64) << k;
    for (int i = 99 + 64; i < 200; i++) ASSERT_EQ(b[2 * i], 0);
    EXPECT_TRUE(rs->priming);
    EXPECT_EQ(sdsp_ring_available(g_apu->dsp), 2u);
}

TEST_F(SyncFixture, CatchUpBudgetAndGuestTime) {
    apu_queue_port_write(g_apu, 0, 1, 0);   // anchor guest 0 at APU cycle 0
    EXPECT_FALSE(runtime_apu_catch_up(2000000));
    EXPECT_EQ(g_apu->cycles, 1048576u);
    EXPECT_TRUE(runtime_apu_catch_up(1048576 + 1000));

    // Guest time without the audio clock: frames * 17088 + position in the frame.
    runtime_apu_frame_start(machine(), 1000);
    g_frames = 3;
    g_master = 1000 + 357368 / 2;
    EXPECT_EQ(runtime_guest_apu_time(machine()), 3ull * 17088 + (357368ull / 2) * 17088 / 357368);
    g_master = 1000 + 10 * 357368;   // capped at the end of the frame
    EXPECT_EQ(runtime_guest_apu_time(machine()), 3ull * 17088 + 357367ull * 17088 / 357368);
}

TEST_F(SyncFixture, AudioClockedFrameTargets) {
    runtime_enable_audio_clock(machine());
    struct Case { uint64_t ran; uint64_t advance; };
    const Case cases[] = {{357368, 17088}, {714736, 34176}, {100000, 17088}};
    uint64_t base = 0, master = 0;
    for (const Case& c : cases) {
        runtime_apu_frame_start(machine(), master);
        master += c.ran;
        EXPECT_EQ(runtime_apu_frame_target(machine(), master, 0), base + c.advance);
        base += c.advance;
    }
    EXPECT_DOUBLE_EQ(runtime_audio_speed_ratio(machine()), 1.0);  // the last frame advanced 17088
}

// The APU cycles a CPU-side sync runs go to the statistics: the frame-end run as frame-boundary
// cycles, a port access as port-access cycles; a frame end that spends its whole budget says so.
TEST_F(SyncFixture, SyncCyclesReachTheStatisticsByKind) {
    apulog_reset();
    apu_queue_port_write(g_apu, 0, 1, 0);   // anchor guest 0 at APU cycle 0
    runtime_apu_frame_start(machine(), 0);
    runtime_apu_frame_end(machine(), 357368, 1);       // target 1 x 17088
    EXPECT_EQ(g_apu->cycles, 17088u);
    EXPECT_EQ(audio_stats_get()->apu_cycles_frame, 17088u);
    EXPECT_EQ(audio_stats_get()->apu_cycles_port, 0u);

    runtime_apu_frame_start(machine(), 357368);
    g_frames = 1;
    g_master = 357368 + 357368 / 4;         // a quarter into frame 2: guest APU time 17088 + 4272
    runtime_apu_sync_for_port_access(machine());
    EXPECT_EQ(g_apu->cycles, 17088u + 4272u);
    EXPECT_EQ(audio_stats_get()->apu_cycles_port, 4272u);
    EXPECT_EQ(audio_stats_get()->apu_cycles_frame, 17088u);

    log_capture_begin();
    runtime_apu_frame_end(machine(), 0, 200);          // 200 frames ahead: more than the whole budget
    EXPECT_EQ(log_capture_end(), "[apu] frame-boundary guest-clock sync timed out\n");
    EXPECT_EQ(audio_stats_get()->apu_cycles_frame, 17088u + 1048576u);
    apulog_reset();
}

TEST_F(SyncFixture, TouchBudgetAndStallFallback) {
    g_port_count = 256 * 7;   // seven port accesses
    runtime_apu_touch_budget(machine());
    EXPECT_DOUBLE_EQ(g_debt, 256.0 * 7 * 2 / 7);
    snes_catch_up_apu(nullptr);
    EXPECT_EQ(g_apu->cycles, 512u);
    EXPECT_DOUBLE_EQ(g_debt, 0);
    // No read-index change ever seen: each later touch adds up to 32 ms x 1024 cycles.
    g_now = 100;
    runtime_apu_touch_budget(machine());
    EXPECT_DOUBLE_EQ(g_debt, 32 * 1024.0);
    g_now = 110;
    runtime_apu_touch_budget(machine());
    EXPECT_DOUBLE_EQ(g_debt, 32 * 1024.0 + 10 * 1024.0);
    snes_catch_up_apu(nullptr);  // capped at 10000 per catch-up
    EXPECT_EQ(g_apu->cycles, 512u + 10000u);
}

}  // namespace
