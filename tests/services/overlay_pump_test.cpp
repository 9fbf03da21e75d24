// What the freezing overlays share, against a fake host: the frozen presentation (its size,
// the frozen frame under the panel, the display's divisor, the one-shot dump), the event pump
// and the self-test pad's script; the held-direction repeat both overlays' pads use.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/machine.h"
#include "platform/platform.h"
#include "services/overlay.h"
#include "services/state_menu.h"
#include "services/support/dump_fixture.h"
#include "services/support/saves_files.h"

namespace {

// The browser's record, as the host would own it: one for the test program.
StateMenu& test_menu() {
    static StateMenu* const record = new StateMenu();
    record->files = &saves_files();   // as the host wires its own
    return *record;
}

struct FakeHost {
    std::deque<OverlayEvent> events;
    std::vector<std::pair<int, bool>> commands;
    std::vector<uint32_t> surface;
    int begin_w = 0, begin_h = 0, frames_begun = 0, frames_ended = 0;
    bool give_buffer = true;
    std::vector<uint32_t> last;   // the last presented frame, packed
    int last_w = 0, last_h = 0;
    int out_w = 256, out_h = 224;
    int divisor = 0;
    long compose_offset = -1;   // the composed region's first pixel, in pixels from the surface's
    int compose_w = 0, compose_h = 0;
    std::string dump_path;
    int under_test = 0;
    unsigned opened = 0;
    int failed = 0;
    std::vector<std::pair<int, bool>> buttons;
};
FakeHost g_fake;

bool next_event(OverlayEvent* e) {
    if (g_fake.events.empty()) return false;
    *e = g_fake.events.front();
    g_fake.events.pop_front();
    return true;
}
void run_command(int c, bool p) { g_fake.commands.push_back({c, p}); }
void begin_frame(int w, int h, uint32_t** px, int* pitch) {
    ++g_fake.frames_begun;
    g_fake.begin_w = w;
    g_fake.begin_h = h;
    if (!g_fake.give_buffer) return;
    g_fake.surface.assign(size_t(w + 3) * h, 0xDEADBEEFu);   // a pitch of three pixels more
    *px = g_fake.surface.data();
    *pitch = (w + 3) * 4;
}
void end_frame() { ++g_fake.frames_ended; }
const uint32_t* last_picture(int* w, int* h) {
    *w = g_fake.last_w;
    *h = g_fake.last_h;
    return g_fake.last_w ? g_fake.last.data() : nullptr;
}
void output_size(int* w, int* h) {
    *w = g_fake.out_w;
    *h = g_fake.out_h;
}
void compose(uint32_t* px, int, int w, int h, int d) {
    g_fake.divisor = d;
    g_fake.compose_offset = px - g_fake.surface.data();
    g_fake.compose_w = w;
    g_fake.compose_h = h;
}
const char* get_env(const char* name) {
    return std::string(name) == "OVERLAY_DUMP" && !g_fake.dump_path.empty() ? g_fake.dump_path.c_str() : nullptr;
}
int under_test() { return g_fake.under_test; }
void opened(int o) { g_fake.opened |= 1u << (o - 1); }
void failed() { ++g_fake.failed; }
void button(int b, bool p) { g_fake.buttons.push_back({b, p}); }
const OverlayHostOps kFake = {next_event, run_command, begin_frame, end_frame, last_picture, output_size,
                              compose,    get_env,     under_test,  opened,    failed,       button,
                              nullptr,    nullptr,     nullptr,     nullptr,   nullptr};

struct OverlayPump : testing::Test {
    void SetUp() override {
        g_fake = FakeHost{};
        overlay_set_host(&kFake);
        test_menu().picture_dumped = false;
        state_menu_reset(test_menu());
    }
    void TearDown() override {
        state_menu_reset(test_menu());
        overlay_set_host(nullptr);
    }
};

uint32_t out_at(int x, int y) { return g_fake.surface[size_t(y) * (g_fake.begin_w + 3) + x]; }

void open_browser() {
    state_menu_check_chord(test_menu(), *machine(), 0);
    ASSERT_EQ(state_menu_check_chord(test_menu(), *machine(), kMenuChord), 1);
}

}  // namespace

