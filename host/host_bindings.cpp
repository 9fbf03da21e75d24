// Key and gamepad bindings: the default keymap, parsing key and button lists from the
// config, and looking up which command or pad button a key or button drives.
#include "host/host_bindings.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_env.h"
#include "host/host_limits.h"
#include "host/host_text.h"
#include "host/host_bindings_run.h"
#include "platform/platform.h"
#include "base/log.h"
#include "base/text_util.h"

// Each row ties a config name to a run of command numbers: the first number, then how many. "Load"
// at 25 with 20 entries covers commands 25 to 44. The row's position matters too, since row_named
// is indexed by it and the defaults start from row 1, passing over "Null".
const KeyTableRow kKeyTable[kKeyTableRows] = {
    {"Null", 0, 65535},        {"Controls", 1, 12},       {"ControlsP2", 13, 12},    {"ControlsP3", 81, 12},
    {"ControlsP4", 93, 12},    {"ControlsP5", 105, 12},   {"ControlsP6", 117, 12},   {"ControlsP7", 129, 12},
    {"ControlsP8", 141, 12},   {"Load", 25, 20},          {"Save", 45, 20},          {"Fullscreen", 65, 1},
    {"Reset", 66, 1},          {"Pause", 67, 1},          {"PauseDimmed", 68, 1},    {"Turbo", 69, 1},
    {"WindowBigger", 70, 1},   {"WindowSmaller", 71, 1},  {"VolumeUp", 75, 1},       {"VolumeDown", 76, 1},
    {"DisplayPerf", 72, 1},    {"ToggleRenderer", 73, 1}, {"ToggleWidescreen", 74, 1}, {"SaveStateMenu", 77, 1},
    {"Rewind", 78, 1},         {"Screenshot", 79, 1},     {"OpenLauncher", 80, 1},   {"ToggleVSync", 153, 1},
    {"ToggleFrameBlend", 154, 1}, {"ToggleRunAhead", 155, 1},
};

// Compares without regard to case and gives the row's index, which serves both kKeyTable and
// row_named; -1 means the name is not a binding row.
int key_table_find(const char* name) {
    for (int i = 0; i < kKeyTableRows; ++i)
        if (text_ieq(name, kKeyTable[i].name)) return i;
    return -1;
}

namespace {

constexpr int kBuckets = BindingsRun::kBuckets;
constexpr int kPadSlots = BindingsRun::kPadSlots;
using KeyBinding = BindingsRun::Key;
using PadBinding = BindingsRun::Pad;


// A key without a code stays 0 even when modifiers are given, so 0 can mean "no key" wherever a
// code is stored.
uint16_t key_of(int32_t keycode, uint16_t modifiers) {
    uint16_t code = key_code_from_sdl(keycode);
    return code ? static_cast<uint16_t>(code | modifiers) : 0;
}

// Fills the default keys once per run record. config_use_alternate_keys and
// config_enable_launcher_hotkey change entries afterwards, and config_keymap_add_defaults calls
// this again; without the early return that later call would put the standard keys back over their
// changes.
void build_defaults() {
    BindingsRun& b = bindings_run();
    if (b.defaults_ready) return;
    b.defaults_ready = true;
    const int32_t controls[12] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RSHIFT, SDLK_RETURN,
                                  SDLK_x,  SDLK_z,    SDLK_s,    SDLK_a,     SDLK_c,      SDLK_v};
    // default_keys is indexed by command number, so the twelve controls land on 1 to 12, the
    // "Controls" row of kKeyTable, in that row's order.
    for (int i = 0; i < 12; ++i) b.default_keys[1 + i] = key_of(controls[i], 0);
    // Relies on F1 to F10 having consecutive SDL keycodes. Only the first ten of the twenty load
    // and save slots get a key here, the save slot on Shift plus the load slot's key.
    for (int i = 0; i < 10; ++i) {
        b.default_keys[kCmdLoad0 + i] = key_of(SDLK_F1 + i, 0);
        b.default_keys[kCmdSave0 + i] = key_of(SDLK_F1 + i, kKeyCodeShift);
    }
    b.default_keys[kCmdFullscreen] = key_of(SDLK_RETURN, kKeyCodeAlt);
    b.default_keys[kCmdReset] = key_of(SDLK_r, kKeyCodeCtrl);
    b.default_keys[kCmdPause] = key_of(SDLK_p, kKeyCodeShift);
    b.default_keys[kCmdPauseDimmed] = key_of(SDLK_p, 0);
    b.default_keys[kCmdTurbo] = key_of(SDLK_TAB, 0);
    b.default_keys[kCmdDisplayPerf] = key_of(SDLK_f, 0);
    // 73 and 74 are the commands of the ToggleRenderer and ToggleWidescreen rows in kKeyTable.
    b.default_keys[73] = key_of(SDLK_r, 0);
    b.default_keys[74] = key_of(SDLK_w, kKeyCodeAlt);
    b.default_keys[kCmdVolumeUp] = key_of(SDLK_KP_PLUS, 0);
    b.default_keys[kCmdVolumeDown] = key_of(SDLK_KP_MINUS, 0);
    b.default_keys[kCmdSaveStateMenu] = key_of(SDLK_F11, 0);
    b.default_keys[kCmdRewind] = key_of(SDLK_F12, 0);
}

