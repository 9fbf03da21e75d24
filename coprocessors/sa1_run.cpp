// The SA-1's own side: its processor's bus (with BW-RAM's protection), the record of where the
// S-CPU's bus is, and the run loop with its two cores (see sa1.h, "Bus sharing", "Fetch window"
// and "Own core"). The run loop's steps are inline here, with the bus they call.
#include <cstring>

#include "coprocessors/sa1.h"
#include "coprocessors/sa1_internal.h"
#include "runtime/coverage_tables.h"
#include "runtime/cpu_state.h"
#include "runtime/interp65816.h"
#include "runtime/interp65816_core.h"

using namespace sa1_parts;

namespace {

// Which shared memory an address of the SA-1's map lies in.
inline int sa1_memory_at(uint8_t bank, uint16_t offset) {
    if (rom_address(bank, offset)) return kSa1Rom;
    if (system_bank(bank)) {
        if (offset < 0x0800 || iram_window(offset)) return kSa1Iram;
        if (bwram_window(offset)) return kSa1Bwram;
        return register_window(offset) ? kSa1Elsewhere : kSa1Rom;
    }
    return bank <= 0x6F ? kSa1Bwram : kSa1Rom;   // $40-$6F BW-RAM and its bitmap view, the rest the mapper
}

// What the run loop looks at after an opcode:
// - kOpMoves: it may move PC anywhere but on (the branches, BRA, BRL, the jumps, the calls, the
//   returns, BRK and COP). After one that moved PC elsewhere than the byte after it, the next
//   fetch is not the one the ROM fetched ahead.
// - kOpWidths: it may change M or X (REP, SEP, PLP, XCE, RTI), so the bytes the next opcodes
//   fetch.
enum : uint8_t { kOpMoves = 1, kOpWidths = 2 };
struct OpcodeTraits {
    uint8_t of[256];
};
constexpr OpcodeTraits make_opcode_traits() {
    OpcodeTraits t{};
    for (int op = 0; op < 256; op++) t.of[op] = (op & 0x1F) == 0x10 ? kOpMoves : 0;
    for (int op : {0x80, 0x82, 0x4C, 0x5C, 0x6C, 0x7C, 0xDC, 0x20, 0x22, 0xFC, 0x60, 0x6B, 0x40, 0x00, 0x02})
        t.of[op] |= kOpMoves;
    for (int op : {0xC2, 0xE2, 0x28, 0xFB, 0x40}) t.of[op] |= kOpWidths;
    return t;
}
constexpr OpcodeTraits kOpcodeTraits = make_opcode_traits();
// The instruction's length: its fetched bytes, besides BRK, COP and WDM, which step over a
// second byte they do not read.
inline uint32_t instruction_length(uint8_t opcode, uint32_t fetched) {
    return opcode == 0x00 || opcode == 0x02 || opcode == 0x42 ? 2 : fetched;
}

inline uint32_t pc24(const InterpCpu* c) { return uint32_t(c->PB) << 16 | c->PC; }

// The wait of a step that began while the S-CPU's bus was on `shared` and moved PC elsewhere
// than on (a taken branch, a jump, a call, a return, an interrupt entry): alone on ROM, one that
// lands in ROM loses the fetch ahead. (Each access's own wait is in `access_wait`.)
inline uint32_t landing_wait(const Sa1* s, int shared) {
    return shared != kSa1Rom && sa1_memory_at(s->core->PB, s->core->PC) == kSa1Rom ? 1 : 0;
}

// The waits of one access to each memory while the S-CPU's bus is on each memory (see
// `access_wait`).
struct AccessWaits {
    uint8_t of[4][4];
};
constexpr AccessWaits make_access_waits() {
    AccessWaits t{};
    for (int shared = 0; shared < 4; shared++)
        for (int memory = 0; memory < 4; memory++)
            t.of[shared][memory] = uint8_t((memory == kSa1Bwram ? 1 : 0) + (memory == shared ? kSa1SharedAccessExtra[memory] : 0));
    return t;
}
constexpr AccessWaits kAccessWaits = make_access_waits();
// The S-CPU's bus is on `memory` as of the SA-1's clock: the accesses' waits follow it.
inline void set_cpu_bus_at_clock(Sa1* s, uint8_t memory) {
    s->cpu_bus_at_clock = memory;
    std::memcpy(s->access_wait, kAccessWaits.of[memory & 3], sizeof s->access_wait);
}

// The bytes each opcode fetches with the core's current widths (a row of the fetched-bytes
// table, whose rows go by M * 2 + X). X_flag and M lie side by side, each 0 or 1.
static_assert(offsetof(InterpCpu, M) == offsetof(InterpCpu, X_flag) + 1, "the two width flags are one word");
inline const uint8_t* fetched_row(const InterpCpu* c) {
    uint16_t widths;
    std::memcpy(&widths, &c->X_flag, sizeof widths);
    return &interp_core::kFetchedBytesByWidth.of[((widths | widths >> 7) & 3u) << 8];
}

// What the core's next step does, as its step decides: nothing (stopped, or waiting with nothing
// asked), an interrupt entry, or the instruction at PB:PC (an IRQ ends a wait even while I = 1,
// and is then not taken; the interrupt poll sees I as it was before a CLI, SEI, PLP, REP or
// SEP of the instruction before).
enum StepKind { kStepIdle, kStepEntry, kStepInstruction };
inline StepKind step_kind(const InterpCpu* c) {
    if (c->stopped || (c->waiting && !c->nmi_wanted && !c->irq_wanted)) return kStepIdle;
    return c->nmi_wanted || (c->irq_wanted && !interp_cpu_irq_masked(c)) ? kStepEntry : kStepInstruction;
}

// The first BW-RAM byte of the 4 KB page that starts at BW-RAM address `at`, where the page
// lies in BW-RAM without wrapping; else null.
const uint8_t* linear_bwram_page(const Sa1* s, uint32_t at) {
    if (!s->bwram) return nullptr;
    const uint32_t first = sa1_wrap(at, s->bwram_size), last = sa1_wrap(at + kPageBytes - 1, s->bwram_size);
    return last == first + kPageBytes - 1 ? s->bwram + first : nullptr;
}


// The fetch window for the block that holds pc: the ROM page, the I-RAM or the BW-RAM page that
// `sa1_bus_read` would read there, with the accounting it would do (see the header). None where
// a fetch reads anything else; the block is noted either way, so a block without a window is
// not looked at again until the map changes.
[[gnu::noinline]] void refill_fetch_window(Sa1* s, uint32_t pc) {
    InterpFetchWindow& w = s->core->fetch;
    s->window_block = pc >> kSa1WindowBlockShift;
    w.size = 0;
    s->window_own_size = 0;
    const uint8_t bank = uint8_t(pc >> 16);
    const uint16_t offset = uint16_t(pc);
    const uint32_t page = pc & ~(kPageBytes - 1);
    const uint8_t* bytes = nullptr;
    uint32_t base = page, size = kPageBytes, cost = 0;
    int memory = kSa1Rom;
    if (rom_address(bank, offset)) {
        bytes = sa1_linear_rom_page(s, page);
        if ((bank & 0x7F) == 0 && offset >= 0xF000) size = kFirstVectorOffset - 0xF000;
    } else if (system_bank(bank) && (offset < 0x0800 || iram_window(offset))) {
        bytes = s->iram;
        base = pc & ~(kSa1IramSize - 1);
        size = kSa1IramSize;
        memory = kSa1Iram;
    } else if (system_bank(bank) && bwram_window(offset)) {
        if (!s->regs.bmap_bitmap) bytes = linear_bwram_page(s, uint32_t(s->regs.bmap & 0x7F) * kBwramPage + (page & 0x1000));
        memory = kSa1Bwram;
        cost = 1;
    } else if (bank >= 0x40 && bank <= 0x5F) {
        bytes = linear_bwram_page(s, (page - 0x400000) & 0x1FFFFF);
        memory = kSa1Bwram;
        cost = 1;
    }
    if (!bytes) return;
    w.bytes = bytes;
    w.base = base;
    w.size = size;
    w.cost = cost;
    w.access_count = &s->window_fetches;
    w.cost_sum = &s->window_waits;
    w.last_address = &s->window_address;
    w.last_byte = &s->open_bus;
    s->window_memory = memory;
    // No instruction fetches more than 4 bytes; BW-RAM's fetches wait.
    s->window_own_size = cost == 0 && size >= 4 ? size - 3 : 0;
}

inline void timer_due(Sa1* s) {
    if (s->clock < s->timer_event) return;
    sa1_timer_sync(s);
    sa1_schedule_timer(s);
}

// The interrupt the SA-1 takes next. NMI is an edge: the requests raised at the register
// writes stay until the core takes them, so the handler runs once per request even though the
// flag stays set until CIC clears it. IRQ is a level: it follows the enabled flags, so a request
// acknowledged through CIC before the core could take it is not taken later through the wrong
// vector.
// The enables CIE b7-b5 and the flags they enable lie in the same order, so the level is one
// test of two words.
static_assert(offsetof(Sa1Registers, cie_timer) == offsetof(Sa1Registers, cie_cpu_irq) + 1 &&
                  offsetof(Sa1Registers, cie_dma) == offsetof(Sa1Registers, cie_cpu_irq) + 2 &&
                  offsetof(Sa1Registers, timer_flag) == offsetof(Sa1Registers, irq_from_cpu_flag) + 1 &&
                  offsetof(Sa1Registers, dma_flag) == offsetof(Sa1Registers, irq_from_cpu_flag) + 2,
              "the IRQ enables and flags are two words");
// The level's sources that are up, one byte each (0: none).
inline uint32_t irq_sources(const Sa1Registers& r) {
    uint32_t enables, flags;
    std::memcpy(&enables, &r.cie_cpu_irq, sizeof enables);
    std::memcpy(&flags, &r.irq_from_cpu_flag, sizeof flags);
    return enables & flags & 0x00FFFFFFu;   // the three pairs, little-endian; the NMI pair left out
}
inline bool irq_condition(const Sa1Registers& r) { return irq_sources(r) != 0; }

// While nothing can happen inside the SA-1 (held in reset, paused, stopped, or waiting for an
// interrupt that no timer match can bring), its time passes in 2-cycle steps without running
// the core. Returns the number of steps taken.
uint64_t idle_to(Sa1* s, uint64_t target) {
    const uint64_t steps = (target - s->clock + 1) / 2;
    s->clock += 2 * steps;
    timer_due(s);
    return steps;
}

bool core_idle(const Sa1* s) {
    const InterpCpu* c = s->core;
    if (c->stopped) return true;
    if (!c->waiting || c->nmi_wanted || c->irq_wanted) return false;
    const Sa1Registers& r = s->regs;
    return !irq_condition(r) && !(r.cie_timer && (r.tmc_h_match || r.tmc_v_match));
}

uint8_t status_for_sa1(const Sa1* s) {   // $2301 CFR
    const Sa1Registers& r = s->regs;
    return uint8_t(r.irq_from_cpu_flag << 7 | r.timer_flag << 6 | r.dma_flag << 5 | r.nmi_flag << 4 |
                   (r.message_to_sa1 & 15));
}

// The SA-1's reads of its registers $2301-$230D.
uint8_t core_read_register(Sa1* s, uint16_t address) {
    Sa1Registers& r = s->regs;
    switch (address) {
    case 0x2301: return status_for_sa1(s);
    case 0x2302:
        sa1_timer_sync(s);
        r.latched_h = uint16_t(s->timer_h >> 2);
        r.latched_v = s->timer_v;
        return low(r.latched_h);
    case 0x2303: return high(r.latched_h);
    case 0x2304: return low(r.latched_v);
    case 0x2305: return high(r.latched_v);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    case 0x230A: return uint8_t(r.mr >> (8 * (address - 0x2306)));
    case 0x230B: return uint8_t(r.overflow << 7);
    case 0x230C: return sa1_read_bitstream(s, false);
    case 0x230D: return sa1_read_bitstream(s, true);
    default: return 0xFF;
    }
}

}  // namespace

