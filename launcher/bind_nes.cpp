// The NES-family keybinds: defaults, reading and writing the file, per-player reset,
// the camera keys and the zapper options.
#include "launcher/bind_nes.h"

#include "launcher/bind_file.h"
#include "launcher/bind_ini.h"
#include "launcher/launcher_limits.h"
#include "launcher/key_names.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps the keyboard bindings, camera keys and Zapper switches in one process-wide state backed by
// an INI file. Loading sets defaults, overlays what the file says and then adds missing camera
// keys to it, or writes a complete file when there is none. Getters and resets load on first use,
// and later paths do not cause another load until an unload. Resets and option changes update
// memory and then set single keys in place, so the rest of an existing file survives.
const char* const kButtons[HDK_NES_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// The writer's order of the player lines differs from the button order.
const int kWriteOrder[HDK_NES_BUTTONS] = {4, 5, 7, 6, 0, 1, 2, 3};

// Players 3 and 4 have no row here; their keys default to 0.
const int kDefaultKeys[2][HDK_NES_BUTTONS] = {
    {82, 81, 80, 79, 29, 27, 40, 49},    // Up Down Left Right Z X Return Backslash
    {26, 22, 4, 7, 14, 15, 49, 229},     // W S A D K L Backslash "Right Shift"
};

const char* const kCameraNames[HDK_NES_CAMERA_KEYS] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
    "zoom_in", "zoom_out", "sprite_smaller", "sprite_larger", "reset", "toggle",
};
// Keypad 8 2 4 6 7 9 + - 1 3 5 0.
const int kCameraDefaults[HDK_NES_CAMERA_KEYS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

struct NesBindings {
    int keys[HDK_NES_PLAYERS][HDK_NES_BUTTONS];
    int camera[HDK_NES_CAMERA_KEYS];
    // Marks the camera keys the last read found in the file, so that loading adds just the absent
    // ones.
    int camera_found[HDK_NES_CAMERA_KEYS];
    int zapper_mouse = 1;
    int zapper_crosshair = 1;
    int loaded = 0;
};
NesBindings g_nes;

const char* file_or_default(const char* path) { return path && *path ? path : "keybinds.ini"; }

void set_defaults() {
    g_nes.zapper_mouse = 1;
    g_nes.zapper_crosshair = 1;
    // The default table fills 16 of the 32 entries, so the other two players are zeroed first.
    memset(g_nes.keys, 0, sizeof g_nes.keys);
    memcpy(g_nes.keys, kDefaultKeys, sizeof kDefaultKeys);
    memcpy(g_nes.camera, kCameraDefaults, sizeof kCameraDefaults);
    memset(g_nes.camera_found, 0, sizeof g_nes.camera_found);
}

void load_once(const char* path) {
    if (!g_nes.loaded) hdk_nes_keybinds_load(path);
}

}  // namespace

// Overlays the file on the current state without setting defaults or the loaded flag;
// hdk_nes_keybinds_load does both around it.
void hdk_nes_keybinds_read(const char* path) {
    std::string text;
    if (bind_file_read(file_or_default(path), &text) != BindRead::ok) return;
    enum { kNone, kPlayer, kZapper, kCamera } section = kNone;
    int player = 0;
    for (const std::string& line : bind_setting_lines(text, HDK_BIND_LINE_MAX)) {
        if (line[0] == '[') {
            std::string name = bind_section_name(line);
            // Cleared at each header, so that lines under an unknown section, such as [gamepad1],
            // are not taken for keys of the section before it.
            section = kNone;
            // Accepts "player1" to "player4"; "player3" selects index 2, while "player5" and
            // "player10" are skipped with their lines.
            if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
                section = kPlayer;
                player = name[6] - '1';
            } else if (name == "zapper") {
                section = kZapper;
            } else if (name == "camera") {
                section = kCamera;
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || section == kNone) continue;
        std::string key = bind_lower(bind_trim_space_right(line.substr(0, eq)), std::string::npos);
        std::string value = bind_trim_space(line.substr(eq + 1));
        if (section == kPlayer) {
            for (int b = 0; b < HDK_NES_BUTTONS; ++b)
                if (key == kButtons[b]) g_nes.keys[player][b] = hdk_key_name_to_scancode(value.c_str());
        } else if (section == kZapper) {
            std::string v = bind_lower(value, 15);
            // Any other word, an empty value included, switches the option off.
            int on = v == "true" || v == "1" || v == "yes";
            if (key == "mouse") g_nes.zapper_mouse = on;
            else if (key == "crosshair") g_nes.zapper_crosshair = on;
        } else {
            for (int c = 0; c < HDK_NES_CAMERA_KEYS; ++c) {
                if (key != kCameraNames[c]) continue;
                g_nes.camera[c] = hdk_key_name_to_scancode(value.c_str());
                // Set for an assignment whatever its value, so a key the file mentions is not
                // overwritten by the default afterwards.
                g_nes.camera_found[c] = 1;
            }
        }
    }
}

