// Program modules and variants: how generated code and packages describe themselves.
//
// A `ProgramModule` is one generated program tree: its compiled-entry and ram-guard tables
// and the digests that identify it. The title registers its tree ("main") from a static
// initialiser; start-up looks it up for the coverage capture's identity.
//
// A `Variant` is a playable variant of the title: the title's own (builtin) or one a mod
// package brings. Builtin variants are registered by taking a record from
// `variant_find_or_add`, filling its descriptor and setting `builtin` to 1; a package variant
// with the same name is then refused. Package variants are replaced as a set: the mod system
// calls `variant_drop_packages` and then `variant_add_package` for each variant of its plan.
//
// Both registries are fixed-capacity (16 modules, 32 variants) and refuse what does not fit
// with one line on standard error. Main thread only.
#pragma once

#include <cstdint>

struct CpuState;

// ---- Compiled entries -----------------------------------------------------------------------
// A generated body: runs guest code from its entry address on the CPU state. Returns 0 for a
// normal return, n > 0 for generated frames still to leave (counting its caller), 0x40000000
// for an unwind travelling up.
typedef int32_t (*AotBody)(CpuState* cpu);

// One row of a compiled-entry table; rows sorted by ascending address, no address twice.
struct AotEntry {
    uint32_t address;      // 24-bit entry address, bank in bits 16-23
    AotBody body[4];       // by register widths (M << 1) | X: M0X0, M0X1, M1X0, M1X1; null: none
    uint8_t inline_count;  // bytes of inline data after a JSR/JSL to here that the routine consumes
    // The ROM bytes the bodies were translated from, read at `address` onwards. A body is only
    // the routine it was made from when the loaded ROM still holds these bytes there; a row
    // with bodies but no source bytes cannot show that (see `dispatch_sources_match`).
    const uint8_t* source = nullptr;
    uint8_t source_length = 0;
};

// One row of a ram-guard table (bodies whose code lives in WRAM); sorted by ascending address.
struct RamGuardRecord {
    uint32_t address;  // 24-bit address in bank $7E or $7F
    uint32_t length;   // bytes covered
    uint32_t hash;     // FNV-1a 32 of those WRAM bytes when the body was generated
};

// ---- Program modules ------------------------------------------------------------------------
struct ProgramModule {
    const char* id;                  // unique, non-empty ("main")
    const AotEntry* entries;
    uint32_t entry_count;
    const RamGuardRecord* guards;
    uint32_t guard_count;
    uint32_t rom_size;               // size of the ROM the tree was generated from
    uint8_t rom_sha256[32];          // raw digest of that ROM
    const char* program_digest;      // 64 lower-case hex digits: the generated program
    const char* generation_digest;   // 64 lower-case hex digits: the generator run
};

constexpr uint32_t kProgramModuleCapacity = 16;

struct ProgramModuleRegistry {
    const ProgramModule* modules[kProgramModuleCapacity];
    uint32_t count;
    const ProgramModule* active;     // nothing sets it: callers fall back to "main"
};

// 1 when added; 0 with one line on stderr for a module without id, a duplicate id (the first
// stays) or a full registry. Ids compare exactly.
int program_module_register(const ProgramModule* module);
const ProgramModule* program_module_find(const char* id);
const ProgramModule* program_module_active();
// The registry itself, for start-up reports and for tests that save and restore it.
ProgramModuleRegistry* program_module_registry();

// ---- Variants -------------------------------------------------------------------------------
// Text fields are zero-terminated and truncated to their size.
struct BootPoke {
    uint32_t address;  // 24-bit
    uint8_t value;
};

constexpr uint32_t kVariantBootPokes = 8;

struct VariantDescriptor {
    char name[64];                 // the registry key
    char display_name[64];         // empty: the name
    char module[64];               // program module the variant wants
    char save_namespace[64];       // empty: the name
    char selector_group[64];       // empty: "default"
    int32_t selector_order;
    uint32_t selector_wram_enabled;  // 1: recognised by a WRAM byte
    uint32_t selector_wram_address;  // WRAM offset of that byte
    uint8_t selector_wram_value;
    char package[64];
    char feature[64];
    char source_rom[64];           // package resource that supplies another ROM
    uint8_t source_rom_sha256[32];
    uint32_t source_rom_sha256_known;
    char patch[1024];              // full path of the patch file
    uint8_t patch_target_sha256[32];
    uint32_t patch_target_sha256_known;
    BootPoke boot_pokes[kVariantBootPokes];
    uint32_t boot_poke_count;      // at most 8
    uint32_t boot_entry;           // 24-bit
};

struct Variant {
    VariantDescriptor descriptor;
    uint32_t builtin;              // non-zero: the title's own; 0: a package's
    char status[160];
};

constexpr uint32_t kVariantCapacity = 32;

struct VariantRegistry {
    Variant records[kVariantCapacity];  // in registration order
    uint32_t count;
    Variant* current;                   // null when there is none
};

// The first record named `name`; else a new zero-filled record carrying that name (a null name
// adds an unnamed one). Null with one line on stderr when all 32 are in use.
Variant* variant_find_or_add(const char* name);
// Removes the package variants; the builtin ones move down in order and the current pointer
// follows its record (null when it was removed, then the first record when any remain).
void variant_drop_packages();
// Adds or refreshes a package variant from the descriptor and returns its record; null for a
// null descriptor, an empty name, a name held by a builtin variant, or a full registry.
Variant* variant_add_package(const VariantDescriptor* descriptor);
VariantRegistry* variant_registry();
