// The bridge's CPU bus: 8- and 16-bit reads and writes routed to the console, the
// APU port sync before port accesses, sync registers and the bus counters.
#include "runtime/bridge_bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base_limits.h"
#include "runtime/bridge_console.h"
#include "runtime/bridge_cpu.h"
#include "runtime/cpu_bus.h"
#include "runtime/recomp_stack.h"
#include "runtime/deadline.h"
#include "runtime/interp65816_core.h"
#include "base/switches.h"
#include "base/log.h"

namespace {

// The poll table of the runtime's machine.
inline BridgePollEntry* poll_table() { return runtime_machine()->bridge_bus.poll; }

// The "VELKOR_APU_PORT_DIAG" read report's last word, so an unchanged word is reported once.
struct PortReadDiag {
    uint16_t last_logged_2140 = 0;
    bool logged_2140 = false;
};
PortReadDiag g_port_read_diag;

EnvSwitch g_noapu{"VELKOR_INTERP_NOAPU"};
EnvSwitch g_port_diag{"VELKOR_APU_PORT_DIAG"};
EnvSwitch g_regwrite_diag{"VELKOR_REGWRITE_DIAG"};
EnvSwitch g_flush_thresh{"VELKOR_LLE_APU_FLUSH_THRESH"};
DiagBudget g_port_read_budget;
DiagBudget g_port_write_budget;

int64_t g_threshold = -1;   // cached flush threshold, -1 until read

inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
// The console's I/O window of a system bank: the console is caught up before it is reached.
inline void touch_console_io() {
    bridge_console_debt().touched = true;
    bridge_console_pay(bridge_console_debt());
}
// The same, unless `off` ($2000-$7FFF of a system bank) lies in the cartridge chip's memory
// alone (the SA-1's I-RAM and BW-RAM): an access there meets the chip at the CPU's clock and
// reaches nothing of the console, whose owed catch-up, free of events, can wait.
inline void touch_console_io_at(uint16_t off) {
    if (!cpu_bus_chip_memory(runtime_machine()->bus.view, off)) touch_console_io();
}
inline void touch_console_io_at(uint16_t off, uint16_t second) {
    const CpuBusCartView& view = runtime_machine()->bus.view;
    if (!cpu_bus_chip_memory(view, off) || !cpu_bus_chip_memory(view, second)) touch_console_io();
}
inline bool is_apu_port(uint32_t address) {
    uint16_t off = address & 0xFFFF;
    return system_bank((uint8_t)(address >> 16)) && off >= 0x2140 && off <= 0x217F;
}
inline CpuState* as_cpu(void* p) { return static_cast<CpuState*>(p); }
// The multiply/divide unit steps once per CPU cycle, so each byte of a word access touching
// its registers has to reach it on its own cycle: such words go byte by byte.
inline bool muldiv_register(uint16_t off) {
    return (off >= 0x4201 && off <= 0x4206) || (off >= 0x4213 && off <= 0x4217);
}

[[gnu::always_inline]] inline void add_sample(int cycles) {
    bridge_bus_progress().sample_accesses++;
    bridge_bus_progress().sample_sum += cycles;
}
inline __attribute__((always_inline)) void sample(uint32_t address) {
    if (bridge_bus_progress().sampling_on) add_sample(cpu_access_cycles(address & 0xFFFFFF));
}

// The cartridge's ROM page table through the console table, or null.
inline const uint8_t* const* rom_pages(const BridgeConsole* con) {
    return con->cart_rom_pages ? con->cart_rom_pages(con->context) : nullptr;
}

bool counts_as_other_io(uint32_t address) {
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t off = address & 0xFFFF;
    if (bank == 0x7E || bank == 0x7F) return false;
    if (system_bank(bank) && off < 0x8000) return off >= 0x2000;
    const BridgeConsole* con = bridge_console();
    // A ROM page of the cartridge's table is ROM: present console, no S-DD1 bank, a pointer.
    if (const uint8_t* const* pages = rom_pages(con); pages && pages[address >> kBridgeRomPageShift]) return false;
    if (!con->present(con->context) || con->cart_kind(con->context) < 0) return true;
    if (con->cart_kind(con->context) == 8 && bank >= 0xC0) return true;
    return con->cart_rom_pointer(con->context, address & 0xFFFFFF) == nullptr;
}

void poll_note(uint32_t address, uint8_t value) {
    address &= 0xFFFFFF;
    BridgePollEntry& e = poll_table()[((address >> 16) ^ (address >> 8) ^ address) % kPollTableEntries];
    if (!e.valid || e.address != address || e.value != value) {
        bridge_bus_progress().counters.changed_polls++;
        e.address = address;
        e.value = value;
        e.valid = 1;
    }
}

// ---- WRAM ----------------------------------------------------------------------------------
// What the callbacks do at a WRAM byte, with cpu_read8's and cpu_write8's part in line where the
// bus allows it (cpu_bus_wram_reads_direct, cpu_bus_wram_writes_direct). A read of the low mirror
// counts as a poll read; one of banks $7E-$7F as neither a poll read nor other I/O, known without
// asking the console while a run's board has a page table (no S-DD1, whose banks with bit 6 set
// all synchronise). A write has no register to report, no I/O, no APU port.
inline bool wram_reads_direct(uint8_t bank) {
    return cpu_bus_wram_reads_direct() && (system_bank(bank) || (bridge_bus_run_pages().active && bridge_bus_run_pages().pages));
}
// Every WRAM access takes the same time: no address to decode.
[[gnu::always_inline]] inline void sample_wram() {
    if (bridge_bus_progress().sampling_on) add_sample(kCpuWramAccessCycles);
}
[[gnu::always_inline]] inline uint8_t wram_read8_direct(CpuState* cpu, uint32_t address) {
    const bool low = system_bank((uint8_t)(address >> 16));
    sample_wram();
    if (low) {
        bridge_bus_progress().counters.poll_reads++;
        bridge_bus_progress().counters.poll_reads_unwatched++;
    }
    const uint8_t value = cpu_bus_wram_read8(cpu, address);
    if (low) poll_note(address, value);
    return value;
}
// `address` (24 bits) in WRAM: the read done and true, or false with nothing done.
[[gnu::always_inline]] inline bool wram_read8(CpuState* cpu, uint32_t address, uint8_t* out) {
    const uint8_t bank = (uint8_t)(address >> 16);
    if (!cpu_wram_class(bank, (uint16_t)address) || !wram_reads_direct(bank)) return false;
    *out = wram_read8_direct(cpu, address);
    return true;
}
// A word whose two bytes are WRAM, in one step (the callbacks decline it and the core reads its
// bytes through bridge_bus_read8): each byte sampled, counted, noticed and polled as its own read
// would be, low byte first.
[[gnu::always_inline]] inline bool wram_read16(CpuState* cpu, uint32_t lo, uint32_t hi, uint16_t* out) {
    const uint8_t lo_bank = (uint8_t)(lo >> 16);
    const uint8_t hi_bank = (uint8_t)(hi >> 16);
    if (!cpu_wram_class(lo_bank, (uint16_t)lo) || !cpu_wram_class(hi_bank, (uint16_t)hi) || !wram_reads_direct(lo_bank) ||
        !wram_reads_direct(hi_bank))
        return false;
    const uint8_t low = wram_read8_direct(cpu, lo);
    *out = (uint16_t)(low | wram_read8_direct(cpu, hi) << 8);
    return true;
}
[[gnu::always_inline]] inline void wram_write8_unchecked(CpuState* cpu, uint32_t address, uint8_t value, bool direct) {
    sample_wram();
    bridge_bus_progress().counters.bus_writes++;
    if (direct)
        cpu_bus_wram_write8(cpu, address, value);
    else
        cpu_write8(cpu, (uint8_t)(address >> 16), (uint16_t)address, value);
}
[[gnu::always_inline]] inline bool wram_write8(CpuState* cpu, uint32_t address, uint8_t value) {
    if (!cpu_wram_class((uint8_t)(address >> 16), (uint16_t)address)) return false;
    wram_write8_unchecked(cpu, address, value, cpu_bus_wram_writes_direct());
    return true;
}
// The word's two byte writes (a read-modify-write's high byte first), each counted as its own.
[[gnu::always_inline]] inline bool wram_write16(CpuState* cpu, uint32_t lo, uint32_t hi, uint16_t value, uint8_t rmw) {
    if (!cpu_wram_class((uint8_t)(lo >> 16), (uint16_t)lo) || !cpu_wram_class((uint8_t)(hi >> 16), (uint16_t)hi))
        return false;
    const bool direct = cpu_bus_wram_writes_direct();
    if (rmw) {
        wram_write8_unchecked(cpu, hi, (uint8_t)(value >> 8), direct);
        wram_write8_unchecked(cpu, lo, (uint8_t)value, direct);
    } else {
        wram_write8_unchecked(cpu, lo, (uint8_t)value, direct);
        wram_write8_unchecked(cpu, hi, (uint8_t)(value >> 8), direct);
    }
    return true;
}

void apu_port_sync() {
    const BridgeConsole* con = bridge_console();
    if (!con->has_apu(con->context)) return;
    recomp_watchdog_hold();
    con->audio_lock(con->context);
    con->apu_sync_for_port_access(con->context);
    con->audio_unlock(con->context);
    recomp_watchdog_release();
}

bool regwrite_range(uint32_t address) {
    uint16_t off = address & 0xFFFF;
    return off >= 0x2100 && off <= 0x43FF;
}

template <typename T>
void put(uint8_t* block, int offset, T value) {
    memcpy(block + offset, &value, sizeof(T));   // little-endian hosts only, as the state format is
}
template <typename T>
T get(const uint8_t* block, int offset) {
    T v;
    memcpy(&v, block + offset, sizeof(T));
    return v;
}

}  // namespace

