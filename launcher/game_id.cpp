// Identifying the selected game: the ROM or disc image, known-dump matching, the BIOS
// check, and the status text and details the launcher shows for it.
#include "launcher/game_id.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_state.h"
#include "launcher/selection.h"
#include "platform/platform.h"
#include "base/hash.h"
#include "base/text_util.h"

namespace {

// Turns a selected path into what the launcher knows about the game: size, hashes, status, a
// message for the player, disc identity and BIOS state. hdk_select_game_file drives this: it
// resets the old identification, hashes and judges a ROM, then brings the disc fields and, if
// needed, the BIOS status up to date. Disc games skip the hashing and are named by the host's or
// the platform's callback instead. All results live in LauncherState, and the label and detail
// functions only format what is stored there. BIOS choices take their own path through
// hdk_select_bios, which asks the host's verifier before it changes the setting.
int isize(size_t size) { return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size); }

const char* game_name(const LauncherState* state) {
    return !hdk_text_empty(state->game_name) ? state->game_name : "This game";
}

// Gives 0 for a null state. Callers that check an index against this count can therefore use the
// state afterwards without a null test of their own.
int disc_total(const LauncherState* state) {
    if (!state || state->disc_count < 1) return 0;
    return state->disc_count < kLauncherMaxDiscs ? state->disc_count : kLauncherMaxDiscs;
}

// The archive a file's first bytes announce, or null.
const char* archive_kind(const uint8_t* d, size_t size) {
    if (size > 3 && d[0] == 0x50 && d[1] == 0x4B &&
        ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
        return "ZIP";
    // In a file this short only the two-byte gzip mark can be tested; the 7-Zip and RAR marks need
    // six bytes. Below two bytes nothing is read, so null data with size 0 is fine.
    if (size >= 2 && size <= 5) return d[0] == 0x1F && d[1] == 0x8B ? "gzip" : nullptr;
    if (size >= 6) {
        if (std::memcmp(d, "\x37\x7A\xBC\xAF\x27\x1C", 6) == 0) return "7-Zip";
        if (std::memcmp(d, "Rar!\x1A\x07", 6) == 0) return "RAR";
        if (d[0] == 0x1F && d[1] == 0x8B) return "gzip";
    }
    return nullptr;
}

// Leaves the path, name and size text alone. hdk_identify_rom calls this as well, after
// hdk_select_game_file has already filled those in.
void clear_identification(LauncherState* state) {
    state->file_sha1[0] = '\0';
    state->crc32_match = state->sha256_match = state->sha1_match = 0;
    state->file_status = kFileNone;
    state->file_sha256[0] = '\0';
    state->file_crc32[0] = '\0';
    state->identified_as[0] = '\0';
    state->file_message[0] = '\0';
}

void clear_disc_identity(LauncherState* state) {
    state->disc_serial[0] = '\0';
    state->disc_region[0] = '\0';
    state->disc_header_ok = 0;
    state->disc_verdict = kDiscNotRecognized;
    state->disc_track_count = 0;
    state->disc_tracks_ok = 0;
    state->disc_title[0] = '\0';
    state->disc_detail[0] = '\0';
}

void take_disc_identity(LauncherState* state, const DiscInfo& info) {
    hdk_copy_text(state->disc_serial, sizeof state->disc_serial, info.serial);
    hdk_copy_text(state->disc_region, sizeof state->disc_region, info.region);
    state->disc_header_ok = info.header_ok ? 1 : 0;
    state->disc_verdict = info.verdict;
    state->disc_track_count = info.track_count;
    state->disc_tracks_ok = info.tracks_ok;
    hdk_copy_text(state->disc_title, sizeof state->disc_title, info.title);
    hdk_copy_text(state->disc_detail, sizeof state->disc_detail, info.detail);
}

// Absolute form of a path, or the path as given when that does not fit.
std::string absolute_path(const char* path) {
    // A path that would be too long in absolute form is kept as given rather than cut, because a
    // cut path would name another file.
    std::string full = platform_full_path(path);
    return full.size() < kLauncherFullPathLimit ? full : std::string(path);
}

// Asks the host's verifier about a BIOS; -1 without a verifier, else its answer (0 or 1).
int ask_bios_verifier(LauncherState* state, const char* bios_path, BiosVerifyResult* result) {
    // The result is zeroed before the call, so fields the callback does not fill read as "no" and
    // the message as empty.
    std::memset(result, 0, sizeof *result);
    // This callback is preferred because it also receives the selected game file, so its answer
    // can depend on the game; the plain check sees only the BIOS.
    if (state->bios_verify_cb)
        return state->bios_verify_cb(state->bios_verify_user, bios_path, state->file_path, result) ? 1 : 0;
    if (state->bios_check_cb) return state->bios_check_cb(bios_path, result) ? 1 : 0;
    return -1;
}

}  // namespace

