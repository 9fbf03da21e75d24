// The host's settings as one table: for every config.ini setting its section and key, the
// default it has when no file names it, how its value is read into `HostSettings` and
// written back, and which launcher slot (and which choice of the built-in launcher window)
// shows it. The reader, the writer, the default config text and the launcher all go
// through this table, so a setting is added in one row.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostSettings;
struct LauncherChoices;

// The section numbers of config.ini's headers ([Video] and [Emulation] share one).
enum ConfigSection : int {
    kSecNone = -1,
    kSecInvalid = -2,
    kSecKeyMap = 0,
    kSecGraphics,
    kSecSound,
    kSecGeneral,
    kSecFeatures,
    kSecGamepadMap,
    kSecNetplay,
    kSecController,
    kSecControllerDevice,
    kSecVideo,
    kSecRewind,
    kSecDiagnostics,
};

// How a row's value is turned into its field and back.
enum class SettingType : uint8_t {
    flag,       // 8-bit 0/1, read as a boolean word, written "0" or "1"
    pad_flag,   // as flag, written "true" or "false"
    integer,    // a decimal number stored into the field's width, written "%d"
    text,       // a character array, cut to fit, written as it stands
    custom,     // the row's own read and write functions
};

// When the writer saves a row.
enum class SettingWrite : uint8_t {
    never,            // read only (aliases, settings the program never writes back)
    always,
    player,           // only for the title's players (the row's player number)
    rewind_exposed,   // only once the descriptor exposed the rewind keys
    volume_keys,      // only after the volume-key migration (a [KeyMap] row)
};

struct SettingRow;
using SettingReadFn = bool (*)(const SettingRow& row, HostSettings* settings, const char* value);
using SettingWriteFn = void (*)(const SettingRow& row, const HostSettings& settings, char* out, size_t size);

struct SettingRow {
    ConfigSection section;
    const char* section_name;   // as the writer names it, without brackets
    const char* key;
    SettingType type;
    uint16_t offset;            // of the field in HostSettings
    uint8_t width;              // of the field, in bytes
    const char* default_value;  // read into the field by the defaults; null: zero (or custom)
    SettingWrite write;
    int8_t player;              // 1..8 for a per-player row, else 0
    int16_t launcher_slot;      // the LauncherSettings slot that carries it, -1 none
    int32_t LauncherChoices::*choice;   // the built-in window's choice that shows it, or null
    SettingReadFn read_fn;      // custom rows
    SettingWriteFn write_fn;    // custom rows
};

// Every row; the rows the writer saves come first, in the writer's order.
const SettingRow* settings_rows(int* count);
// The row of a key in a section (case-insensitive), null when the section has none of that name.
const SettingRow* settings_find(int section, const char* key);
// Reads a value into the row's field; false when it does not parse.
bool settings_read(const SettingRow& row, HostSettings* settings, const char* value);
// The number a flag or integer row's field holds.
long settings_integer(const SettingRow& row, const HostSettings& settings);
// The row's value as the writer puts it in config.ini.
void settings_format(const SettingRow& row, const HostSettings& settings, char* out, size_t size);
// Whether the writer saves the row now (player count, rewind keys, volume-key migration).
bool settings_row_written_now(const SettingRow& row);
// The number of rows the writer handles (always the first rows of the table).
int settings_writer_row_count();
// Every field back to its default; texts kept beside the record (Shader) are cleared too.
void settings_apply_defaults(HostSettings* settings);
// The built-in config.ini text: the setting lines take their defaults from the table.
const char* settings_default_text();
