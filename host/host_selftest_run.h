// PadSelfTestRun: the state host_selftest.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include "host/host_selftest.h"

// host_selftest.cpp: the pad self-test and the virtual pad it attached.
struct PadSelfTestRun {
    PadSelfTest test;
    int device_index = -1;   // the virtual joystick's device index, -1 none attached
};
PadSelfTestRun& pad_selftest_run();   // the run record's, host_run().pad_selftest
