// Joins the launcher's controller page to each family's binding store: the config and
// binding file paths, pad sources, device names and per-player seats.
#include "launcher/binding_bridge.h"

#include "launcher/bind_file.h"
#include "launcher/bind_gb.h"
#include "launcher/bind_genesis.h"
#include "launcher/bind_ini.h"
#include "launcher/bind_n64.h"
#include "launcher/bind_nes.h"
#include "launcher/bind_psx.h"
#include "launcher/key_names.h"
#include "launcher/pad_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Routes the controller page's requests to the store of the family named in the state and copies
// the results back as display texts. Refreshing pulls codes from a store, or from the host's key
// rows, and turns them into names; changes go to the store first and then refresh the rows they
// affect. Public calls mostly take players from 1, while the stores and the state's arrays count
// from 0. SNES gamepad maps and profiles live in the config file and are read from it again on
// each query. The paths and host rows set by the caller are shared by all calls.
const char* g_config_path = nullptr;
const char* g_binding_path = nullptr;
// May be null, and its callbacks are tested one by one before use; without a getter the rows show
// key code 0.
const HdkHostKeyRows* g_host_rows = nullptr;
// Backing for the pointer psx_store returns. Each call rewrites it, so a caller must not keep the
// text across a change of the binding path.
char g_psx_store_path[HDK_PAD_PATH_TEXT];
char g_n64_store_path[HDK_PAD_PATH_TEXT];
HdkOpenGamepad g_open_gamepads[HDK_OPEN_GAMEPADS];

