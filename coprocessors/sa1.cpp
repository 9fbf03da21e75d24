// The SA-1: life cycle, both memory maps, both register files, interrupts, the timer, the run
// loop and the state block. The DMA unit, the character conversions, the bitmap views, the
// arithmetic unit and the bit reader are in sa1_units.cpp.
#include "coprocessors/sa1.h"

#include <cstdlib>
#include <cstring>

#include "runtime/coverage_tables.h"
#include "runtime/cpu_state.h"
#include "runtime/interp65816.h"
#include "runtime/interp65816_core.h"
#include "base/savestate_stream.h"

namespace {

constexpr uint32_t kBwramPage = 8192;
constexpr uint32_t kMegabyte = 1u << 20;

inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
inline bool lorom_area(uint8_t bank, uint16_t offset) { return system_bank(bank) && offset >= 0x8000; }
inline bool rom_address(uint8_t bank, uint16_t offset) { return lorom_area(bank, offset) || bank >= 0xC0; }
inline bool iram_window(uint16_t offset) { return offset >= 0x3000 && offset <= 0x37FF; }
inline bool bwram_window(uint16_t offset) { return offset >= 0x6000 && offset <= 0x7FFF; }
inline bool register_window(uint16_t offset) { return offset >= 0x2200 && offset <= 0x23FF; }
inline uint8_t bit(uint8_t value, int n) { return (value >> n) & 1; }
// $FFEA/B (NMI), $FFEE/F (IRQ) and their emulation-mode twins $FFFA/B, $FFFE/F: the eight
// offsets whose bits other than 0, 2 and 4 are all set.
inline bool interrupt_vector_byte(uint16_t offset) { return (offset | 0x0015) == 0xFFFF; }

inline uint8_t low(uint16_t v) { return uint8_t(v); }
inline uint8_t high(uint16_t v) { return uint8_t(v >> 8); }
inline void set_low(uint16_t& v, uint8_t b) { v = uint16_t((v & 0xFF00) | b); }
inline void set_high(uint16_t& v, uint8_t b) { v = uint16_t((v & 0x00FF) | b << 8); }
inline void set_byte24(uint32_t& v, int n, uint8_t b) {
    v = (v & ~(0xFFu << (8 * n)) & 0xFFFFFF) | uint32_t(b) << (8 * n);
}

// ROM image offset of a mapped ROM address; false where the mapper has no ROM.
inline bool rom_index(const Sa1* s, uint8_t bank, uint16_t offset, uint32_t* out) {
    if (!s->rom || !s->rom_size) return false;
    const Sa1Registers& r = s->regs;
    if (lorom_area(bank, offset)) {
        const uint32_t unit = uint32_t(bank & 0x7F) * 2 + (bank & 0x80);   // 16 KB units
        const uint32_t linear = unit << 14 | (offset & 0x7FFF);
        const uint32_t region = unit >> 6;                                 // $00 $20 $80 $A0
        const uint32_t at = r.bank_switched[region] ? uint32_t(r.bank_number[region] & 7) * kMegabyte + (linear & 0xFFFFF)
                                                    : linear;
        *out = sa1_wrap(at, s->rom_size);
        return true;
    }
    if (bank >= 0xC0) {
        const uint32_t region = (bank >> 4) & 3;
        *out = sa1_wrap(uint32_t(r.bank_number[region] & 7) * kMegabyte + ((uint32_t(bank) << 16 | offset) & 0xFFFFF),
                    s->rom_size);
        return true;
    }
    return false;
}

// The page table entries of one bank register's region (0-3), or of all four (-1): a page gets
// its entry when both of its ends map to ROM bytes a page apart, so the map is linear across it.
constexpr uint32_t kPageBytes = 1u << kSa1PageShift;
// The first ROM byte of the 4 KB page that starts at `address`, where the mapper maps the whole
// page to consecutive ROM bytes; else null.
const uint8_t* linear_rom_page(const Sa1* s, uint32_t address) {
    const uint8_t bank = uint8_t(address >> 16);
    const uint16_t offset = uint16_t(address);
    uint32_t first = 0, last = 0;
    const bool linear = rom_index(s, bank, offset, &first) &&
                        rom_index(s, bank, uint16_t(offset + kPageBytes - 1), &last) && last == first + kPageBytes - 1;
    return linear ? s->rom + first : nullptr;
}
void fill_page(Sa1* s, uint32_t page) { s->rom_page[page] = linear_rom_page(s, page << kSa1PageShift); }

// The core reads its fetches through the map again from the next instruction on.
inline void forget_fetch_window(Sa1* s) {
    s->core->fetch.size = 0;
    s->window_own_size = 0;
    s->window_block = ~0u;
}

// The two pages that hold the S-CPU's vectors take the full rule: SNV and SIV replace four of
// their bytes whenever the SA-1 switches them on.
constexpr uint32_t kVectorPages[2] = {0x00F, 0x80F};

void fill_rom_pages(Sa1* s, int region) {
    forget_fetch_window(s);
    constexpr uint32_t kPagesPerBank = 1u << (16 - kSa1PageShift);
    for (int r = 0; r < 4; r++) {
        if (region >= 0 && r != region) continue;
        // The LoROM area of banks $00/$20/$80/$A0 + 0-31, then banks $C0/$D0/$E0/$F0 + 0-15.
        const uint32_t lorom_first = uint32_t(r & 1) * 0x20 + uint32_t(r >> 1) * 0x80;
        for (uint32_t bank = lorom_first; bank < lorom_first + 0x20; bank++)
            for (uint32_t p = kPagesPerBank / 2; p < kPagesPerBank; p++) fill_page(s, bank * kPagesPerBank + p);
        for (uint32_t bank = 0xC0 + 0x10 * uint32_t(r); bank < 0xD0 + 0x10 * uint32_t(r); bank++)
            for (uint32_t p = 0; p < kPagesPerBank; p++) fill_page(s, bank * kPagesPerBank + p);
    }
    for (uint32_t page : kVectorPages) s->rom_page[page] = nullptr;
}

// The S-CPU's native NMI and IRQ vector bytes, replaced by SNV and SIV while switched on.
bool vector_replacement(const Sa1* s, uint8_t bank, uint16_t offset, uint8_t* out) {
    if (bank != 0x00 && bank != 0x80) return false;
    const Sa1Registers& r = s->regs;
    if ((offset == 0xFFEA || offset == 0xFFEB) && r.scnt_snv) {
        *out = offset & 1 ? high(r.snv) : low(r.snv);
        return true;
    }
    if ((offset == 0xFFEE || offset == 0xFFEF) && r.scnt_siv) {
        *out = offset & 1 ? high(r.siv) : low(r.siv);
        return true;
    }
    return false;
}

// BW-RAM addresses of the S-CPU's windows; false outside them.
bool cpu_bwram_address(const Sa1* s, uint8_t bank, uint16_t offset, uint32_t* out) {
    if (system_bank(bank) && bwram_window(offset)) {
        *out = uint32_t(s->regs.bmaps & 0x1F) * kBwramPage + (offset & 0x1FFF);
        return true;
    }
    if (bank >= 0x40 && bank <= 0x4F) {
        *out = uint32_t(bank & 15) << 16 | offset;
        return true;
    }
    return false;
}

uint8_t status_for_cpu(const Sa1* s) {   // $2300 SFR
    const Sa1Registers& r = s->regs;
    return uint8_t(r.irq_to_cpu_flag << 7 | r.scnt_siv << 6 | r.cc_irq_flag << 5 | r.scnt_snv << 4 |
                   (r.message_to_cpu & 15));
}

uint8_t status_for_sa1(const Sa1* s) {   // $2301 CFR
    const Sa1Registers& r = s->regs;
    return uint8_t(r.irq_from_cpu_flag << 7 | r.timer_flag << 6 | r.dma_flag << 5 | r.nmi_flag << 4 |
                   (r.message_to_sa1 & 15));
}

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

// The opcodes that may move PC anywhere but on: the branches, BRA, BRL, the jumps, the calls,
// the returns, BRK and COP. After one of them that moved PC elsewhere than the byte after it,
// the next fetch is not the one the ROM fetched ahead.
struct TransferOpcodes {
    bool is[256];
};
constexpr TransferOpcodes make_transfer_opcodes() {
    TransferOpcodes t{};
    for (int op = 0; op < 256; op++) t.is[op] = (op & 0x1F) == 0x10;
    for (int op : {0x80, 0x82, 0x4C, 0x5C, 0x6C, 0x7C, 0xDC, 0x20, 0x22, 0xFC, 0x60, 0x6B, 0x40, 0x00, 0x02})
        t.is[op] = true;
    return t;
}
constexpr TransferOpcodes kTransferOpcodes = make_transfer_opcodes();
// The instruction's length: its fetched bytes, besides BRK, COP and WDM, which step over a
// second byte they do not read.
inline uint32_t instruction_length(uint8_t opcode, uint32_t fetched) {
    return opcode == 0x00 || opcode == 0x02 || opcode == 0x42 ? 2 : fetched;
}

// The bus waits of one SA-1 step (its accesses counted in step_access) that began while the
// S-CPU's bus was on `shared`: each access on the memory the S-CPU is on waits there; alone on
// ROM, a step that moved PC elsewhere than on (a taken branch, a jump, a call, a return, an
// interrupt entry) and lands in ROM loses the fetch ahead.
inline uint32_t bus_waits(const Sa1* s, int shared, bool moved) {
    uint32_t waits = s->step_access[shared] * kSa1SharedAccessExtra[shared];
    if (moved && shared != kSa1Rom && sa1_memory_at(s->core->PB, s->core->PC) == kSa1Rom) waits++;
    return waits;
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

// In banks $00 and $80 the last ROM page's window ends below the first interrupt vector byte
// ($FFEA): those bytes are CNV/CIV while an interrupt is delivered and SNV/SIV while switched on.
constexpr uint16_t kFirstVectorOffset = 0xFFEA;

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
        bytes = linear_rom_page(s, page);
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
    w.access_count = &s->step_access[memory];
    w.cost_sum = &s->window_waits;
    w.last_address = &s->window_address;
    w.last_byte = &s->open_bus;
    s->window_memory = memory;
    s->window_cost = cost;
    // No instruction fetches more than 4 bytes; BW-RAM's fetches wait.
    s->window_own_size = cost == 0 && size >= 4 ? size - 3 : 0;
}

// The timer's next moment to look at: the wrap of its line, or the H match position before it.
// Never later than the first tick that can set the flag; none while the flag is already set.
void schedule_timer(Sa1* s) {
    const Sa1Registers& r = s->regs;
    if (r.timer_flag || !(r.tmc_h_match || r.tmc_v_match)) {
        s->timer_event = UINT64_MAX;
        return;
    }
    const uint32_t line = r.tmc_linear ? kSa1LinearLineCycles : kSnesLineCycles;
    const uint32_t h = s->timer_h < line ? s->timer_h : line - 1;
    uint32_t ticks = line - h;
    const uint32_t target_h = uint32_t(r.hcnt) * 4;
    if (r.tmc_h_match && target_h > h && target_h < line) ticks = target_h - h;
    s->timer_event = s->timer_clock + ticks;
}

inline void timer_due(Sa1* s) {
    if (s->clock < s->timer_event) return;
    sa1_timer_sync(s);
    schedule_timer(s);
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
inline bool irq_condition(const Sa1Registers& r) {
    uint32_t enables, flags;
    std::memcpy(&enables, &r.cie_cpu_irq, sizeof enables);
    std::memcpy(&flags, &r.irq_from_cpu_flag, sizeof flags);
    return (enables & flags & 0x00FFFFFFu) != 0;   // the three pairs, little-endian; the NMI pair left out
}

inline void raise_nmi(Sa1* s) {
    if (s->regs.cie_nmi && s->regs.nmi_flag) s->core->nmi_wanted = 1;
}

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

// The record starts over with the S-CPU's bus on `memory` and no change pending.
void forget_cpu_bus(Sa1* s, int memory) {
    s->cpu_bus = s->cpu_bus_at_clock = uint8_t(memory);
    s->cpu_bus_first = 0;
    s->cpu_bus_pending = 0;
    s->cpu_bus_next = UINT64_MAX;
    s->cpu_bus_latest = 0;
}

uint8_t core_read(void* context, uint32_t address) { return sa1_bus_read(static_cast<Sa1*>(context), address); }
void core_write(void* context, uint32_t address, uint8_t value) {
    sa1_bus_write(static_cast<Sa1*>(context), address, value);
}

inline uint8_t as_flag(uint8_t v) { return v ? 1 : 0; }

// A loaded state is outside input: every flag back to 0 or 1, every field used as an index,
// a shift or a bank put back in its range, the spare bytes cleared.
void sanitize_loaded(Sa1* s) {
    Sa1Registers& r = s->regs;
    uint8_t* flags[] = {&r.ccnt_irq, &r.ccnt_wait, &r.ccnt_reset, &r.ccnt_nmi, &r.sie_irq, &r.sie_cc_irq,
                        &r.scnt_irq, &r.scnt_siv, &r.scnt_snv, &r.cie_cpu_irq, &r.cie_timer, &r.cie_dma,
                        &r.cie_nmi, &r.tmc_linear, &r.tmc_v_match, &r.tmc_h_match, &r.bmap_bitmap, &r.sbwe,
                        &r.cbwe, &r.dma_enabled, &r.dma_priority, &r.dma_char, &r.dma_char_type1,
                        &r.dma_to_bwram, &r.cdma_end, &r.bbf, &r.mcnt_sum, &r.mcnt_divide, &r.overflow,
                        &r.vbd_auto, &r.irq_to_cpu_flag, &r.cc_irq_flag, &r.irq_from_cpu_flag, &r.timer_flag,
                        &r.dma_flag, &r.nmi_flag};
    for (uint8_t* f : flags) *f = as_flag(*f);
    for (int i = 0; i < 4; i++) {
        r.bank_switched[i] = as_flag(r.bank_switched[i]);
        r.bank_number[i] &= 7;
    }
    r.message_to_sa1 &= 15;
    r.message_to_cpu &= 15;
    r.bmaps &= 0x1F;
    r.bmap &= 0x7F;
    r.bwpa &= 15;
    r.dma_source &= 3;
    r.cdma_depth = uint8_t(sa1_cdma_depth(s));
    r.cdma_width = uint8_t(sa1_cdma_width(s));
    r.sda &= 0xFFFFFF;
    r.dda &= 0xFFFFFF;
    r.vda &= 0xFFFFFF;
    r.mr &= 0xFFFFFFFFFFull;
    r.bit_offset &= 7;
    if (r.vbd_bits == 0 || r.vbd_bits > 16) r.vbd_bits = (r.vbd_bits & 15) ? (r.vbd_bits & 15) : 16;
    r.spare7 = r.spare29 = r.spare59 = r.spare89 = 0;
    std::memset(r.spare94, 0, sizeof(r.spare94));
    std::memset(r.spare122, 0, sizeof(r.spare122));
    s->conv2_line &= 15;
    s->conv1_active = as_flag(s->conv1_active);
    if (s->interrupt_cause > 2) s->interrupt_cause = 0;
    s->last_cpu_address &= 0xFFFFFF;

    // The core's flag bytes, then its width rules (emulation mode: 8-bit registers, stack in
    // page 1).
    InterpCpu* c = s->core;
    uint8_t* core_flags[] = {&c->C, &c->Z, &c->V, &c->N, &c->I, &c->D_flag, &c->X_flag, &c->M, &c->E,
                             &c->irq_wanted, &c->nmi_wanted, &c->waiting, &c->stopped, &c->brk_warning};
    for (uint8_t* f : core_flags) *f = as_flag(*f);
    interp_cpu_set_p(c, interp_cpu_get_p(c));
}

}  // namespace

// ---- life cycle ---------------------------------------------------------------------------------

Sa1* sa1_create(const uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size) {
    Sa1* s = static_cast<Sa1*>(std::calloc(1, sizeof(Sa1)));
    if (!s) return nullptr;
    s->rom = rom_size ? rom : nullptr;
    s->rom_size = rom ? rom_size : 0;
    s->bwram = bwram_size ? bwram : nullptr;
    s->bwram_size = bwram ? bwram_size : 0;
    s->core = interp_cpu_create(s, core_read, core_write);
    if (!s->core) {
        std::free(s);
        return nullptr;
    }
    sa1_reset(s);
    return s;
}

void sa1_destroy(Sa1* s) {
    if (!s) return;
    interp_cpu_destroy(s->core);
    std::free(s);
}

void sa1_reset(Sa1* s) {
    if (!s) return;
    std::memset(&s->regs, 0, sizeof(s->regs));
    std::memset(s->iram, 0, sizeof(s->iram));
    Sa1Registers& r = s->regs;
    for (int i = 0; i < 4; i++) r.bank_number[i] = uint8_t(i);
    r.bwpa = 15;
    r.vbd_bits = 16;
    r.ccnt_reset = 1;
    s->interrupt_cause = 0;
    interp_cpu_reset(s->core);
    interp_cpu_set_brk_warning(s->core, false);
    s->clock = s->instructions = 0;
    s->timer_h = 0;
    s->timer_v = 0;
    s->conv2_line = s->conv1_active = 0;
    s->extra_cycles = 0;
    s->last_cpu_address = 0;
    s->open_bus = 0xFF;
    s->clock_check_pending = 0;
    s->timer_clock = 0;
    std::memset(s->step_access, 0, sizeof(s->step_access));
    forget_cpu_bus(s, kSa1Elsewhere);
    fill_rom_pages(s, -1);
    schedule_timer(s);
}

void sa1_serialize(Sa1* s, StateStream* st) {
    if (!s || !st) return;
    if (!state_loading(st)) sa1_timer_sync(s);   // the lazy timer as the state has it
    interp_cpu_serialize(s->core, st);
    state_transfer(st, &s->regs, sizeof(s->regs));
    state_transfer(st, s->iram, sizeof(s->iram));
    state_field(st, s->clock);
    state_field(st, s->instructions);
    state_field(st, s->timer_h);
    state_field(st, s->timer_v);
    state_field(st, s->conv2_line);
    state_field(st, s->conv1_active);
    state_field(st, s->open_bus);
    state_field(st, s->interrupt_cause);
    state_field(st, s->extra_cycles);
    state_field(st, s->last_cpu_address);
    // The dry pass moves nothing into the fields, so there is nothing to check after it.
    if (!state_loading(st) || st->error || st->transfer == savestate_stream_count) return;
    sanitize_loaded(s);
    fill_rom_pages(s, -1);
    s->timer_clock = s->clock;
    schedule_timer(s);
    // Where the S-CPU's bus stands: on the memory of its last address, and nothing noted ahead.
    forget_cpu_bus(s, sa1_cpu_bus_memory(s->last_cpu_address));
    s->clock_check_pending = 1;
}

// ---- the cartridge's side -------------------------------------------------------------------

void sa1_set_last_cpu_address(Sa1* s, uint32_t address) {
    if (s) s->last_cpu_address = address & 0xFFFFFF;
}

uint8_t sa1_mapped_rom_read(const Sa1* s, uint8_t bank, uint16_t offset, uint8_t open_bus) {
    if (const uint8_t* page = sa1_rom_page(s, bank, offset)) return page[offset & (kPageBytes - 1)];
    uint32_t at;
    return rom_index(s, bank, offset, &at) ? s->rom[at] : open_bus;
}

uint8_t sa1_cpu_rom_read(Sa1* s, uint8_t bank, uint16_t offset, uint8_t open_bus) {
    uint8_t v;
    if (vector_replacement(s, bank, offset, &v)) return v;
    return sa1_mapped_rom_read(s, bank, offset, open_bus);
}

uint8_t sa1_cpu_read_decoded(Sa1* s, uint8_t bank, uint16_t offset, uint8_t open_bus) {
    uint8_t v;
    uint32_t at;
    if (system_bank(bank) && register_window(offset)) {
        v = offset == 0x2300 ? status_for_cpu(s) : offset == 0x230E ? kSa1ChipVersion : open_bus;
    } else if (system_bank(bank) && iram_window(offset)) {
        v = s->iram[offset & 0x7FF];
    } else if (cpu_bwram_address(s, bank, offset, &at)) {
        v = s->conv1_active ? sa1_char_conversion(s, at) : sa1_bwram_read(s, at, open_bus);
    } else {
        v = sa1_cpu_rom_read(s, bank, offset, open_bus);
    }
    // The byte moves on the chip's side of the bus only where the S-CPU meets the chip (the
    // console runs the chip up to such an access first): a read of ROM or of an open area leaves
    // the SA-1's record as the SA-1's own last access left it.
    if (sa1_cpu_access_meets_chip(bank, offset)) s->open_bus = v;
    return v;
}

void sa1_cpu_write(Sa1* s, uint8_t bank, uint16_t offset, uint8_t value) {
    if (!s || !sa1_cpu_access_meets_chip(bank, offset)) return;   // ROM and the open areas drop it
    s->open_bus = value;
    uint32_t at;
    if (system_bank(bank) && register_window(offset)) {
        sa1_write_register(s, offset, value);
    } else if (system_bank(bank) && iram_window(offset)) {
        if (bit(s->regs.siwp, (offset >> 8) & 7)) s->iram[offset & 0x7FF] = value;
    } else if (cpu_bwram_address(s, bank, offset, &at)) {
        sa1_bwram_write_protected(s, at, value);
    }
}

const uint8_t* sa1_memory_pointer(Sa1* s, uint8_t bank, uint16_t offset) {
    if (!s) return nullptr;
    if (const uint8_t* page = sa1_rom_page(s, bank, offset)) return page + (offset & (kPageBytes - 1));
    // The four vector bytes SNV and SIV may replace: what they read depends on the SA-1's
    // program, which may not have run up to the S-CPU yet.
    if ((bank & 0x7F) == 0 && offset >= kFirstVectorOffset && offset <= 0xFFEF) return nullptr;
    if (system_bank(bank) && iram_window(offset)) return s->iram + (offset & 0x7FF);
    uint32_t at;
    if (cpu_bwram_address(s, bank, offset, &at)) return s->bwram ? s->bwram + sa1_wrap(at, s->bwram_size) : nullptr;
    return rom_index(s, bank, offset, &at) ? s->rom + at : nullptr;
}

// ---- the S-CPU's registers --------------------------------------------------------------------

void sa1_write_register(Sa1* s, uint16_t address, uint8_t v) {
    if (!s) return;
    Sa1Registers& r = s->regs;
    switch (address) {
    case 0x2200:   // CCNT
        if (r.ccnt_reset && !bit(v, 5)) {
            interp_cpu_reset(s->core);
            s->core->PC = r.crv;
            s->core->PB = s->core->DB = 0;
            s->core->stopped = s->core->waiting = 0;
            r.ciwp = 0;
        }
        r.ccnt_irq = bit(v, 7);
        r.ccnt_wait = bit(v, 6);
        r.ccnt_reset = bit(v, 5);
        r.ccnt_nmi = bit(v, 4);
        r.message_to_sa1 = v & 15;
        if (bit(v, 7)) r.irq_from_cpu_flag = 1;
        if (bit(v, 4)) {
            r.nmi_flag = 1;
            raise_nmi(s);
        }
        break;
    case 0x2201:   // SIE
        r.sie_irq = bit(v, 7);
        r.sie_cc_irq = bit(v, 5);
        break;
    case 0x2202:   // SIC
        if (bit(v, 5)) r.cc_irq_flag = 0;
        if (bit(v, 7)) r.irq_to_cpu_flag = 0;
        break;
    case 0x2203: set_low(r.crv, v); break;
    case 0x2204: set_high(r.crv, v); break;
    case 0x2205: set_low(r.cnv, v); break;
    case 0x2206: set_high(r.cnv, v); break;
    case 0x2207: set_low(r.civ, v); break;
    case 0x2208: set_high(r.civ, v); break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
        r.bank_switched[address - 0x2220] = bit(v, 7);
        r.bank_number[address - 0x2220] = v & 7;
        fill_rom_pages(s, address - 0x2220);
        break;
    case 0x2224: r.bmaps = v & 0x1F; break;
    case 0x2226: r.sbwe = bit(v, 7); break;
    case 0x2228: r.bwpa = v & 15; break;
    case 0x2229: r.siwp = v; break;
    default:
        if (address >= 0x2231 && address <= 0x2237) sa1_write_dma_register(s, address, v);
        break;
    }
}

// ---- the SA-1's registers ---------------------------------------------------------------------

void sa1_core_write_register(Sa1* s, uint16_t address, uint8_t v) {
    if (!s) return;
    Sa1Registers& r = s->regs;
    switch (address) {
    case 0x2209:   // SCNT
        r.scnt_irq = bit(v, 7);
        r.scnt_siv = bit(v, 6);
        r.scnt_snv = bit(v, 4);
        r.message_to_cpu = v & 15;
        if (bit(v, 7)) r.irq_to_cpu_flag = 1;
        break;
    case 0x220A: {   // CIE
        const bool nmi_was_enabled = r.cie_nmi;
        r.cie_cpu_irq = bit(v, 7);
        r.cie_timer = bit(v, 6);
        r.cie_dma = bit(v, 5);
        r.cie_nmi = bit(v, 4);
        if (!nmi_was_enabled) raise_nmi(s);
        break;
    }
    case 0x220B:   // CIC
        if (bit(v, 4)) r.nmi_flag = 0;
        if (bit(v, 5)) r.dma_flag = 0;
        if (bit(v, 6)) {
            sa1_timer_sync(s);
            r.timer_flag = 0;
            schedule_timer(s);
        }
        if (bit(v, 7)) r.irq_from_cpu_flag = 0;
        break;
    case 0x220C: set_low(r.snv, v); break;
    case 0x220D: set_high(r.snv, v); break;
    case 0x220E: set_low(r.siv, v); break;
    case 0x220F: set_high(r.siv, v); break;
    case 0x2210:   // TMC
    case 0x2211:   // CTR
    case 0x2212:
    case 0x2213:
    case 0x2214:
    case 0x2215:
        // The timer runs on its old settings up to the write, then on the new ones.
        sa1_timer_sync(s);
        if (address == 0x2210) {
            r.tmc_h_match = bit(v, 0);
            r.tmc_v_match = bit(v, 1);
            r.tmc_linear = bit(v, 7);
        } else if (address == 0x2211) {
            s->timer_h = 0;
            s->timer_v = 0;
        } else if (address == 0x2212) {
            set_low(r.hcnt, v);
        } else if (address == 0x2213) {
            set_high(r.hcnt, v);
        } else if (address == 0x2214) {
            set_low(r.vcnt, v);
        } else {
            set_high(r.vcnt, v);
        }
        schedule_timer(s);
        break;
    case 0x2225:   // BMAP
        r.bmap_bitmap = bit(v, 7);
        r.bmap = v & 0x7F;
        forget_fetch_window(s);
        break;
    case 0x2227: r.cbwe = bit(v, 7); break;
    case 0x222A: r.ciwp = v; break;
    case 0x2230:   // DCNT
        r.dma_enabled = bit(v, 7);
        r.dma_priority = bit(v, 6);
        r.dma_char = bit(v, 5);
        r.dma_char_type1 = bit(v, 4);
        r.dma_to_bwram = bit(v, 2);
        r.dma_source = v & 3;
        if (!bit(v, 7)) s->conv2_line = 0;
        break;
    case 0x2238: set_low(r.dtc, v); break;
    case 0x2239: set_high(r.dtc, v); break;
    case 0x223F: r.bbf = bit(v, 7); break;
    case 0x2250:   // MCNT
        r.mcnt_divide = bit(v, 0);
        r.mcnt_sum = bit(v, 1);
        if (bit(v, 1)) r.mr = 0;
        break;
    case 0x2251: r.ma = int16_t((uint16_t(r.ma) & 0xFF00) | v); break;
    case 0x2252: r.ma = int16_t((uint16_t(r.ma) & 0x00FF) | v << 8); break;
    case 0x2253: r.mb = int16_t((uint16_t(r.mb) & 0xFF00) | v); break;
    case 0x2254:
        r.mb = int16_t((uint16_t(r.mb) & 0x00FF) | v << 8);
        sa1_arithmetic(s);
        break;
    case 0x2258:   // VBD
        r.vbd_bits = (v & 15) ? (v & 15) : 16;
        r.vbd_auto = bit(v, 7);
        if (!bit(v, 7)) sa1_bitstream_step(s);
        break;
    case 0x2259: set_byte24(r.vda, 0, v); break;
    case 0x225A: set_byte24(r.vda, 1, v); break;
    case 0x225B:
        set_byte24(r.vda, 2, v);
        r.bit_offset = 0;
        break;
    default:
        if (address >= 0x2231 && address <= 0x2237) {
            sa1_write_dma_register(s, address, v);
        } else if (address >= 0x2240 && address <= 0x224F) {
            r.brf[address - 0x2240] = v;
            if ((address == 0x2247 || address == 0x224F) && r.dma_enabled && r.dma_char && !r.dma_char_type1)
                sa1_char_conversion2_line(s);
        }
        break;
    }
}

// ---- the SA-1 processor's bus ------------------------------------------------------------------

uint8_t sa1_bus_read(Sa1* s, uint32_t address) {
    const uint8_t bank = uint8_t(address >> 16);
    const uint16_t offset = uint16_t(address);
    const Sa1Registers& r = s->regs;
    uint8_t v;
    if (system_bank(bank) && (offset < 0x0800 || iram_window(offset))) {
        // First: the program's fetches come through the core's window, so what is left is mostly
        // its data, in I-RAM (no vector byte and no ROM page lies there).
        s->step_access[kSa1Iram]++;
        v = s->iram[offset & 0x7FF];
    } else if (s->interrupt_cause && bank == 0x00 && interrupt_vector_byte(offset)) {
        s->step_access[kSa1Rom]++;
        const uint16_t vector = s->interrupt_cause == 1 ? r.cnv : r.civ;
        v = offset & 1 ? high(vector) : low(vector);
    } else if (const uint8_t* page = sa1_rom_page(s, bank, offset)) {   // ROM with no replaced vector
        s->step_access[kSa1Rom]++;
        v = page[offset & (kPageBytes - 1)];
    } else if (rom_address(bank, offset)) {
        s->step_access[kSa1Rom]++;
        v = sa1_cpu_rom_read(s, bank, offset, s->open_bus);
    } else if (system_bank(bank) && register_window(offset)) {
        s->step_access[kSa1Elsewhere]++;
        v = core_read_register(s, offset);
    } else if (system_bank(bank) && bwram_window(offset)) {
        s->step_access[kSa1Bwram]++;
        s->extra_cycles++;
        const uint32_t at = uint32_t(r.bmap & 0x7F) * kBwramPage + (offset & 0x1FFF);
        v = r.bmap_bitmap ? sa1_bitmap_read(s, at) : sa1_bwram_read(s, at, s->open_bus);
    } else if (bank >= 0x40 && bank <= 0x5F) {
        s->step_access[kSa1Bwram]++;
        s->extra_cycles++;
        v = sa1_bwram_read(s, uint32_t(bank - 0x40) << 16 | offset, s->open_bus);
    } else if (bank >= 0x60 && bank <= 0x6F) {
        s->step_access[kSa1Bwram]++;
        s->extra_cycles++;
        v = sa1_bitmap_read(s, uint32_t(bank - 0x60) << 16 | offset);
    } else {
        s->step_access[kSa1Rom]++;
        v = sa1_cpu_rom_read(s, bank, offset, s->open_bus);
    }
    s->open_bus = v;
    return v;
}

void sa1_bus_write(Sa1* s, uint32_t address, uint8_t value) {
    const uint8_t bank = uint8_t(address >> 16);
    const uint16_t offset = uint16_t(address);
    const Sa1Registers& r = s->regs;
    s->open_bus = value;
    if (system_bank(bank) && register_window(offset)) {
        s->step_access[kSa1Elsewhere]++;
        sa1_core_write_register(s, offset, value);
    } else if (system_bank(bank) && (offset < 0x0800 || iram_window(offset))) {
        s->step_access[kSa1Iram]++;
        if (bit(r.ciwp, (offset >> 8) & 7)) s->iram[offset & 0x7FF] = value;
    } else if (system_bank(bank) && bwram_window(offset)) {
        s->step_access[kSa1Bwram]++;
        s->extra_cycles++;
        const uint32_t at = uint32_t(r.bmap & 0x7F) * kBwramPage + (offset & 0x1FFF);
        if (r.bmap_bitmap) sa1_bitmap_write(s, at, value);
        else sa1_bwram_write_protected(s, at, value);
    } else if (bank >= 0x40 && bank <= 0x5F) {
        s->step_access[kSa1Bwram]++;
        s->extra_cycles++;
        sa1_bwram_write_protected(s, uint32_t(bank - 0x40) << 16 | offset, value);
    } else if (bank >= 0x60 && bank <= 0x6F) {
        s->step_access[kSa1Bwram]++;
        s->extra_cycles++;
        sa1_bitmap_write(s, uint32_t(bank - 0x60) << 16 | offset, value);
    } else if (rom_address(bank, offset)) {
        s->step_access[kSa1Rom]++;   // ROM does not take the write, but the bus cycle is the ROM's
    } else {
        s->step_access[kSa1Elsewhere]++;
    }
}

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

// ---- the timer --------------------------------------------------------------------------------

// One tick: H += 1; at the end of the line H = 0 and V moves on; then the match for the new
// position. A counter found beyond its line or frame (the mode changed under it) ends that
// line or frame at its next step. Whole frames are taken at once: from the start of a line a
// frame's ticks visit every position once and come back to it.
void sa1_timer_tick(Sa1* s, uint64_t n) {
    if (!s || n == 0) return;
    Sa1Registers& r = s->regs;
    const bool linear = r.tmc_linear;
    const uint32_t line = linear ? kSa1LinearLineCycles : kSnesLineCycles;
    const uint32_t lines = linear ? kSa1LinearLines : kSnesLinesPerFrame;
    const uint64_t frame = uint64_t(line) * lines;
    const bool h_match = r.tmc_h_match, v_match = r.tmc_v_match;
    const uint32_t target_h = uint32_t(r.hcnt) * 4;
    const uint32_t target_v = r.vcnt;
    const bool any_in_frame = h_match ? (target_h < line && (!v_match || target_v < lines))
                                      : (v_match && target_v < lines);
    uint32_t h = s->timer_h < line ? s->timer_h : line - 1;
    uint32_t v = s->timer_v;
    bool hit = false;
    while (n > 0) {
        const uint32_t to_wrap = line - h;   // the wrap tick included
        const bool v_ok = !v_match || v == target_v;
        if (n < to_wrap) {
            if (h_match && v_ok && target_h > h && target_h <= h + n) hit = true;
            h += uint32_t(n);
            break;
        }
        if (h_match && v_ok && target_h > h && target_h < line) hit = true;
        n -= to_wrap;
        h = 0;
        v = linear ? (v + 1) & 0x1FF : (v + 1 >= lines ? 0 : v + 1);
        if (h_match ? (target_h == 0 && (!v_match || v == target_v)) : (v_match && v == target_v)) hit = true;
        if (n >= frame && v < lines) {
            if (any_in_frame) hit = true;
            n %= frame;
        }
    }
    s->timer_h = h;
    s->timer_v = uint16_t(v);
    if (hit) r.timer_flag = 1;
}

void sa1_timer_sync(Sa1* s) {
    if (!s) return;
    if (s->clock > s->timer_clock) sa1_timer_tick(s, s->clock - s->timer_clock);
    s->timer_clock = s->clock;
}

// ---- the S-CPU's bus ---------------------------------------------------------------------------

namespace {

// The changes the SA-1's clock has reached: the memory they leave the S-CPU's bus on becomes
// the one the SA-1 sees.
[[gnu::noinline]] void reach_cpu_bus_changes(Sa1* s) {
    while (s->cpu_bus_pending && s->cpu_bus_changes[s->cpu_bus_first].at <= s->clock) {
        s->cpu_bus_at_clock = s->cpu_bus_changes[s->cpu_bus_first].memory;
        s->cpu_bus_first = uint16_t((s->cpu_bus_first + 1) % kSa1BusChanges);
        s->cpu_bus_pending--;
    }
    s->cpu_bus_next = s->cpu_bus_pending ? s->cpu_bus_changes[s->cpu_bus_first].at : UINT64_MAX;
}
inline void follow_cpu_bus(Sa1* s) {
    if (s->clock >= s->cpu_bus_next) reach_cpu_bus_changes(s);
}

}  // namespace

void sa1_note_cpu_bus_change(Sa1* s, int memory, uint64_t at) {
    if (at < s->cpu_bus_latest) at = s->cpu_bus_latest;
    s->cpu_bus_latest = at;
    s->cpu_bus = uint8_t(memory);
    if (s->cpu_bus_pending == 0) {
        if (at <= s->clock) {
            // The SA-1 has not begun an instruction since: it sees the new memory from its next one.
            s->cpu_bus_at_clock = uint8_t(memory);
            return;
        }
        // The first change ahead of the SA-1 (nearly every one: the chip stands where the S-CPU
        // last met it).
        s->cpu_bus_first = 0;
        s->cpu_bus_changes[0] = Sa1BusChange{at, uint8_t(memory)};
        s->cpu_bus_pending = 1;
        s->cpu_bus_next = at;
        return;
    }
    // A full ring: the SA-1 runs up to the change first, which reaches every change before it.
    if (s->cpu_bus_pending == kSa1BusChanges) sa1_run_to(s, at);
    if (at <= s->clock && s->cpu_bus_pending == 0) {
        s->cpu_bus_at_clock = uint8_t(memory);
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
// own_bus_step): what core_read and core_write do, called directly, I-RAM in line. The run loop
// has made sure that every byte such an instruction fetches lies in the fetch window (a ROM
// or I-RAM block), and it does the window's accounting for them itself, so a fetch here is
// only the read. Nothing else is ever run on this bus: the chip's core keeps the chip's
// callbacks, without word callbacks or a shared window, for its whole life.
struct Sa1Bus {
    static constexpr bool kProfiled = false;
    [[gnu::always_inline]] static uint8_t read8(InterpCpu* c, uint32_t a) {
        Sa1* s = sa1_of(c);
        const uint16_t offset = uint16_t(a);
        if (system_bank(uint8_t(a >> 16)) && (offset < 0x0800 || iram_window(offset))) {
            s->step_access[kSa1Iram]++;
            return s->open_bus = s->iram[offset & 0x7FF];
        }
        return sa1_bus_read(s, a);
    }
    [[gnu::always_inline]] static void write8(InterpCpu* c, uint32_t a, uint8_t v) {
        Sa1* s = sa1_of(c);
        const uint16_t offset = uint16_t(a);
        if (system_bank(uint8_t(a >> 16)) && (offset < 0x0800 || iram_window(offset))) {
            s->open_bus = v;
            s->step_access[kSa1Iram]++;
            if (bit(s->regs.ciwp, (offset >> 8) & 7)) s->iram[offset & 0x7FF] = v;
            return;
        }
        sa1_bus_write(s, a, v);
    }
    static bool read16(InterpCpu*, uint32_t, uint32_t, uint16_t*) { return false; }
    static bool write16(InterpCpu*, uint32_t, uint32_t, uint16_t, uint8_t) { return false; }
    [[gnu::always_inline]] static uint8_t fetch(InterpCpu* c, uint32_t a) { return c->fetch.bytes[a - c->fetch.base]; }
    static bool window_holds(const InterpCpu*, uint32_t, uint32_t) { return true; }
};
using Sa1Core = interp_core::InterpCore<Sa1Bus>;

inline void clear_step_accesses(Sa1* s) { std::memset(s->step_access, 0, sizeof(s->step_access)); }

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
    clear_step_accesses(s);
    s->window_waits = 0;
    const uint32_t pc = uint32_t(core->PB) << 16 | core->PC;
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
    int cycles = interp_cpu_step(core);
    if (cycles < 1) cycles = 1;
    if (coverage) coverage_record_cost(1, pc, width_bits, emulation, cycles);
    const uint32_t now = uint32_t(core->PB) << 16 | core->PC;
    const bool moved =
        kind == kStepEntry || (kind == kStepInstruction && kTransferOpcodes.is[opcode] && now != on);
    s->extra_cycles += uint32_t(s->window_waits);
    s->extra_cycles += bus_waits(s, shared, moved);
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
    const uint32_t pc = uint32_t(core->PB) << 16 | core->PC;
    if (pc - core->fetch.base >= core->fetch.size && pc >> kSa1WindowBlockShift != s->window_block)
        refill_fetch_window(s, pc);
    s->clock += general_step(s, coverage);
    timer_due(s);
    s->instructions++;
    s->interrupt_cause = 0;
    return true;
}

// The instruction at `pc` on the core instantiated over the chip's bus, where the general path
// would do the same: nothing is asked of the core (so it runs the instruction), and every byte
// it fetches lies in a ROM or I-RAM window (whose fetches cost nothing beyond their access and
// leave their byte on the bus). The window's accounting is made here: its fetches counted on
// its memory, and the last of them left as the bus's byte before the instruction's data
// accesses (the core fetches every byte of an instruction before any of them, and nothing
// between the fetches reads the bus's byte). Returns 0 where it does not apply.
[[gnu::always_inline]] inline uint64_t own_bus_step(Sa1* s, InterpCpu* core, uint32_t pc, uint32_t offset,
                                                     uint64_t* core_cycles) {
    const InterpFetchWindow& window = core->fetch;
    if (offset >= s->window_own_size) return 0;
    const uint8_t opcode = window.bytes[offset];
    // The widths as an index of the fetched-bytes table: X_flag and M side by side, each 0 or 1.
    static_assert(offsetof(InterpCpu, M) == offsetof(InterpCpu, X_flag) + 1, "the two width flags are one word");
    uint16_t widths;
    std::memcpy(&widths, &core->X_flag, sizeof widths);
    const uint32_t fetched = interp_core::kFetchedBytesByWidth.of[((widths | widths >> 7) & 3u) << 8 | opcode];
    const int code = s->window_memory;
    const int shared = s->cpu_bus_at_clock;
    s->open_bus = window.bytes[offset + fetched - 1];
    s->extra_cycles = 0;
    clear_step_accesses(s);
    s->step_access[code] = fetched;
    const uint32_t cycles = uint32_t(Sa1Core::run_fetched(core, pc, opcode));
    *core_cycles += cycles;
    bool moved = false;
    if (kTransferOpcodes.is[opcode]) {
        const uint32_t on = (pc & 0xFF0000) | uint16_t(pc + instruction_length(opcode, fetched));
        moved = (uint32_t(core->PB) << 16 | core->PC) != on;
    }
    const uint32_t extra = s->extra_cycles + bus_waits(s, shared, moved);
    s->extra_cycles = extra;
    return 2 * (uint64_t(cycles) + extra);
}

// The run loop with the chip's own core: per instruction what the general path does, with what
// changes only at events kept across instructions: the IRQ level (it changes only at register
// accesses, at the timer's moments and between runs) and the next moment the timer needs
// looking at.
[[gnu::always_inline]] inline void run_own_core(Sa1* s, uint64_t target) {
    InterpCpu* core = s->core;
    const InterpFetchWindow& window = core->fetch;
    uint64_t instructions = 0, core_cycles = 0;
    // Non-zero while the next turn takes the general path: the IRQ level is up (bit 0), or a
    // cause of an interrupt is left from before (the general path sets it at every instruction;
    // this one leaves it 0).
    uint32_t general = (irq_condition(s->regs) ? 1u : 0u) | (s->interrupt_cause != 0 ? 2u : 0u);
    uint64_t timer_event = s->timer_event;
    do {
        follow_cpu_bus(s);
        uint32_t requests;
        std::memcpy(&requests, &core->irq_wanted, sizeof requests);
        const uint32_t pc = uint32_t(core->PB) << 16 | core->PC;
        const uint32_t offset = pc - window.base;
        uint64_t n = 0;
        if (__builtin_expect((requests | general) == 0, 1)) n = own_bus_step(s, core, pc, offset, &core_cycles);
        if (__builtin_expect(n == 0, 0)) {
            if (!general_turn(s, target, false)) break;
            general = irq_condition(s->regs) ? 1u : 0u;
            timer_event = s->timer_event;
            continue;
        }
        instructions++;
        if (s->step_access[kSa1Elsewhere]) {
            // A register access may have changed the interrupt flags or the timer's settings.
            general = irq_condition(s->regs) ? 1u : 0u;
            timer_event = s->timer_event;
        }
        s->clock += n;
        s->instructions++;
        if (s->clock >= timer_event) {
            timer_due(s);
            general = irq_condition(s->regs) ? 1u : 0u;
            timer_event = s->timer_event;
        }
    } while (s->clock < target);
    interp_core::total_instructions += instructions;
    interp_core::total_cycles += core_cycles;
}

}  // namespace

void sa1_run_to(Sa1* s, uint64_t target) {
    if (!s) return;
    if (s->clock_check_pending) {
        // A loaded state carries the SA-1 clock of the machine that saved it. When the master
        // clock was restored with it, the two agree to within one instruction; when it was not,
        // the gap would be run (or waited out) in one go, so the clock starts again from here.
        s->clock_check_pending = 0;
        if (s->clock > target + kSa1ClockResyncWindow || s->clock + kSa1ClockResyncWindow < target) {
            sa1_timer_sync(s);
            s->clock = s->timer_clock = target;
            schedule_timer(s);
            forget_cpu_bus(s, s->cpu_bus);
        }
    }
    if (s->clock >= target) return;
    // Only the S-CPU holds the SA-1 in reset or pauses it: neither changes while it runs.
    if (s->regs.ccnt_reset || s->regs.ccnt_wait) {
        idle_to(s, target);
        follow_cpu_bus(s);
        return;
    }
    const bool coverage = coverage_capture_on();   // nothing the SA-1 runs can switch it
    if (!coverage && interp_core::interp_profiling_off()) {
        run_own_core(s, target);
    } else {
        while (general_turn(s, target, coverage) && s->clock < target) {
        }
    }
    follow_cpu_bus(s);
}
