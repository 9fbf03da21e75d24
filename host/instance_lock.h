// One copy of the program per config folder. config.ini, rom.cfg, keybinds.ini, the save RAM
// and the states all live in (or below) that folder; two copies sharing it would each write
// them at exit and the last one would silently undo the other's saves. A copy started on
// another folder runs beside it.
#pragma once

// The lock file in the config folder.
constexpr const char* kHostInstanceLockName = "instance.lock";

// Takes the folder of the player's files for this process: the folder of config.ini (the one
// `config_path` names a file in, else the working directory once it is chosen), whatever the
// working directory, and the working directory too when it is another folder (the saves live
// below it). False when another running copy holds either: the message naming the folder (and
// the other copy's process id) is printed on standard error and the caller exits. A folder
// where the lock cannot be taken at all is not refused; that is only logged.
bool host_claim_config_folder(const char* program_name, const char* config_path = nullptr);
// With the folders held (the claim's `config_path` again): removes the temporaries that killed
// writes of config.ini, rom.cfg, keybinds.ini, the states, their pictures and the save RAM
// left behind. The count removed.
int host_clear_stale_temporaries(const char* config_path = nullptr);
// Gives the folder up (before a restart starts the next copy, and when the desktop main
// returns). Safe to call when nothing is held.
void host_release_config_folder();
