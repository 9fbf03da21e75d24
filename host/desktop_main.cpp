// The desktop program's start-up and shut-down: resolving and verifying the ROM,
// naming it, saving RAM on the fatal path, and `velkor_desktop_main` itself.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "console/machine.h"
#include "console/runtime_apu.h"
#include "console/runtime_init.h"
#include "host/host_services_run.h"
#include "host/gl_loader.h"
#include "host/gl_output.h"
#include "host/host_audio.h"
#include "host/host_bindings.h"
#include "host/host_cli.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/codegen.h"
#include "host/config_writer.h"
#include "host/host_clock.h"
#include "host/host_draw.h"
#include "host/host_env.h"
#include "host/host_live_settings.h"
#include "host/host_picture.h"
#include "host/host_window.h"
#include "host/host_hooks.h"
#include "host/host_keybinds.h"
#include "host/host_launcher.h"
#include "host/launcher_ingame.h"
#include "host/host_limits.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_pads.h"
#include "host/host_present.h"
#include "host/host_relaunch.h"
#include "host/instance_lock.h"
#include "host/host_selftest.h"
#include "host/launcher_window.h"
#include "host/rom_select.h"
#include "host/desktop_main_run.h"
#include "host/host_run.h"
#include "host/host_commands_run.h"
#include "host/host_output_run.h"
#include "host/host_pads_run.h"
#include "host/host_picture_run.h"
#include "host/host_window_run.h"
#include "runtime/game_info.h"
#include "launcher/launcher_records.h"
#include "mods/mod_runtime.h"
#include "mods/mods_services.h"
#include "platform/platform.h"
#include "runtime/coverage.h"
#include "services/crash_handlers.h"
#include "services/host_log.h"
#include "services/rewind.h"
#include "services/runahead.h"
#include "services/save_ram.h"
#include "services/savestate_file.h"
#include "game/savestate_run_state.h"
#include "services/savestate_slots.h"
#include "services/input_script.h"
#include "services/osd.h"
#include "services/dumps.h"
#include "services/state_menu.h"
#include "sound/msu1.h"

