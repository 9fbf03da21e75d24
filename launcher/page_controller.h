// The controller configuration page: a column of panels for the state's selected player, each
// a bordered child window as tall as its content: the input source with the family's profile
// actions and the deadzone; the controller pak; the mouse of a keyboard player; player 1's
// motion sensor and 3D-camera keys; the binding editor, the Zapper options and the shortcut
// table. Also the items of the input-source combo that the seat cards open.
//
// Kept between frames: the three rename dialogs (open flag and buffer each) and the n64
// saved-notice deadline. UI thread only.
#pragma once

#include <cstdint>

#include "launcher/launcher_limits.h"

struct LauncherState;
struct LauncherTheme;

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

void hdk_page_controller_config(LauncherState* state, const LauncherTheme* theme);
// The items of an input-source combo the caller has opened for player `player`; applies a pick.
void hdk_input_source_combo(LauncherState* state, int player);
// The motion meter's output for a rate and a sensitivity: -rate x 128 x sensitivity, held
// within -1536..1536.
float hdk_gyro_output(float rate, float sensitivity);
// Closes the rename dialogs and clears the saved notice.
void hdk_controller_page_reset();
