// Small host operations shared by the host and by the services around it: the lookup of host
// switches, the one fatal path, clocks, output size and the window helpers.
#pragma once

#include <cstdint>

struct GameDescriptor;

// "VELKOR_<name>", then "<prefix>_<name>" with the title's environment prefix. An empty value
// counts as unset. Result: the value, or nullptr.
const char* host_getenv(const char* name);

// The fatal path: records the message for the report, shows an error box when a display can
// show one without blocking an unattended run, prints "Error: %s" and exits with code 1.
[[noreturn]] void host_fatal(const char* message);
// Runs once on the fatal path before the process ends (the desktop main writes the game's
// save RAM there). nullptr: nothing.
void host_set_fatal_hook(void (*hook)());

// Clocks. They go through a swappable table so that pacing and the audio wait can be tested
// with a fake clock.
struct HostClockOps {
    uint64_t (*perf_counter)();
    uint64_t (*perf_frequency)();
    uint32_t (*ticks_ms)();
    void (*delay_ms)(uint32_t ms);
};
const HostClockOps* host_set_clock_ops(const HostClockOps* ops);   // nullptr: the real clock
double host_seconds();
double host_cpu_seconds();
uint32_t host_ticks_ms();
void host_delay_ms(uint32_t ms);
int host_mkdir(const char* path);

// The running title's descriptor (set by the desktop main; tests may set one).
const GameDescriptor* host_descriptor();
void host_set_descriptor(const GameDescriptor* descriptor);
const char* host_window_title();
void host_set_window_title(const char* title);

// The picture: output size, widescreen margin and render flags.
extern int host_output_width;
extern int host_output_height;
extern int host_ws_extra;
extern bool host_ws_active;
extern int host_render_flags;       // bit 0 new renderer, bit 3 no sprite limits
extern uint32_t* host_picture;      // the frame buffer the PPU renders into (B, G, R, X bytes)
extern bool host_resync_request;
extern int host_window_scale;

void host_update_output_size();
// Turns an output-area size and the descriptor into the picture size (the rules of
// host_update_output_size, without touching the window or the PPU).
void host_picture_size_for(int area_width, int area_height, int* width, int* height);

void host_console_reset();
void host_after_state_load();
void host_after_frame(uint32_t frame);
void host_runahead_frame_callback(void* context, bool shown);
void host_compose_overlays(uint32_t* pixels, int pitch, int width, int height, int divisor);
int host_capture_frame(uint32_t* destination, int capacity, int* width, int* height);
void host_frame_blend_update();
void host_window_resize(int step);

// The program path as given on the command line (keybinds.ini is found beside it).
void host_set_program_path(const char* path);

// Applies what changed between `previous` and the current settings while the game runs.
struct HostSettings;
void host_apply_changed_settings(const HostSettings* previous);

// Hit-test zones for a window of w x h (SDL2's SDL_HitTestResult values).
int host_hit_test_zone(int x, int y, int w, int h, bool fullscreen, bool ctrl_held);
// The zone of a point of the game window, from its size, its fullscreen flag and the Ctrl keys
// held now: what the window's hit-test callback answers SDL.
struct SDL_Window;
int host_window_hit_test_at(SDL_Window* window, int x, int y);
