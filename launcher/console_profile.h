// Console families: the names and aliases the library knows, the console fields of the launcher
// record for each family, and one constant descriptor per family that the option operations,
// identification and pages read (buttons, controller types, save mode, media kind, hotkeys,
// screen models, file patterns, images).
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherGameInfo;
struct LauncherState;
struct DiscInfo;

struct PlatformButton {
    const char* name;
    int32_t index;
};

struct ControllerType {
    int32_t id;
    const char* name;
    int32_t button_count;
};

enum PlatformSaveMode : int32_t { kSaveModeNone = 0, kSaveModeBattery = 1, kSaveModeMemoryCards = 2 };
enum PlatformMediaKind : int32_t { kMediaRom = 0, kMediaDisc = 1 };

struct PlatformDesc {
    const char* id;                       // family id, "snes"
    const char* display_name;             // upper case, "SUPER NINTENDO"
    const char* asset_prefix;             // folder word for images, or null
    const char* media_noun;               // "ROM" or "Disc"
    const PlatformButton* buttons;        // display order
    int32_t button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players;
    int32_t aux_1;
    int32_t keys_per_button;              // key buttons per binding-editor cell
    const ControllerType* controller_types;
    int32_t controller_type_count;
    int32_t input_bindings;               // the editor has a pad column for gamepad players
    const int32_t* grid_order;            // button indices, column by column
    int32_t grid_columns;
    int32_t grid_rows;
    int32_t seats_ignore_game_players;
    int32_t save_mode;                    // PlatformSaveMode
    int32_t card_slots;
    bool (*card_slot_usable)(const LauncherState* state, int slot);
    int32_t feature_words[18];
    int32_t media_kind;                   // PlatformMediaKind
    // Names a disc that the state's disc-info callback could not name; true when it did.
    bool (*disc_info)(const LauncherState* state, DiscInfo* out);
    uint32_t hotkey_mask;                 // bit i offers hotkey action i
    const char* const* tab_sections[3];   // null-terminated section ids per tab
    const char* const* screen_models;
    int32_t screen_model_count;
    const char* const* file_patterns;     // "*.sfc"
    int32_t file_pattern_count;
    const char* file_label;
    const char* const* renderer_names;    // labels of renderers 0 and 1, or null
    int32_t sample_rate_fixed;
    const char* brand_image;
    const char* wordmark_image;
};

// 1 when the name is the family id or one of its aliases (whole, ASCII case ignored).
int hdk_console_is_psx(const char* name);
int hdk_console_is_snes(const char* name);
int hdk_console_is_nes(const char* name);
int hdk_console_is_genesis(const char* name);
int hdk_console_is_gbc(const char* name);
int hdk_console_is_gb(const char* name);
int hdk_console_is_nds(const char* name);

// Writes the console fields of the record for the named family; fields the family does not
// name are left as they were, so the caller hands over a zeroed record. 1 for a known family;
// 0 for an unknown name (prefix none, media "ROM") and 0, writing nothing, for a null record.
int hdk_console_profile_fill(const char* name, LauncherGameInfo* info);

// The constant descriptor of a family named by id or alias; null for an unknown name.
const PlatformDesc* hdk_platform_desc(const char* name);
// Every descriptor, in the order the profile fill tests the families.
const PlatformDesc* const* hdk_platform_descs(int* count);

// The largest image a game of the family can have, a copier or file header included: what a
// patch may grow a file to. Without a descriptor, the largest of all families.
size_t hdk_platform_max_image_size(const PlatformDesc* platform);
