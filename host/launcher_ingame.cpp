// The in-game launcher: the guest frozen and its window hidden while the launcher runs,
// then the new settings applied live, or a restart that resumes from the saved state.
#include "console/machine.h"
#include "host/host_services_run.h"
#include "host/launcher_ingame.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/game_info.h"
#include "host/host_audio.h"
#include "host/host_commands.h"
#include "host/host_limits.h"
#include "host/host_config.h"
#include "host/host_draw.h"
#include "host/host_env.h"
#include "host/host_live_settings.h"
#include "host/host_launcher.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_pads.h"
#include "host/host_present.h"
#include "host/host_relaunch.h"
#include "host/launcher_window.h"
#include "host/host_commands_run.h"
#include "host/host_output_run.h"
#include "host/host_pads_run.h"
#include "host/host_relaunch.h"
#include "host/launcher_ingame_run.h"
#include "host/main_loop_run.h"
#include "launcher/launcher_records.h"
#include "platform/platform.h"
#include "services/host_log.h"
#include "services/savestate_file.h"
#include "services/rewind.h"
#include "services/state_menu.h"
#include "base/log.h"

namespace {


// A snapshot of a file for a later comparison. Existence is kept apart from the bytes so that a
// missing file and an empty one, both with no bytes, still count as different.
struct FileCopy {
    bool exists = false;
    std::vector<uint8_t> bytes;
};

// An empty path reads nothing and leaves exists false, so when no mods file is configured the
// snapshots taken before and after are equal and never ask for a restart.
FileCopy read_copy(const std::string& path) {
    FileCopy copy;
    if (!path.empty()) copy.exists = platform_read_file(path, &copy.bytes);
    return copy;
}

// Two ROM paths name different games when their texts differ and their contents do too; a
// file that cannot be read counts as different.
bool other_rom(const char* returned, const std::string& current) {
    // A null or empty text means the launcher returned no choice, which counts as the same game.
    // Equal texts are settled here too, without reading either ROM.
    if (!returned || !*returned || current == returned) return false;
    std::vector<uint8_t> a, b;
    if (!platform_read_file(returned, &a) || !platform_read_file(current, &b)) return true;
    return a != b;
}

// Removes both self-test switches under the fixed prefix and under the title's own. With an
// env_prefix of "ABC", for example, ABC_INGAME_LAUNCHER_SELFTEST goes as well, so no spelling is
// left in this process's environment to trigger the test again.
void unset_selftest_switches() {
    platform_unsetenv("VELKOR_INGAME_LAUNCHER_SELFTEST");
    platform_unsetenv("VELKOR_INGAME_LAUNCHER_SELFTEST_RESTART");
    const GameDescriptor* d = host_descriptor();
    if (d && d->env_prefix && *d->env_prefix) {
        platform_unsetenv((std::string(d->env_prefix) + "_INGAME_LAUNCHER_SELFTEST").c_str());
        platform_unsetenv((std::string(d->env_prefix) + "_INGAME_LAUNCHER_SELFTEST_RESTART").c_str());
    }
}

// The first change a running game cannot take, or null.
const char* restart_reason(const HostSettings& before, const FileCopy& mods_before, const char* returned_rom,
                           bool* rom_differs) {
    // Read after the pump has called launcher_apply_settings, so this is the state after the
    // launcher and before is the copy taken when it opened.
    const HostSettings& now = g_host_settings;
    *rom_differs = other_rom(returned_rom, ingame_run().rom_path);
    // Tested first because the pump handles this case apart from the others: a different ROM
    // cannot resume from the state of the game now running.
    if (*rom_differs) return "a different ROM";
    if (now.enable_audio != before.enable_audio) return "audio output";
    if (now.output_method != before.output_method || strcmp(now.renderer, before.renderer) != 0) return "the renderer";
    if (now.audio_freq != before.audio_freq) return "the audio rate";
    // The mods file is read a second time. A file created, deleted or edited while the launcher
    // was open differs in existence or in bytes.
    FileCopy mods_now = read_copy(ingame_run().mods_state_path);
    if (mods_now.exists != mods_before.exists || mods_now.bytes != mods_before.bytes) return "the mods";
    // Tested last, so a real change is reported before the forced one. The switches are removed as
    // the reason is given, so the forced restart happens once.
    if (host_getenv("INGAME_LAUNCHER_SELFTEST_RESTART")) {
        unset_selftest_switches();
        return "the self-test";
    }
    return nullptr;
}

// Ends a launcher visit without a restart. It serves two paths of the pump: no change needed a
// restart, or one did but the state could not be saved. With the self-test switch set it also
// requests a screenshot.
void apply_live(const HostSettings& before) {
    host_apply_changed_settings(&before);
    host_log("in-game launcher CLOSED - settings applied, guest resuming");
    if (host_getenv("INGAME_LAUNCHER_SELFTEST")) host_request_screenshot();
}

}  // namespace

