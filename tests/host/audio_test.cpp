// The host audio output on a test-controlled ring: block sizes per output rate, bounded
// waits on a stalled device, priming after a flush, volume scaling and the nested lock.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/runtime_apu.h"
#include "console/runtime_init.h"
#include "host/host_audio.h"
#include "host/host_config.h"
#include "host/host_run.h"
#include "support/host_fixture.h"
#include "common/log_capture.h"

namespace {

// A ring the test controls: pending frames, a read index (the write index is their sum), and
// a mixer that emits a ramp.
uint32_t g_pending = 0;
uint32_t g_read_index = 0;
int g_mix_calls = 0;
int g_pending_reads = 0;
bool has_sound() { return true; }
uint32_t pending() {
    ++g_pending_reads;
    return g_pending;
}
uint32_t read_index() { return g_read_index; }
void mix(int16_t* block, int frames, int channels) {
    ++g_mix_calls;
    for (int i = 0; i < frames * channels; ++i) block[i] = static_cast<int16_t>(1000 + i);
}
void underrun(uint32_t, int) {}
uint32_t write_index() { return g_read_index + g_pending; }
const HostAudioRingOps kRing = {has_sound, pending, read_index, mix, underrun, write_index};

// A device opened as the start-up opens it, on SDL's dummy driver: it stays paused, so its
// callback runs only when a test calls it.
struct AudioTest : testing::Test {
    void SetUp() override {
        FakeClock::install();
        host_run_reset();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        host_audio_set_ring_ops(&kRing);
        g_pending = 0;
        g_read_index = 0;
        g_mix_calls = 0;
        g_pending_reads = 0;
        g_host_settings.volume = 100;
        host_volume_update();
        log_capture_begin();
        ASSERT_TRUE(host_audio_open(32040));
        log_capture_end();
    }
    void TearDown() override {
        host_run_reset();
        host_audio_set_ring_ops(nullptr);
        runtime_set_host_callback(nullptr);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        FakeClock::uninstall();
    }
};

}  // namespace

TEST(AudioBlock, FramesPerBlockFollowTheOutputRate) {
    const int cases[][2] = {{32000, 533}, {32040, 534}, {44100, 735}, {48000, 800}};
    for (const auto& c : cases) EXPECT_EQ(host_audio_frames_per_block(c[0]), c[1]) << c[0];
}

TEST_F(AudioTest, StalledDeviceCostsOneBoundedWaitThenNoneUntilItMoves) {
    host_audio_set_throttle(true);
    g_pending = 6000;   // the audio thread never drains
    uint64_t start = FakeClock::now_ns;
    host_audio_backpressure(0);
    double waited_ms = (FakeClock::now_ns - start) / 1e6;
    EXPECT_GE(waited_ms, 249.0);
    EXPECT_LE(waited_ms, 251.0);

    // The next frame does not wait again while the read index has not moved.
    start = FakeClock::now_ns;
    host_audio_backpressure(0);
    EXPECT_EQ(FakeClock::now_ns, start);

    // Once the device takes data again the wait resumes, and ends as soon as the ring drains.
    g_read_index += 100;
    g_pending = 4096;
    start = FakeClock::now_ns;
    host_audio_backpressure(0);
    EXPECT_EQ(FakeClock::now_ns, start);
}

TEST_F(AudioTest, NoWaitWithoutThrottleOrBelowThreshold) {
    g_pending = 100000;
    host_audio_set_throttle(false);
    host_audio_backpressure(0);
    EXPECT_EQ(FakeClock::sleeps, 0u);
    host_audio_set_throttle(true);
    g_pending = 4096;
    host_audio_backpressure(0);
    EXPECT_EQ(FakeClock::sleeps, 0u);
}

