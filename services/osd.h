// On-screen display: a toast (a short message that vanishes after a time), the badge line with
// the frame rate, the Turbo state and the pause cue, and the volume bar while the volume
// changes. They are kept as ready-made ARGB images that the host composes into every presented
// frame: the banner (badge line and toast) at the top left, the volume bar at the right edge.
//
// Main thread only. Times are milliseconds of the tick counter; an expiry has passed once the
// signed 32-bit difference now - expiry is 0 or more, so the counter may wrap.
#pragma once

#include <cstdint>

constexpr int kOsdTextCapacity = 64;        // 63 characters and the terminator
constexpr int kOsdToastDefaultMs = 2000;
constexpr int kOsdVolumeShowMs = 1500;
constexpr int kOsdBannerMaxWidth = 1032;    // 64 characters of 16 pixels and 8 of margin
constexpr int kOsdBannerMaxHeight = 42;
constexpr int kOsdVolumeWidth = 60;
constexpr int kOsdVolumeHeight = 160;
constexpr int kOsdFpsRing = 64;

// What the display shows now and how far its images are built.
struct OsdState {
    char toast[kOsdTextCapacity] = {};
    bool toast_active = false;
    uint32_t toast_expiry = 0;

    char badge[kOsdTextCapacity] = {};
    bool badge_on = false;
    bool fps_shown = false, turbo_shown = false, paused_shown = false;

    float ring[kOsdFpsRing] = {};
    int ring_index = 0;
    bool ring_full = false;
    float mean = 0;                 // the sum of the ring divided by its size
    uint64_t previous_counter = 0;  // 0: none

    int banner_w = 0, banner_h = 0;
    bool banner_rebuild = true;

    int volume = -1;                // -1: never set, so the first value always draws
    bool volume_shown = false, volume_redraw = false;
    uint32_t volume_expiry = 0;

    bool dirty = false;
};

// The display's state for one run with its images: the host owns it and hands it to every call
// (and to the services that toast on it); a record made afresh shows nothing, as at start.
struct Osd {
    OsdState state;
    uint32_t banner[kOsdBannerMaxWidth * kOsdBannerMaxHeight];
    uint32_t volume_bar[kOsdVolumeWidth * kOsdVolumeHeight];
};

// The clock of the display (the platform's by default; the host installs its own so a test
// clock drives it too).
struct OsdClock {
    uint32_t (*ticks_ms)();
    uint64_t (*perf_counter)();
    uint64_t (*perf_frequency)();
};
void osd_set_clock(const OsdClock* clock);   // nullptr: the platform's

void osd_toast(Osd& osd, const char* text, int duration_ms);   // below 1 ms: 2000
// The slot index; the text names the player's number (savestate_slot_number).
void osd_toast_slot_empty(Osd& osd, int slot);
void osd_toast_slot_loaded(Osd& osd, int slot);
void osd_toast_slot_saved(Osd& osd, int slot);

void osd_fps_sample(Osd& osd);   // once per main-loop frame
void osd_show_fps(Osd& osd, int on);
void osd_toggle_fps(Osd& osd);
void osd_show_turbo(Osd& osd, int on);
void osd_show_paused(Osd& osd, int on);   // "PAUSED" at the end of the badge line while the game is held
void osd_set_volume(Osd& osd, int volume);   // 0 to 100, clamped; shows the bar for 1500 ms

// 1 with the image while there is something to show, else 0 with null and zero sizes.
int osd_banner_image(Osd& osd, const uint32_t** pixels, int* width, int* height);
int osd_volume_image(Osd& osd, const uint32_t** pixels, int* width, int* height);
// The overlay-changed flag: set when an image was rebuilt, cleared once the host composed.
int osd_dirty(Osd& osd);
void osd_clear_dirty(Osd& osd);

// The texts shown now (tests and logs).
const char* osd_toast_text(Osd& osd);
const char* osd_badge_text(Osd& osd);
void osd_reset(Osd& osd);   // everything off, as at start
