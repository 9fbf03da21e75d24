// The host's settings: defaults, reading the config file's keys into them, the
// default config text, and finding or writing config.ini at start-up.
#include "host/host_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host_bindings.h"
#include "host/host_env.h"
#include "host/host_limits.h"
#include "host/host_text.h"
#include "host/host_config_run.h"
#include "host/settings_table.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "base/log.h"
#include "base/text_util.h"

// Fills the settings and the binding tables from config.ini. config_load sets the defaults once,
// has config_parse_file read the file and its includes line by line, and then adds default
// bindings. config_handle_key sends each key to the key table, the settings table or the gamepad
// table. host_config_dir_setup picks the working directory and writes a missing config.ini, so it
// has to run before a load that relies on the relative name. Include tracking is kept in
// config_run() and shared by the nested reads.
HostSettings g_host_settings;

namespace {

// What the settings are made of, kept with them for the process: which players' Source the
// files gave, the text of the last file read (last_config_text points into it) and the
// Shader value, copied out of that text.
bool g_source_given[8];
std::unique_ptr<char[]> g_last_text;
std::string g_shader;




// Cuts a path at its last separator; "" when there is none.
std::string directory_of(const std::string& path) {
    // The name's start index less one drops the separator too: for "cfg/a.ini" the name starts at
    // 4 and the result is "cfg".
    const size_t name_start = platform_path_name_start(path.c_str());
    return name_start == 0 ? std::string() : path.substr(0, name_start - 1);
}

bool file_opens(const std::string& path) { return platform_file_readable(path); }

// Through the replacing write: a kill while the default text goes out never leaves a short
// config.ini for the next start to read.
bool write_text_file(const std::string& path, const char* text) {
    return platform_write_file_atomic(path, text, strlen(text));
}

std::string g_alternate_text;

}  // namespace

