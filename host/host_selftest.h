// The pad self-test: a virtual gamepad that the main loop presses, one frame at a time, to
// open the save-state browser (Select+R) and the rewind filmstrip (Select+R3) through the
// same gamepad road a player's pad takes; the frozen-overlay pumps report what they saw open.
#pragma once

#include <cstdint>

struct PadSelfTest {
    long start = -1;                 // first frame of the test; -1 = no test this run
    void* joystick = nullptr;        // the open virtual joystick
    bool failed = false;             // something went wrong before the verdict
    bool browser_running = false;    // Select+R was pressed
    bool rewind_running = false;     // Select+R3 was pressed
    bool browser_seen = false;       // an overlay pump saw the browser open while it ran
    bool rewind_seen = false;
    bool finished = false;
    bool passed = false;
    int64_t last_frame = -1;         // the frame number the loop last handled
};
extern PadSelfTest g_pad_selftest;

// Start-up: with frame >= 0, attaches and opens the virtual gamepad and prints whether that
// worked; a failure marks the test failed. Returns true when the pad is attached.
bool host_pad_selftest_start(long frame);
bool host_pad_selftest_active();      // the pad is attached
// The main loop, once per pass: the presses, releases and the verdict for frame number F.
void host_pad_selftest_frame(uint32_t frame);
// All fifteen virtual buttons up.
void host_pad_selftest_release();
// An overlay pump's bookkeeping: which overlays are open right now.
void host_pad_selftest_note(bool browser_open, bool rewind_open);
void host_pad_selftest_stop();        // detaches the pad (shutdown, tests)