namespace {
// The synchronising registers of a system bank: the low WRAM mirror, the PPU's counters and
// the APU ports, the coprocessor window at $3000, the joypads and the status register.
inline bool system_sync_register(uint16_t off) {
    if (off < 0x2000) return true;
    if (off >= 0x2134 && off <= 0x217F) return true;
    if (off >= 0x3000 && off <= 0x32FF) return true;
    return off == 0x4016 || off == 0x4017 || off == 0x4212;
}
}  // namespace

int bridge_is_sync_register(uint32_t address) {
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t off = address & 0xFFFF;
    if (!system_bank(bank)) {
        const BridgeConsole* con = bridge_console();
        if (rom_pages(con)) return 0;   // a board with a page table is no S-DD1
        return (con->present(con->context) && con->cart_kind(con->context) == 8) ? 1 : 0;
    }
    return system_sync_register(off) ? 1 : 0;
}

[[gnu::noinline]] uint8_t bridge_bus_read8(void* context, uint32_t address) {
    CpuState* cpu = as_cpu(context);
    address &= 0xFFFFFF;
    if (uint8_t value; wram_read8(cpu, address, &value)) return value;
    sample(address);
    // The counts of counts_as_other_io and bridge_is_sync_register, with the console asked at
    // most once. The low WRAM mirror first: the program's fetches mostly come through the
    // interpreter's windows, and of its data most lies there (a synchronising register, never
    // other I/O). Then a ROM page of the run. Only a system bank's $2000-$7FFF holds I/O (the
    // APU ports among it).
    const uint8_t bank = (uint8_t)(address >> 16);
    const uint16_t off = (uint16_t)address;
    const bool system_low = system_bank(bank) && off < 0x8000;
    if (system_low && off < 0x2000) {
        bridge_bus_progress().counters.poll_reads++;
        bridge_bus_progress().counters.poll_reads_unwatched++;
        const uint8_t value = cpu_read8(cpu, bank, off);
        poll_note(address, value);
        return value;
    }
    if (!system_low && bridge_bus_run_pages().active && bridge_bus_run_pages().pages &&
        bridge_bus_run_pages().pages[address >> kBridgeRomPageShift] && (bank & 0xFE) != 0x7E)
        return cpu_read8(cpu, bank, off);   // ROM of a board with a page table: no S-DD1 bank
    bool other;
    bool sync;
    if (system_low) {
        other = off >= 0x2000;
        sync = system_sync_register(off);
        if (other) touch_console_io_at(off);
    } else if (bank == 0x7E || bank == 0x7F) {
        other = false;
        sync = bridge_is_sync_register(address) != 0;
    } else if (const uint8_t* const* pages =
                   bridge_bus_run_pages().active ? bridge_bus_run_pages().pages : rom_pages(bridge_console());
               pages && pages[address >> kBridgeRomPageShift]) {
        other = false;
        sync = false;
    } else {
        other = counts_as_other_io(address);
        sync = bridge_is_sync_register(address) != 0;
    }
    if (other) bridge_bus_progress().counters.other_io++;
    if (sync) {
        bridge_bus_progress().counters.poll_reads++;
        bridge_bus_progress().counters.poll_reads_unwatched++;
    }
    if (other && is_apu_port(address)) bridge_apu_catch_up(cpu);
    uint8_t value = cpu_read8(cpu, bank, off);
    if (sync) poll_note(address, value);
    return value;
}

