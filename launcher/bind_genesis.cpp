// The Genesis-family input file: per-player key and pad fields, defaults, reading,
// writing, reset of one player, and unload.
#include "launcher/bind_genesis.h"

#include "launcher/bind_file.h"
#include "launcher/launcher_limits.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds each player's scancodes and pad bindings in the static g_gen and carries them to and from
// an INI-style file. The getters and the reset go through load_once, which sets all players'
// defaults and then lays the file over them; after that the path no longer matters for reading
// until unload. Reading follows the section headers to pick the player, while writing merges one
// player's entries into the existing lines. The read, write and defaults functions do not load, so
// the table must be filled before a write. The order of kButtons is the button index used by every
// table here.
const char* const kButtons[HDK_GENESIS_BUTTONS] = {"Up", "Down", "Left", "Right", "A", "B",
                                                   "C",  "Start", "X",   "Y",     "Z", "Mode"};
// Player 1: the arrows, Z X C Return, A S D Backspace. Player 2: I K J L, N M Comma
// "Right Shift", U O P Slash. Players 3 and 4 have no keys.
const int kDefaultKeys[2][HDK_GENESIS_BUTTONS] = {
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},
};
// SDL's positional buttons: the d-pad, east for A, south for B, west for C, start, north for X,
// the shoulders for Y and Z, back for Mode.
const int kDefaultPadButtons[HDK_GENESIS_BUTTONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

struct GenesisTables {
    // Indexed by player, then button; 0 means no key.
    int keys[HDK_GENESIS_PLAYERS][HDK_GENESIS_BUTTONS];
    GenesisPadBinding pad[HDK_GENESIS_PLAYERS][HDK_GENESIS_BUTTONS];
    int loaded;
};
GenesisTables g_gen;

// Reading and writing both ask here, so a null or empty path leads them to the same file.
const char* file_or_default(const char* path) { return path && *path ? path : "settings.ini"; }

bool trailing_cut(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Pieces from bind_lines_buffered still carry their new-line, so the right end is cut of '\r' and
// '\n' as well as blanks. The end > start test makes a line of blanks come out empty.
std::string trim(const std::string& s) {
    size_t start = bind_skip_blanks(s);
    size_t end = s.size();
    while (end > start && trailing_cut(s[end - 1])) --end;
    return s.substr(start, end - start);
}

void load_once(const char* path) {
    if (g_gen.loaded) return;
    for (int p = 0; p < HDK_GENESIS_PLAYERS; ++p) hdk_genesis_player_defaults(p);
    hdk_genesis_input_read(path);
    g_gen.loaded = 1;
}

bool in_range(int player, int button) {
    return player >= 0 && player < HDK_GENESIS_PLAYERS && button >= 0 && button < HDK_GENESIS_BUTTONS;
}

// {2, 3, -1} gives "axis:3:-". Any direction but -1 is written as '+', and any kind but 1 or 2 as
// "none".
std::string pad_field(const GenesisPadBinding& b) {
    char buf[48];
    if (b.kind == 1) snprintf(buf, sizeof buf, "button:%d", b.index);
    else if (b.kind == 2) snprintf(buf, sizeof buf, "axis:%d:%c", b.index, b.direction == -1 ? '-' : '+');
    else snprintf(buf, sizeof buf, "none");
    return buf;
}

}  // namespace

// Case counts: "Start" is 7, "start" gives -1.
int hdk_genesis_button_index(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < HDK_GENESIS_BUTTONS; ++i)
        if (strcmp(name, kButtons[i]) == 0) return i;
    return -1;
}

// Cuts the text in place and returns a pointer into it, which may lie past its start; memory must
// be released through the original pointer.
char* hdk_genesis_trim(char* text) {
    if (!text) return text;
    while (*text == ' ' || *text == '\t') ++text;
    size_t n = strlen(text);
    while (n > 0 && trailing_cut(text[n - 1])) text[--n] = '\0';
    return text;
}

void hdk_genesis_player_defaults(int player) {
    if (player < 0 || player >= HDK_GENESIS_PLAYERS) return;
    for (int b = 0; b < HDK_GENESIS_BUTTONS; ++b) {
        // The key table has rows for two players only, so the test also keeps the index inside it.
        g_gen.keys[player][b] = player < 2 ? kDefaultKeys[player][b] : 0;
        g_gen.pad[player][b] = {1, kDefaultPadButtons[b], 0};
    }
}

void hdk_genesis_input_read(const char* path) {
    std::string text;
    if (bind_file_read(file_or_default(path), &text) != BindRead::ok) return;
    // Assignments above the first player header are skipped.
    int player = -1;
    for (const std::string& raw : bind_lines_buffered(text, HDK_GENESIS_LINE_MAX)) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string::npos) continue;   // not a header: nothing changes
            std::string name = line.substr(1, close - 1);
            // Cleared at each header, so the lines of a foreign section do not land in the player
            // before it. "[input.p3]" gives '3' - '1' = 2; "[input.p5]" and "[input.p10]" leave
            // -1.
            player = -1;
            if (name.size() == 8 && name.compare(0, 7, "input.p") == 0 && name[7] >= '1' && name[7] <= '4')
                player = name[7] - '1';
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || player < 0) continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (key.compare(0, 4, "key.") == 0) {
            int b = hdk_genesis_button_index(key.c_str() + 4);
            // atoi gives 0 for text that is no number, which unbinds the key.
            if (b >= 0) g_gen.keys[player][b] = atoi(value.c_str());
        } else if (key.compare(0, 4, "pad.") == 0) {
            int b = hdk_genesis_button_index(key.c_str() + 4);
            if (b < 0) continue;
            // Kind 0 stands unless a known prefix follows, so "none" and an unknown form both
            // clear the binding.
            GenesisPadBinding binding = {0, 0, 0};
            if (value.compare(0, 7, "button:") == 0) {
                binding = {1, atoi(value.c_str() + 7), 0};
            } else if (value.compare(0, 5, "axis:") == 0) {
                // For "axis:3:-" the last colon is at 6 and '-' follows, so the direction is -1,
                // and atoi stops at that colon with 3. In "axis:3" the last colon is the one at 4
                // and '3' follows, so the direction is +1.
                size_t last_colon = value.rfind(':');
                bool minus = last_colon + 1 < value.size() && value[last_colon + 1] == '-';
                binding = {2, atoi(value.c_str() + 5), minus ? -1 : 1};
            }
            g_gen.pad[player][b] = binding;
        }
    }
}

