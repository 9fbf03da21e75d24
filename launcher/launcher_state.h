// The launcher state: the one record every operation and page of the launcher library takes.
// It holds the game the launcher prepares (names, capabilities, expected ROM identity, the lists
// the host offers), the callbacks through which the launcher asks its host for what only the
// host knows, the player's choices (the embedded settings block, addressed by slot), and the
// results of identification and probing.
//
// Whoever runs the launcher builds the state zeroed and owns it; the library only reads and
// writes it. Texts marked (pointer) belong to the builder and outlive the state. Texts with a
// size are stored here, NUL-terminated and cut to their size minus one when set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/console_profile.h"
#include "launcher/launcher_limits.h"
#include "launcher/launcher_records.h"

struct LauncherProvider;

// ---- Records passed to the host's callbacks (zeroed by the caller before each call) --------

struct DiscEntry {
    int32_t number;          // 0 or less: the entry's position plus one
    const char* name;        // or null
    const char* path;        // or null
};

// Disc verdicts. A disc nobody could check is "not checked", never "verified".
enum DiscVerdict : int32_t {
    kDiscNotRecognized = 0,
    kDiscVerified = 1,
    kDiscVerifiedWithWarnings = 2,
    kDiscFailed = 3,
    kDiscNotChecked = 4,
};

struct DiscInfo {
    char serial[16];
    char region[8];
    int32_t header_ok;
    int32_t verdict;         // DiscVerdict
    int32_t track_count;
    int32_t tracks_ok;
    char title[65];
    char detail[160];
    int32_t blocks_mods;
};

struct BiosVerifyResult {
    int32_t usable;
    int32_t aux;
    char message[160];
    int32_t needs_rebuild;   // a known retail BIOS the current build does not contain
    int32_t builtin;         // the built-in replacement BIOS will be used
};

struct CardInfo {
    int32_t valid;
    int32_t reserved;
    uint8_t blocks[kLauncherCardDataBlocks];   // nonzero = data block in use
};
static_assert(sizeof(CardInfo) == 24, "the card probe record is 24 bytes");

struct PakInfo {
    int32_t reserved;
    char cart_title[96];
    char save_text[32];
    char cart_id[16];
    int32_t cart_kind;       // 1..4 choose a cartridge icon
};
static_assert(sizeof(PakInfo) == kPakInfoSize, "the pak probe record is 152 bytes");

using LauncherDiscInfoFn = int (*)(const char* game_path, DiscInfo* out);
using LauncherCardProbeFn = int (*)(const char* card_path, CardInfo* out);
using LauncherBiosCheckFn = int (*)(const char* bios_path, BiosVerifyResult* out);
using LauncherBiosVerifyFn = int (*)(void* user, const char* bios_path, const char* game_path, BiosVerifyResult* out);
using LauncherApplySelectionFn = void (*)(void* user, const char* game, const char* bios, int disc_count);
using LauncherApplySelectionMultiFn = void (*)(void* user, const char* const* disc_paths, int count, const char* bios);
using LauncherPakProbeFn = int (*)(const char* cartridge_path, const char* battery_path, PakInfo* out);
using LauncherDumpNameFn = int (*)(void* user, const uint8_t* data, size_t size, char* name, int name_size);

// Selected-file verdicts.
enum FileStatus : int32_t {
    kFileNone = 0,
    kFileVerified = 1,
    kFileNotVerified = 2,    // nothing to check against
    kFileWrong = 3,          // a known dump of something else
    kFileNotRecognized = 4,
    kFileArchive = 5,
    kFileUnreadable = 6,
};

struct LauncherState {
    // ---- Game and capabilities
    const char* game_name;               // (pointer) "This game" when empty
    const char* region_text;             // (pointer) region of a disc nobody named
    uint8_t msu1_available;
    const char* msu1_patch_prompt;       // (pointer)
    const char* msu1_patch_path;         // (pointer) IPS patch that makes the ROM MSU-1 ready
    uint8_t patch_offer_pending;
    uint8_t patch_step_done;
    uint8_t has_battery_save;
    const char* save_path;               // (pointer) the battery save file
    uint8_t solar_available, launcher_hotkey_available, integer_scaling_available, hd_textures_available;
    const char* password_text_path;      // (pointer)
    const char* password_save_path;      // (pointer)
    int32_t password_min_size;           // below 1 means 2048
    int32_t password_offset;             // below 1 means 0
    char password_text[kLauncherPasswordTextSize];
    uint8_t zapper_available, zapper_mouse, zapper_crosshair;
    uint16_t card_blocks[kLauncherCardSlots];   // bit i: data block i + 1 in use
    uint8_t card_created[kLauncherCardSlots];
    uint8_t card_valid[kLauncherCardSlots];
    uint8_t card_probed[kLauncherCardSlots];

