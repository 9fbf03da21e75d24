// Save-state slots: the save and title folders, the file stem, each slot's path, and
// saving or loading one slot.
#include "services/savestate_slots.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/runtime_init.h"
#include "platform/platform.h"
#include "services/host_log.h"
#include "runtime/game_info.h"
#include "runtime/bridge_bus.h"
#include "runtime/deadline.h"
#include "runtime/frame_driver.h"
#include "base/log.h"

namespace {
// Turns slot numbers into file paths and saves or loads the state found there. The setters copy
// the folders and the stem into SaveFiles; savestate_slot_path combines these with the current
// GameInfo at each call, so a changed setting applies from the next path built. savestate_slot_op
// makes the folders, builds the path, turns away a load from an empty slot, and passes the path on
// to savestate_write_file or savestate_load_file_if_present.
void set_text(char* buffer, const char* text) { std::snprintf(buffer, kSaveDirCapacity, "%s", text ? text : ""); }

// "saves/x" and "saves\x" first make "saves" itself; errors (an existing directory among
// them) are not reported: a missing directory shows up as a failed open.
void make_dir_setting(const char* dir) {
    if (!dir[0]) return;
    if (std::strncmp(dir, "saves/", 6) == 0 || std::strncmp(dir, "saves\\", 6) == 0) platform_make_dir("saves");
    platform_make_dir(dir);
}

const char* nonempty(const char* text) { return text && text[0] ? text : nullptr; }
}  // namespace

void savestate_set_save_dir(SaveFiles& files, const char* dir) { set_text(files.save_dir, dir); }
const char* savestate_save_dir(const SaveFiles& files) { return files.save_dir; }
void savestate_set_title_dir(SaveFiles& files, const char* dir) { set_text(files.title_dir, dir); }

void savestate_set_file_stem(SaveFiles& files, const char* stem) {
    // A stem is one plain file name: a separator or a ".." could reach outside the folder.
    const bool plain = stem && std::strpbrk(stem, "/\\") == nullptr && std::strstr(stem, "..") == nullptr;
    // A refused or null stem is stored as empty text, which also drops the stem set before it:
    // after "abc", passing "a/b" brings back the title's own file names.
    std::snprintf(files.file_stem, sizeof(files.file_stem), "%s", plain ? stem : "");
}
const char* savestate_file_stem(const SaveFiles& files) { return files.file_stem; }

void savestate_make_dirs(const SaveFiles& files) {
    make_dir_setting(files.save_dir);
    // When both settings hold the same text, the folder has already been made by the line above.
    if (files.title_dir[0] && std::strcmp(files.title_dir, files.save_dir) != 0) make_dir_setting(files.title_dir);
}

void savestate_slot_path(const SaveFiles& files, int slot, char* out, int capacity) {
    if (!out || capacity <= 0) return;
    const GameInfo* info = runtime_game_info();
    const char* prefix = info ? nonempty(info->slot_prefix) : nullptr;
    const char* id = info ? nonempty(info->id) : nullptr;
    const size_t room = size_t(capacity);
    const char* save_dir = files.save_dir;
    const char* title_dir = files.title_dir;
    const char* stem = files.file_stem;
    // The stem is tested before prefix and id, so a ROM with a stem does not write over the
    // title's files. With save folder "saves" and stem "abc", slot 3 becomes "saves/abc-3.sav".
    if (stem[0]) {
        const char* dir = slot == kQuickSlot && title_dir[0] ? title_dir : save_dir;
        if (slot == kQuickSlot) std::snprintf(out, room, "%s/%s-quick.sav", dir, stem);
        else std::snprintf(out, room, "%s/%s-%d.sav", dir, stem, slot);
        return;
    }
    if (slot == kQuickSlot) {
        const char* dir = title_dir[0] ? title_dir : save_dir;
        if (prefix) std::snprintf(out, room, "%s/%squick.sav", dir, prefix);
        else if (id) std::snprintf(out, room, "%s/%s_quick.sav", dir, id);
        else std::snprintf(out, room, "%s/quick.sav", dir);
        return;
    }
    // The number in the name is the index, not the player's number: slot 0 without prefix or id is
    // "saves/save0.sav", though messages call it slot 1. Changing this would orphan existing
    // saves.
    if (prefix) std::snprintf(out, room, "%s/%s%d.sav", save_dir, prefix, slot);
    else if (id) std::snprintf(out, room, "%s/%s_save%d.sav", save_dir, id, slot);
    else std::snprintf(out, room, "%s/save%d.sav", save_dir, slot);
}

int savestate_slot_exists(const SaveFiles& files, int slot) {
    char path[256];
    savestate_slot_path(files, slot, path, sizeof(path));
    uint64_t size = 0;
    // A file of zero bytes counts as an empty slot, as does a path that is not a regular file.
    return platform_is_regular_file(path) && platform_file_size(path, &size) && size > 0 ? 1 : 0;
}

int savestate_slot_op(SaveFiles& files, Machine& machine, int operation, int slot) {
    const bool save = operation == kSlotOpSave;
    savestate_make_dirs(files);
    char path[kSlotPathCapacity];
    savestate_slot_path(files, slot, path, sizeof(path));
    char name[32];
    if (slot == kQuickSlot) std::snprintf(name, sizeof name, "quick slot");
    else std::snprintf(name, sizeof name, "slot %d", savestate_slot_number(slot));
    // Checked ahead of the load so that the player is told which slot is empty; the load itself
    // stays quiet about a missing file.
    if (!save && !savestate_slot_exists(files, slot)) {
        if (slot == kQuickSlot) log_info("savestate_slots", "*** Quick slot is empty: %s\n", path);
        else log_info("savestate_slots", "*** Slot %d is empty: %s\n", savestate_slot_number(slot), path);
        host_log("savestate load: %s is empty (%s)", name, path);
        return 0;
    }
    log_info("savestate_slots", "*** %s %s: %s\n", save ? "Saving" : "Loading", name, path);
    host_log("savestate %s: %s", save ? "save" : "load", path);
    if (save) return savestate_write_file(files, machine, path) ? 1 : 0;   // reports its own failures
    const GameInfo* info = runtime_game_info();
    // The load asks the gate again, but not until the file has been read; asking here spares that
    // read when the title does not allow loading.
    if (info && info->state_gate && !info->state_gate()) return 0;
    return savestate_load_file_if_present(files, machine, path) ? 1 : 0;   // an absent slot ends here silently
}
