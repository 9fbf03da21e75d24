// The host's small services to the rest of the program: clocks and delays, the fatal
// hook, environment reads, folders, the descriptor and the window title.
#include "host/host_glue.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gl_output.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/host_keybinds.h"
#include "host/host_pads.h"
#include "host/host_output.h"
#include "host/host_limits.h"
#include "host/host_text.h"
#include "host/host_present.h"
#include "console/runtime.h"
#include "host/host_console_link.h"
#include "runtime/game_info.h"
#include "console/ppu.h"
#include "platform/platform.h"
#include "services/host_log.h"
#include "services/osd.h"
#include "services/overlay.h"
#include "services/rewind.h"
#include "services/runahead.h"

// Keeps the picture size, window scale, clock and title descriptor as globals that the host's
// helpers share. After a shown frame the picture size is worked out again from the output area,
// the PPU is given the picture to draw into, and then the title's hooks run. Overlays are laid
// over a finished image, while a capture converts the picture at the current size. Settings
// changed during a run are compared with a copy of the old ones, so that costly steps such as a
// rewind restart happen only when their own values differ.
int host_output_width = 256;
int host_output_height = 224;
int host_ws_extra = 0;
bool host_ws_active = false;
int host_render_flags = 0;
bool host_resync_request = false;
int host_window_scale = 2;

namespace {

// The picture the PPU renders into: room for the widest picture (800 columns) and 240 lines.
uint32_t g_picture_store[1024 * 240];

const GameDescriptor* g_descriptor = nullptr;
char g_program_path[1024];
char g_window_title[128] = "Kestrava";
// The last usable output area, reused while the window reports no size. Both stay 0 until a first
// good reading.
int g_last_good_w = 0;
int g_last_good_h = 0;
void (*g_fatal_hook)() = nullptr;

uint64_t clock_perf_counter() { return platform_perf_counter(); }
uint64_t clock_perf_frequency() { return platform_perf_frequency(); }
uint32_t clock_ticks_ms() { return platform_ticks_ms(); }
void clock_delay_ms(uint32_t ms) { platform_sleep_ms(ms); }
const HostClockOps kPlatformClock = {clock_perf_counter, clock_perf_frequency, clock_ticks_ms, clock_delay_ms};
// Never null: host_set_clock_ops puts the platform table back when given nullptr, so the clock
// functions call through it untested.
const HostClockOps* g_clock = &kPlatformClock;

bool is_widescreen_title() { return g_descriptor && g_descriptor->widescreen; }

}  // namespace

uint32_t* host_picture = g_picture_store;

const char* host_getenv(const char* name) {
    if (!name) return nullptr;
    char key[96];
    snprintf(key, sizeof key, "VELKOR_%s", name);
    const char* value = platform_getenv(key);
    if (value && *value) return value;
    // An empty VELKOR_ value also falls through to here, so it does not hide a value set under the
    // title's prefix.
    if (g_descriptor && g_descriptor->env_prefix && *g_descriptor->env_prefix) {
        snprintf(key, sizeof key, "%s_%s", g_descriptor->env_prefix, name);
        value = platform_getenv(key);
        if (value && *value) return value;
    }
    return nullptr;
}

void host_set_fatal_hook(void (*hook)()) { g_fatal_hook = hook; }

void host_fatal(const char* message) {
    const char* text = message ? message : "(null)";
    // Recorded before the hook runs, so the message is already kept if the hook itself fails.
    crash_set_fatal(text);
    // What must outlive the process (the game's save RAM) is written first; a fatal error
    // inside the hook does not run it again.
    static bool in_fatal = false;
    if (!in_fatal && g_fatal_hook) {
        in_fatal = true;
        g_fatal_hook();
    }
    // A message box blocks until someone clicks it: only show one where a person can.
    const char* video = SDL_GetCurrentVideoDriver();
    // SDL gives no driver name until its video part is started; that case skips the box too.
    if (video && strcmp(video, "dummy") != 0 && strcmp(video, "offscreen") != 0)
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, g_window_title, host_wrap_text(text, kMessageBoxColumns).c_str(),
                                 nullptr);
    fprintf(stderr, "Error: %s\n", text);
    fflush(stdout);
    fflush(stderr);
    exit(1);
}

// Returns the table it replaces so a caller can put it back afterwards. Only the pointer is kept,
// so a custom table must outlive its use.
const HostClockOps* host_set_clock_ops(const HostClockOps* ops) {
    const HostClockOps* previous = g_clock;
    g_clock = ops ? ops : &kPlatformClock;
    return previous;
}

