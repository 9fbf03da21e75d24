// Console services the bridge calls, until the console's own headers land.
#pragma once

#include <cstdint>

struct Snes;

Snes* runtime_snes();   // the process-wide console, null before start-up
void snes_catch_up(Snes* snes, uint64_t target);
void snes_advance(Snes* snes, uint32_t cycles);
uint32_t snes_cycles_until_line(Snes* snes, int line);
uint32_t snes_cycles_until_irq(Snes* snes);
uint8_t snes_read(Snes* snes, uint32_t address);
void snes_set_line_work_enabled(Snes* snes, bool on);
void snes_set_irq_events_enabled(Snes* snes, bool on);
void snes_catch_up_apu(Snes* snes);
void runtime_apply_refresh_cycles();
void runtime_reset_refresh_anchor();
void runtime_apu_sync_for_port_access();
uint32_t runtime_frame_counter();
