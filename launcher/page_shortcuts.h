// The hotkey page (the "hotkeys" section: one key button per hotkey action the family offers),
// the shortcut page (keyboard and controller bindings of the state's shortcut actions, in the
// controller configuration page) and the fast-forward block on top of it.
//
// A click starts a capture request (the option operations); the owner of the state completes
// it with the next key or pad input.
#pragma once

struct LauncherState;
struct LauncherTheme;

void hdk_page_hotkeys(LauncherState* state, const LauncherTheme* theme);
void hdk_page_shortcuts(LauncherState* state, const LauncherTheme* theme);
// Speed slider, typed speed, presets and the shortcut mode; nothing while the speed unit is
// below 2.
void hdk_page_fast_forward(LauncherState* state);
// The psx hint under the shortcut table: single-button shortcuts fire with Select held.
void hdk_shortcut_help(LauncherState* state, const LauncherTheme* theme);
// Whether the controller column shows: always, except for psx, where player 1 must be on a
// gamepad that is connected.
bool hdk_shortcut_pad_check(const LauncherState* state);
// The hotkey actions the page offers: the family's mask (2047 without one) with the solar keys
// and the launcher key added when the state offers them. Bit i is action i.
unsigned hdk_hotkey_page_mask(const LauncherState* state);