// The record starts over with the S-CPU's bus on `memory` and no change pending.
void sa1_forget_cpu_bus(Sa1* s, int memory) {
    s->cpu_bus = uint8_t(memory);
    set_cpu_bus_at_clock(s, uint8_t(memory));
    s->cpu_bus_first = 0;
    s->cpu_bus_pending = 0;
    s->cpu_bus_next = UINT64_MAX;
    s->cpu_bus_latest = 0;
}

// ---- the SA-1 processor's bus ------------------------------------------------------------------

namespace {

// An access to the register window: the run loop looks again at what it keeps across
// instructions (the IRQ level, the timer's next moment).
inline void note_register_access(Sa1* s) { s->registers_accessed = 1; }

// The reads past I-RAM and the registers.
[[gnu::noinline]] uint8_t bus_read_rest(Sa1* s, uint8_t bank, uint16_t offset) {
    const Sa1Registers& r = s->regs;
    uint8_t v;
    if (s->interrupt_cause && bank == 0x00 && interrupt_vector_byte(offset)) {
        s->extra_cycles += s->access_wait[kSa1Rom];
        const uint16_t vector = s->interrupt_cause == 1 ? r.cnv : r.civ;
        v = offset & 1 ? high(vector) : low(vector);
    } else if (const uint8_t* page = sa1_rom_page(s, bank, offset)) {   // ROM with no replaced vector
        s->extra_cycles += s->access_wait[kSa1Rom];
        v = page[offset & (kPageBytes - 1)];
    } else if (rom_address(bank, offset)) {
        s->extra_cycles += s->access_wait[kSa1Rom];
        v = sa1_cpu_rom_read(s, bank, offset, s->open_bus);
    } else if (system_bank(bank) && bwram_window(offset)) {
        s->extra_cycles += s->access_wait[kSa1Bwram];
        const uint32_t at = uint32_t(r.bmap & 0x7F) * kBwramPage + (offset & 0x1FFF);
        v = r.bmap_bitmap ? sa1_bitmap_read(s, at) : sa1_bwram_read(s, at, s->open_bus);
    } else if (bank >= 0x40 && bank <= 0x5F) {
        s->extra_cycles += s->access_wait[kSa1Bwram];
        v = sa1_bwram_read(s, uint32_t(bank - 0x40) << 16 | offset, s->open_bus);
    } else if (bank >= 0x60 && bank <= 0x6F) {
        s->extra_cycles += s->access_wait[kSa1Bwram];
        v = sa1_bitmap_read(s, uint32_t(bank - 0x60) << 16 | offset);
    } else {
        s->extra_cycles += s->access_wait[kSa1Rom];
        v = sa1_cpu_rom_read(s, bank, offset, s->open_bus);
    }
    s->open_bus = v;
    return v;
}

// The writes past I-RAM, the registers and BW-RAM's own banks (the open bus byte stored).
[[gnu::noinline]] void bus_write_rest(Sa1* s, uint8_t bank, uint16_t offset, uint8_t value) {
    const Sa1Registers& r = s->regs;
    if (system_bank(bank) && bwram_window(offset)) {
        s->extra_cycles += s->access_wait[kSa1Bwram];
        const uint32_t at = uint32_t(r.bmap & 0x7F) * kBwramPage + (offset & 0x1FFF);
        if (r.bmap_bitmap) sa1_bitmap_write(s, at, value);
        else sa1_bwram_write_protected(s, at, value);
    } else if (bank >= 0x60 && bank <= 0x6F) {
        s->extra_cycles += s->access_wait[kSa1Bwram];
        sa1_bitmap_write(s, uint32_t(bank - 0x60) << 16 | offset, value);
    } else if (rom_address(bank, offset)) {
        s->extra_cycles += s->access_wait[kSa1Rom];   // ROM does not take the write, but the bus cycle is the ROM's
    }
    // Anything else: no memory answers, and none waits.
}

// The SA-1's bus, one decode for both of its cores: I-RAM (with its write enables), the
// register window and the writes to BW-RAM's own banks in line, where the program's data
// mostly lies (its fetches come through the core's window: no vector byte and no ROM page lies
// in I-RAM), everything else out of line. Each access adds its memory's wait and leaves its
// byte on the bus.
[[gnu::always_inline]] inline uint8_t bus_read(Sa1* s, uint32_t address) {
    const uint8_t bank = uint8_t(address >> 16);
    const uint16_t offset = uint16_t(address);
    if (system_bank(bank) && (offset < 0x0800 || iram_window(offset))) {
        s->extra_cycles += s->access_wait[kSa1Iram];
        return s->open_bus = s->iram[offset & 0x7FF];
    }
    if (system_bank(bank) && register_window(offset)) {
        note_register_access(s);
        return s->open_bus = core_read_register(s, offset);
    }
    return bus_read_rest(s, bank, offset);
}

[[gnu::always_inline]] inline void bus_write(Sa1* s, uint32_t address, uint8_t value) {
    const uint8_t bank = uint8_t(address >> 16);
    const uint16_t offset = uint16_t(address);
    s->open_bus = value;
    if (system_bank(bank) && (offset < 0x0800 || iram_window(offset))) {
        s->extra_cycles += s->access_wait[kSa1Iram];
        if (bit(s->regs.ciwp, (offset >> 8) & 7)) s->iram[offset & 0x7FF] = value;
    } else if (system_bank(bank) && register_window(offset)) {
        note_register_access(s);
        sa1_core_write_register(s, offset, value);
    } else if (bank >= 0x40 && bank <= 0x5F) {   // BW-RAM in its own banks
        s->extra_cycles += s->access_wait[kSa1Bwram];
        sa1_bwram_write_protected(s, uint32_t(bank - 0x40) << 16 | offset, value);
    } else {
        bus_write_rest(s, bank, offset, value);
    }
}

}  // namespace