// Counts from the counter's own starting point, so only differences between two readings mean
// anything. A frequency of 0 gives 0.0 instead of a division by zero.
double host_seconds() {
    uint64_t freq = g_clock->perf_frequency();
    return freq ? static_cast<double>(g_clock->perf_counter()) / static_cast<double>(freq) : 0.0;
}

// Bypasses the swappable table: a fake clock does not change this reading.
double host_cpu_seconds() { return platform_process_cpu_seconds(); }
uint32_t host_ticks_ms() { return g_clock->ticks_ms(); }
void host_delay_ms(uint32_t ms) { g_clock->delay_ms(ms); }
int host_mkdir(const char* path) { return path && platform_make_dir(path) ? 0 : -1; }

const GameDescriptor* host_descriptor() { return g_descriptor; }
void host_set_descriptor(const GameDescriptor* descriptor) { g_descriptor = descriptor; }
const char* host_window_title() { return g_window_title; }
void host_set_window_title(const char* title) { snprintf(g_window_title, sizeof g_window_title, "%s", title ? title : ""); }

// The descriptor's base size, or 256x224, is the starting value, and the title's output_size
// callback may then replace it. A result out of range goes back to the default rather than to the
// nearest limit: a widescreen width of 900 becomes 256, not 800. These limits also keep the
// picture within its fixed 1024x240 store.
void host_picture_size_for(int area_w, int area_h, int* width, int* height) {
    int w = g_descriptor && g_descriptor->base_width >= 1 ? g_descriptor->base_width : 256;
    int h = g_descriptor && g_descriptor->base_height >= 1 ? g_descriptor->base_height : 224;
    if (g_descriptor && g_descriptor->output_size) g_descriptor->output_size(area_w, area_h, &w, &h);
    // A widescreen title's picture is the 256 columns plus equal margins: a narrower width
    // would give negative margins and rows shorter than the PPU draws.
    int lowest = is_widescreen_title() ? 256 : 1;
    int limit = is_widescreen_title() ? 800 : 1024;
    if (w < lowest || w > limit) w = 256;
    if (h < 1 || h > 240) h = 224;
    *width = w;
    *height = h;
}

void host_update_output_size() {
    int area_w = 0, area_h = 0;
    if (g_output_ops.get_size) g_output_ops.get_size(&area_w, &area_h);
    // The window's size stands in when the output has no size call or reports nothing usable.
    if ((area_w <= 0 || area_h <= 0) && g_host_window) SDL_GetWindowSize(g_host_window, &area_w, &area_h);
    if (area_w <= 0 || area_h <= 0) {
        area_w = g_last_good_w;
        area_h = g_last_good_h;
    } else {
        g_last_good_w = area_w;
        g_last_good_h = area_h;
    }
    host_picture_size_for(area_w, area_h, &host_output_width, &host_output_height);
    // The columns beyond 256 are split evenly between both sides: a width of 398 gives (398 - 256)
    // / 2 = 71 on each.
    host_ws_extra = is_widescreen_title() ? (host_output_width - 256) / 2 : 0;
    host_ws_active = host_ws_extra != 0;
    // Only bit 3 follows the setting here; the other stored bits keep their values.
    host_render_flags = (host_render_flags & ~8) | (g_host_settings.no_sprite_limits ? 8 : 0);

    Ppu* ppu = host_console_ppu();
    if (ppu) {
        // Bytes per row, at 4 bytes a pixel. Without widescreen the PPU's row is 256 pixels
        // whatever the output width.
        int pitch = (is_widescreen_title() ? host_output_width : 256) * 4;
        // Active margins add bit 0, the new renderer, for this call only; host_render_flags itself
        // is not changed.
        ppu_begin_drawing(ppu, host_picture, pitch, host_render_flags | (host_ws_active ? 1 : 0));
        ppu_set_extra_width(ppu, static_cast<uint16_t>(host_ws_extra));
    }
}

void host_after_state_load() {
    if (g_descriptor && g_descriptor->after_state_load) g_descriptor->after_state_load();
    // Frames blended from before the load must not show through in the restored picture.
    frame_blend_reset(host_frame_blend_buffer());
    host_resync_request = true;
    host_frame_blend_marker_clear();
}

void host_console_reset() {
    host_log("console reset");
    runtime_console_reset(kRuntimeResetKeepSram);
    // Comes after the reset so that the title's callback sees the console in its new state.
    host_after_state_load();
}

