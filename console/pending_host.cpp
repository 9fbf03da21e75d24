// Weak stand-ins for the host and mod-runtime entry points until they land.
#include "console/pending_host.h"

#define WEAK __attribute__((weak))

WEAK void host_audio_lock() {}
WEAK void host_audio_unlock() {}
WEAK int snes_mod_runtime_filter_apu_write_c(uint16_t, uint8_t) { return 0; }
WEAK void snes_mod_runtime_frame_tick_c() {}
WEAK uint32_t snes_mod_runtime_synthetic_sram_size_c() { return 0; }