uint8_t sa1_bus_read(Sa1* s, uint32_t address) { return bus_read(s, address); }
void sa1_bus_write(Sa1* s, uint32_t address, uint8_t value) { bus_write(s, address, value); }

// ---- BW-RAM ---------------------------------------------------------------------------------

bool sa1_bwram_protected(const Sa1* s, uint32_t address) {
    const Sa1Registers& r = s->regs;
    return !r.sbwe && !r.cbwe && (address & 0x3FFFF) < (256u << (r.bwpa & 15));
}

uint8_t sa1_bwram_read(const Sa1* s, uint32_t address, uint8_t open_bus) {
    return s->bwram ? s->bwram[sa1_wrap(address, s->bwram_size)] : open_bus;
}

void sa1_bwram_write_protected(Sa1* s, uint32_t address, uint8_t value) {
    if (s->bwram && !sa1_bwram_protected(s, address)) s->bwram[sa1_wrap(address, s->bwram_size)] = value;
}

// ---- the S-CPU's bus ---------------------------------------------------------------------------

namespace {

// The changes the SA-1's clock has reached: the memory they leave the S-CPU's bus on becomes
// the one the SA-1 sees.
// The walk keeps the record's fields in locals: its byte stores would otherwise make the
// compiler read every field again after each of them.
[[gnu::noinline]] void reach_cpu_bus_changes(Sa1* s) {
    const uint64_t clock = s->clock;
    uint32_t first = s->cpu_bus_first, pending = s->cpu_bus_pending;
    uint8_t memory = s->cpu_bus_at_clock;
    while (pending && s->cpu_bus_changes[first].at <= clock) {
        memory = s->cpu_bus_changes[first].memory;
        first = (first + 1) % kSa1BusChanges;
        pending--;
    }
    set_cpu_bus_at_clock(s, memory);
    s->cpu_bus_first = uint16_t(first);
    s->cpu_bus_pending = uint16_t(pending);
    s->cpu_bus_next = pending ? s->cpu_bus_changes[first].at : UINT64_MAX;
}
// The clock has reached the oldest change: nearly always the only one (the S-CPU's side notes a
// change where the chip stands, and the chip reaches it within the next run).
inline void follow_cpu_bus(Sa1* s) {
    if (__builtin_expect(s->clock < s->cpu_bus_next, 1)) return;
    if (s->cpu_bus_pending != 1) {
        reach_cpu_bus_changes(s);
        return;
    }
    set_cpu_bus_at_clock(s, s->cpu_bus_changes[s->cpu_bus_first].memory);
    s->cpu_bus_first = uint16_t((s->cpu_bus_first + 1) % kSa1BusChanges);
    s->cpu_bus_pending = 0;
    s->cpu_bus_next = UINT64_MAX;
}

}  // namespace

