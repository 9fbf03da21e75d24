// Fixed capacities of the launcher's binding stores and binding files.
#pragma once

// Players whose bindings the launcher pages show, and binding rows per player.
constexpr int HDK_BIND_PLAYERS = 8;
constexpr int HDK_BIND_ROWS = 24;
// Display texts of the binding tables (31 characters and the terminator).
constexpr int HDK_BIND_TEXT = 32;
constexpr int HDK_NES_CAMERA_KEYS = 12;

// pad_binds store: four families at most share the process, sixteen controllers per family.
constexpr int HDK_PAD_MAX_STORES = 4;
constexpr int HDK_PAD_MAX_DEVICES = 16;
constexpr int HDK_PAD_MAX_ACTIONS = 24;
constexpr int HDK_PAD_BINDING_TEXT = 48;   // one SDL source name, 47 characters
constexpr int HDK_PAD_ID_TEXT = 40;        // SDL joystick GUID text, 39 characters
constexpr int HDK_PAD_NAME_TEXT = 64;
constexpr int HDK_PAD_PATH_TEXT = 1024;

// The binding files are read the way a 256-byte line buffer reads them: a longer line is
// taken as several lines. The genesis settings file uses a 512-byte buffer.
constexpr int HDK_BIND_LINE_MAX = 255;
constexpr int HDK_GENESIS_LINE_MAX = 511;
// One INI line written by the set-value writer, and a section header.
constexpr int HDK_INI_LINE_MAX = 767;
constexpr int HDK_INI_SECTION_MAX = 95;

// SNES gamepad map: twelve tokens per row, 47 characters each.
constexpr int HDK_SNES_MAP_TOKENS = 12;
constexpr int HDK_SNES_TOKEN_TEXT = 48;

// Mouse buttons 1 to 5 in the psx keyboard file take the codes after SDL's 512 scancodes.
constexpr int HDK_MOUSE_CODE_FIRST = 513;
constexpr int HDK_MOUSE_CODE_LAST = 517;

constexpr int HDK_OPEN_GAMEPADS = 8;