// ---- Game files -----------------------------------------------------------------------------

void hdk_select_game_file(LauncherState* state, const char* path_in) {
    if (!state) return;
    // The path may point into the state itself (a disc's chosen path, the current file).
    std::string path = path_in ? path_in : "";
    // With the selection locked, choosing the current file again still goes through and identifies
    // it afresh. A different path, or null, is refused before any field changes.
    if (state->selection_locked && (!path_in || path != state->file_path)) return;

    state->has_file = !path.empty();
    hdk_copy_text(state->file_path, path.c_str());
    hdk_copy_text(state->file_name, state->has_file ? hdk_path_base_name(state->file_path) : "(none)");
    state->file_size_text[0] = '\0';
    clear_identification(state);

    if (state->has_file) {
        uint64_t size = 0;
        bool opened = platform_file_readable(path) && platform_file_size(path, &size);
        if (opened && size > 0) {
            // For 1572864 bytes this prints "1.50 MB (12 Mbit)": the first number divides by
            // 1048576, the second multiplies by 8 before dividing.
            snprintf(state->file_size_text, sizeof state->file_size_text, "%.2f MB (%ld Mbit)",
                     static_cast<double>(size) / 1048576.0, static_cast<long>(size * 8 / 1048576));
            if (!hdk_is_disc_family(state)) {
                uint8_t* data = nullptr;
                size_t length = 0;
                if (!hdk_read_file(state->file_path, &data, &length)) {
                    state->file_status = kFileUnreadable;
                    hdk_copy_text(state->file_message, "This file could not be read.");
                } else {
                    hdk_identify_rom(state, data, length);
                    std::free(data);
                }
            }
        }
        // hdk_identify_rom leaves some status on each of its paths, and a failed read sets one
        // above. A status still at kFileNone here means that the file did not open or has no
        // bytes, and `opened` tells the two apart. Disc games keep kFileNone.
        if (!hdk_is_disc_family(state) && state->file_status == kFileNone) {
            state->file_status = kFileUnreadable;
            hdk_copy_text(state->file_message, opened ? "This file is empty."
                                                      : "This file could not be opened. It may have been moved or deleted.");
        }
    }
    if (!state->file_size_text[0]) hdk_copy_text(state->file_size_text, "--");

    // The disc selection is settled before the disc is identified, and both need file_path and
    // has_file as set above.
    hdk_sync_disc_selection(state);
    hdk_update_disc_info(state);

    // Uses the CRC32 match found by this selection, so it must come after identification.
    // clear_identification reset the match, which keeps an earlier file's result from raising the
    // offer.
    state->patch_offer_pending = state->msu1_available && !hdk_text_empty(state->msu1_patch_path) && state->has_file &&
                                 state->crc32_match && !state->patch_step_done;
    // Only the verifier that is given the game file can answer differently after a new selection,
    // so the BIOS is not checked again for a host without it.
    if (state->bios_required && state->bios_verify_cb) hdk_refresh_bios_status(state);
}

