// Console-side values the PPU reads, until the console's own headers land. Each has a weak
// stand-in in pending_console.cpp that answers as a console without a running frame would.
#pragma once

#include <cstdint>

// The console's beam: line V (0-261) and H (master cycles 0-1363); both 0 without a console.
void runtime_get_hv_counters(uint16_t* line, uint16_t* h);
// Guest frames completed since the last reset.
uint32_t runtime_frame_counter();
// The last value written to $420C through the I/O dispatch.
uint8_t runtime_last_hdmaen();
// The cartridge's PAL flag (from its header).
bool runtime_cart_pal();
