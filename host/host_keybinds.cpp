// The keybinds file: reading and writing its sections, the per-player pad state, and
// the launcher's view of the rows it may change and save.
#include "host/host_services_run.h"
#include "host/host_keybinds.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_text.h"
#include "host/host_keybinds_run.h"
#include "launcher/key_names.h"
#include "platform/platform.h"
#include "services/state_menu.h"
#include "base/log.h"

namespace {

constexpr int kRows = kKeybindsRows;
constexpr int kLauncherRows = kKeybindsLauncherRows;
const char* const kRowNames[kLauncherRows] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                              "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
const int kRowBits[kRows] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};
constexpr const std::array<int, kLauncherRows>& kDefaultKeys = kKeybindsDefaultKeys;


const char* key_name(int scancode) {
    if (scancode <= 0) return "None";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return name && *name ? name : "None";
}

// The file is built as one text and put in place by the platform's replacing write, so a kill
// during the write leaves the previous file whole.
void write_header(std::string* out, bool launcher) {
    *out += launcher ? "# Controller Keybinds\n" : "# SNES Controller Keybinds\n";
    *out +=
        "# Edit values to customize. Restart the game to apply.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
        "#\n";
    if (launcher)
        *out +=
            "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
            "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
            "#\n";
    *out +=
        "# Both players default to the same keys. Only a player whose Input\n"
        "# source is Keyboard reads them, so this is not a conflict unless you\n"
        "# put BOTH players on the keyboard -- rebind one if you do.\n"
        "\n";
}

void write_section(std::string* out, const char* name, const int* keys, int rows) {
    char line[96];
    snprintf(line, sizeof line, "[%s]\n", name);
    *out += line;
    for (int r = 0; r < rows; ++r) {
        snprintf(line, sizeof line, "%-7s = %s\n", kRowNames[r], key_name(keys[r]));
        *out += line;
    }
    *out += '\n';
}

int launcher_player(int player) { return player == 2 ? 1 : 0; }


// Says a problem of the file once per distinct text (a file with the same unknown row in every
// section reports it once).
bool first_report(std::vector<std::string>* reported, const std::string& what) {
    for (const std::string& r : *reported)
        if (r == what) return false;
    reported->push_back(what);
    return true;
}

int row_of(const char* name) {
    for (int r = 0; r < kRows; ++r)
        if (strcmp(name, kRowNames[r]) == 0) return r;
    return -1;
}

bool launcher_only_row(const char* name) {
    for (int r = kRows; r < kLauncherRows; ++r)
        if (strcmp(name, kRowNames[r]) == 0) return true;
    return false;
}

}  // namespace

void keybinds_trim(char* text) {
    if (!text) return;
    char* start = text;
    while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n') ++start;
    size_t len = strlen(start);
    while (len > 0 && (start[len - 1] == ' ' || start[len - 1] == '\t' || start[len - 1] == '\r' || start[len - 1] == '\n'))
        --len;
    memmove(text, start, len);
    text[len] = '\0';
}

namespace {
// The save-state browser's key line follows player 1's bindings: its load and save buttons
// are the pad's A and X, and Q picks the quick slot only while no pad button has it.
void tell_state_menu_the_keys() {
    const KeybindsRun& k = keybinds_run();
    auto name = [](int scancode) {
        const char* n = scancode > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)) : "";
        return std::string(n ? n : "");
    };
    bool q_taken = false;
    for (int r = 0; r < kRows; ++r) q_taken = q_taken || k.keys[0][r] == SDL_SCANCODE_Q;
    state_menu_set_keys(host_state_menu(), name(k.keys[0][0]).c_str(), name(k.keys[0][2]).c_str(), q_taken ? "" : "Q");
}
}  // namespace

bool keybinds_init(const char* program_path) {
    // The program's folder, its separator kept; the file sits beside the program.
    const size_t folder_length = platform_path_name_start(program_path);
    KeybindsRun& k = keybinds_run();
    if (folder_length > 0 && folder_length <= 498)
        snprintf(k.path, sizeof k.path, "%.*skeybinds.ini", static_cast<int>(folder_length), program_path);
    else
        snprintf(k.path, sizeof k.path, "keybinds.ini");
    for (int p = 0; p < 8; ++p)
        for (int r = 0; r < kRows; ++r) k.keys[p][r] = p < 2 ? kDefaultKeys[r] : 0;
    k.seen = 0;
    if (!platform_file_readable(k.path)) {
        tell_state_menu_the_keys();
        return keybinds_write(k.path);
    }
    keybinds_read(k.path);
    return true;
}

namespace {
// The next piece of a text of at most size - 1 bytes, up to and including a line feed: a line
// longer than that arrives in pieces. False at the end of the text.
bool next_piece(const std::vector<uint8_t>& text, size_t* at, char* piece, size_t size) {
    if (*at >= text.size()) return false;
    size_t n = 0;
    while (n + 1 < size && *at < text.size()) {
        const char c = static_cast<char>(text[(*at)++]);
        piece[n++] = c;
        if (c == '\n') break;
    }
    piece[n] = '\0';
    return true;
}
}  // namespace

