// Stand-in declarations of the pages the section table draws that are still to come (the game
// and memory-card pages, the players, pak, input, save-editor, system, solar, quick mods,
// Transfer Pak and controller configuration pages, the status mark, the connected-pad list
// and the gamepad binding text). Their weak stand-ins in pages_pending.cpp give way to the
// real definitions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_limits.h"

struct LauncherState;
struct LauncherTheme;

void hdk_page_game(LauncherState* state, const LauncherTheme* theme, bool fill);
void hdk_page_players(LauncherState* state, const LauncherTheme* theme);
void hdk_page_memory_card(LauncherState* state, const LauncherTheme* theme, int slot);
void hdk_page_quick_mods(LauncherState* state);
void hdk_page_save_editor(LauncherState* state, const LauncherTheme* theme);
void hdk_page_input(LauncherState* state, const LauncherTheme* theme);
void hdk_page_system(LauncherState* state, const LauncherTheme* theme);
void hdk_page_solar(LauncherState* state, const LauncherTheme* theme);
void hdk_page_controller_config(LauncherState* state, const LauncherTheme* theme);
void hdk_page_transfer_pak(LauncherState* state, const LauncherTheme* theme, int pak);
void hdk_pak_card(LauncherState* state, const LauncherTheme* theme, int seat, float width);

// A check (ok) or a cross the size of the current font, in slot 13 or 14.
void hdk_draw_status_mark(bool ok, const LauncherTheme* theme);

// The gamepads the embedding launcher sees; nothing in this system fills the list.
struct ConnectedPad {
    int32_t instance_id;   // 0: none
    char name[64];
    char device_id[kLauncherDeviceIdSize];   // GUID text; empty: none
    int32_t has_motion_sensor;
    float gyro_rate;       // radians per second
};
struct ConnectedPadList {
    ConnectedPad pads[kLauncherConnectedPads];
    int32_t count;
};
extern ConnectedPadList hdk_connected_pads;

// The text of a gamepad binding code: below 1 "(unbound)"; 1..99 a button (code - 1);
// 100..999 an axis (code - 100) / 2 with "+" for odd codes and "-" for even ones; 1000 and up
// a chord, bit i of (code - 1000) holding button i, the names joined by " + ".
void hdk_gamepad_binding_label(int code, char* out, size_t out_size);
const char* hdk_gamepad_button_name(int button);
