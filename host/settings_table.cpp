// The settings table: each config.ini setting's section, key, default, reading, writing and
// launcher slot, and the default config text built from the same defaults.
#include "host/settings_table.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/config_writer_run.h"
#include "host/host_text.h"
#include "host/launcher_window.h"
#include "launcher/launcher_records.h"

namespace {

// ---- Field access ----------------------------------------------------------------------------

uint8_t* field_of(const SettingRow& row, HostSettings* s) { return reinterpret_cast<uint8_t*>(s) + row.offset; }
// Read-only twin of the accessor above. A row carries a byte offset, not a member pointer, so one
// table can address fields of different types. The caller has to pick the type from the row's type
// and width.
const uint8_t* field_of(const SettingRow& row, const HostSettings& s) {
    return reinterpret_cast<const uint8_t*>(&s) + row.offset;
}

// An integer field of 1, 2 or 4 bytes, stored as a cast to its width would store it.
void store_integer(const SettingRow& row, HostSettings* s, long value) {
    // The width alone picks the type: 1 and 2 store unsigned, any other value takes the four-byte
    // signed path. A row without a field (width 0) must therefore not come here, or it would
    // overwrite the first four bytes of the record.
    uint8_t* f = field_of(row, s);
    if (row.width == 1) {
        // There is no range check at this level: 300 in a one-byte field is stored as 44, and -1
        // as 255. A setting that needs limits gets a reader of its own, as Volume does.
        uint8_t v = static_cast<uint8_t>(value);
        std::memcpy(f, &v, 1);
    } else if (row.width == 2) {
        uint16_t v = static_cast<uint16_t>(value);
        // The bytes are copied rather than written through a cast pointer, so the store does not
        // depend on the field's declared type or on the alignment of its address.
        std::memcpy(f, &v, 2);
    } else {
        int32_t v = static_cast<int32_t>(value);
        std::memcpy(f, &v, 4);
    }
}

// Mirrors store_integer and has to use the same widths and signs. One- and two-byte fields come
// back unsigned, so a stored -1 reads as 255 or 65535; only a four-byte field gives -1 back.
long load_integer(const SettingRow& row, const HostSettings& s) {
    const uint8_t* f = field_of(row, s);
    if (row.width == 1) return *f;
    if (row.width == 2) {
        uint16_t v;
        std::memcpy(&v, f, 2);
        return v;
    }
    int32_t v;
    std::memcpy(&v, f, 4);
    return v;
}

bool read_bool_into(const SettingRow& row, HostSettings* s, const char* value) {
    bool b;
    // Text that is no boolean leaves the field as it was, so an earlier value, such as the
    // default, stays in force.
    if (!text_parse_bool(value, &b)) return false;
    // Stored as exactly 1 or 0, whichever spelling the file used, at the width the row gives.
    store_integer(row, s, b ? 1 : 0);
    return true;
}

// ---- Custom rows ---------------------------------------------------------------------------------

bool read_window_size(const SettingRow&, HostSettings* s, const char* value) {
    if (text_ieq(value, "Auto")) {
        // Zero by zero is how the record says "Auto". The two fields are set together here, which
        // is why the row itself names no field.
        s->window_width = s->window_height = 0;
        return true;
    }
    // Tokens split at "x": the width is the first that gives a non-zero number, the height
    // the token after it.
    std::string tokens[64];
    // Counts the tokens kept. Pieces beyond the 64th are dropped, so a long value cannot write
    // past the array.
    int count = 0;
    std::string current;
    // The end of the text is handled as one more separator and tested after the token is stored,
    // so the last piece is kept too: "1280x720" gives "1280" and "720". Only a lower-case "x"
    // splits.
    for (const char* p = value;; ++p) {
        if (*p == 'x' || *p == '\0') {
            if (count < static_cast<int>(std::size(tokens))) tokens[count++] = current;
            current.clear();
            if (!*p) break;
        } else {
            current += *p;
        }
    }
    // Leading pieces that are zero or no number are passed over: "0x600x400" skips the "0" and
    // takes 600 as the width and 400 as the height.
    for (int i = 0; i < count; ++i) {
        long w = 0;
        if (text_parse_int(tokens[i].c_str(), &w) && w != 0) {
            // A width with nothing after it, such as "800", is refused before either field is
            // touched, so the size keeps its former pair of values.
            if (i + 1 >= count) return false;
            long h = 0;
            // The result is not consulted: once a width has been found, the text of the height
            // does not make the setting fail.
            text_parse_int(tokens[i + 1].c_str(), &h);
            s->window_width = static_cast<int32_t>(w);
            s->window_height = static_cast<int32_t>(h);
            return true;
        }
    }
    // Reached when no token gave a usable width, as with "0x0"; the record is unchanged.
    return false;
}

// Indexed by the stored display_aspect. The order has to match the rows of kNames in
// read_display_aspect, and each text has to be one of that row's names, or a written file would
// read back as another mode.
constexpr const char* kAspectNames[4] = {"4:3", "16:9", "16:10", "1:1"};

// The index of the matching row is the mode that gets stored; the spelling is not kept. "Handheld"
// stores 2, and write_display_aspect later writes it as "16:10".
bool read_display_aspect(const SettingRow&, HostSettings* s, const char* value) {
    static const char* const kNames[4][6] = {
        {"4:3", "CRT", "0", "Classic", "Original", nullptr},
        {"16:9", "8:7", "SquarePixels", "1", "Hack", "Wide"},
        {"16:10", "Handheld", "2", "Deck", "8:5", nullptr},
        {"1:1", "SquareFrame", "3", "Stretch", "Estirado", "Full"},
    };
    // Shorter rows are padded with null, hence the test before each comparison. A name must stand
    // in one row only, because the first match wins.
    for (int mode = 0; mode < 4; ++mode)
        for (const char* name : kNames[mode])
            if (name && text_ieq(value, name)) {
                s->display_aspect = static_cast<uint8_t>(mode);
                return true;
            }
    // An unknown name keeps the mode already in the record; it does not fall back to 4:3.
    return false;
}

void write_display_aspect(const SettingRow&, const HostSettings& s, char* out, size_t size) {
    // The bound check keeps a value outside the four modes from indexing past the names; such a
    // value is written as "4:3".
    snprintf(out, size, "%s", s.display_aspect < 4 ? kAspectNames[s.display_aspect] : "4:3");
}

bool read_output_method(const SettingRow&, HostSettings* s, const char* value) {
    // Unlike the aspect, no text is refused here: anything but the two names tested, a misspelling
    // included, selects 0, which is written back as "SDL".
    s->output_method = text_ieq(value, "SDL-Software") ? 1 : text_ieq(value, "OpenGL") ? 2 : 0;
    return true;
}

void write_output_method(const SettingRow&, const HostSettings& s, char* out, size_t size) {
    snprintf(out, size, "%s", s.output_method == 2 ? "OpenGL" : s.output_method == 1 ? "SDL-Software" : "SDL");
}

// The parser gets the field's address and its verdict is passed on as the row's. The [Video] VSync
// row uses this reader too, so both names accept the same texts.
bool read_vsync(const SettingRow&, HostSettings* s, const char* value) { return config_parse_vsync(value, &s->vsync); }

void write_vsync(const SettingRow&, const HostSettings& s, char* out, size_t size) {
    // 2 is tested first, since any other non-zero value is written as "1".
    snprintf(out, size, "%s", s.vsync == 2 ? "adaptive" : s.vsync ? "1" : "0");
}

void write_renderer(const SettingRow&, const HostSettings& s, char* out, size_t size) {
    // An empty name is spelled out as "auto", so the file shows a value instead of a blank.
    snprintf(out, size, "%s", s.renderer[0] ? s.renderer : "auto");
}

// The Shader text lives beside the record (the record holds a pointer to it).
bool read_shader(const SettingRow&, HostSettings* s, const char* value) {
    // There is one shader text, and it belongs to the live settings. Reading into any other record
    // must not replace it, so the value is accepted there without being stored.
    if (s != &g_host_settings) return true;
    config_set_shader(value);
    return true;
}

void write_shader(const SettingRow&, const HostSettings& s, char* out, size_t size) {
    // A null pointer means no shader and gives an empty value; handing null to "%s" would be
    // undefined.
    snprintf(out, size, "%s", s.shader ? s.shader : "");
}

// A scale of 0 means "the default" to the window; the file says which.
void write_window_scale(const SettingRow&, const HostSettings& s, char* out, size_t size) {
    // The 3 repeats the WindowScale row's default of "3"; change the two together.
    snprintf(out, size, "%d", s.window_scale == 0 ? 3 : s.window_scale);
}

bool read_volume(const SettingRow&, HostSettings* s, const char* value) {
    long n = 0;
    if (!text_parse_int(value, &n)) return false;
    // Numbers outside the range are pulled to its nearer end instead of refused: 150 becomes 100
    // and -5 becomes 0. Only text that is no number leaves the volume alone.
    s->volume = static_cast<int32_t>(n < 0 ? 0 : n > 100 ? 100 : n);
    return true;
}

bool read_deadzone(const SettingRow&, HostSettings* s, const char* value) {
    long n = 0;
    if (!text_parse_int(value, &n)) return false;
    // The former default of 10000 (30%) moves to 3277 (10%); the file is rewritten.
    if (n == 10000) {
        n = 3277;
        // Records that the value was replaced, which the record itself cannot show: 3277 looks the
        // same whether migrated or given. Only exactly 10000 triggers this; 9999 is kept as it
        // stands.
        config_set_deadzone_migrated();
    }
    s->gamepad_deadzone = static_cast<int32_t>(n);
    return true;
}

bool read_source(const SettingRow& row, HostSettings* s, const char* value) {
    long n = 0;
    // Out-of-range numbers are refused, not clamped as the volume is: "3" leaves the player's
    // current source in place.
    if (!text_parse_int(value, &n) || n < 0 || n > 2) return false;
    // Players count from 1 in the table and from 0 in the array, so a row using this reader needs
    // a player number of at least 1.
    s->source[row.player - 1] = static_cast<int32_t>(n);
    // Only a read into the live record counts as a source having been given. Defaults read into a
    // separate record, as settings_default_text does, leave that mark alone.
    if (s == &g_host_settings) config_mark_source_given(row.player - 1);
    return true;
}

bool read_coverage_capture(const SettingRow&, HostSettings* s, const char* value) {
    bool b;
    if (!text_parse_bool(value, &b)) return false;
    // Gives the field 0 or 1, which replaces the -1 that settings_apply_defaults puts there for
    // "no file has named it".
    s->coverage_capture = b ? 1 : 0;
    return true;
}

// The volume keys' rows are [KeyMap] bindings: the key table reads them; the writer only puts
// the migrated default back.
void write_volume_up(const SettingRow&, const HostSettings&, char* out, size_t size) { snprintf(out, size, "Keypad +"); }
void write_volume_down(const SettingRow&, const HostSettings&, char* out, size_t size) { snprintf(out, size, "Keypad -"); }

// ---- The table -------------------------------------------------------------------------------------

#define FIELD(member) static_cast<uint16_t>(offsetof(HostSettings, member)), static_cast<uint8_t>(sizeof(HostSettings::member))
// Expands to an offset and a width, like FIELD, but for one array element: ITEM(source, 2) is the
// start of source plus two elements, with the size of one element. The index counts from 0.
#define ITEM(member, i) static_cast<uint16_t>(offsetof(HostSettings, member) + (i) * sizeof(HostSettings::member[0])), \
                        static_cast<uint8_t>(sizeof(HostSettings::member[0]))
// Fills the same two columns with zeros for rows that have no single field: WindowSize sets two,
// and the volume keys set none. The width of 0 is what settings_integer tests.
#define NO_FIELD 0, 0

using T = SettingType;
using W = SettingWrite;
using C = LauncherChoices;

// The number is also pasted into the keys as text, so the argument must be a plain digit:
// PLAYER_ROWS(3) yields "EnableGamepad3" with default "false" and "SourceP3" with default "0".
// Both rows are written only while the player count reaches that number.
#define PLAYER_ROWS(n)                                                                                               \
    {kSecGamepadMap, "GamepadMap", "EnableGamepad" #n, T::pad_flag, ITEM(enable_gamepad, (n) - 1),                   \
     (n) <= 2 ? "true" : "false", W::player, n, -1, nullptr, nullptr, nullptr},                                       \
    {kSecController, "Controller", "SourceP" #n, T::custom, ITEM(source, (n) - 1), (n) == 1 ? "1" : "0", W::player, n, \
     kSlotInputSource + (n) - 1, nullptr, read_source, nullptr}

// Order matters: writable rows form one block at the front, and a lookup returns the first match.
// Several rows may share a field, as the [Video] names do with their newer counterparts. Those
// older rows have a null default, so settings_apply_defaults applies each shared field's default
// once, from its current row.
constexpr SettingRow kRows[] = {
    // The writer's rows, in the order it adds missing ones.
    {kSecGraphics, "Graphics", "WindowScale", T::integer, FIELD(window_scale), "3", W::always, 0, kSlotWindowScale,
     &C::window_scale, nullptr, write_window_scale},
    {kSecGraphics, "Graphics", "Fullscreen", T::integer, FIELD(fullscreen), "0", W::always, 0, kSlotFullscreen,
     &C::fullscreen, nullptr, nullptr},
    {kSecGraphics, "Graphics", "DisplayAspect", T::custom, FIELD(display_aspect), "4:3", W::always, 0, kSlotAspect,
     &C::aspect_mode, read_display_aspect, write_display_aspect},
    {kSecGraphics, "Graphics", "OutputMethod", T::custom, FIELD(output_method), "SDL", W::always, 0, kSlotOutputMethod,
     nullptr, read_output_method, write_output_method},
    {kSecGraphics, "Graphics", "LinearFiltering", T::flag, FIELD(linear_filtering), "0", W::always, 0,
     kSlotLinearFilter, &C::filter, nullptr, nullptr},
    {kSecGraphics, "Graphics", "Shader", T::custom, FIELD(shader), nullptr, W::always, 0, kSlotShaderPath, nullptr,
     read_shader, write_shader},
    {kSecGraphics, "Graphics", "Widescreen", T::flag, FIELD(widescreen), "0", W::always, 0, kSlotWidescreen,
     &C::widescreen, nullptr, nullptr},
    {kSecSound, "Sound", "EnableAudio", T::flag, FIELD(enable_audio), "1", W::always, 0, kSlotAudioEnabled, nullptr,
     nullptr, nullptr},
    {kSecSound, "Sound", "AudioFreq", T::integer, FIELD(audio_freq), "32000", W::always, 0, kSlotSampleRate, nullptr,
     nullptr, nullptr},
    {kSecGamepadMap, "GamepadMap", "EnableGamepad1", T::pad_flag, ITEM(enable_gamepad, 0), "true", W::always, 1, -1,
     nullptr, nullptr, nullptr},
    {kSecGamepadMap, "GamepadMap", "EnableGamepad2", T::pad_flag, ITEM(enable_gamepad, 1), "true", W::always, 2, -1,
     nullptr, nullptr, nullptr},
    {kSecGeneral, "General", "SkipLauncher", T::flag, FIELD(skip_launcher), "0", W::always, 0, kSlotSkipLauncher,
     nullptr, nullptr, nullptr},
    {kSecGamepadMap, "GamepadMap", "GamepadDeadzone", T::custom, FIELD(gamepad_deadzone), "3277", W::always, 0,
     kSlotDeadzone, nullptr, read_deadzone, nullptr},
    {kSecNetplay, "Netplay", "PlayerName", T::text, FIELD(player_name), nullptr, W::always, 0, -1, nullptr, nullptr,
     nullptr},
    {kSecGraphics, "Graphics", "FrameBlend", T::flag, FIELD(frame_blend), "0", W::always, 0, kSlotFrameBlend, nullptr,
     nullptr, nullptr},
    {kSecGraphics, "Graphics", "VSync", T::custom, FIELD(vsync), "1", W::always, 0, kSlotVsync, &C::vsync, read_vsync,
     write_vsync},
    {kSecGraphics, "Graphics", "Renderer", T::text, FIELD(renderer), nullptr, W::always, 0, kSlotRenderer, nullptr,
     nullptr, write_renderer},
    {kSecGeneral, "General", "RunAhead", T::integer, FIELD(run_ahead), "0", W::always, 0, kSlotRunAhead, nullptr,
     nullptr, nullptr},
    {kSecSound, "Sound", "Volume", T::custom, FIELD(volume), "100", W::always, 0, kSlotVolume, &C::volume, read_volume,
     nullptr},
    {kSecController, "Controller", "SourceP1", T::custom, ITEM(source, 0), "1", W::always, 1, kSlotInputSource,
     nullptr, read_source, nullptr},
    {kSecController, "Controller", "SourceP2", T::custom, ITEM(source, 1), "0", W::always, 2, kSlotInputSource + 1,
     nullptr, read_source, nullptr},
    PLAYER_ROWS(3),
    PLAYER_ROWS(4),
    PLAYER_ROWS(5),
    PLAYER_ROWS(6),
    PLAYER_ROWS(7),
    PLAYER_ROWS(8),
    {kSecRewind, "Rewind", "Enabled", T::flag, FIELD(rewind_enabled), "1", W::rewind_exposed, 0, kSlotRewindOn,
     nullptr, nullptr, nullptr},
    {kSecRewind, "Rewind", "Depth", T::integer, FIELD(rewind_depth), "60", W::rewind_exposed, 0, kSlotRewindDepth,
     nullptr, nullptr, nullptr},
    {kSecRewind, "Rewind", "Interval", T::integer, FIELD(rewind_interval), "6", W::rewind_exposed, 0,
     kSlotRewindInterval, nullptr, nullptr, nullptr},
    {kSecKeyMap, "KeyMap", "VolumeUp", T::custom, NO_FIELD, nullptr, W::volume_keys, 0, -1, nullptr, nullptr,
     write_volume_up},
    {kSecKeyMap, "KeyMap", "VolumeDown", T::custom, NO_FIELD, nullptr, W::volume_keys, 0, -1, nullptr, nullptr,
     write_volume_down},
    {kSecGraphics, "Graphics", "IgnoreAspectRatio", T::flag, FIELD(ignore_aspect_ratio), "0", W::always, 0,
     kSlotIgnoreAspect, nullptr, nullptr, nullptr},

    // Read only.
    {kSecGraphics, "Graphics", "WindowSize", T::custom, NO_FIELD, "Auto", W::never, 0, -1, nullptr, read_window_size,
     nullptr},
    {kSecGraphics, "Graphics", "NewRenderer", T::flag, FIELD(new_renderer), "1", W::never, 0, -1, nullptr, nullptr,
     nullptr},
    {kSecGraphics, "Graphics", "NoSpriteLimits", T::flag, FIELD(no_sprite_limits), "1", W::never, 0, -1, nullptr,
     nullptr, nullptr},
    {kSecSound, "Sound", "AudioChannels", T::integer, FIELD(audio_channels), "2", W::never, 0, -1, nullptr, nullptr,
     nullptr},
    {kSecSound, "Sound", "AudioSamples", T::integer, FIELD(audio_samples), "2048", W::never, 0, -1, nullptr, nullptr,
     nullptr},
    {kSecGeneral, "General", "Autosave", T::integer, FIELD(autosave), "0", W::never, 0, -1, nullptr, nullptr, nullptr},
    {kSecGeneral, "General", "DisplayPerfInTitle", T::flag, FIELD(display_perf_in_title), "0", W::never, 0, -1,
     nullptr, nullptr, nullptr},
    {kSecGeneral, "General", "DisableFrameDelay", T::flag, FIELD(disable_frame_delay), "0", W::never, 0, -1, nullptr,
     nullptr, nullptr},
    {kSecGeneral, "General", "EnableReferenceOracle", T::flag, FIELD(enable_reference_oracle), "1", W::never, 0, -1,
     nullptr, nullptr, nullptr},
    {kSecController, "Controller", "RewindGesture", T::text, FIELD(rewind_gesture), nullptr, W::never, 0, -1, nullptr,
     nullptr, nullptr},
    {kSecController, "Controller", "LauncherGesture", T::text, FIELD(launcher_gesture), nullptr, W::never, 0, -1,
     nullptr, nullptr, nullptr},
    {kSecDiagnostics, "Diagnostics", "ExposeCoverageMod", T::flag, FIELD(expose_coverage_mod), "0", W::never, 0, -1,
     nullptr, nullptr, nullptr},
    {kSecDiagnostics, "Diagnostics", "CoverageCapture", T::custom, FIELD(coverage_capture), nullptr, W::never, 0, -1,
     nullptr, read_coverage_capture, nullptr},
    // The older [Video] (or [Emulation]) names of settings that now live elsewhere.
    {kSecVideo, "Video", "LinearFilter", T::flag, FIELD(linear_filtering), nullptr, W::never, 0, -1, nullptr, nullptr,
     nullptr},
    {kSecVideo, "Video", "RunAhead", T::integer, FIELD(run_ahead), nullptr, W::never, 0, -1, nullptr, nullptr, nullptr},
    {kSecVideo, "Video", "FrameBlend", T::flag, FIELD(frame_blend), nullptr, W::never, 0, -1, nullptr, nullptr, nullptr},
    {kSecVideo, "Video", "VSync", T::custom, FIELD(vsync), nullptr, W::never, 0, -1, nullptr, read_vsync, nullptr},
    {kSecVideo, "Video", "Renderer", T::text, FIELD(renderer), nullptr, W::never, 0, -1, nullptr, nullptr, nullptr},
};

#undef PLAYER_ROWS
#undef NO_FIELD
#undef ITEM
#undef FIELD

constexpr int kRowCount = static_cast<int>(std::size(kRows));

// Counts from the front and stops at the first row marked never, so a writable row placed behind a
// read-only one would not be included.
constexpr int writer_rows() {
    int n = 0;
    while (n < kRowCount && kRows[n].write != SettingWrite::never) ++n;
    return n;
}
// 21 rows up to SourceP2, 12 for players 3 to 8, three for rewind, two volume keys and
// IgnoreAspectRatio make 39. A new writable row needs this number raised; a read-only row slipped
// in between ends the count early and stops the build.
static_assert(writer_rows() == 39, "the writer's rows come first");

// ---- The default text ----------------------------------------------------------------------------

// The default file: comment lines as they stand, and the setting lines "Key = <default>"
// taken from the table's defaults; the [KeyMap] and pad rows are binding defaults.
struct DefaultLine {
    ConfigSection section;   // kSecNone: `text` is a line of its own
    const char* text;        // the line, or the key of a setting line
};

// Section headings are plain lines here, so a setting line has to be placed under its own heading
// by hand. The layout covers only part of the table; DisplayAspect and VSync, for example, have no
// line and get their values from settings_apply_defaults.
const DefaultLine kDefaultLayout[] = {
    {kSecNone, "[General]"},
    {kSecNone, "# Automatically save state on quit and reload on start"},
    {kSecGeneral, "Autosave"},
    {kSecNone, ""},
    {kSecNone, "# Disable the SDL_Delay that happens each frame (slightly better"},
    {kSecNone, "# perf if your display is set to exactly 60hz)"},
    {kSecGeneral, "DisableFrameDelay"},
    {kSecNone, ""},
    {kSecNone, "[Graphics]"},
    {kSecNone, "# Window size (Auto or WidthxHeight)"},
    {kSecGraphics, "WindowSize"},
    {kSecNone, ""},
    {kSecNone, "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)"},
    {kSecGraphics, "Fullscreen"},
    {kSecNone, ""},
    {kSecNone, "# Window scale (1=100%, 2=200%, 3=300%, etc.)"},
    {kSecGraphics, "WindowScale"},
    {kSecNone, ""},
    {kSecNone, "# Use the optimized SNES PPU implementation"},
    {kSecGraphics, "NewRenderer"},
    {kSecNone, ""},
    {kSecNone, "# Don't keep the aspect ratio"},
    {kSecGraphics, "IgnoreAspectRatio"},
    {kSecNone, ""},
    {kSecNone, "# Remove the sprite limits per scan line"},
    {kSecGraphics, "NoSpriteLimits"},
    {kSecNone, ""},
    {kSecNone, "[Sound]"},
    {kSecSound, "EnableAudio"},
    {kSecNone, "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar."},
    {kSecSound, "Volume"},
    {kSecSound, "AudioFreq"},
    {kSecSound, "AudioChannels"},
    {kSecSound, "AudioSamples"},
    {kSecNone, ""},
    {kSecNone, "[KeyMap]"},
    {kSecNone, "# This section is for system-level shortcuts (save/load state,"},
    {kSecNone, "# fullscreen, pause, etc.). The 12 SNES controller buttons live"},
    {kSecNone, "# in keybinds.ini next to the executable."},
    {kSecNone, "Fullscreen = Alt+Return"},
    {kSecNone, "Reset = Ctrl+r"},
    {kSecNone, "Pause = Shift+p"},
    {kSecNone, "PauseDimmed = p"},
    {kSecNone, "Turbo = Tab"},
    {kSecNone, "WindowBigger = Ctrl+Up"},
    {kSecNone, "WindowSmaller = Ctrl+Down"},
    {kSecNone, "VolumeUp = Keypad +"},
    {kSecNone, "VolumeDown = Keypad -"},
    {kSecNone, "DisplayPerf = f"},
    {kSecNone, "ToggleRenderer = r"},
    {kSecNone, "SaveStateMenu = F11"},
    {kSecNone, "Rewind = F12"},
    {kSecNone, "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10"},
    {kSecNone, "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10"},
    {kSecNone, ""},
    {kSecNone, "[GamepadMap]"},
    {kSecNone, "# Enable each player's gamepad slot. SDL_GameController-compatible"},
    {kSecNone, "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect"},
    {kSecNone, "# when plugged in. Set to false to force keyboard-only."},
    {kSecGamepadMap, "EnableGamepad1"},
    {kSecGamepadMap, "EnableGamepad2"},
    {kSecNone, ""},
    {kSecNone, "# Default standard-gamepad mapping. Order matches the Controls row:"},
    {kSecNone, "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R"},
    {kSecNone, "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2."},
    {kSecNone, "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"},
    {kSecNone, "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"},
};

}  // namespace

