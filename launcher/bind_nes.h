// The nes family's keybinds.ini: four players of eight buttons, the Zapper options, twelve
// camera keys, and two gamepad sections written for the console's runner and never read here.
// A null or empty path means "keybinds.ini".
#pragma once

// Buttons in the order up, down, left, right, a, b, start, select.
constexpr int HDK_NES_PLAYERS = 4;
constexpr int HDK_NES_BUTTONS = 8;

void hdk_nes_keybinds_load(const char* path);
void hdk_nes_keybinds_read(const char* path);
// Writes the whole file (players 1 and 2 only) through "path.tmp" and a move; 1 when written.
int hdk_nes_keybinds_write(const char* path);
int hdk_nes_keybinds_get(const char* path, int player, int button);
void hdk_nes_keybinds_reset_player(const char* path, int player);
int hdk_nes_camera_key_get(const char* path, int index);
void hdk_nes_camera_keys_reset(const char* path);
void hdk_nes_set_zapper_options(const char* path, int mouse, int crosshair);
// Forgets the loaded state, so the next get or reset loads the file again.
void hdk_nes_keybinds_unload();
