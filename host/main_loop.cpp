// The host's main loop: events, keyboard state, simulation steps at the game's rate,
// presenting, waiting for the next frame, and the per-pass profile.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/machine.h"
#include "console/runtime_apu.h"
#include "console/input_ports.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "host/host_services_run.h"
#include "host/host_audio.h"
#include "platform/platform.h"
#include "host/host_bindings.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/host_clock.h"
#include "host/host_draw.h"
#include "host/host_env.h"
#include "host/host_window.h"
#include "host/host_keybinds.h"
#include "host/host_limits.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_pads.h"
#include "host/launcher_ingame.h"
#include "host/host_present.h"
#include "host/host_overlays.h"
#include "host/host_commands_run.h"
#include "host/host_output_run.h"
#include "host/host_pads_run.h"
#include "host/main_loop_run.h"
#include "host/host_selftest.h"
#include "runtime/game_info.h"
#include "runtime/cpu_state.h"
#include "base/hash.h"
#include "services/host_log.h"
#include "services/input_script.h"
#include "services/osd.h"
#include "services/overlay.h"
#include "services/rewind.h"
#include "services/runahead.h"
#include "services/save_ram.h"
#include "services/state_menu.h"

static_assert(kLoopScancodes == SDL_NUM_SCANCODES, "one key byte per SDL scancode");

namespace {


void pass(HostLoop* loop);

const uint8_t* keyboard_state() {
    LoopRun& r = loop_run();
    int count = 0;
    const uint8_t* sdl = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardState(&count) : nullptr;
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i)
        r.merged_keys[i] = (r.event_keys[i] | (sdl && i < count ? sdl[i] : 0)) & (r.taken_keys[i] ^ 1);
    return r.merged_keys;
}

// Stage times always feed the FRAME_TIMING rows; the profile window (HOST_PROFILE) also
// counts them and keeps the longest from its start frame on.
void profile_add(HostLoop* loop, int stage, double seconds) {
    loop->stage_seconds[stage] += seconds;
    if (!loop->profile || loop->frames + 1 < loop->profile_start_frame) return;
    if (loop->profile_window_start < 0) loop->profile_window_start = host_seconds();
    HostLoop::ProfileStage& p = loop->profile_stages[stage];
    p.total += seconds;
    ++p.count;
    if (seconds > p.longest) {
        p.longest = seconds;
        p.longest_frame = loop->frames + 1;
    }
}

double sim_rate() {
    const double hz = output_run().simulation_hz;
    return hz > 0 ? hz : kDefaultSimulationHz;
}

void present(HostLoop* loop, double now, bool present_paced) {
    double alpha = present_paced && loop->present_rate != sim_rate() ? frame_clock_blend_alpha(&loop->clock, now) : 1.0;
    host_present_set_frame(loop->frames, alpha);
    host_present_frame();
    ++loop->presentations;
    frame_clock_advance_present(&loop->clock, now);
    if (loop->timing && loop->timing_count < static_cast<uint32_t>(kFrameTimingRows)) {
        HostLoop::TimingRow& row = loop->timing[loop->timing_count++];
        row.frame = loop->frames;
        row.present_seconds = host_seconds() - loop->profile_start;
        row.guest_periods = runtime_audio_speed_ratio(machine());
        for (int s = 0; s < 9; ++s) {
            row.stage_ms[s] = (loop->stage_seconds[s] - loop->stage_seconds_at_row[s]) * 1000.0;
            loop->stage_seconds_at_row[s] = loop->stage_seconds[s];
        }
    }
}

