// The title's generated program: the NMI and IRQ handler bodies, the compiled-entry table,
// the ram-guard table and the registration of the program module "main".
#pragma once

#include <cstdint>

#include "runtime/dispatch.h"

extern const AotEntry kTitleEntries[];
extern const uint32_t kTitleEntryCount;
extern const RamGuardRecord kTitleGuards[];
extern const uint32_t kTitleGuardCount;

int I_NMI_M0X0(CpuState* cpu);
int I_NMI_M0X1(CpuState* cpu);
int I_NMI_M1X0(CpuState* cpu);
int I_NMI_M1X1(CpuState* cpu);
int I_IRQ_M0X0(CpuState* cpu);
int I_IRQ_M0X1(CpuState* cpu);
int I_IRQ_M1X0(CpuState* cpu);
int I_IRQ_M1X1(CpuState* cpu);

// Fills the module and registers it; hands the tables to dispatch as its built-in set.
// Run once as a static initialiser of the program; returns the registry's answer.
int aot_register_main_module();