const char* const kSnesDefaultTokens[HDK_SNES_MAP_TOKENS] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb",
};
// Map positions in the order of the SNES button list on the pages.
const int kSnesDisplayOrder[HDK_SNES_MAP_TOKENS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Host key rows: a, b, x, y, l, r, start, select, up, down, left, right, l2, r2, l3, r3.
const int kHostRowsGba[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// Lists up, down, left, right, a, b, x, y, l, r, start, select. It has to stay in step with
// kSnesDisplayOrder: row 4 shows the host's "a" key beside map token 6, "B" by default, and row 10
// shows start beside "Start".
const int kHostRowsOther[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

const char kEllipsis[] = "\xE2\x80\xA6";

const char* config_path() { return g_config_path && *g_config_path ? g_config_path : "config.ini"; }
// One path serves whichever family is active, so each caller passes the file name its own family
// falls back to.
const char* binding_path(const char* fallback) { return g_binding_path && *g_binding_path ? g_binding_path : fallback; }

const char* family(const LauncherBindingState* state) { return state ? state->platform_id : nullptr; }
// False for a null state or one without a family, so callers can test it without a check of their
// own.
bool is_family(const LauncherBindingState* state, const char* id) {
    const char* f = family(state);
    return f && strcmp(f, id) == 0;
}
bool is_gameboy(const LauncherBindingState* state) { return is_family(state, "gb") || is_family(state, "gbc"); }

// Derived anew on each call because the binding path can be set at any time; the gamepad store
// sits beside the keyboard file.
const char* psx_store() {
    hdk_path_beside_file(binding_path("keybinds.ini"), "input.ini", g_psx_store_path, sizeof g_psx_store_path);
    return g_psx_store_path;
}
const char* n64_store() {
    hdk_n64_pad_file_path(binding_path("input.cfg"), g_n64_store_path, sizeof g_n64_store_path);
    return g_n64_store_path;
}

// Null counts as empty text, and the result is terminated even when cut: a 32-byte target keeps 31
// bytes. memmove allows source and target to overlap, as when a name from the state is copied back
// onto itself.
void copy_cut(char* dst, size_t dst_size, const char* src) {
    if (!dst || dst_size == 0) return;
    size_t n = src ? strlen(src) : 0;
    if (n > dst_size - 1) n = dst_size - 1;
    if (n) memmove(dst, src, n);
    dst[n] = '\0';
}

int clamp_percent(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }
// Checks the page's count of eight, not the number of players a family has.
bool player_ok(int player) { return player >= 1 && player <= HDK_BIND_PLAYERS; }
bool empty(const char* s) { return !s || !*s; }

// The pad sources of the players are consecutive settings, so the index is an offset from the
// first; the deadzones and gamepad slots are laid out the same way.
int pad_source(const LauncherBindingState* state, int i) { return state->settings[HDK_SET_PAD_SOURCE + i]; }
const char* device_id(LauncherBindingState* state, int i) { return hdk_player_device_id(state, i); }

// The name a remembered gamepad goes by when nobody named it: the store's name, else one made
// from its id.
void default_pad_name(const PadSpec* spec, const char* store, const char* id, char* out, size_t out_size) {
    char name[HDK_PAD_NAME_TEXT] = "";
    hdk_pad_binds_get_device_name(spec, store, id, name, sizeof name);
    // "Gamepad" is a placeholder and counts as no name. A shorter id is then shown whole, a longer
    // one by its last eight characters: a 32-character id is shown from offset 24.
    if (!name[0] || strcmp(name, "Gamepad") == 0) {
        size_t len = strlen(id);
        if (len < 8) snprintf(name, sizeof name, "Controller %s", id);
        else snprintf(name, sizeof name, "Controller %s%s", kEllipsis, id + len - 8);
    }
    copy_cut(out, out_size, name);
}

// Must treat the same text as a placeholder as default_pad_name does, or a generic name would be
// kept as if the user had chosen it.
bool has_own_name(const char* name) { return name[0] && strcmp(name, "Gamepad") != 0; }

// Puts a player back on the keyboard: source 1 and no gamepad.
void seat_on_keyboard(LauncherBindingState* state, int i) {
    state->settings[HDK_SET_PAD_SOURCE + i] = HDK_PAD_SOURCE_KEYBOARD;
    state->player_gamepad_index[i] = 0;
    state->settings[HDK_SET_GAMEPAD_SLOT + i] = 0;
    state->player_gamepad_name[i][0] = '\0';
    // Clears the whole id text of 40 bytes, the size of HDK_PAD_ID_TEXT. A pointer from device_id
    // for this player reads as empty afterwards.
    memset(hdk_player_device_id(state, i), 0, 40);
}

std::string join_tokens(const char (*tokens)[HDK_SNES_TOKEN_TEXT]) {
    std::string joined;
    for (int i = 0; i < HDK_SNES_MAP_TOKENS; ++i) {
        if (i) joined += ", ";
        joined += tokens[i];
    }
    // Twelve tokens of 47 characters with eleven two-character separators make 586, so terminated
    // tokens stay below the limit of 767.
    if (joined.size() > static_cast<size_t>(HDK_INI_LINE_MAX)) joined.resize(HDK_INI_LINE_MAX);
    return joined;
}

std::string controller_section(const char* id) {
    std::string section = std::string("Controller.") + id;
    // The reader and the writers build the header through this one function, so an id long enough
    // to be cut still leads to the same section.
    if (section.size() > static_cast<size_t>(HDK_INI_SECTION_MAX)) section.resize(HDK_INI_SECTION_MAX);
    return section;
}

// Expects a target of HDK_BIND_TEXT bytes. Kind 1 is a button and kind 2 an axis with its
// direction as a suffix: axis 0 with -1 gives "leftx-". Other kinds are shown as unbound, as is a
// button SDL has no name for.
void genesis_pad_text(int kind, int index, int direction, char* out) {
    const char* name = nullptr;
    if (kind == 1) {
        name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index));
        copy_cut(out, HDK_BIND_TEXT, name && *name ? name : "(unbound)");
    } else if (kind == 2) {
        name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index));
        snprintf(out, HDK_BIND_TEXT, "%s%c", name && *name ? name : "axis", direction < 0 ? '-' : '+');
    } else {
        copy_cut(out, HDK_BIND_TEXT, "(unbound)");
    }
}

// Takes the player from 1. Slot 0 fills the main column and slot 1 the alternate one; the 24 rows
// match the 24 psx actions.
void psx_key_rows(LauncherBindingState* state, int p) {
    for (int j = 0; j < HDK_BIND_ROWS; ++j) {
        hdk_key_display_text(hdk_psx_keybinds_get(binding_path("keybinds.ini"), p - 1, j, 0), state->key_text[p - 1][j],
                             HDK_BIND_TEXT);
        hdk_key_display_text(hdk_psx_keybinds_get(binding_path("keybinds.ini"), p - 1, j, 1),
                             state->alt_key_text[p - 1][j], HDK_BIND_TEXT);
    }
}

}  // namespace

// ---- Library-wide settings ------------------------------------------------------------------

void hdk_set_config_file_path(const char* path) { g_config_path = path; }
// Keeps the pointer and not a copy, so the text must stay alive and unchanged while bindings are
// in use.
void hdk_set_binding_file_path(const char* path) { g_binding_path = path; }
// The table is not copied either and has to outlive its use here; null removes it.
void hdk_set_host_key_rows(const HdkHostKeyRows* rows) { g_host_rows = rows; }