TEST_F(OverlayPump, FrozenFrameIsTwiceTheLastPictureWithThePanelFitted) {
    // A 320 x 224 frame: the output is 640 x 448, the 512 x 448 panel sits in the middle and
    // the frozen frame, doubled, shows on both sides.
    g_fake.last_w = 320;
    g_fake.last_h = 224;
    g_fake.last.resize(320 * 224);
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 320; ++x) g_fake.last[size_t(y) * 320 + x] = 0xFF000000u | uint32_t(y) << 9 | uint32_t(x);
    // Without an overlay, the frame alone.
    state_menu_present_frozen(test_menu());
    ASSERT_EQ(g_fake.begin_w, 640);
    ASSERT_EQ(g_fake.begin_h, 448);
    for (int y = 0; y < 448; y += 7)
        for (int x = 0; x < 640; x += 5) ASSERT_EQ(out_at(x, y), g_fake.last[size_t(y / 2) * 320 + x / 2]) << x << "," << y;
    EXPECT_EQ(g_fake.divisor, 1);   // 640 wide: the display at full size

    open_browser();
    const uint32_t* panel = nullptr;
    int pw = 0, ph = 0;
    state_menu_present_frozen(test_menu());
    ASSERT_EQ(state_menu_image(test_menu(), &panel, &pw, &ph), 1);
    for (int y = 0; y < 448; ++y)
        for (int x = 0; x < 640; ++x) {
            uint32_t want = x >= 64 && x < 576 ? panel[size_t(y) * 512 + x - 64] : g_fake.last[size_t(y / 2) * 320 + x / 2];
            ASSERT_EQ(out_at(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(g_fake.frames_begun, 2);
    EXPECT_EQ(g_fake.frames_ended, 2);
}

// The badge line and toasts must not cover the browser's title ("58 FPS" over "SAVE STATES"):
// while it is open they are composed into the header's free part, between the title (20 to
// 196) and "SELECT+R MENU" (from 384), at half size.
TEST_F(OverlayPump, TheDisplayOverTheBrowserKeepsClearOfItsTitle) {
    struct Case {
        int frame_w, frame_h;
        long offset;   // x + y * pitch of the region
        int w, h, divisor;
    };
    const Case cases[] = {
        {256, 224, 204, 172, 40, 2},             // the panel at 1:1
        {320, 224, 64 + 204, 172, 40, 2},        // centred in a wider output
        {512, 448, 408, 344, 80, 1},             // doubled: the display at full size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame_w);
        g_fake.last_w = c.frame_w;
        g_fake.last_h = c.frame_h;
        g_fake.last.assign(size_t(c.frame_w) * c.frame_h, 0xFF000000u);
        open_browser();
        state_menu_present_frozen(test_menu());
        EXPECT_EQ(g_fake.compose_offset, c.offset);
        EXPECT_EQ(g_fake.compose_w, c.w);
        EXPECT_EQ(g_fake.compose_h, c.h);
        EXPECT_EQ(g_fake.divisor, c.divisor);
        state_menu_close(test_menu());
        state_menu_present_frozen(test_menu());
        EXPECT_EQ(g_fake.compose_offset, 0) << "without the browser, the whole output";
    }
}

TEST_F(OverlayPump, BeforeAnyFrameTheOutputSizeStandsInAndIsBlack) {
    g_fake.out_w = 200;
    g_fake.out_h = 150;
    state_menu_present_frozen(test_menu());
    EXPECT_EQ(g_fake.begin_w, 400);
    EXPECT_EQ(g_fake.begin_h, 300);
    EXPECT_EQ(g_fake.divisor, 2);   // narrower than 512: the display at half size
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) ASSERT_EQ(out_at(x, y), 0u) << x << "," << y;
    // No buffer: nothing drawn, the frame still ended.
    g_fake.give_buffer = false;
    state_menu_present_frozen(test_menu());
    EXPECT_EQ(g_fake.frames_ended, 2);
}

TEST_F(OverlayPump, BrowserDumpIsWrittenOnce) {
    std::string dir = services_scratch_dir("overlay_dump");
    g_fake.dump_path = dir + "/browser.ppm";
    g_fake.last_w = 256;
    g_fake.last_h = 224;
    g_fake.last.assign(256 * 224, 0xFF102030u);
    // No overlay open: nothing is dumped.
    state_menu_present_frozen(test_menu());
    EXPECT_FALSE(services_exists(g_fake.dump_path));
    open_browser();
    log_capture_begin();
    state_menu_present_frozen(test_menu());
    std::vector<uint32_t> first = g_fake.surface;
    state_menu_close(test_menu());
    open_browser();
    state_menu_present_frozen(test_menu());
    state_menu_present_frozen(test_menu());
    std::string err = log_capture_end();
    EXPECT_EQ(err, "[overlay_dump] wrote " + g_fake.dump_path + " (512x448, save-state browser)\n");
    std::string ppm = services_read_text(g_fake.dump_path);
    const std::string header = "P6\n512 448\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 512 * 448 * 3);
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    for (int y = 0; y < 448; y += 3)
        for (int x = 0; x < 512; x += 3) {
            uint32_t p = first[size_t(y) * 515 + x];
            size_t i = header.size() + (size_t(y) * 512 + x) * 3;
            ASSERT_EQ(uint8_t(ppm[i]), uint8_t(p >> 16));
            ASSERT_EQ(uint8_t(ppm[i + 1]), uint8_t(p >> 8));
            ASSERT_EQ(uint8_t(ppm[i + 2]), uint8_t(p));
        }
}

TEST_F(OverlayPump, EventsReachTheOverlayAndTheHost) {
    struct Case {
        bool browser_handler;   // the browser's key handler, or another overlay's
        std::vector<std::pair<int, bool>> commands;
    };
    static std::vector<std::pair<int, int>> keys;
    auto other = [](void*, int key, int repeat) { keys.push_back({key, repeat}); };
    for (bool browser : {true, false}) {
        SCOPED_TRACE(browser);
        g_fake.commands.clear();
        keys.clear();
        g_fake.events = {
            {kOverlayEventKeyDown, 'x', 7, 0},     // player 1's A: pressed only for the browser
            {kOverlayEventKeyDown, 'x', 7, 1},     // its repeat
            {kOverlayEventKeyDown, 'p', 67, 0},    // not a player-1 pad command: never run on a press
            {kOverlayEventKeyUp, 'x', 7, 0},       // releases go through whichever overlay is open
            {kOverlayEventKeyUp, 'k', 40, 0},      // a key held before the overlay opened
            {kOverlayEventKeyUp, 'z', 0, 0},
        };
        bool running = true;
        open_browser();
        if (browser) state_menu_pump_events(test_menu(), &running);
        else overlay_pump_events(&running, kOverlayFilmstrip, other, nullptr);
        EXPECT_TRUE(running);
        std::vector<std::pair<int, bool>> want;
        if (browser) want = {{7, true}, {7, true}};
        want.push_back({7, false});
        want.push_back({40, false});
        EXPECT_EQ(g_fake.commands, want);
        if (!browser) {
            EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{'x', 0}, {'x', 1}, {'p', 0}}));
        }
        state_menu_close(test_menu());
    }
    // A key bound to a pad button is that button only: with Q as player 1's A it presses A and
    // does not also pick the quick slot, which an unbound Q does.
    for (int command : {7, 0}) {
        SCOPED_TRACE(command);
        open_browser();
        g_fake.commands.clear();
        g_fake.events = {{kOverlayEventKeyDown, 'q', command, 0}};
        bool on = true;
        state_menu_pump_events(test_menu(), &on);
        EXPECT_EQ(g_fake.commands.size(), command ? 1u : 0u);
        EXPECT_EQ(state_menu_selection(test_menu()) == kStateMenuQuickSlot, command == 0);
        state_menu_close(test_menu());
    }
    // Escape through the browser's handler closes it; quit clears the running flag.
    open_browser();
    g_fake.events = {{kOverlayEventKeyDown, 27, 0, 0}, {kOverlayEventQuit, 0, 0, 0}};
    bool running = true;
    state_menu_pump_events(test_menu(), &running);
    EXPECT_FALSE(running);
    EXPECT_EQ(state_menu_is_open(test_menu()), 0);
}