[[gnu::noinline]] bool bridge_bus_read16(void* context, uint32_t address, uint32_t second, uint16_t* out) {
    CpuState* cpu = as_cpu(context);
    address &= 0xFFFFFF;
    second &= 0xFFFFFF;
    uint16_t off = address & 0xFFFF;
    if (second != ((address + 1) & 0xFFFFFF) || off < 0x2000 || off > 0x5FFE || !system_bank((uint8_t)(address >> 16)) ||
        muldiv_register(off))
        return 0;
    sample(address);
    sample(second);
    touch_console_io_at(off, (uint16_t)second);
    bridge_bus_progress().counters.other_io++;
    bool sync = bridge_is_sync_register(address) || bridge_is_sync_register(second);
    if (sync) {
        bridge_bus_progress().counters.poll_reads++;
        bridge_bus_progress().counters.poll_reads_unwatched++;
    }
    if (is_apu_port(address)) bridge_apu_catch_up(cpu);
    uint16_t word = cpu_read16(cpu, (uint8_t)(address >> 16), off);
    if (out) *out = word;
    if (env_switch_present(&g_port_diag) && off == 0x2140 && (!g_port_read_diag.logged_2140 || word != g_port_read_diag.last_logged_2140) &&
        diag_budget_take(&g_port_read_budget, 256)) {
        log_debug("bridge", "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", word,
                  (unsigned long long)cpu->master, (unsigned long long)bridge_bus_progress().counters.pending_apu_cycles);
        g_port_read_diag.last_logged_2140 = word;
        g_port_read_diag.logged_2140 = true;
    }
    if (sync) {
        poll_note(address, (uint8_t)word);
        poll_note(second, (uint8_t)(word >> 8));
    }
    return 1;
}