    // ---- Callbacks (null when the host offers nothing)
    LauncherDiscInfoFn disc_info_cb;
    LauncherCardProbeFn card_probe_cb;
    LauncherBiosCheckFn bios_check_cb;
    LauncherBiosVerifyFn bios_verify_cb;     // preferred over bios_check_cb
    void* bios_verify_user;
    uint8_t selection_files_off;             // selecting only calls the apply callbacks
    LauncherApplySelectionFn apply_selection_cb;
    LauncherApplySelectionMultiFn apply_selection_multi_cb;
    void* apply_selection_user;
    void* fmv_optimize_job;
    char selection_anchor_path[kLauncherPathSize];   // its folder also receives the selection files
    uint8_t mods_blocked;
    int32_t game_player_count;
    LauncherPakProbeFn pak_probe_cb;
    PakInfo hdk_pak_probe[kLauncherPakSlots];
    uint8_t pak_probed[kLauncherPakSlots];

    // ---- Lists and switches offered by the host
    const char* const* renderer_labels;
    int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_tooltip;
    const char* const* resolution_labels;
    const int32_t* resolution_values;
    int32_t resolution_count;
    const char* resolution_tooltip;
    uint8_t threads_available, no_binding_editor, keyboard_mouse_available, gyro_available;
    uint8_t sharp_scaling_available, affine_smoothing_available, frame_blending_available, run_ahead_available;
    uint8_t custom_shader_available, netplay_seat_mode;
    const void* netplay_interface;
    const LauncherProvider* launcher_provider;   // null when mods are not offered
    const char* const* aspect_labels;
    int32_t aspect_count;
    uint8_t aspect_fullscreen_lock;
    const char* aspect_row_label;
    const char* aspect_row_tooltip;
    uint8_t aspect_row_experimental;
    uint8_t no_linear_filter;
    const char* const* output_device_names;
    int32_t output_device_count;
    const char* msu1_help;               // (pointer)
    const char* const* screen_layout_labels;
    int32_t screen_layout_count;
    uint8_t assist_shortcuts;
    uint8_t stylus_available;
    uint8_t host_owns_bindings;          // binding changes go to the settings block for the host
    const char* const* shortcut_names;
    int32_t shortcut_count;
    int32_t fast_forward_min, fast_forward_max, fast_forward_unit;
    int32_t max_players;
    // Expected ROM identity
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t (*expected_sha256)[32];
    uint64_t expected_sha256_count;
    const char* const* expected_sha1;    // 40-digit hex texts
    uint64_t expected_sha1_count;
    const KnownDump* known_dumps;
    int32_t known_dump_count;
    const char* dump_hint;
    LauncherDumpNameFn dump_name_cb;
    void* dump_name_user;
    uint8_t port_type_option, port_type_option_enabled;
    int32_t port_type_mode;
    uint8_t players_page_hidden;
    int32_t aspect_mask;                 // without an aspect list: bit 1 16:9, bit 2 21:9
    uint8_t window_size_cycling, renderer_option, resolution_option, antialiasing_option, texture_filter_option;
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    uint8_t fmv_filter_available, screen_model_option, scanlines_available;
    const char* const* game_file_patterns;
    int32_t game_file_pattern_count;
    const char* game_file_label;
    uint8_t frame_interpolation_option, hq_spu_option, rewind_available, vsync_option_available;
    uint8_t skip_fmv_option, bios_required;
    const char* bios_noun;               // (pointer)
    const char* const* bios_file_patterns;
    int32_t bios_file_pattern_count;
    const char* bios_file_label;
    const char* media_noun;              // (pointer) "ROM" when empty
    const char* const* language_labels;
    int32_t language_count;
    const PlatformDesc* platform;

    // ---- Selected game file
    uint8_t has_file;
    char file_path[kLauncherPathSize];
    char file_sha1[41];
    char file_name[kLauncherFileNameSize];
    char file_size_text[kLauncherSizeTextSize];
    uint8_t crc32_match, sha256_match, sha1_match;
    int32_t file_status;                 // FileStatus
    char file_sha256[65];
    char file_crc32[9];
    char identified_as[kLauncherFileNameSize];
    char file_message[kLauncherMessageSize];

