// Host glue: the window's hit-test zones, the fatal path's hook, the picture size a title's
// hook may ask for and the lookup of host switches in the environment.
// The zones are checked on a table of points across the window and its borders.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "host/host_env.h"
#include "host/host_picture.h"
#include "host/host_window.h"
#include "host/host_run.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "support/host_fixture.h"

// Ctrl + drag moves the window from anywhere; the outer 20 pixels resize it; neither in
// fullscreen. The answers come from the real window (its size, flags) and the held keys.
TEST(HostGlue, HitTestZonesOfTheGameWindow) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("hit", 0, 0, 400, 300, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    struct Case {
        int x, y;
        int zone;
    };
    const Case cases[] = {
        {5, 5, SDL_HITTEST_RESIZE_TOPLEFT},      {200, 5, SDL_HITTEST_RESIZE_TOP},
        {390, 19, SDL_HITTEST_RESIZE_TOPRIGHT},  {5, 150, SDL_HITTEST_RESIZE_LEFT},
        {200, 150, SDL_HITTEST_NORMAL},          {380, 150, SDL_HITTEST_RESIZE_RIGHT},
        {19, 280, SDL_HITTEST_RESIZE_BOTTOMLEFT}, {200, 299, SDL_HITTEST_RESIZE_BOTTOM},
        {380, 280, SDL_HITTEST_RESIZE_BOTTOMRIGHT}, {20, 20, SDL_HITTEST_NORMAL},
    };
    for (const Case& c : cases) EXPECT_EQ(host_window_hit_test_at(window, c.x, c.y), c.zone) << c.x << "," << c.y;
    SDL_SetModState(KMOD_LCTRL);
    EXPECT_EQ(host_window_hit_test_at(window, 200, 150), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(host_window_hit_test_at(window, 5, 5), SDL_HITTEST_DRAGGABLE) << "Ctrl wins over the border";
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(host_hit_test_zone(5, 5, 400, 300, true, true), SDL_HITTEST_NORMAL) << "nothing in fullscreen";
    EXPECT_EQ(host_window_hit_test_at(nullptr, 5, 5), SDL_HITTEST_NORMAL);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

namespace {
std::string g_marker;
void write_marker() { host_test_write(g_marker, "hook ran\n"); }
[[noreturn]] void fatal_with_hook() {
    host_set_fatal_hook(write_marker);
    host_fatal("the test's fatal error");
}
}  // namespace

// The fatal path runs its hook (the desktop main writes the save RAM there) before it ends
// the process with exit code 1.
TEST(HostGlue, FatalPathRunsItsHookFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_marker = host_test_scratch_dir("glue_fatal") + "/marker";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EXIT(fatal_with_hook(), testing::ExitedWithCode(1), "Error: the test's fatal error");
    EXPECT_EQ(host_test_read(g_marker), "hook ran\n");
    host_set_fatal_hook(nullptr);
}

namespace {
int g_asked_width = 256, g_asked_height = 224;
void asked_size(int, int, int* width, int* height) {
    *width = g_asked_width;
    *height = g_asked_height;
}
}  // namespace

// The width a title's output-size hook asks for is kept up to the limit (800 columns for a
// widescreen title, 1024 otherwise) and becomes 256 beyond it or below 1 (below 256 for a
// widescreen title, whose margins cannot be negative); a height outside 1-240 becomes 224. A
// widescreen title gets (width - 256) / 2 extra columns on each side.
TEST(HostGlue, PictureSizeLimitsAndWidescreenColumns) {
    const GameDescriptor* previous = host_descriptor();
    struct Case {
        bool widescreen;
        int asked_w, asked_h;
        int width, height, extra;
    };
    const Case cases[] = {
        {true, 800, 224, 800, 224, 272},  {true, 801, 224, 256, 224, 0},   {true, 384, 224, 384, 224, 64},
        {true, 256, 224, 256, 224, 0},    {true, 0, 224, 256, 224, 0},     {true, -4, 240, 256, 240, 0},
        {true, 800, 241, 800, 224, 272},  {true, 352, 0, 352, 224, 48},    {true, 255, 1, 256, 1, 0},
        {false, 1024, 239, 1024, 239, 0}, {false, 1025, 224, 256, 224, 0}, {false, 800, 224, 800, 224, 0},
        {false, 1, 1, 1, 1, 0},           {false, 0, 224, 256, 224, 0},
        {false, 1, 1, 1, 1, 0},           {false, 0, 224, 256, 224, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked_w) + "x" + std::to_string(c.asked_h) + (c.widescreen ? " widescreen" : ""));
        GameDescriptor d{};
        d.base_width = 256;
        d.base_height = 224;
        d.widescreen = c.widescreen ? 1 : 0;
        d.output_size = asked_size;
        host_set_descriptor(&d);
        g_asked_width = c.asked_w;
        g_asked_height = c.asked_h;
        int w = 0, h = 0;
        host_picture_size_for(640, 480, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        host_update_output_size();
        EXPECT_EQ(host_output_width(), c.width);
        EXPECT_EQ(host_output_height(), c.height);
        EXPECT_EQ(host_ws_extra(), c.extra);
        EXPECT_EQ(host_run().picture.ws_active, c.extra != 0);
    }
    host_set_descriptor(previous);
    host_update_output_size();
}

// A host switch is "VELKOR_<name>" first, then "<prefix>_<name>" with the title's environment
// prefix; an empty value counts as unset at both steps.
TEST(HostGlue, EnvironmentLookupPrefersTheProgramsOwnName) {
    const GameDescriptor* previous = host_descriptor();
    struct Case {
        const char* own;        // VELKOR_GLUE_TEST_SWITCH; null: unset
        const char* prefixed;   // KTITLE_GLUE_TEST_SWITCH
        const char* prefix;     // the descriptor's prefix; null: no descriptor
        const char* want;
    };
    const Case cases[] = {
        {"5", "7", "KTITLE", "5"},      {"", "7", "KTITLE", "7"},     {nullptr, "7", "KTITLE", "7"},
        {nullptr, "", "KTITLE", nullptr}, {"", "", "KTITLE", nullptr}, {nullptr, nullptr, "KTITLE", nullptr},
        {nullptr, "7", "", nullptr},    {nullptr, "7", nullptr, nullptr}, {"5", "7", nullptr, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own ? c.own : "unset") + " / " + (c.prefixed ? c.prefixed : "unset") + " / " +
                     (c.prefix ? c.prefix : "no descriptor"));
        GameDescriptor d{};
        d.env_prefix = c.prefix;
        host_set_descriptor(c.prefix ? &d : nullptr);
        if (c.own) platform_setenv("VELKOR_GLUE_TEST_SWITCH", c.own);
        else platform_unsetenv("VELKOR_GLUE_TEST_SWITCH");
        if (c.prefixed) platform_setenv("KTITLE_GLUE_TEST_SWITCH", c.prefixed);
        else platform_unsetenv("KTITLE_GLUE_TEST_SWITCH");
        const char* got = host_getenv("GLUE_TEST_SWITCH");
        if (c.want) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.want);
        } else {
            EXPECT_EQ(got, nullptr) << got;
        }
    }
    platform_unsetenv("VELKOR_GLUE_TEST_SWITCH");
    platform_unsetenv("KTITLE_GLUE_TEST_SWITCH");
    host_set_descriptor(previous);
}