[[gnu::noinline]] void bridge_bus_write8(void* context, uint32_t address, uint8_t value) {
    CpuState* cpu = as_cpu(context);
    address &= 0xFFFFFF;
    if (wram_write8(cpu, address, value)) return;
    const uint8_t bank = (uint8_t)(address >> 16);
    bool regdiag = regwrite_range(address) && env_switch_present(&g_regwrite_diag);
    if (regdiag) log_debug("bridge", "[regwrite] -> $%04X = %02X\n", address & 0xFFFF, value);
    sample(address);
    bridge_bus_progress().counters.bus_writes++;
    if (system_bank(bank) && (uint16_t)address >= 0x2000 && (uint16_t)address < 0x8000)
        touch_console_io_at((uint16_t)address);
    if (is_apu_port(address)) {
        if (env_switch_present(&g_port_diag) && diag_budget_take(&g_port_write_budget, 131072))
            log_debug("bridge", "[apu_port] write $%04X=%02X master=%llu\n", address & 0xFFFF, value,
                      (unsigned long long)cpu->master);
        bridge_apu_catch_up(cpu);
        cpu_write8(cpu, bank, (uint16_t)address, value);
        apu_port_sync();
    } else {
        cpu_write8(cpu, bank, (uint16_t)address, value);
    }
    if (regdiag) log_debug("bridge", "[regwrite]    $%04X done\n", address & 0xFFFF);
}