    // ---- Discs
    const DiscEntry* discs;
    int32_t disc_count;                  // at most 8
    int32_t selected_disc;               // -1 none
    char disc_paths[kLauncherMaxDiscs][kLauncherPathSize];
    char disc_labels[kLauncherMaxDiscs][kLauncherDiscLabelSize];
    // Disc identity, cleared as a block before each update
    char disc_serial[16];
    char disc_region[8];
    uint8_t disc_header_ok;
    int32_t disc_verdict;                // DiscVerdict
    int32_t disc_track_count;
    int32_t disc_tracks_ok;
    char disc_title[65];
    char disc_detail[160];
    uint8_t selection_locked;            // the game runs: only the selected file itself again

    // ---- Fields of the pages
    uint8_t identity_available;
    const char* identity_note;
    uint8_t paks_available;
    uint8_t quick_mods_available;
    const char* artwork_folder;
    char mods_message[kLauncherModsMessageSize];
    const char* password_text_label;
    const char* password_save_label;

    // ---- The player's choices, shared with the host
    LauncherSettings settings;

    // ---- After the settings block
    int32_t default_keys[kLauncherMaxPlayers][kLauncherBindingRows];
    int32_t default_pads[kLauncherMaxPlayers][kLauncherBindingRows];
    uint8_t default_bindings_loaded;
    int32_t requested_tab;               // 2 asks for the controller configuration tab
    int32_t disc_notice;
    int32_t selected_player;             // 0..7
    uint8_t fmv_optimize_requested;
    uint8_t accept_pending_bios;
    // BIOS status
    uint8_t bios_ok, bios_aux, bios_needs_rebuild;
    char bios_message[kLauncherBiosMessageSize];
    uint8_t bios_builtin, bios_rejected, bios_rebuild_flagged;
    char bios_pending_path[kLauncherPathSize];
    uint8_t bios_previous_saved;
    char bios_previous_path[kLauncherPathSize];
    uint8_t busy;                        // a job runs: mod operations and the FMV job wait
    int32_t player_gamepad_index[kLauncherMaxPlayers];
    char player_gamepad_name[kLauncherMaxPlayers][kLauncherGamepadNameSize];
    // Capture request, completed by the launcher's event handling
    uint8_t capture_active;
    int32_t capture_target;
    int32_t capture_mode;
    uint8_t capture_pad;                 // 1: waits for a gamepad input, 0: for a key
    uint8_t map_all, map_all_companion;
    int32_t map_all_step;
    uint8_t capture_started;
    uint8_t capture_keyboard;
    int32_t capture_key_target;          // 0..11
    uint8_t capture_shortcut;
    uint8_t capture_hotkey;
    int32_t capture_hotkey_target;       // 0..17
    // Display texts of the binding rows
    char bind_key_text[kLauncherMaxPlayers][kLauncherBindingRows][kLauncherBindTextSize];
    char bind_alt_text[kLauncherMaxPlayers][kLauncherBindingRows][kLauncherBindTextSize];
    char bind_pad_text[kLauncherMaxPlayers][kLauncherBindingRows][kLauncherBindTextSize];
    char camera_key_text[kLauncherCameraKeys][kLauncherBindTextSize];
    char hotkey_text[kLauncherHotkeyActions][kLauncherBindTextSize];
};

// Copies a text into a field of `size` bytes, cut to size - 1 and terminated; null copies "".
void hdk_copy_text(char* field, size_t size, const char* text);
template <size_t N>
inline void hdk_copy_text(char (&field)[N], const char* text) {
    hdk_copy_text(field, N, text);
}
inline bool hdk_text_empty(const char* text) { return !text || !*text; }

// The text of a settings slot of a state, or null for none.
inline char* hdk_setting_text(LauncherState* state, int slot) {
    return state ? hdk_settings_text(&state->settings, slot) : nullptr;
}
inline const char* hdk_setting_text(const LauncherState* state, int slot) {
    return state ? hdk_settings_text(&state->settings, slot) : nullptr;
}

// The media noun of messages: the state's, else "ROM".
const char* hdk_media_noun(const LauncherState* state);
// The state's family is a disc family.
bool hdk_is_disc_family(const LauncherState* state);