// ---- Refresh and query ----------------------------------------------------------------------

void hdk_refresh_player_bindings(LauncherBindingState* state, int p) {
    if (!family(state) || !player_ok(p)) return;
    const int i = p - 1;
    if (is_family(state, "psx")) {
        psx_key_rows(state, p);
        for (int j = 0; j < HDK_BIND_ROWS; ++j)
            hdk_psx_pad_binding(psx_store(), device_id(state, i), j, state->pad_text[i][j], HDK_BIND_TEXT);
    } else if (is_family(state, "nes")) {
        // When the host owns the bindings, its texts in the state are left as they are and
        // keybinds.ini is not loaded.
        if (state->host_owns_bindings) return;
        // The page has more players than this store. For players 5 to 8 the getter returns 0, and
        // the rows show the text of that code.
        for (int j = 0; j < HDK_NES_BUTTONS; ++j)
            hdk_key_display_text(hdk_nes_keybinds_get(binding_path("keybinds.ini"), i, j), state->key_text[i][j],
                                 HDK_BIND_TEXT);
    } else if (is_family(state, "genesis")) {
        const char* path = binding_path("settings.ini");
        for (int j = 0; j < HDK_GENESIS_BUTTONS; ++j) {
            hdk_key_display_text(hdk_genesis_input_get_key(path, i, j), state->key_text[i][j], HDK_BIND_TEXT);
            // Starts as unbound, which is what genesis_pad_text shows for kind 0.
            int kind = 0, index = 0, direction = 0;
            hdk_genesis_input_get_pad(path, i, j, &kind, &index, &direction);
            genesis_pad_text(kind, index, direction, state->pad_text[i][j]);
        }
    } else if (is_gameboy(state)) {
        // The Game Boy store has no player index, so just the first player's rows are filled.
        if (p != 1) return;
        const char* path = binding_path("runtime_prefs.ini");
        for (int j = 0; j < HDK_GB_INPUTS; ++j) {
            hdk_key_display_text(hdk_gb_keys_get(path, j, 0), state->key_text[0][j], HDK_BIND_TEXT);
            hdk_key_display_text(hdk_gb_keys_get(path, j, 1), state->alt_key_text[0][j], HDK_BIND_TEXT);
        }
    } else if (is_family(state, "n64")) {
        for (int j = 0; j < HDK_N64_INPUTS; ++j) {
            int kind = 0, code = -1;
            // Device 0 is the keyboard and has no player index, so each player's key column shows
            // the same slot 0 bindings. The pad column differs by the player's gamepad id.
            hdk_n64_input_get(binding_path("input.cfg"), 0, j, 0, &kind, &code);
            hdk_n64_input_describe(kind, code, state->key_text[i][j], HDK_BIND_TEXT);
            hdk_n64_pad_binding(n64_store(), device_id(state, i), j, state->pad_text[i][j], HDK_BIND_TEXT);
        }
    } else {
        // Families without a store of their own here, GBA and SNES among them, take their keys
        // from the host, which is asked for players 1 and 2.
        if (p > 2) return;
        bool gba = is_family(state, "gba");
        const int* rows = gba ? kHostRowsGba : kHostRowsOther;
        // The GBA list lacks x and y, hence ten rows; rows 10 and 11 of the state are not touched.
        int count = gba ? 10 : 12;
        for (int j = 0; j < count; ++j) {
            int code = g_host_rows && g_host_rows->get ? g_host_rows->get(p, rows[j]) : 0;
            hdk_key_display_text(code, state->key_text[i][j], HDK_BIND_TEXT);
        }
        if (is_family(state, "snes")) {
            char tokens[HDK_SNES_MAP_TOKENS][HDK_SNES_TOKEN_TEXT];
            // The map arrives already in row order, so token j belongs beside key row j.
            hdk_snes_gamepad_map_for_display(i, tokens);
            for (int j = 0; j < HDK_SNES_MAP_TOKENS; ++j)
                hdk_gamepad_token_display_name(tokens[j], state->pad_text[i][j], HDK_BIND_TEXT);
        }
    }
}

void hdk_refresh_all_bindings(LauncherBindingState* state) {
    for (int p = 1; p <= HDK_BIND_PLAYERS; ++p) hdk_refresh_player_bindings(state, p);
}