TEST_F(OverlayPump, SelfTestPadScript) {
    g_fake.under_test = kOverlayBrowser;
    open_browser();
    log_capture_begin();
    for (unsigned pass = 0; pass <= 45; ++pass) state_menu_selftest_pad_pump(test_menu(), pass);
    std::string err = log_capture_end();
    EXPECT_EQ(g_fake.opened, 1u);
    EXPECT_EQ(g_fake.buttons, (std::vector<std::pair<int, bool>>{{-1, false}, {12, true}, {12, false}, {0, true}}));
    // Still open at pass 40: reported, marked and closed.
    EXPECT_EQ(err, "[overlay_selftest_pad] FAIL: save-state browser did not close from the pad within 40 pumps\n");
    EXPECT_EQ(g_fake.failed, 1);
    EXPECT_EQ(state_menu_is_open(test_menu()), 0);

    // The filmstrip's test moves with D-pad left; an overlay that is not the one under test
    // does not count as opened, and one that closed in time is not reported.
    g_fake = FakeHost{};
    g_fake.under_test = kOverlayFilmstrip;
    open_browser();
    state_menu_selftest_pad_pump(test_menu(), 0);
    state_menu_close(test_menu());
    for (unsigned pass = 1; pass <= 40; ++pass) state_menu_selftest_pad_pump(test_menu(), pass);
    EXPECT_EQ(g_fake.opened, 0u);
    EXPECT_EQ(g_fake.failed, 0);
    EXPECT_EQ(g_fake.buttons, (std::vector<std::pair<int, bool>>{{-1, false}, {13, true}, {13, false}, {0, true}}));
    // Without an overlay under test (no pad), nothing happens.
    g_fake = FakeHost{};
    for (unsigned pass = 0; pass <= 40; ++pass) state_menu_selftest_pad_pump(test_menu(), pass);
    EXPECT_TRUE(g_fake.buttons.empty());
    overlay_selftest_pad_release();
    EXPECT_EQ(g_fake.buttons, (std::vector<std::pair<int, bool>>{{-1, false}}));
}

// A held direction: begun at once, repeated 350 ms later and every 90 ms after that (counted
// from each repeat, so a late poll does not bunch repeats); a change of direction or letting go
// starts over. The clock may wrap between two polls.
TEST(OverlayRepeat, BeginsThenRepeatsAfterTheDelayThenAtTheRate) {
    struct Poll {
        uint32_t now;
        int direction;
        int expected;
    };
    const uint32_t t0 = 0xFFFFFF00u;   // wraps 256 ms after the first press
    const Poll polls[] = {
        {t0, 1, 1},          {t0 + 100, 1, 0},    {t0 + 349, 1, 0},    {t0 + 350, 1, 2},
        {t0 + 439, 1, 0},    {t0 + 440, 1, 2},    {t0 + 600, 1, 2},    {t0 + 601, 1, 0},
        {t0 + 690, 1, 2},    {t0 + 700, -1, 1},   {t0 + 1049, -1, 0},  {t0 + 1050, -1, 2},
        {t0 + 1060, 0, 0},   {t0 + 1070, -1, 1},
    };
    OverlayRepeat repeat{};
    for (const Poll& p : polls)
        EXPECT_EQ(overlay_repeat(&repeat, p.direction, p.now), p.expected) << "at +" << (p.now - t0);
}
