// Host glue: the window's hit-test zones and the fatal path's hook.
// The zones are checked on a table of points across the window and its borders.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "host/host_glue.h"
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