// A title's own text comes first, then the variant with other save keys, then the common text. The
// caller does not own the result.
const char* config_default_text() {
    const GameDescriptor* d = host_descriptor();
    if (d && d->default_config_text) return d->default_config_text;
    if (d && d->alt_save_keys) {
        // Built on the first call and kept in g_alternate_text, so the returned pointer stays
        // valid after the function ends.
        if (g_alternate_text.empty()) {
            std::string text = settings_default_text();
            // Everything from the SaveStateMenu line through the end of the Load line is replaced.
            // The common text must hold this exact line with a Load line after it; if it is not
            // found, replace() throws std::out_of_range.
            size_t from = text.find("SaveStateMenu = F11\n");
            size_t load = text.find("\nLoad =", from);
            // `load` is the newline before "Load", so the search starts one further on to find the
            // newline that ends that line.
            size_t to = text.find('\n', load + 1);
            text.replace(from, to + 1 - from,
                         "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
            g_alternate_text = text;
        }
        return g_alternate_text.c_str();
    }
    return settings_default_text();
}

// Returns what host_anchor_to_exe_dir gave, not whether a config.ini was found or written.
int host_config_dir_setup(const char* program_path) {
    int anchored = host_anchor_to_exe_dir();
    if (!anchored) {
        std::string cwd = platform_working_dir();
        if (!cwd.empty() && cwd.size() <= 4064) {
            std::string dir = cwd;
            // Looks in the working directory and up to two parents: from /a/b/c it tries /a/b/c,
            // /a/b and /a. The nearest file wins, and the working directory moves only if that
            // file is in a parent.
            for (int level = 0; level < 3 && !dir.empty(); ++level) {
                if (file_opens(dir + "/config.ini")) {
                    if (level > 0) {
                        log_info("host_config", "Found config.ini in %s\n", dir.c_str());
                        platform_set_working_dir(dir);
                    }
                    break;
                }
                dir = directory_of(dir);
            }
        }
    }
    // Only a missing config.ini is a first run: one that is there but cannot be read (a FIFO, a
    // folder, no permission) is left for the reader to name, never replaced by the defaults.
    if (!platform_file_exists("config.ini")) {
        if (write_text_file("config.ini", config_default_text())) {
            log_info("host_config", "[config.ini] Generated config.ini in the anchored directory\n");
        } else if (program_path && *program_path && strpbrk(program_path, "/\\")) {
            std::string dir = directory_of(program_path);
            // The 12 is "/config.ini", 11 characters, and a closing NUL.
            if (dir.size() + 12 <= 1023) {
                std::string target = dir + "/config.ini";
                if (write_text_file(target, config_default_text())) {
                    log_info("host_config", "[config.ini] Generated %s\n", target.c_str());
                    // Moves to where the file was written, so that a later load of plain
                    // "config.ini" finds it.
                    if (!platform_set_working_dir(dir)) log_warn("host_config", "Warning: could not chdir to %s\n", dir.c_str());
                } else {
                    log_warn("host_config", "Warning: could not write default config.ini to %s\n", target.c_str());
                }
            }
        }
    }
    return anchored;
}

// Writes 0 for off, 1 for on or 2 for adaptive. The adaptive spellings are tested before the
// boolean parser sees the text, and `out` is left alone when the text is not understood.
bool config_parse_vsync(const char* text, uint8_t* out) {
    if (text_ieq(text, "adaptive") || text_ieq(text, "2")) {
        *out = 2;
        return true;
    }
    bool b;
    if (!text_parse_bool(text, &b)) return false;
    *out = b ? 1 : 0;
    return true;
}

// Copies the path, because the text it came from may be freed by a later read. Null and empty both
// end as a null setting, and the pointer holds until the next call.
void config_set_shader(const char* path) {
    g_shader = path ? path : "";
    g_host_settings.shader = g_shader.empty() ? nullptr : g_shader.c_str();
}

bool config_source_given(int player) { return player >= 0 && player < 8 && g_source_given[player]; }

// The flag keeps "no path" apart from an empty path, so config_config_path returns null only for
// the former.
void config_set_config_path(const char* path) {
    config_run().have_config_path = path != nullptr;
    config_run().config_path = path ? path : "";
}

const char* config_config_path() { return config_run().have_config_path ? config_run().config_path.c_str() : nullptr; }

void config_set_defaults() {
    // A config.ini without a key behaves as the default file the program writes would.
    settings_apply_defaults(&g_host_settings);
    // The marks are cleared along with the defaults, so afterwards they tell only of what has been
    // marked since.
    memset(g_source_given, 0, sizeof g_source_given);
}

void config_mark_source_given(int player) {
    if (player >= 0 && player < 8) g_source_given[player] = true;
}

// Returns false for a key or value it cannot use, which config_parse_file reports as a warning
// with the line number.
bool config_handle_key(int section, const char* key, const char* value) {
    if (section == kSecKeyMap) {
        int row = key_table_find(key);
        if (row < 0) return false;
        // Marked whatever the value holds, so a row left empty in the file does not get its
        // default keys back from config_keymap_add_defaults.
        config_keymap_mark_named(row);
        config_parse_key_list(value, kKeyTable[row].first, kKeyTable[row].count);
        return true;
    }
    // The settings table is asked before the section switch, so a row found there wins over the
    // handling below.
    if (const SettingRow* row = settings_find(section, key)) return settings_read(*row, &g_host_settings, value);
    switch (section) {
    case kSecGamepadMap: {
        int row = key_table_find(key);
        return row >= 0 && config_parse_pad_row(row, value);
    }
    // Keys of other programs' sections, and of the launcher library's device profiles.
    case kSecController:
    case kSecControllerDevice:
    case kSecVideo:
    case kSecRewind:
        // Accepted without effect, so such keys raise no warning.
        return true;
    default:
        return false;
    }
}

static int section_of(const char* line) {
    static const struct { const char* header; int section; } kSections[] = {
        {"[KeyMap]", kSecKeyMap},   {"[Graphics]", kSecGraphics},     {"[Sound]", kSecSound},
        {"[General]", kSecGeneral}, {"[Features]", kSecFeatures},     {"[GamepadMap]", kSecGamepadMap},
        {"[Netplay]", kSecNetplay}, {"[Controller]", kSecController}, {"[Video]", kSecVideo},
        {"[Emulation]", kSecVideo}, {"[Rewind]", kSecRewind},         {"[Diagnostics]", kSecDiagnostics},
    };
    for (const auto& s : kSections)
        if (text_ieq(line, s.header)) return s.section;
    // Covers headers with a suffix after the dot; plain [Controller] has already matched in the
    // table.
    if (text_iprefix(line, "[Controller.")) return kSecControllerDevice;
    return kSecInvalid;
}

static void parse_include(const char* path, int line_number, const char* line, const std::string& dir, int depth) {
    // Skips the 9 characters of "!include " that the caller has matched.
    const char* p = line + 9;
    while (*p == ' ' || *p == '\t') ++p;
    std::string name;
    if (*p == '"') {
        const char* close = strchr(p + 1, '"');
        // Quotes allow blanks in the name. Without a closing quote the rest of the line is the
        // name.
        name = close ? std::string(p + 1, close) : std::string(p + 1);
    } else {
        const char* stop = p;
        while (*stop && *stop != ' ' && *stop != '\t') ++stop;
        name.assign(p, stop);
    }
    // The name is taken relative to the directory of the file holding the include, not the working
    // directory.
    std::string included = dir.empty() ? name : dir + "/" + name;
    const std::string full = platform_full_path(included);
    // `reading` holds the files still open above this one, compared by full path so that two
    // spellings of one file match. A file that has been read to its end may be included again.
    for (const std::string& reading : config_run().reading)
        if (reading == full) {
            log_warn("host_config", "%s:%d: Warning: %s includes itself or a file that includes it; skipped\n", path,
                     line_number, included.c_str());
            return;
        }
    // The count covers the whole load, not one file, and the flag keeps the warning to a single
    // one.
    if (config_run().includes_followed >= kConfigIncludeLimit) {
        if (!config_run().include_limit_said)
            log_warn("host_config", "%s:%d: Warning: more than %d includes; %s and later includes are not read\n", path,
                     line_number, kConfigIncludeLimit, included.c_str());
        config_run().include_limit_said = true;
        return;
    }
    // The top file has depth 0, so an include is still followed from a file at the limit itself;
    // that is why the message adds 1.
    if (depth > kConfigIncludeDepthLimit) {
        log_warn("host_config", "%s:%d: Warning: includes nest more than %d deep; %s is not read\n", path, line_number,
                 kConfigIncludeDepthLimit + 1, included.c_str());
        return;
    }
    // Counted before the read, so an include that fails uses up the limit too. Its failure does
    // not stop the including file.
    ++config_run().includes_followed;
    if (!config_parse_file(included.c_str(), depth + 1))
        log_warn("host_config", "Warning: Unable to read %s (%s)\n", included.c_str(),
                 platform_read_failure_text(included).c_str());
}

// Reads one file into the settings and calls itself through parse_include. False means the file
// could not be read, and nothing has been changed then; bad lines only give warnings.
bool config_parse_file(const char* path, int depth) {
    std::vector<uint8_t> bytes;
    if (!path || !platform_read_file(path, &bytes)) return false;
    // Reset for the outermost file only, since its includes share these counts.
    if (depth == 0) {
        config_run().reading.clear();
        config_run().includes_followed = 0;
        config_run().include_limit_said = false;
    }
    config_run().reading.push_back(platform_full_path(path));
    // The byte count is the file's: NUL bytes inside are part of the text.
    const size_t total = bytes.size();
    // The parser cuts lines, keys and values in place by writing NULs, so it needs its own
    // writable copy with one spare byte for the last line.
    std::unique_ptr<char[]> owned(new char[total + 1]);
    char* text = owned.get();
    if (total) memcpy(text, bytes.data(), total);   // an empty file has no data pointer
    text[total] = '\0';
    bytes = {};

    std::string dir = directory_of(path);
    // Local to this file: an include starts without a section and leaves the section of the
    // including file as it was.
    int section = kSecNone;
    int line_number = 0;
    size_t at = 0, begin = 0, end = 0;
    while (text_next_line(text, total, &at, &begin, &end)) {
        ++line_number;
        char* line = text + begin;
        if (memchr(line, '\0', end - begin)) {
            // Reading on: a NUL byte must not hide the lines after it.
            log_warn("host_config", "%s:%d: NUL byte in the line; the line is skipped\n", path, line_number);
            continue;
        }
        // Ends the line here so that the string searches below cannot run into the next one.
        text[end] = '\0';
        // A "#" starts a comment anywhere; blanks are trimmed at both ends.
        if (char* hash = strchr(line, '#')) *hash = '\0';
        while (*line == ' ' || *line == '\t') ++line;
        size_t len = strlen(line);
        while (len > 0 && (line[len - 1] == ' ' || line[len - 1] == '\t')) line[--len] = '\0';
        if (len == 0) continue;
        if (line[0] == '[') {
            section = section_of(line);
            if (section == kSecInvalid) log_warn("host_config", "%s:%d: Invalid .ini section %s\n", path, line_number,
                                                      text_quote(line).c_str());
        } else if (strncmp(line, "!include ", 9) == 0) {
            // Handled before the section checks, so an include also works above the first header
            // or under an unknown one.
            parse_include(path, line_number, line, dir, depth);
        } else if (section == kSecNone) {
            log_warn("host_config", "%s:%d: Expecting [section]\n", path, line_number);
        } else {
            // The first "=" splits the line, so a value may hold more of them. "Volume = 80 #
            // loud" gives the key "Volume" and the value "80".
            char* eq = strchr(line, '=');
            if (!eq) {
                log_warn("host_config", "%s:%d: Expecting 'key=value'\n", path, line_number);
            } else if (section != kSecInvalid) {
                *eq = '\0';
                char* key = line;
                size_t klen = strlen(key);
                while (klen > 0 && (key[klen - 1] == ' ' || key[klen - 1] == '\t')) key[--klen] = '\0';
                char* value = eq + 1;
                while (*value == ' ' || *value == '\t') ++value;
                if (!config_handle_key(section, key, value))
                    log_warn("host_config", "%s:%d: Can't parse '%s'\n", path, line_number, text_quote(key).c_str());
            }
        }
    }
    // Pairs with the push above; a path left behind would make a later include of this file look
    // like a loop.
    config_run().reading.pop_back();
    // Frees the text of the file that finished before. Includes finish before the file that names
    // them, so the outermost text is the one kept. A setting must not hold on to a pointer into
    // `value`, and last_config_text has to be set again right after.
    g_last_text = std::move(owned);
    g_host_settings.last_config_text = g_last_text.get();
    return true;
}

void config_load(const char* path) {
    // Done once per run, so a second load adds to the first instead of wiping it.
    if (!config_run().defaults_set) {
        config_run().defaults_set = true;
        config_set_defaults();
    }
    const char* file = path ? path : "config.ini";
    // A failed read only warns, and the default bindings below are still added.
    if (!config_parse_file(file, 0))
        log_warn("host_config", "Warning: Unable to read config file %s (%s)\n", file, platform_read_failure_text(file).c_str());
    // Has to follow the parse, because only then is it known which rows a file named.
    config_keymap_add_defaults();
    config_default_gamepad_bindings();
}