void host_after_frame(uint32_t frame) {
    host_update_output_size();
    if (g_descriptor && g_descriptor->post_frame) g_descriptor->post_frame(frame);
    if (g_descriptor && g_descriptor->game_info && g_descriptor->game_info->draw) g_descriptor->game_info->draw();
    if (g_descriptor && g_descriptor->frame_hook) g_descriptor->frame_hook(host_picture, frame);
    if (g_descriptor && g_descriptor->frame_hook2) g_descriptor->frame_hook2(host_picture, frame);
}

// A frame that is not shown skips the size update, post_frame and both frame hooks; only the
// title's draw still runs.
void host_runahead_frame_callback(void* context, bool shown) {
    uint32_t counter = context ? *static_cast<uint32_t*>(context) : 0;
    if (shown) {
        host_after_frame(counter + 1);
    } else if (g_descriptor && g_descriptor->game_info && g_descriptor->game_info->draw) {
        g_descriptor->game_info->draw();
    }
}

// The divisor d shrinks overlay sizes and margins for a target smaller than full size: with d = 2
// the banner sits at 2,2 and is drawn at half its size. The volume image is placed at the right
// edge and centred vertically, so at d = 1 an image 40 wide on an 800-wide target starts at 800 -
// 4 - 40 = 756.
void host_compose_overlays(uint32_t* pixels, int pitch, int width, int height, int d) {
    if (!pixels || d < 1) return;
    const uint32_t* image = nullptr;
    int w = 0, h = 0;
    if (osd_banner_image(&image, &w, &h) && w > 0 && h > 0)
        overlay_blit_scaled(pixels, pitch, width, height, image, w, h, 4 / d, 4 / d, w / d, h / d);
    if (osd_volume_image(&image, &w, &h) && w > 0 && h > 0)
        overlay_blit_scaled(pixels, pitch, width, height, image, w, h, width - 4 / d - w / d, (height - h / d) / 2,
                            w / d, h / d);
    osd_clear_dirty();
}

int host_capture_frame(uint32_t* destination, int capacity, int* width, int* height) {
    if (!g_descriptor || !g_descriptor->frame_convert || !destination) return 0;
    // Capacity counts pixels, not bytes: a 256x224 picture needs 57344. Width and height are
    // written only on success.
    if (capacity < host_output_width * host_output_height) return 0;
    if (!g_descriptor->frame_convert(destination, host_output_width * 4, host_picture, host_output_width,
                                     host_output_height, 1.0))
        return 0;
    if (width) *width = host_output_width;
    if (height) *height = host_output_height;
    return 1;
}

void host_frame_blend_update() {
    if (g_host_settings.frame_blend) {
        // The buffer is made the first time blending is turned on and is kept when it is turned
        // off, so turning it on again allocates nothing.
        if (!host_frame_blend_buffer()) host_set_frame_blend_buffer(frame_blend_create());
        if (host_frame_blend_buffer()) {
            frame_blend_reset(host_frame_blend_buffer());
            host_frame_blend_marker_clear();
            host_log("frame blending on ([Graphics] FrameBlend)");
            return;
        }
        fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
        // Clearing the setting makes it match what is really running once the buffer could not be
        // made.
        g_host_settings.frame_blend = 0;
    }
    frame_blend_reset(host_frame_blend_buffer());
    host_frame_blend_marker_clear();
}

static int unit_width() {
    if (g_descriptor && g_descriptor->window_width) return g_descriptor->window_width(host_output_width);
    // Widens by 5/4, rounded to the nearest pixel: 256 gives 1282 / 4 = 320.
    return (host_output_width * 5 + 2) / 4;
}

static int unit_height() {
    if (g_descriptor && g_descriptor->window_height) return g_descriptor->window_height();
    return 240;
}

