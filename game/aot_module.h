// The title's program module "main": two bodies written by hand in the shape a generator emits
// (the NMI and the IRQ handler, one function per M/X variant), their compiled-entry table, the
// ram-guard table and the module's registration. No generator made them; every other guest
// routine is interpreted.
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

// Fills the module and registers it. Run once as a static initialiser of the program; returns
// the registry's answer. The tables are not handed to dispatch here: see aot_select_for_rom.
int aot_register_main_module();

// Whether a loaded ROM is the title's code. A build that carries the accepted dump's digest
// asks for that dump (SHA-256 of `rom`, the image after copier-header removal); a build
// without one asks whether every body's source bytes sit at its address, read through
// `rom_pointer` (the cartridge's mapping of a 24-bit address, null where no ROM is).
bool aot_rom_is_title_code(const uint8_t* rom, uint32_t rom_size, const uint8_t* (*rom_pointer)(uint32_t address));
// Decides once per loaded ROM: the title's code gets the title's tables as dispatch's
// built-in set; any other ROM gets none (the interpreter runs every routine), with one line
// on standard error. Returns the decision and leaves it with game_set_rom_is_title_code.
bool aot_select_for_rom(const uint8_t* rom, uint32_t rom_size, const uint8_t* (*rom_pointer)(uint32_t address));