void handle_events(HostLoop* loop) {
    SDL_Event event;
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    while (SDL_PollEvent(&event)) {
        if (host_pad_handle_event(&event)) continue;
        switch (event.type) {
        case SDL_QUIT:
            loop->end_reason = "SDL_QUIT event";
            loop->running = false;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool down = event.type == SDL_KEYDOWN;
            SDL_Scancode sc = event.key.keysym.scancode;
            bool known = sc > 0 && sc < SDL_NUM_SCANCODES;
            host_keyboard_event(sc, down);
            // A held key repeats its key-down: every command acts once per press (a held Pause
            // does not toggle at the repeat rate, a held Save does not write again and again).
            if (event.key.repeat) break;
            int command = config_keymap_lookup(event.key.keysym.sym, event.key.keysym.mod);
            if (command && down && known && host_command_player(command) < 0) loop_run().taken_keys[sc] = 1;
            if (command) host_run_command(command, down);
            break;
        }
        case SDL_MOUSEBUTTONDOWN: {
            // Shift + double click toggles the window border (not in fullscreen).
            SDL_Window* window = output_run().window;
            if (window && event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2 &&
                !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) && (SDL_GetModState() & KMOD_SHIFT)) {
                uint32_t& flags = commands_run().window_flags;
                flags ^= SDL_WINDOW_BORDERLESS;
                SDL_SetWindowBordered(window, (flags & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
            }
            break;
        }
        case SDL_MOUSEWHEEL:
            if ((SDL_GetModState() & KMOD_CTRL) && event.wheel.y != 0) host_window_resize(event.wheel.y > 0 ? 1 : -1);
            break;
        default:
            break;
        }
    }
}

void read_keyboard_words() {
    const HostSettings& s = g_host_settings;
    const uint8_t* keys = keyboard_state();
    uint32_t p1 = (s.source[0] == 1 || s.source[0] == 2) ? keybinds_pad_state(keys, 1) : 0;
    uint32_t p2 = s.source[1] == 1 ? keybinds_pad_state(keys, 2) : 0;
    commands_run().pad_word_12 = p1 | (p2 << 12);
    for (int n = 3; n <= 8; ++n)
        loop_run().keyboard_words[n - 3] = s.source[n - 1] == 1 ? keybinds_pad_state(keys, n) : 0;
}

// Player 1's buttons from every source, as an overlay sees them.
uint32_t overlay_pad_word() {
    return pads_run().slots[0].stick_dpad | commands_run().pad_word_12 | pads_run().gamepad_word_12;
}

