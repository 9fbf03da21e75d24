// Frame dumps ("--framedump") and the presenter's default frame conversion.
#pragma once

#include <cstdint>

struct Ppu;

void dump_frame_bmp_capture(uint32_t* destination, int destination_pitch, const uint32_t* source, int width,
                            int height);
void dump_framedump_start(const char* directory);
void dump_framedump_bmp(uint32_t frame, const uint32_t* pixels, int pitch, int width, int height);
void dump_framedump_video(uint32_t frame, const Ppu* ppu);