void hdk_nes_refresh_camera_rows(LauncherBindingState* state) {
    if (!is_family(state, "nes") || state->host_owns_bindings) return;
    for (int c = 0; c < HDK_NES_CAMERA_KEYS; ++c)
        hdk_key_display_text(hdk_nes_camera_key_get(binding_path("keybinds.ini"), c), state->camera_key_text[c],
                             HDK_BIND_TEXT);
}

void hdk_psx_default_gamepad_names(LauncherBindingState* state) {
    if (!is_family(state, "psx")) return;
    const char* store = psx_store();
    for (int i = 0; i < HDK_BIND_PLAYERS; ++i) {
        const char* id = device_id(state, i);
        // Fills in a name just for players seated on a gamepad with an id; a name already chosen
        // stays.
        if (pad_source(state, i) != HDK_PAD_SOURCE_GAMEPAD || empty(id) || has_own_name(state->player_gamepad_name[i]))
            continue;
        default_pad_name(&hdk_pad_spec_psx, store, id, state->player_gamepad_name[i], sizeof state->player_gamepad_name[i]);
    }
}

void hdk_psx_refresh_gamepad(LauncherBindingState* state, int player0) {
    if (!is_family(state, "psx")) return;
    // Takes the player from 0, unlike most calls here, and clamps a bad index: -1 refreshes the
    // first player and 9 the eighth.
    int i = player0 < 0 ? 0 : player0 > HDK_BIND_PLAYERS - 1 ? HDK_BIND_PLAYERS - 1 : player0;
    const char* id = device_id(state, i);
    if (pad_source(state, i) != HDK_PAD_SOURCE_GAMEPAD || empty(id)) return;
    char name[HDK_PAD_NAME_TEXT] = "";
    hdk_psx_pad_device_name(psx_store(), id, name, sizeof name);
    // A placeholder from the store does not replace the name on the page, but the stored deadzone
    // is taken over in either case.
    if (has_own_name(name)) copy_cut(state->player_gamepad_name[i], sizeof state->player_gamepad_name[i], name);
    state->settings[HDK_SET_DEADZONE + i] = hdk_psx_pad_deadzone(psx_store(), id);
    hdk_refresh_player_bindings(state, i + 1);
}

int hdk_psx_known_gamepad_at(int n, char* id_out, size_t id_size, char* name_out, size_t name_size) {
    return hdk_psx_pad_device_at(psx_store(), n, id_out, id_size, name_out, name_size);
}

int hdk_psx_known_gamepad_count() { return hdk_psx_pad_device_count(psx_store()); }

// An empty id belongs to no gamepad and is answered without asking the store.
int hdk_psx_has_custom_name(const char* id) { return empty(id) ? 0 : hdk_psx_pad_has_custom_name(psx_store(), id); }

// Points into a shared buffer that later calls rewrite; copy it to keep it.
const char* hdk_psx_gamepad_path() { return psx_store(); }
const char* hdk_n64_store_path() { return n64_store(); }

// ---- Changes ----------------------------------------------------------------------------------

void hdk_set_binding(LauncherBindingState* state, int player, int input, int slot, int scancode) {
    // Handles the Game Boy and psx families; for the others the call changes nothing.
    if (!family(state)) return;
    if (is_gameboy(state)) {
        if (player != 1 || input < 0 || input >= HDK_GB_INPUTS) return;
        hdk_gb_keys_set(binding_path("runtime_prefs.ini"), input, slot, scancode);
        hdk_refresh_player_bindings(state, 1);
    } else if (is_family(state, "psx")) {
        if (!player_ok(player) || input < 0 || input >= HDK_PSX_ACTIONS) return;
        hdk_psx_keybinds_set(binding_path("keybinds.ini"), player - 1, input, slot, scancode);
        // The psx edit touches keyboard keys alone, so the gamepad column is not read again.
        psx_key_rows(state, player);
    }
}

