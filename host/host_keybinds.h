// keybinds.ini: the keyboard's pad buttons, one section per player, one SDL key per button;
// reading and writing the file, the pad words of the held keys, the launcher's view.
#pragma once

#include <cstdint>
#include <string>

// False when the file could neither be read nor written (errno tells why); the defaults are in
// force either way.
bool keybinds_init(const char* program_path);
// Unknown key names keep the button's default; unknown rows and sections are ignored. Each is
// reported once on standard error as "<path>:<line>: ...".
void keybinds_read(const char* path);
bool keybinds_write(const char* path);   // false when the file cannot be written
void keybinds_trim(char* text);
uint16_t keybinds_pad_state(const uint8_t* keyboard_state, int player);
const char* keybinds_path();
int keybinds_get(int player, int row);   // player 1..8, row 0..11 (tests)

int keybinds_launcher_get(int player, int row);
void keybinds_launcher_reset_player(int player);
void keybinds_launcher_save();
void keybinds_launcher_write(const char* path);