void launcher_ingame_prepare(const char* rom_path, const char* mods_state_path) {
    // The texts are copied, so the caller's buffers need not outlive this call. Null becomes the
    // empty string, which the rest of the file treats as none.
    ingame_run().rom_path = rom_path ? rom_path : "";
    ingame_run().mods_state_path = mods_state_path ? mods_state_path : "";
    ingame_run().selftest_frame = -2;
}

// Takes snapshots, freezes the guest, runs the launcher, brings the game window back and then acts
// on the result. Quit stops the main loop, Play compares the snapshots and applies or restarts,
// and another result just resumes. There is no early return: the lines at the end undo the freeze
// for every path, so a new branch must reach them too.
void launcher_ingame_pump(bool* running, const char** exit_reason) {
    host_log("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
    HostSettings before = g_host_settings;
    // Copying the settings copies the shader pointer and not its text, which may be replaced while
    // the launcher's settings are applied. The text is kept in a local string and before points to
    // that; an empty text becomes null, so the two forms of no shader look the same.
    std::string shader_before = before.shader ? before.shader : "";
    before.shader = shader_before.empty() ? nullptr : shader_before.c_str();
    // Turbo lasts while its key is held. A release that goes to the launcher window would be
    // missed here, so turbo is dropped before the window opens.
    commands_run().turbo = false;
    FileCopy mods_before = read_copy(ingame_run().mods_state_path);

    pads_run().frozen = true;
    // Remembers whether a device was open, so that the end of the pump resumes just the audio it
    // paused.
    bool audio = host_audio_device_open();
    if (audio) host_audio_pause(true);
    if (SDL_Window* window = output_run().window) SDL_HideWindow(window);

    static LauncherSettings settings;
    static LauncherGameInfo info;
    // Stays empty unless the launcher writes a path. Empty is read below as the ROM being
    // unchanged.
    char chosen[kRomPathSize] = "";
    launcher_mark_in_game(1);
    launcher_fill_records(&settings, &info, config_config_path(), 1);
    const GameDescriptor* d = host_descriptor();
    char title[160];
    // The title's own launcher text wins. Without it, a display name "Foo" gives "Foo — Launcher",
    // and with no name "Velkor" takes its place.
    if (d && d->launcher_title && *d->launcher_title) snprintf(title, sizeof title, "%s", d->launcher_title);
    else snprintf(title, sizeof title, "%s \u2014 Launcher", d && d->display_name ? d->display_name : "Velkor");
    int result = launcher_run(title, &settings, &info, ".", ingame_run().rom_path.empty() ? nullptr : ingame_run().rom_path.c_str(), chosen,
                              sizeof chosen);
    launcher_mark_in_game(0);
    host_log("in-game launcher: action=%d rom=%s", result, chosen[0] ? chosen : "(unchanged)");
    // When no window could be opened the player changed nothing, so the records are not applied.
    if (result != kLauncherNoWindow) launcher_apply_settings(&settings, config_config_path());

    if (SDL_Window* window = output_run().window) {
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
    }
    // Closing the launcher window can leave an SDL_QUIT behind, which the main loop would take as
    // a wish to leave the game. Pumping first brings pending events into the queue, where the
    // flush can remove them.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);
    // The launcher may have changed the cursor, so the visibility the game had is set again.
    SDL_ShowCursor(commands_run().cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    if (g_output_ops.apply_settings) g_output_ops.apply_settings();

    if (result == kLauncherQuit) {
        *running = false;
        *exit_reason = "player quit from the in-game launcher";
    } else if (result == kLauncherPlay) {
        bool rom_differs = false;
        const char* reason = restart_reason(before, mods_before, chosen, &rom_differs);
        if (!reason) {
            apply_live(before);
        } else {
            HostRestartRequest& restart = restart_run();
            snprintf(restart.rom, sizeof restart.rom, "%s", chosen[0] ? chosen : ingame_run().rom_path.c_str());
            // Cleared before the branches, so a restart with another ROM cannot carry a resume
            // request.
            restart.resume = false;
            if (rom_differs) {
                restart.restart = true;
                *running = false;
                *exit_reason = "in-game launcher: restarting to apply a setting";
                host_log("in-game launcher: %s changed, which a running game cannot take; restarting%s", reason, "");
            } else {
                std::string resume = platform_full_path("saves/resume.sav");
                // The tests run in order: the path must be known and must fit the request's buffer
                // with its terminator before the file is written. A path as long as the buffer is
                // refused rather than cut.
                bool saved = !resume.empty() && resume.size() < sizeof restart.resume_state &&
                             savestate_write_file(host_saves(), *machine(), resume.c_str());
                restart.resume = saved;
                if (saved) {
                    snprintf(restart.resume_state, sizeof restart.resume_state, "%s", resume.c_str());
                    restart.restart = true;
                    *running = false;
                    *exit_reason = "in-game launcher: restarting to apply a setting";
                    host_log("in-game launcher: %s changed, which a running game cannot take; restarting%s", reason,
                             " from this moment");
                } else {
                    // The game goes on rather than losing the player's progress: neither the
                    // restart flag nor running is touched, and the settings are handed to the live
                    // path.
                    host_log("in-game launcher: %s changed but the game could not be saved to restart; it applies "
                             "next time the game starts",
                             reason);
                    apply_live(before);
                }
            }
        }
    }

    pads_run().frozen = false;
    host_audio_flush();
    // A game the player had paused before opening the launcher stays silent.
    if (audio && !commands_run().paused) host_audio_pause(false);
    // Real time went by while the guest stood still, so the main loop is asked to resynchronise.
    loop_run().resync_request = true;
}

bool launcher_ingame_step(uint32_t frame, uint32_t pad_word, uint32_t raw_buttons, bool* running,
                          const char** exit_reason) {
    const GameDescriptor* d = host_descriptor();
    // Taken and cleared before any test can return, so a request made when the launcher cannot
    // open is dropped and does not fire later.
    bool requested = commands_run().request_launcher;
    commands_run().request_launcher = false;
    if (!d || !d->ingame_launcher) return false;
    if (ingame_run().selftest_frame == -2) {
        const char* at = host_getenv("INGAME_LAUNCHER_SELFTEST");
        // The switch holds a frame number: "300" opens the launcher at frame 300, and text that is
        // not a number gives 0. Without the switch the value is -1, and it is not looked up again
        // until prepare sets -2.
        ingame_run().selftest_frame = at ? strtol(at, nullptr, 10) : -1;
    }
    if (ingame_run().selftest_frame >= 0 && static_cast<long>(frame) == ingame_run().selftest_frame) {
        log_info("launcher_ingame", "[ingame_launcher_selftest] opening the launcher at frame %ld\n", ingame_run().selftest_frame);
        // Turned off before the launcher opens, so the self-test fires once.
        ingame_run().selftest_frame = -1;
        requested = true;
    }
    // Evaluated on its own line, ahead of the test below, so the stored gesture state is updated
    // even while a menu is open or a key request is already present.
    bool gesture = host_gesture_rising(&pads_run().launcher_gesture, pad_word, raw_buttons);
    if (!(requested || gesture) || rewind_is_open(host_rewind()) || state_menu_is_open(host_state_menu())) return false;
    launcher_ingame_pump(running, exit_reason);
    return true;
}
