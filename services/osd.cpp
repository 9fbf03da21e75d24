// On-screen display: the toast queue and its timing, the badge line (frame rate, Turbo) and the
// volume bar, each kept as a ready-made ARGB image for the host to compose.
#include "services/osd.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "services/overlay.h"
#include "services/savestate_slots.h"

namespace {

// Wrappers that give the clock table below plain functions to point to.
uint32_t platform_ticks() { return platform_ticks_ms(); }
uint64_t platform_counter() { return platform_perf_counter(); }
uint64_t platform_frequency() { return platform_perf_frequency(); }
const OsdClock kPlatformClock = {platform_ticks, platform_counter, platform_frequency};
const OsdClock* g_clock = &kPlatformClock;


constexpr uint32_t kWhite = 0xFFFFFFFFu;

uint32_t now_ms() { return g_clock->ticks_ms(); }
// Tells whether the expiry is reached, even when the 32-bit millisecond count wraps. With expiry
// 0x10 and now 0xFFFFFFF8 the signed difference is -24, so the time is still ahead, where a plain
// >= would call it passed. This holds for spans below 2^31 ms.
bool passed(uint32_t now, uint32_t expiry) { return static_cast<int32_t>(now - expiry) >= 0; }

// Text of the display: every code 32 to 126 with its own glyph, each font pixel a 2 x 2
// block, at most 64 characters, placed in units of 2 pixels.
void osd_draw_text(uint32_t* canvas, int width, int height, int x, int y, const char* text, uint32_t colour) {
    char cut[kOsdTextCapacity + 1];
    std::snprintf(cut, sizeof cut, "%s", text);
    overlay_draw_text_ascii(canvas, width, height, 2 * x, 2 * y, cut, colour, 2);
}

void clear_fps_ring(Osd& osd) {
    std::memset(osd.state.ring, 0, sizeof osd.state.ring);
    osd.state.ring_index = 0;
    osd.state.ring_full = false;
    osd.state.mean = 0;
    // Zero means no earlier reading, so the next osd_fps_sample only sets a new starting point and
    // works out no rate.
    osd.state.previous_counter = 0;
}

void osd_build_badge(Osd& osd) {
    int fps = 0;
    // mean is the ring's sum divided by all its slots, empty ones included. While the ring fills,
    // multiplying by its size and dividing by the samples taken undoes that: three samples of 60
    // sum to 180 and give 60. Adding 0.5 rounds to the nearest whole number.
    if (osd.state.ring_full) fps = static_cast<int>(osd.state.mean + 0.5f);
    else if (osd.state.ring_index > 0) fps = static_cast<int>(osd.state.mean * kOsdFpsRing / osd.state.ring_index + 0.5f);
    char text[kOsdTextCapacity];
    if (osd.state.fps_shown && osd.state.turbo_shown) std::snprintf(text, sizeof text, "%d FPS  TURBO", fps);
    else if (osd.state.fps_shown) std::snprintf(text, sizeof text, "%d FPS", fps);
    else if (osd.state.turbo_shown) std::snprintf(text, sizeof text, "TURBO");
    else text[0] = '\0';
    // The pause cue goes last, two blanks apart like the others.
    if (osd.state.paused_shown) {
        size_t n = std::strlen(text);
        std::snprintf(text + n, sizeof text - n, "%sPAUSED", n ? "  " : "");
    }
    // An unchanged text ends here, so a steady frame rate does not repaint the banner at each
    // sample.
    if (std::strcmp(text, osd.state.badge) == 0) return;
    std::memcpy(osd.state.badge, text, sizeof text);
    osd.state.badge_on = text[0] != '\0';
    osd.state.banner_rebuild = true;
}

int shown_length(const char* text) {
    int n = static_cast<int>(std::strlen(text));
    return n > 64 ? 64 : n;
}

// Paints the whole banner in a size fitted to its longest row, 16 pixels a character plus 8: "60
// FPS" gives 104. Rows are packed at w pixels, so the pitch changes with the text and a reader
// must go by banner_w. A second row adds 18 pixels of height, the same as the step from y 2 to y
// 11 in units of 2 pixels.
void osd_build_banner(Osd& osd) {
    bool toast = osd.state.toast_active;
    int longest = 0;
    if (osd.state.badge_on) longest = shown_length(osd.state.badge);
    if (toast && shown_length(osd.state.toast) > longest) longest = shown_length(osd.state.toast);
    int w = 16 * longest + 8;
    if (w > kOsdBannerMaxWidth) w = kOsdBannerMaxWidth;
    int h = osd.state.badge_on && toast ? 42 : 24;
    for (int i = 0; i < w * h; ++i) osd.banner[i] = 0xFF202020u;
    if (osd.state.badge_on) osd_draw_text(osd.banner, w, h, 2, 2, osd.state.badge, kWhite);
    if (toast) osd_draw_text(osd.banner, w, h, 2, osd.state.badge_on ? 11 : 2, osd.state.toast, kWhite);
    osd.state.banner_w = w;
    osd.state.banner_h = h;
    osd.state.banner_rebuild = false;
    osd.state.dirty = true;
}

void osd_draw_volume_bar(Osd& osd) {
    const int w = kOsdVolumeWidth, h = kOsdVolumeHeight;
    overlay_fill_rect(osd.volume_bar, w, h, 0, 0, w, h, 0xC0202020u);
    overlay_fill_rect(osd.volume_bar, w, h, 22, 4, 16, 128, 0xFF505050u);
    // The volume becomes 64 steps of 2 pixels, filled upwards from row 132: 50 gives 32 steps, so
    // the fill starts at row 68. The ticks at rows 36, 68 and 100 mark the tops for 75, 50 and 25.
    int filled = (osd.state.volume * 64 + 50) / 100;
    overlay_fill_rect(osd.volume_bar, w, h, 22, 132 - 2 * filled, 16, 2 * filled, kWhite);
    for (int tick_row : {36, 68, 100}) {
        overlay_fill_rect(osd.volume_bar, w, h, 20, tick_row, 2, 2, 0xFFC0C0C0u);
        overlay_fill_rect(osd.volume_bar, w, h, 38, tick_row, 2, 2, 0xFFC0C0C0u);
    }
    char text[8];
    int length = std::snprintf(text, sizeof text, "%d%%", osd.state.volume);
    // Centred in units of 2 pixels, 8 to a character: "50%" takes 24 of 30 units and starts at
    // unit 3.
    osd_draw_text(osd.volume_bar, w, h, (30 - 8 * length) / 2, 69, text, kWhite);
    osd.state.volume_redraw = false;
    osd.state.dirty = true;
}

int no_image(const uint32_t** pixels, int* width, int* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}

// The format must hold exactly one %d, which receives the result of savestate_slot_number rather
// than the slot index itself.
void toast_slot(Osd& osd, const char* format, int slot) {
    char text[kOsdTextCapacity];
    std::snprintf(text, sizeof text, format, savestate_slot_number(slot));
    osd_toast(osd, text, kOsdToastDefaultMs);
}

}  // namespace

