// Settings changed while the game runs, applied to the window, the output and the services.
#include "console/machine.h"
#include "host/host_services_run.h"
#include "host/host_live_settings.h"

#include <SDL.h>

#include <cstdio>

#include "host/gl_output.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_keybinds.h"
#include "host/host_output.h"
#include "host/host_pads.h"
#include "host/host_picture.h"
#include "host/host_window.h"
#include "host/host_commands_run.h"
#include "host/host_live_settings_run.h"
#include "host/host_output_run.h"
#include "host/host_window_run.h"
#include "runtime/game_info.h"
#include "services/rewind.h"
#include "services/runahead.h"

// Stores the program's path and, given a snapshot of the settings from before a change, pushes on
// what differs from the current ones. Fullscreen is settled first, because the resize step reads
// the window flags it leaves behind. The swap interval, the output's settings hook and the key
// bindings are redone on every call that has a snapshot, while the other parts wait for one of
// their own fields to differ. The key bindings are read through the stored path, which is empty
// until it is set.
void host_set_program_path(const char* path) {
    char* program_path = live_settings_run().program_path;
    snprintf(program_path, sizeof live_settings_run().program_path, "%s", path ? path : "");
}

void host_apply_changed_settings(const HostSettings* previous) {
    const GameDescriptor* descriptor = host_descriptor();
    if (!previous) return;
    const HostSettings& s = g_host_settings;
    if (s.fullscreen != previous->fullscreen) {
        bool on = s.fullscreen != 0;
        uint32_t& flags = commands_run().window_flags;
        flags = on ? (flags | SDL_WINDOW_FULLSCREEN_DESKTOP) : (flags & ~static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP));
        SDL_Window* window = output_run().window;
        if (window) SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        commands_run().cursor_visible = !on;
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    }
    bool fixed_size = s.window_width && s.window_height;
    bool fullscreen = (commands_run().window_flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    // A change of fullscreen counts here too, so a window that has just left fullscreen is given
    // its scaled size again.
    if (!fixed_size && !fullscreen &&
        (s.window_scale != previous->window_scale || s.display_aspect != previous->display_aspect ||
         s.fullscreen != previous->fullscreen)) {
        // A scale of 0 keeps the one in use, and a setting of 12 is held to 10.
        if (s.window_scale) window_run().scale = s.window_scale > 10 ? 10 : s.window_scale;
        host_window_resize(0);
    }
    gl_set_swap_interval_override(host_vsync_mode());
    if (g_output_ops.apply_settings) g_output_ops.apply_settings();
    if (s.frame_blend != previous->frame_blend) host_frame_blend_update();
    if (s.run_ahead != previous->run_ahead) runahead_set_depth(host_runahead(), s.run_ahead);
    if (descriptor && descriptor->rewind_settings &&
        (s.rewind_enabled != previous->rewind_enabled || s.rewind_depth != previous->rewind_depth ||
         s.rewind_interval != previous->rewind_interval)) {
        rewind_configure(host_rewind(), s.rewind_enabled, s.rewind_depth, s.rewind_interval);
        rewind_free(host_rewind());
        rewind_init(host_rewind(), *machine());
    }
    keybinds_init(live_settings_run().program_path);
    bool pads_changed = false;
    // The differences are gathered over all eight slots first, so several changed pads still cost
    // one rescan.
    for (int i = 0; i < 8; ++i)
        pads_changed |= s.source[i] != previous->source[i] || s.enable_gamepad[i] != previous->enable_gamepad[i];
    if (pads_changed) host_pads_rescan();
}