void hdk_identify_rom(LauncherState* state, const uint8_t* data, size_t size) {
    if (!state) return;
    clear_identification(state);
    // Null data is treated as an empty file, which keeps the header test and the archive test
    // below from reading it.
    if (!data) size = 0;

    // A copier header makes the size 512 past a multiple of 1 KiB; an iNES file starts with
    // its 16-byte header whatever its size.
    size_t skip = size % 1024 == 512 ? 512 : 0;
    if (size > 16 && std::memcmp(data, "NES\x1A", 4) == 0) skip = 16;
    const uint8_t* rom = data ? data + skip : data;
    size_t rom_size = size - skip;

    uint8_t sha256[32], sha1[20];
    // The hashes cover the ROM without its header, so the same dump with and without a copier
    // header gives the same values. Expected hashes and known-dump rows must be taken from
    // headerless data too.
    sha256_digest_alt(rom, rom_size, sha256);
    sha1_digest_alt(rom, rom_size, sha1);
    uint32_t crc = crc32_compute_alt(rom, rom_size);
    hash_hex(sha256, 32, state->file_sha256);
    sha1_hex(sha1, state->file_sha1);
    snprintf(state->file_crc32, sizeof state->file_crc32, "%08X", crc);

    state->crc32_match = state->has_expected_crc32 && crc == state->expected_crc32;
    // The SHA-256 list holds raw digests and is compared as bytes, while the SHA-1 list below
    // holds hex text and is compared without regard to case. A null list ends the loop before the
    // count is looked at.
    for (uint64_t i = 0; state->expected_sha256 && i < state->expected_sha256_count; ++i)
        if (std::memcmp(state->expected_sha256[i], sha256, 32) == 0) state->sha256_match = 1;
    for (uint64_t i = 0; state->expected_sha1 && i < state->expected_sha1_count; ++i)
        if (!hdk_text_empty(state->expected_sha1[i]) && text_equal_nocase(state->expected_sha1[i], state->file_sha1))
            state->sha1_match = 1;

    // The first matching row wins, except that a matching supported row beats an earlier
    // unsupported one.
    const KnownDump* chosen = nullptr;
    for (int i = 0; state->known_dumps && i < state->known_dump_count; ++i) {
        const KnownDump* row = &state->known_dumps[i];
        // Matches against the hash texts stored in the state, so they must be written before this
        // loop runs.
        if (!hdk_known_dump_matches(row, state->file_sha256, state->file_sha1, state->file_crc32)) continue;
        if (!chosen || (row->supported && !chosen->supported)) chosen = row;
    }
    if (chosen) hdk_copy_text(state->identified_as, chosen->name);

    bool given = state->has_expected_crc32 || state->expected_sha256_count || state->expected_sha1_count;
    // Each kind of hash that was given must match. With a CRC32 and a SHA-256 list given, a file
    // that matches only the CRC32 is still a mismatch.
    bool mismatch = (state->has_expected_crc32 && !state->crc32_match) ||
                    (state->expected_sha256_count && !state->sha256_match) ||
                    (state->expected_sha1_count && !state->sha1_match);
    if (given && !mismatch) {
        state->file_status = kFileVerified;
        return;
    }

    const char* noun = hdk_media_noun(state);
    if (!chosen) {
        // Looks at the file's own first bytes, not the ones after a skipped header, because an
        // archive's mark stands at the very start. A file that is listed as a known dump is not
        // tested for this.
        if (const char* kind = archive_kind(data, size)) {
            state->file_status = kFileArchive;
            snprintf(state->file_message, sizeof state->file_message,
                     "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                     noun, noun);
            return;
        }
    }
    // A supported known dump is verified even when it differs from the expected hashes, which lets
    // a build accept more dumps than the one it was made from.
    if (chosen && chosen->supported) {
        state->file_status = kFileVerified;
        return;
    }
    // Given hashes that all matched returned earlier, so no mismatch here means that none were
    // given. If no row is supported either, there is nothing to judge the file by, and it is
    // called not verified instead of wrong.
    if (!mismatch) {
        bool any_supported = false;
        for (int i = 0; state->known_dumps && i < state->known_dump_count; ++i)
            if (state->known_dumps[i].supported) any_supported = true;
        if (!any_supported) {
            state->file_status = kFileNotVerified;
            return;
        }
    }

    char required[kLauncherRequiredTextSize];
    hdk_required_rom_text(state, required, sizeof required);
    char* message = state->file_message;
    const int message_size = static_cast<int>(sizeof state->file_message);
    // A file that matches an unsupported row can be named, so the message says what it is and adds
    // the row's note. A file without a row gets the more general text below.
    if (chosen) {
        state->file_status = kFileWrong;
        str_appendf(message, message_size, "This is %s. %s needs %s.",
                    !hdk_text_empty(chosen->name) ? chosen->name : "a different ROM", game_name(state), required);
        if (!hdk_text_empty(chosen->note)) str_appendf(message, message_size, " %s", chosen->note);
    } else {
        state->file_status = kFileNotRecognized;
        char dump_name[kLauncherDumpNameSize] = "";
        // The callback sees the headerless ROM, as the hashes do. Its text is used only if it
        // reports success and wrote something.
        bool named = state->dump_name_cb &&
                     state->dump_name_cb(state->dump_name_user, rom, rom_size, dump_name, isize(sizeof dump_name));
        // Ends the text here in case the callback filled the whole buffer without a terminator.
        dump_name[sizeof dump_name - 1] = '\0';
        if (named && dump_name[0])
            str_appendf(message, message_size, "This file matches no known dump. %s %s needs %s.", dump_name,
                        game_name(state), required);
        else
            str_appendf(message, message_size,
                        "This file matches no known dump: it may be another revision or region, a hack, a translation "
                        "or a bad dump. %s needs %s.",
                        game_name(state), required);
    }
    // The hint follows both kinds of message, the wrong dump and the unknown one; the statuses
    // that returned earlier do not get it.
    if (!hdk_text_empty(state->dump_hint)) str_appendf(message, message_size, " %s", state->dump_hint);
}

bool hdk_known_dump_matches(const KnownDump* row, const char* sha256, const char* sha1, const char* crc32) {
    if (!row) return false;
    // The two arrays line up by position: SHA-256, SHA-1, CRC32. A change of order in one needs
    // the same change in the other.
    const char* fields[3] = {row->sha256, row->sha1, row->crc32};
    const char* given[3] = {sha256, sha1, crc32};
    return text_hashes_match(fields, given);
}

void hdk_required_rom_text(const LauncherState* state, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!state) return;
    int n = isize(size);
    bool any = false;
    for (int i = 0; state->known_dumps && i < state->known_dump_count; ++i) {
        const KnownDump& row = state->known_dumps[i];
        if (!row.supported) continue;
        // Two supported rows, one with a SHA-256 and one with only a CRC32, read as "A (SHA-256
        // ...) or B (CRC32 ...)". Each row shows just the strongest hash it has.
        str_appendf(out, n, "%s%s", any ? " or " : "", !hdk_text_empty(row.name) ? row.name : "the supported ROM");
        if (!hdk_text_empty(row.sha256)) str_appendf(out, n, " (SHA-256 %s)", row.sha256);
        else if (!hdk_text_empty(row.sha1)) str_appendf(out, n, " (SHA-1 %s)", row.sha1);
        else if (!hdk_text_empty(row.crc32)) str_appendf(out, n, " (CRC32 %s)", row.crc32);
        any = true;
    }
    if (any) return;
    // Without a supported row the text falls back to the expected hashes, the strongest kind
    // first, and names only the first entry of a list. If there are none, the text stays empty and
    // hdk_rom_details leaves out its "Required" line.
    if (state->expected_sha256 && state->expected_sha256_count) {
        char hex[65];
        hash_hex(state->expected_sha256[0], 32, hex);
        str_appendf(out, n, "the ROM it was built from (SHA-256 %s)", hex);
    } else if (state->expected_sha1 && state->expected_sha1_count) {
        str_appendf(out, n, "the ROM it was built from (SHA-1 %s)",
                    state->expected_sha1[0] ? state->expected_sha1[0] : "");
    } else if (state->has_expected_crc32) {
        str_appendf(out, n, "the ROM it was built from (CRC32 %08X)", state->expected_crc32);
    }
}