// Out of line, so that the note's common case (sa1_note_cpu_bus_moved) saves no registers.
[[gnu::noinline]] void sa1_note_cpu_bus_change(Sa1* s, int memory, uint64_t at) {
    if (at < s->cpu_bus_latest) at = s->cpu_bus_latest;
    s->cpu_bus_latest = at;
    s->cpu_bus = uint8_t(memory);
    // A full ring: the SA-1 runs up to the change first, which reaches every change before it.
    if (s->cpu_bus_pending == kSa1BusChanges) sa1_run_to(s, at);
    if (at <= s->clock && s->cpu_bus_pending == 0) {
        // The SA-1 has not begun an instruction since: it sees the new memory from its next one.
        set_cpu_bus_at_clock(s, uint8_t(memory));
        return;
    }
    Sa1BusChange& c = s->cpu_bus_changes[(s->cpu_bus_first + s->cpu_bus_pending) % kSa1BusChanges];
    c.at = at;
    c.memory = uint8_t(memory);
    if (s->cpu_bus_pending++ == 0) s->cpu_bus_next = at;
}

// ---- the run loop -----------------------------------------------------------------------------

namespace {

inline Sa1* sa1_of(InterpCpu* c) { return static_cast<Sa1*>(c->context); }

// The SA-1's bus as the core's, for the instructions the run loop runs in its own core (see
// run_own_core): the chip's bus called directly, and a word in I-RAM as one step. The run loop
// has made sure that every byte such an instruction fetches lies in the fetch window (a ROM or
// I-RAM block), and it does the window's accounting for them itself, so a fetch here is only
// the read. Nothing else is ever run on this bus: the chip's core keeps the chip's callbacks,
// without word callbacks or a shared window, for its whole life.
struct Sa1Bus {
    static constexpr bool kProfiled = false;
    [[gnu::always_inline]] static bool in_iram(uint32_t a) {
        const uint16_t offset = uint16_t(a);
        return system_bank(uint8_t(a >> 16)) && (offset < 0x0800 || iram_window(offset));
    }
    [[gnu::always_inline]] static uint8_t read8(InterpCpu* c, uint32_t a) { return bus_read(sa1_of(c), a); }
    [[gnu::always_inline]] static void write8(InterpCpu* c, uint32_t a, uint8_t v) { bus_write(sa1_of(c), a, v); }
    // A word in I-RAM is two I-RAM accesses whatever their order: the bytes are distinct, the
    // bus keeps the one moved last, and each write follows its own byte's write enable.
    [[gnu::always_inline]] static bool read16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t* out) {
        if (!in_iram(lo) || !in_iram(hi)) return false;
        Sa1* s = sa1_of(c);
        s->extra_cycles += 2u * s->access_wait[kSa1Iram];
        const uint8_t high_byte = s->iram[hi & 0x7FF];
        s->open_bus = high_byte;
        *out = uint16_t(s->iram[lo & 0x7FF] | high_byte << 8);
        return true;
    }
    [[gnu::always_inline]] static bool write16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
        if (!in_iram(lo) || !in_iram(hi)) return false;
        Sa1* s = sa1_of(c);
        s->extra_cycles += 2u * s->access_wait[kSa1Iram];
        const uint8_t ciwp = s->regs.ciwp;
        if (bit(ciwp, (lo >> 8) & 7)) s->iram[lo & 0x7FF] = uint8_t(v);
        if (bit(ciwp, (hi >> 8) & 7)) s->iram[hi & 0x7FF] = uint8_t(v >> 8);
        s->open_bus = rmw ? uint8_t(v) : uint8_t(v >> 8);   // a read-modify-write writes high, then low
        return true;
    }
    [[gnu::always_inline]] static uint8_t fetch(InterpCpu* c, uint32_t a) { return c->fetch.bytes[a - c->fetch.base]; }
    static bool window_holds(const InterpCpu*, uint32_t, uint32_t) { return true; }
};
using Sa1Core = interp_core::InterpCore<Sa1Bus>;

