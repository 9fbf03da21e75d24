// Stand-ins until the console lands: no console exists, so nothing is caught up or run.
#include "runtime/bridge_pending_console.h"

#define WEAK __attribute__((weak))

WEAK Snes* runtime_snes() { return nullptr; }
WEAK void snes_catch_up(Snes*, uint64_t) {}
WEAK void snes_advance(Snes*, uint32_t) {}
WEAK uint32_t snes_cycles_until_line(Snes*, int) { return 0; }
WEAK uint32_t snes_cycles_until_irq(Snes*) { return 0; }
WEAK uint8_t snes_read(Snes*, uint32_t) { return 0; }
WEAK void snes_set_line_work_enabled(Snes*, bool) {}
WEAK void snes_set_irq_events_enabled(Snes*, bool) {}
WEAK void snes_catch_up_apu(Snes*) {}
WEAK void runtime_apply_refresh_cycles() {}
WEAK void runtime_reset_refresh_anchor() {}
WEAK void runtime_apu_sync_for_port_access() {}
WEAK uint32_t runtime_frame_counter() { return 0; }