void hdk_rom_status_label(const LauncherState* state, char* out, size_t size) {
    if (!out || size == 0) return;
    const char* noun = hdk_media_noun(state);
    const char* format;
    // Each format must contain exactly one %s, because the snprintf below passes the noun and
    // nothing else. A null state is treated as no file.
    switch (state ? state->file_status : kFileNone) {
    case kFileVerified: format = "%s verified"; break;
    case kFileNotVerified: format = "%s not verified"; break;
    case kFileWrong: format = "Wrong %s"; break;
    case kFileNotRecognized: format = "%s not recognized"; break;
    case kFileArchive: format = "Archive, not a %s"; break;
    case kFileUnreadable: format = "%s unreadable"; break;
    // A selected file can still have the status kFileNone: a disc game skips ROM identification,
    // so its label ends up here.
    default: format = state && state->has_file ? "%s not recognized" : "No %s loaded"; break;
    }
    snprintf(out, size, format, noun);
}

int hdk_rom_details(const LauncherState* state, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!state) return 0;
    int n = isize(size);
    char label[kLauncherStatusLabelSize];
    hdk_rom_status_label(state, label, sizeof label);
    str_appendf(out, n, "%s: %s\n", state->game_name ? state->game_name : "", label);
    str_appendf(out, n, "File: %s\n", state->file_path[0] ? state->file_path : "(none)");
    // The three hashes are written together by hdk_identify_rom and cleared together, so testing
    // one is enough.
    if (state->file_sha256[0]) {
        str_appendf(out, n, "SHA-256: %s\n", state->file_sha256);
        str_appendf(out, n, "SHA-1: %s\n", state->file_sha1);
        str_appendf(out, n, "CRC32: %s\n", state->file_crc32);
    }
    if (state->identified_as[0]) str_appendf(out, n, "Identified as: %s\n", state->identified_as);
    char required[kLauncherRequiredTextSize];
    hdk_required_rom_text(state, required, sizeof required);
    if (required[0]) str_appendf(out, n, "Required: %s\n", required);
    if (state->file_message[0]) str_appendf(out, n, "%s\n", state->file_message);
    return static_cast<int>(std::strlen(out));
}