// Between two S-DSP samples the ring cannot fill, so the wait reads it only once the write
// index has moved; a ring filled past the threshold is waited on again.
TEST_F(AudioTest, WaitReadsTheRingOnlyOnceItWasWritten) {
    host_audio_set_throttle(true);
    g_pending = 100;
    host_audio_backpressure(0);
    const int reads = g_pending_reads;
    EXPECT_GT(reads, 0);
    g_read_index += 50;   // the device takes some: the write index stays
    g_pending -= 50;
    for (int i = 0; i < 10; ++i) host_audio_backpressure(0);
    EXPECT_EQ(g_pending_reads, reads);
    EXPECT_EQ(FakeClock::sleeps, 0u);
    g_pending = 6000;   // written past the threshold
    host_audio_backpressure(0);
    EXPECT_GT(g_pending_reads, reads);
    EXPECT_GT(FakeClock::sleeps, 0u);
}

// What may put the read index back (a console reset, a state load) or replace the ring makes
// the next wait read it again, though the write index is where it was.
TEST_F(AudioTest, ResetOrFlushedRingIsReadAgain) {
    struct Case {
        const char* what;
        void (*forget)();
    };
    const Case cases[] = {
        {"state load or console reset", [] { runtime_set_state_load_count(runtime_state_load_count() + 1); }},
        {"flush", [] { host_audio_flush(); }},
        {"device reopened",
         [] {
             host_audio_close();
             log_capture_begin();
             EXPECT_TRUE(host_audio_open(32040));
             log_capture_end();
         }},
        {"ring operations installed", [] { host_audio_set_ring_ops(&kRing); }},
        {"run record reset",
         [] {
             host_run_reset();
             host_audio_set_ring_ops(&kRing);
             host_audio_set_throttle(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_audio_set_throttle(true);
        g_read_index = 20000;
        g_pending = 100;
        host_audio_backpressure(0);   // room at write index 20100
        // The ring as a state load leaves it: the same write index, the read index far back.
        g_read_index = 20100 - 6000;
        g_pending = 6000;
        FakeClock::sleeps = 0;
        const int reads = g_pending_reads;
        c.forget();   // a flush makes its own wait as it lets go of the lock
        host_audio_backpressure(0);
        EXPECT_GT(g_pending_reads, reads);
        EXPECT_GT(FakeClock::sleeps, 0u) << "the full ring is waited on";
        g_pending = 0;
        host_audio_backpressure(0);   // the gave-up mark cleared for the next case
    }
}

TEST_F(AudioTest, SilentUntilPrimedAgainAfterFlush) {
    std::vector<uint8_t> out(534 * 4);
    g_pending = 2135;   // not more than the priming threshold
    host_audio_callback(nullptr, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(g_mix_calls, 0);
    for (uint8_t b : out) ASSERT_EQ(b, 0);
    g_pending = 2136;
    host_audio_callback(nullptr, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(g_mix_calls, 1);
    int16_t first;
    memcpy(&first, out.data(), 2);
    EXPECT_EQ(first, 1000);
    // Once primed the ring may run low without silence; a flush restarts priming.
    g_pending = 10;
    host_audio_callback(nullptr, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(g_mix_calls, 2);
    host_audio_flush();
    EXPECT_FALSE(host_audio_primed());
    host_audio_callback(nullptr, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(g_mix_calls, 2);
}

TEST_F(AudioTest, VolumeScalesSamples) {
    struct Case { int volume; int gain; int16_t first; };
    // gain = (volume x 128 + 50) / 100; sample 1000 scaled by gain / 128.
    const Case cases[] = {{100, 128, 1000}, {50, 64, 500}, {0, 0, 0}};
    for (const Case& c : cases) {
        host_audio_flush();   // the next callback mixes a fresh block
        g_host_settings.volume = c.volume;
        host_volume_update();
        EXPECT_EQ(host_audio_gain(), c.gain);
        g_pending = 5000;
        std::vector<uint8_t> out(8);
        host_audio_callback(nullptr, out.data(), 8);
        int16_t s;
        memcpy(&s, out.data(), 2);
        EXPECT_EQ(s, c.first) << c.volume;
    }
}

TEST_F(AudioTest, NestedLockKeepsItsDepthPerThread) {
    host_audio_lock();
    host_audio_lock();
    EXPECT_EQ(host_audio_depth(), 2);
    host_audio_unlock();
    EXPECT_EQ(host_audio_depth(), 1);
    host_audio_unlock();
    EXPECT_EQ(host_audio_depth(), 0);
}