// Rows without a field report 0. Without the width test, load_integer would take the first four
// bytes of the record for their value.
long settings_integer(const SettingRow& row, const HostSettings& s) { return row.width ? load_integer(row, s) : 0; }

// Hands out the static table itself, so the pointer stays valid for the whole run and nothing is
// to be freed. The count may be null when the caller does not need it.
const SettingRow* settings_rows(int* count) {
    if (count) *count = kRowCount;
    return kRows;
}

// These rows are the first ones of settings_rows, so a caller can walk the table from index 0 up
// to this count.
int settings_writer_row_count() { return writer_rows(); }

const SettingRow* settings_find(int section, const char* key) {
    // Section and key must both match: RunAhead is found under [General] and [Video] but not under
    // [Graphics]. Custom rows without a reader are passed over, so VolumeUp and VolumeDown in
    // [KeyMap] give null here and stay with the key table.
    for (const SettingRow& row : kRows)
        if (row.section == section && text_ieq(row.key, key) && (row.type != T::custom || row.read_fn)) return &row;
    return nullptr;
}

// Turns one text into the row's field, for file values and table defaults alike. False means the
// text was not taken; the caller decides what to do about it.
bool settings_read(const SettingRow& row, HostSettings* s, const char* value) {
    switch (row.type) {
    case T::flag:
    case T::pad_flag:
        // The two flag types differ only in how settings_format spells them; either one accepts
        // every boolean spelling the parser knows.
        return read_bool_into(row, s, value);
    case T::integer: {
        long n = 0;
        if (!text_parse_int(value, &n)) return false;
        // A plain integer row takes any number that parses, cut to the field's width.
        store_integer(row, s, n);
        return true;
    }
    case T::text:
        // The width is the size of the whole character array, so longer text is cut and still
        // terminated: a 16-byte field would keep 15 characters. A text row must therefore name an
        // array, not a pointer.
        snprintf(reinterpret_cast<char*>(field_of(row, s)), row.width, "%s", value);
        return true;
    case T::custom:
        return row.read_fn && row.read_fn(row, s, value);
    }
    return false;
}

