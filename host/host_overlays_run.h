// BrowserSelfTestRun: the state host_overlays.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

// host_overlays.cpp: the save-state browser's self-test switches, read at the loop's
// preparation, and what each already did.
struct BrowserSelfTestRun {
    long open_at = -1, load_at = -1;
    bool save_only = false, save_load = false;
    bool opened = false, loaded = false;   // each acts once
};
BrowserSelfTestRun& browser_selftest_run();   // the run record's, host_run().browser_selftest
