// Settings changed while the game runs (the in-game launcher, the settings keys): what
// changed is applied to the window, the output, the frame blend, run-ahead, rewind, the keys
// and the pads.
#pragma once

// The program path as given on the command line (keybinds.ini is found beside it).
void host_set_program_path(const char* path);

// Applies what changed between `previous` and the current settings while the game runs.
struct HostSettings;
void host_apply_changed_settings(const HostSettings* previous);
