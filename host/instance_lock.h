// One copy of the program per config folder. config.ini, rom.cfg, keybinds.ini, the save RAM
// and the states all live in (or below) that folder; two copies sharing it would each write
// them at exit and the last one would silently undo the other's saves. A copy started on
// another folder runs beside it.
#pragma once

// The lock file in the config folder.
constexpr const char* kHostInstanceLockName = "instance.lock";

// Takes the config folder (the working directory once it is chosen) for this process. False
// when another running copy holds it: the message naming the folder (and the other copy's
// process id) is printed on standard error and the caller exits. A folder where the lock
// cannot be taken at all (a read-only folder) is not refused; that is only logged.
bool host_claim_config_folder(const char* program_name);
// Gives the folder up (before a restart starts the next copy, and when the desktop main
// returns). Safe to call when nothing is held.
void host_release_config_folder();
