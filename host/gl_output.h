// The OpenGL output: the second set of video output operations. Each finished frame becomes
// one texture, drawn as a letterboxed quad or through a shader preset, and the drawable can be
// read back into a BMP screenshot (followed by a short white flash).
#pragma once

#include <cstdint>

#include "runtime/game_info.h"
#include "host/host_output.h"

struct SDL_Window;
struct ShaderPreset;

// A texture name with the size of its current storage (0 x 0: none yet).
struct GlTexture {
    uint32_t name;
    uint16_t width, height;
};

// The title's display-rectangle hook: frame size, drawable size, rectangle in/out.
using GlFrameHook = void (*)(int frame_width, int frame_height, int drawable_width, int drawable_height,
                             TitleRect* rect);

// The output's state (a part of the host's run record).
struct GlOutput {
    SDL_Window* window = nullptr;
    uint32_t* frame_pixels = nullptr;   // 0xAARRGGBB words handed out by begin frame
    uint64_t frame_capacity = 0;        // pixels
    uint32_t frame_width = 0, frame_height = 0;
    uint32_t plain_program = 0;
    uint32_t flash_program = 0;
    uint32_t vertex_array = 0;
    uint32_t vertex_buffer = 0;
    uint8_t screenshot_pending = 0;
    uint8_t swap_override_set = 0;
    uint8_t preset_path_cached = 0;
    GlTexture frame_texture = {0, 0, 0};
    ShaderPreset* preset = nullptr;
    int swap_override = 0;
    void* context = nullptr;            // SDL_GLContext
    char preset_path[1024] = "";
    double flash_start = -1.0;          // seconds, -1 when no flash is showing
    uint32_t texture_respecified = 0;   // times the frame texture storage was (re)made
};

const GlOutput* gl_output_state();

// Requests a 3.3 core context for the window to come and fills the table with this set.
void gl_output_install(OutputOps* ops);
// Makes the context and the GL objects. False when no usable OpenGL 3.3 context can be made
// for the window (nothing is left behind; gl_output_failure tells why).
bool gl_output_init(SDL_Window* window);
const char* gl_output_failure();
// When OpenGL cannot serve the window: says so once on standard error, installs the SDL
// renderer's set instead and makes the settings name the method that now presents (the pause
// dimming, the start-up log and the config writer follow them).
void gl_output_fall_back(OutputOps* ops, const char* why);
// Releases the preset, the GL objects and the context (at shutdown, before the window goes).
void gl_output_destroy();
void gl_output_get_size(int* width, int* height);
void gl_output_begin_frame(int width, int height, uint32_t** pixels, int* pitch);
void gl_output_end_frame();
void gl_output_apply_settings();

void gl_set_swap_interval_override(int interval);
void gl_set_frame_hook(GlFrameHook hook);
void gl_request_screenshot();
void gl_reload_shader_preset();

// The letterbox rectangle of an a x b frame in a c x d drawable (top-left origin): the
// pixel-aspect rule of `aspect_mode` (0: 7/6, 1 and 2: 1/1, 3: 7/8; others as 0), the whole
// drawable with `stretch`, whole multiples with `integer_scale` where the frame fits once.
OutputRect gl_compute_viewport(int frame_width, int frame_height, int drawable_width, int drawable_height, int aspect_mode,
                           bool stretch, bool integer_scale);
// Reads the drawable back and writes it as a BMP under "screenshots/" (a fresh name).
void gl_write_screenshot_bmp(int drawable_width, int drawable_height);
