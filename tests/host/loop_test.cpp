// The host main loop on a fake clock: frame-clock advance rules, paced and turbo presents,
// a key reaching player one's pad word, the volume demo step and the stage profile.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "runtime/game_info.h"
#include "host/host_services_run.h"
#include "host/frame_clock.h"
#include "host/host_audio.h"
#include "host/host_bindings.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_picture.h"
#include "host/host_keybinds.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_present.h"
#include "host/host_run.h"
#include "services/osd.h"
#include "support/host_fixture.h"
#include "common/log_capture.h"

TEST(FrameClock, AdvanceRules) {
    FrameClock c;
    frame_clock_reset(&c, 10.0, -1.0, NAN);
    EXPECT_DOUBLE_EQ(c.sim_rate, 60.098811862);
    EXPECT_DOUBLE_EQ(c.present_rate, 60.0);
    // On time: the schedule moves by one period.
    frame_clock_advance_sim(&c, 10.001, false, 1.0);
    EXPECT_NEAR(c.next_sim, 10.0 + 1 / 60.098811862, 1e-12);
    // More than 5 ms behind: restart one period after now.
    frame_clock_advance_sim(&c, 10.1, false, 1.0);
    EXPECT_NEAR(c.next_sim, 10.1 + 1 / 60.098811862, 1e-12);
    // The same lateness on schedule keeps catching up.
    double before = c.next_sim;
    frame_clock_advance_sim(&c, 11.0, true, 2.0);
    EXPECT_NEAR(c.next_sim, before + 2 / 60.098811862, 1e-12);
    // Present: 2.5 periods late skips two.
    frame_clock_reset(&c, 0.0, 60.0, 50.0);
    frame_clock_advance_present(&c, 0.05);
    EXPECT_EQ(c.skipped_presents, 2u);
    EXPECT_NEAR(c.next_present, 0.06, 1e-12);
    EXPECT_DOUBLE_EQ(frame_clock_blend_alpha(&c, -1.0), 0.0);
}

namespace {

int g_begin_calls = 0;
uint32_t g_surface[256 * 224];
void fake_begin(int, int, uint32_t** pixels, int* pitch) {
    ++g_begin_calls;
    *pixels = g_surface;
    *pitch = 256 * 4;
}
void fake_end() {}
void fake_size(int* w, int* h) { *w = 512; *h = 448; }

struct LoopTest : testing::Test {
    void SetUp() override {
        FakeClock::install();
        host_run_reset();
        g_output_ops = OutputOps{nullptr, nullptr, fake_size, fake_begin, fake_end, nullptr};
        g_begin_calls = 0;
    }
    void TearDown() override {
        g_output_ops = OutputOps{};
        unsetenv("VELKOR_RUN_FRAMES");
        unsetenv("VELKOR_FRAME_TIMING");
        host_run_reset();
        FakeClock::uninstall();
    }
};

}  // namespace

