// Functions of the picture unit that the host calls, until console/ppu.h is on main. The weak
// definitions in pending_ppu.cpp do nothing: without a PPU there is nothing to draw.
#pragma once

#include <cstdint>

struct Ppu;

void ppu_begin_drawing(Ppu* ppu, uint32_t* frame_buffer, int pitch, int render_flags);
void ppu_set_extra_width(Ppu* ppu, uint16_t columns);