void settings_format(const SettingRow& row, const HostSettings& s, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    // A row's own writer goes before its type: Renderer is a text row and WindowScale an integer
    // row, yet each has a special value that the general forms below would write differently.
    if (row.write_fn) {
        row.write_fn(row, s, out, size);
        return;
    }
    switch (row.type) {
    case T::flag: snprintf(out, size, "%s", load_integer(row, s) ? "1" : "0"); break;
    case T::pad_flag: snprintf(out, size, "%s", load_integer(row, s) ? "true" : "false"); break;
    case T::integer:
    // Custom rows with no writer, such as Volume, GamepadDeadzone and the sources, are stored as
    // plain numbers and need no spelling of their own.
    case T::custom: snprintf(out, size, "%ld", load_integer(row, s)); break;
    case T::text: snprintf(out, size, "%s", reinterpret_cast<const char*>(field_of(row, s))); break;
    }
}

// Decides at the time of the call, since the player count, the rewind setting and the key
// migration are not fixed in the table. A row can be in the writer's block and still be held back
// here.
bool settings_row_written_now(const SettingRow& row) {
    switch (row.write) {
    case W::never: return false;
    case W::always: return true;
    // With four players, the rows of players 3 and 4 are written and those of 5 to 8 are not.
    // Players 1 and 2 have rows marked always and do not depend on the count.
    case W::player: return row.player <= config_player_count();
    case W::rewind_exposed: return config_writer_run().rewind_exposed;
    case W::volume_keys: return config_volume_keys_migrated();
    }
    return false;
}

