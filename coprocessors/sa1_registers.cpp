// The SA-1's two register files: the S-CPU's writes of $2200-$22FF and the SA-1's, and the H/V
// timer those registers set up (brought up to date lazily: see sa1.h). The SA-1's reads of
// $2301-$230D are its bus's (sa1_run.cpp).
#include <cstring>

#include "coprocessors/sa1.h"
#include "coprocessors/sa1_internal.h"
#include "runtime/interp65816.h"

using namespace sa1_parts;

namespace {

inline void raise_nmi(Sa1* s) {
    if (s->regs.cie_nmi && s->regs.nmi_flag) s->core->nmi_wanted = 1;
}

}  // namespace

// The timer's next moment to look at: the wrap of its line, or the H match position before it.
// Never later than the first tick that can set the flag; none while the flag is already set.
void sa1_schedule_timer(Sa1* s) {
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

// ---- the S-CPU's registers --------------------------------------------------------------------

void sa1_write_register(Sa1* s, uint16_t address, uint8_t v) {
    if (!s) return;
    // The interrupt flags and enables, and the core itself (a reset), are the S-CPU's to change
    // between the chip's runs.
    s->run_values_stale = 1;
    Sa1Registers& r = s->regs;
    switch (address) {
    case 0x2200:   // CCNT
        if (r.ccnt_reset && !bit(v, 5)) {
            // The core's reset reads its vector through the chip's bus, between two SA-1
            // instructions: no instruction's waits.
            const uint32_t extra = s->extra_cycles;
            interp_cpu_reset(s->core);
            s->extra_cycles = extra;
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
        sa1_fill_rom_pages(s, address - 0x2220);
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
            sa1_schedule_timer(s);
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
        sa1_schedule_timer(s);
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
