// The SA-1: life cycle, the state block, the ROM mapper with its page table, and the S-CPU's side
// of the cartridge (its reads and writes of the chip's memories and registers). The register
// files and the timer are in sa1_registers.cpp, the chip's own bus and its run loop in
// sa1_run.cpp, its auxiliary units in sa1_units.cpp (sa1_internal.h lists them).
#include "coprocessors/sa1.h"

#include <cstdlib>
#include <cstring>

#include "coprocessors/sa1_internal.h"
#include "runtime/cpu_state.h"
#include "runtime/interp65816.h"
#include "base/savestate_stream.h"

using namespace sa1_parts;

namespace {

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

void fill_page(Sa1* s, uint32_t page) { s->rom_page[page] = sa1_linear_rom_page(s, page << kSa1PageShift); }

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

// The first ROM byte of the 4 KB page that starts at `address`, where the mapper maps the whole
// page to consecutive ROM bytes; else null.
const uint8_t* sa1_linear_rom_page(const Sa1* s, uint32_t address) {
    const uint8_t bank = uint8_t(address >> 16);
    const uint16_t offset = uint16_t(address);
    uint32_t first = 0, last = 0;
    const bool linear = rom_index(s, bank, offset, &first) &&
                        rom_index(s, bank, uint16_t(offset + kPageBytes - 1), &last) && last == first + kPageBytes - 1;
    return linear ? s->rom + first : nullptr;
}

// The two pages that hold the S-CPU's vectors take the full rule: SNV and SIV replace four of
// their bytes whenever the SA-1 switches them on.
constexpr uint32_t kVectorPages[2] = {0x00F, 0x80F};

// The page table entries of one bank register's region (0-3), or of all four (-1): a page gets
// its entry when both of its ends map to ROM bytes a page apart, so the map is linear across it.
void sa1_fill_rom_pages(Sa1* s, int region) {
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
    sa1_forget_cpu_bus(s, kSa1Elsewhere);
    sa1_fill_rom_pages(s, -1);
    sa1_schedule_timer(s);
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
    sa1_fill_rom_pages(s, -1);
    s->timer_clock = s->clock;
    sa1_schedule_timer(s);
    // Where the S-CPU's bus stands: on the memory of its last address, and nothing noted ahead.
    sa1_forget_cpu_bus(s, sa1_cpu_bus_memory(s->last_cpu_address));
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
