// PadsRun: the state host_pads.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <cstdint>

#include "host/host_pads.h"

// host_pads.cpp: the gamepads in their player slots and the pad words their buttons make.
// Shared: the main loop reads the slots and the words; the launcher's apply pins pads to
// players; a freezing overlay or the in-game launcher sets the frozen flag; the pad self-test
// names its pad; the start-up parses the gestures, which the loop and the in-game launcher
// watch.
struct PadsRun {
    InputSlot slots[8] = {};
    uint32_t gamepad_word_12 = 0;    // player 1 bits 0-11, player 2 bits 12-23
    uint16_t gamepad_words[6] = {};  // players 3-8
    int32_t pinned[8] = {};          // instance id + 1 the launcher pinned; 0 none
    bool frozen = false;             // a freezing overlay holds the guest
    int32_t selftest_pad = -1;       // instance id of the self-test pad, -1 none
    PadGesture rewind_gesture = {};
    PadGesture launcher_gesture = {};
};
PadsRun& pads_run();   // the run record's, host_run().pads