bool hdk_rom_verified(const LauncherState* state) {
    return state && state->has_file && state->file_status == kFileVerified;
}

// ---- Discs ----------------------------------------------------------------------------------

int hdk_disc_count(const LauncherState* state) { return disc_total(state); }

int hdk_disc_number(const LauncherState* state, int index) {
    if (index < 0 || index >= disc_total(state)) return 0;
    int number = state->discs ? state->discs[index].number : 0;
    // A disc without a positive number of its own gets its position, counted from 1: index 0
    // becomes disc 1.
    return number > 0 ? number : index + 1;
}

const char* hdk_disc_label(LauncherState* state, int index) {
    if (index < 0 || index >= disc_total(state)) return "";
    if (state->discs && !hdk_text_empty(state->discs[index].name)) return state->discs[index].name;
    // The made-up label is kept in the state, so the returned pointer stays usable after the call,
    // until the label for the same index is written again.
    snprintf(state->disc_labels[index], sizeof state->disc_labels[index], "Disc %d", hdk_disc_number(state, index));
    return state->disc_labels[index];
}

int hdk_selected_disc(const LauncherState* state) {
    int count = disc_total(state);
    if (count == 0) return -1;
    int selected = state->selected_disc;
    // Brings a stale index into range without storing it: with 3 discs, a stored 5 reads as 2 and
    // a negative value as 0. hdk_sync_disc_selection is what corrects the field, and it uses 0 in
    // both cases.
    return selected < 0 ? 0 : selected >= count ? count - 1 : selected;
}

int hdk_discs_present(const LauncherState* state) {
    int present = 0;
    for (int i = 0; i < disc_total(state); ++i) {
        const char* path = hdk_disc_path(state, i);
        if (*path && platform_file_readable(path)) ++present;
    }
    return present;
}

void hdk_select_disc(LauncherState* state, int index) {
    if (index < 0 || index >= disc_total(state) || index == state->selected_disc) return;
    // The index is stored before the file is selected, because hdk_sync_disc_selection writes an
    // unmatched path into the slot of the selected disc. In the other order, that path could land
    // on the old disc.
    state->selected_disc = index;
    hdk_select_game_file(state, hdk_disc_path(state, index));
}