// The byte at pc without an access: from the window, or through the map where it reads memory
// (for the length of the instruction the core is about to run; nothing else looks at it).
uint8_t peek_opcode(const Sa1* s, uint32_t pc) {
    const InterpFetchWindow& window = s->core->fetch;
    if (pc - window.base < window.size) return window.bytes[pc - window.base];
    return sa1_side_read(const_cast<Sa1*>(s), pc);
}

// One instruction through the core's callbacks, as every owner's core runs: the general path
// (coverage capture, the profiling switches, an opcode outside the fetch window). Returns the
// instruction's cycles with its waits.
uint64_t general_step(Sa1* s, bool coverage) {
    InterpCpu* core = s->core;
    s->extra_cycles = 0;
    s->window_fetches = 0;
    s->window_waits = 0;
    const uint32_t pc = pc24(core);
    const int shared = s->cpu_bus_at_clock;
    // An instruction goes on at the byte after it unless it moves PC elsewhere.
    const StepKind kind = step_kind(core);
    uint8_t opcode = 0;
    uint32_t on = 0;
    if (kind == kStepInstruction) {
        opcode = peek_opcode(s, pc);
        on = (pc & 0xFF0000) | uint16_t(pc + instruction_length(opcode, interp_core::fetched_bytes(core, opcode)));
    }
    uint32_t width_bits = 0, emulation = 0;
    if (coverage) {
        width_bits = (core->M ? 2u : 0u) | (core->X_flag ? 1u : 0u);
        emulation = core->E;
    }
    const uint32_t cpu_opcode_address = interp_current_opcode_address;   // the S-CPU's
    int cycles = interp_cpu_step(core);
    interp_current_opcode_address = cpu_opcode_address;
    if (cycles < 1) cycles = 1;
    if (coverage) coverage_record_cost(1, pc, width_bits, emulation, cycles);
    const bool moved =
        kind == kStepEntry || (kind == kStepInstruction && (kOpcodeTraits.of[opcode] & kOpMoves) && pc24(core) != on);
    // The window's fetches: their own waits (BW-RAM's), and the sharing's on the S-CPU's memory.
    uint32_t waits = uint32_t(s->window_waits);
    if (s->window_memory == shared) waits += s->window_fetches * kSa1SharedAccessExtra[shared];
    if (moved) waits += landing_wait(s, shared);
    s->extra_cycles += waits;
    return 2 * (uint64_t(cycles) + s->extra_cycles);
}

