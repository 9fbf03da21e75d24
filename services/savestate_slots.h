// Save-state slots and files.
#pragma once

constexpr int kSlotOpSave = 1;
constexpr int kSlotOpLoad = 2;

void savestate_slot_op(int operation, int slot);
bool savestate_load_file(const char* path);
bool savestate_write_file(const char* path);
