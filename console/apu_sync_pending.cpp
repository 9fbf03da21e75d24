/*
 * Weak definitions let a program link without the functions' owners; where another object file
 * defines one normally, the linker takes that definition and drops the weak one here, and callers
 * need no change.
 */
#include "console/apu_sync_pending.h"

// Least harmful stand-ins: no console, a clock standing still, nothing running.
__attribute__((weak)) Snes* runtime_console() { return nullptr; }
__attribute__((weak)) Apu* snes_get_apu(Snes*) { return nullptr; }
__attribute__((weak)) double* snes_apu_debt(Snes*) { return nullptr; }
__attribute__((weak)) uint32_t runtime_frame_counter() { return 0; }
__attribute__((weak)) bool runtime_fast_forward_active() { return false; }
__attribute__((weak)) uint64_t cpu_master_clock() { return 0; }
__attribute__((weak)) uint64_t cpu_apu_port_access_count() { return 0; }
__attribute__((weak)) bool bridge_interpreter_running() { return false; }
__attribute__((weak)) bool runahead_active() { return false; }
