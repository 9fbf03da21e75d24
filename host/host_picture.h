// The picture: the frame buffer the PPU renders into, its size, the widescreen margin and the
// render flags, and what is made of it (the overlays composed on it, a captured copy, the
// frame blend).
#pragma once

#include <cstdint>

// The frame buffer the PPU renders into (B, G, R, X bytes; row pitch 4 x the output width for
// a widescreen title, else 4 x 256), the output size and the widescreen margin per side, as
// the last output-size update left them (the run record's picture part).
uint32_t* host_picture();
int host_output_width();
int host_output_height();
int host_ws_extra();

void host_update_output_size();
// Turns an output-area size and the descriptor into the picture size (the rules of
// host_update_output_size, without touching the window or the PPU).
void host_picture_size_for(int area_width, int area_height, int* width, int* height);

void host_compose_overlays(uint32_t* pixels, int pitch, int width, int height, int divisor);
int host_capture_frame(uint32_t* destination, int capacity, int* width, int* height);
void host_frame_blend_update();
