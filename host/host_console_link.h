// Where the host reaches the running console's records. Before the runtime start-up there is
// none, and every caller treats that as "no console".
#pragma once

#include <cstdint>

struct Ppu;
struct SDsp;

Ppu* host_console_ppu();
SDsp* host_console_dsp();   // the S-DSP and its output ring
