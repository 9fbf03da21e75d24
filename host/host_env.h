// The host's environment for the rest of the program: the lookup of host switches, the
// running title's descriptor, the one fatal path and folder creation.
#pragma once

struct GameDescriptor;

// "VELKOR_<name>", then "<prefix>_<name>" with the title's environment prefix. An empty value
// counts as unset. Result: the value, or nullptr.
const char* host_getenv(const char* name);

// The fatal path: records the message for the report, shows an error box when a display can
// show one without blocking an unattended run, prints "Error: %s" and exits with code 1.
[[noreturn]] void host_fatal(const char* message);
// Runs once on the fatal path before the process ends (the desktop main writes the game's
// save RAM there). nullptr: nothing.
void host_set_fatal_hook(void (*hook)());

int host_mkdir(const char* path);

// The running title's descriptor (set by the desktop main; tests may set one).
const GameDescriptor* host_descriptor();
void host_set_descriptor(const GameDescriptor* descriptor);