// One turn of the run loop on the general path: the idle test, the interrupt requests, the
// window, the instruction, the clock and the timer. False when the SA-1 idled to `target`.
[[gnu::noinline]] bool general_turn(Sa1* s, uint64_t target, bool coverage) {
    InterpCpu* core = s->core;
    follow_cpu_bus(s);
    if (core_idle(s) && !coverage) {
        s->instructions += idle_to(s, target);
        return false;
    }
    const bool irq = irq_condition(s->regs);
    core->irq_wanted = irq ? 1 : 0;
    s->interrupt_cause = core->nmi_wanted ? 1 : (irq ? 2 : 0);
    const uint32_t pc = pc24(core);
    if (pc - core->fetch.base >= core->fetch.size && pc >> kSa1WindowBlockShift != s->window_block)
        refill_fetch_window(s, pc);
    s->clock += general_step(s, coverage);
    timer_due(s);
    s->instructions++;
    s->interrupt_cause = 0;
    return true;
}

// What the run loop keeps across instructions and runs, made again (see `run_general`): the
// general path sets an interrupt cause at every instruction and leaves it 0; one left from
// before (a loaded state) sends the next turn there too. A reset and a state load forget the
// fetch window (sa1_fill_rom_pages), so the turn after them is a general one, which makes these
// again before the loop's own core reads them.
inline void keep_run_values(Sa1* s) {
    s->run_general = irq_sources(s->regs) | s->interrupt_cause;
    s->run_fetched_row = fetched_row(s->core);
    s->run_values_stale = 0;
}