// Changes the scale by step and moves the window with it; a step of 0 applies the current scale
// again. Fullscreen, minimized and maximized windows are left alone.
void host_window_resize(int step) {
    SDL_Window* window = g_host_window;
    if (!window) return;
    Uint32 flags = SDL_GetWindowFlags(window);
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
    int uw = unit_width(), uh = unit_height();
    // Both units are divisors below, so a title's callback returning 0 must not reach them.
    if (uw < 1) uw = 1;
    if (uh < 1) uh = 1;
    int largest = 10;
    SDL_Rect bounds{};
    int display = SDL_GetWindowDisplayIndex(window);
    bool known = display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0;
    int top = 31, left = 1, bottom = 1, right = 1;
    if (known) {
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
            // SDL zeroes the border sizes when it cannot report them, so the estimates are put
            // back.
            top = 31;
            left = right = bottom = 1;
        }
        // A scale still counts as fitting when the window overhangs by up to a quarter unit. With
        // a unit height of 240, a usable height of 950 and borders of 31 and 1, (60 + 918) / 240
        // gives 4, though 960 rows exceed the 918 free.
        int by_w = (uw / 4 + bounds.w - left - right) / uw;
        int by_h = (uh / 4 + bounds.h - top - bottom) / uh;
        largest = by_w < by_h ? by_w : by_h;
        if (largest > 10) largest = 10;
    }
    int scale = host_window_scale + step;
    if (scale > largest) scale = largest;
    // Comes after the upper limit, which can be 0 on a very small display; the scale must stay at
    // least 1.
    if (scale < 1) scale = 1;
    host_window_scale = scale;
    int w = uw * scale, h = uh * scale;
    SDL_SetWindowSize(window, w, h);
    if (known) {
        int px = 0, py = 0;
        SDL_GetGlobalMouseState(&px, &py);
        // Centres the window on the mouse pointer, then pulls it back inside the usable area. The
        // left and top limits are applied last, so a window too large for the area keeps its title
        // bar on screen.
        int x = px - w / 2, y = py - h / 2;
        if (x > bounds.x + bounds.w - w - left - right) x = bounds.x + bounds.w - w - left - right;
        if (x < bounds.x + left) x = bounds.x + left;
        if (y > bounds.y + bounds.h - h - bottom - top) y = bounds.y + bounds.h - h - bottom - top;
        if (y < bounds.y + top) y = bounds.y + top;
        SDL_SetWindowPosition(window, x, y);
    } else {
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

// Fullscreen has no zones, and Ctrl makes the whole window draggable, edges included. Otherwise a
// 20-pixel band resizes, with corners tested before sides: at a width of 800, x = 780 is on the
// right edge and 779 is not.
int host_hit_test_zone(int x, int y, int w, int h, bool fullscreen, bool ctrl_held) {
    constexpr int kBorder = 20;
    if (fullscreen) return SDL_HITTEST_NORMAL;
    if (ctrl_held) return SDL_HITTEST_DRAGGABLE;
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

void host_set_program_path(const char* path) { snprintf(g_program_path, sizeof g_program_path, "%s", path ? path : ""); }

// The new settings must already be in g_host_settings, and previous must be a separate copy from
// before the change.
void host_apply_changed_settings(const HostSettings* previous) {
    if (!previous) return;
    const HostSettings& s = g_host_settings;
    if (s.fullscreen != previous->fullscreen) {
        bool on = s.fullscreen != 0;
        // Updated even without a window, because the resize test below reads these flags rather
        // than the window's.
        g_host_window_flags = on ? (g_host_window_flags | SDL_WINDOW_FULLSCREEN_DESKTOP)
                                 : (g_host_window_flags & ~static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP));
        if (g_host_window) SDL_SetWindowFullscreen(g_host_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        g_host_cursor_visible = !on;
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    }
    // A configured size counts only when both width and height are set; the window is then never
    // rescaled here.
    bool fixed_size = s.window_width && s.window_height;
    bool fullscreen = (g_host_window_flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (!fixed_size && !fullscreen &&
        (s.window_scale != previous->window_scale || s.display_aspect != previous->display_aspect ||
         s.fullscreen != previous->fullscreen)) {
        // A window_scale of 0 keeps the scale now in use; larger values stop at 10.
        if (s.window_scale) host_window_scale = s.window_scale > 10 ? 10 : s.window_scale;
        host_window_resize(0);
    }
    // This and the output's own apply step run on each call, with no comparison against the old
    // settings.
    gl_set_swap_interval_override(host_vsync_mode());
    if (g_output_ops.apply_settings) g_output_ops.apply_settings();
    if (s.frame_blend != previous->frame_blend) host_frame_blend_update();
    if (s.run_ahead != previous->run_ahead) runahead_set_depth(s.run_ahead);
    if (g_descriptor && g_descriptor->rewind_settings &&
        (s.rewind_enabled != previous->rewind_enabled || s.rewind_depth != previous->rewind_depth ||
         s.rewind_interval != previous->rewind_interval)) {
        // The new values go in before rewind is torn down and started again.
        rewind_configure(s.rewind_enabled, s.rewind_depth, s.rewind_interval);
        rewind_free();
        rewind_init();
    }
    // Read again on each call, since key bindings are not part of the compared settings.
    keybinds_init(g_program_path);
    bool pads_changed = false;
    for (int i = 0; i < 8; ++i)
        pads_changed |= s.source[i] != previous->source[i] || s.enable_gamepad[i] != previous->enable_gamepad[i];
    // One rescan covers all eight players, however many of them changed.
    if (pads_changed) host_pads_rescan();
}