// The save-state browser holds the guest: its pump runs until it closes.
void browser_pump(HostLoop* loop) {
    host_log("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
    uint64_t loads = host_overlay_opened();
    unsigned pumps = 0;
    while (state_menu_is_open(host_state_menu()) && loop->running) {
        state_menu_pump_events(host_state_menu(), &loop->running);
        unsigned pump = pumps++;
        if (!loop->running) state_menu_close(host_state_menu());
        if (!state_menu_is_open(host_state_menu())) break;
        state_menu_selftest_pad_pump(host_state_menu(), pump);
        read_keyboard_words();
        state_menu_pad(host_state_menu(), overlay_pad_word(), host_ticks_ms());
        if (!state_menu_is_open(host_state_menu())) break;   // closed by its pad: no frozen frame after it
        state_menu_present_frozen(host_state_menu());
        host_delay_ms(8);
    }
    read_keyboard_words();
    host_overlay_closed(loads, overlay_pad_word());
    host_log("save-state browser CLOSED after %u pumps - guest resuming", pumps);
}

// The inputs of one guest frame: the self-test pad's step, the keyboard's words, and player 1's
// fresh buttons as the menus see them.
uint32_t read_frame_inputs(HostLoop* loop) {
    // The self-test pad steps with the guest frames, not the passes: a press made here reaches
    // the pads through the events of the passes before the next step, which lifts it, so the
    // next guest frame sees it however many waiting passes lie between.
    host_pad_selftest_frame(loop->frames);
    read_keyboard_words();
    host_overlay_selftest_load_step(loop->frames);

    uint32_t pad_word = state_menu_fresh_buttons(host_state_menu(), overlay_pad_word());
    host_overlay_selftest_browser_step(loop->frames);
    return pad_word;
}

// Rewind: the key's request or the gesture's rising edge opens the filmstrip. True: it ran,
// and the step ends there.
bool run_rewind_if_asked(HostLoop* loop, uint32_t pad_word) {
    bool rewind_gesture = host_gesture_rising(&pads_run().rewind_gesture, pad_word, pads_run().slots[0].buttons);
    if (commands_run().request_rewind || rewind_gesture) {
        commands_run().request_rewind = false;
        // A key that does nothing looks broken: the picture says why.
        if (!rewind_enabled(host_rewind())) osd_toast(host_osd(), rewind_off_reason(host_rewind()), 3000);
        if (!rewind_is_open(host_rewind()) && !state_menu_is_open(host_state_menu()) && rewind_open(host_rewind(), *machine())) {
            rewind_filmstrip_pump(host_rewind(), &loop->running);
            // A commit loads a snapshot of the ring itself: it must not empty the ring.
            loop->state_loads = runtime_state_load_count();
            return true;
        }
    }
    return false;
}

// The save-state browser opens on its chord; the menu key offers the chord itself. True: it
// ran, and the step ends there.
bool run_browser_if_asked(HostLoop* loop, uint32_t pad_word) {
    state_menu_check_chord(host_state_menu(), *machine(), pad_word);
    if (commands_run().request_save_state_menu) {
        commands_run().request_save_state_menu = false;
        if (!state_menu_is_open(host_state_menu())) state_menu_check_chord(host_state_menu(), *machine(), 0x804);
    }
    if (state_menu_is_open(host_state_menu())) {
        browser_pump(loop);
        return true;
    }
    return false;
}

// The input script's buttons for this frame. True: the script has ended, and the run with it.
bool script_ends_run(HostLoop* loop, uint32_t* script_buttons) {
    *script_buttons = script_step(host_script(), *machine());
    if (script_ended(host_script())) {
        loop->timed_out = script_timed_out(host_script());
        loop->end_reason = loop->timed_out ? "script until timed out" : "script quit";
        loop->running = false;
        return true;
    }
    return false;
}

// Players 3 to 8 (as many as the title and the multitap's seats take): every source merged.
void feed_extra_players(const GameDescriptor* d) {
    int players = d ? (d->max_players < 2 ? 2 : d->max_players > 8 ? 8 : d->max_players) : 2;
    int seats = runtime_multitap_seats();
    if (seats < players) players = seats < 2 ? 2 : seats;
    for (int i = 2; i < players; ++i)
        runtime_set_joypad(i, static_cast<uint16_t>(pads_run().slots[i].stick_dpad | pads_run().gamepad_words[i - 2] |
                                                    loop_run().keyboard_words[i - 2] | commands_run().keymap_words[i - 2]));
}

// One guest frame on players 1 and 2, their presence and the script's buttons, through
// run-ahead where it takes the frame. True: run-ahead ran it (and drew it).
bool run_guest_frame(HostLoop* loop, uint32_t pad_word, uint32_t script_buttons, bool pacing, double guest_start) {
    const HostSettings& s = g_host_settings;
    host_audio_set_throttle(pacing && host_audio_device_open());
    const InputSlot* slots = pads_run().slots;
    uint32_t presence = (slots[0].device >= 0 || s.source[0] != 0 ? 1u : 0u) |
                        (slots[1].device >= 0 || s.source[1] != 0 ? 2u : 0u) | script_presence_bits(host_script());
    uint32_t input = pad_word | (static_cast<uint32_t>(slots[1].stick_dpad) << 12) | script_buttons | (presence << 30);
    bool taken = !commands_run().turbo && runahead_run_frame(host_runahead(), *machine(), input);
    if (!taken) runtime_run_frame(machine(), input);
    script_apply_forced_pokes(host_script());
    osd_fps_sample(host_osd());
    profile_add(loop, kStageGuest, host_seconds() - guest_start);
    return taken;
}

// The frame counted: the title's timing hook and the log's first-frame and heartbeat lines.
void count_frame(HostLoop* loop, const GameDescriptor* d, double guest_start) {
    ++loop->frames;
    host_present_set_frame(loop->frames, 1.0);
    if (d && d->on_frame_timing) {
        double hook_start = host_seconds();
        GameFrameTiming timing{loop->frames, hook_start - guest_start, hook_start - loop->profile_start};
        d->on_frame_timing(&timing, hook_start - guest_start);
        profile_add(loop, kStageHook, host_seconds() - hook_start);
    }
    if (loop->frames == 1) host_log("first frame simulated");
    if (loop->frames % 3600 == 0) host_log("heartbeat: frame=%u", loop->frames);
}

// The frame's picture handed to the presenter and to the rewind ring.
void hand_off_picture(HostLoop* loop, bool taken) {
    osd_show_turbo(host_osd(), commands_run().turbo);
    double raster_start = host_seconds();
    if (!taken) host_after_frame(loop->frames);
    host_offer_frame();
    rewind_capture(host_rewind(), *machine());
    profile_add(loop, kStageRaster, host_seconds() - raster_start);
    host_audio_set_throttle(false);
}

// STATE_TRACE: one line of the CPU's registers and the work RAM's CRC per frame.
void write_state_trace(HostLoop* loop) {
    if (loop->state_trace && loop->frames >= loop->state_trace_start) {
        double trace_start = host_seconds();
        CpuState cpu = g_cpu;
        cpu_pack_p(&cpu);
        uint32_t crc = cpu.wram ? crc32_compute(cpu.wram, 0x20000) : 0;
        fprintf(loop->state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", loop->frames, crc, cpu.A, cpu.X,
                cpu.Y, cpu.S, cpu.D, cpu.DB, cpu.PB, cpu.P);
        profile_add(loop, kStageTrace, host_seconds() - trace_start);
    }
}

// The frame clock moved on, the frame presented when it is due (or the last), and the run
// ended at RUN_FRAMES.
void advance_clock_and_present(HostLoop* loop, const GameDescriptor* d, bool pacing, bool present_paced,
                               bool skip_present) {
    double after = host_seconds();
    if (pacing) {
        bool on_schedule = d && d->paces_presents ? d->paces_presents() : false;
        frame_clock_advance_sim(&loop->clock, after, on_schedule, runtime_audio_speed_ratio(machine()));
    } else {
        frame_clock_reset(&loop->clock, after, sim_rate(), loop->present_rate);
    }
    bool last = loop->run_frames && loop->frames >= loop->run_frames;
    if (!skip_present && (!present_paced || frame_clock_present_due(&loop->clock, after) || last)) present(loop, after, present_paced);
    if (last) {
        loop->end_reason = "RUN_FRAMES reached";
        loop->running = false;
    }
}

void simulation_step(HostLoop* loop, double now, bool pacing, bool present_paced) {
    const GameDescriptor* d = host_descriptor();
    const uint32_t pad_word = read_frame_inputs(loop);
    // The in-game launcher (a title that enables it), the rewind filmstrip and the save-state
    // browser: the pass ends where one ran.
    if (launcher_ingame_step(loop->frames, pad_word, pads_run().slots[0].buttons, &loop->running, &loop->end_reason)) return;
    if (run_rewind_if_asked(loop, pad_word)) return;
    if (run_browser_if_asked(loop, pad_word)) return;
    if (commands_run().paused) return;
    uint32_t script_buttons = 0;
    if (script_ends_run(loop, &script_buttons)) return;
    feed_extra_players(d);
    if (d && d->on_frame_start) d->on_frame_start(now);
    const double guest_start = host_seconds();
    const bool taken = run_guest_frame(loop, pad_word, script_buttons, pacing, guest_start);
    count_frame(loop, d, guest_start);
    // Turbo shows one frame in sixteen.
    const bool skip_present = commands_run().turbo && loop->frames % 16 != 0;
    hand_off_picture(loop, taken);
    write_state_trace(loop);
    // An in-game save reaches the disk a few seconds after the game stops writing it.
    sram_flush_tick(host_saves(), host_seconds());
    advance_clock_and_present(loop, d, pacing, present_paced, skip_present);
}

void wait_step(HostLoop* loop, double now, bool present_paced) {
    double wake;
    if (frame_clock_present_due(&loop->clock, now) && present_paced) {
        present(loop, now, true);
        wake = frame_clock_next_wake(&loop->clock);
    } else if (present_paced) {
        wake = frame_clock_next_wake(&loop->clock);
    } else {
        wake = loop->clock.next_sim;
    }
    double start = now;
    while (wake > now) {
        double remaining = (wake - now) * 1000.0;
        host_delay_ms(remaining > 1.5 ? static_cast<uint32_t>(remaining - 0.5) : 0);
        now = host_seconds();
    }
    profile_add(loop, kStageWait, now - start);
}

void active_pass(HostLoop* loop) {
    const GameDescriptor* d = host_descriptor();
    // A d-pad held on the keyboard wins over the stick of the same player.
    const uint32_t keyboard_12 = commands_run().pad_word_12;
    if (keyboard_12 & 0xF0u) pads_run().slots[0].stick_dpad = 0;
    if (keyboard_12 & 0xF0000u) pads_run().slots[1].stick_dpad = 0;
    double first = host_seconds();
    double now = host_seconds();
    if (now - first > 0.05) loop_run().resync_request = true;
    bool pacing = !commands_run().turbo && !g_host_settings.disable_frame_delay;
    bool present_paced = pacing && d && d->refresh_hz && d->refresh_hz(0) > 0;
    if (now >= loop->next_display_check) {
        double display = host_display_refresh_hz();
        double hooked = d && d->refresh_hz ? d->refresh_hz(display) : 0;
        loop->present_rate = hooked > 0 ? hooked : sim_rate();
        loop->next_display_check = now + 0.25;
    }
    if (loop_run().resync_request) {
        frame_clock_reset(&loop->clock, now, sim_rate(), loop->present_rate);
        loop_run().resync_request = false;
    }
    if (!pacing || frame_clock_sim_due(&loop->clock, now)) simulation_step(loop, now, pacing, present_paced);
    else wait_step(loop, now, present_paced);
}

// A diagnostic step of the volume at one frame: the same change as the VolumeDown key, so the
// volume bar and the rewritten config.ini can be checked without a key press.
void volume_demo_step(HostLoop* loop) {
    if (loop->volume_demo < 0 || static_cast<int64_t>(loop->frames) != loop->volume_demo ||
        loop->volume_demo_frame == static_cast<int64_t>(loop->frames))
        return;
    loop->volume_demo_frame = loop->frames;
    g_host_settings.volume -= 5;
    host_volume_update();   // clamps to 0..100 and recomputes the gain
    commands_run().settings_changed = true;
    osd_set_volume(host_osd(), g_host_settings.volume);
}

}  // namespace

