// Weak stand-ins for the picture unit's drawing set-up until it lands.
#include "host/pending_ppu.h"

__attribute__((weak)) void ppu_begin_drawing(Ppu*, uint32_t*, int, int) {}
__attribute__((weak)) void ppu_set_extra_width(Ppu*, uint16_t) {}
