// Save-state slots: fixed file names under the save directory, addressed by number.
//
//   slot 12 (quick)   "%s/%squick.sav"   (per-title directory if set, else the save directory)
//   any other n       "%s/%s%d.sav"      (save directory)
// with the title's slot-file prefix; without one "%s/%s_quick.sav" and "%s/%s_save%d.sav" with
// the title's id; without either "%s/quick.sav" and "%s/save%d.sav". A file stem (see below)
// replaces all of these.
#pragma once

#include "services/savestate_file.h"

constexpr int kSlotOpSave = 1;
constexpr int kSlotOpLoad = 2;
constexpr int kQuickSlot = 12;
constexpr int kAutosaveSlot = 0;
constexpr int kSlotPathCapacity = 128;
constexpr int kSlotCount = 20;   // the slots the host's keys reach, 0 to 19 (12 is the quick slot)

// The save directory (initially "saves") and the per-title directory (initially empty).
// Texts longer than the setting's buffer are cut.
void savestate_set_save_dir(SaveFiles& files, const char* dir);
const char* savestate_save_dir(const SaveFiles& files);
void savestate_set_title_dir(SaveFiles& files, const char* dir);

// A ROM that is not the title's own dump keeps its saves apart from the title's: with a stem
// set, its slots are "%s/<stem>-%d.sav" and "%s/<stem>-quick.sav" and its save RAM
// "%s/<stem>.srm", beside the title's files. An empty stem (the default) gives the title's
// names. A stem with a folder separator or ".." is not taken.
void savestate_set_file_stem(SaveFiles& files, const char* stem);
const char* savestate_file_stem(const SaveFiles& files);

void savestate_make_dirs(const SaveFiles& files);
void savestate_slot_path(const SaveFiles& files, int slot, char* out, int capacity);
int savestate_slot_exists(const SaveFiles& files, int slot);
// The slot's number for the player, in every text that names a slot (toasts, the browser's
// cards, log lines): the index + 1, the numbering of the keys (F1 loads slot 1). File names
// keep the index.
constexpr int savestate_slot_number(int slot) { return slot + 1; }
// Operation kSlotOpSave saves, any other value loads. 1 when the state was written or loaded.
int savestate_slot_op(SaveFiles& files, Machine& machine, int operation, int slot);
