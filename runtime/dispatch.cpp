// The dispatch tables from guest addresses to compiled bodies: installing them, finding
// an entry and its guard, RAM guards by hash, and inline bytes.
#include "runtime/dispatch.h"

#include "runtime/bridge_console.h"
#include "runtime/bridge_cpu.h"
#include "runtime/deadline.h"
#include "runtime/runtime_machine.h"
#include "base/log.h"

namespace {

// Turns a guest address into a native body through three gates: a binary search for the row, the
// body slot for the current M and X widths, and a hash check for addresses in banks $7E and $7F.
// The lookup and call functions cut the address to 24 bits first, while the two finders compare it
// as given. When the address itself yields nothing, callers may retry with bank bit 7 flipped, if
// both addresses reach the same ROM byte. A table set only borrows its arrays, so they must stay
// alive and sorted by address while it is in use.
struct TableSet {
    const AotEntry* entries = nullptr;
    uint32_t entry_count = 0;
    const RamGuardRecord* guards = nullptr;
    uint32_t guard_count = 0;
};
TableSet g_builtin;
TableSet g_installed;
// Kept apart from the entry count so that an installed set with zero rows still hides the built-in
// one.
bool g_installed_set = false;

const TableSet& tables() { return g_installed_set ? g_installed : g_builtin; }

// The ram-guard's hit counts in the runtime's machine.
inline DispatchState& counts() { return runtime_machine()->dispatch; }

// Its own inverse: $008000 gives $808000 and back again. The mask drops anything above 24 bits.
inline uint32_t flip_bank_bit7(uint32_t address) { return (address ^ 0x800000) & 0xFFFFFF; }

// Both flags are reduced to 0 or 1 before they are combined, so the index stays within 0 to 3; M
// set with X clear gives 2.
inline int variant_index(const CpuState* cpu) {
    return ((cpu_flag_m(cpu) ? 1 : 0) << 1) | (cpu_flag_x(cpu) ? 1 : 0);
}

// Zero needs its own test, because v & (v - 1) is zero for it too.
bool is_power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

// The row's body for the current widths, with the ram-guard's answer.
AotBody allowed_body(CpuState* cpu, const AotEntry* row, uint32_t address) {
    if (!row) return nullptr;
    AotBody body = row->body[variant_index(cpu)];
    if (!body) return nullptr;
    // Asked last because a refusal raises a hit count and may log; a row with no body for these
    // widths leaves both untouched.
    if (dispatch_ram_guard_refuses(cpu, address)) return nullptr;
    return body;
}

}  // namespace