[[gnu::noinline]] bool bridge_bus_write16(void* context, uint32_t address, uint32_t second, uint16_t value, uint8_t rmw) {
    if (rmw) return 0;
    CpuState* cpu = as_cpu(context);
    address &= 0xFFFFFF;
    second &= 0xFFFFFF;
    uint16_t off = address & 0xFFFF;
    uint8_t bank = (uint8_t)(address >> 16);
    if (second != ((address + 1) & 0xFFFFFF) || off < 0x2000 || off > 0x5FFE || !system_bank(bank) || muldiv_register(off))
        return 0;
    sample(address);
    sample(second);
    touch_console_io_at(off, (uint16_t)second);
    bridge_bus_progress().counters.bus_writes++;
    if (is_apu_port(address)) {
        if (env_switch_present(&g_port_diag) && diag_budget_take(&g_port_write_budget, 131072))
            log_debug("bridge", "[apu_port] writew $%04X=%04X master=%llu\n", off, value, (unsigned long long)cpu->master);
        bridge_apu_catch_up(cpu);
        cpu_write16(cpu, bank, off, value);
        apu_port_sync();
    } else {
        cpu_write16(cpu, bank, off, value);
    }
    return 1;
}

uint64_t bridge_apu_flush_threshold() {
    if (g_threshold < 0) {
        const char* v = env_switch_value(&g_flush_thresh);
        if (!v || !*v) {
            g_threshold = 1024;
        } else {
            long long n = strtoll(v, nullptr, 0);
            g_threshold = n < 0 ? 0 : n;
        }
    }
    return (uint64_t)g_threshold;
}

void bridge_apu_catch_up(CpuState* cpu) {
    if (env_switch_present(&g_noapu)) {
        bridge_bus_progress().counters.pending_apu_cycles = 0;
        return;
    }
    uint64_t pending = bridge_bus_progress().counters.pending_apu_cycles;
    if (pending == 0) return;
    const BridgeConsole* con = bridge_console();
    if (con->apu_unanchored && con->apu_unanchored(con->context)) {
        bridge_bus_progress().counters.pending_apu_cycles = 0;
        return;
    }
    // The APU's port log notes the beam of each event it records.
    bridge_console_pay(bridge_console_debt());
    uint64_t master = cpu ? cpu->master : 0;
    recomp_watchdog_hold();
    con->apu_run_owed(con->context, pending, master);
    recomp_watchdog_release();
    bridge_bus_progress().counters.pending_apu_cycles = 0;
}


bool bridge_bus_access_cycle(uint64_t* cycle) {
    if (!bridge_bus_progress().sampling_on || bridge_bus_progress().sample_accesses == 0) return false;
    *cycle = bridge_cpu_state()->cycles + (bridge_bus_progress().sample_accesses - 1);
    return true;
}

void bridge_state_save(uint8_t* block) {
    if (!block) return;
    memset(block, 0, kBridgeBlockSize);
    memcpy(block, "SRBI", 4);
    put<uint64_t>(block, 8, bridge_bus_progress().counters.pending_apu_cycles);
    put<uint64_t>(block, 16, bridge_bus_progress().counters.bus_writes);
    put<uint64_t>(block, 24, bridge_bus_progress().counters.poll_reads);
    put<uint64_t>(block, 32, bridge_bus_progress().counters.changed_polls);
    put<uint64_t>(block, 40, bridge_bus_progress().sample_sum);
    put<uint32_t>(block, 48, bridge_bus_progress().sample_accesses);
    put<uint32_t>(block, 52, bridge_bus_progress().sampling_on);
    put<uint32_t>(block, 56, bridge_resume_pc());
    put<uint32_t>(block, 60, deadline_yield_flag());
    put<uint64_t>(block, 64, deadline_master_clock());
    for (int i = 0; i < kPollTableEntries; ++i) {
        uint8_t* e = block + 72 + i * 8;
        put<uint32_t>(e, 0, poll_table()[i].address);
        e[4] = poll_table()[i].value;
        e[5] = poll_table()[i].valid;
    }
}

