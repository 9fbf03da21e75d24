// Stand-ins until the PPU lands: there is no PPU to configure.
#include "game/pending_ppu.h"

__attribute__((weak)) Ppu* runtime_ppu() { return nullptr; }
__attribute__((weak)) void ppu_set_pal(Ppu*, uint8_t) {}
__attribute__((weak)) void ppu_set_extra_margin(Ppu*, uint16_t) {}
__attribute__((weak)) void ppu_set_extra_width(Ppu*, uint16_t) {}
