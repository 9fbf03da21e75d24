// PPU functions the post-frame hook calls, until console/ppu.h lands.
#pragma once

#include <cstdint>

struct Ppu;

Ppu* runtime_ppu();   // the console's PPU, null before start-up
void ppu_set_pal(Ppu* ppu, uint8_t flag);
void ppu_set_extra_margin(Ppu* ppu, uint16_t n);
void ppu_set_extra_width(Ppu* ppu, uint16_t n);