// The run loop with the chip's own core. An instruction runs there where the general path would
// do the same: nothing is asked of the core (so it runs the instruction), and every byte it
// fetches lies in a ROM or I-RAM window (whose fetches cost nothing beyond their access and leave
// their byte on the bus). The window's accounting is made here: its fetches wait as their
// memory's accesses do, and the last of them is left as the bus's byte before the instruction's
// data accesses (the core fetches every byte of an instruction before any of them, and nothing
// between the fetches reads the bus's byte). What changes only at events is kept across
// instructions: the IRQ level (it changes only at register accesses, at the timer's moments and
// between runs), the next moment the timer needs looking at, and the row of the fetched-bytes
// table (the widths change only at the opcodes that may change them and on the general path).
// They are kept in the record across runs too (`run_values_stale` marks where something
// outside the loop may have moved them), so that a run's entry makes nothing again.
[[gnu::always_inline]] inline void run_own_core(Sa1* s, uint64_t target) {
    InterpCpu* core = s->core;
    const InterpFetchWindow& window = core->fetch;
    do {
        follow_cpu_bus(s);
        uint32_t requests;   // irq_wanted, nmi_wanted, waiting, stopped
        std::memcpy(&requests, &core->irq_wanted, sizeof requests);
        const uint32_t pc = pc24(core);
        const uint32_t offset = pc - window.base;
        if (__builtin_expect((requests | s->run_general) != 0 || offset >= s->window_own_size, 0)) {
            if (!general_turn(s, target, false)) break;
            keep_run_values(s);
            continue;
        }
        const uint8_t opcode = window.bytes[offset];
        const uint32_t fetched = s->run_fetched_row[opcode];
        s->open_bus = window.bytes[offset + fetched - 1];
        s->extra_cycles = fetched * s->access_wait[s->window_memory];
        const uint32_t cycles = uint32_t(Sa1Core::run_fetched(core, pc, opcode));
        // Counted as they go (the general turns count their own): a run is a few instructions,
        // so totals made at its end would cost more than they save.
        s->instructions++;
        interp_core::total_instructions++;
        interp_core::total_cycles += cycles;
        if (const uint8_t traits = kOpcodeTraits.of[opcode]) {
            if (traits & kOpMoves) {
                const uint32_t on = (pc & 0xFF0000) | uint16_t(pc + instruction_length(opcode, fetched));
                if (pc24(core) != on) s->extra_cycles += landing_wait(s, s->cpu_bus_at_clock);
            }
            if (traits & kOpWidths) s->run_fetched_row = fetched_row(core);
        }
        s->clock += 2 * (uint64_t(cycles) + s->extra_cycles);
        if (s->registers_accessed) {
            // A register access may have changed the interrupt flags (or the timer's settings,
            // which its next moment already follows).
            s->registers_accessed = 0;
            s->run_general = irq_sources(s->regs);
        }
        if (s->clock >= s->timer_event) {
            timer_due(s);
            s->run_general = irq_sources(s->regs);
        }
    } while (s->clock < target);
}

}  // namespace

