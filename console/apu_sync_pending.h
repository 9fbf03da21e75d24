// Functions of other areas that the APU clock sync calls, declared here until their owners
// land them; each has a weak stand-in in apu_sync_pending.cpp.
#pragma once

#include <cstdint>

struct Apu;
struct Snes;

// console (console/snes.h, console/runtime.h)
Snes* runtime_console();                 // the process-wide console, or null
Apu* snes_get_apu(Snes* snes);
double* snes_apu_debt(Snes* snes);
uint32_t runtime_frame_counter();
bool runtime_fast_forward_active();
// cpu (runtime/cpu_state.h)
uint64_t cpu_master_clock();
uint64_t cpu_apu_port_access_count();
// bridge (runtime/interp_bridge.h)
bool bridge_interpreter_running();
// services (run-ahead)
bool runahead_active();