// What is reset depends on the family and, for n64 and psx, on whether the player uses a gamepad.
// Each branch checks its own player range before touching a store.
void hdk_reset_bindings(LauncherBindingState* state, int p) {
    if (!family(state)) return;
    const int i = p - 1;
    if (is_family(state, "n64")) {
        if (!player_ok(p)) return;
        const char* id = device_id(state, i);
        if (pad_source(state, i) == HDK_PAD_SOURCE_GAMEPAD && !empty(id)) {
            // A seated gamepad has its own stored map, and device 1 of input.cfg holds the map
            // shared by all gamepads; both go back to defaults. The keyboard, device 0, is left
            // alone.
            hdk_n64_pad_reset(n64_store(), id);
            hdk_n64_input_reset_device(binding_path("input.cfg"), 1);
        } else {
            hdk_n64_input_reset_device(binding_path("input.cfg"), 0);
        }
        // The input.cfg devices are shared between players, so one player's reset can change the
        // rows of all.
        hdk_refresh_all_bindings(state);
        return;
    }
    if (is_family(state, "psx")) {
        if (!player_ok(p)) return;
        const char* id = device_id(state, i);
        // A player with a gamepad id has that gamepad's map reset and keeps the keyboard keys;
        // without an id the keyboard rows are reset.
        if (!empty(id)) hdk_psx_pad_reset(psx_store(), id);
        else hdk_psx_keybinds_reset_player(binding_path("keybinds.ini"), i);
    } else if (is_family(state, "nes")) {
        if (!player_ok(p) || state->host_owns_bindings) return;
        hdk_nes_keybinds_reset_player(binding_path("keybinds.ini"), i);
    } else {
        if (p < 1 || p > 2) return;
        if (is_family(state, "genesis")) {
            hdk_genesis_input_reset_player(binding_path("settings.ini"), i);
        } else if (is_gameboy(state)) {
            if (p != 1) return;
            hdk_gb_keys_reset(binding_path("runtime_prefs.ini"));
        } else {
            // The host resets its rows in memory and is then asked to save them, in that order, so
            // the defaults are what gets stored.
            if (g_host_rows && g_host_rows->reset_player) g_host_rows->reset_player(p);
            if (g_host_rows && g_host_rows->save) g_host_rows->save();
            // The SNES pad map lives in the config file and not with the host, so it needs a reset
            // of its own.
            if (is_family(state, "snes")) hdk_snes_reset_gamepad_map(i);
        }
    }
    hdk_refresh_player_bindings(state, p);
}

void hdk_psx_save_keyboard_profile(LauncherBindingState* state, int player) {
    if (!is_family(state, "psx") || !player_ok(player)) return;
    // An explicit save, which may replace a keybinds.ini that is not in the psx layout; ordinary
    // edits leave such a file alone.
    hdk_psx_keybinds_save(binding_path("keybinds.ini"));
    hdk_refresh_player_bindings(state, player);
}

static void save_gamepad(LauncherBindingState* state, int player, const PadSpec* spec, const char* store) {
    const int i = player - 1;
    const char* id = device_id(state, i);
    if (pad_source(state, i) != HDK_PAD_SOURCE_GAMEPAD || empty(id)) return;
    char name[HDK_PAD_NAME_TEXT];
    // Prefers the name on the page and falls back to the stored or generated one, so the gamepad
    // is not saved under a placeholder.
    if (has_own_name(state->player_gamepad_name[i])) copy_cut(name, sizeof name, state->player_gamepad_name[i]);
    else default_pad_name(spec, store, id, name, sizeof name);
    // Read before the save and handed back with it, so that saving a generated name does not mark
    // it as one the user chose.
    int custom = hdk_pad_binds_has_custom_name(spec, store, id);
    hdk_pad_binds_save_device(spec, store, id, name, custom, clamp_percent(state->settings[HDK_SET_DEADZONE + i]));
    copy_cut(state->player_gamepad_name[i], sizeof state->player_gamepad_name[i], name);
}

void hdk_n64_save_gamepad(LauncherBindingState* state, int player) {
    if (!is_family(state, "n64") || !player_ok(player)) return;
    save_gamepad(state, player, &hdk_pad_spec_n64, n64_store());
    // Refreshes all players, since several may be seated with the same gamepad id and show its
    // map.
    hdk_refresh_all_bindings(state);
}

void hdk_psx_save_gamepad(LauncherBindingState* state, int player) {
    if (!is_family(state, "psx") || !player_ok(player)) return;
    save_gamepad(state, player, &hdk_pad_spec_psx, psx_store());
    hdk_refresh_player_bindings(state, player);
}

static void rename_gamepad(LauncherBindingState* state, int player, const char* name, const PadSpec* spec,
                           const char* store) {
    const int i = player - 1;
    const char* id = device_id(state, i);
    if (empty(name) || empty(id)) return;
    // The store is changed before the page's copy of the name. An empty name or a player without a
    // gamepad id changes nothing.
    hdk_pad_binds_rename_device(spec, store, id, name);
    copy_cut(state->player_gamepad_name[i], sizeof state->player_gamepad_name[i], name);
}

