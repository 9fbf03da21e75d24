// OutputRun: the state host_output.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <SDL.h>
#include <cstddef>
#include <cstdint>

#include "host/host_limits.h"
#include "host/host_output.h"

// host_output.cpp: the game window, the output method presenting now and the SDL renderer's
// objects, with the list of renderers offered to the launcher. Shared: start-up opens and
// closes the window and chooses the method (the OpenGL output's fallback changes it); the
// commands, the loop, the presenter and the in-game launcher use the window; the loop reads
// the simulation rate the title gives.
struct OutputRun {
    SDL_Window* window = nullptr;
    // The method presenting now (0 SDL renderer, 1 SDL software, 2 OpenGL): the one asked
    // for, or the SDL renderer when OpenGL could not be had.
    int installed = 0;
    double simulation_hz = kDefaultSimulationHz;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    // The texture's pixel format: the window's own 32-bit form when the renderer takes it (a
    // software renderer then scales straight into the window instead of converting each pixel).
    uint32_t texture_format = 0;
    SDL_Rect src{}, dst{};
    bool software = false;
    // SDL's software renderer stretches pixel by pixel. With nearest filtering and a picture
    // smaller than its rectangle the output scales it itself: the frame is drawn into
    // `picture`, scaled by the column and row tables (the source pixel SDL's stretch would
    // take) into `scaled`, a texture of the rectangle's size, which SDL then copies 1:1.
    bool software_stretch = false;   // the renderer is SDL's software one
    bool scaling = false;            // the last frame begun is scaled here
    SDL_Texture* scaled = nullptr;
    int scaled_w = 0, scaled_h = 0;
    uint32_t* scaled_pixels = nullptr;   // `scaled` locked for the frame begun now
    int scaled_pitch = 0;
    uint32_t* picture = nullptr;   // malloc'd, picture_size pixels
    size_t picture_size = 0;
    uint16_t* columns = nullptr;   // malloc'd, table_dst_w and table_dst_h entries
    uint16_t* rows = nullptr;
    int table_w = 0, table_h = 0, table_dst_w = 0, table_dst_h = 0;
    // How many destination columns each source column covers (malloc'd, table_w entries).
    // When none covers more than run_width (4 or 8; 0 when one does), each of the first
    // run_sources source pixels is written run_width times where its run starts, the next
    // run starting `runs[i]` columns on; the columns from run_tail on go through the table.
    uint8_t* runs = nullptr;
    int run_width = 0, run_sources = 0, run_tail = 0;
    RendererEntry renderers[12] = {};
    int renderer_count = 0;
    bool renderers_built = false;
};
OutputRun& output_run();   // the run record's, host_run().output
