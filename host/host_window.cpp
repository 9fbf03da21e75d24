// The game window: its title, the scale steps of a resize and the hit-test zones.
#include "host/host_window.h"

#include <SDL.h>

#include <cstdio>

#include "host/host_env.h"
#include "host/host_output.h"
#include "host/host_picture.h"
#include "host/host_output_run.h"
#include "host/host_window_run.h"
#include "runtime/game_info.h"

// Keeps the window's title and whole-number scale in the run record and turns the scale into an
// SDL window size and position. A resize multiplies the scale by a unit size, taken from the
// game's descriptor or a fallback, and caps it by the display. For hit tests, one function gathers
// the window's current state and another picks the zone from plain values alone. Setting the title
// changes the record, not the SDL window.
const char* host_window_title() { return window_run().title; }
void host_set_window_title(const char* title) {
    // A null title becomes empty, and a longer one is cut to 127 characters plus the terminator.
    snprintf(window_run().title, sizeof window_run().title, "%s", title ? title : "");
}

static int unit_width() {
    const GameDescriptor* descriptor = host_descriptor();
    if (descriptor && descriptor->window_width) return descriptor->window_width(host_output_width());
    // Five quarters of the output width, rounded to nearest: 256 gives 1282 / 4 = 320.
    return (host_output_width() * 5 + 2) / 4;
}

static int unit_height() {
    const GameDescriptor* descriptor = host_descriptor();
    if (descriptor && descriptor->window_height) return descriptor->window_height();
    return 240;
}

void host_window_resize(int step) {
    SDL_Window* window = output_run().window;
    if (!window) return;
    Uint32 flags = SDL_GetWindowFlags(window);
    // Returns before the scale is touched, so a step in these states is not remembered.
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
    int uw = unit_width(), uh = unit_height();
    // Both units are divisors below, so zero must not get through.
    if (uw < 1) uw = 1;
    if (uh < 1) uh = 1;
    int largest = 10;
    SDL_Rect bounds{};
    int display = SDL_GetWindowDisplayIndex(window);
    bool known = display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0;
    int top = 31, left = 1, bottom = 1, right = 1;
    if (known) {
        // A failed call may have overwritten the values, so the estimates are put back.
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
            top = 31;
            left = right = bottom = 1;
        }
        // Lets the window overhang by up to a quarter unit: with a unit of 320, 1920 usable and
        // borders of 1 and 1, (80 + 1920 - 2) / 320 gives 6, where a strict fit gives 5.
        int by_w = (uw / 4 + bounds.w - left - right) / uw;
        int by_h = (uh / 4 + bounds.h - top - bottom) / uh;
        largest = by_w < by_h ? by_w : by_h;
        if (largest > 10) largest = 10;
    }
    int scale = window_run().scale + step;
    if (scale > largest) scale = largest;
    // Checked last, so the scale is at least 1 even when the display holds none.
    if (scale < 1) scale = 1;
    window_run().scale = scale;
    int w = uw * scale, h = uh * scale;
    SDL_SetWindowSize(window, w, h);
    if (known) {
        int px = 0, py = 0;
        SDL_GetGlobalMouseState(&px, &py);
        // Centres the window on the mouse pointer, then moves it back inside the usable area.
        int x = px - w / 2, y = py - h / 2;
        if (x > bounds.x + bounds.w - w - left - right) x = bounds.x + bounds.w - w - left - right;
        // The left and top limits come after the right and bottom ones, so a window too big for
        // the display keeps its top left corner in view.
        if (x < bounds.x + left) x = bounds.x + left;
        if (y > bounds.y + bounds.h - h - bottom - top) y = bounds.y + bounds.h - h - bottom - top;
        if (y < bounds.y + top) y = bounds.y + top;
        SDL_SetWindowPosition(window, x, y);
    } else {
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

int host_hit_test_zone(int x, int y, int w, int h, bool fullscreen, bool ctrl_held) {
    constexpr int kBorder = 20;
    if (fullscreen) return SDL_HITTEST_NORMAL;
    // Ctrl wins over the borders, so the window can be dragged from any point.
    if (ctrl_held) return SDL_HITTEST_DRAGGABLE;
    // The top and bottom bands go first because they contain the corners. At a width of 640, x 0
    // to 19 is the left corner and 620 onwards the right.
    if (y < kBorder) {
        if (x < kBorder) return SDL_HITTEST_RESIZE_TOPLEFT;
        return x < w - kBorder ? SDL_HITTEST_RESIZE_TOP : SDL_HITTEST_RESIZE_TOPRIGHT;
    }
    if (y >= h - kBorder) {
        if (x < kBorder) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        return x < w - kBorder ? SDL_HITTEST_RESIZE_BOTTOM : SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    }
    if (x < kBorder) return SDL_HITTEST_RESIZE_LEFT;
    if (x >= w - kBorder) return SDL_HITTEST_RESIZE_RIGHT;
    return SDL_HITTEST_NORMAL;
}

int host_window_hit_test_at(SDL_Window* window, int x, int y) {
    if (!window) return SDL_HITTEST_NORMAL;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    return host_hit_test_zone(x, y, w, h, fullscreen, (SDL_GetModState() & KMOD_CTRL) != 0);
}