uint32_t dispatch_fnv1a(const uint8_t* bytes, uint32_t length) {
    uint32_t hash = 0x811C9DC5u;
    for (uint32_t i = 0; i < length; ++i) {
        // The XOR must come before the multiply, which is what makes this FNV-1a; swapping them
        // would make every stored guard hash mismatch. The product wraps at 32 bits.
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}

uint32_t dispatch_wram_fnv1a(const uint8_t* wram, uint32_t address, uint32_t length) {
    // Address bit 16 picks the 64 KB half of work RAM: bank $7E starts at offset 0, bank $7F at
    // 0x10000.
    const uint32_t base = (address & 0x010000) ? 0x10000u : 0u;
    uint32_t hash = 0x811C9DC5u;
    for (uint32_t i = 0; i < length; ++i) {
        // Only the low 16 bits advance, so two bytes from $7EFFFF are read at offsets 0xFFFF and
        // 0, not 0x10000.
        hash ^= wram[base + ((address + i) & 0xFFFF)];
        hash *= 16777619u;
    }
    return hash;
}

bool dispatch_sources_match(const AotEntry* rows, uint32_t count, const uint8_t* (*rom_pointer)(uint32_t address)) {
    // An empty table matches any ROM, even with null pointers.
    if (count && (!rows || !rom_pointer)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const AotEntry& row = rows[i];
        if (!row.body[0] && !row.body[1] && !row.body[2] && !row.body[3]) continue;
        if (!row.source || row.source_length == 0) return false;
        for (uint32_t k = 0; k < row.source_length; ++k) {
            // The routine's bytes follow its entry within its bank, as the CPU fetches them.
            const uint32_t address = (row.address & 0xFF0000) | ((row.address + k) & 0xFFFF);
            const uint8_t* byte = rom_pointer(address);
            if (!byte || *byte != row.source[k]) return false;
        }
    }
    return true;
}

void dispatch_set_builtin_tables(const AotEntry* entries, uint32_t entry_count, const RamGuardRecord* guards,
                                 uint32_t guard_count) {
    // A null array forces its count to zero, so a search over it ends before dereferencing
    // anything. An installed set stays in force.
    g_builtin = TableSet{entries, entries ? entry_count : 0, guards, guards ? guard_count : 0};
}

void dispatch_install_tables(const AotEntry* entries, uint32_t entry_count, const RamGuardRecord* guards,
                             uint32_t guard_count) {
    if (!entries) {
        g_installed_set = false;
        g_installed = TableSet{};
        return;
    }
    // Entries and guards are swapped together, so a body is not checked against a guard from the
    // other set.
    g_installed = TableSet{entries, entry_count, guards, guards ? guard_count : 0};
    g_installed_set = true;
}

const AotEntry* dispatch_find_entry(uint32_t address) {
    const TableSet& t = tables();
    // The search keeps the half-open range [lo, hi) and ends when it is empty, so an empty table
    // returns null at once.
    uint32_t lo = 0, hi = t.entry_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t a = t.entries[mid].address;
        if (a == address) return &t.entries[mid];
        if (a < address) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

const RamGuardRecord* dispatch_find_guard(uint32_t address) {
    const TableSet& t = tables();
    uint32_t lo = 0, hi = t.guard_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t a = t.guards[mid].address;
        if (a == address) return &t.guards[mid];
        if (a < address) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

uint64_t dispatch_guard_hit(uint32_t address) {
    int slot = -1;
    for (int i = 0; i < counts().guard_count_fill; ++i)
        if (counts().guard_counts[i].address == address) {
            slot = i;
            break;
        }
    if (slot < 0) {
        if (counts().guard_count_fill < kGuardCounts) {
            slot = counts().guard_count_fill++;
            // Starting at 0 lets the shared increment below return 1 for an address's first
            // refusal.
            counts().guard_counts[slot] = GuardCount{address, 0};
        } else {
            slot = 0;   // a full table: later addresses share the first entry's count
        }
    }
    return ++counts().guard_counts[slot].count;
}

int dispatch_ram_guard_refuses(CpuState* cpu, uint32_t address) {
    address &= 0xFFFFFF;
    uint8_t bank = (uint8_t)(address >> 16);
    // Code outside work RAM is accepted here without needing a guard record or touching the
    // counts.
    if (bank != 0x7E && bank != 0x7F) return 0;
    const RamGuardRecord* guard = dispatch_find_guard(address);
    uint32_t live = 0;
    const uint8_t* wram = cpu_wram(cpu);
    // A missing guard or missing work RAM falls through to a refusal, so a body runs only after a
    // positive hash match.
    if (guard && wram) {
        live = dispatch_wram_fnv1a(wram, address, guard->length);
        if (live == guard->hash) return 0;
    }
    uint64_t count = dispatch_guard_hit(address);
    // Logs on counts 1, 2, 4, 8 and so on, so a routine refused in a loop does not flood the log.
    if (is_power_of_two(count)) {
        if (!guard)
            log_error("dispatch", "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running interpreter "
                      "floor [x%llu]\n",
                      address, (unsigned long long)count);
        else
            log_info("dispatch", "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV %08X, "
                     "got %08X); running interpreter floor [x%llu]\n",
                     address, guard->hash, live, (unsigned long long)count);
        fflush(stderr);
    }
    return 1;
}

AotBody dispatch_body_for(CpuState* cpu, uint32_t address) {
    address &= 0xFFFFFF;
    return allowed_body(cpu, dispatch_find_entry(address), address);
}

int dispatch_has_body(CpuState* cpu, uint32_t address) {
    address &= 0xFFFFFF;
    if (allowed_body(cpu, dispatch_find_entry(address), address)) return 1;
    if (dispatch_mirror_same(address) && dispatch_body_for(cpu, flip_bank_bit7(address))) return 1;
    return 0;
}

int dispatch_inline_bytes(uint32_t address) {
    address &= 0xFFFFFF;
    // The first row found decides, whatever the widths or guard say; even a count of 0 there keeps
    // the mirror from being consulted.
    if (const AotEntry* row = dispatch_find_entry(address)) return row->inline_count;
    if (dispatch_mirror_same(address))
        if (const AotEntry* mirror = dispatch_find_entry(flip_bank_bit7(address))) return mirror->inline_count;
    return 0;
}

bool dispatch_hirom_mirror_same(uint32_t address) {
    address &= 0xFFFFFF;
    const BridgeConsole* con = bridge_console();
    if (!con->present(con->context) || con->cart_kind(con->context) != 2) return false;
    uint8_t bank = (uint8_t)(address >> 16);
    // Flipping bit 7 maps $40-$7D onto $C0-$FD and back. Banks $FE and $FF are left out because
    // their partners are the work RAM banks.
    bool in_range = (bank >= 0x40 && bank <= 0x7D) || (bank >= 0xC0 && bank <= 0xFD);
    if (!in_range) return false;
    const uint8_t* here = con->cart_rom_pointer(con->context, address);
    // Compares pointers, not values: equal bytes at different ROM positions do not make a mirror.
    return here && here == con->cart_rom_pointer(con->context, flip_bank_bit7(address));
}

bool dispatch_mirror_same(uint32_t address) {
    address &= 0xFFFFFF;
    uint8_t bank = (uint8_t)(address >> 16);
    if ((bank & 0x40) && (address & 0xFFFF) < 0x8000) return dispatch_hirom_mirror_same(address);
    const BridgeConsole* con = bridge_console();
    // With no cartridge to ask, the two halves are taken as the same.
    if (!con->present(con->context) || con->cart_kind(con->context) < 0) return true;
    const uint8_t* here = con->cart_rom_pointer(con->context, address);
    return here && here == con->cart_rom_pointer(con->context, flip_bank_bit7(address));
}

int dispatch_call_from_interp(CpuState* cpu, uint32_t target, uint8_t frame_size) {
    target &= 0xFFFFFF;
    AotBody body = dispatch_body_for(cpu, target);
    if (!body && dispatch_mirror_same(target)) body = dispatch_body_for(cpu, flip_bank_bit7(target));
    // A body that returns normally also gives 0, so this result alone does not tell whether one
    // ran.
    if (!body) return 0;
    // PB stays the caller's bank: the return address the caller pushed is in its bank.
    cpu_set_return_size(cpu, frame_size);
    return body(cpu);
}

int dispatch_call_or_interpret(CpuState* cpu, uint32_t target, uint16_t s_value, uint32_t site) {
    target &= 0xFFFFFF;
    const AotEntry* row = dispatch_find_entry(target);
    uint8_t bank = (uint8_t)(target >> 16);
    if (AotBody body = allowed_body(cpu, row, target)) {
        cpu->PB = bank;
        cpu_set_return_size(cpu, 0);
        return body(cpu);
    }
    const AotEntry* mirror = nullptr;
    if (dispatch_mirror_same(target)) mirror = dispatch_find_entry(flip_bank_bit7(target));
    if (mirror) {
        if (AotBody body = mirror->body[variant_index(cpu)]) {
            cpu->PB = bank;   // the target's bank, not the mirror's
            cpu_set_return_size(cpu, 0);
            return body(cpu);
        }
    }
    cpu->PB = bank;
    cpu_set_return_size(cpu, 0);
    // A row exists but no body could be used, for lack of this width variant or because the guard
    // refused it, so the bridge takes over the target.
    if (row || mirror) return bridge_fallback_variant(cpu, target, site, s_value);
    // With no row at either address nothing is run: S takes the caller's value and 0 reports an
    // ordinary return.
    cpu->S = s_value;
    return 0;
}

const char* dispatch_policy_name(uint32_t target, uint32_t entry_bits) {
    target &= 0xFFFFFF;
    const AotEntry* row = dispatch_find_entry(target);
    if (!row && dispatch_mirror_same(target)) row = dispatch_find_entry(flip_bank_bit7(target));
    if (!row) return "missing_entry";
    // The widths come from the caller's low two bits, not from the live CPU, so any variant can be
    // queried.
    if (!row->body[entry_bits & 3]) return "missing_exact_variant";
    uint8_t bank = (uint8_t)(target >> 16);
    if (bank != 0x7E && bank != 0x7F) return "compiled_entry_available_check_policy";
    const RamGuardRecord* guard = dispatch_find_guard(target);
    if (!guard) return "ram_guard_missing";
    CpuState* cpu = bridge_cpu_state();
    const uint8_t* wram = cpu ? cpu_wram(cpu) : nullptr;
    if (!wram) return "ram_guard_mismatch";
    // Hashes directly instead of calling dispatch_ram_guard_refuses, so a query neither counts as
    // a refusal nor logs.
    return dispatch_wram_fnv1a(wram, target, guard->length) == guard->hash ? "compiled_entry_available_check_policy"
                                                                           : "ram_guard_mismatch";
}

void dispatch_report_log(FILE* file) {
    if (!file) return;
    // The trailing comma means the caller must write another member after this one.
    fprintf(file, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}