TEST_F(LoopTest, PacedPresentsFollowTheGuestRate) {
    std::string dir = host_test_scratch_dir("loop_timing");
    setenv("VELKOR_RUN_FRAMES", "20", 1);
    setenv("VELKOR_FRAME_TIMING", (dir + "/timing.csv").c_str(), 1);
    HostLoop loop;
    host_loop_prepare(&loop);
    host_loop_run(&loop);
    host_loop_finish(&loop);
    EXPECT_STREQ(loop.end_reason, "RUN_FRAMES reached");
    EXPECT_EQ(loop.frames, 20u);
    EXPECT_EQ(loop.presentations, 20u);

    std::istringstream csv(host_test_read(dir + "/timing.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
                    "hook_ms,events_ms,wait_ms");
    std::vector<double> times;
    while (std::getline(csv, line)) times.push_back(std::stod(line.substr(line.find(',') + 1)));
    ASSERT_EQ(times.size(), 20u);
    const double period_ms = 1000.0 / 60.098811862;   // 16.639 ms
    for (size_t i = 2; i < times.size(); ++i)
        EXPECT_NEAR((times[i] - times[i - 1]) * 1000.0, period_ms, 0.6) << i;
}

TEST_F(LoopTest, TurboPresentsEverySixteenthFrameUnpaced) {
    setenv("VELKOR_RUN_FRAMES", "64", 1);
    host_run().commands.turbo = true;
    HostLoop loop;
    host_loop_prepare(&loop);
    host_loop_run(&loop);
    EXPECT_EQ(loop.frames, 64u);
    EXPECT_EQ(loop.presentations, 4u);   // frames 16, 32, 48, 64
    EXPECT_EQ(FakeClock::sleeps, 0u);    // no pacing wait
}

TEST_F(LoopTest, KeyPressReachesPlayerOnePadWord) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    std::string dir = host_test_scratch_dir("loop_keys");
    log_capture_begin();
    keybinds_init((dir + "/kestrava").c_str());   // writes the defaults beside the "program"
    log_capture_end();
    setenv("VELKOR_RUN_FRAMES", "1", 1);

    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_X;   // the a button (bit 8) by default
    e.key.keysym.sym = SDLK_x;
    SDL_PushEvent(&e);
    e.key.keysym.scancode = SDL_SCANCODE_LEFT;   // left (bit 6)
    e.key.keysym.sym = SDLK_LEFT;
    SDL_PushEvent(&e);
    HostLoop loop;
    host_loop_prepare(&loop);
    host_loop_run(&loop);
    EXPECT_EQ(host_run().commands.pad_word_12, (1u << 8) | (1u << 6));

    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
    HostLoop again;
    host_loop_prepare(&again);
    host_loop_run(&again);
    EXPECT_EQ(host_run().commands.pad_word_12, 1u << 8);
    SDL_Quit();
}

TEST_F(LoopTest, VolumeDemoStepsTheVolumeDownOnceAtItsFrame) {
    struct Case {
        int volume;
        const char* at;   // VELKOR_VOLUME_DEMO, null = unset
        int volume_after;
        bool changed;
    };
    const Case cases[] = {
        {80, "3", 75, true},     // once, although the frame sees several passes
        {3, "0", 0, true},       // clamped at 0; frame 0 is the pass before the first frame
        {80, "5", 75, true},     // the pass after the fifth frame runs the sixth
        {80, "6", 80, false},    // the run ends with its sixth frame: never reached
        {80, nullptr, 80, false},
    };
    for (const Case& c : cases) {
        host_run_reset();
        g_host_settings.volume = c.volume;
        host_volume_update();
        if (c.at) setenv("VELKOR_VOLUME_DEMO", c.at, 1);
        setenv("VELKOR_RUN_FRAMES", "6", 1);
        HostLoop loop;
        host_loop_prepare(&loop);
        host_loop_run(&loop);
        unsetenv("VELKOR_VOLUME_DEMO");
        EXPECT_EQ(g_host_settings.volume, c.volume_after) << (c.at ? c.at : "unset");
        EXPECT_EQ(host_audio_gain(), (c.volume_after * 128 + 50) / 100) << (c.at ? c.at : "unset");
        EXPECT_EQ(host_run().commands.settings_changed, c.changed) << (c.at ? c.at : "unset");
    }
}

namespace {
void advance_1ms_begin(int w, int h, uint32_t** pixels, int* pitch) {
    FakeClock::advance_ms(1);
    fake_begin(w, h, pixels, pitch);
}
void advance_2ms_end() { FakeClock::advance_ms(2); }
int advance_3ms_convert(void*, int, const uint32_t*, int, int, double) {
    FakeClock::advance_ms(3);
    return 0;   // the default conversion follows
}
void advance_4ms_post_frame(uint32_t) { FakeClock::advance_ms(4); }
uint64_t g_timed_frame = 0;
void advance_5ms_timing(const GameFrameTiming* timing, double) {
    g_timed_frame = timing->frame;
    FakeClock::advance_ms(5);
}
}  // namespace