// One range test is enough because the twenty save commands follow directly on the twenty load
// commands.
bool is_load_or_save(int command) { return command >= kCmdLoad0 && command <= kCmdSave0 + 19; }
bool is_menu_key(int command) { return command == kCmdSaveStateMenu || command == kCmdRewind; }

// Gamepad button names, tried in this order as prefixes (case-insensitive).
const struct { const char* name; int button; } kPadButtons[] = {
    {"Back", 4},      {"Guide", 5},       {"Start", 6},       {"L3", 7},          {"R3", 8},
    {"L1", 9},        {"R1", 10},         {"DpadUp", 11},     {"DpadDown", 12},   {"DpadLeft", 13},
    {"DpadRight", 14}, {"L2", 15},        {"R2", 16},         {"Lb", 9},          {"Rb", 10},
    {"A", 0},         {"B", 1},           {"X", 2},           {"Y", 3},
};

// Reads one button name at *p; blanks may follow. -1 when no name matches.
int parse_pad_button(const char*& p) {
    // The first matching prefix wins, so longer names must come before their own beginnings: with
    // "B" ahead of "Back", the text "Back" would be read as B and leave "ack" behind.
    for (const auto& b : kPadButtons) {
        if (text_iprefix(p, b.name)) {
            p += strlen(b.name);
            while (*p == ' ' || *p == '\t') ++p;
            return b.button;
        }
    }
    return -1;
}

// Empty items are kept, because an item's position selects its command: "a,,b" gives three tokens
// and b stays third. Leading blanks are dropped and trailing ones stay in the token. Null is read
// as an empty text and gives one empty token.
std::vector<std::string> split_commas(const char* value) {
    std::vector<std::string> tokens;
    std::string current;
    const char* p = value ? value : "";
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        const char* start = p;
        while (*p && *p != ',') ++p;
        tokens.emplace_back(start, static_cast<size_t>(p - start));
        if (!*p) break;
        ++p;
    }
    return tokens;
}

// Takes a row's first command and gives the zero-based player, or -1 for a row that is not a
// control row. Players three to eight sit apart from the first two: 81 gives 2, 93 gives 3 and 141
// gives (141 - 81) / 12 + 2 = 7.
int pad_row_player(int first) {
    if (first >= 1 && first <= 12) return 0;
    if (first >= 13 && first <= 24) return 1;
    if (first >= 81 && first <= 141) return (first - 81) / 12 + 2;
    return -1;
}

}  // namespace

// Packs an SDL keycode into 16 bits: the low nine bits plus one flag that stands for SDL's
// scancode bit. F1, 0x4000003A in SDL, becomes 0x3A with kKeyCodeScancode. A keycode with any
// other bit set cannot be held and gives 0.
uint16_t key_code_from_sdl(int32_t keycode) {
    uint32_t k = static_cast<uint32_t>(keycode);
    if (k & ~(0x1FFu | SDLK_SCANCODE_MASK)) return 0;
    uint16_t code = static_cast<uint16_t>(k & 0x1FF);
    if (k & SDLK_SCANCODE_MASK) code |= kKeyCodeScancode;
    return code;
}

