// On-screen display: the toast queue and its timing, the badge line (frame rate, Turbo) and the
// volume bar, each kept as a ready-made ARGB image for the host to compose.
#include "services/osd.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "services/overlay.h"
#include "services/savestate_slots.h"

namespace {

uint32_t platform_ticks() { return platform_ticks_ms(); }
uint64_t platform_counter() { return platform_perf_counter(); }
uint64_t platform_frequency() { return platform_perf_frequency(); }
const OsdClock kPlatformClock = {platform_ticks, platform_counter, platform_frequency};
const OsdClock* g_clock = &kPlatformClock;

struct Osd {
    char toast[kOsdTextCapacity];
    bool toast_active;
    uint32_t toast_expiry;

    char badge[kOsdTextCapacity];
    bool badge_on;
    bool fps_shown, turbo_shown, paused_shown;

    float ring[kOsdFpsRing];
    int ring_index;
    bool ring_full;
    float mean;                // the sum of the ring divided by its size
    uint64_t previous_counter; // 0: none

    int banner_w, banner_h;
    bool banner_rebuild;

    int volume;                // -1: never set, so the first value always draws
    bool volume_shown, volume_redraw;
    uint32_t volume_expiry;

    bool dirty;
};
Osd g_osd;
uint32_t g_banner[kOsdBannerMaxWidth * kOsdBannerMaxHeight];
uint32_t g_volume_bar[kOsdVolumeWidth * kOsdVolumeHeight];

constexpr uint32_t kWhite = 0xFFFFFFFFu;

void reset_state() {
    g_osd = Osd{};
    g_osd.banner_rebuild = true;
    g_osd.volume = -1;
}
struct ResetAtStart {
    ResetAtStart() { reset_state(); }
} g_reset_at_start;

uint32_t now_ms() { return g_clock->ticks_ms(); }
bool passed(uint32_t now, uint32_t expiry) { return static_cast<int32_t>(now - expiry) >= 0; }

// Text of the display: every code 32 to 126 with its own glyph, each font pixel a 2 x 2
// block, at most 64 characters, placed in units of 2 pixels.
void osd_draw_text(uint32_t* canvas, int width, int height, int x, int y, const char* text, uint32_t colour) {
    char cut[kOsdTextCapacity + 1];
    std::snprintf(cut, sizeof cut, "%s", text);
    overlay_draw_text_ascii(canvas, width, height, 2 * x, 2 * y, cut, colour, 2);
}

void clear_fps_ring() {
    std::memset(g_osd.ring, 0, sizeof g_osd.ring);
    g_osd.ring_index = 0;
    g_osd.ring_full = false;
    g_osd.mean = 0;
    g_osd.previous_counter = 0;
}

void osd_build_badge() {
    int fps = 0;
    if (g_osd.ring_full) fps = static_cast<int>(g_osd.mean + 0.5f);
    else if (g_osd.ring_index > 0) fps = static_cast<int>(g_osd.mean * kOsdFpsRing / g_osd.ring_index + 0.5f);
    char text[kOsdTextCapacity];
    if (g_osd.fps_shown && g_osd.turbo_shown) std::snprintf(text, sizeof text, "%d FPS  TURBO", fps);
    else if (g_osd.fps_shown) std::snprintf(text, sizeof text, "%d FPS", fps);
    else if (g_osd.turbo_shown) std::snprintf(text, sizeof text, "TURBO");
    else text[0] = '\0';
    // The pause cue goes last, two blanks apart like the others.
    if (g_osd.paused_shown) {
        size_t n = std::strlen(text);
        std::snprintf(text + n, sizeof text - n, "%sPAUSED", n ? "  " : "");
    }
    if (std::strcmp(text, g_osd.badge) == 0) return;
    std::memcpy(g_osd.badge, text, sizeof text);
    g_osd.badge_on = text[0] != '\0';
    g_osd.banner_rebuild = true;
}

int shown_length(const char* text) {
    int n = static_cast<int>(std::strlen(text));
    return n > 64 ? 64 : n;
}

void osd_build_banner() {
    bool toast = g_osd.toast_active;
    int longest = 0;
    if (g_osd.badge_on) longest = shown_length(g_osd.badge);
    if (toast && shown_length(g_osd.toast) > longest) longest = shown_length(g_osd.toast);
    int w = 16 * longest + 8;
    if (w > kOsdBannerMaxWidth) w = kOsdBannerMaxWidth;
    int h = g_osd.badge_on && toast ? 42 : 24;
    for (int i = 0; i < w * h; ++i) g_banner[i] = 0xFF202020u;
    if (g_osd.badge_on) osd_draw_text(g_banner, w, h, 2, 2, g_osd.badge, kWhite);
    if (toast) osd_draw_text(g_banner, w, h, 2, g_osd.badge_on ? 11 : 2, g_osd.toast, kWhite);
    g_osd.banner_w = w;
    g_osd.banner_h = h;
    g_osd.banner_rebuild = false;
    g_osd.dirty = true;
}

void osd_draw_volume_bar() {
    const int w = kOsdVolumeWidth, h = kOsdVolumeHeight;
    overlay_fill_rect(g_volume_bar, w, h, 0, 0, w, h, 0xC0202020u);
    overlay_fill_rect(g_volume_bar, w, h, 22, 4, 16, 128, 0xFF505050u);
    int filled = (g_osd.volume * 64 + 50) / 100;
    overlay_fill_rect(g_volume_bar, w, h, 22, 132 - 2 * filled, 16, 2 * filled, kWhite);
    for (int tick_row : {36, 68, 100}) {
        overlay_fill_rect(g_volume_bar, w, h, 20, tick_row, 2, 2, 0xFFC0C0C0u);
        overlay_fill_rect(g_volume_bar, w, h, 38, tick_row, 2, 2, 0xFFC0C0C0u);
    }
    char text[8];
    int length = std::snprintf(text, sizeof text, "%d%%", g_osd.volume);
    osd_draw_text(g_volume_bar, w, h, (30 - 8 * length) / 2, 69, text, kWhite);
    g_osd.volume_redraw = false;
    g_osd.dirty = true;
}

int no_image(const uint32_t** pixels, int* width, int* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}

void toast_slot(const char* format, int slot) {
    char text[kOsdTextCapacity];
    std::snprintf(text, sizeof text, format, savestate_slot_number(slot));
    osd_toast(text, kOsdToastDefaultMs);
}

}  // namespace