void bridge_state_restore(const uint8_t* block) {
    if (!block || memcmp(block, "SRBI", 4) != 0) return;
    bridge_bus_progress().counters.pending_apu_cycles = get<uint64_t>(block, 8);
    bridge_bus_progress().counters.bus_writes = get<uint64_t>(block, 16);
    bridge_bus_progress().counters.poll_reads = get<uint64_t>(block, 24);
    bridge_bus_progress().counters.changed_polls = get<uint64_t>(block, 32);
    bridge_bus_progress().sample_sum = get<uint64_t>(block, 40);
    bridge_bus_progress().sample_accesses = get<uint32_t>(block, 48);
    bridge_bus_progress().sampling_on = get<uint32_t>(block, 52);
    uint32_t resume = get<uint32_t>(block, 56);
    if (resume != bridge_resume_pc()) deadline_record_resume(bridge_resume_pc(), resume, 0, kResumeRollback, kActionRestore);
    deadline_restore_resume_pc(resume);
    deadline_set_yield_flag(get<uint32_t>(block, 60));
    bridge_set_deadline(get<uint64_t>(block, 64));
    for (int i = 0; i < kPollTableEntries; ++i) {
        const uint8_t* e = block + 72 + i * 8;
        poll_table()[i].address = get<uint32_t>(e, 0);
        poll_table()[i].value = e[4];
        poll_table()[i].valid = e[5];
        poll_table()[i].zero[0] = poll_table()[i].zero[1] = 0;
    }
}

void bridge_bus_forget_switches() { g_threshold = -1; }

namespace {

// The interpreter core over the bridge's own bus: the run's record keeps the callbacks above,
// called here directly. A run keeps one fetch window: the interpreter's own on a board whose bus
// has ROM pages, the shared one on the SA-1's board (kShared), never both; a fetch outside it
// goes through the byte callback as in the callback core.
template <bool kShared>
struct BridgeCoreBus {
    static constexpr bool kProfiled = true;
    // WRAM, most of the data, in line; the rest through the callbacks. A word the callbacks would
    // decline (in WRAM, or with a byte there) is the core's two byte accesses, as the callbacks'.
    static uint8_t read8(InterpCpu* c, uint32_t a) {
        a &= 0xFFFFFF;
        if (uint8_t value; wram_read8(as_cpu(c->context), a, &value)) return value;
        return bridge_bus_read8(c->context, a);
    }
    static void write8(InterpCpu* c, uint32_t a, uint8_t v) {
        a &= 0xFFFFFF;
        if (!wram_write8(as_cpu(c->context), a, v)) bridge_bus_write8(c->context, a, v);
    }
    static bool read16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t* r) {
        lo &= 0xFFFFFF;
        hi &= 0xFFFFFF;
        if (wram_read16(as_cpu(c->context), lo, hi, r)) return true;
        return bridge_bus_read16(c->context, lo, hi, r);
    }
    static bool write16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
        lo &= 0xFFFFFF;
        hi &= 0xFFFFFF;
        if (wram_write16(as_cpu(c->context), lo, hi, v, rmw)) return true;
        return bridge_bus_write16(c->context, lo, hi, v, rmw);
    }
    [[gnu::always_inline]] static inline uint8_t fetch(InterpCpu* c, uint32_t a) {
        if constexpr (kShared) {
            const uint32_t offset = a - c->shared_fetch.own.base;
            if (__builtin_expect(offset < c->shared_fetch.own.size, 1))
                return interp_core::shared_window_fetch(c->shared_fetch, offset, a);
        } else {
            const uint32_t offset = a - c->fetch.base;
            if (__builtin_expect(offset < c->fetch.size, 1)) return interp_core::window_fetch(c->fetch, offset, a);
        }
        return read8(c, a);
    }
    // 16-bit immediate data in the run's window: two fetches. The callbacks decline a word of ROM
    // and read its bytes through bridge_bus_read8, which does at a window's byte what a fetch
    // there does (the shared window's note of the access included).
    static bool window_holds(const InterpCpu* c, uint32_t lo, uint32_t hi) {
        if constexpr (kShared) return interp_core::window_holds_word(c->shared_fetch.own, lo, hi);
        else return interp_core::own_window_holds(c, lo, hi);
    }
};

}  // namespace

int bridge_core_step(InterpCpu* cpu) { return interp_core::InterpCore<BridgeCoreBus<false>>::step(cpu); }
int bridge_core_step_shared(InterpCpu* cpu) { return interp_core::InterpCore<BridgeCoreBus<true>>::step(cpu); }