// The first binding of a key stands. False means the code was 0 or the key was already taken; true
// covers a new entry, a displaced slot and a slot request quietly dropped in favour of a menu key.
bool config_keymap_add(uint16_t key_code, int command) {
    BindingsRun& b = bindings_run();
    if (key_code == 0) return false;
    // Growing must happen before the chain is walked: link may point into b.keys, and a
    // reallocation by the push_back below would leave it dangling. Reserving at each multiple of
    // 256 leaves room for the next 256 entries.
    if (b.keys.size() % 256 == 0) {
        // The table grows in steps of 256; a step taken beyond 10000 entries is fatal.
        if (b.keys.size() > static_cast<size_t>(kKeyBindingLimit)) host_fatal("Too many keys");
        b.keys.reserve(b.keys.size() + 256);
    }
    int bucket = key_code % kBuckets;
    uint16_t* link = &b.heads[bucket];
    // Links are one-based positions in b.keys, so 0 ends a chain and zeroed heads mean empty
    // buckets.
    while (*link) {
        KeyBinding& entry = b.keys[*link - 1];
        if (entry.key_code == key_code) {
            // The menu keys displace a load or save slot on the same key, never the reverse.
            if (is_menu_key(command) && is_load_or_save(entry.command)) {
                // Changing the command in place keeps the chain intact; the load or save slot
                // simply loses this key.
                entry.command = static_cast<uint16_t>(command);
                return true;
            }
            // Reported as success so that the caller logs no duplicate, although the menu key
            // keeps the binding.
            if (is_menu_key(entry.command) && is_load_or_save(command)) return true;
            return false;
        }
        link = &entry.next;
    }
    b.keys.push_back({key_code, static_cast<uint16_t>(command), 0});
    *link = static_cast<uint16_t>(b.keys.size());
    return true;
}

// Gives the command bound to exactly this key and these modifiers, or 0. Shift+X does not fall
// back to a binding of plain X.
int config_keymap_lookup(int32_t keycode, uint16_t mod) {
    const BindingsRun& b = bindings_run();
    uint16_t code = key_code_from_sdl(keycode);
    if (!code) return 0;
    // A modifier key's own press may arrive with its modifier already set. It is left out for that
    // key, otherwise the default Right Shift control would be searched as Shift+Right Shift and
    // missed.
    if ((mod & KMOD_SHIFT) && keycode != SDLK_LSHIFT && keycode != SDLK_RSHIFT) code |= kKeyCodeShift;
    if ((mod & KMOD_CTRL) && keycode != SDLK_LCTRL && keycode != SDLK_RCTRL) code |= kKeyCodeCtrl;
    if ((mod & KMOD_ALT) && keycode != SDLK_LALT && keycode != SDLK_RALT) code |= kKeyCodeAlt;
    for (uint16_t i = b.heads[code % kBuckets]; i; i = b.keys[i - 1].next)
        if (b.keys[i - 1].key_code == code) return b.keys[i - 1].command;
    return 0;
}

// Binds the list's items to consecutive commands, or all of them to one command when count is 1,
// so "Pause" can have several keys. With first at 0 each item gets command 0: the key then counts
// as taken, and a later default for it is refused.
void config_parse_key_list(const char* value, int first, int count) {
    std::vector<std::string> tokens = split_commas(value);
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (count != 1 && static_cast<int>(k) >= count) break;
        int command = first == 0 ? 0 : (count == 1 ? first : first + static_cast<int>(k));
        const std::string& token = tokens[k];
        // A skipped item still uses up its position, so in "Up,None,Left" the third item keeps the
        // third command.
        if (token.empty() || text_ieq(token.c_str(), "None") || text_ieq(token.c_str(), "(unbound)")) continue;
        const char* name = token.c_str();
        uint16_t mods = 0;
        // Modifier prefixes may come in any order; what is left after them is handed to SDL as the
        // key name.
        for (;;) {
            if (text_iprefix(name, "Shift+")) { mods |= kKeyCodeShift; name += 6; }
            else if (text_iprefix(name, "Ctrl+")) { mods |= kKeyCodeCtrl; name += 5; }
            else if (text_iprefix(name, "Alt+")) { mods |= kKeyCodeAlt; name += 4; }
            else break;
        }
        SDL_Keycode key = SDL_GetKeyFromName(name);
        if (key == SDLK_UNKNOWN) {
            log_warn("host_bindings", "Unknown key: '%s'\n", text_quote(name).c_str());
            continue;
        }
        // Commands 31 and 32 are the seventh and eighth load slots (25 + 6 and 25 + 7). With the
        // alternate keys F7 and F8 belong to the menu keys, so a config that lists them plainly
        // for these slots is moved to F11 and F12.
        if (bindings_run().alternate && mods == 0) {
            if (key == SDLK_F7 && command == 31) key = SDLK_F11;
            else if (key == SDLK_F8 && command == 32) key = SDLK_F12;
        }
        // Shift must be the sole modifier, so Ctrl+Shift+= stays as written.
        if (mods == kKeyCodeShift) {
            // Older defaults put the volume on Shift+= and Shift+-; they move to the keypad.
            if (key == SDLK_EQUALS && command == kCmdVolumeUp) {
                key = SDLK_KP_PLUS;
                mods = 0;
                bindings_run().volume_migrated = true;
            } else if (key == SDLK_MINUS && command == kCmdVolumeDown) {
                key = SDLK_KP_MINUS;
                mods = 0;
                bindings_run().volume_migrated = true;
            }
        }
        // The code is tested before the modifiers are merged in: a 0 combined with Shift would no
        // longer be 0 and would enter the table as a key.
        uint16_t code = key_code_from_sdl(key);
        if (!code || !config_keymap_add(static_cast<uint16_t>(code | mods), command))
            log_warn("host_bindings", "Duplicate key: '%s'\n", text_quote(name).c_str());
    }
}