void hdk_n64_rename_gamepad(LauncherBindingState* state, int player, const char* name) {
    if (is_family(state, "n64") && player_ok(player)) rename_gamepad(state, player, name, &hdk_pad_spec_n64, n64_store());
}

void hdk_psx_rename_gamepad(LauncherBindingState* state, int player, const char* name) {
    if (is_family(state, "psx") && player_ok(player)) rename_gamepad(state, player, name, &hdk_pad_spec_psx, psx_store());
}

static void delete_gamepad(LauncherBindingState* state, int player, const PadSpec* spec, const char* store) {
    // The id is copied: seating the players on the keyboard clears the one in the state.
    char id[HDK_PAD_ID_TEXT];
    copy_cut(id, sizeof id, device_id(state, player - 1));
    if (!id[0]) return;
    // Forgotten before the players are moved, so the refresh at the end no longer finds the old
    // map. Several players may share the id, hence the loop over all eight.
    hdk_pad_binds_forget_device(spec, store, id);
    for (int i = 0; i < HDK_BIND_PLAYERS; ++i)
        if (pad_source(state, i) == HDK_PAD_SOURCE_GAMEPAD && strcmp(device_id(state, i), id) == 0)
            seat_on_keyboard(state, i);
    hdk_refresh_all_bindings(state);
}

void hdk_n64_delete_gamepad(LauncherBindingState* state, int player) {
    if (is_family(state, "n64") && player_ok(player)) delete_gamepad(state, player, &hdk_pad_spec_n64, n64_store());
}

void hdk_psx_delete_gamepad(LauncherBindingState* state, int player) {
    if (is_family(state, "psx") && player_ok(player)) delete_gamepad(state, player, &hdk_pad_spec_psx, psx_store());
}

void hdk_nes_reset_camera_keys(LauncherBindingState* state) {
    if (!is_family(state, "nes") || state->host_owns_bindings) return;
    hdk_nes_camera_keys_reset(binding_path("keybinds.ini"));
    hdk_nes_refresh_camera_rows(state);
}

// ---- SNES controller profiles and gamepad map ------------------------------------------------

static bool snes_player(const LauncherBindingState* state, int player) {
    // The map has two lines, "Controls" and "ControlsP2", so no other player can have one.
    return is_family(state, "snes") && (player == 1 || player == 2);
}

// Copies a controller's stored profile into the player's active settings. The map must be written
// before the refresh, which reads it back from the config file.
void hdk_snes_apply_controller(LauncherBindingState* state, int player) {
    if (!snes_player(state, player)) return;
    const int i = player - 1;
    char id[HDK_PAD_ID_TEXT];
    copy_cut(id, sizeof id, device_id(state, i));
    if (!id[0]) return;
    char value[HDK_INI_LINE_MAX + 1];
    // Without a stored map the player's current one stays in force.
    if (hdk_snes_read_controller_key(id, "Controls", value, sizeof value))
        hdk_ini_set_value(config_path(), "GamepadMap", player == 2 ? "ControlsP2" : "Controls", value);
    int deadzone = 10;
    // atoi turns text that is no number into 0, and the clamp keeps the range: "150" becomes 100.
    // A missing or empty entry leaves the default of 10.
    if (hdk_snes_read_controller_key(id, "Deadzone", value, sizeof value)) deadzone = clamp_percent(atoi(value));
    state->settings[HDK_SET_DEADZONE + i] = deadzone;
    if (hdk_snes_read_controller_key(id, "Name", value, sizeof value))
        copy_cut(state->player_gamepad_name[i], sizeof state->player_gamepad_name[i], value);
    hdk_refresh_player_bindings(state, player);
}

void hdk_snes_save_controller(LauncherBindingState* state, int player) {
    if (!snes_player(state, player)) return;
    const int i = player - 1;
    const char* id = device_id(state, i);
    if (empty(id)) return;
    std::string section = controller_section(id);
    char tokens[HDK_SNES_MAP_TOKENS][HDK_SNES_TOKEN_TEXT];
    // Takes the map from the config file in file order; the texts on the page are display names in
    // another order and could not be written back.
    hdk_snes_read_gamepad_map(i, tokens);
    hdk_ini_set_value(config_path(), section.c_str(), "Controls", join_tokens(tokens).c_str());
    hdk_ini_set_value(config_path(), section.c_str(), "Deadzone",
                      std::to_string(clamp_percent(state->settings[HDK_SET_DEADZONE + i])).c_str());
    // An empty name is not written, so a name stored earlier survives.
    if (state->player_gamepad_name[i][0])
        hdk_ini_set_value(config_path(), section.c_str(), "Name", state->player_gamepad_name[i]);
}