void host_keyboard_event(int scancode, bool down) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return;
    loop_run().event_keys[scancode] = down ? 1 : 0;
    if (!down) loop_run().taken_keys[scancode] = 0;
}

uint32_t host_overlay_pad_word() {
    read_keyboard_words();
    return overlay_pad_word();
}

void host_profile_add(int stage, double seconds) {
    HostLoop* loop = loop_run().profiled;
    if (loop && stage >= 0 && stage < kStageCount) profile_add(loop, stage, seconds);
}

void host_loop_prepare(HostLoop* loop) {
    host_overlays_install();
    host_overlay_selftest_prepare();
    const char* run = host_getenv("RUN_FRAMES");
    loop->run_frames = run ? static_cast<uint32_t>(strtoul(run, nullptr, 10)) : 0;
    if (const char* trace = host_getenv("STATE_TRACE")) {
        loop->state_trace = platform_create_stream(trace, PlatformCreate::replace);
        if (!loop->state_trace) host_log("could not open state trace file: %s", trace);
    }
    const char* trace_start = host_getenv("STATE_TRACE_START_FRAME");
    loop->state_trace_start = trace_start ? static_cast<uint32_t>(strtoul(trace_start, nullptr, 10)) : 1;
    const char* profile = host_getenv("HOST_PROFILE");
    loop->profile = (profile && strtol(profile, nullptr, 0) != 0) || host_getenv("FRAME_TIMING") != nullptr;
    const char* profile_start = host_getenv("HOST_PROFILE_START_FRAME");
    loop->profile_start_frame = profile_start ? static_cast<uint32_t>(strtoul(profile_start, nullptr, 10)) : 1;
    if (loop->profile_start_frame == 0) loop->profile_start_frame = 1;
    const char* timing = host_getenv("FRAME_TIMING");
    if (timing) {
        loop->timing_path = timing;
        loop->timing = static_cast<HostLoop::TimingRow*>(calloc(kFrameTimingRows, sizeof(HostLoop::TimingRow)));
    }
    const char* volume_demo = host_getenv("VOLUME_DEMO");
    loop->volume_demo = volume_demo ? strtol(volume_demo, nullptr, 10) : -1;
    double now = host_seconds();
    loop->profile_start = now;
    double present_rate = host_game_refresh_hz();
    loop->present_rate = present_rate > 0 ? present_rate : sim_rate();
    frame_clock_reset(&loop->clock, now, sim_rate(), loop->present_rate);
    loop->state_loads = runtime_state_load_count();
}

