// The psx family's keyboard bindings in keybinds.ini: five players, 24 DualShock actions, a
// primary and an alternate key each (mouse buttons 1 to 5 are the codes 513 to 517).
//
// The file name is shared with other programs (this program's own keybinds.ini has the same
// name and another layout). A file is taken as the psx one only when it sets at least one
// action that only the psx layout has; any other file, and one that cannot be read, is left
// as it is: the tables then run on defaults, edits stay in memory, and only an explicit save
// (hdk_psx_keybinds_save) replaces the file.
#pragma once

constexpr int HDK_PSX_PLAYERS = 5;
constexpr int HDK_PSX_ACTIONS = 24;

void hdk_psx_keybinds_load(const char* path);
void hdk_psx_keybinds_defaults();
// Reads the file into the tables; the count of lines that set a psx-only action.
int hdk_psx_keybinds_read(const char* path);
// Writes the whole file through "path.tmp" and a move; 1 when written.
int hdk_psx_keybinds_write(const char* path);
int hdk_psx_keybinds_get(const char* path, int player, int action, int slot);
void hdk_psx_keybinds_set(const char* path, int player, int action, int slot, int code);
void hdk_psx_keybinds_reset_player(const char* path, int player);
void hdk_psx_keybinds_save(const char* path);
// Forgets the loaded state, so the next use loads the file again.
void hdk_psx_keybinds_unload();
