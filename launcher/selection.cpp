// Writes the launcher's selection file for the runtime to read, with the path and
// file helpers it needs (base names, disc paths, reading and copying files).
#include "launcher/selection.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/game_id.h"
#include "launcher/launcher_state.h"
#include "platform/platform.h"

namespace {

// Publishes the launcher's selection twice: as small text files in up to three folders, then
// through a callback to the host. hdk_write_selection_cfg works out the game, disc and BIOS values
// once, and this helper repeats them for each folder; a null value makes hdk_write_cfg_line remove
// the file, so an old choice does not linger. The path and file helpers below also serve other
// launcher parts.
void write_selection_into(const char* folder, const char* game, const char* disc, const char* bios) {
    hdk_write_cfg_line(folder, "rom.cfg", game);
    hdk_write_cfg_line(folder, "disc.cfg", disc);
    hdk_write_cfg_line(folder, "bios.cfg", bios);
}

}  // namespace

const char* hdk_path_base_name(const char* path) {
    // The result points into the caller's string and lives only as long as it does.
    return path + platform_path_name_start(path);
}

const char* hdk_disc_path(const LauncherState* state, int index) {
    // The index is held to the array limit as well as disc_count, so a count above the limit
    // cannot lead past the arrays.
    if (!state || index < 0 || index >= state->disc_count || index >= kLauncherMaxDiscs) return "";
    if (state->disc_paths[index][0]) return state->disc_paths[index];
    if (state->discs && !hdk_text_empty(state->discs[index].path)) return state->discs[index].path;
    return "";
}

void hdk_write_selection_cfg(LauncherState* state) {
    // Without a state all the values stay null, which turns the writes below into removals.
    const char* game = state && state->file_path[0] ? state->file_path : nullptr;
    const char* bios = state && state->bios_required && *hdk_setting_text(state, kSlotBiosPath)
                           ? hdk_setting_text(state, kSlotBiosPath)
                           : nullptr;

    // disc.cfg lists every disc of a multi-disc game, one per line.
    std::string joined;
    // A single-disc game names its own file in disc.cfg; the joined list replaces this only for
    // two or more discs.
    const char* disc = game;
    if (state && state->disc_count >= 2) {
        bool fits = true;
        int count = state->disc_count < kLauncherMaxDiscs ? state->disc_count : kLauncherMaxDiscs;
        for (int i = 0; i < count && fits; ++i) {
            const char* path = hdk_disc_path(state, i);
            // The 2 covers a line feed and the terminating NUL. A list that would reach the limit
            // is dropped whole, and disc.cfg falls back to the game file.
            size_t need = joined.size() + std::strlen(path) + 2;
            if (need >= kLauncherDiscListTextSize) {
                fits = false;
                break;
            }
            // The line feed is added even when a disc has no path, so line numbers still match
            // disc numbers: "a", "" and "c" give "a", an empty line and "c".
            if (i) joined += '\n';
            joined += path;
        }
        if (fits && hdk_discs_present(state) >= 1) disc = joined.c_str();
    }

    if (!state || !state->selection_files_off) {
        // A null folder makes the names relative, so these land in the working directory.
        write_selection_into(nullptr, game, disc, bios);
        char exe_dir[kLauncherFolderLimit];
        if (hdk_exe_directory(exe_dir, sizeof exe_dir)) write_selection_into(exe_dir, game, disc, bios);
        if (state && state->selection_anchor_path[0]) {
            const char* anchor = state->selection_anchor_path;
            const char* cut = hdk_path_base_name(anchor);
            // The 1 drops the separator: for "/a/b.z64" the name starts at 3 and the folder is
            // "/a". A bare file name gives length 0 and is skipped.
            size_t length = cut > anchor ? static_cast<size_t>(cut - anchor - 1) : 0;
            if (length > 0 && length < kLauncherFolderLimit) {
                std::string folder(anchor, length);
                write_selection_into(folder.c_str(), game, disc, bios);
            }
        }
    }
    if (!state) return;

    // The multi-disc callback wins when there are several discs; without it the single callback
    // still learns the disc count. The paths array is local, so the host must not keep a pointer
    // to it after the call.
    if (state->disc_count >= 2 && state->apply_selection_multi_cb) {
        int count = state->disc_count < kLauncherMaxDiscs ? state->disc_count : kLauncherMaxDiscs;
        const char* paths[kLauncherMaxDiscs];
        for (int i = 0; i < count; ++i) paths[i] = hdk_disc_path(state, i);
        state->apply_selection_multi_cb(state->apply_selection_user, paths, count, bios ? bios : "");
    } else if (state->apply_selection_cb) {
        state->apply_selection_cb(state->apply_selection_user, game ? game : "", bios ? bios : "", state->disc_count);
    }
}

