// The picture: the frame buffer the PPU renders into, its size, the widescreen margin and the
// render flags, and what is made of it (the overlays composed on it, a captured copy, the
// frame blend).
#pragma once

#include <cstdint>

extern int host_output_width;
extern int host_output_height;
extern int host_ws_extra;
extern bool host_ws_active;
extern int host_render_flags;       // bit 0 new renderer, bit 3 no sprite limits
extern uint32_t* host_picture;      // the frame buffer the PPU renders into (B, G, R, X bytes)

void host_update_output_size();
// Turns an output-area size and the descriptor into the picture size (the rules of
// host_update_output_size, without touching the window or the PPU).
void host_picture_size_for(int area_width, int area_height, int* width, int* height);

void host_compose_overlays(uint32_t* pixels, int pitch, int width, int height, int divisor);
int host_capture_frame(uint32_t* destination, int capacity, int* width, int* height);
void host_frame_blend_update();
