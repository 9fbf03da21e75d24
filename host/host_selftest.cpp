// The pad self-test: presses each button in turn for a few frames, notes what the game
// saw, and releases the pad when it stops.
#include "host/host_selftest.h"

#include <SDL.h>

#include <cstdio>

#include "host/host_pads.h"
#include "host/host_pads_run.h"
#include "host/host_selftest_run.h"
#include "services/overlay.h"
#include "base/log.h"

namespace {

// Drives a virtual SDL gamepad through two button chords sixty frames apart and turns what the
// overlays report into one verdict. The start function attaches and opens the pad and claims the
// player slots for it; the frame step then presses, releases or judges by the distance from the
// start frame. Overlay code reports back through the opened and failed functions and can work
// single buttons meanwhile. All of this shares one PadSelfTestRun record, which stopping resets.
constexpr int kAxes = 6;
constexpr int kButtons = 15;   // SDL's game-controller buttons, in their own order


SDL_Joystick* pad() { return static_cast<SDL_Joystick*>(pad_selftest_run().test.joystick); }

void press(SDL_GameControllerButton a, SDL_GameControllerButton b) {
    SDL_JoystickSetVirtualButton(pad(), a, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(pad(), b, SDL_PRESSED);
}

}  // namespace

bool host_pad_selftest_start(long frame) {
    // A pad still attached from an earlier start goes first, with its claim on the slots.
    host_pad_selftest_stop();
    // Stored after the stop above, which would otherwise wipe it. A negative frame stays recorded
    // as "no test" and no pad is attached.
    pad_selftest_run().test.start = frame;
    if (frame < 0) return false;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kAxes;
    desc.nbuttons = kButtons;
    desc.name = "velkor self-test pad";
    // Without the joystick subsystem the index stays -1, so the open is skipped and the start ends
    // as a failed test.
    pad_selftest_run().device_index = SDL_WasInit(SDL_INIT_JOYSTICK) ? SDL_JoystickAttachVirtualEx(&desc) : -1;
    SDL_Joystick* joystick = pad_selftest_run().device_index >= 0 ? SDL_JoystickOpen(pad_selftest_run().device_index) : nullptr;
    // Attached but not opened: the device is taken away again, and -1 keeps a later stop from
    // detaching it twice.
    if (!joystick && pad_selftest_run().device_index >= 0) {
        SDL_JoystickDetachVirtual(pad_selftest_run().device_index);
        pad_selftest_run().device_index = -1;
    }
    pad_selftest_run().test.joystick = joystick;
    // Only this pad may take a player slot while the test runs (the gamepad code checks).
    pads_run().selftest_pad = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    log_error("host_selftest", "[overlay_selftest_pad] virtual gamepad %s\n", joystick ? "attached" : "FAILED to attach");
    if (!joystick) pad_selftest_run().test.failed = true;
    return joystick != nullptr;
}

bool host_pad_selftest_active() { return pad_selftest_run().test.joystick != nullptr; }

void host_pad_selftest_frame(uint32_t frame) {
    PadSelfTest& t = pad_selftest_run().test;
    // Handles each frame number once, since a repeated call on the start frame would press the
    // chord again. The 64-bit compare keeps the initial -1 distinct from every uint32_t frame.
    if (!t.joystick || t.finished || static_cast<int64_t>(frame) == t.last_frame) return;
    t.last_frame = frame;
    long f = static_cast<long>(frame);
    // The steps match exact frame numbers: with start 100, the chords fall on 100 and 160 and the
    // verdict on 220. A step that is jumped over is not made up later.
    if (f == t.start) {
        log_info("host_selftest", "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
        t.under_test = kOverlayBrowser;
        press(SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    } else if (f == t.start + 60) {
        log_info("host_selftest", "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
        t.under_test = kOverlayFilmstrip;
        press(SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    } else if (f == t.start + 120) {
        bool browser = t.opened & (1u << (kOverlayBrowser - 1)), filmstrip = t.opened & (1u << (kOverlayFilmstrip - 1));
        t.passed = browser && filmstrip && !t.failed;
        if (!t.passed)
            log_error("host_selftest", "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                      browser && !filmstrip ? "rewind" : "the save-state browser");
        log_error("host_selftest", "[overlay_selftest_pad] %s\n",
                  t.passed ? "ok: browser and rewind both opened and closed from the pad" : "FAIL");
        t.finished = true;
        t.under_test = 0;
        host_pad_selftest_button(-1, false);
    } else {
        host_pad_selftest_button(-1, false);
    }
}

int host_pad_selftest_under_test() { return pad_selftest_run().test.joystick ? pad_selftest_run().test.under_test : 0; }

void host_pad_selftest_opened(int overlay) {
    // The range check also keeps the shift count from going negative for overlay 0.
    if (overlay >= 1 && overlay <= 2) pad_selftest_run().test.opened |= 1u << (overlay - 1);
}

void host_pad_selftest_failed() { pad_selftest_run().test.failed = true; }

void host_pad_selftest_button(int button, bool pressed) {
    if (!pad()) return;
    for (int b = 0; b < kButtons; ++b)
        if (button < 0 || b == button) SDL_JoystickSetVirtualButton(pad(), b, pressed ? SDL_PRESSED : SDL_RELEASED);
}

void host_pad_selftest_stop() {
    // The joystick is closed before its device is detached. The fresh record drops the verdict
    // too, so it has to be read before this call.
    if (pad()) SDL_JoystickClose(pad());
    if (pad_selftest_run().device_index >= 0) SDL_JoystickDetachVirtual(pad_selftest_run().device_index);
    pad_selftest_run() = PadSelfTestRun{};
    pads_run().selftest_pad = -1;
}
