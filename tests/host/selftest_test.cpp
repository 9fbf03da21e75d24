// The pad self-test: its virtual gamepad presses reach the pad word through the real gamepad
// road for one frame each, and its verdict follows what the overlay pumps saw open.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/machine.h"
#include "console/runtime_init.h"
#include "host/host_services_run.h"
#include "host/host_bindings.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_hooks.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_pads.h"
#include "host/host_present.h"
#include "host/host_selftest.h"
#include "host/host_overlays.h"
#include "host/host_run.h"
#include "runtime/game_info.h"
#include "services/overlay.h"
#include "services/rewind.h"
#include "services/state_menu.h"
#include "support/host_fixture.h"

namespace {

// The pad bits of players 1 and 2 that each guest frame was given. A guest frame may be made
// to run late (it moves the fake clock), so the pacing runs the next frame at once and then
// waits: the loop's passes no longer alternate between a guest frame and a wait.
std::vector<uint32_t> g_words;
size_t g_late_frame = 0;   // the guest frame that runs late, 0 none
bool record_input(uint32_t* word) {
    g_words.push_back(*word & 0xFFFFFFu);
    // A period and 3 ms: behind the schedule, but not so far that the schedule restarts.
    if (g_words.size() == g_late_frame) FakeClock::advance_ms(1000.0 / host_run().output.simulation_hz + 3.0);
    return true;
}

// Frames of the size asked for: the frozen overlay frames are twice the picture's.
std::vector<uint32_t> g_surface;
void fake_begin(int w, int h, uint32_t** pixels, int* pitch) {
    g_surface.assign(size_t(w) * h, 0);
    *pixels = g_surface.data();
    *pitch = w * 4;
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
        host_run_reset();
        config_set_player_count(2);
        config_default_gamepad_bindings();
        host_pads_clear();
        host_install_hooks();
        host_overlays_install();
    }
    void TearDown() override {
        host_remove_hooks();
        host_pad_selftest_stop();
        host_run_reset();
        host_set_descriptor(nullptr);
        SDL_Quit();
    }
};

}  // namespace

