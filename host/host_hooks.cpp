// Installation of the host's hooks into the folders below it: the fatal report, the audio
// lock, the display settings for the title and the script host's operations.
#include "console/machine.h"
#include "host/host_services_run.h"
#include "host/host_hooks.h"

#include <SDL.h>

#include "base/base_hooks.h"
#include "console/runtime_init.h"
#include "host/host_audio.h"
#include "host/host_config.h"
#include "host/host_draw.h"
#include "host/host_env.h"
#include "host/host_picture.h"
#include "host/host_main.h"
#include "host/host_overlays.h"
#include "host/host_selftest.h"
#include "host/host_commands_run.h"
#include "host/host_picture_run.h"
#include "mods/mod_runtime.h"
#include "runtime/game_info.h"
#include "services/crash_report.h"
#include "services/input_script.h"
#include "services/overlay.h"
#include "services/runahead.h"
#include "services/savestate_file.h"

namespace {

void fatal(const char* message) { host_fatal(message); }

// The console asks about run-ahead without a machine in hand: the hook answers for the machine
// the host runs.
bool runahead_active_for_run() { return runahead_active(host_runahead(), *machine()); }

const RuntimeServiceHooks kServiceHooks = {
    runahead_active_for_run,
    snes_mod_runtime_filter_apu_write_c,
    snes_mod_runtime_frame_tick_c,
    snes_mod_runtime_synthetic_sram_size_c,
};

GameHostSettings display_settings() {
    return GameHostSettings{g_host_settings.display_aspect, g_host_settings.ignore_aspect_ratio};
}

void script_command(int command) { host_run_command(command, true); }
int script_render_flags() { return picture_run().render_flags; }
void script_set_turbo(bool on) { commands_run().turbo = on; }
void script_picture(const uint32_t** pixels, int* width, int* height, int* extra) {
    *pixels = host_picture();
    *width = host_output_width();
    *height = host_output_height();
    *extra = host_ws_extra();
}
const ScriptHostOps kScriptHost = {
    script_command, script_render_flags, script_set_turbo, host_after_state_load, host_console_reset, script_picture,
};

// The crash report's "sdl" section: the library the program was built against and the one
// running, with the drivers in use.
void sdl_info(CrashSdlInfo* info) {
    SDL_version linked;
    SDL_GetVersion(&linked);
    *info = CrashSdlInfo{{SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL},
                         {linked.major, linked.minor, linked.patch},
                         SDL_GetCurrentVideoDriver(),
                         SDL_GetCurrentAudioDriver()};
}

}  // namespace

void host_install_hooks() {
    base_set_fatal_handler(fatal);
    base_set_audio_lock(host_audio_lock, host_audio_unlock);
    runtime_set_service_hooks(&kServiceHooks);
    game_set_host_settings_source(display_settings);
    script_set_host_ops(&kScriptHost);
    saves_set_display(host_saves(), &host_osd());
    host_overlays_install();
    crash_set_sdl_info_source(sdl_info);
}

void host_remove_hooks() {
    base_set_fatal_handler(nullptr);
    base_set_audio_lock(nullptr, nullptr);
    runtime_set_service_hooks(nullptr);
    game_set_host_settings_source(nullptr);
    script_set_host_ops(nullptr);
    saves_set_display(host_saves(), nullptr);
    overlay_set_host(nullptr);
    crash_set_sdl_info_source(nullptr);
}
