// Functions of the CPU state and CPU-side bus that the console calls, until that code lands.
// CpuState and SnesCpu stay opaque here: the console reaches the CPU's clock and registers
// only through these calls, and handles the 24-byte SnesCpu block by its byte layout.
#pragma once

#include <cstdint>

struct CpuState;
struct SnesCpu;
struct StateStream;

CpuState* cpu_state_global();
void cpu_state_init(CpuState* cpu, uint8_t* wram);
uint64_t* cpu_state_master_clock(CpuState* cpu);
const uint64_t* cpu_state_instruction_start_clock(CpuState* cpu);
uint8_t cpu_state_open_bus(CpuState* cpu);
void cpu_state_set_open_bus(CpuState* cpu, uint8_t value);
void cpu_state_report_regs(CpuState* cpu, uint8_t* pb, uint8_t* db, uint16_t* s);
void cpu_bus_set_sram(uint8_t* sram, uint32_t size);
void cpu_bus_set_fastrom(uint8_t value);
void cpu_bus_reset_access_counters();

SnesCpu* snes_cpu_new();
void snes_cpu_reset(SnesCpu* block);
void snes_cpu_serialize(SnesCpu* block, StateStream* stream);
constexpr uint32_t kSnesCpuBlockSize = 24;
