// The compiled-entry row types and the module registry, until runtime/program_registry.h
// lands; the field order is the table format the generator emits.
#pragma once

#include <cstdint>

struct CpuState;

typedef int (*AotBody)(CpuState* cpu);

struct AotEntry {
    uint32_t address;       // 24-bit entry address
    AotBody bodies[4];      // by (M << 1) | X: M0X0, M0X1, M1X0, M1X1
    uint8_t inline_bytes;   // bytes after the call that the routine consumes
};

struct RamGuardRecord {
    uint32_t address;
    uint32_t length;
    uint32_t hash;          // FNV-1a 32 of the WRAM bytes when the body was generated
};

struct ProgramModule {
    const char* id;
    const AotEntry* entries;
    uint32_t entry_count;
    const RamGuardRecord* guards;
    uint32_t guard_count;
    uint32_t rom_size;
    uint8_t rom_sha256[32];
    const char* program_digest;
    const char* generation_digest;
};

int program_module_register(const ProgramModule* module);
const ProgramModule* program_module_find(const char* id);
