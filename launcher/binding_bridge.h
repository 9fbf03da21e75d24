// Controller binding bridge: one set of per-player operations for the controller pages (refresh
// the shown binding texts, set a key, reset, save, rename, forget a controller), each sent to
// the binding store of the state's console family:
//   snes     keys: the host's launcher key rows      pads: config.ini [GamepadMap], [Controller.<id>]
//   psx      keys: keybinds.ini                      pads: pad_binds "input.ini" beside it
//   n64      keys: input.cfg keyboard device         pads: pad_binds "input.ini" beside it
//   nes      keys: keybinds.ini
//   genesis  keys and pads: settings.ini
//   gb, gbc  keys: runtime_prefs.ini
//   others   keys: the host's launcher key rows
// Players are numbered 1..8 unless a declaration says 0-based. Every operation that takes the
// state does nothing for a null state, no family, or a family it does not serve.
#pragma once

#include "launcher/launcher_limits.h"
#include "launcher/binding_state.h"

#include <cstddef>
#include <cstdint>

typedef struct _SDL_GameController SDL_GameController;

// ---- Library-wide paths (null or empty: each use's default name) --------------------------
void hdk_set_config_file_path(const char* path);    // default "config.ini"
void hdk_set_binding_file_path(const char* path);   // default by family

// ---- The host's launcher key rows (16 rows per player 1 and 2), installed by the host -------
struct HdkHostKeyRows {
    int (*get)(int player, int row);
    void (*reset_player)(int player);
    void (*save)();
};
void hdk_set_host_key_rows(const HdkHostKeyRows* rows);

// ---- Refresh and query --------------------------------------------------------------------
void hdk_refresh_player_bindings(LauncherBindingState* state, int player);
void hdk_refresh_all_bindings(LauncherBindingState* state);
void hdk_nes_refresh_camera_rows(LauncherBindingState* state);
void hdk_psx_default_gamepad_names(LauncherBindingState* state);
void hdk_psx_refresh_gamepad(LauncherBindingState* state, int player0);
int hdk_psx_known_gamepad_at(int n, char* id_out, size_t id_size, char* name_out, size_t name_size);
int hdk_psx_known_gamepad_count();
int hdk_psx_has_custom_name(const char* id);
const char* hdk_psx_gamepad_path();
const char* hdk_n64_store_path();

// ---- Changes ------------------------------------------------------------------------------
void hdk_set_binding(LauncherBindingState* state, int player, int input, int slot, int scancode);
void hdk_reset_bindings(LauncherBindingState* state, int player);
void hdk_psx_save_keyboard_profile(LauncherBindingState* state, int player);
void hdk_n64_save_gamepad(LauncherBindingState* state, int player);
void hdk_psx_save_gamepad(LauncherBindingState* state, int player);
void hdk_n64_rename_gamepad(LauncherBindingState* state, int player, const char* name);
void hdk_psx_rename_gamepad(LauncherBindingState* state, int player, const char* name);
void hdk_n64_delete_gamepad(LauncherBindingState* state, int player);
void hdk_psx_delete_gamepad(LauncherBindingState* state, int player);
void hdk_nes_reset_camera_keys(LauncherBindingState* state);

// ---- SNES controller profiles and gamepad map in config.ini (players 1 and 2) ----------------
// Map rows hold 12 tokens in the order Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
void hdk_snes_apply_controller(LauncherBindingState* state, int player);
void hdk_snes_save_controller(LauncherBindingState* state, int player);
void hdk_snes_rename_controller(LauncherBindingState* state, int player, const char* name);
void hdk_snes_forget_controller(LauncherBindingState* state, int player);
void hdk_snes_read_gamepad_map(int player0, char (*out)[HDK_SNES_TOKEN_TEXT]);
// The same tokens in display order: Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select.
void hdk_snes_gamepad_map_for_display(int player0, char (*out)[HDK_SNES_TOKEN_TEXT]);
void hdk_snes_write_gamepad_map(int player0, const char (*tokens)[HDK_SNES_TOKEN_TEXT]);
void hdk_snes_reset_gamepad_map(int player0);
int hdk_snes_read_controller_key(const char* id, const char* key, char* out, size_t out_size);

// ---- Gamepads -----------------------------------------------------------------------------
// The open-gamepad table, kept in step with SDL's open gamepads by the launcher's device
// handling (slot empty while handle is null).
struct HdkOpenGamepad {
    int32_t instance_id;
    SDL_GameController* handle;
};
HdkOpenGamepad* hdk_open_gamepads();   // HDK_OPEN_GAMEPADS entries
HdkOpenGamepad* hdk_gamepad_slot(int32_t instance_id);
// 1 when the device is not open, or open with no button down and every axis near rest.
int hdk_gamepad_idle(int32_t instance_id);
int hdk_platform_is_gameboy(const LauncherBindingState* state);
void hdk_gamepad_token_display_name(const char* token, char* out, size_t out_size);