void osd_set_clock(const OsdClock* clock) { g_clock = clock ? clock : &kPlatformClock; }

void osd_reset() { reset_state(); }

void osd_toast(const char* text, int duration_ms) {
    if (!text || !text[0]) return;
    std::snprintf(g_osd.toast, sizeof g_osd.toast, "%s", text);
    g_osd.toast_active = true;
    g_osd.toast_expiry = now_ms() + static_cast<uint32_t>(duration_ms < 1 ? kOsdToastDefaultMs : duration_ms);
    g_osd.banner_rebuild = true;
}

void osd_toast_slot_empty(int slot) { toast_slot("Slot %d empty", slot); }
void osd_toast_slot_loaded(int slot) { toast_slot("Slot %d loaded", slot); }
void osd_toast_slot_saved(int slot) { toast_slot("Slot %d saved", slot); }

void osd_fps_sample() {
    uint64_t counter = g_clock->perf_counter();
    uint64_t frequency = g_clock->perf_frequency();
    if (g_osd.previous_counter && frequency && counter != g_osd.previous_counter) {
        float fps = static_cast<float>(static_cast<double>(frequency) / static_cast<double>(counter - g_osd.previous_counter));
        g_osd.mean += (fps - g_osd.ring[g_osd.ring_index]) / kOsdFpsRing;
        g_osd.ring[g_osd.ring_index] = fps;
        g_osd.ring_index = (g_osd.ring_index + 1) % kOsdFpsRing;
        if (g_osd.ring_index == 0) g_osd.ring_full = true;
        if (g_osd.fps_shown) osd_build_badge();
    }
    g_osd.previous_counter = counter;
}

void osd_show_fps(int on) {
    bool want = on != 0;
    if (want == g_osd.fps_shown) return;
    g_osd.fps_shown = want;
    if (want) clear_fps_ring();
    osd_build_badge();
}

void osd_toggle_fps() { osd_show_fps(!g_osd.fps_shown); }

void osd_show_turbo(int on) {
    bool want = on != 0;
    if (want == g_osd.turbo_shown) return;
    g_osd.turbo_shown = want;
    osd_build_badge();
}

void osd_show_paused(int on) {
    bool want = on != 0;
    if (want == g_osd.paused_shown) return;
    g_osd.paused_shown = want;
    osd_build_badge();
}

void osd_set_volume(int volume) {
    int v = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    if (v != g_osd.volume) g_osd.volume_redraw = true;
    if (!g_osd.volume_shown) g_osd.dirty = true;   // the bar comes back, whatever its value
    g_osd.volume = v;
    g_osd.volume_shown = true;
    g_osd.volume_expiry = now_ms() + kOsdVolumeShowMs;
}

int osd_banner_image(const uint32_t** pixels, int* width, int* height) {
    if (g_osd.toast_active && passed(now_ms(), g_osd.toast_expiry)) {
        g_osd.toast_active = false;
        g_osd.toast[0] = '\0';
        g_osd.banner_rebuild = true;
        g_osd.dirty = true;
    }
    if (!g_osd.toast_active && !g_osd.badge_on) return no_image(pixels, width, height);
    if (g_osd.banner_rebuild) osd_build_banner();
    if (pixels) *pixels = g_banner;
    if (width) *width = g_osd.banner_w;
    if (height) *height = g_osd.banner_h;
    return 1;
}

int osd_volume_image(const uint32_t** pixels, int* width, int* height) {
    if (!g_osd.volume_shown) return no_image(pixels, width, height);
    if (passed(now_ms(), g_osd.volume_expiry)) {
        g_osd.volume_shown = false;
        g_osd.dirty = true;
        return no_image(pixels, width, height);
    }
    if (g_osd.volume_redraw) osd_draw_volume_bar();
    if (pixels) *pixels = g_volume_bar;
    if (width) *width = kOsdVolumeWidth;
    if (height) *height = kOsdVolumeHeight;
    return 1;
}

int osd_dirty() { return g_osd.dirty ? 1 : 0; }
void osd_clear_dirty() { g_osd.dirty = false; }

const char* osd_toast_text() { return g_osd.toast; }
const char* osd_badge_text() { return g_osd.badge; }