void hdk_write_cfg_line(const char* folder, const char* name, const char* value) {
    if (hdk_text_empty(name)) return;
    std::string path;
    if (folder) {
        path = folder;
        // Null and empty folders differ: null adds no separator, while empty gives "/name" in the
        // root, matching the empty text hdk_exe_directory returns for a program there.
        if (!path.empty() && !platform_is_path_separator(path.back())) path += '/';
        else if (path.empty()) path += '/';
    }
    path += name;
    // A path that is too long is skipped, since a shortened one would name a different file.
    if (path.size() >= kLauncherCfgPathLimit) return;
    if (hdk_text_empty(value)) {
        if (platform_file_exists(path)) platform_remove(path);
        return;
    }
    std::string line = std::string(value) + "\n";
    platform_write_file_atomic(path, line.data(), line.size());
}

int hdk_exe_directory(char* out, size_t size) {
    if (!out || size <= 1) return 0;
    out[0] = '\0';
    std::string exe = platform_executable_path();
    if (exe.empty() || exe.size() >= kLauncherFullPathLimit) return 0;
    const size_t name_start = platform_path_name_start(exe.c_str());
    if (name_start == 0) return 0;
    // Cuts before the last separator: "/opt/app/run" has its name at 9, so 8 characters,
    // "/opt/app", are kept.
    const size_t cut = name_start - 1;
    if (cut >= size) return 0;
    std::memcpy(out, exe.data(), cut);
    out[cut] = '\0';
    return 1;
}

bool hdk_read_file(const char* path, uint8_t** data, size_t* size) {
    if (hdk_text_empty(path) || !data || !size) return false;
    uint64_t length = 0;
    // Turns away a huge file before loading it. The size is tested again after reading, because
    // this query may fail or the file may grow in between.
    if (platform_file_size(path, &length) && length > static_cast<uint64_t>(kLauncherMaxFileSize)) return false;
    std::vector<uint8_t> bytes;
    if (platform_read_file_checked(path, &bytes) != kPlatformReadOk) return false;
    if (bytes.size() > static_cast<size_t>(kLauncherMaxFileSize)) return false;
    // malloc(0) may return null, which would make an empty file look like a failed allocation.
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!buffer) return false;
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    *data = buffer;
    *size = bytes.size();
    return true;
}

bool hdk_copy_file(const char* source, const char* destination) {
    if (hdk_text_empty(source) || hdk_text_empty(destination)) return false;
    std::vector<uint8_t> bytes;
    // The source is read completely before the destination is touched, so a missing or unreadable
    // source changes nothing.
    if (platform_read_file_checked(source, &bytes) != kPlatformReadOk) return false;
    return platform_write_file_atomic(destination, bytes.data(), bytes.size());
}

int hdk_same_file_name(const char* a, const char* b) {
    if (hdk_text_empty(a) || hdk_text_empty(b)) return 0;
    if (std::strcmp(a, b) == 0) return 1;
    char name_a[kLauncherFileNameSize], name_b[kLauncherFileNameSize];
    hdk_copy_text(name_a, hdk_path_base_name(a));
    hdk_copy_text(name_b, hdk_path_base_name(b));
    // Paths ending in a separator have empty names and do not match by name. "/a/x.gb" and
    // "/b/x.gb" match, "X.gb" and "x.gb" do not.
    return name_a[0] && name_b[0] && std::strcmp(name_a, name_b) == 0 ? 1 : 0;
}
