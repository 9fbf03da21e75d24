// The overlays inside the host's main loop, on the fake clock: the browser opened from its
// key holds the guest and presents frozen frames until Escape; the toast, the frame-rate badge
// and the volume bar are drawn into the presented frames, seen through the presenter's
// screenshots, and the toast goes when its time is up.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/font_pictures.h"
#include "host/host_services_run.h"
#include "host/host_bindings.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/host_clock.h"
#include "host/host_picture.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_overlays.h"
#include "host/host_present.h"
#include "host/host_run.h"
#include "platform/platform.h"
#include "services/osd.h"
#include "services/state_menu.h"
#include "support/host_fixture.h"

namespace {

struct Present {
    int w, h;
    uint32_t ms;          // the fake clock's tick count when the frame began
    std::string badge;    // the badge text the display held then
};
std::vector<Present> g_presents;
std::vector<uint32_t> g_surface;
int g_frozen = 0;
int g_escape_at = -1;   // the frozen frame after which Escape is pressed

void fake_begin(int w, int h, uint32_t** pixels, int* pitch) {
    g_presents.push_back({w, h, host_ticks_ms(), osd_badge_text(host_osd())});
    g_surface.assign(size_t(w) * h, 0);
    *pixels = g_surface.data();
    *pitch = w * 4;
}
void fake_end() {
    const Present& p = g_presents.back();
    if (p.w != 512 || p.h != 448) return;
    // A frozen frame: the panel covers it whole.
    const uint32_t* panel = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(state_menu_image(host_state_menu(), &panel, &w, &h), 1);
    if (panel) {
        EXPECT_TRUE(std::equal(panel, panel + 512 * 448, g_surface.begin())) << "frozen frame " << g_frozen;
    }
    if (++g_frozen == g_escape_at) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        e.key.keysym.sym = SDLK_ESCAPE;
        SDL_PushEvent(&e);
    }
}
void fake_size(int* w, int* h) {
    *w = 256;
    *h = 224;
}

struct OverlayLoop : testing::Test {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        FakeClock::install();
        host_run_reset();
        g_output_ops = OutputOps{nullptr, nullptr, fake_size, fake_begin, fake_end, nullptr};
        g_presents.clear();
        g_frozen = 0;
        g_escape_at = -1;
        dir = host_test_scratch_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
        saved_dir = platform_working_dir();
        platform_set_working_dir(dir);
        // The picture the frames are made from: black (an earlier test may have drawn into it).
        std::fill(host_picture(), host_picture() + 1024 * 240, 0u);
    }
    void TearDown() override {
        platform_set_working_dir(saved_dir);
        unsetenv("VELKOR_RUN_FRAMES");
        unsetenv("VELKOR_SCREENSHOT_DIR");
        unsetenv("VELKOR_VOLUME_DEMO");
        g_output_ops = OutputOps{};
        host_run_reset();
        osd_set_clock(nullptr);
        FakeClock::uninstall();
        SDL_Quit();
    }
    std::string dir, saved_dir;
};

}  // namespace

