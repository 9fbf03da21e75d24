// Video output methods: a table of six operations, filled from the SDL renderer set (here) or
// by the OpenGL output.
#pragma once

#include <cstdint>

struct SDL_Window;

struct OutputOps {
    bool (*init)(SDL_Window* window);
    void (*destroy)();
    void (*get_size)(int* width, int* height);
    void (*begin_frame)(int width, int height, uint32_t** pixels, int* pitch);
    void (*end_frame)();
    void (*apply_settings)();
};

extern OutputOps g_output_ops;
extern const OutputOps kOutputSdl;

bool output_sdl_init(SDL_Window* window);
void output_sdl_destroy();
void output_sdl_get_size(int* width, int* height);
void output_sdl_begin_frame(int width, int height, uint32_t** pixels, int* pitch);
void output_sdl_end_frame();
void output_sdl_apply_settings();
struct SDL_Renderer* output_sdl_renderer();
// Whether the last frame begun is scaled by the output itself rather than stretched by SDL's
// software renderer (nearest filtering, a picture smaller than its rectangle): the same
// pixels either way.
bool output_sdl_scaling();

struct OutputRect {
    int x, y, w, h;
};
// The destination rectangle of a w x h picture in an ow x oh output (aspect rules and the
// descriptor's display-rect hook).
OutputRect output_sdl_dest_rect(int w, int h, int ow, int oh);

struct RendererEntry {
    char id[32];
    char name[32];
};
void host_list_renderers();
int host_renderer_count();
const RendererEntry* host_renderer_entry(int index);
// Builds the list from a given driver list (tests); host_list_renderers uses SDL's.
void host_list_renderers_from(const char* const* drivers, int count);
// The launcher's choice of a list entry: sets Renderer and OutputMethod.
void host_select_renderer(int index);
// The list entry the settings name: OutputMethod first (OpenGL, SDL-Software), else Renderer.
int host_renderer_index();
// The output method the settings ask for (0 SDL renderer, 1 SDL software, 2 OpenGL), and the
// start-up's request for the SDL renderer that Renderer names. Neither changes the settings.
int host_output_method_wanted();
void host_prepare_output();
// The method presenting now (the run record's output part) is the one asked for, or the SDL
// renderer when OpenGL could not be had. The settings keep the player's choice, so config.ini
// is never rewritten by a fallback.
int host_output_method_installed();
int host_vsync_mode();
double host_display_refresh_hz();
double host_game_refresh_hz();
