// The gb and gbc families' keyboard bindings in runtime_prefs.ini: "keyboard.<input>.<slot>=key:%d"
// or "=none" lines among the runner's other preferences, which are kept. Eight inputs (up, down,
// left, right, a, b, start, select), two slots each; a key drives only one input.
// With a null path nothing is read or written.
#pragma once

constexpr int HDK_GB_INPUTS = 8;
constexpr int HDK_GB_SLOTS = 2;

int hdk_gb_keys_get(const char* path, int input, int slot);
void hdk_gb_keys_set(const char* path, int input, int slot, int scancode);
void hdk_gb_keys_reset(const char* path);
void hdk_gb_keys_read(const char* path);
void hdk_gb_keys_dedupe();
void hdk_gb_keys_unbind_other(int scancode, int input, int slot);
// Sets the 16 binding lines in the file through "path.tmp" and a move; 1 when written. A file
// that is there but cannot be read is left alone.
int hdk_gb_keys_write(const char* path);
// Forgets the loaded table, so the next use loads the file again.
void hdk_gb_keys_unload();