TEST_F(OverlayLoop, BrowserFromItsKeyHoldsTheGuestUntilEscape) {
    config_keymap_add_defaults();
    ASSERT_EQ(config_keymap_lookup(SDLK_F11, 0), kCmdSaveStateMenu);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_F11;
    e.key.keysym.sym = SDLK_F11;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
    g_escape_at = 5;
    setenv("VELKOR_RUN_FRAMES", "4", 1);
    testing::internal::CaptureStderr();
    HostLoop loop;
    host_loop_prepare(&loop);
    host_loop_run(&loop);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loop.frames, 4u);
    EXPECT_EQ(state_menu_is_open(host_state_menu()), 0);
    // The key opened it before the first frame; five frozen frames (twice the 256 x 224
    // picture), Escape seen at the sixth pump; then the four guest frames and their presents.
    ASSERT_EQ(g_presents.size(), 9u);
    for (size_t i = 0; i < g_presents.size(); ++i) {
        bool frozen = i < 5;
        EXPECT_EQ(g_presents[i].w, frozen ? 512 : 256) << i;
        EXPECT_EQ(g_presents[i].h, frozen ? 448 : 224) << i;
    }
    // The pump sleeps 8 ms a pass: the frozen frames are 8 ms apart on the fake clock.
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(g_presents[i].ms - g_presents[i - 1].ms, 8u) << i;
    EXPECT_NE(err.find("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the "
                       "keyboard)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("save-state browser CLOSED after 6 pumps - guest resuming"), std::string::npos) << err;
}

namespace {

// 0xRRGGBB of an ARGB pixel blended over black.
uint32_t over_black(uint32_t argb) {
    uint32_t a = argb >> 24;
    auto c = [a](uint32_t v) { return a == 255 ? v : v * a / 255; };
    return c(argb >> 16 & 255) << 16 | c(argb >> 8 & 255) << 8 | c(argb & 255);
}

}  // namespace

TEST_F(OverlayLoop, DisplayIsDrawnIntoThePresentedFrames) {
    const FontFile font = font_file_read();
    setenv("VELKOR_RUN_FRAMES", "12", 1);
    setenv("VELKOR_SCREENSHOT_DIR", dir.c_str(), 1);
    setenv("VELKOR_VOLUME_DEMO", "2", 1);
    host_overlays_install();   // the display on the host's (fake) clock
    osd_show_fps(host_osd(), 1);
    osd_toast(host_osd(), "Hi", 100);
    const uint32_t toast_end = host_ticks_ms() + 100;
    HostLoop loop;
    host_loop_prepare(&loop);
    host_loop_run(&loop);
    const int volume = g_host_settings.volume;
    ASSERT_EQ(volume, 95);
    ASSERT_EQ(g_presents.size(), 12u);

    int with_toast = 0;
    for (size_t k = 0; k < g_presents.size(); ++k) {
        SCOPED_TRACE(k);
        HostPpm shot;
        char name[64];
        snprintf(name, sizeof name, "/present_%06zu.ppm", k);
        ASSERT_TRUE(host_test_read_ppm(host_test_read(dir + name), &shot));
        ASSERT_EQ(shot.w, 256);
        ASSERT_EQ(shot.h, 224);
        // The banner: the badge line (the rate the display held then) and, until its time is
        // up, the toast below it; drawn at half size at (2, 2), over a black game picture.
        bool toast = static_cast<int32_t>(g_presents[k].ms - toast_end) < 0;
        with_toast += toast;
        const std::string badge = g_presents[k].badge;
        ASSERT_FALSE(badge.empty());
        int bw = 16 * static_cast<int>(std::max(badge.size(), toast ? std::string("Hi").size() : 0)) + 8;
        int bh = toast ? 42 : 24;
        std::vector<uint32_t> banner(size_t(bw) * bh, 0xFF202020u);
        font_paint(banner, bw, bh, 4, 4, badge, 0xFFFFFFFFu, 2, true, font);
        if (toast) font_paint(banner, bw, bh, 4, 22, "Hi", 0xFFFFFFFFu, 2, true, font);
        // The volume bar from the frame after the demo step: half size, 2 pixels from the
        // right edge, centred.
        bool bar = k >= 2;
        std::vector<uint32_t> picture(60 * 160, 0xC0202020u);
        for (int y = 4; y <= 131; ++y)
            for (int x = 22; x <= 37; ++x)
                picture[y * 60 + x] = y > 131 - 2 * ((volume * 64 + 50) / 100) ? 0xFFFFFFFFu : 0xFF505050u;
        for (int y : {36, 37, 68, 69, 100, 101})
            for (int x : {20, 21, 38, 39}) picture[y * 60 + x] = 0xFFC0C0C0u;
        font_paint(picture, 60, 160, 2 * ((30 - 8 * 3) / 2), 138, std::to_string(volume) + "%", 0xFFFFFFFFu, 2, true, font);
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < 256; ++x) {
                uint32_t want = 0;
                if (x >= 2 && y >= 2 && x < 2 + bw / 2 && y < 2 + bh / 2)
                    want = over_black(banner[size_t(2 * (y - 2)) * bw + 2 * (x - 2)]);
                if (bar && x >= 224 && x < 254 && y >= 72 && y < 152)
                    want = over_black(picture[size_t(2 * (y - 72)) * 60 + 2 * (x - 224)]);
                ASSERT_EQ(shot.at(x, y), want) << x << "," << y;
            }
    }
    // 100 ms at 60 frames a second: the toast shows in the first frames and not in the last.
    EXPECT_GE(with_toast, 5);
    EXPECT_LE(with_toast, 7);
}
