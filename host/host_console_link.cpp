#include "host/host_console_link.h"

#include "console/snes.h"

// Null until the runtime start-up made the console.
Ppu* host_console_ppu() { return g_snes ? g_snes->ppu : nullptr; }