void hdk_snes_rename_controller(LauncherBindingState* state, int player, const char* name) {
    if (!snes_player(state, player)) return;
    const int i = player - 1;
    const char* id = device_id(state, i);
    if (empty(id) || empty(name)) return;
    std::string section = controller_section(id);
    hdk_ini_set_value(config_path(), section.c_str(), "Name", name);
    // Records that the user chose the name; saving a profile leaves this key untouched.
    hdk_ini_set_value(config_path(), section.c_str(), "NameCustom", "1");
    copy_cut(state->player_gamepad_name[i], sizeof state->player_gamepad_name[i], name);
}

void hdk_snes_forget_controller(LauncherBindingState* state, int player) {
    if (!snes_player(state, player)) return;
    const char* id = device_id(state, player - 1);
    if (empty(id)) return;
    // The keys stay with empty values; the section itself is kept.
    std::string section = controller_section(id);
    // The reader reports an empty value as not found, so a later hdk_snes_apply_controller treats
    // these entries as absent.
    hdk_ini_set_value(config_path(), section.c_str(), "Controls", "");
    hdk_ini_set_value(config_path(), section.c_str(), "Name", "");
    hdk_ini_set_value(config_path(), section.c_str(), "NameCustom", "0");
    hdk_ini_set_value(config_path(), section.c_str(), "Deadzone", "");
}

static std::string trim_blanks(const std::string& s) {
    size_t start = bind_skip_blanks(s);
    size_t end = s.size();
    while (end > start && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
    return s.substr(start, end - start);
}

static bool equals_nocase(const std::string& text, const char* word) {
    return hdk_equals_nocase_counted(text.data(), text.size(), word) != 0;
}

// Non-empty lines of config.ini, trimmed of blanks, tabs and carriage returns.
static std::vector<std::string> config_lines() {
    std::vector<std::string> lines;
    std::string text;
    if (bind_file_read(config_path(), &text) != BindRead::ok) return lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string piece = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // A line of blanks or a lone carriage return trims down to an empty entry, so callers
        // check for empty before looking at the first character.
        if (!piece.empty()) lines.push_back(trim_blanks(piece));
    }
    return lines;
}