namespace {

// The runs that are not the common one: a loaded state's clock to check, the run loop's kept
// values to make again, the chip held in reset or paused, the coverage capture or the profiling
// switches on.
[[gnu::noinline]] bool run_rare(Sa1* s, uint64_t target) {
    if (s->clock_check_pending) {
        // A loaded state carries the SA-1 clock of the machine that saved it. When the master
        // clock was restored with it, the two agree to within one instruction; when it was not,
        // the gap would be run (or waited out) in one go, so the clock starts again from here.
        s->clock_check_pending = 0;
        if (s->clock > target + kSa1ClockResyncWindow || s->clock + kSa1ClockResyncWindow < target) {
            sa1_timer_sync(s);
            s->clock = s->timer_clock = target;
            sa1_schedule_timer(s);
            sa1_forget_cpu_bus(s, s->cpu_bus);
        }
    }
    if (s->clock >= target) return sa1_irq_pending(s);
    // Only the S-CPU holds the SA-1 in reset or pauses it: neither changes while it runs.
    if (s->regs.ccnt_reset || s->regs.ccnt_wait) {
        idle_to(s, target);
        follow_cpu_bus(s);
        return sa1_irq_pending(s);
    }
    const bool coverage = coverage_capture_on();   // nothing the SA-1 runs can switch it
    if (!coverage && interp_core::interp_profiling_off()) {
        if (s->run_values_stale) keep_run_values(s);
        run_own_core(s, target);
    } else {
        while (general_turn(s, target, coverage) && s->clock < target) {
        }
        s->run_values_stale = 1;   // the general turns keep none of them
    }
    follow_cpu_bus(s);
    return sa1_irq_pending(s);
}

// Where the rare runs are looked for: reset and wait as one word of flags, the state check and
// the kept values as another.
static_assert(offsetof(Sa1Registers, ccnt_reset) == offsetof(Sa1Registers, ccnt_wait) + 1,
              "the reset and wait bits are side by side");
static_assert(offsetof(Sa1, run_values_stale) == offsetof(Sa1, clock_check_pending) + 1,
              "the state check and the kept values' mark are side by side");
inline bool rare_run(const Sa1* s) {
    uint16_t held, checks;
    std::memcpy(&held, &s->regs.ccnt_wait, sizeof held);
    std::memcpy(&checks, &s->clock_check_pending, sizeof checks);
    return (held | checks) != 0 || coverage_capture_on() || !interp_core::interp_profiling_off();
}

// The common run, out of line and ending with the line, so that the callers of sa1_run_to and
// sa1_run_behind jump to it as their last step and keep nothing of their own across it.
[[gnu::noinline]] bool run_common(Sa1* s, uint64_t target) {
    run_own_core(s, target);
    follow_cpu_bus(s);
    return sa1_irq_pending(s);
}

}  // namespace

bool sa1_run_behind(Sa1* s, uint64_t target) {
    // A rare run looks at the clock itself; the common one is behind.
    if (__builtin_expect(rare_run(s), 0)) return run_rare(s, target);
    return run_common(s, target);
}

bool sa1_run_to(Sa1* s, uint64_t target) {
    if (!s) return false;
    if (s->clock >= target && !rare_run(s)) return sa1_irq_pending(s);
    return sa1_run_behind(s, target);
}
