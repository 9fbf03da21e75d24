// The host's side of a launcher run: the two launcher records filled from the host's
// settings and the title's descriptor, and the settings record applied afterwards.
#include "host/host_launcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "runtime/game_info.h"
#include "host/codegen.h"
#include "host/config_writer.h"
#include "host/host_audio.h"
#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_output.h"
#include "host/host_pads.h"
#include "host/rom_select.h"
#include "host/host_launcher_run.h"
#include "host/host_pads_run.h"
#include "launcher/console_profile.h"
#include "launcher/launcher_records.h"
#include "mods/mod_runtime.h"

namespace {

// The slots as the last fill left them (in the run record): an apply takes a setting back only
// where the launcher changed its slot, so a setting the record cannot carry exactly (a dead
// zone between two percents, a keyboard player whose gamepad is still enabled) survives a
// round trip.

constexpr const char* kDefaultHint =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change which "
    "dump it is.";

// The built-in display modes of a widescreen title without labels of its own.
const char* const kBuiltinModes[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
constexpr int kBuiltinModeCount = static_cast<int>(sizeof kBuiltinModes / sizeof kBuiltinModes[0]);

int player_count(const GameDescriptor* d) { return d && d->max_players > 1 ? d->max_players : 1; }

bool has_labels(const GameDescriptor* d) { return d && d->display_modes && d->display_mode_count > 0; }

}  // namespace

void launcher_set_host_context(const RomKnownDump* rows, int count, bool mods_ready) {
    LauncherRun& r = host_launcher_run();
    r.rows = count > 0 ? rows : nullptr;
    r.row_count = count > 0 && rows ? count : 0;
    r.mods_ready = mods_ready;
}

int launcher_check_rom(const char* path, char* message, int message_size) {
    const GameDescriptor* d = host_descriptor();
    const char* title = d && d->display_name && *d->display_name ? d->display_name : "This game";
    return rom_image_check(path, host_launcher_run().rows, host_launcher_run().row_count, title, message, message_size);
}

int launcher_rom_header_callback(void*, const uint8_t* bytes, size_t size, char* buffer, int buffer_size) {
    return rom_header_describe(bytes, size, 0, buffer, buffer_size);
}

namespace {

// The settings record, in slot order, from the host's settings; the fill is kept to compare
// the launcher's changes against.
void fill_settings(LauncherSettings* settings, const GameDescriptor* d) {
    const HostSettings& h = g_host_settings;
    int32_t* slot = settings->slot;
    std::memset(settings, 0, sizeof *settings);
    slot[kSlotOutputMethod] = h.output_method;
    slot[kSlotWindowScale] = h.window_scale == 0 ? 2 : h.window_scale;
    slot[kSlotFullscreen] = h.fullscreen;
    slot[kSlotIgnoreAspect] = h.ignore_aspect_ratio;
    slot[kSlotLinearFilter] = h.linear_filtering;
    slot[kSlotAudioEnabled] = h.enable_audio;
    slot[kSlotSampleRate] = h.audio_freq;
    slot[kSlotVolume] = h.volume;
    for (int p = 0; p < 8; ++p) {
        int fallback = p == 0 ? 1 : 0;
        slot[kSlotInputSource + p] = config_source_given(p) ? h.source[p] : h.enable_gamepad[p] ? 2 : fallback;
        slot[kSlotDeadzone + p] = (h.gamepad_deadzone * 100 + 16383) / 32767;
    }
    slot[kSlotSkipLauncher] = h.skip_launcher;
    int mode_count = has_labels(d) ? d->display_mode_count : 4;
    slot[kSlotAspect] = h.display_aspect < mode_count ? h.display_aspect : 0;
    slot[kSlotRenderer] = host_renderer_index();
    bool rewind = d && d->rewind_settings;
    if (rewind) {
        slot[kSlotRewindDepth] = h.rewind_depth;
        slot[kSlotRewindInterval] = h.rewind_interval;
        slot[kSlotRewindOn] = h.rewind_enabled;
    }
    snprintf(hdk_settings_text(settings, kSlotShaderPath), kLauncherPathSize, "%s", h.shader ? h.shader : "");
    slot[kSlotVsync] = h.vsync == 2 ? 3 : h.vsync ? 1 : 2;
    slot[kSlotFrameBlend] = h.frame_blend;
    slot[kSlotRunAhead] = h.run_ahead;

    std::memcpy(&host_launcher_run().filled, settings, sizeof host_launcher_run().filled);
    host_launcher_run().filled_set = true;
}

// The title: its names, identity, players, files, renderers and the launcher's options.
void fill_title(LauncherGameInfo* info, const GameDescriptor* d, const char* config_path, int in_game) {
    const bool rewind = d && d->rewind_settings;
    std::memset(info, 0, sizeof *info);
    hdk_console_profile_fill("snes", info);
    info->title = d ? d->display_name : nullptr;
    if (d && d->region && *d->region) {
        snprintf(host_launcher_run().region, sizeof host_launcher_run().region, "(%s)", d->region);
        info->region_text = host_launcher_run().region;
    }
    uint32_t crc = 0;
    if (host_parse_rom_identity(host_launcher_run().expected_sha, &crc)) {
        info->expected_crc32 = crc;
        info->has_identity = 1;
        info->expected_sha256 = host_launcher_run().expected_sha;
        info->sha256_count = 1;
    }
    info->flag_a = d ? static_cast<int32_t>(d->launcher_flag1) : 0;
    info->player_count = player_count(d);
    info->flag_b = d ? static_cast<int32_t>(d->launcher_flag2) : 0;
    info->save_path = in_game || !d ? nullptr : d->save_path;
    info->config_path = config_path;
    info->setup_flag = 1;
    host_list_renderers();
    const char** names = host_launcher_run().renderer_names;
    constexpr int kNames = static_cast<int>(sizeof host_launcher_run().renderer_names / sizeof host_launcher_run().renderer_names[0]);
    int renderers = std::min(host_renderer_count(), kNames);
    for (int i = 0; i < renderers; ++i) names[i] = host_renderer_entry(i)->name;
    info->renderer_names = names;
    info->renderer_count = renderers;
    info->rewind_in_config = rewind ? 1 : 0;
    info->rewind_flag_b = 1;
    info->shader_presets = d && d->shader_presets ? 1 : 0;
    info->option_flag_a = info->option_flag_b = 1;
    info->in_game = in_game;
    info->in_game_launcher = d && d->ingame_launcher ? 1 : 0;
    info->rom_hint = d && d->rom_hint_text && *d->rom_hint_text ? d->rom_hint_text : kDefaultHint;
    info->header_callback = launcher_rom_header_callback;
}

// The known dumps, each with whether it is the title's accepted one.
void fill_known_dumps(LauncherGameInfo* info) {
    LauncherRun& r = host_launcher_run();
    r.known.reset(r.row_count > 0 ? new (std::nothrow) KnownDump[r.row_count] : nullptr);
    for (int i = 0; r.known && i < r.row_count; ++i) {
        const RomKnownDump& row = r.rows[i];
        r.known[i] = KnownDump{row.name, row.sha256, row.sha1, row.crc32, rom_identity_matches(&row), row.note};
    }
    info->known_dumps = r.known.get();
    info->known_dump_count = r.known ? r.row_count : 0;
}

// The display-mode option: the title's own labels, else the built-in modes of a widescreen title.
void fill_display_modes(LauncherGameInfo* info, int32_t* slot, const GameDescriptor* d) {
    const HostSettings& h = g_host_settings;
    if (has_labels(d)) {
        info->display_mode_labels = d->display_modes;
        info->display_mode_count = d->display_mode_count;
        info->display_mode_name = d->display_mode_label ? d->display_mode_label : "Aspect ratio";
        info->display_mode_tooltip = d->display_mode_help;
    } else if (d && d->widescreen) {
        info->display_mode_labels = kBuiltinModes;
        info->display_mode_count = kBuiltinModeCount;
        info->display_mode_name = "Display aspect";
        info->display_mode_tooltip =
            "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. "
            "Also controls pixel proportions in adaptive widescreen.";
        info->display_mode_builtin = 1;
        slot[kSlotAspect] = h.display_aspect < kBuiltinModeCount ? h.display_aspect : 0;
    }
}

// The mod packages' table: the title's provider, else the mod runtime's.
void fill_mod_provider(LauncherGameInfo* info, const GameDescriptor* d) {
    const LauncherProvider* provider = d && d->launcher_provider ? d->launcher_provider() : nullptr;
    if (!provider && host_launcher_run().mods_ready) provider = snes_mod_runtime_launcher_provider_c();
    info->provider = provider;
}

}  // namespace

void launcher_fill_records(LauncherSettings* settings, LauncherGameInfo* info, const char* config_path, int in_game) {
    const GameDescriptor* d = host_descriptor();
    fill_settings(settings, d);
    fill_title(info, d, config_path, in_game);
    fill_known_dumps(info);
    fill_display_modes(info, settings->slot, d);
    fill_mod_provider(info, d);
    // The code-generation step, outside a running game.
    if (!in_game) codegen_attach(info, info->title);
    // The title's own last word.
    if (d && d->launcher_customize) d->launcher_customize(info);
}

void launcher_apply_settings(const LauncherSettings* settings, const char* config_path) {
    const GameDescriptor* d = host_descriptor();
    HostSettings& h = g_host_settings;
    const int32_t* slot = settings->slot;
    auto byte = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    const LauncherRun& r = host_launcher_run();
    auto changed = [&](int index) { return !r.filled_set || slot[index] != r.filled.slot[index]; };
    // What the settings were, to write back only what the launcher changed (the shader text
    // is copied: the record's pointer follows the setting).
    HostSettings before = h;
    const std::string before_shader = h.shader ? h.shader : "";
    before.shader = h.shader ? before_shader.c_str() : nullptr;

    h.output_method = byte(slot[kSlotOutputMethod]);
    h.window_scale = byte(slot[kSlotWindowScale]);
    h.fullscreen = byte(slot[kSlotFullscreen]);
    h.ignore_aspect_ratio = slot[kSlotIgnoreAspect] != 0;
    h.linear_filtering = slot[kSlotLinearFilter] != 0;

    int32_t mode = slot[kSlotAspect];
    if (has_labels(d)) {
        if (mode < 0 || mode >= d->display_mode_count) {
            h.display_aspect = 0;
            h.widescreen = 0;
            h.ignore_aspect_ratio = 0;
        } else {
            h.display_aspect = byte(mode);
            if (mode == 0) h.widescreen = 0, h.ignore_aspect_ratio = 0;
            else if (mode == 1 || mode == 2) h.widescreen = 1, h.ignore_aspect_ratio = 0;
            else if (mode == 3) h.widescreen = 0, h.ignore_aspect_ratio = 1;
        }
    } else if (d && d->widescreen) {
        h.display_aspect = mode >= 0 && mode <= 3 ? byte(mode) : 0;
    }

    if (d && d->shader_presets) config_set_shader(hdk_settings_text(settings, kSlotShaderPath));
    // The player's audio switch stays as config.ini has it: the record carries it only
    // one way, and a launcher that does not show it must not turn sound back on.
    h.audio_freq = static_cast<uint16_t>(std::clamp(slot[kSlotSampleRate], 0, 65535));
    h.volume = std::clamp(slot[kSlotVolume], 0, 100);
    host_volume_update();

    int players = player_count(d);
    for (int p = 0; p < 8; ++p) {
        if (p >= 2 && p + 1 > players) continue;
        if (!changed(kSlotInputSource + p) && !changed(kSlotGamepadSlot + p)) continue;
        int32_t source = slot[kSlotInputSource + p];
        h.source[p] = source;
        h.enable_gamepad[p] = source == 2;
        pads_run().pinned[p] = source == 2 ? slot[kSlotGamepadSlot + p] : 0;
    }
    if (changed(kSlotDeadzone)) h.gamepad_deadzone = (slot[kSlotDeadzone] * 32767 + 50) / 100;
    h.skip_launcher = slot[kSlotSkipLauncher] != 0;
    h.frame_blend = slot[kSlotFrameBlend] != 0;
    h.run_ahead = slot[kSlotRunAhead];
    if (d && d->rewind_settings) {
        if (slot[kSlotRewindDepth] > 0) h.rewind_depth = slot[kSlotRewindDepth];
        if (slot[kSlotRewindInterval] > 0) h.rewind_interval = slot[kSlotRewindInterval];
        h.rewind_enabled = slot[kSlotRewindOn] != 0;
    }
    h.vsync = slot[kSlotVsync] == 2 ? 0 : slot[kSlotVsync] == 3 ? 2 : 1;
    // A renderer entry the player picked sets OutputMethod too; an untouched entry leaves the
    // output method of slot 0 as it stands (the CRT filter asks for OpenGL there).
    if (changed(kSlotRenderer)) host_select_renderer(slot[kSlotRenderer]);
    else if (h.output_method != 2 && !std::strcmp(h.renderer, "opengl")) std::snprintf(h.renderer, sizeof h.renderer, "auto");

    config_write_changed(config_path, before);
    config_load_keymap(config_path);
    config_load_gamepad_map(config_path);
}