// All displays share this clock. The pointer is kept, so the table must outlive its use; null goes
// back to the platform clock.
void osd_set_clock(const OsdClock* clock) { g_clock = clock ? clock : &kPlatformClock; }

void osd_reset(Osd& osd) { osd.state = OsdState{}; }

// There is one toast at a time: a new text replaces the current one together with its expiry.
// Nothing is drawn here; osd_banner_image repaints when it is next asked for the image.
void osd_toast(Osd& osd, const char* text, int duration_ms) {
    if (!text || !text[0]) return;
    std::snprintf(osd.state.toast, sizeof osd.state.toast, "%s", text);
    osd.state.toast_active = true;
    osd.state.toast_expiry = now_ms() + static_cast<uint32_t>(duration_ms < 1 ? kOsdToastDefaultMs : duration_ms);
    osd.state.banner_rebuild = true;
}

void osd_toast_slot_empty(Osd& osd, int slot) { toast_slot(osd, "Slot %d empty", slot); }
void osd_toast_slot_loaded(Osd& osd, int slot) { toast_slot(osd, "Slot %d loaded", slot); }
void osd_toast_slot_saved(Osd& osd, int slot) { toast_slot(osd, "Slot %d saved", slot); }

void osd_fps_sample(Osd& osd) {
    uint64_t counter = g_clock->perf_counter();
    uint64_t frequency = g_clock->perf_frequency();
    // A rate needs an earlier reading to measure from, and two equal readings would divide by
    // zero.
    if (osd.state.previous_counter && frequency && counter != osd.state.previous_counter) {
        float fps = static_cast<float>(static_cast<double>(frequency) / static_cast<double>(counter - osd.state.previous_counter));
        // The new rate goes into the mean and the one it replaces comes out, so the ring need not
        // be summed again. This must run before the next line overwrites the old value.
        osd.state.mean += (fps - osd.state.ring[osd.state.ring_index]) / kOsdFpsRing;
        osd.state.ring[osd.state.ring_index] = fps;
        osd.state.ring_index = (osd.state.ring_index + 1) % kOsdFpsRing;
        if (osd.state.ring_index == 0) osd.state.ring_full = true;
        if (osd.state.fps_shown) osd_build_badge(osd);
    }
    osd.state.previous_counter = counter;
}

