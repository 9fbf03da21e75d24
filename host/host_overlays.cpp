// The host's side of the overlays: the table through which the overlay service reaches the
// window, the output, the clock and the switches, and the frame offers after each guest frame.
#include "console/machine.h"
#include "host/host_services_run.h"
#include "host/host_overlays.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "console/runtime_init.h"
#include "runtime/game_info.h"
#include "host/host_audio.h"
#include "host/host_bindings.h"
#include "host/host_console_link.h"
#include "host/host_clock.h"
#include "host/host_draw.h"
#include "host/host_env.h"
#include "host/host_picture.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_pads.h"
#include "host/host_present.h"
#include "host/host_selftest.h"
#include "host/host_commands_run.h"
#include "host/host_overlays_run.h"
#include "host/host_pads_run.h"
#include "services/osd.h"
#include "services/overlay.h"
#include "services/rewind.h"
#include "services/state_menu.h"
#include "base/log.h"

namespace {

// Drains SDL's queue until a quit or a key event turns up and drops other events on the way. False
// means the queue is empty or SDL's event system is not running.
bool next_event(OverlayEvent* out) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Pad events are consumed here, so plugging, unplugging and button releases still update
        // the player slots while an overlay polls through this function.
        if (host_pad_handle_event(&event)) continue;
        if (event.type == SDL_QUIT) {
            *out = OverlayEvent{kOverlayEventQuit, 0, 0, 0};
            return true;
        }
        if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) continue;
        bool down = event.type == SDL_KEYDOWN;
        host_keyboard_event(event.key.keysym.scancode, down);
        int command = config_keymap_lookup(event.key.keysym.sym, event.key.keysym.mod);
        *out = OverlayEvent{down ? kOverlayEventKeyDown : kOverlayEventKeyUp, static_cast<int>(event.key.keysym.sym),
                            command, event.key.repeat};
        return true;
    }
    return false;
}

void run_command(int command, bool pressed) { host_run_command(command, pressed); }

// When the output has no begin_frame, pixels and pitch keep what the caller put in them.
void begin_frame(int width, int height, uint32_t** pixels, int* pitch) {
    if (g_output_ops.begin_frame) g_output_ops.begin_frame(width, height, pixels, pitch);
}
void end_frame() {
    if (g_output_ops.end_frame) g_output_ops.end_frame();
}
void output_size(int* width, int* height) {
    *width = host_output_width();
    *height = host_output_height();
}

// Entries match the fields of OverlayHostOps by position, so a new or moved field there needs the
// same change here. The table has static lifetime because host_overlays_install passes on its
// address.
const OverlayHostOps kOverlayHost = {
    next_event,  run_command, begin_frame, end_frame, host_last_picture, output_size, host_compose_overlays,
    host_getenv, host_pad_selftest_under_test, host_pad_selftest_opened, host_pad_selftest_failed,
    host_pad_selftest_button, host_overlay_pad_word, host_ticks_ms, host_delay_ms, host_overlay_opened,
    host_overlay_closed,
};

// Scales host seconds to the rate host_frequency reports: 1.5 seconds becomes 1500000000 ticks.
// The two must change together, or durations worked out from them are wrong.
uint64_t host_counter() {
    return static_cast<uint64_t>(host_seconds() * 1e9);
}
uint64_t host_frequency() { return 1000000000ull; }
const OsdClock kOsdClock = {host_ticks_ms, host_counter, host_frequency};


// -1 stands for an unset switch. strtol reads the leading number, so "12x" gives 12 and "abc"
// gives 0.
long switch_value(const char* name) {
    const char* text = host_getenv(name);
    return text ? std::strtol(text, nullptr, 10) : -1;
}
// On for a number other than 0 and -1; -1 cannot be told from an unset switch.
bool switch_on(const char* name) {
    long value = switch_value(name);
    return value != -1 && value != 0;
}

// Gives the menu two pad words with one time stamp, the button and then 0, so the next press
// starts from a released pad.
void press_and_release(uint32_t button) {
    uint32_t now = host_ticks_ms();
    state_menu_pad(host_state_menu(), button, now);
    state_menu_pad(host_state_menu(), 0, now);
}

void frame_blend_restart() {
    frame_blend_reset(host_frame_blend_buffer());
    host_frame_blend_marker_clear();
}

}  // namespace

void host_overlays_install() {
    overlay_set_host(&kOverlayHost);
    osd_set_clock(&kOsdClock);
}

void host_offer_frame() {
    if (!host_console_ppu()) return;
    const GameDescriptor* d = host_descriptor();
    // A game without the widescreen flag, or without a descriptor, is offered 256 pixels wide; a
    // widescreen one has the full output width.
    int width = d && d->widescreen ? host_output_width() : 256;
    state_menu_offer_frame(host_state_menu(), host_picture(), width, host_output_height());
    rewind_offer_frame(host_rewind(), host_picture(), width, host_output_height());
}

