// Runs the host commands bound to keys (fullscreen, pause, volume, player, keymap
// dump) and keeps the pressed-command bits between frames.
#include "console/machine.h"
#include "host/host_services_run.h"
#include "host/host_commands.h"

#include <SDL.h>

#include <cstdio>

#include "host/gl_output.h"
#include "host/host_audio.h"
#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_draw.h"
#include "host/host_env.h"
#include "host/host_picture.h"
#include "host/host_window.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_present.h"
#include "host/host_commands_run.h"
#include "host/host_output_run.h"
#include "host/host_picture_run.h"
#include "runtime/game_info.h"
#include "services/osd.h"
#include "services/runahead.h"
#include "services/savestate_slots.h"
#include "services/state_menu.h"
#include "base/log.h"

// Carries out a numbered command when its key or button goes down or up. host_run_command sorts
// the number by range: pad buttons set bits in the pad words, turbo follows the key, and the other
// commands act on the press alone. Effects land in the commands part of the run record and in
// g_host_settings, or wait as request flags for the main loop. host_keymap_dump goes the other way
// and asks the key table which probed key reaches a command.
static_assert(CommandsRun{}.window_flags == SDL_WINDOW_RESIZABLE, "the game window starts resizable");

namespace {


// SNES pad bit of each button in command order Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
constexpr int kPadBits[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

void set_bit(uint32_t* word, uint32_t bit, bool on) { *word = on ? (*word | bit) : (*word & ~bit); }

void toggle_fullscreen() {
    CommandsRun& c = commands_run();
    // SDL's desktop fullscreen mask is two bits, so the flip relies on both being set or both
    // being clear. The flags change even when there is no window yet.
    c.window_flags ^= SDL_WINDOW_FULLSCREEN_DESKTOP;
    bool on = (c.window_flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_Window* window = output_run().window;
    if (window) SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Flipped, not set from `on`, so the cursor stays hidden in fullscreen only as long as both
    // are changed together.
    c.cursor_visible = !c.cursor_visible;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(c.cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    c.settings_changed = true;
    g_host_settings.fullscreen = on ? 1 : 0;
}

// Flips the same `paused` flag as the plain pause, so it also lifts a pause that kCmdPause began.
void pause_dimmed() {
    CommandsRun& c = commands_run();
    c.paused = !c.paused;
    // The last picture stays on screen, darkened, while the guest is held: the main loop
    // presents it so with the pause cue, on whichever output is installed.
    c.pause_dimmed = c.paused;
}

}  // namespace

// Gives the zero-based player of a pad command, or -1 for any other command. Each player has 12
// commands in a row, but players 3 to 8 start at 81: 81 gives 2, 93 gives 3 and 152 gives 2 + 71 /
// 12 = 7.
int host_command_player(int command) {
    if (command >= 1 && command <= 12) return 0;
    if (command >= 13 && command <= 24) return 1;
    if (command >= 81 && command <= 152) return 2 + (command - 81) / 12;
    return -1;
}

// One step is 5 points, held within 0 to 100, so 98 goes up to 100. The setting is stored before
// the audio update and the on-screen display are called.
void host_volume_step(int direction) {
    int volume = g_host_settings.volume + 5 * direction;
    g_host_settings.volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    commands_run().settings_changed = true;
    host_volume_update();
    osd_set_volume(host_osd(), g_host_settings.volume);
}

void host_run_command(int command, bool pressed) {
    if (command <= 0) return;
    CommandsRun& c = commands_run();
    int player = host_command_player(command);
    if (player == 0 || player == 1) {
        // Player 2 uses the same bit order 12 places higher. Command 1 (Up) sets bit 4, and
        // command 13 sets bit 4 + 12 = 16.
        set_bit(&c.pad_word_12, 1u << (kPadBits[(command - 1) % 12] + 12 * player), pressed);
        return;
    }
    if (player >= 2) {
        uint32_t word = c.keymap_words[player - 2];
        set_bit(&word, 1u << kPadBits[(command - 81) % 12], pressed);
        // kPadBits goes no higher than 11, so narrowing the word back to 16 bits loses nothing.
        c.keymap_words[player - 2] = static_cast<uint16_t>(word);
        return;
    }
    // Must stay above the check for releases, or letting go of the key would not end turbo.
    if (command == kCmdTurbo) {
        c.turbo = pressed;   // lasts while the key is held
        return;
    }
    if (!pressed) return;
    // Twenty slots from 25 to 44, so command 27 loads slot 2. The fourth argument, 0 here and 1
    // for the saves below, tells a load from a save.
    if (command >= kCmdLoad0 && command < kCmdLoad0 + 20) {
        // The keys' saves and loads show what the browser's show: the toast, the thumbnail.
        state_menu_key_slot(host_state_menu(), *machine(), 0, command - kCmdLoad0);
        host_after_state_load();
        return;
    }
    if (command >= kCmdSave0 && command < kCmdSave0 + 20) {
        state_menu_key_slot(host_state_menu(), *machine(), 1, command - kCmdSave0);
        return;
    }
    HostSettings& s = g_host_settings;
    switch (command) {
    case kCmdFullscreen:
        toggle_fullscreen();
        break;
    case kCmdReset:
        host_console_reset();
        break;
    case kCmdPause:
        c.paused = !c.paused;
        // Without this, a plain pause could keep the dimming left by an earlier dimmed one.
        c.pause_dimmed = false;
        break;
    case kCmdPauseDimmed:
        pause_dimmed();
        break;
    case kCmdWindowBigger:
        host_window_resize(1);
        break;
    case kCmdWindowSmaller:
        host_window_resize(-1);
        break;
    case kCmdDisplayPerf:
        osd_toggle_fps(host_osd());
        break;
    case kCmdToggleRenderer: {
        // Bit 0 of the render flags decides, and the setting is then made to match it. The other
        // bits are kept.
        int& flags = picture_run().render_flags;
        s.new_renderer = (flags & 1) ? 0 : 1;
        flags = (flags & ~1) | s.new_renderer;
        log_info("host_commands", "New renderer = %x\n", s.new_renderer);
        break;
    }
    case 74:
        log_info("host_commands", "Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
        break;
    case kCmdVolumeUp:
        host_volume_step(1);
        break;
    case kCmdVolumeDown:
        host_volume_step(-1);
        break;
    case kCmdSaveStateMenu:
        // Only noted here, like the rewind and launcher requests; the main loop takes it.
        c.request_save_state_menu = true;
        break;
    case kCmdRewind:
        c.request_rewind = true;
        break;
    case kCmdScreenshot:
        host_request_screenshot();
        break;
    case kCmdOpenLauncher: {
        // Ignored unless the title's descriptor allows the in-game launcher.
        const GameDescriptor* d = host_descriptor();
        if (d && d->ingame_launcher) c.request_launcher = true;
        break;
    }
    case 153:
        c.settings_changed = true;
        s.vsync = s.vsync == 0 ? 1 : 0;   // adaptive turns it off
        // The vsync mode reaches the output through its apply-settings operation (the OpenGL
        // output takes it as its swap interval).
        gl_set_swap_interval_override(host_vsync_mode());
        // An output may leave this operation null.
        if (g_output_ops.apply_settings) g_output_ops.apply_settings();
        break;
    case 154:
        c.settings_changed = true;
        s.frame_blend = s.frame_blend ? 0 : 1;
        host_frame_blend_update();
        break;
    case 155:
        c.settings_changed = true;
        s.run_ahead = s.run_ahead < 0 ? 1 : s.run_ahead + 1;
        runahead_set_depth(host_runahead(), s.run_ahead);
        break;
    default:
        break;
    }
}

void host_keymap_dump() {
    static const struct { int command; const char* name; } kCommands[9] = {
        {kCmdVolumeUp, "VolumeUp"}, {kCmdVolumeDown, "VolumeDown"}, {kCmdSaveStateMenu, "SaveStateMenu"},
        {kCmdRewind, "Rewind"},     {kCmdScreenshot, "Screenshot"}, {kCmdDisplayPerf, "DisplayPerf"},
        {kCmdPause, "Pause"},       {kCmdReset, "Reset"},           {kCmdOpenLauncher, "OpenLauncher"},
    };
    static const SDL_Keycode kProbes[12] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11, SDLK_F12, SDLK_f, SDLK_p,
                                            SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,  SDLK_F8,  SDLK_r, SDLK_l};
    static const struct { uint16_t mod; const char* prefix; } kMods[3] = {{KMOD_NONE, ""}, {KMOD_LSHIFT, "Shift+"},
                                                                          {KMOD_LCTRL, "Ctrl+"}};
    for (const auto& c : kCommands) {
        char text[64] = "(unbound among the probed keys)";
        // Each match overwrites the one before, so key order comes first and modifier order
        // second: a command on both keypad plus and Ctrl with F7 is shown with F7.
        for (SDL_Keycode key : kProbes)
            for (const auto& m : kMods)
                if (config_keymap_lookup(key, m.mod) == c.command) snprintf(text, sizeof text, "%s%s", m.prefix, SDL_GetKeyName(key));
        log_info("host_commands", "[keymap] %s = %s\n", c.name, text);
    }
}
