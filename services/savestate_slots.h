// Save-state slots: fixed file names under the save directory, addressed by number.
//
//   slot 12 (quick)   "%s/%squick.sav"   (per-title directory if set, else the save directory)
//   any other n       "%s/%s%d.sav"      (save directory)
// with the title's slot-file prefix; without one "%s/%s_quick.sav" and "%s/%s_save%d.sav" with
// the title's id; without either "%s/quick.sav" and "%s/save%d.sav".
#pragma once

#include "services/savestate_file.h"

constexpr int kSlotOpSave = 1;
constexpr int kSlotOpLoad = 2;
constexpr int kQuickSlot = 12;
constexpr int kAutosaveSlot = 0;
constexpr int kSlotPathCapacity = 128;
constexpr int kSaveDirCapacity = 96;

// The save directory (initially "saves") and the per-title directory (initially empty).
// Texts longer than the setting's buffer are cut.
void savestate_set_save_dir(const char* dir);
const char* savestate_save_dir();
void savestate_set_title_dir(const char* dir);
const char* savestate_title_dir();

void savestate_make_dirs();
void savestate_slot_path(int slot, char* out, int capacity);
int savestate_slot_exists(int slot);
// Operation kSlotOpSave saves, any other value loads.
void savestate_slot_op(int operation, int slot);