void host_loop_pass(HostLoop* loop) {
    // The presenter's stages count for the pass that presents (only while a pass runs).
    loop_run().profiled = loop;
    pass(loop);
    loop_run().profiled = nullptr;
}

namespace {
void pass(HostLoop* loop) {
    uint64_t loads = runtime_state_load_count();
    if (loads != loop->state_loads) {
        host_audio_flush();
        rewind_empty(host_rewind(), *machine());
        loop->state_loads = loads;
    }
    crash_test_tick();
    double events_start = host_seconds();
    handle_events(loop);
    if (!loop->running) return;
    volume_demo_step(loop);
    profile_add(loop, kStageEvents, host_seconds() - events_start);
    const CommandsRun& c = commands_run();
    if (c.paused != loop->previous_pause && host_audio_device_open()) host_audio_pause(c.paused);
    loop->previous_pause = c.paused;
    const bool pause_edge = c.paused != loop->pause_cue;
    loop->pause_cue = c.paused;
    if (pause_edge) osd_show_paused(host_osd(), c.paused);
    if (!c.paused || c.request_save_state_menu || c.request_rewind || c.request_launcher) {
        active_pass(loop);
    } else {
        // The held picture with the pause cue: presented on pausing, and again when a toast or
        // the volume bar comes or goes, so what the player sees is current while nothing runs.
        if (pause_edge || host_overlays_changed()) host_present_held(c.pause_dimmed);
        frame_clock_reset(&loop->clock, host_seconds(), sim_rate(), loop->present_rate);
        host_delay_ms(16);
    }
}
}  // namespace