// A named row gets no defaults, even if its list is empty, so "Pause =" leaves that command
// without a key. The range check lets a failed key_table_find pass through harmlessly.
void config_keymap_mark_named(int row) {
    if (row >= 0 && row < kKeyTableRows) bindings_run().row_named[row] = true;
}

// Runs after the config's lists, since the first binding of a key stands and a default then cannot
// take a key the config uses. The exception is a menu key's default, which still displaces a load
// or save slot on the same key.
void config_keymap_add_defaults() {
    BindingsRun& b = bindings_run();
    build_defaults();
    for (int row = 1; row < kKeyTableRows; ++row) {
        if (b.row_named[row]) continue;
        for (int i = 0; i < kKeyTable[row].count; ++i) {
            int command = kKeyTable[row].first + i;
            // Command numbers in kKeyTable end at 155. Those with no default hold 0 and are passed
            // over.
            if (command < 156 && b.default_keys[command]) config_keymap_add(b.default_keys[command], command);
        }
    }
}

// Adds a binding for one button of one player, where the slot is player * 17 + button and required
// is a bit mask of the buttons that must be held with it. A slot out of range is ignored.
void config_gamepad_map_add(int slot, uint32_t required, int command) {
    BindingsRun& b = bindings_run();
    if (slot < 0 || slot >= kPadSlots) return;
    if (b.pads.size() % 64 == 0) {
        if (b.pads.size() > static_cast<size_t>(kPadBindingLimit)) host_fatal("Too many joypad keys");
        b.pads.reserve(b.pads.size() + 64);
    }
    int needed = __builtin_popcount(required);
    b.pads.push_back({required, static_cast<uint16_t>(command), 0});
    uint16_t index = static_cast<uint16_t>(b.pads.size());
    uint16_t* link = &b.pad_heads[slot];
    // Combinations first: insert before the first entry that requires as many buttons or fewer.
    while (*link && __builtin_popcount(b.pads[*link - 1].required) > needed) link = &b.pads[*link - 1].next;
    // Entries with equally many companions end up newest first, so the later of two equal bindings
    // is the one the lookup finds.
    b.pads[index - 1].next = *link;
    *link = index;
}

// Returns the first entry whose companions are all held; other held buttons do not matter. With
// both "L1+A" and "A" bound, pressing A gives the combination while L1 is held and the plain
// binding otherwise.
int config_gamepad_map_lookup(int slot, uint32_t held) {
    const BindingsRun& b = bindings_run();
    if (slot < 0 || slot >= kPadSlots) return 0;
    for (uint16_t i = b.pad_heads[slot]; i; i = b.pads[i - 1].next)
        if ((b.pads[i - 1].required & held) == b.pads[i - 1].required) return b.pads[i - 1].command;
    return 0;
}

