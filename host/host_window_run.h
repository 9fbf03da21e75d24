// WindowRun: the state host_window.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

// host_window.cpp: the game window's title and scale. Shared: start-up and the settings'
// live apply set the scale from WindowScale.
struct WindowRun {
    int scale = 2;
    char title[128] = "Kestrava";
};
WindowRun& window_run();   // the run record's, host_run().window
