// Functions of the host and of the mod runtime's entry points that the console calls, until
// that code lands.
#pragma once

#include <cstdint>

void host_audio_lock();
void host_audio_unlock();
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
void snes_mod_runtime_frame_tick_c();
uint32_t snes_mod_runtime_synthetic_sram_size_c();
