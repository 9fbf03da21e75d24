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
#include "host/host_run.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "base/log.h"
#include "base/text_util.h"

HostSettings g_host_settings;

namespace {

// What the settings are made of, kept with them for the process: which players' Source the
// files gave, the text of the last file read (last_config_text points into it) and the
// Shader value, copied out of that text.
bool g_source_given[8];
std::unique_ptr<char[]> g_last_text;
std::string g_shader;

ConfigRun& reader() { return host_run().config; }

enum Section {
    kSecNone = -1,
    kSecInvalid = -2,
    kSecKeyMap = 0,
    kSecGraphics,
    kSecSound,
    kSecGeneral,
    kSecFeatures,
    kSecGamepadMap,
    kSecNetplay,
    kSecController,
    kSecControllerDevice,
    kSecVideo,
    kSecRewind,
    kSecDiagnostics,
};


void copy_text(char* dst, size_t size, const char* value) { snprintf(dst, size, "%s", value); }

bool parse_int_into(const char* value, long* out) { return text_parse_int(value, out); }

bool set_bool(uint8_t* field, const char* value) {
    bool b;
    if (!text_parse_bool(value, &b)) return false;
    *field = b ? 1 : 0;
    return true;
}

bool parse_display_aspect(const char* value, uint8_t* out) {
    static const char* const kNames[4][6] = {
        {"4:3", "CRT", "0", "Classic", "Original", nullptr},
        {"16:9", "8:7", "SquarePixels", "1", "Hack", "Wide"},
        {"16:10", "Handheld", "2", "Deck", "8:5", nullptr},
        {"1:1", "SquareFrame", "3", "Stretch", "Estirado", "Full"},
    };
    for (int mode = 0; mode < 4; ++mode)
        for (const char* name : kNames[mode])
            if (name && text_ieq(value, name)) {
                *out = static_cast<uint8_t>(mode);
                return true;
            }
    return false;
}

bool parse_window_size(const char* value) {
    if (text_ieq(value, "Auto")) {
        g_host_settings.window_width = g_host_settings.window_height = 0;
        return true;
    }
    // Tokens split at "x": the width is the first that gives a non-zero number, the height
    // the token after it.
    std::vector<std::string> tokens;
    std::string current;
    for (const char* p = value;; ++p) {
        if (*p == 'x' || *p == '\0') {
            tokens.push_back(current);
            current.clear();
            if (!*p) break;
        } else {
            current += *p;
        }
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        long w = 0;
        if (text_parse_int(tokens[i].c_str(), &w) && w != 0) {
            if (i + 1 >= tokens.size()) return false;
            long h = 0;
            text_parse_int(tokens[i + 1].c_str(), &h);
            g_host_settings.window_width = static_cast<int32_t>(w);
            g_host_settings.window_height = static_cast<int32_t>(h);
            return true;
        }
    }
    return false;
}

bool handle_video_key(const char* key, const char* value) {
    HostSettings& s = g_host_settings;
    if (text_ieq(key, "FrameBlend")) return set_bool(&s.frame_blend, value);
    if (text_ieq(key, "VSync")) return config_parse_vsync(value, &s.vsync);
    if (text_ieq(key, "Renderer")) {
        copy_text(s.renderer, sizeof s.renderer, value);
        return true;
    }
    return false;
}

// Cuts a path at its last separator; "" when there is none.
std::string directory_of(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool file_opens(const std::string& path) { return platform_file_readable(path); }

// Through the replacing write: a kill while the default text goes out never leaves a short
// config.ini for the next start to read.
bool write_text_file(const std::string& path, const char* text) {
    return platform_write_file_atomic(path, text, strlen(text));
}

const char kDefaultText[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 2048\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default standard-gamepad mapping. Order matches the Controls row:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

std::string g_alternate_text;

}  // namespace

const char* config_default_text() {
    const GameDescriptor* d = host_descriptor();
    if (d && d->default_config_text) return d->default_config_text;
    if (d && d->alt_save_keys) {
        if (g_alternate_text.empty()) {
            std::string text = kDefaultText;
            size_t from = text.find("SaveStateMenu = F11\n");
            size_t load = text.find("\nLoad =", from);
            size_t to = text.find('\n', load + 1);
            text.replace(from, to + 1 - from,
                         "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
            g_alternate_text = text;
        }
        return g_alternate_text.c_str();
    }
    return kDefaultText;
}

int host_config_dir_setup(const char* program_path) {
    int anchored = host_anchor_to_exe_dir();
    if (!anchored) {
        std::string cwd = platform_working_dir();
        if (!cwd.empty() && cwd.size() <= 4064) {
            std::string dir = cwd;
            for (int level = 0; level < 3 && !dir.empty(); ++level) {
                if (file_opens(dir + "/config.ini")) {
                    if (level > 0) {
                        printf("Found config.ini in %s\n", dir.c_str());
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
            printf("[config.ini] Generated config.ini in the anchored directory\n");
        } else if (program_path && *program_path && strpbrk(program_path, "/\\")) {
            std::string dir = directory_of(program_path);
            if (dir.size() + 12 <= 1023) {
                std::string target = dir + "/config.ini";
                if (write_text_file(target, config_default_text())) {
                    printf("[config.ini] Generated %s\n", target.c_str());
                    if (!platform_set_working_dir(dir)) log_warn("host_config", "Warning: could not chdir to %s\n", dir.c_str());
                } else {
                    log_warn("host_config", "Warning: could not write default config.ini to %s\n", target.c_str());
                }
            }
        }
    }
    return anchored;
}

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

void config_set_shader(const char* path) {
    g_shader = path ? path : "";
    g_host_settings.shader = g_shader.empty() ? nullptr : g_shader.c_str();
}

bool config_source_given(int player) { return player >= 0 && player < 8 && g_source_given[player]; }

void config_set_config_path(const char* path) {
    reader().have_config_path = path != nullptr;
    reader().config_path = path ? path : "";
}

const char* config_config_path() { return reader().have_config_path ? reader().config_path.c_str() : nullptr; }

void config_set_defaults() {
    HostSettings& s = g_host_settings;
    s = HostSettings{};
    s.enable_audio = 1;
    s.vsync = 1;
    s.rewind_enabled = 1;
    s.coverage_capture = -1;
    // A config.ini without a key behaves as the default file the program writes would.
    s.new_renderer = 1;
    s.no_sprite_limits = 1;
    s.window_scale = 3;
    s.audio_freq = 32000;
    s.volume = 100;
    s.audio_channels = 2;
    s.audio_samples = 2048;
    s.enable_gamepad[0] = s.enable_gamepad[1] = 1;
    s.source[0] = 1;
    memset(g_source_given, 0, sizeof g_source_given);
    s.gamepad_deadzone = 3277;
    s.rewind_depth = 60;
    s.rewind_interval = 6;
    s.enable_reference_oracle = 1;
}

bool config_handle_key(int section, const char* key, const char* value) {
    HostSettings& s = g_host_settings;
    long n = 0;
    switch (section) {
    case kSecKeyMap: {
        int row = key_table_find(key);
        if (row < 0) return false;
        config_keymap_mark_named(row);
        config_parse_key_list(value, kKeyTable[row].first, kKeyTable[row].count);
        return true;
    }
    case kSecGraphics:
        if (handle_video_key(key, value)) return true;
        if (text_ieq(key, "FrameBlend") || text_ieq(key, "VSync") || text_ieq(key, "Renderer")) return false;
        if (text_ieq(key, "WindowSize")) return parse_window_size(value);
        if (text_ieq(key, "NewRenderer")) return set_bool(&s.new_renderer, value);
        if (text_ieq(key, "IgnoreAspectRatio")) return set_bool(&s.ignore_aspect_ratio, value);
        if (text_ieq(key, "DisplayAspect")) return parse_display_aspect(value, &s.display_aspect);
        if (text_ieq(key, "Fullscreen")) {
            if (!parse_int_into(value, &n)) return false;
            s.fullscreen = static_cast<uint8_t>(n);
            return true;
        }
        if (text_ieq(key, "WindowScale")) {
            if (!parse_int_into(value, &n)) return false;
            s.window_scale = static_cast<uint8_t>(n);
            return true;
        }
        if (text_ieq(key, "OutputMethod")) {
            s.output_method = text_ieq(value, "SDL-Software") ? 1 : text_ieq(value, "OpenGL") ? 2 : 0;
            return true;
        }
        if (text_ieq(key, "LinearFiltering")) return set_bool(&s.linear_filtering, value);
        if (text_ieq(key, "NoSpriteLimits")) return set_bool(&s.no_sprite_limits, value);
        if (text_ieq(key, "Widescreen")) return set_bool(&s.widescreen, value);
        if (text_ieq(key, "Shader")) {
            g_shader = value;
            s.shader = g_shader.empty() ? nullptr : g_shader.c_str();
            return true;
        }
        return false;
    case kSecSound:
        if (text_ieq(key, "Volume")) {
            if (!parse_int_into(value, &n)) return false;
            s.volume = static_cast<int32_t>(n < 0 ? 0 : n > 100 ? 100 : n);
            return true;
        }
        if (text_ieq(key, "EnableAudio")) return set_bool(&s.enable_audio, value);
        if (text_ieq(key, "AudioFreq")) {
            if (!parse_int_into(value, &n)) return false;
            s.audio_freq = static_cast<uint16_t>(n);
            return true;
        }
        if (text_ieq(key, "AudioChannels")) {
            if (!parse_int_into(value, &n)) return false;
            s.audio_channels = static_cast<uint8_t>(n);
            return true;
        }
        if (text_ieq(key, "AudioSamples")) {
            if (!parse_int_into(value, &n)) return false;
            s.audio_samples = static_cast<uint16_t>(n);
            return true;
        }
        return false;
    case kSecGeneral:
        if (text_ieq(key, "RunAhead")) {
            if (!parse_int_into(value, &n)) return false;
            s.run_ahead = static_cast<int32_t>(n);
            return true;
        }
        if (text_ieq(key, "Autosave")) {
            if (!parse_int_into(value, &n)) return false;
            s.autosave = static_cast<uint8_t>(n);
            return true;
        }
        if (text_ieq(key, "DisplayPerfInTitle")) return set_bool(&s.display_perf_in_title, value);
        if (text_ieq(key, "DisableFrameDelay")) return set_bool(&s.disable_frame_delay, value);
        if (text_ieq(key, "EnableReferenceOracle")) return set_bool(&s.enable_reference_oracle, value);
        if (text_ieq(key, "SkipLauncher")) return set_bool(&s.skip_launcher, value);
        return false;
    case kSecFeatures:
        return false;
    case kSecGamepadMap: {
        if (text_iprefix(key, "EnableGamepad") && key[13] >= '1' && key[13] <= '8' && key[14] == '\0')
            return set_bool(&s.enable_gamepad[key[13] - '1'], value);
        if (text_ieq(key, "GamepadDeadzone")) {
            if (!parse_int_into(value, &n)) return false;
            // The former default of 10000 (30%) moves to 3277 (10%); the file is rewritten.
            if (n == 10000) {
                n = 3277;
                config_set_deadzone_migrated();
            }
            s.gamepad_deadzone = static_cast<int32_t>(n);
            return true;
        }
        int row = key_table_find(key);
        if (row < 0) return false;
        return config_parse_pad_row(row, value);
    }
    case kSecNetplay:
        if (text_ieq(key, "PlayerName")) {
            copy_text(s.player_name, sizeof s.player_name, value);
            return true;
        }
        return false;
    case kSecController:
        if (text_ieq(key, "RewindGesture")) {
            copy_text(s.rewind_gesture, sizeof s.rewind_gesture, value);
            return true;
        }
        if (text_ieq(key, "LauncherGesture")) {
            copy_text(s.launcher_gesture, sizeof s.launcher_gesture, value);
            return true;
        }
        if (text_iprefix(key, "SourceP") && key[7] >= '1' && key[7] <= '8' && key[8] == '\0') {
            if (!parse_int_into(value, &n) || n < 0 || n > 2) return false;
            s.source[key[7] - '1'] = static_cast<int32_t>(n);
            g_source_given[key[7] - '1'] = true;
            return true;
        }
        return true;
    case kSecControllerDevice:
        return true;
    case kSecVideo:
        if (text_ieq(key, "LinearFilter")) return set_bool(&s.linear_filtering, value);
        if (text_ieq(key, "RunAhead")) {
            if (!parse_int_into(value, &n)) return false;
            s.run_ahead = static_cast<int32_t>(n);
            return true;
        }
        if (text_ieq(key, "FrameBlend") || text_ieq(key, "VSync") || text_ieq(key, "Renderer"))
            return handle_video_key(key, value);
        return true;
    case kSecRewind:
        if (text_ieq(key, "Enabled")) return set_bool(&s.rewind_enabled, value);
        if (text_ieq(key, "Depth") || text_ieq(key, "Interval")) {
            if (!parse_int_into(value, &n)) return false;
            (text_ieq(key, "Depth") ? s.rewind_depth : s.rewind_interval) = static_cast<int32_t>(n);
            return true;
        }
        return true;
    case kSecDiagnostics: {
        uint8_t flag = 0;
        if (text_ieq(key, "ExposeCoverageMod")) return set_bool(&s.expose_coverage_mod, value);
        if (text_ieq(key, "CoverageCapture")) {
            if (!set_bool(&flag, value)) return false;
            s.coverage_capture = flag;
            return true;
        }
        return false;
    }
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
    if (text_iprefix(line, "[Controller.")) return kSecControllerDevice;
    return kSecInvalid;
}

static void parse_include(const char* path, int line_number, const char* line, const std::string& dir, int depth) {
    const char* p = line + 9;
    while (*p == ' ' || *p == '\t') ++p;
    std::string name;
    if (*p == '"') {
        const char* close = strchr(p + 1, '"');
        name = close ? std::string(p + 1, close) : std::string(p + 1);
    } else {
        const char* stop = p;
        while (*stop && *stop != ' ' && *stop != '\t') ++stop;
        name.assign(p, stop);
    }
    std::string included = dir.empty() ? name : dir + "/" + name;
    const std::string full = platform_full_path(included);
    for (const std::string& reading : reader().reading)
        if (reading == full) {
            log_warn("host_config", "%s:%d: Warning: %s includes itself or a file that includes it; skipped\n", path,
                     line_number, included.c_str());
            return;
        }
    if (reader().includes_followed >= kConfigIncludeLimit) {
        if (!reader().include_limit_said)
            log_warn("host_config", "%s:%d: Warning: more than %d includes; %s and later includes are not read\n", path,
                     line_number, kConfigIncludeLimit, included.c_str());
        reader().include_limit_said = true;
        return;
    }
    if (depth > kConfigIncludeDepthLimit) {
        log_warn("host_config", "%s:%d: Warning: includes nest more than %d deep; %s is not read\n", path, line_number,
                 kConfigIncludeDepthLimit + 1, included.c_str());
        return;
    }
    ++reader().includes_followed;
    if (!config_parse_file(included.c_str(), depth + 1))
        log_warn("host_config", "Warning: Unable to read %s (%s)\n", included.c_str(),
                 platform_read_failure_text(included).c_str());
}

bool config_parse_file(const char* path, int depth) {
    std::vector<uint8_t> bytes;
    if (!path || !platform_read_file(path, &bytes)) return false;
    if (depth == 0) {
        reader().reading.clear();
        reader().includes_followed = 0;
        reader().include_limit_said = false;
    }
    reader().reading.push_back(platform_full_path(path));
    // The byte count is the file's: NUL bytes inside are part of the text.
    const size_t total = bytes.size();
    std::unique_ptr<char[]> owned(new char[total + 1]);
    char* text = owned.get();
    if (total) memcpy(text, bytes.data(), total);   // an empty file has no data pointer
    text[total] = '\0';
    bytes = {};

    std::string dir = directory_of(path);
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
            parse_include(path, line_number, line, dir, depth);
        } else if (section == kSecNone) {
            log_warn("host_config", "%s:%d: Expecting [section]\n", path, line_number);
        } else {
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
    reader().reading.pop_back();
    g_last_text = std::move(owned);
    g_host_settings.last_config_text = g_last_text.get();
    return true;
}

void config_load(const char* path) {
    if (!reader().defaults_set) {
        reader().defaults_set = true;
        config_set_defaults();
    }
    const char* file = path ? path : "config.ini";
    if (!config_parse_file(file, 0))
        log_warn("host_config", "Warning: Unable to read config file %s (%s)\n", file, platform_read_failure_text(file).c_str());
    config_keymap_add_defaults();
    config_default_gamepad_bindings();
}