void settings_apply_defaults(HostSettings* s) {
    *s = HostSettings{};
    // Defaults go through the same readers as file values, so they obey the same spellings and
    // limits. A row with a null default keeps what the fresh record holds.
    for (const SettingRow& row : kRows)
        if (row.default_value) settings_read(row, s, row.default_value);
    // Neither unset nor a choice: the capture follows its switch until a file names it.
    s->coverage_capture = -1;
}

const char* settings_default_text() {
    // Built once, on the first call, and kept until the program ends, so the returned pointer
    // stays good and later calls cost nothing.
    static const std::string text = [] {
        HostSettings defaults;
        settings_apply_defaults(&defaults);
        std::string out;
        for (const DefaultLine& line : kDefaultLayout) {
            if (line.section == kSecNone) {
                out += line.text;
            } else {
                // The value comes from the table, so a changed default shows up in the new file by
                // itself: the WindowScale entry becomes "WindowScale = 3".
                const SettingRow* row = settings_find(line.section, line.text);
                out += line.text;
                out += " = ";
                // A key the table does not know, or a row with a null default, yields "Key = "
                // with nothing after it, so a mistyped key in the layout raises no error.
                if (row && row->default_value) out += row->default_value;
            }
            // Added after every line, the last included, so the text ends with a line break and an
            // empty entry becomes a blank line.
            out += '\n';
        }
        return out;
    }();
    return text.c_str();
}
