// The console reaches the running CPU through a few accessors that nobody in this build
// defines yet; its own stand-ins keep a record smaller than `CpuState`. The save tests need
// the console and the save-state code to share the one `g_cpu`, as the program does.
#include "runtime/cpu_state.h"

CpuState* cpu_state_global() { return &g_cpu; }
uint64_t* cpu_state_master_clock(CpuState* cpu) { return &cpu->master; }
const uint64_t* cpu_state_instruction_start_clock(CpuState* cpu) { return &cpu->master_at_instruction_start; }
uint8_t cpu_state_open_bus(CpuState* cpu) { return cpu ? cpu->open_bus : 0; }
void cpu_state_set_open_bus(CpuState* cpu, uint8_t value) {
    if (cpu) cpu->open_bus = value;
}
