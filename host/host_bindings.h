// Key and gamepad binding tables: SDL keys with modifiers and gamepad buttons (with required
// companion buttons) bound to host command numbers.
#pragma once

#include <cstdint>
#include <string>

// Host command numbers used by name.
enum HostCommandNumber : int {
    kCmdLoad0 = 25,
    kCmdSave0 = 45,
    kCmdFullscreen = 65,
    kCmdReset = 66,
    kCmdPause = 67,
    kCmdPauseDimmed = 68,
    kCmdTurbo = 69,
    kCmdWindowBigger = 70,
    kCmdWindowSmaller = 71,
    kCmdDisplayPerf = 72,
    kCmdToggleRenderer = 73,
    kCmdVolumeUp = 75,
    kCmdVolumeDown = 76,
    kCmdSaveStateMenu = 77,
    kCmdRewind = 78,
    kCmdScreenshot = 79,
    kCmdOpenLauncher = 80,
};

struct KeyTableRow {
    const char* name;
    int first;
    int count;
};
constexpr int kKeyTableRows = 30;
extern const KeyTableRow kKeyTable[kKeyTableRows];
int key_table_find(const char* name);   // row index or -1 (case-insensitive)

// 16-bit key code: low 9 bits of the keycode, bit 9 scancode-derived, 10 Alt, 11 Shift, 12 Ctrl.
constexpr uint16_t kKeyCodeScancode = 0x200;
constexpr uint16_t kKeyCodeAlt = 0x400;
constexpr uint16_t kKeyCodeShift = 0x800;
constexpr uint16_t kKeyCodeCtrl = 0x1000;
uint16_t key_code_from_sdl(int32_t keycode);   // 0 for keycodes that cannot be bound

bool config_keymap_add(uint16_t key_code, int command);
int config_keymap_lookup(int32_t keycode, uint16_t modifiers);
void config_parse_key_list(const char* value, int first, int count);
void config_keymap_add_defaults();   // default keys of every row no file has named
void config_keymap_mark_named(int row);
void config_load_keymap(const char* path);

void config_gamepad_map_add(int slot, uint32_t required, int command);
int config_gamepad_map_lookup(int slot, uint32_t held);
bool config_parse_pad_row(int row, const char* value);   // a [GamepadMap] row
void config_default_gamepad_bindings();
void config_load_gamepad_map(const char* path);

void config_set_player_count(int n);
int config_player_count();
void config_use_alternate_keys();
void config_enable_launcher_hotkey();
bool config_volume_keys_migrated();
bool config_deadzone_migrated();
void config_set_deadzone_migrated();

// What reaches `command` now, for the launcher's Controls page: the keys as config.ini names
// them ("Shift+F1", "Keypad +"; a key another binding shadows is left out), and player 1's
// gamepad buttons ("Back+Rb" for a combination), each list joined by " / "; empty when none.
std::string config_keymap_names(int command);
std::string config_gamepad_map_names(int command);

int config_keymap_entry_count();
