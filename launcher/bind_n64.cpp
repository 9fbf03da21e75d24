// The N64-family input file: parsing its fields per device, describing a binding,
// writing, reset of one device, and unload.
#include "launcher/bind_n64.h"

#include "launcher/bind_file.h"
#include "launcher/launcher_limits.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Holds one table of bindings for the whole process and moves it to and from a text file. A read
// lays down the defaults, then lets single lines of the file replace single slots. The getter and
// the reset trigger that read on first use; after that the path they are given no longer selects
// what is loaded until an unload. A reset changes the table first and then has the writer render
// all of it, in the same field syntax the parser accepts.
const char* const kDevices[HDK_N64_DEVICES] = {"kb", "pad"};
const char* const kInputs[HDK_N64_INPUTS] = {
    "A", "B", "Z", "START", "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L", "R",
    "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT",
};
// The position is the kind number stored in N64Binding, for the parser and the writer alike, so
// reordering the names would change the meaning of bindings in memory and in kDefaults.
const char* const kKinds[] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

constexpr N64Binding kUnbound = {0, -1};
constexpr int kKey = 1, kButton = 2, kAxisPlus = 3, kAxisMinus = 4;

// [device][input][slot]. Keyboard: X Z "Left Shift"/Space Return/"Keypad Enter", the arrows,
// Q E, I K J L for the C buttons, W S A D for the stick. Gamepad: SDL's positional buttons and
// axes (0 left x, 1 left y, 2 right x, 3 right y, 4 and 5 the triggers).
const N64Binding kDefaults[HDK_N64_DEVICES][HDK_N64_INPUTS][HDK_N64_SLOTS] = {
    {
        {{kKey, 27}, kUnbound}, {{kKey, 29}, kUnbound}, {{kKey, 225}, {kKey, 44}}, {{kKey, 40}, {kKey, 88}},
        {{kKey, 82}, kUnbound}, {{kKey, 81}, kUnbound}, {{kKey, 80}, kUnbound}, {{kKey, 79}, kUnbound},
        {{kKey, 20}, kUnbound}, {{kKey, 8}, kUnbound},  {{kKey, 12}, kUnbound}, {{kKey, 14}, kUnbound},
        {{kKey, 13}, kUnbound}, {{kKey, 15}, kUnbound}, {{kKey, 26}, kUnbound}, {{kKey, 22}, kUnbound},
        {{kKey, 4}, kUnbound},  {{kKey, 7}, kUnbound},
    },
    {
        {{kButton, 0}, kUnbound},     {{kButton, 1}, kUnbound},     {{kAxisPlus, 4}, {kAxisPlus, 5}},
        {{kButton, 6}, kUnbound},     {{kButton, 11}, kUnbound},    {{kButton, 12}, kUnbound},
        {{kButton, 13}, kUnbound},    {{kButton, 14}, kUnbound},    {{kButton, 9}, kUnbound},
        {{kButton, 10}, kUnbound},    {{kAxisMinus, 3}, kUnbound},  {{kAxisPlus, 3}, kUnbound},
        {{kAxisMinus, 2}, kUnbound},  {{kAxisPlus, 2}, kUnbound},   {{kAxisMinus, 1}, kUnbound},
        {{kAxisPlus, 1}, kUnbound},   {{kAxisMinus, 0}, kUnbound},  {{kAxisPlus, 0}, kUnbound},
    },
};

struct N64Table {
    N64Binding bindings[HDK_N64_DEVICES][HDK_N64_INPUTS][HDK_N64_SLOTS];
    // Set even when the file could not be read, so defaults stay in force without another try at
    // each call.
    int loaded;
};
N64Table g_n64;

const char* file_or_default(const char* path) { return path && *path ? path : "input.cfg"; }

void read_once(const char* path) {
    if (!g_n64.loaded) hdk_n64_input_read(path);
}

// Exact, case-sensitive match; "start" does not find "START".
int index_of(const char* const* names, int count, const std::string& name) {
    for (int i = 0; i < count; ++i)
        if (name == names[i]) return i;
    return -1;
}

}  // namespace

// Splits at the first colon: "axis+:4" gives kind 3 and number 4. On failure the target is left
// untouched, which lets the reader skip a bad line without losing the slot's earlier binding.
int hdk_n64_input_parse_field(const char* text, N64Binding* out) {
    if (!text) return 0;
    const char* colon = strchr(text, ':');
    if (!colon) return 0;
    int number = 0;
    if (sscanf(colon + 1, "%d", &number) != 1) return 0;
    int kind = index_of(kKinds, 8, std::string(text, static_cast<size_t>(colon - text)));
    // Rejects an unknown name (-1) and also "none" with a number (0), so a parsed binding has a
    // kind from 1 to 7.
    if (kind < 1) return 0;
    if (out) *out = {kind, number};
    return 1;
}

