// The host command dispatcher: every key and pad button ends in `host_run_command`, and the
// process-wide state the commands change lives here.
#pragma once

#include <cstdint>

// Menu requests raised by commands and taken by the main loop.
extern bool g_host_request_save_state_menu;
extern bool g_host_request_rewind;
extern bool g_host_request_launcher;
// Set when a command changed a saved setting; at exit config.ini is rewritten.
extern bool g_host_settings_changed;
extern bool g_host_cursor_visible;
extern uint32_t g_host_window_flags;   // SDL window flags of the game window

void host_volume_step(int direction);
// Pads, pause, turbo, requests and flags back to their start-up values.
void host_commands_reset();

// KEYMAP_DUMP: one "[keymap] <command> = <key>" line on stderr for each of nine commands,
// naming the last of the probed keys that reaches it.
void host_keymap_dump();