namespace {

const char* env_direct(const char* name) {
    const char* v = platform_getenv(name);
    return v && *v ? v : nullptr;
}

std::string absolute_program_path(const char* argv0) {
    char path[1024];
    if (host_module_path(path, sizeof path)) return path;
    if (argv0 && *argv0 && host_full_path(argv0, path, sizeof path)) return path;
    return argv0 ? argv0 : "";
}

SDL_HitTestResult window_hit_test(SDL_Window* window, const SDL_Point* point, void*) {
    return static_cast<SDL_HitTestResult>(point ? host_window_hit_test_at(window, point->x, point->y) : SDL_HITTEST_NORMAL);
}

// The fatal path ends the process: the game's save RAM is written first, as at a shutdown.
void save_ram_on_fatal() {
    if (!sram_save(host_saves())) log_error("saves", "[saves] the save RAM could not be written before the program ended\n");
}

// The SHA-256 (without a copier header) of the image that was read, and whether it is the
// title's accepted dump. Anything else keeps its saves apart from the title's.
void name_the_rom(const GameDescriptor* d, bool identity_known) {
    RomRun& rom = rom_run();
    uint8_t digest[32];
    rom_image_sha256(rom.bytes.data(), rom.bytes.size(), digest);
    savestate_set_rom_identity(digest);
    uint8_t expected[32];
    bool titles_dump = identity_known && host_parse_rom_identity(expected, nullptr) && memcmp(digest, expected, 32) == 0;
    if (titles_dump) {
        savestate_set_file_stem(host_saves(), "");
        return;
    }
    char stem[64];
    rom_save_stem(rom.path, stem, sizeof stem);
    savestate_set_file_stem(host_saves(), stem);
    host_log("saves: the ROM is not the title's dump; its save RAM is %s/%s.srm and its slots %s/%s-N.sav",
             savestate_save_dir(host_saves()), stem, savestate_save_dir(host_saves()), stem);
    log_info("desktop_main", "[saves] This ROM is not %s's dump: its saves are kept apart, as %s/%s.srm and %s/%s-N.sav\n",
           d->display_name, savestate_save_dir(host_saves()), stem, savestate_save_dir(host_saves()), stem);
}

// The mod system explains a wrong ROM resource with the host's own ROM check (compact form).
int mods_rom_verify(const char* path, const RomKnownDump* rows, int count, const char* expected_sha256, char* message,
                    int message_size) {
    return rom_verify_file(path, rows, count, expected_sha256, nullptr, nullptr, nullptr, message, message_size);
}
// The ROM check for the mod system, and the coverage capture it asks about its feature.
const ModsHostServices kModsHostServices = {mods_rom_verify, coverage_enabled, coverage_mod_exposed,
                                            coverage_request_capture_by_mod, coverage_enable_source};

void resolve_rom_path() {
    RomRun& rom = rom_run();
    if (!rom.path[0]) return;
    static const char* const kPrefixes[] = {"", "../", "../../", "roms para recompilar/", "../roms para recompilar/",
                                            "../../roms para recompilar/"};
    if (!platform_file_exists(rom.path)) {
        for (const char* prefix : kPrefixes) {
            char candidate[kRomPathSize];
            snprintf(candidate, sizeof candidate, "%s%s", prefix, rom.path);
            char full[kRomPathSize];
            if (platform_file_exists(candidate) && host_full_path(candidate, full, sizeof full)) {
                snprintf(rom.path, sizeof rom.path, "%s", full);
                break;
            }
        }
    } else {
        char full[kRomPathSize];
        if (host_full_path(rom.path, full, sizeof full)) snprintf(rom.path, sizeof rom.path, "%s", full);
    }
    host_log("rom resolved: %s", rom.path);
}

// The mod plan is made for the title's code, so its commit waits until the title has told the
// loaded ROM apart (its ROM-loaded hook) and its ROM check gives that answer. A build with the
// accepted dump checks the file's digest against the dump, which is the same answer; a refusal then ends the program. A build without one has no
// digest to compare: the title's code commits without it, and any other ROM is refused by the
// check and played as every ROM of such a build is, unverified, here without mods.
enum class ModCommit { committed, without_mods, refused };
ModCommit commit_mod_plan(const GameDescriptor* d, bool no_accepted_dump) {
    const bool title_code = game_rom_is_title_code();
    if (snes_mod_runtime_commit_c(no_accepted_dump && title_code ? nullptr : rom_run().path)) return ModCommit::committed;
    // One line says what happens: the start ends on the plan's refusal, or another game's ROM
    // plays on without the title's mods.
    if (!no_accepted_dump || title_code) {   // the plan's own problems end it too
        log_warn("mods", "mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
        return ModCommit::refused;
    }
    log_warn("mods", "mods: the loaded ROM is not %s's code; it runs without mods\n", d->display_name);
    return ModCommit::without_mods;
}

// The descriptor's titles, rates and picture size, for the window, the launcher and the loop.
void apply_descriptor(const GameDescriptor* d) {
    host_install_hooks();
    host_set_descriptor(d);
    char title[128];
    if (d->window_title && *d->window_title) snprintf(title, sizeof title, "%s", d->window_title);
    else snprintf(title, sizeof title, "%s (Recompiled)", d->display_name);
    host_set_window_title(title);
    output_run().simulation_hz = d->simulation_hz > 0 ? d->simulation_hz : kDefaultSimulationHz;
    PictureRun& picture = picture_run();
    picture.output_width = d->base_width >= 1 ? d->base_width : 256;
    picture.output_height = d->base_height >= 1 ? d->base_height : 224;
    gl_set_frame_hook(d->display_rect);
}

// Crash handlers and the exit report, the terminal streams and the report identity.
void install_crash_handlers_and_streams(const GameDescriptor* d) {
    crash_handlers_install();
    crash_set_exit_report(false);
    crash_set_execution_share_writer(coverage_write_execution_share);
    static char out_buffer[4096], err_buffer[4096];
    // Line-buffered: a player watching the terminal sees each message when it happens.
    setvbuf(stdout, out_buffer, _IOLBF, sizeof out_buffer);
    setvbuf(stderr, err_buffer, _IOLBF, sizeof err_buffer);
    host_report(d->display_name, d->version ? d->version : "dev");
}

// The key map dump, and the migrations that rewrite config.ini.
void migrate_config(const char* config_path) {
    if (host_getenv("KEYMAP_DUMP")) host_keymap_dump();
    if (config_volume_keys_migrated()) {
        host_log("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
        WriteConfigFile(config_path);
    }
    if (config_deadzone_migrated()) {
        host_log("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)",
                 3277);
        WriteConfigFile(config_path);
    }
}

// The pad chords that open rewind and, where the title has one, the in-game launcher.
void parse_pad_gestures(const GameDescriptor* d, const HostSettings& s) {
    PadsRun& pads = pads_run();
    host_parse_gesture(&pads.rewind_gesture, s.rewind_gesture, "Select+R3", "rewind", "RewindGesture");
    if (d->ingame_launcher)
        host_parse_gesture(&pads.launcher_gesture, s.launcher_gesture, "Select+L3", "launcher", "LauncherGesture");
    else
        pads.launcher_gesture = PadGesture{};
}

// What the start-up steps hand on to one another, from the command line to the shutdown. It
// lives on desktop_main's stack: nothing of it outlives the call.
struct StartUp {
    const GameDescriptor* d = nullptr;
    char launcher_title[160] = "";
    // The program's own path as given, and made absolute before the working directory moves.
    const char* program = nullptr;
    std::string program_path;
    CliOptions cli;   // its texts point into itself: parsed in place, never copied
    // The known dumps the ROM check, the launcher and the mod system share.
    const std::vector<RomKnownDump>* catalogue = nullptr;
    bool mods_ready = false;
    const char* mods_state_path = "";
    // The identity the ROM must have, and a candidate when the command line names none.
    bool identity_known = false;
    bool no_accepted_dump = false;
    char found[kRomPathSize] = "";
    // Whether rom.cfg takes the ROM once it has loaded.
    // The launcher window or SkipLauncher chose the ROM (in the ROM record's path): it is
    // checked as a command-line ROM is.
    bool chosen_before = false;
    bool remember = true;
    // The window the presentation settings ask for.
    Uint32 window_flags = 0;
    int win_w = 0, win_h = 0;
    bool want_gl = false;
};

// A step that can end the program returns the exit code; the start-up goes on after kGoOn.
constexpr int kGoOn = -1;

// The launcher window's title: the descriptor's own, or the display name's.
void name_the_launcher(StartUp* run) {
    const GameDescriptor* d = run->d;
    char* title = run->launcher_title;
    const size_t size = sizeof run->launcher_title;
    if (d->launcher_title && *d->launcher_title) snprintf(title, size, "%s", d->launcher_title);
    // Plain ASCII: a window manager that reads the title in the C locale's encoding shows
    // anything else as other characters.
    else snprintf(title, size, "%s - Launcher", d->display_name);
}

// The command line. The program's own path is made absolute now: the start-up may move the
// working directory to the executable's folder, after which a relative argv[0] names
// nothing (keybinds.ini and the default config are found beside the program through it).
int parse_command_line(StartUp* run, int argc, char** argv) {
    CliOptions& cli = run->cli;
    const char* program = argc > 0 && argv ? argv[0] : nullptr;
    run->program = program;
    run->program_path = absolute_program_path(program);
    if (!cli_parse(&argc, argv, &cli)) return 2;
    if (cli.help) {
        cli_write_usage(stdout, program, nullptr);
        fflush(stdout);
        return 0;
    }
    if (!cli_reject_unknown_options(argc, argv, program, nullptr)) return 2;
    return kGoOn;
}

// The config directory and its files: config.ini, config.local.ini, keybinds.ini, rom.cfg.
int load_config(StartUp* run) {
    const GameDescriptor* d = run->d;
    const CliOptions& cli = run->cli;
    const std::string& program_path = run->program_path;
    host_set_program_path(program_path.c_str());
    if (!cli.config) {
        int anchored = host_config_dir_setup(program_path.c_str());
        std::string cwd = platform_working_dir();
        host_log("config dir anchored: %s (exe-dir anchor: %s)", cwd.empty() ? "(unknown)" : cwd.c_str(),
                 anchored ? "ok" : "declined");
    }
    // One copy per config folder: a second one would share its saves and settings. Held,
    // it lets the temporaries of writes a kill cut short go.
    if (!host_claim_config_folder(d->display_name, cli.config)) return 1;
    host_clear_stale_temporaries(cli.config);
    if (d->alt_save_keys) config_use_alternate_keys();
    if (d->ingame_launcher) config_enable_launcher_hotkey();
    config_set_player_count(d->max_players);
    config_load(cli.config);
    config_set_config_path(cli.config);
    if (platform_file_readable("config.local.ini")) config_load("config.local.ini");
    if (d->rewind_settings) config_expose_rewind_keys();
    if (d->after_config) d->after_config();
    host_volume_update();
    // keybinds.ini before the launcher: its Controls page shows the keys the game will use.
    if (!keybinds_init(program_path.c_str()))
        log_warn("keybinds", "[Keybinds] Could not create %s (%s); the default keys are used and are not saved.\n",
                keybinds_path(), platform_error_text(errno).c_str());
    // rom.cfg is read and written in the config directory chosen above, whoever writes it.
    rom_cfg_set_dir(platform_working_dir().c_str());
    return kGoOn;
}

void log_config_settings(const HostSettings& s) {
    host_log("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
             s.output_method, s.new_renderer, s.window_scale, s.fullscreen, s.enable_audio, s.audio_freq,
             s.audio_samples);
}

// Coverage capture: the command line's or config.ini's expose switch, CoverageCapture and
// the launch value decide again; the mod system asks the capture itself.
void configure_coverage_and_mod_services(const CliOptions& cli, const HostSettings& s) {
    coverage_set_options(cli.expose_coverage_mod || s.expose_coverage_mod, s.coverage_capture, cli.coverage_capture);
    mods_set_host_services(&kModsHostServices);
}

// The known dumps: the descriptor's rows, and its own accepted dump when no row names it.
void build_rom_catalogue(StartUp* run) {
    const GameDescriptor* d = run->d;
    std::vector<RomKnownDump> dumps;
    for (int i = 0; d->known_dumps && i < d->known_dump_count; ++i) dumps.push_back(d->known_dumps[i]);
    StartRun& start = start_run();
    char* own_row_name = start.own_row_name;
    if (d->rom_sha256 && strlen(d->rom_sha256) == 64) {
        if (rom_known_dump_find(dumps.empty() ? nullptr : dumps.data(), static_cast<int>(dumps.size()), d->rom_sha256) < 0) {
            const size_t size = sizeof start.own_row_name;
            if (d->region && *d->region) snprintf(own_row_name, size, "%s (%s)", d->display_name, d->region);
            else snprintf(own_row_name, size, "%s", d->display_name);
            dumps.push_back(RomKnownDump{own_row_name, d->rom_sha256, "", d->rom_crc32 ? d->rom_crc32 : "", ""});
        }
    }
    std::vector<RomKnownDump>& catalogue = start.catalogue;
    catalogue = dumps;
    snes_mod_runtime_set_rom_catalog_c(catalogue.empty() ? nullptr : catalogue.data(), static_cast<int>(catalogue.size()));
    run->catalogue = &catalogue;
}

// The mod runtime on the preloaded mods folder, and the launcher's view of the dumps and mods.
void start_mod_runtime(StartUp* run) {
    const GameDescriptor* d = run->d;
    const CliOptions& cli = run->cli;
    const std::vector<RomKnownDump>& catalogue = *run->catalogue;
    bool mods_ready = false;
    char* mods_state_path = start_run().mods_state_path;
    if (d->mods_game_id && *d->mods_game_id) {
        char root[1024];
        bool have_root = true;
        if (cli.config) snprintf(root, sizeof root, "mods/preloaded");
        else have_root = host_exe_relative_path("mods/preloaded", root, sizeof root);
        if (have_root) {
            mods_ready = snes_mod_runtime_initialize_c(root, d->mods_game_id, d->rom_sha256 ? d->rom_sha256 : "");
            if (mods_ready) snprintf(mods_state_path, sizeof start_run().mods_state_path, "%s/state.toml", root);
            if (!mods_ready) log_warn("mods", "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
        }
    }
    run->mods_ready = mods_ready;
    run->mods_state_path = mods_state_path;

    launcher_set_host_context(catalogue.empty() ? nullptr : catalogue.data(), static_cast<int>(catalogue.size()),
                              mods_ready);
}

// The identity the ROM must have, and a candidate when the command line names none.
void read_rom_identity(StartUp* run) {
    const GameDescriptor* d = run->d;
    const CliOptions& cli = run->cli;
    uint8_t identity_sha[32];
    uint32_t identity_crc = 0;
    bool identity_known = host_parse_rom_identity(identity_sha, &identity_crc) != 0;
    // A build without an accepted dump carries the placeholder: nothing can verify, so every
    // ROM is taken as a command-line ROM is, with the warning.
    bool no_accepted_dump = identity_known && rom_expected_is_placeholder(d->rom_sha256);
    if (no_accepted_dump) {
        identity_known = false;
        log_warn("launcher", "[Launcher] This build carries no accepted dump of %s; the chosen ROM is played unverified.\n",
                d->display_name);
    }
    run->identity_known = identity_known;
    run->no_accepted_dump = no_accepted_dump;
    if (!cli.rom) host_find_rom(run->found, sizeof run->found);
}

// The launcher decision: whether a window opens. A ROM named on the command line, or the
// cached one with SkipLauncher, goes straight to the game.
bool launcher_window_wanted(StartUp* run) {
    const CliOptions& cli = run->cli;
    const HostSettings& s = g_host_settings;
    bool& remember = run->remember;   // rom.cfg takes the ROM once it has loaded
    char* rom_path = rom_run().path;
    rom_path[0] = '\0';
    const char* video_driver = env_direct("SDL_VIDEODRIVER");
    bool skip_window = cli.paused || cli.script || cli.framedump || (video_driver && strcmp(video_driver, "dummy") == 0) ||
                       cli.no_launcher || env_direct("VELKOR_NO_LAUNCHER");
    if (!skip_window && !cli.launcher) {
        char cached[kRomPathSize];
        if (cli.rom) {
            skip_window = true;
        } else if (s.skip_launcher && rom_cfg_read(cached, sizeof cached) && rom_file_exists(cached)) {
            char why[1536];
            if (launcher_check_rom(cached, why, sizeof why) == kRomAccepted) {
                snprintf(rom_path, sizeof rom_run().path, "%s", cached);
                host_log("launcher skipped (SkipLauncher=1, cached rom)");
                skip_window = true;
                run->chosen_before = true;
                remember = false;   // rom.cfg already names it
            } else {
                // Playing on would stop every start at the same file: the launcher opens instead.
                log_warn("launcher", "[Launcher] The ROM rom.cfg names cannot be played: '%s'\n[Launcher] %s\n"
                         "[Launcher] The launcher opens instead (SkipLauncher = 1).\n", cached, why);
            }
        }
    }
    return !skip_window;
}

// The launcher window: the player's settings, and the ROM it launches (or a quit).
int run_launcher_window(StartUp* run) {
    RomRun& rom = rom_run();
    const CliOptions& cli = run->cli;
    const char* found = run->found;
    host_log("launcher: opening GUI");
    static LauncherSettings settings;
    static LauncherGameInfo info;
    launcher_fill_records(&settings, &info, cli.config, 0);
    char cached[kRomPathSize] = "";
    const char* initial = cli.rom ? cli.rom : found[0] ? found : rom_cfg_read(cached, sizeof cached) ? cached : nullptr;
    int action = launcher_run(run->launcher_title, &settings, &info, ".", initial, rom.path, sizeof rom.path);
    host_log("launcher: action=%d rom=%s", action, rom.path[0] ? rom.path : "(none)");
    if (action != kLauncherNoWindow) {
        // The page says the settings are kept when the game is started: leaving writes nothing.
        if (action == kLauncherQuit) {
            host_log("exit: player quit from the launcher");
            fflush(stdout);
            fflush(stderr);
            return 0;
        }
        launcher_apply_settings(&settings, cli.config);
        if (action == kLauncherCodegenExit) codegen_on_exit(rom.path);
        if (!rom.path[0]) {
            log_error("launcher", "launcher: LAUNCH returned without a ROM path; refusing to fall back to a file picker\n");
            return 1;
        }
        SDL_PumpEvents();
        SDL_FlushEvent(SDL_QUIT);
        run->chosen_before = true;
    } else {
        host_log("launcher: no launcher window; verifying the ROM directly");
    }
    return kGoOn;
}

// The ROM check every road makes: of the ROM the launcher window or SkipLauncher chose, else
// the given one, else the one found. A chosen ROM is checked as a command-line ROM is.
int verify_chosen_rom(StartUp* run) {
    RomRun& rom = rom_run();
    const GameDescriptor* d = run->d;
    const CliOptions& cli = run->cli;
    const char* program = run->program;
    const char* found = run->found;
    const std::vector<RomKnownDump>& catalogue = *run->catalogue;
    std::string given = run->chosen_before ? rom.path : cli.rom ? cli.rom : found;
    std::string self = program && *program ? program : "velkor";
    char* args[3] = {self.data(), given.data(), nullptr};
    RomVerifyRequest request{};
    request.expected_sha256 = run->identity_known ? d->rom_sha256 : nullptr;
    request.no_accepted_dump = run->no_accepted_dump;
    request.rows = catalogue.empty() ? nullptr : catalogue.data();
    request.count = static_cast<int>(catalogue.size());
    request.title = d->display_name;
    request.hint = d->rom_hint_text && *d->rom_hint_text
                       ? d->rom_hint_text
                       : "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a "
                         "file does not change which dump it is.";
    if (!rom_select_verified(given.empty() ? 1 : 2, args, rom.path, sizeof rom.path, &request)) {
        // A refused ROM is not a command-line error: its own message said why.
        log_error("main", "\nYou must legally own a copy of %s.\n", d->display_name);
        return 1;
    }
    return kGoOn;
}

// The launcher decision and the ROM choice, then the chosen path made whole.
int choose_rom(StartUp* run) {
    if (launcher_window_wanted(run)) {
        if (int code = run_launcher_window(run); code != kGoOn) return code;
    }
    if (int code = verify_chosen_rom(run); code != kGoOn) return code;
    resolve_rom_path();
    return kGoOn;
}

void check_debug_port() {
    if (const char* port = env_direct("VELKOR_DEBUG_PORT")) {
        char* end = nullptr;
        long value = strtol(port, &end, 0);
        if (*end || value < 1 || value > 65535) log_warn("main", "[main] Ignoring invalid VELKOR_DEBUG_PORT='%s'\n", port);
    }
}

// Presentation settings: the widescreen margin, the render flags, the window flags and scale,
// and the audio format within what the device takes.
void apply_presentation_settings(StartUp* run) {
    const GameDescriptor* d = run->d;
    HostSettings& s = g_host_settings;
    PictureRun& picture = picture_run();
    picture.ws_extra = d->widescreen ? (picture.output_width - 256) / 2 : 0;
    picture.ws_active = picture.ws_extra != 0;
    picture.render_flags = (s.no_sprite_limits ? 8 : 0) | (s.new_renderer ? 1 : 0);
    host_pads_clear();
    Uint32 window_flags = SDL_WINDOW_RESIZABLE;
    if (s.fullscreen == 1 || s.fullscreen == 2) window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    commands_run().window_flags = window_flags;
    commands_run().cursor_visible = true;
    window_run().scale = s.window_scale == 0 ? 2 : s.window_scale > 10 ? 10 : s.window_scale;
    if (s.audio_channels == 0 || s.audio_channels > 2) s.audio_channels = 2;
    if (s.audio_samples == 0 || (s.audio_samples & (s.audio_samples - 1))) s.audio_samples = 2048;
    run->window_flags = window_flags;
}

int start_sdl() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
        host_log("SDL_Init FAILED: %s", SDL_GetError());
        log_error("desktop_main", "Failed to init SDL: %s\n", SDL_GetError());
        return 1;
    }
    const char* vd = SDL_GetCurrentVideoDriver();
    const char* ad = SDL_GetCurrentAudioDriver();
    host_log("SDL init ok: video=%s audio=%s", vd ? vd : "(none)", ad ? ad : "(none)");
    return kGoOn;
}

// The window size (config.ini's, else the title's unit times the scale) and the output method.
void choose_window_size_and_output(StartUp* run) {
    const GameDescriptor* d = run->d;
    const HostSettings& s = g_host_settings;
    Uint32& window_flags = run->window_flags;
    int win_w = s.window_width, win_h = s.window_height;
    if (!(win_w && win_h)) {
        const int width = host_output_width(), scale = window_run().scale;
        win_w = (d->window_width ? d->window_width(width) : (width * 5 + 2) / 4) * scale;
        win_h = (d->window_height ? d->window_height() : 240) * scale;
    }
    run->win_w = win_w;
    run->win_h = win_h;
    host_prepare_output();
    output_run().installed = host_output_method_wanted();
    bool want_gl = output_run().installed == 2;
    if (want_gl) {
        window_flags |= SDL_WINDOW_OPENGL;
        commands_run().window_flags = window_flags;
        gl_set_swap_interval_override(host_vsync_mode());
        gl_output_install(&g_output_ops);
    } else {
        g_output_ops = kOutputSdl;
    }
    run->want_gl = want_gl;
}

// The ROM read and the runtime started on it, with the mod plan committed in between.
int load_rom_and_runtime(StartUp* run) {
    RomRun& rom = rom_run();
    const GameDescriptor* d = run->d;
    const HostSettings& s = g_host_settings;
    bool& mods_ready = run->mods_ready;
    if (!platform_read_file(rom.path, &rom.bytes)) host_fatal("unable to load rom");
    host_log("rom loaded: %u bytes", static_cast<unsigned>(rom.bytes.size()));
    if (d->on_rom_loaded) d->on_rom_loaded(rom.bytes.data(), rom.bytes.size());
    if (mods_ready) {
        // After the title has looked at the ROM, before the runtime (and the MSU-1 with it)
        // starts on the plan's environment.
        const ModCommit commit = commit_mod_plan(d, run->no_accepted_dump);
        if (commit == ModCommit::refused) return 1;
        mods_ready = commit == ModCommit::committed;
    }
    runtime_set_game_info(d->game_info);
    msu1_set_rom_path(rom.path);
    // The loader refuses images above its limit itself; anything beyond 32 bits could not
    // even be measured.
    bool init_ok = rom.bytes.size() <= UINT32_MAX && SnesInit(rom.bytes.data(), static_cast<uint32_t>(rom.bytes.size())) != nullptr;
    host_log("SnesInit: %s", init_ok ? "ok" : "FAILED");
    if (!init_ok) host_fatal("unable to load rom");
    // Only a ROM that loaded is remembered for the next start, whichever way it was chosen.
    if (run->remember) rom_cfg_write(rom.path);
    name_the_rom(d, run->identity_known);
    if (mods_ready) snes_mod_runtime_activate_plugins_c();
    host_frame_blend_update();
    runahead_set_depth(host_runahead(), s.run_ahead);
    runahead_read_env(host_runahead());
    return kGoOn;
}

// The game window, falling back to a window without OpenGL where the driver refuses one.
int open_window(StartUp* run) {
    Uint32& window_flags = run->window_flags;
    const int win_w = run->win_w, win_h = run->win_h;
    SDL_Window*& window = output_run().window;
    char why[200];
    window = gl_create_window(host_window_title(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, win_w, win_h,
                              window_flags, why, sizeof why);
    if (!window && run->want_gl) {
        // A video driver without OpenGL, or a GL driver that cannot serve one, refuses the window.
        gl_output_fall_back(&g_output_ops, why);
        window_flags &= ~static_cast<Uint32>(SDL_WINDOW_OPENGL);
        commands_run().window_flags = window_flags;
        window = SDL_CreateWindow(host_window_title(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, win_w, win_h,
                                  window_flags);
    }
    if (!window) {
        host_log("SDL_CreateWindow FAILED: %s", SDL_GetError());
        log_error("desktop_main", "Failed to create window: %s\n", SDL_GetError());
        return 1;
    }
    host_log("window created: %dx%d flags=0x%x", win_w, win_h, window_flags);
    // Ctrl + drag moves the window, the outer 20 pixels resize it.
    if (SDL_SetWindowHitTest(window, window_hit_test, nullptr) == 0) host_log("window hit-test installed");
    else host_log("window hit-test unavailable: %s", SDL_GetError());
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);
    return kGoOn;
}

// The output method on the window (OpenGL falls back to SDL's renderer), and the audio device.
int start_output_and_audio() {
    const HostSettings& s = g_host_settings;
    const OutputRun& output = output_run();
    bool output_ready = g_output_ops.init(output.window);
    if (!output_ready && g_output_ops.init == gl_output_init) {
        gl_output_fall_back(&g_output_ops, gl_output_failure());
        output_ready = g_output_ops.init(output.window);
    }
    if (!output_ready) {
        host_log("renderer init FAILED (output_method=%d)", output.installed);
        return 1;
    }
    host_log("renderer initialized: %s", output.installed == 2   ? "opengl"
                                         : output.installed == 1 ? "sdl-software"
                                                                        : "sdl");
    if (!host_audio_mutex_create()) host_fatal("No mutex");
    if (s.enable_audio) {
        if (!host_audio_open(host_audio_request_rate(s.audio_freq))) return 1;
    } else {
        host_log("audio disabled in config");
    }
    host_update_output_size();
    return kGoOn;
}

// The saves folder and the save RAM, the pads, the states to resume, the input script and
// frame dump, and the rewind ring's settings.
void load_saves_and_inputs(const CliOptions& cli) {
    const HostSettings& s = g_host_settings;
    errno = 0;
    if (host_mkdir(savestate_save_dir(host_saves())) != 0)
        log_error("saves", "[saves] Could not create the folder %s in %s (%s); save RAM and save states cannot be written.\n",
                savestate_save_dir(host_saves()), platform_working_dir().c_str(), platform_error_text(errno).c_str());
    sram_load(host_saves());
    // From here the save RAM holds the player's game: a fatal end writes it like a shutdown.
    host_set_fatal_hook(save_ram_on_fatal);
    // The pad self-test's virtual gamepad, attached before the pads are enumerated so it
    // takes the first player slot.
    const char* selftest = host_getenv("OVERLAY_SELFTEST_PAD");
    host_pad_selftest_start(selftest ? strtol(selftest, nullptr, 0) : -1);
    host_pads_enumerate();
    if (s.autosave) {
        savestate_slot_op(host_saves(), *machine(), kSlotOpLoad, 0);
        host_after_state_load();
    }
    if (cli.resume_state) {
        bool loaded = savestate_load_file(host_saves(), *machine(), cli.resume_state);
        if (loaded) host_after_state_load();
        host_log("resume state %s: %s", loaded ? "loaded" : "FAILED to load (kept)", cli.resume_state);
        if (loaded) platform_remove(cli.resume_state);
    }
    if (cli.script) script_load(host_script(), cli.script);
    if (cli.framedump) dump_framedump_start(host_dumps(), cli.framedump);
    // config.ini's [Rewind] keys act in every title (their defaults are the ring's own); the
    // descriptor's rewind flag only decides whether the launcher and the writer show them.
    rewind_configure(host_rewind(), s.rewind_enabled, s.rewind_depth, s.rewind_interval);
    runtime_enable_audio_clock(machine());
}

// The main loop, from its preparation to the totals of the run.
void run_main_loop(StartUp* run, HostLoop* loop_record) {
    HostLoop& loop = *loop_record;
    const HostSettings& s = g_host_settings;
    runahead_set_frame_callback(host_runahead(), host_runahead_frame_callback, &loop.frames);
    double start = host_seconds();
    double start_cpu = host_cpu_seconds();
    host_loop_prepare(&loop);
    rewind_init(host_rewind(), *machine());
    const char* osd_fps = host_getenv("OSD_FPS");
    if ((osd_fps && strtol(osd_fps, nullptr, 0) != 0) || s.display_perf_in_title) osd_show_fps(host_osd(), 1);
    state_menu_set_capture(host_state_menu(), host_capture_frame);
    launcher_ingame_prepare(rom_run().path, run->mods_state_path);
    // "--paused" holds the guest from the first frame; the Pause key releases it.
    if (run->cli.paused) commands_run().paused = true;
    host_log("entering main loop");
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);
    host_loop_run(&loop);

    double end = host_seconds();
    double end_cpu = host_cpu_seconds();
    host_loop_finish(&loop);
    double seconds = end - start;
    host_log("exit: %s after %u frames", loop.end_reason, loop.frames);
    host_log("video totals: simulations=%u presentations=%llu seconds=%.3f", loop.frames,
             static_cast<unsigned long long>(loop.presentations), seconds);
    host_log("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", seconds,
             seconds > 0 ? loop.frames / seconds : 0.0, start_cpu >= 0 && end_cpu >= 0 ? end_cpu - start_cpu : -1.0);
}

// Shutdown: the saves and the settings written, everything the run opened released in the
// reverse order, and the restart a settings change asked for. Result: the restart failed.
bool shut_down(StartUp* run) {
    const GameDescriptor* d = run->d;
    const CliOptions& cli = run->cli;
    const HostSettings& s = g_host_settings;
    if (s.autosave) savestate_slot_op(host_saves(), *machine(), kSlotOpSave, 0);
    if (commands_run().settings_changed) WriteConfigFile(config_config_path());
    sram_save(host_saves());
    host_set_fatal_hook(nullptr);
    rewind_free(host_rewind());
    runahead_free(host_runahead());
    frame_blend_destroy(host_frame_blend_buffer());
    host_set_frame_blend_buffer(nullptr);
    if (d->at_shutdown) d->at_shutdown();
    host_audio_close();
    host_audio_mutex_destroy();
    // The self-test pad goes with SDL: the next run must not find its handles or its claim
    // on the player slots.
    host_pad_selftest_stop();
    g_output_ops.destroy();
    SDL_DestroyWindow(output_run().window);
    output_run().window = nullptr;
    SDL_Quit();
    host_release_config_folder();  // the restarted copy takes the folder over
    int restart_failed = host_restart_if_requested(cli.config);
    fflush(stdout);
    fflush(stderr);
    return restart_failed != 0;
}

// The exit code of a run that reached the main loop.
int run_exit_code(bool restart_failed, const HostLoop& loop) {
    if (restart_failed) return 1;
    if (loop.timed_out) return 3;
    // A save the player lost is a failed run, whatever else went well.
    if (saves_failure_count(host_saves()) > 0) {
        log_error("saves", "[saves] %d save(s) could not be written this run; see the messages above.\n",
                saves_failure_count(host_saves()));
        fflush(stderr);
        return 1;
    }
    return 0;
}

int desktop_main(const GameDescriptor* d, int argc, char** argv) {
    if (!d || !d->game_info || !d->display_name) {
        log_error("main", "velkor_desktop_main: descriptor needs display_name and game_info\n");
        return 2;
    }
    // Nothing an earlier run in this process left behind carries over; every step below
    // starts from a fresh run record.
    host_run_reset();
    StartUp run;
    run.d = d;
    apply_descriptor(d);
    name_the_launcher(&run);
    install_crash_handlers_and_streams(d);
    if (int code = parse_command_line(&run, argc, argv); code != kGoOn) return code;
    if (int code = load_config(&run); code != kGoOn) return code;
    migrate_config(run.cli.config);
    log_config_settings(g_host_settings);
    parse_pad_gestures(d, g_host_settings);
    configure_coverage_and_mod_services(run.cli, g_host_settings);
    build_rom_catalogue(&run);
    start_mod_runtime(&run);
    read_rom_identity(&run);
    if (int code = choose_rom(&run); code != kGoOn) return code;
    crash_set_exit_report(true);   // a run from here on ends with its report; a refusal did not
    check_debug_port();
    apply_presentation_settings(&run);
    if (int code = start_sdl(); code != kGoOn) return code;
    choose_window_size_and_output(&run);
    if (int code = load_rom_and_runtime(&run); code != kGoOn) return code;
    if (int code = open_window(&run); code != kGoOn) return code;
    if (int code = start_output_and_audio(); code != kGoOn) return code;
    load_saves_and_inputs(run.cli);
    HostLoop loop;
    run_main_loop(&run, &loop);
    const bool restart_failed = shut_down(&run);
    return run_exit_code(restart_failed, loop);
}

}  // namespace

// The descriptor, its hook table and the main loop's frame counter belong to the caller and
// to this call: nothing keeps a pointer to them once it returns.
int velkor_desktop_main(const GameDescriptor* d, int argc, char** argv) {
    const int code = desktop_main(d, argc, argv);
    host_release_config_folder();
    runahead_set_frame_callback(host_runahead(), nullptr, nullptr);
    if (d && runtime_game_info() == d->game_info) runtime_set_game_info(nullptr);
    host_set_descriptor(nullptr);
    return code;
}
