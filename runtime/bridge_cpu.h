// The bridge's view of the one running CPU: `g_cpu` and the few field readers the bridge,
// the bodies and dispatch share, so the width rules live in one place.
#pragma once

#include "runtime/cpu_state.h"

inline CpuState* bridge_cpu_state() { return &g_cpu; }
inline bool cpu_flag_m(const CpuState* cpu) { return cpu->M != 0; }
inline bool cpu_flag_x(const CpuState* cpu) { return cpu->X_flag != 0; }
inline uint8_t cpu_return_size(const CpuState* cpu) { return cpu->return_frame_size; }
inline void cpu_set_return_size(CpuState* cpu, uint8_t size) { cpu->return_frame_size = size; }
inline uint8_t* cpu_wram(CpuState* cpu) { return cpu->wram; }
// Entry bits of the coverage tables and diagnostics: E << 2 | M << 1 | X.
inline uint32_t cpu_entry_bits(const CpuState* cpu) {
    return (cpu->E ? 4u : 0u) | (cpu->M ? 2u : 0u) | (cpu->X_flag ? 1u : 0u);
}
