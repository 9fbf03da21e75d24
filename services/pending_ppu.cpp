#include "services/pending_ppu.h"

// Without the PPU's caches there is nothing to clear.
__attribute__((weak)) void ppu_reset_obj_caches(Ppu*) {}