// False is returned just for a row out of range; an unreadable item is logged and skipped.
bool config_parse_pad_row(int row, const char* value) {
    if (row < 0 || row >= kKeyTableRows) return false;
    const KeyTableRow& r = kKeyTable[row];
    int player = pad_row_player(r.first);
    // Marked before the list is read, so naming a player's row turns off all that player's
    // defaults even when the list is empty or faulty.
    if (player >= 0) bindings_run().player_named |= static_cast<uint8_t>(1u << player);
    std::vector<std::string> tokens = split_commas(value);
    for (size_t k = 0; k < tokens.size() && static_cast<int>(k) < r.count; ++k) {
        const std::string& token = tokens[k];
        if (token.empty()) continue;
        int command = r.first == 0 ? 0 : r.first + static_cast<int>(k);
        const char* p = token.c_str();
        uint32_t required = 0;
        int button = -1;
        bool bad = false;
        // Each button followed by '+' becomes a companion and the last one is the trigger:
        // "L1+R1+A" gives required = 1 << 9 | 1 << 10 = 0x600 and button 0. Text left after the
        // last name spoils the whole item.
        for (;;) {
            button = parse_pad_button(p);
            if (button < 0) { bad = true; break; }
            if (*p == '+') {
                required |= 1u << button;
                ++p;
                continue;
            }
            if (*p) bad = true;
            break;
        }
        if (bad) {
            log_warn("host_bindings", "Unknown gamepad button: '%s'\n", text_quote(token).c_str());
            continue;
        }
        // Rows that belong to no player, such as "Pause", are bound on the first player's pad.
        config_gamepad_map_add((player < 0 ? 0 : player) * 17 + button, required, command);
    }
    return true;
}

void config_default_gamepad_bindings() {
    BindingsRun& b = bindings_run();
    // Button numbers in the order of the twelve control commands, starting with the four D-pad
    // directions.
    static const int kButtons[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};
    for (int player = 0; player < b.player_count; ++player) {
        if (b.player_named & (1u << player)) continue;
        // Gives the first command of the player's control row, the inverse of pad_row_player:
        // player 2 gives 2 * 12 + 57 = 81 and player 7 gives 141.
        int first = player == 0 ? 1 : player == 1 ? 13 : player * 12 + 57;
        for (int i = 0; i < 12; ++i) config_gamepad_map_add(player * 17 + kButtons[i], 0, first + i);
    }
}

// Keeps the count within 2 to 8; player_named has one bit for each of at most eight players.
void config_set_player_count(int n) { bindings_run().player_count = n < 2 ? 2 : n > 8 ? 8 : n; }
int config_player_count() { return bindings_run().player_count; }

// Swaps the two pairs of keys: the seventh and eighth load slots go to F11 and F12, the menu and
// rewind to F7 and F8. It must run before the key lists are parsed and the defaults added, because
// entries already in the key table are not changed.
void config_use_alternate_keys() {
    BindingsRun& b = bindings_run();
    build_defaults();
    b.alternate = true;
    b.default_keys[kCmdLoad0 + 6] = key_of(SDLK_F11, 0);
    b.default_keys[kCmdLoad0 + 7] = key_of(SDLK_F12, 0);
    b.default_keys[kCmdSaveStateMenu] = key_of(SDLK_F7, 0);
    b.default_keys[kCmdRewind] = key_of(SDLK_F8, 0);
}

// build_defaults gives this command no key. Ctrl+L takes effect at the next
// config_keymap_add_defaults, unless the config names the row.
void config_enable_launcher_hotkey() {
    build_defaults();
    bindings_run().default_keys[kCmdOpenLauncher] = key_of(SDLK_l, kKeyCodeCtrl);
}

bool config_volume_keys_migrated() { return bindings_run().volume_migrated; }
bool config_deadzone_migrated() { return bindings_run().deadzone_migrated; }
void config_set_deadzone_migrated() { bindings_run().deadzone_migrated = true; }

// Heads and entries must be cleared together, since the heads hold positions in b.keys. The
// default keys and the alternate flag are kept for the rebuild.
static void clear_key_table() {
    BindingsRun& b = bindings_run();
    memset(b.heads, 0, sizeof b.heads);
    b.keys.clear();
    memset(b.row_named, 0, sizeof b.row_named);
}

// Clearing player_named lets the defaults return for a player whose row has gone from the config;
// the player count is kept.
static void clear_pad_table() {
    BindingsRun& b = bindings_run();
    memset(b.pad_heads, 0, sizeof b.pad_heads);
    b.pads.clear();
    b.player_named = 0;
}

namespace {

// Both sides are wrapped in separators so that whole names are compared: "F1" is not mistaken for
// part of "F10" or "Shift+F1".
void join_name(std::string* list, const std::string& name) {
    if (name.empty() || (" / " + *list + " / ").find(" / " + name + " / ") != std::string::npos) return;
    if (!list->empty()) *list += " / ";
    *list += name;
}

// Where two names share a number the earlier in the table is given, so button 9 reads "L1" even if
// the config said "Lb".
const char* pad_button_name(int button) {
    for (const auto& b : kPadButtons)
        if (b.button == button) return b.name;
    return "?";
}

}  // namespace