// Each profiled stage is timed where its work is done: the raster capture (the title's
// after-frame hooks and the draw), the presenter's three stages, the title's frame-statistics
// hook and the state trace. A fake clock that moves only inside those pieces of work gives
// every FRAME_TIMING column its exact share.
TEST_F(LoopTest, EveryProfiledStageIsTimedWhereItsWorkIsDone) {
    static const GameInfo info = {};
    GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &info;
    d.frame_convert = advance_3ms_convert;
    d.post_frame = advance_4ms_post_frame;
    d.on_frame_timing = advance_5ms_timing;
    host_set_descriptor(&d);
    g_output_ops = OutputOps{nullptr, nullptr, fake_size, advance_1ms_begin, advance_2ms_end, nullptr};
    g_host_settings.disable_frame_delay = 1;   // no waits: the clock moves only in the stages
    std::string dir = host_test_scratch_dir("loop_stages");
    setenv("VELKOR_RUN_FRAMES", "5", 1);
    setenv("VELKOR_FRAME_TIMING", (dir + "/timing.csv").c_str(), 1);
    setenv("VELKOR_STATE_TRACE", (dir + "/trace.csv").c_str(), 1);
    HostLoop loop;
    host_loop_prepare(&loop);
    testing::internal::CaptureStderr();
    host_loop_run(&loop);
    const HostLoop::ProfileStage trace = loop.profile_stages[kStageTrace];
    host_loop_finish(&loop);
    testing::internal::GetCapturedStderr();
    unsetenv("VELKOR_STATE_TRACE");
    host_set_descriptor(nullptr);
    EXPECT_EQ(g_timed_frame, 5u);
    EXPECT_EQ(trace.count, 5u) << "the state trace is timed on every frame it writes";

    std::istringstream csv(host_test_read(dir + "/timing.csv"));
    std::string line;
    std::getline(csv, line);
    int rows = 0;
    while (std::getline(csv, line)) {
        std::vector<double> cells;
        std::stringstream cells_in(line);
        std::string cell;
        while (std::getline(cells_in, cell, ',')) cells.push_back(std::stod(cell));
        ASSERT_EQ(cells.size(), 12u);
        SCOPED_TRACE(line);
        EXPECT_DOUBLE_EQ(cells[3], 0.0);   // guest: no console here
        EXPECT_NEAR(cells[4], 4.0, 1e-6);  // raster-capture
        EXPECT_NEAR(cells[5], 1.0, 1e-6);  // surface-acquire
        EXPECT_NEAR(cells[6], 3.0, 1e-6);  // compose
        EXPECT_NEAR(cells[7], 2.0, 1e-6);  // upload-present
        EXPECT_NEAR(cells[9], 5.0, 1e-6);  // game-hook
        ++rows;
    }
    EXPECT_EQ(rows, 5);
}

// Pausing puts a cue on the picture: the held frame is presented once more with "PAUSED" in the
// badge line (darkened for PauseDimmed), again only when a toast comes, and the cue goes with
// the pause. The presents go through the output's own begin and end, whichever output it is.
TEST_F(LoopTest, PausingPresentsTheHeldPictureWithTheCue) {
    osd_reset(host_osd());
    for (int i = 0; i < 256 * 224; ++i) host_picture()[i] = 0xFF306090u;
    host_present_frame();
    HostLoop loop;
    host_loop_prepare(&loop);
    struct Case {
        bool dimmed;
        uint32_t picture;   // a pixel far from the banner
    };
    // Black at alpha 0x9F over 0x30, 0x60, 0x90 leaves 0x12, 0x24, 0x36.
    const Case cases[] = {{false, 0x306090u}, {true, 0x122436u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dimmed);
        const int before = g_begin_calls;
        host_run_command(c.dimmed ? kCmdPauseDimmed : kCmdPause, true);
        host_loop_pass(&loop);
        EXPECT_EQ(g_begin_calls, before + 1) << "the held picture, presented once";
        EXPECT_STREQ(osd_badge_text(host_osd()), "PAUSED");
        EXPECT_EQ(g_surface[200 * 256 + 200] & 0xFFFFFFu, c.picture);
        EXPECT_EQ(g_surface[3 * 256 + 3], 0xFF202020u) << "the banner's background at the top left";
        host_loop_pass(&loop);
        EXPECT_EQ(g_begin_calls, before + 1) << "nothing changed, nothing presented";
        osd_toast(host_osd(), "Slot 1 saved", 2000);
        host_loop_pass(&loop);
        EXPECT_EQ(g_begin_calls, before + 2) << "a toast while paused shows";
        host_run_command(c.dimmed ? kCmdPauseDimmed : kCmdPause, true);
        setenv("VELKOR_RUN_FRAMES", "1", 1);
        host_loop_pass(&loop);
        EXPECT_STREQ(osd_badge_text(host_osd()), "");
    }
    osd_reset(host_osd());
}