void hdk_sync_disc_selection(LauncherState* state) {
    if (!state) return;
    int count = disc_total(state);
    if (count == 0) {
        state->selected_disc = -1;
        return;
    }
    if (state->selected_disc < 0 || state->selected_disc >= count) state->selected_disc = 0;
    // A file that is already one of the discs moves the selection to that disc, the first match
    // winning. Any other file becomes the path of the disc now selected, replacing what was there.
    if (state->has_file) {
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i)
            if (hdk_same_file_name(hdk_disc_path(state, i), state->file_path)) found = i;
        if (found >= 0) state->selected_disc = found;
        else hdk_copy_text(state->disc_paths[state->selected_disc], state->file_path);
    }
    // The setting holds the disc's number, not its index, so it depends on the numbers in the disc
    // table.
    state->settings.slot[kSlotCurrentDisc] = hdk_disc_number(state, state->selected_disc);
}

void hdk_update_disc_info(LauncherState* state) {
    if (!hdk_is_disc_family(state)) return;
    // Cleared before anyone is asked, so when nobody answers no serial or title of the previous
    // disc remains.
    clear_disc_identity(state);
    if (state->disc_info_cb && state->has_file) {
        DiscInfo info{};
        if (state->disc_info_cb(state->file_path, &info)) {
            // This function raises the mod block but does not lift it: clear_disc_identity leaves
            // both of these fields alone.
            if (info.blocks_mods) {
                state->mods_blocked = 1;
                state->disc_notice = 2;
            }
            take_disc_identity(state, info);
            return;
        }
    }
    // Asked when the host gave no answer, and also when no file is selected, so a platform can
    // describe a disc without one.
    if (state->platform->disc_info) {
        DiscInfo info{};
        if (state->platform->disc_info(state, &info)) {
            take_disc_identity(state, info);
            return;
        }
    }
    if (!state->has_file) return;
    // Nobody could name this disc: it gets the fallback serial and the game's region, and it
    // stays unchecked, so nothing that needs a verified disc is offered.
    hdk_copy_text(state->disc_serial, kLauncherFallbackDiscSerial);
    hdk_copy_text(state->disc_region, !hdk_text_empty(state->region_text) ? state->region_text : "NTSC-U");
    state->disc_header_ok = 1;
    state->disc_verdict = kDiscNotChecked;
}

const char* hdk_disc_verdict_label(const LauncherState* state) {
    // The file is tested before the verdict, because the platform's callback can fill in a verdict
    // while no file is selected.
    if (!state || !state->has_file) return "No disc selected";
    switch (state->disc_verdict) {
    case kDiscVerified: return "Disc verified";
    case kDiscVerifiedWithWarnings: return "Disc verified (warnings)";
    case kDiscFailed: return "Disc verification failed";
    case kDiscNotChecked: return "Disc not checked";
    default: return "Disc not recognized";
    }
}

// ---- BIOS -----------------------------------------------------------------------------------

void hdk_refresh_bios_status(LauncherState* state) {
    if (!state) return;
    // Every result field is reset first, so the early returns below leave only what they set
    // themselves. The pending and previous paths are not touched, which lets hdk_select_bios call
    // this in the middle of a change.
    state->bios_ok = state->bios_aux = state->bios_needs_rebuild = 0;
    state->bios_builtin = state->bios_rejected = 0;
    state->bios_message[0] = '\0';
    if (!state->bios_required) {
        state->bios_ok = 1;
        return;
    }
    const char* bios = hdk_setting_text(state, kSlotBiosPath);
    BiosVerifyResult result;
    int answer = ask_bios_verifier(state, bios, &result);
    if (answer == 0) {
        hdk_copy_text(state->bios_message, "BIOS verification failed.");
        return;
    }
    // Without a verifier the contents are not judged: an empty path means the built-in BIOS, and a
    // named file only has to be readable.
    if (answer < 0) {
        if (!*bios) {
            state->bios_ok = 1;
            hdk_copy_text(state->bios_message, "Using built-in BIOS.");
        } else if (platform_file_readable(bios)) {
            state->bios_ok = 1;
        } else {
            hdk_copy_text(state->bios_message, "BIOS file not found.");
        }
        return;
    }
    result.message[sizeof result.message - 1] = '\0';
    state->bios_builtin = result.builtin ? 1 : 0;
    state->bios_ok = result.builtin || result.usable ? 1 : 0;
    state->bios_aux = result.aux ? 1 : 0;
    // An empty path cannot ask for a rebuild, whatever the verifier says, since there is no file
    // to build in.
    state->bios_needs_rebuild = *bios && result.needs_rebuild ? 1 : 0;
    hdk_copy_text(state->bios_message, result.message);
    if (!*bios && !state->bios_message[0] && state->bios_ok && !state->bios_noun)
        hdk_copy_text(state->bios_message, "Using built-in BIOS.");
}