std::string config_keymap_names(int command) {
    std::string names;
    for (const KeyBinding& k : bindings_run().keys) {
        if (k.command != command) continue;
        // Undoes key_code_from_sdl to get back a keycode that SDL can name and the lookup accepts.
        int32_t keycode = k.key_code & 0x1FF;
        if (k.key_code & kKeyCodeScancode) keycode |= SDLK_SCANCODE_MASK;
        uint16_t mod = 0;
        std::string name;
        if (k.key_code & kKeyCodeCtrl) mod |= KMOD_LCTRL, name += "Ctrl+";
        if (k.key_code & kKeyCodeAlt) mod |= KMOD_LALT, name += "Alt+";
        if (k.key_code & kKeyCodeShift) mod |= KMOD_LSHIFT, name += "Shift+";
        // A key that an earlier binding takes for another command does not reach this one.
        if (config_keymap_lookup(keycode, mod) != command) continue;
        const char* key = SDL_GetKeyName(keycode);
        if (!key || !*key) continue;
        join_name(&names, name + key);
    }
    return names;
}

std::string config_gamepad_map_names(int command) {
    std::string names;
    // Slots 0 to 16 are the first player's, so bindings on other pads are not listed.
    for (int button = 0; button < 17; ++button) {
        for (uint16_t i = bindings_run().pad_heads[button]; i; i = bindings_run().pads[i - 1].next) {
            const PadBinding& p = bindings_run().pads[i - 1];
            if (p.command != command) continue;
            std::string name;
            // Companions are listed by button number, not as typed: "R1+L1+A" comes back as
            // "L1+R1+A".
            for (int companion = 0; companion < 17; ++companion)
                if (p.required & (1u << companion)) name += std::string(pad_button_name(companion)) + "+";
            join_name(&names, name + pad_button_name(button));
        }
    }
    return names;
}

int config_keymap_entry_count() { return static_cast<int>(bindings_run().keys.size()); }

// Rebuilds read only the one section of both files, without includes or messages.
static void rebuild_from(const char* path, const char* section, bool pads) {
    // The local file is read second and adds to the first. A key bound in both generally keeps the
    // first file's command, whereas for equal pad combinations the local file's is found first.
    for (const char* file : {path ? path : "config.ini", "config.local.ini"}) {
        std::vector<uint8_t> bytes;
        if (!platform_read_file(file, &bytes)) continue;
        const char* text = reinterpret_cast<const char*>(bytes.data());
        bool inside = false;
        size_t at = 0, begin = 0, end = 0;
        while (text_next_line(text, bytes.size(), &at, &begin, &end)) {
            std::string line(text + begin, end - begin);
            if (line.find('\0') != std::string::npos) continue;   // the start-up reader reported it
            // A '#' cuts the line wherever it stands, even inside a value.
            size_t hash = line.find('#');
            if (hash != std::string::npos) line.resize(hash);
            line = text_trim(line);
            if (line.empty()) continue;
            if (line[0] == '[') {
                // The section name is compared with its brackets, and any other header ends the
                // section. A section that appears again is read again.
                inside = text_ieq(line.c_str(), section);
                continue;
            }
            size_t eq = line.find('=');
            if (!inside || eq == std::string::npos) continue;
            std::string key = text_trim(line.substr(0, eq));
            std::string value = text_trim(line.substr(eq + 1));
            if (pads && (text_ieq(key.c_str(), "EnableGamepad1") || text_ieq(key.c_str(), "EnableGamepad2") ||
                         text_ieq(key.c_str(), "GamepadDeadzone")))
                continue;
            int row = key_table_find(key.c_str());
            if (row < 0) continue;
            if (pads) {
                config_parse_pad_row(row, value.c_str());
            } else {
                // The pad branch needs no such call, as config_parse_pad_row marks the player
                // itself.
                config_keymap_mark_named(row);
                config_parse_key_list(value.c_str(), kKeyTable[row].first, kKeyTable[row].count);
            }
        }
    }
}

// The order matters: the marks and keys of the last load must go first, and the defaults come last
// because they depend on which rows the files named.
void config_load_keymap(const char* path) {
    clear_key_table();
    rebuild_from(path, "[KeyMap]", false);
    config_keymap_add_defaults();
}

// The player count must be set beforehand, since the defaults are added for that many players.
void config_load_gamepad_map(const char* path) {
    clear_pad_table();
    rebuild_from(path, "[GamepadMap]", true);
    config_default_gamepad_bindings();
}
