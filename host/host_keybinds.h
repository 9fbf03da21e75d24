// keybinds.ini: the keyboard's pad buttons, one section per player, one SDL key per button;
// reading and writing the file, the pad words of the held keys, the launcher's view.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The pad rows of a player's section, and the launcher's rows (the pad's twelve, then l2, r2,
// l3 and r3).
constexpr int kKeybindsRows = 12;
constexpr int kKeybindsLauncherRows = 16;
// The default keys (SDL scancodes) of players 1 and 2 and of the launcher's form, row by row:
// a, b, x, y, l, r, start, select, up, down, left, right, l2, r2, l3, r3.
constexpr std::array<int, kKeybindsLauncherRows> kKeybindsDefaultKeys = {27, 29, 22, 4,  6,  25, 40, 229,
                                                                         82, 81, 80, 79, 20, 8,  0,  0};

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