void hdk_select_bios(LauncherState* state, const char* path_in) {
    if (!state) return;
    std::string path = hdk_text_empty(path_in) ? std::string() : absolute_path(path_in);
    const char* current = hdk_setting_text(state, kSlotBiosPath);
    // Paths name files exactly: two names that differ only in letter case are two files.
    if ((path.empty() && !*current) || path == current) return;

    BiosVerifyResult result;
    int answer = ask_bios_verifier(state, path.c_str(), &result);
    if (answer < 0) {
        hdk_set_bios_path(state, path.c_str());
        return;
    }
    // A verifier that fails on a named file does not get it rejected outright. The result is
    // rewritten as "needs a rebuild", so the file takes the pending route below with this message.
    if (answer == 0) {
        std::memset(&result, 0, sizeof result);
        result.needs_rebuild = path.empty() ? 0 : 1;
        hdk_copy_text(result.message, sizeof result.message, "BIOS verification failed.");
    }
    result.message[sizeof result.message - 1] = '\0';
    // Going back to no file is accepted whatever the verifier answered, so the player can always
    // return from a chosen BIOS.
    if (path.empty()) {
        hdk_set_bios_path(state, "");
        return;
    }
    if (result.usable && !result.needs_rebuild) {
        hdk_set_bios_path(state, path.c_str());
        return;
    }
    // The setting keeps its old value here. hdk_refresh_bios_status is not called, as it would
    // clear both the message and the rejected flag.
    if (!result.needs_rebuild) {
        hdk_copy_text(state->bios_message, result.message[0] ? result.message : "That file is not a usable BIOS.");
        state->bios_rejected = 1;
        return;
    }
    const char* pending_message =
        result.message[0] ? result.message
                          : "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or "
                            "Use built-in BIOS).";
    hdk_copy_text(state->bios_pending_path, path.c_str());
    hdk_copy_text(state->bios_message, pending_message);
    // Unless the host accepts a pending BIOS, the file is only remembered and flagged, and the
    // setting in use stays as it was.
    if (!state->accept_pending_bios) {
        state->bios_rebuild_flagged = 1;
        return;
    }
    // `current` points at the setting itself, so it must be saved before the next line overwrites
    // it. Only the first pending choice saves it: with A in use, picking B and then C still leaves
    // A as the one to go back to.
    if (!state->bios_previous_saved) hdk_copy_text(state->bios_previous_path, current);
    hdk_copy_text(hdk_setting_text(state, kSlotBiosPath), kLauncherPathSize, path.c_str());
    state->bios_previous_saved = 1;
    hdk_refresh_bios_status(state);
    // The refresh cleared the message and may have left none, in which case the player is told
    // again why the BIOS is pending.
    if (!state->bios_message[0]) hdk_copy_text(state->bios_message, pending_message);
}

void hdk_set_bios_path(LauncherState* state, const char* path) {
    if (!state) return;
    // The text is copied before any field changes, so `path` may point into the state, even at the
    // previous or pending path that is cleared below.
    std::string stored = hdk_text_empty(path) ? std::string() : absolute_path(path);
    hdk_copy_text(hdk_setting_text(state, kSlotBiosPath), kLauncherPathSize, stored.c_str());
    // A BIOS set this way is final: the path to go back to and the pending one are both forgotten
    // before the status is worked out and the selection is written.
    state->bios_previous_saved = 0;
    state->bios_previous_path[0] = '\0';
    state->bios_pending_path[0] = '\0';
    hdk_refresh_bios_status(state);
    hdk_write_selection_cfg(state);
}
