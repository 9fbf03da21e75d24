// keybinds.ini: the keyboard's pad buttons, one section per player, one SDL key per button.
#pragma once

#include <cstdint>
#include <string>

void keybinds_init(const char* program_path);
void keybinds_read(const char* path);
void keybinds_write(const char* path);
void keybinds_trim(char* text);
uint16_t keybinds_pad_state(const uint8_t* keyboard_state, int player);
const char* keybinds_path();
int keybinds_get(int player, int row);   // player 1..8, row 0..11 (tests)

int keybinds_launcher_get(int player, int row);
void keybinds_launcher_reset_player(int player);
void keybinds_launcher_save();
void keybinds_launcher_write(const char* path);
