// LiveSettingsRun: the state host_live_settings.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

// host_live_settings.cpp: the program's own path, beside which keybinds.ini is read again when
// the settings change live.
struct LiveSettingsRun {
    char program_path[1024] = "";
};
LiveSettingsRun& live_settings_run();   // the run record's, host_run().live_settings
