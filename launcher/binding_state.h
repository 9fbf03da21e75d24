// The part of the launcher state that the binding bridge reads and writes: the family id, the
// settings block (by its shared index layout), the players' gamepad names and the display
// tables of the controller pages. The launcher that embeds the library owns the record.
#pragma once

#include "launcher/launcher_limits.h"

#include <cstdint>

// The settings block shared with the host: 11,184 bytes of 32-bit values, addressed by index.
constexpr int HDK_SETTINGS_COUNT = 2796;
constexpr int HDK_SET_PAD_SOURCE = 10;        // + player: 0 none, 1 keyboard, 2 gamepad
constexpr int HDK_SET_DEADZONE = 18;          // + player: 0..100
constexpr int HDK_SET_GAMEPAD_ID = 1840;      // char[8][40] from here: SDL joystick GUID texts
constexpr int HDK_SET_GAMEPAD_SLOT = 2778;    // + player: gamepad device index plus one, 0 none
constexpr int HDK_PAD_SOURCE_NONE = 0;
constexpr int HDK_PAD_SOURCE_KEYBOARD = 1;
constexpr int HDK_PAD_SOURCE_GAMEPAD = 2;

struct LauncherBindingState {
    const char* platform_id;   // the family's descriptor id ("snes", "psx", ...); null for none
    int32_t settings[HDK_SETTINGS_COUNT];
    uint8_t host_owns_bindings;   // the host applies bindings; the nes file is left alone
    int32_t player_gamepad_index[HDK_BIND_PLAYERS];
    char player_gamepad_name[HDK_BIND_PLAYERS][64];
    // Display texts per player and binding row: primary key, alternate key, gamepad binding.
    char key_text[HDK_BIND_PLAYERS][HDK_BIND_ROWS][HDK_BIND_TEXT];
    char alt_key_text[HDK_BIND_PLAYERS][HDK_BIND_ROWS][HDK_BIND_TEXT];
    char pad_text[HDK_BIND_PLAYERS][HDK_BIND_ROWS][HDK_BIND_TEXT];
    char camera_key_text[HDK_NES_CAMERA_KEYS][HDK_BIND_TEXT];
};

// The player's gamepad device id inside the settings block (40 bytes, NUL-terminated).
inline char* hdk_player_device_id(LauncherBindingState* state, int player) {
    return reinterpret_cast<char*>(&state->settings[HDK_SET_GAMEPAD_ID]) + 40 * player;
}
