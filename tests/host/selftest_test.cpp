// The pad self-test: its virtual gamepad presses reach the pad word through the real gamepad
// road for one frame each, and its verdict follows what the overlay pumps saw open.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/runtime.h"
#include "host/host_bindings.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/host_glue.h"
#include "host/host_hooks.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_pads.h"
#include "host/host_present.h"
#include "host/host_selftest.h"
#include "runtime/game_info.h"
#include "services/overlay.h"
#include "support/host_fixture.h"

namespace {

std::vector<uint32_t> g_words;   // the gamepad word of players 1-2 at the end of each frame
void record_word(uint32_t, uint8_t*) { g_words.push_back(g_host_gamepad_word_12); }

uint32_t g_surface[256 * 224];
void fake_begin(int, int, uint32_t** pixels, int* pitch) {
    *pixels = g_surface;
    *pitch = 256 * 4;
}
void fake_end() {}
void fake_size(int* w, int* h) { *w = 256; *h = 224; }

struct SelfTest : testing::Test {
    GameDescriptor descriptor{};
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        descriptor.display_name = "Kestrava";
        descriptor.max_players = 2;
        host_set_descriptor(&descriptor);
        config_reset_for_test();
        config_set_player_count(2);
        config_default_gamepad_bindings();
        host_commands_reset_for_test();
        host_pads_clear();
        g_host_frozen = false;
        host_install_hooks();
    }
    void TearDown() override {
        host_remove_hooks();
        host_pad_selftest_stop();
        host_pads_clear();
        host_commands_reset_for_test();
        config_reset_for_test();
        host_set_descriptor(nullptr);
        SDL_Quit();
    }
};

}  // namespace

TEST_F(SelfTest, PressesReachThePadWordForOneFrameEach) {
    FakeClock::install();
    host_present_reset_for_test();
    g_output_ops = OutputOps{nullptr, nullptr, fake_size, fake_begin, fake_end, nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(host_pad_selftest_start(3));
    host_pads_enumerate();
    g_words.clear();
    runtime_set_post_frame_hook(record_word);
    setenv("VELKOR_RUN_FRAMES", "130", 1);
    HostLoop loop;
    host_loop_prepare(&loop);
    host_loop_run(&loop);
    runtime_set_post_frame_hook(nullptr);
    unsetenv("VELKOR_RUN_FRAMES");
    g_output_ops = OutputOps{};
    FakeClock::uninstall();
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();

    // The pad took the first player slot.
    EXPECT_EQ(g_input_slots[0].device, g_host_selftest_pad);
    // Select + R (the browser chord) is held in exactly one frame, right after frame 3;
    // Select + R3 gives Select alone in the pad word (R3 has no pad bit), after frame 63.
    ASSERT_EQ(g_words.size(), 130u);
    std::vector<size_t> chord, select_only;
    for (size_t i = 0; i < g_words.size(); ++i) {
        if (g_words[i] == 0x804u) chord.push_back(i + 1);
        if (g_words[i] == 0x004u) select_only.push_back(i + 1);
        EXPECT_TRUE(g_words[i] == 0 || g_words[i] == 0x804u || g_words[i] == 0x004u) << "frame " << i + 1;
    }
    EXPECT_EQ(chord, std::vector<size_t>{4});
    EXPECT_EQ(select_only, std::vector<size_t>{64});
    // No overlay opens in this build, so the verdict is a failure that names the browser.
    EXPECT_NE(err.find("[overlay_selftest_pad] virtual gamepad attached\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[overlay_selftest_pad] frame 3: holding Select+R on the pad\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[overlay_selftest_pad] frame 63: holding Select+R3 on the pad\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[overlay_selftest_pad] FAIL: the save-state browser never opened from the pad gesture\n"
                       "[overlay_selftest_pad] FAIL\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(g_pad_selftest.finished);
}

TEST_F(SelfTest, VerdictFollowsWhatThePumpsSaw) {
    struct Case {
        bool browser_open_at_press, rewind_open_at_press;
        bool noted_before_press;   // an overlay open before its test ran does not count
        const char* lines;
    };
    const Case cases[] = {
        {false, false, false,
         "[overlay_selftest_pad] FAIL: the save-state browser never opened from the pad gesture\n"
         "[overlay_selftest_pad] FAIL\n"},
        {true, false, false,
         "[overlay_selftest_pad] FAIL: rewind never opened from the pad gesture\n[overlay_selftest_pad] FAIL\n"},
        {false, true, false,
         "[overlay_selftest_pad] FAIL: the save-state browser never opened from the pad gesture\n"
         "[overlay_selftest_pad] FAIL\n"},
        {true, true, false, "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"},
        {true, true, true,
         "[overlay_selftest_pad] FAIL: the save-state browser never opened from the pad gesture\n"
         "[overlay_selftest_pad] FAIL\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        ASSERT_TRUE(host_pad_selftest_start(0));
        if (c.noted_before_press) {
            host_pad_selftest_note(true, true);
        } else {
            host_pad_selftest_frame(0);
            host_pad_selftest_note(c.browser_open_at_press, false);
            host_pad_selftest_frame(60);
            host_pad_selftest_note(false, c.rewind_open_at_press);
        }
        host_pad_selftest_frame(120);
        host_pad_selftest_frame(120);   // once per frame number
        std::string err = testing::internal::GetCapturedStderr();
        // The verdict is the last thing printed, and it is printed once.
        std::string lines = c.lines;
        ASSERT_GE(err.size(), lines.size()) << err;
        EXPECT_EQ(err.substr(err.size() - lines.size()), lines) << err;
        EXPECT_EQ(err.find(lines), err.size() - lines.size()) << err;
        host_pad_selftest_stop();
    }
}

TEST_F(SelfTest, OverlayPumpRecordsAndReleaseLiftsEveryButton) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(host_pad_selftest_start(0));
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStdout();
    host_pads_enumerate();
    testing::internal::GetCapturedStdout();
    SDL_Joystick* pad = static_cast<SDL_Joystick*>(g_pad_selftest.joystick);
    for (int b = 0; b < 15; ++b) SDL_JoystickSetVirtualButton(pad, b, SDL_PRESSED);
    SDL_JoystickUpdate();
    for (int b = 0; b < 15; ++b) EXPECT_EQ(SDL_JoystickGetButton(pad, b), 1) << b;
    overlay_selftest_pad_release();
    SDL_JoystickUpdate();
    for (int b = 0; b < 15; ++b) EXPECT_EQ(SDL_JoystickGetButton(pad, b), 0) << b;
    // With no overlay open in this build, a pump records nothing.
    testing::internal::CaptureStderr();
    host_pad_selftest_frame(0);
    overlay_selftest_pad_pump(1);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(g_pad_selftest.browser_seen);
}
