// The host command dispatcher: every key and pad button ends in `host_run_command`; what the
// commands change is the run record's commands part (host/host_run.h).
#pragma once

#include <cstdint>

void host_volume_step(int direction);

// KEYMAP_DUMP: one "[keymap] <command> = <key>" line on stderr for each of nine commands,
// naming the last of the probed keys that reaches it.
void host_keymap_dump();
