// The handheld family's key bindings: reading them once, removing duplicates, binding
// one key to one button, writing, reset and unload.
#include "launcher/bind_gb.h"

#include "launcher/bind_file.h"
#include "launcher/launcher_limits.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps one table of scancodes, by input and slot, in the static g_gb and carries it to and from
// the preferences file. The get, set and reset calls go through load_once, so the path decides
// what is loaded only on the first call after start or unload; later calls work on memory. The
// read, dedupe, unbind and write functions act on the table as it stands and do not load it. The
// order of kInputs is the input index, and the rows of kDefaults must follow it.
const char* const kInputs[HDK_GB_INPUTS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Arrows and W S A D, Z/J, X/K, Return, Backspace/"Right Shift".
const int kDefaults[HDK_GB_INPUTS][HDK_GB_SLOTS] = {
    {82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229},
};
// Inclusive: hdk_gb_keys_set takes 511 and ignores 512.
constexpr int kMaxScancode = 511;

struct GbKeys {
    // 0 means no key in that slot.
    int keys[HDK_GB_INPUTS][HDK_GB_SLOTS];
    int loaded;
};
GbKeys g_gb;

// Reader and writer both get their names here, so they agree: input 4, slot 1 is "keyboard.a.1".
std::string binding_name(int input, int slot) {
    char buf[48];
    snprintf(buf, sizeof buf, "keyboard.%s.%d", kInputs[input], slot);
    return buf;
}

// Defaults go in first, so a slot the file does not mention keeps its default, and a missing file
// leaves them all. The flag is set even then, so the file is not tried again until unload.
void load_once(const char* path, bool dedupe) {
    if (g_gb.loaded) return;
    memcpy(g_gb.keys, kDefaults, sizeof kDefaults);
    if (path) hdk_gb_keys_read(path);
    if (dedupe) hdk_gb_keys_dedupe();
    g_gb.loaded = 1;
}

}  // namespace

void hdk_gb_keys_read(const char* path) {
    if (!path) return;
    std::string text;
    if (bind_file_read(path, &text) != BindRead::ok) return;
    for (const std::string& raw : bind_lines_buffered(text, HDK_BIND_LINE_MAX)) {
        std::string line = raw.substr(bind_skip_blanks(raw));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = bind_trim_space_right(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        value = bind_trim_space_right(value.substr(bind_skip_blanks(value)));
        for (int i = 0; i < HDK_GB_INPUTS; ++i)
            for (int s = 0; s < HDK_GB_SLOTS; ++s) {
                if (name != binding_name(i, s)) continue;
                // strtol gives 0 when no digits follow "key:", which unbinds the slot. A value
                // that is neither form leaves the slot as it was.
                if (value.compare(0, 4, "key:") == 0) g_gb.keys[i][s] = static_cast<int>(strtol(value.c_str() + 4, nullptr, 10));
                else if (value == "none") g_gb.keys[i][s] = 0;
            }
    }
}

void hdk_gb_keys_dedupe() {
    // For each key held more than once, the keeper is the slot the player chose it for (not its
    // default there), then slot 0 before slot 1, then the lower input.
    for (int i = 0; i < HDK_GB_INPUTS; ++i)
        for (int s = 0; s < HDK_GB_SLOTS; ++s) {
            int key = g_gb.keys[i][s];
            // Unbound slots all share 0, so 0 is not a duplicate.
            if (key == 0) continue;
            int best_i = -1, best_s = -1, best_rank = 1 << 30;
            for (int j = 0; j < HDK_GB_INPUTS; ++j)
                for (int t = 0; t < HDK_GB_SLOTS; ++t) {
                    if (g_gb.keys[j][t] != key) continue;
                    // The lowest rank wins, and the weights keep the three rules from mixing. If
                    // key 26 is held by "up" slot 1, its default, and by "a" slot 0, the ranks are
                    // 1000 + 100 + 0 = 1100 and 0 + 0 + 4 = 4, so "a" keeps it and "up" slot 1
                    // becomes 0.
                    int rank = (kDefaults[j][t] == key ? 1 : 0) * 1000 + t * 100 + j;
                    if (rank < best_rank) {
                        best_rank = rank;
                        best_i = j;
                        best_s = t;
                    }
                }
            for (int j = 0; j < HDK_GB_INPUTS; ++j)
                for (int t = 0; t < HDK_GB_SLOTS; ++t)
                    if (g_gb.keys[j][t] == key && (j != best_i || t != best_s)) g_gb.keys[j][t] = 0;
        }
}

void hdk_gb_keys_unbind_other(int scancode, int input, int slot) {
    if (scancode == 0) return;
    for (int j = 0; j < HDK_GB_INPUTS; ++j)
        for (int t = 0; t < HDK_GB_SLOTS; ++t)
            if ((j != input || t != slot) && g_gb.keys[j][t] == scancode) g_gb.keys[j][t] = 0;
}

// A missing file reads as empty text, so the write creates it with the sixteen binding lines.
// Lines of other names go back in their old order.
int hdk_gb_keys_write(const char* path) {
    if (!path) return 0;
    std::string text;
    if (bind_file_read(path, &text) == BindRead::unreadable) return 0;
    std::vector<std::string> lines = bind_lines_split(text);
    for (int i = 0; i < HDK_GB_INPUTS; ++i)
        for (int s = 0; s < HDK_GB_SLOTS; ++s) {
            std::string name = binding_name(i, s);
            char line[80];
            if (g_gb.keys[i][s]) snprintf(line, sizeof line, "%s=key:%d", name.c_str(), g_gb.keys[i][s]);
            else snprintf(line, sizeof line, "%s=none", name.c_str());
            bool replaced = false;
            for (std::string& existing : lines)
                if (!replaced && bind_line_assigns(existing, 0, name, false)) {
                    existing = line;
                    replaced = true;
                }
            if (!replaced) lines.push_back(line);
        }
    return bind_file_write_lines(path, lines) ? 1 : 0;
}

// Returns 0 both for an unbound slot and for an input or slot out of range.
int hdk_gb_keys_get(const char* path, int input, int slot) {
    load_once(path, true);
    if (input < 0 || input >= HDK_GB_INPUTS || slot < 0 || slot >= HDK_GB_SLOTS) return 0;
    return g_gb.keys[input][slot];
}

// Arguments are checked before loading, so a bad call neither loads nor writes. Scancode 0 is
// accepted and unbinds the slot.
void hdk_gb_keys_set(const char* path, int input, int slot, int scancode) {
    if (input < 0 || input >= HDK_GB_INPUTS || slot < 0 || slot >= HDK_GB_SLOTS || scancode < 0 ||
        scancode > kMaxScancode)
        return;
    load_once(path, true);
    hdk_gb_keys_unbind_other(scancode, input, slot);
    g_gb.keys[input][slot] = scancode;
    if (path) hdk_gb_keys_write(path);
}

void hdk_gb_keys_reset(const char* path) {
    // Duplicates need no clearing, as the table is overwritten next. Loading still matters: it
    // sets the flag, so a later get does not load over the defaults.
    load_once(path, false);
    memcpy(g_gb.keys, kDefaults, sizeof kDefaults);
    if (path) hdk_gb_keys_write(path);
}

// The old keys stay in the table until the next load, which starts by copying the defaults over
// them.
void hdk_gb_keys_unload() { g_gb.loaded = 0; }
