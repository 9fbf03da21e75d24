// The pad self-test: a virtual gamepad that the main loop presses, one guest frame at a time, to
// open the save-state browser (Select+R) and the rewind filmstrip (Select+R3) through the
// same gamepad road a player's pad takes; the frozen-overlay pumps report what they saw open.
#pragma once

#include <cstdint>

struct PadSelfTest {
    long start = -1;                 // first frame of the test; -1 = no test this run
    void* joystick = nullptr;        // the open virtual joystick
    bool failed = false;             // something went wrong before the verdict
    int under_test = 0;              // the overlay the pad is testing: 0 none, 1 browser, 2 filmstrip
    unsigned opened = 0;             // bit (overlay - 1): that overlay opened under its test
    bool finished = false;
    bool passed = false;
    int64_t last_frame = -1;         // the frame number the loop last handled
};

// Start-up: with frame >= 0, attaches and opens the virtual gamepad and prints whether that
// worked; a failure marks the test failed. Returns true when the pad is attached.
bool host_pad_selftest_start(long frame);
bool host_pad_selftest_active();      // the pad is attached
// The main loop, once per guest-frame step, before it reads the pads: the presses, releases
// and the verdict for frame number F. A press is lifted at the next step, so exactly one guest
// frame sees it, whatever the pacing did in between.
void host_pad_selftest_frame(uint32_t frame);
// What an overlay pump's step of the pad script uses: the overlay under test (0 without a
// pad), the bookkeeping of what opened and failed, and one button (-1: all fifteen released).
int host_pad_selftest_under_test();
void host_pad_selftest_opened(int overlay);
void host_pad_selftest_failed();
void host_pad_selftest_button(int button, bool pressed);
void host_pad_selftest_stop();        // detaches the pad (shutdown, tests)
