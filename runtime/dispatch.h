// Compiled-entry dispatch and the ram-guard.
//
// Guest code reaches a generated body only through here. A lookup finds the entry row of an
// address (binary search over rows sorted by address), picks the body for the current
// register widths (variant index (M << 1) | X), refuses a body whose code lives in WRAM when
// the live bytes no longer hash to what was translated, and follows the $80 mirror of a bank
// when both halves map the same ROM byte.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/program_registry.h"

struct CpuState;

// ---- State: the runtime machine's `dispatch` ----------------------------------------------------
constexpr int kGuardCounts = 32;
struct GuardCount {
    uint32_t address;
    uint64_t count;
};
struct DispatchState {
    GuardCount guard_counts[kGuardCounts];
    int guard_count_fill;
};

// The table set dispatch searches: a replaceable set when one is installed, else the title's
// built-in tables (which the title module hands over when it registers itself).
void dispatch_set_builtin_tables(const AotEntry* entries, uint32_t entry_count, const RamGuardRecord* guards,
                                 uint32_t guard_count);
// Installs a replaceable set (null entries: back to the built-in tables).
void dispatch_install_tables(const AotEntry* entries, uint32_t entry_count, const RamGuardRecord* guards,
                             uint32_t guard_count);

const AotEntry* dispatch_find_entry(uint32_t address);
const RamGuardRecord* dispatch_find_guard(uint32_t address);
int dispatch_ram_guard_refuses(CpuState* cpu, uint32_t address);
uint64_t dispatch_guard_hit(uint32_t address);
AotBody dispatch_body_for(CpuState* cpu, uint32_t address);
int dispatch_has_body(CpuState* cpu, uint32_t address);
int dispatch_inline_bytes(uint32_t address);
int dispatch_call_from_interp(CpuState* cpu, uint32_t target, uint8_t frame_size);
int dispatch_call_or_interpret(CpuState* cpu, uint32_t target, uint16_t s_value, uint32_t site);
bool dispatch_mirror_same(uint32_t address);
bool dispatch_hirom_mirror_same(uint32_t address);
const char* dispatch_policy_name(uint32_t target, uint32_t entry_bits);
void dispatch_report_log(FILE* file);

// Whether the loaded ROM is the code the rows' bodies were translated from: true when every row
// with a body finds its source bytes at its address, read through `rom_pointer` (a 24-bit
// address to its ROM byte as the cartridge maps it, null where no ROM is). A row with a body
// but no source bytes, or an address with no ROM behind it, answers false. Rows without any
// body are not looked at: the interpreter runs them whatever the ROM holds.
bool dispatch_sources_match(const AotEntry* rows, uint32_t count, const uint8_t* (*rom_pointer)(uint32_t address));

// FNV-1a 32 over bytes (the ram-guard's hash).
uint32_t dispatch_fnv1a(const uint8_t* bytes, uint32_t length);
// FNV-1a 32 over `length` bytes of work RAM from a 24-bit address in bank $7E or $7F, the
// address wrapping within the bank. Work RAM is read directly, never through the bus: a bus
// read could reach I/O with read side effects or move the cartridge's last address.
uint32_t dispatch_wram_fnv1a(const uint8_t* wram, uint32_t address, uint32_t length);