void keybinds_read(const char* path) {
    std::vector<uint8_t> text;
    if (!path) return;
    if (!platform_read_file(path, &text)) {
        // Missing is the first run's case; something there that cannot be read is said.
        if (platform_file_exists(path))
            log_warn("keybinds", "[Keybinds] Could not read %s (%s); its keys are not used.\n", path,
                     platform_read_failure_text(path).c_str());
        return;
    }
    char line[256];
    int player = -1;
    int line_number = 1;
    std::vector<std::string> reported;
    size_t at = 0;
    while (next_piece(text, &at, line, sizeof line)) {
        // A line longer than the buffer arrives in pieces; the number counts whole lines.
        const int number = line_number;
        if (strchr(line, '\n')) ++line_number;
        keybinds_trim(line);
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            char* close = strchr(line, ']');
            if (close) *close = '\0';
            const char* name = line + 1;
            player = -1;
            if (strcmp(name, "player1") == 0) {
                player = 0;
            } else if (strcmp(name, "player2") == 0) {
                player = 1;
            } else if (strncmp(name, "player", 6) == 0 && name[6] >= '3' && name[6] <= '8' && name[7] == '\0') {
                player = name[6] - '1';
                keybinds_run().seen |= static_cast<uint8_t>(1u << (player - 2));
            } else if (first_report(&reported, std::string("[") + name)) {
                log_warn("host_keybinds", "%s:%d: unknown section [%s]; its rows are ignored\n", path, number, name);
            }
            continue;
        }
        char* eq = strchr(line, '=');
        if (!eq || player < 0) continue;
        *eq = '\0';
        char* name = line;
        char* value = eq + 1;
        keybinds_trim(name);
        keybinds_trim(value);
        for (char* c = name; *c; ++c)
            if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c + 32);
        int row = row_of(name);
        if (row < 0) {
            // The launcher form's extra rows share the file; they are not this table's.
            if (!launcher_only_row(name) && first_report(&reported, name))
                log_warn("host_keybinds", "%s:%d: unknown row '%s'; it is ignored\n", path, number, name);
            continue;
        }
        int scancode = hdk_key_name_to_scancode(value);
        bool unbind = !value[0] || text_ieq(value, "None");
        if (scancode == 0 && !unbind) {
            // A misspelt key must not silently take the button away.
            int fallback = player < 2 ? kDefaultKeys[row] : 0;
            log_warn("host_keybinds", "%s:%d: unknown key '%s' for %s; it keeps its default (%s)\n", path, number, value, name,
                     key_name(fallback));
            keybinds_run().keys[player][row] = fallback;
            continue;
        }
        keybinds_run().keys[player][row] = scancode;
    }
    tell_state_menu_the_keys();
    log_info("host_keybinds", "[Keybinds] Loaded %s\n", path);
}

bool keybinds_write(const char* path) {
    if (!path) return false;
    std::string text;
    write_header(&text, false);
    write_section(&text, "player1", keybinds_run().keys[0], kRows);
    write_section(&text, "player2", keybinds_run().keys[1], kRows);
    for (int p = 2; p < 8; ++p) {
        bool any = false;
        for (int r = 0; r < kRows; ++r) any |= keybinds_run().keys[p][r] != 0;
        if (!any && !(keybinds_run().seen & (1u << (p - 2)))) continue;
        char name[16];
        snprintf(name, sizeof name, "player%d", p + 1);
        write_section(&text, name, keybinds_run().keys[p], kRows);
    }
    int error = 0;
    if (!platform_write_file_atomic(path, text.data(), text.size(), nullptr, &error)) {
        errno = error;  // the caller says why
        return false;
    }
    log_info("host_keybinds", "[Keybinds] Wrote %s\n", path);
    return true;
}

uint16_t keybinds_pad_state(const uint8_t* state, int player) {
    if (!state) return 0;
    int p = player >= 3 && player <= 8 ? player - 1 : player == 2 ? 1 : 0;
    const int* keys = keybinds_run().keys[p];
    uint16_t word = 0;
    for (int r = 0; r < kRows; ++r)
        if (keys[r] != 0 && state[keys[r]]) word |= static_cast<uint16_t>(1u << kRowBits[r]);
    return word;
}

const char* keybinds_path() { return keybinds_run().path; }

int keybinds_get(int player, int row) {
    if (player < 1 || player > 8 || row < 0 || row >= kRows) return 0;
    return keybinds_run().keys[player - 1][row];
}

int keybinds_launcher_get(int player, int row) {
    if (row < 0 || row >= kLauncherRows) return 0;
    return keybinds_run().launcher[launcher_player(player)][row];
}

void keybinds_launcher_reset_player(int player) {
    keybinds_run().launcher[launcher_player(player)] = kDefaultKeys;
}

void keybinds_launcher_save() {
    char* path = keybinds_run().launcher_path;
    if (!path[0]) snprintf(path, sizeof keybinds_run().launcher_path, "keybinds.ini");
    keybinds_launcher_write(path);
}

void keybinds_launcher_write(const char* path) {
    if (!path) return;
    std::string text;
    write_header(&text, true);
    write_section(&text, "player1", keybinds_run().launcher[0].data(), kLauncherRows);
    write_section(&text, "player2", keybinds_run().launcher[1].data(), kLauncherRows);
    if (!platform_write_file_atomic(path, text.data(), text.size())) return;
    log_info("host_keybinds", "[Keybinds] Wrote %s\n", path);
}