uint64_t host_overlay_opened() {
    // While this is set, host_pad_set_button holds back host commands but still records pad bits.
    pads_run().frozen = true;
    if (host_audio_device_open()) host_audio_pause(true);
    return runtime_state_load_count();
}

void host_overlay_closed(uint64_t loads_at_open, uint32_t held_buttons) {
    pads_run().frozen = false;
    // The flush comes before the device can resume, so audio left from before the overlay does not
    // play first.
    host_audio_flush();
    // Goes back to the run's own pause setting: a game that was paused by command stays silent
    // after the overlay closes.
    if (host_audio_device_open()) host_audio_pause(commands_run().paused);
    state_menu_suppress(host_state_menu(), held_buttons);
    // A state loaded from the overlay is a load like any other: the title's after-load hook,
    // a fresh frame blend and a new pacing schedule.
    if (runtime_state_load_count() != loads_at_open) host_after_state_load();
    else frame_blend_restart();
}

// Starts from a fresh record, so the opened and loaded marks are false again and both steps may
// act in the new run.
void host_overlay_selftest_prepare() {
    // The switches: integers read once, -1 when unset.
    browser_selftest_run() = BrowserSelfTestRun{};
    browser_selftest_run().open_at = switch_value("OVERLAY_SELFTEST");
    browser_selftest_run().load_at = switch_value("OVERLAY_SELFTEST_LOADAT");
    browser_selftest_run().save_only = switch_on("OVERLAY_SELFTEST_SAVEONLY");
    browser_selftest_run().save_load = switch_on("OVERLAY_SELFTEST_SAVELOAD");
}

void host_overlay_selftest_load_step(uint32_t frame) {
    // The frame must match exactly, and a negative load_at turns the step off. The mark is set
    // before the attempt, so a failed chord is not tried again.
    if (browser_selftest_run().loaded || browser_selftest_run().load_at < 0 || static_cast<long>(frame) != browser_selftest_run().load_at) return;
    browser_selftest_run().loaded = true;
    log_info("host_overlays", "[overlay_selftest] loading the state saved earlier, at frame %ld\n", browser_selftest_run().load_at);
    // Taken before the menu opens, so that a load made through it shows as a changed count below.
    uint64_t loads = runtime_state_load_count();
    if (state_menu_check_chord(host_state_menu(), *machine(), kMenuChord)) {
        uint32_t now = host_ticks_ms();
        state_menu_pad(host_state_menu(), kMenuPadA, now);
        state_menu_pad(host_state_menu(), 0, now + 1);
        state_menu_close(host_state_menu());
        if (runtime_state_load_count() != loads) host_after_state_load();
        else frame_blend_restart();
        log_info("host_overlays", "[overlay_selftest] load issued\n");
    }
}

void host_overlay_selftest_browser_step(uint32_t frame) {
    if (browser_selftest_run().opened || browser_selftest_run().open_at < 0 || static_cast<long>(frame) != browser_selftest_run().open_at) return;
    browser_selftest_run().opened = true;
    log_info("host_overlays", "[overlay_selftest] opening save-state browser at frame %ld\n", browser_selftest_run().open_at);
    // On failure the step ends before any pad input, and opened stays true, so there is no second
    // attempt.
    if (!state_menu_check_chord(host_state_menu(), *machine(), kMenuChord)) {
        log_error("host_overlays", "[overlay_selftest] FAILED: gesture did not open it\n");
        return;
    }
    uint64_t loads = runtime_state_load_count();
    for (int i = 0; i < 30; ++i) state_menu_present_frozen(host_state_menu());
    if (browser_selftest_run().save_only) {
        log_info("host_overlays", "[overlay_selftest] pad X (save) only\n");
        press_and_release(kMenuPadX);
    }
    // The save goes first so that the load has a fresh state to pick, with one present pass
    // between the two presses. With both switches set, pad X is pressed twice in all.
    if (browser_selftest_run().save_load) {
        log_info("host_overlays", "[overlay_selftest] pad X (save)...\n");
        press_and_release(kMenuPadX);
        state_menu_present_frozen(host_state_menu());
        log_info("host_overlays", "[overlay_selftest] pad A (load)...\n");
        press_and_release(kMenuPadA);
        log_info("host_overlays", "[overlay_selftest] after load, menu is %s\n", state_menu_is_open(host_state_menu()) ? "open" : "closed");
    }
    state_menu_close(host_state_menu());
    log_info("host_overlays", "[overlay_selftest] pumped 30 present passes, closed: %s\n",
             state_menu_is_open(host_state_menu()) ? "STILL OPEN" : "ok");
    if (runtime_state_load_count() != loads) host_after_state_load();
    else frame_blend_restart();
}