// Discards the table in memory, unsaved changes included, before the file is looked at. An input
// the file doesn't mention therefore keeps its default.
void hdk_n64_input_read(const char* path) {
    memcpy(g_n64.bindings, kDefaults, sizeof kDefaults);
    g_n64.loaded = 1;
    std::string text;
    if (bind_file_read(file_or_default(path), &text) != BindRead::ok) return;
    for (std::string line : bind_lines_buffered(text, HDK_BIND_LINE_MAX)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string left = line.substr(0, eq);
        // The first dot ends the device and the last one starts the slot: "kb.DPAD_UP.0" gives
        // "kb", "DPAD_UP" and 0. A single dot makes the two positions equal, and the line is
        // skipped.
        size_t first = left.find('.'), last = left.rfind('.');
        if (first == std::string::npos || first == last) continue;
        int device = index_of(kDevices, HDK_N64_DEVICES, left.substr(0, first));
        int input = index_of(kInputs, HDK_N64_INPUTS, left.substr(first + 1, last - first - 1));
        int slot = -1;
        if (device < 0 || input < 0 || sscanf(left.c_str() + last + 1, "%d", &slot) != 1 || slot < 0 || slot > 1)
            continue;
        std::string field = line.substr(eq + 1);
        N64Binding binding = kUnbound;
        // "none" has no colon, so the parser would refuse it; tested beforehand, it stores the
        // unbound value.
        if (field != "none" && !hdk_n64_input_parse_field(field.c_str(), &binding)) continue;
        // Slot 0 also clears slot 1 because the writer leaves out unbound slots. Z has 225 and 44
        // by default; a file with just "kb.Z.0=key:27" must not bring 44 back. The slot 1 line
        // therefore has to follow the slot 0 line, as the writer orders them.
        g_n64.bindings[device][input][slot] = binding;
        // A slot-0 line starts the input afresh.
        if (slot == 0) g_n64.bindings[device][input][1] = kUnbound;
    }
}

void hdk_n64_input_get(const char* path, int device, int input, int slot, int* kind_out, int* code_out) {
    // The outputs hold the unbound pair before the range check, so a bad index reads as unbound.
    if (kind_out) *kind_out = 0;
    if (code_out) *code_out = -1;
    if (device < 0 || device >= HDK_N64_DEVICES || input < 0 || input >= HDK_N64_INPUTS || slot < 0 ||
        slot >= HDK_N64_SLOTS)
        return;
    read_once(path);
    const N64Binding& b = g_n64.bindings[device][input][slot];
    if (kind_out) *kind_out = b.kind;
    if (code_out) *code_out = b.code;
}

void hdk_n64_input_describe(int kind, int code, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    static const char* const kButtons[] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start", "L3",
                                           "R3", "LB", "RB",       "D-Pad Up",   "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kPlus[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kMinus[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    switch (kind) {
        case 1: {
            // Codes outside SDL's table never reach SDL; 600 is shown as "Key 600", as is a
            // scancode SDL has no name for, with its own number.
            const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
            if (name && *name) snprintf(out, out_size, "%s", name);
            else snprintf(out, out_size, "Key %d", code);
            break;
        }
        case 2: snprintf(out, out_size, "%s", code >= 0 && code <= 14 ? kButtons[code] : "Button"); break;
        case 3: snprintf(out, out_size, "%s", code >= 0 && code <= 5 ? kPlus[code] : "Axis+"); break;
        case 4: snprintf(out, out_size, "%s", code >= 0 && code <= 5 ? kMinus[code] : "Axis-"); break;
        case 5: snprintf(out, out_size, "Btn %d", code); break;
        case 6: snprintf(out, out_size, "Axis %d+", code); break;
        case 7: snprintf(out, out_size, "Axis %d-", code); break;
        default: snprintf(out, out_size, "%s", "\xE2\x80\x94"); break;
    }
}

// Renders the table as it stands and does not load it, so a read must come first.
int hdk_n64_input_write(const char* path) {
    std::string out =
        "# Glimmerfen input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    // The longest line, "pad.STICK_RIGHT.1=joyaxis+:" with an eleven-character number and the
    // newline, takes 39 characters.
    char line[96];
    for (int d = 0; d < HDK_N64_DEVICES; ++d)
        for (int i = 0; i < HDK_N64_INPUTS; ++i)
            for (int s = 0; s < HDK_N64_SLOTS; ++s) {
                const N64Binding& b = g_n64.bindings[d][i][s];
                if (b.kind <= 0 || b.kind > 7) continue;
                snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevices[d], kInputs[i], s, kKinds[b.kind], b.code);
                out += line;
            }
    return bind_file_write(file_or_default(path), out) ? 1 : 0;
}

void hdk_n64_input_reset_device(const char* path, int device) {
    // The whole table is written below, so the other device's bindings must be loaded before this
    // one's are replaced.
    read_once(path);
    if (device < 0 || device >= HDK_N64_DEVICES) return;
    memcpy(g_n64.bindings[device], kDefaults[device], sizeof kDefaults[device]);
    hdk_n64_input_write(path);
}

// The table keeps its contents; the next read overwrites them.
void hdk_n64_input_unload() { g_n64.loaded = 0; }