// The whole pad road: Select+R on the pad opens the browser, the pad's script inside the
// browser moves the selection and closes it with B, and none of those buttons reaches the
// game; Select+R3 reaches it as Select alone (rewind is off here, so the filmstrip never opens;
// the headless run of the program covers both). Each press is seen by one guest frame however
// the passes fall: paced with a wait between frames, paced with a late frame just before a
// press (the frame after it runs at once, then the loop waits), and unpaced.
TEST_F(SelfTest, PadScriptOpensAndClosesTheBrowser) {
    struct Case {
        const char* name;
        bool unpaced;
        size_t late_frame;
    };
    const Case cases[] = {
        {"paced", false, 0},
        {"late frame before Select+R", false, 3},
        {"late frame before Select+R3", false, 63},
        {"unpaced", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a run of its own.
        host_run_reset();
        config_set_player_count(2);
        config_default_gamepad_bindings();
        host_pads_clear();
        setenv("VELKOR_REWIND", "0", 1);
        rewind_init(host_rewind(), *machine());
        unsetenv("VELKOR_REWIND");
        g_host_settings.disable_frame_delay = c.unpaced;
        g_late_frame = c.late_frame;
        FakeClock::install();
        g_output_ops = OutputOps{nullptr, nullptr, fake_size, fake_begin, fake_end, nullptr};
        static GameInfo info{};
        info.input_filter = record_input;
        runtime_set_game_info(&info);
        log_capture_begin();
        log_capture_begin();
        ASSERT_TRUE(host_pad_selftest_start(3));
        host_pads_enumerate();
        g_words.clear();
        setenv("VELKOR_RUN_FRAMES", "130", 1);
        HostLoop loop;
        host_loop_prepare(&loop);
        host_loop_run(&loop);
        runtime_set_game_info(nullptr);
        unsetenv("VELKOR_RUN_FRAMES");
        g_output_ops = OutputOps{};
        FakeClock::uninstall();
        g_late_frame = 0;
        g_host_settings.disable_frame_delay = false;
        std::string err = log_capture_end();
        log_capture_end();

        // The pad took the first player slot.
        EXPECT_EQ(host_run().pads.slots[0].device, host_run().pads.selftest_pad);
        ASSERT_EQ(g_words.size(), 130u);
        std::vector<size_t> select_only;
        for (size_t i = 0; i < g_words.size(); ++i) {
            if (g_words[i] == 0x004u) select_only.push_back(i + 1);
            EXPECT_TRUE(g_words[i] == 0 || g_words[i] == 0x004u) << "frame " << i + 1 << ": " << g_words[i];
        }
        EXPECT_EQ(select_only.size(), 1u);
        // The browser opened under its test, its pump pressed D-pad down once (slot 0 to 1) and B
        // closed it: pressed at pump 14, seen at pump 15.
        EXPECT_EQ(host_run().pad_selftest.test.opened, 1u);
        EXPECT_EQ(state_menu_is_open(host_state_menu()), 0);
        EXPECT_EQ(state_menu_selection(host_state_menu()), 1);
        EXPECT_NE(err.find("save-state browser OPEN - guest frozen until it closes"), std::string::npos) << err;
        EXPECT_NE(err.find("save-state browser CLOSED after 16 pumps - guest resuming"), std::string::npos) << err;
        EXPECT_NE(err.find("[overlay_selftest_pad] virtual gamepad attached\n"), std::string::npos) << err;
        EXPECT_NE(err.find("[overlay_selftest_pad] frame 3: holding Select+R on the pad\n"), std::string::npos) << err;
        EXPECT_NE(err.find("[overlay_selftest_pad] frame 63: holding Select+R3 on the pad\n"), std::string::npos) << err;
        EXPECT_NE(err.find("[overlay_selftest_pad] FAIL: rewind never opened from the pad gesture\n"
                           "[overlay_selftest_pad] FAIL\n"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(host_run().pad_selftest.test.finished);
        host_pad_selftest_stop();
        host_pads_clear();
        rewind_free(host_rewind());
    }
}

// A start without the test (the next run in the same process) detaches the earlier pad and
// lifts its claim, so any gamepad may take a player slot again.
TEST_F(SelfTest, StartingAgainDropsTheEarlierPadAndItsClaim) {
    const int before = SDL_NumJoysticks();
    log_capture_begin();
    ASSERT_TRUE(host_pad_selftest_start(0));
    EXPECT_EQ(SDL_NumJoysticks(), before + 1);
    EXPECT_GE(host_run().pads.selftest_pad, 0);
    EXPECT_FALSE(host_pad_selftest_start(-1));
    log_capture_end();
    EXPECT_EQ(SDL_NumJoysticks(), before);
    EXPECT_EQ(host_run().pads.selftest_pad, -1);
    EXPECT_FALSE(host_pad_selftest_active());
}

TEST_F(SelfTest, VerdictFollowsWhatOpenedUnderItsTest) {
    struct Case {
        unsigned opened;   // overlays marked opened by the pumps
        bool failed;       // a pump reported an overlay that would not close
        const char* lines;
    };
    const Case cases[] = {
        {0, false,
         "[overlay_selftest_pad] FAIL: the save-state browser never opened from the pad gesture\n"
         "[overlay_selftest_pad] FAIL\n"},
        {1, false, "[overlay_selftest_pad] FAIL: rewind never opened from the pad gesture\n[overlay_selftest_pad] FAIL\n"},
        {2, false,
         "[overlay_selftest_pad] FAIL: the save-state browser never opened from the pad gesture\n"
         "[overlay_selftest_pad] FAIL\n"},
        {3, false, "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"},
        {3, true, "[overlay_selftest_pad] FAIL: the save-state browser never opened from the pad gesture\n"
                  "[overlay_selftest_pad] FAIL\n"},
    };
    for (const Case& c : cases) {
        log_capture_begin();
        ASSERT_TRUE(host_pad_selftest_start(0));
        host_pad_selftest_frame(0);
        EXPECT_EQ(host_pad_selftest_under_test(), kOverlayBrowser);
        if (c.opened & 1) host_pad_selftest_opened(kOverlayBrowser);
        host_pad_selftest_frame(60);
        EXPECT_EQ(host_pad_selftest_under_test(), kOverlayFilmstrip);
        if (c.opened & 2) host_pad_selftest_opened(kOverlayFilmstrip);
        if (c.failed) host_pad_selftest_failed();
        host_pad_selftest_frame(120);
        host_pad_selftest_frame(120);   // once per frame number
        EXPECT_EQ(host_pad_selftest_under_test(), 0);
        std::string err = log_capture_end();
        // The verdict is the last thing printed, and it is printed once.
        std::string lines = c.lines;
        ASSERT_GE(err.size(), lines.size()) << err;
        EXPECT_EQ(err.substr(err.size() - lines.size()), lines) << err;
        EXPECT_EQ(err.find(lines), err.size() - lines.size()) << err;
        host_pad_selftest_stop();
    }
}

TEST_F(SelfTest, OverlayPumpRecordsAndReleaseLiftsEveryButton) {
    log_capture_begin();
    ASSERT_TRUE(host_pad_selftest_start(0));
    log_capture_end();
    log_capture_begin();
    host_pads_enumerate();
    log_capture_end();
    SDL_Joystick* pad = static_cast<SDL_Joystick*>(host_run().pad_selftest.test.joystick);
    for (int b = 0; b < 15; ++b) SDL_JoystickSetVirtualButton(pad, b, SDL_PRESSED);
    SDL_JoystickUpdate();
    for (int b = 0; b < 15; ++b) EXPECT_EQ(SDL_JoystickGetButton(pad, b), 1) << b;
    overlay_selftest_pad_release();
    SDL_JoystickUpdate();
    for (int b = 0; b < 15; ++b) EXPECT_EQ(SDL_JoystickGetButton(pad, b), 0) << b;
    // A pump records the browser only while it is open under its test.
    log_capture_begin();
    state_menu_selftest_pad_pump(host_state_menu(), 0);
    host_pad_selftest_frame(0);
    state_menu_selftest_pad_pump(host_state_menu(), 0);
    EXPECT_EQ(host_run().pad_selftest.test.opened, 0u);
    state_menu_check_chord(host_state_menu(), *machine(), kMenuChord);
    state_menu_selftest_pad_pump(host_state_menu(), 0);
    log_capture_end();
    EXPECT_EQ(host_run().pad_selftest.test.opened, 1u);
    // The pump's presses reach the virtual pad: D-pad down at pass 6.
    state_menu_selftest_pad_pump(host_state_menu(), 6);
    SDL_JoystickUpdate();
    EXPECT_EQ(SDL_JoystickGetButton(pad, 12), 1);
    state_menu_close(host_state_menu());
}