// Writes from memory without loading, so the state must be filled beforehand, as
// hdk_nes_keybinds_load does with set_defaults.
int hdk_nes_keybinds_write(const char* path) {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    char line[128];
    for (int p = 0; p < 2; ++p) {
        snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        // Gives the lines a, b, select, start, up, down, left, right.
        for (int b : kWriteOrder) {
            snprintf(line, sizeof line, "%s = %s\n", kButtons[b], hdk_key_file_name(g_nes.keys[p][b]));
            out += line;
        }
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (g_nes.zapper_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (g_nes.zapper_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n"
           "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int c = 0; c < HDK_NES_CAMERA_KEYS; ++c) {
        snprintf(line, sizeof line, "%s = %s\n", kCameraNames[c], hdk_key_file_name(g_nes.camera[c]));
        out += line;
    }
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on a standard gamepad layout).\n"
           "\n";
    // These sections are fixed text, so a whole-file write does not carry over edits made to them.
    // Loading calls the writer just for a file that does not exist.
    for (int n = 1; n <= 2; ++n) {
        snprintf(line, sizeof line, "[gamepad%d]\n", n);
        out += line;
        out += "a = a,b\n"
               "b = x,y\n"
               "select = back\n"
               "start = start\n"
               "up = dpup\n"
               "down = dpdown\n"
               "left = dpleft\n"
               "right = dpright\n"
               "deadzone = 16000\n"
               "analog = true\n"
               "\n";
    }
    return bind_file_write(file_or_default(path), out) ? 1 : 0;
}

// Defaults come first because the read replaces just what the file assigns. If the file exists but
// can't be read, no camera key is marked as found, yet hdk_ini_set_value leaves such a file alone
// and the defaults stay in use.
void hdk_nes_keybinds_load(const char* path) {
    const char* file = file_or_default(path);
    set_defaults();
    if (platform_file_exists(file)) {
        hdk_nes_keybinds_read(file);
        // An older file gains the camera section, one key at a time.
        for (int c = 0; c < HDK_NES_CAMERA_KEYS; ++c)
            if (!g_nes.camera_found[c]) hdk_ini_set_value(file, "camera", kCameraNames[c], hdk_key_file_name(kCameraDefaults[c]));
    } else {
        hdk_nes_keybinds_write(file);
    }
    // Set last and whatever the file operations returned, so a failure does not repeat the load at
    // each query.
    g_nes.loaded = 1;
}

int hdk_nes_keybinds_get(const char* path, int player, int button) {
    load_once(path);
    // Returns 0 for a bad index, the same value an unassigned key of player 3 or 4 has.
    if (player < 0 || player >= HDK_NES_PLAYERS || button < 0 || button >= HDK_NES_BUTTONS) return 0;
    return g_nes.keys[player][button];
}

void hdk_nes_keybinds_reset_player(const char* path, int player) {
    load_once(path);
    if (player < 0 || player >= HDK_NES_PLAYERS) return;
    // Index 2 or 3 has no default row, so the reset clears those players' keys instead of reading
    // past the table.
    for (int b = 0; b < HDK_NES_BUTTONS; ++b) g_nes.keys[player][b] = player < 2 ? kDefaultKeys[player][b] : 0;
    char section[16];
    snprintf(section, sizeof section, "player%d", player + 1);
    // Each button is one in-place rewrite of the file, eight in all; a missing section is appended
    // by the first of them.
    for (int b = 0; b < HDK_NES_BUTTONS; ++b)
        hdk_ini_set_value(file_or_default(path), section, kButtons[b], hdk_key_file_name(g_nes.keys[player][b]));
}

int hdk_nes_camera_key_get(const char* path, int index) {
    load_once(path);
    return index >= 0 && index < HDK_NES_CAMERA_KEYS ? g_nes.camera[index] : 0;
}

// Loading first matters: a load after the copy would put the file's old keys back into memory.
void hdk_nes_camera_keys_reset(const char* path) {
    load_once(path);
    memcpy(g_nes.camera, kCameraDefaults, sizeof kCameraDefaults);
    for (int c = 0; c < HDK_NES_CAMERA_KEYS; ++c)
        hdk_ini_set_value(file_or_default(path), "camera", kCameraNames[c], hdk_key_file_name(g_nes.camera[c]));
}

void hdk_nes_set_zapper_options(const char* path, int mouse, int crosshair) {
    // Reduced to 0 or 1. Memory and file receive the same values, so a later load reads back what
    // is set here.
    g_nes.zapper_mouse = mouse != 0;
    g_nes.zapper_crosshair = crosshair != 0;
    hdk_ini_set_value(file_or_default(path), "zapper", "mouse", g_nes.zapper_mouse ? "true" : "false");
    hdk_ini_set_value(file_or_default(path), "zapper", "crosshair", g_nes.zapper_crosshair ? "true" : "false");
}

// Just drops the flag; the next load sets the defaults anew before reading.
void hdk_nes_keybinds_unload() { g_nes.loaded = 0; }
