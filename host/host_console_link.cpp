#include "host/host_console_link.h"

// Without a console core in the build there is no PPU to draw with.
Ppu* host_console_ppu() { return nullptr; }
