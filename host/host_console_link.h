// Where the host reaches the running console's records. Until the console core is linked in
// there is none, and every caller treats that as "no console".
#pragma once

#include <cstdint>

struct Ppu;

Ppu* host_console_ppu();