// Fills all twelve tokens with defaults first, so a missing file, section or key still gives a
// complete map. Player index 1 reads "ControlsP2"; any other index reads "Controls".
void hdk_snes_read_gamepad_map(int player0, char (*out)[HDK_SNES_TOKEN_TEXT]) {
    if (!out) return;
    for (int t = 0; t < HDK_SNES_MAP_TOKENS; ++t) copy_cut(out[t], HDK_SNES_TOKEN_TEXT, kSnesDefaultTokens[t]);
    const char* want = player0 == 1 ? "ControlsP2" : "Controls";
    bool in_map = false;
    for (const std::string& line : config_lines()) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            in_map = equals_nocase(bind_section_name(line), "GamepadMap");
            continue;
        }
        size_t eq = line.find('=');
        if (!in_map || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        if (!equals_nocase(key, want)) continue;
        std::string value = line.substr(eq + 1);
        size_t hash = value.find('#');
        // Drops a trailing comment so it does not become part of the last token.
        if (hash != std::string::npos) value.resize(hash);
        size_t pos = 0;
        for (int t = 0; t < HDK_SNES_MAP_TOKENS; ++t) {
            size_t comma = value.find(',', pos);
            std::string token = trim_blanks(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            copy_cut(out[t], HDK_SNES_TOKEN_TEXT, token.c_str());
            // A short list replaces just its leading tokens: "A, B" sets the first two and leaves
            // ten defaults. An empty place, as in "A,,B", does count and makes that token unbound.
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        // The first matching line wins, in agreement with hdk_ini_set_value, which replaces the
        // first assignment.
        return;
    }
}

void hdk_snes_gamepad_map_for_display(int player0, char (*out)[HDK_SNES_TOKEN_TEXT]) {
    if (!out) return;
    char tokens[HDK_SNES_MAP_TOKENS][HDK_SNES_TOKEN_TEXT];
    hdk_snes_read_gamepad_map(player0, tokens);
    // Reorders from file order to page order: row 4 takes token 6 and row 11 takes token 4. The
    // result must not be passed to hdk_snes_write_gamepad_map, which expects file order.
    for (int t = 0; t < HDK_SNES_MAP_TOKENS; ++t) memcpy(out[t], tokens[kSnesDisplayOrder[t]], HDK_SNES_TOKEN_TEXT);
}

// Expects tokens in file order, as hdk_snes_read_gamepad_map returns them.
void hdk_snes_write_gamepad_map(int player0, const char (*tokens)[HDK_SNES_TOKEN_TEXT]) {
    if (!tokens) return;
    hdk_ini_set_value(config_path(), "GamepadMap", player0 == 1 ? "ControlsP2" : "Controls", join_tokens(tokens).c_str());
}

void hdk_snes_reset_gamepad_map(int player0) {
    char tokens[HDK_SNES_MAP_TOKENS][HDK_SNES_TOKEN_TEXT];
    for (int t = 0; t < HDK_SNES_MAP_TOKENS; ++t) copy_cut(tokens[t], HDK_SNES_TOKEN_TEXT, kSnesDefaultTokens[t]);
    hdk_snes_write_gamepad_map(player0, tokens);
}

int hdk_snes_read_controller_key(const char* id, const char* key, char* out, size_t out_size) {
    // Emptied before the checks, so a caller with a valid buffer never sees text from an earlier
    // lookup.
    if (out && out_size > 0) out[0] = '\0';
    if (empty(id) || empty(key) || !out || out_size == 0) return 0;
    std::string section = controller_section(id);
    bool in_section = false;
    for (const std::string& line : config_lines()) {
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            in_section = equals_nocase(bind_section_name(line), section.c_str());
            continue;
        }
        size_t eq = line.find('=');
        if (!in_section || eq == std::string::npos) continue;
        if (!equals_nocase(trim_blanks(line.substr(0, eq)), key)) continue;
        copy_cut(out, out_size, trim_blanks(line.substr(eq + 1)).c_str());
        // The search ends at the first assignment of the key even when its value is empty; that
        // returns 0, just like a missing key.
        return out[0] != '\0';
    }
    return 0;
}

// ---- Gamepads ---------------------------------------------------------------------------------

HdkOpenGamepad* hdk_open_gamepads() { return g_open_gamepads; }

// A slot without a handle is skipped, so an instance id left in a closed slot cannot match.
HdkOpenGamepad* hdk_gamepad_slot(int32_t instance_id) {
    for (HdkOpenGamepad& slot : g_open_gamepads)
        if (slot.handle && slot.instance_id == instance_id) return &slot;
    return nullptr;
}

int hdk_gamepad_idle(int32_t instance_id) {
    HdkOpenGamepad* slot = hdk_gamepad_slot(instance_id);
    // A gamepad that is not open counts as idle, so waiting for its release cannot hang.
    if (!slot) return 1;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (SDL_GameControllerGetButton(slot->handle, static_cast<SDL_GameControllerButton>(b))) return 0;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        int v = SDL_GameControllerGetAxis(slot->handle, static_cast<SDL_GameControllerAxis>(a));
        // Sticks rarely rest at exactly 0. Values up to 7999 either way, about 24 percent of full
        // travel, count as rest; 8000 does not.
        if (v < -7999 || v > 7999) return 0;
    }
    return 1;
}

int hdk_platform_is_gameboy(const LauncherBindingState* state) { return is_gameboy(state) ? 1 : 0; }

void hdk_gamepad_token_display_name(const char* token, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    static const struct { const char* token; const char* shown; } kNames[] = {
        {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"},
        {"Back", "Back"},       {"Guide", "Guide"},         {"Start", "Start"},         {"L1", "L1"},
        {"Lb", "L1"},           {"R1", "R1"},               {"Rb", "R1"},               {"L2", "L2"},
        {"R2", "R2"},           {"L3", "L3"},               {"R3", "R3"},
    };
    // A token missing from the table, such as "A", is shown as written. Matching ignores case, so
    // "lb" gives "L1".
    const char* shown = token;
    if (empty(token)) {
        shown = "(unbound)";
    } else {
        for (const auto& n : kNames)
            if (hdk_equals_nocase_counted(token, strlen(token), n.token)) shown = n.shown;
    }
    copy_cut(out, out_size, shown);
}