void osd_show_fps(Osd& osd, int on) {
    bool want = on != 0;
    if (want == osd.state.fps_shown) return;
    osd.state.fps_shown = want;
    // Emptied before the badge is built, so the display starts at 0 FPS instead of showing rates
    // from earlier.
    if (want) clear_fps_ring(osd);
    osd_build_badge(osd);
}

void osd_toggle_fps(Osd& osd) { osd_show_fps(osd, !osd.state.fps_shown); }

void osd_show_turbo(Osd& osd, int on) {
    bool want = on != 0;
    if (want == osd.state.turbo_shown) return;
    osd.state.turbo_shown = want;
    osd_build_badge(osd);
}

void osd_show_paused(Osd& osd, int on) {
    bool want = on != 0;
    if (want == osd.state.paused_shown) return;
    osd.state.paused_shown = want;
    osd_build_badge(osd);
}

// Each call restarts the show time, even with the same value. The bar itself is repainted later,
// in osd_volume_image, and only when the clamped value has changed.
void osd_set_volume(Osd& osd, int volume) {
    int v = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    if (v != osd.state.volume) osd.state.volume_redraw = true;
    if (!osd.state.volume_shown) osd.state.dirty = true;   // the bar comes back, whatever its value
    osd.state.volume = v;
    osd.state.volume_shown = true;
    osd.state.volume_expiry = now_ms() + kOsdVolumeShowMs;
}

int osd_banner_image(Osd& osd, const uint32_t** pixels, int* width, int* height) {
    // Expiry is noticed only here, so an old toast stays in the state until the image is asked
    // for. This has to come before the test below, or an ended toast would still count as
    // something to show.
    if (osd.state.toast_active && passed(now_ms(), osd.state.toast_expiry)) {
        osd.state.toast_active = false;
        osd.state.toast[0] = '\0';
        osd.state.banner_rebuild = true;
        osd.state.dirty = true;
    }
    if (!osd.state.toast_active && !osd.state.badge_on) return no_image(pixels, width, height);
    if (osd.state.banner_rebuild) osd_build_banner(osd);
    if (pixels) *pixels = osd.banner;
    if (width) *width = osd.state.banner_w;
    if (height) *height = osd.state.banner_h;
    return 1;
}

int osd_volume_image(Osd& osd, const uint32_t** pixels, int* width, int* height) {
    if (!osd.state.volume_shown) return no_image(pixels, width, height);
    if (passed(now_ms(), osd.state.volume_expiry)) {
        osd.state.volume_shown = false;
        osd.state.dirty = true;
        return no_image(pixels, width, height);
    }
    if (osd.state.volume_redraw) osd_draw_volume_bar(osd);
    if (pixels) *pixels = osd.volume_bar;
    if (width) *width = kOsdVolumeWidth;
    if (height) *height = kOsdVolumeHeight;
    return 1;
}

// A new toast sets this flag only when osd_banner_image repaints, so ask for the images before
// reading it.
int osd_dirty(Osd& osd) { return osd.state.dirty ? 1 : 0; }
void osd_clear_dirty(Osd& osd) { osd.state.dirty = false; }

const char* osd_toast_text(Osd& osd) { return osd.state.toast; }
const char* osd_badge_text(Osd& osd) { return osd.state.badge; }