void host_loop_run(HostLoop* loop) {
    while (loop->running) host_loop_pass(loop);
}

void host_loop_finish(HostLoop* loop) {
    if (loop->state_trace) {
        fclose(loop->state_trace);
        loop->state_trace = nullptr;
    }
    if (loop->profile && loop->profile_window_start >= 0) {
        static const char* const kNames[9] = {"guest",          "raster-capture", "surface-acquire",
                                              "compose",        "upload-present", "state-trace",
                                              "game-hook",      "event-pump",     "deadline-wait"};
        host_log("video profile window: first=%u last=%u seconds=%.6f presentations=%u", loop->profile_start_frame,
                 loop->frames, host_seconds() - loop->profile_window_start, static_cast<unsigned>(host_present_count()));
        for (int i = 0; i < 9; ++i) {
            const HostLoop::ProfileStage& p = loop->profile_stages[i];
            host_log("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u", kNames[i],
                     p.count, p.total * 1000.0, p.count ? p.total * 1000.0 / p.count : 0.0, p.longest * 1000.0,
                     p.longest_frame);
        }
    }
    if (loop->timing) {
        FILE* f = platform_create_stream(loop->timing_path.c_str(), PlatformCreate::replace);
        if (!f) {
            host_log("could not write frame timing file: %s", loop->timing_path.c_str());
        } else {
            fprintf(f, "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
                       "hook_ms,events_ms,wait_ms\n");
            for (uint32_t i = 0; i < loop->timing_count; ++i) {
                const HostLoop::TimingRow& r = loop->timing[i];
                fprintf(f, "%u,%.9f,%.6f", r.frame, r.present_seconds, r.guest_periods);
                for (double ms : r.stage_ms) fprintf(f, ",%.6f", ms);
                fputc('\n', f);
            }
            fclose(f);
        }
        free(loop->timing);
        loop->timing = nullptr;
    }
}
