// Hands the host the console's PPU once the runtime start-up has made the console,
// so host code reaches it without including the console's own record.
#include "host/host_console_link.h"

#include "console/snes.h"

#include "sound/apu.h"

// Null until the runtime start-up made the console.
Ppu* host_console_ppu() {
    Snes* s = snes_console();
    return s ? s->ppu : nullptr;
}
SDsp* host_console_dsp() {
    Snes* s = snes_console();
    return s && s->apu ? s->apu->dsp : nullptr;
}