int hdk_genesis_input_write(const char* path, int player) {
    if (player < 0 || player >= HDK_GENESIS_PLAYERS) return 0;
    const char* file = file_or_default(path);
    std::string text;
    // Stop here, or the write below would replace the runner's settings with this section alone.
    if (bind_file_read(file, &text) == BindRead::unreadable) return 0;
    // Lines are kept whole, however long: they belong to the runner.
    std::vector<std::string> lines = bind_lines_split(text);
    // bind_lines_split drops one '\r' before a new-line. Taking the rest lets a line of nothing
    // but '\r' count as blank in the tests below.
    for (std::string& line : lines)
        while (!line.empty() && line.back() == '\r') line.pop_back();

    char header[16];
    snprintf(header, sizeof header, "[input.p%d]", player + 1);
    // The two lists run in step: names[e] finds the line that entries[e] replaces. The 12 keys
    // come first, then the 12 pad fields.
    std::vector<std::string> names, entries;
    char buf[64];
    for (int b = 0; b < HDK_GENESIS_BUTTONS; ++b) {
        names.push_back(std::string("key.") + kButtons[b]);
        snprintf(buf, sizeof buf, "key.%s = %d", kButtons[b], g_gen.keys[player][b]);
        entries.push_back(buf);
    }
    for (int b = 0; b < HDK_GENESIS_BUTTONS; ++b) {
        names.push_back(std::string("pad.") + kButtons[b]);
        entries.push_back(std::string("pad.") + kButtons[b] + " = " + pad_field(g_gen.pad[player][b]));
    }

    // lines.size() stands for "not found". Only the header's own length is compared, so text after
    // the ']' does not matter.
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size() && start == lines.size(); ++i)
        if (lines[i].compare(bind_skip_blanks(lines[i]), strlen(header), header) == 0) start = i;
    if (start == lines.size()) {
        // Sets the new section off with an empty line, unless the file is empty or already ends
        // with one.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        lines.insert(lines.end(), entries.begin(), entries.end());
        return bind_file_write_lines(file, lines) ? 1 : 0;
    }
    // The section runs from start + 1 up to, not including, the next line that opens with '[', or
    // to the end of the file.
    size_t end = start + 1;
    while (end < lines.size()) {
        size_t p = bind_skip_blanks(lines[end]);
        if (p < lines[end].size() && lines[end][p] == '[') break;
        ++end;
    }
    for (size_t e = 0; e < entries.size(); ++e) {
        size_t hit = end;
        for (size_t i = start + 1; i < end && hit == end; ++i)
            if (bind_line_assigns(lines[i], 0, names[e], false)) hit = i;
        if (hit != end) {
            lines[hit] = entries[e];
            continue;
        }
        // A new entry goes after the section's last line that is not blank, so the gap before the
        // next header stays. With the header at 3, text at 4 and 5, a blank at 6 and end 7, it
        // goes in at 6.
        size_t at = start + 1;
        for (size_t i = start + 1; i < end; ++i)
            if (bind_skip_blanks(lines[i]) < lines[i].size()) at = i + 1;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entries[e]);
        // The insertion pushed the next header down by one. Without this the section's last line
        // would drop out of the later searches.
        ++end;
    }
    return bind_file_write_lines(file, lines) ? 1 : 0;
}

// The load comes before the range check, so even a bad index loads the file. It then gets 0, the
// same as an unbound key.
int hdk_genesis_input_get_key(const char* path, int player, int button) {
    load_once(path);
    return in_range(player, button) ? g_gen.keys[player][button] : 0;
}

// Each output may be null. A player or button out of range reports 0, 0, 0, the same as "none".
void hdk_genesis_input_get_pad(const char* path, int player, int button, int* kind_out, int* index_out,
                               int* direction_out) {
    load_once(path);
    GenesisPadBinding b = in_range(player, button) ? g_gen.pad[player][button] : GenesisPadBinding{0, 0, 0};
    if (kind_out) *kind_out = b.kind;
    if (index_out) *index_out = b.index;
    if (direction_out) *direction_out = b.direction;
}

void hdk_genesis_input_reset_player(const char* path, int player) {
    // Loading first gives the other players their values from the file and keeps a later getter
    // from loading over the reset.
    load_once(path);
    if (player < 0 || player >= HDK_GENESIS_PLAYERS) return;
    hdk_genesis_player_defaults(player);
    hdk_genesis_input_write(path, player);
}

// Only the flag is cleared; the next load sets every player's defaults again before it reads.
void hdk_genesis_input_unload() { g_gen.loaded = 0; }
