// The uPD7725 instruction set as the DSP-1 runs it. One 24-bit word per DSP cycle; the top
// two bits choose the class:
//
//   00 OP  ALU operation and a register move        bits 20-21 PSELECT  16-19 ALU  15 ASL
//   01 RT  the same, then a return                        13-14 DPL  9-12 DPH-M  8 RPDCR
//                                                          4-7 SRC  0-3 DST
//   10 JP  jump, call or conditional jump                 13-21 BRCH  2-12 NA
//   11 LD  16-bit immediate to a register                 6-21 immediate  0-3 DST
//
// After every instruction the multiplier recomputes M and N from K and L.
#include "coprocessors/dsp1.h"

namespace {

enum Src : uint8_t {
    SRC_TRB = 0, SRC_A, SRC_B, SRC_TR, SRC_DP, SRC_RP, SRC_RO, SRC_SGN,
    SRC_DR, SRC_DRNF, SRC_SR, SRC_SIM, SRC_SIL, SRC_K, SRC_L, SRC_MEM,
};

enum Dst : uint8_t {
    DST_NON = 0, DST_A, DST_B, DST_TR, DST_DP, DST_RP, DST_DR, DST_SR,
    DST_SOL, DST_SOM, DST_K, DST_KLR, DST_KLM, DST_L, DST_TRB, DST_MEM,
};

// SR bits that a store to SR takes from the value (P0, P1, EI, SIC, SOC, DRC, DMA, USF0,
// USF1); DRS, RQM and bits 2-6 keep what the composed SR shows.
constexpr uint16_t kSrWritableBits = 0x6F83;

inline uint16_t bit15(uint16_t v) { return (v >> 15) & 1; }

uint16_t source_value(Dsp1* d, unsigned src) {
    switch (src) {
    case SRC_TRB: return d->trb;
    case SRC_A: return d->a;
    case SRC_B: return d->b;
    case SRC_TR: return d->tr;
    case SRC_DP: return d->dp;
    case SRC_RP: return d->rp;
    case SRC_RO: return d->data_rom[d->rp & (kDsp1DataRomWords - 1)];
    case SRC_SGN: return uint16_t(0x8000 - (d->flags_a.s1 & 1));
    case SRC_DR:
        d->sr.rqm = 1;
        return d->dr;
    case SRC_DRNF: return d->dr;
    case SRC_SR: return dsp1_status_word(d->sr);
    case SRC_SIM:
    case SRC_SIL: return d->si;
    case SRC_K: return d->k;
    case SRC_L: return d->l;
    default: return d->data_ram[d->dp & (kDsp1DataRamWords - 1)];
    }
}

void store(Dsp1* d, unsigned dst, uint16_t value) {
    switch (dst) {
    case DST_NON: break;
    case DST_A: d->a = value; break;
    case DST_B: d->b = value; break;
    case DST_TR: d->tr = value; break;
    case DST_DP: d->dp = value & 0xFF; break;
    case DST_RP: d->rp = value & 0x3FF; break;
    case DST_DR:
        d->dr = value;
        d->sr.rqm = 1;
        break;
    case DST_SR: {
        const uint16_t merged = uint16_t((value & kSrWritableBits) | (dsp1_status_word(d->sr) & ~kSrWritableBits));
        dsp1_status_from_word(&d->sr, merged);
        break;
    }
    case DST_SOL:
    case DST_SOM: d->so = value; break;   // no bit reversal either way
    case DST_K: d->k = value; break;
    case DST_KLR:
        d->k = value;
        d->l = d->data_rom[d->rp & (kDsp1DataRomWords - 1)];
        break;
    case DST_KLM:
        d->l = value;
        d->k = d->data_ram[(d->dp & 0xBF) | 0x40];
        break;
    case DST_L: d->l = value; break;
    case DST_TRB: d->trb = value; break;
    default: d->data_ram[d->dp & (kDsp1DataRamWords - 1)] = value; break;
    }
}

// The ALU on accumulator q (A or B); the other accumulator lends its carry to SBB, ADC and
// SHL1.
void alu(Dsp1* d, unsigned op, unsigned pselect, bool use_b, uint16_t idb) {
    uint16_t& q = use_b ? d->b : d->a;
    Dsp1AluFlags& f = use_b ? d->flags_b : d->flags_a;
    const uint16_t other_carry = (use_b ? d->flags_a.c : d->flags_b.c) & 1;
    uint16_t p;
    switch (pselect) {
    case 0: p = d->data_ram[d->dp & (kDsp1DataRamWords - 1)]; break;
    case 1: p = idb; break;
    case 2: p = d->m; break;
    default: p = d->n; break;
    }
    if (op == 8 || op == 9) p = 1;   // DEC and INC: the operand is 1 (its high byte 0)
    const uint16_t x = q;
    uint16_t r;
    switch (op) {
    case 1: r = x | p; break;
    case 2: r = x & p; break;
    case 3: r = x ^ p; break;
    case 4: r = uint16_t(x - p); break;
    case 5: r = uint16_t(x + p); break;
    case 6: r = uint16_t(x - p - other_carry); break;
    case 7: r = uint16_t(x + p + other_carry); break;
    case 8: r = uint16_t(x - 1); break;
    case 9: r = uint16_t(x + 1); break;
    case 10: r = uint16_t(~x); break;
    case 11: r = uint16_t((x >> 1) | (x & 0x8000)); break;
    case 12: r = uint16_t((x << 1) | other_carry); break;
    case 13: r = uint16_t((x << 2) | 3); break;
    case 14: r = uint16_t((x << 4) | 15); break;
    default: r = uint16_t(x << 8 | x >> 8); break;
    }
    const uint8_t old_ov1 = f.ov1 & 1;
    const uint8_t old_s1 = f.s1 & 1;
    f.s0 = uint8_t(bit15(r));
    f.z = r == 0;
    f.s1 = old_ov1 ? old_s1 : f.s0;
    if (op >= 4 && op <= 9) {
        const bool addition = op == 5 || op == 7 || op == 9;
        const uint16_t against = addition ? r : x;
        f.ov0 = uint8_t(bit15(uint16_t((x ^ r) & (p ^ against))));
        // Carry (or borrow) out of bit 15: the carry into bit 15, read from the bits, flipped
        // by an overflow.
        f.c = uint8_t(bit15(uint16_t(x ^ p ^ r ^ (f.ov0 << 15))));
        f.ov1 = (f.ov0 && old_ov1) ? uint8_t(f.s0 == f.s1) : uint8_t(old_ov1 | f.ov0);
    } else {
        f.c = op == 11 ? uint8_t(x & 1) : op == 12 ? uint8_t(bit15(x)) : 0;
        f.ov0 = f.ov1 = 0;
    }
    q = r;
}

bool condition(const Dsp1* d, unsigned brch) {
    const Dsp1AluFlags& fa = d->flags_a;
    const Dsp1AluFlags& fb = d->flags_b;
    switch (brch) {
    case 0x080: return !fa.c;
    case 0x082: return fa.c;
    case 0x084: return !fb.c;
    case 0x086: return fb.c;
    case 0x088: return !fa.z;
    case 0x08A: return fa.z;
    case 0x08C: return !fb.z;
    case 0x08E: return fb.z;
    case 0x090: return !fa.ov0;
    case 0x092: return fa.ov0;
    case 0x094: return !fb.ov0;
    case 0x096: return fb.ov0;
    case 0x098: return !fa.ov1;
    case 0x09A: return fa.ov1;
    case 0x09C: return !fb.ov1;
    case 0x09E: return fb.ov1;
    case 0x0A0: return !fa.s0;
    case 0x0A2: return fa.s0;
    case 0x0A4: return !fb.s0;
    case 0x0A6: return fb.s0;
    case 0x0A8: return !fa.s1;
    case 0x0AA: return fa.s1;
    case 0x0AC: return !fb.s1;
    case 0x0AE: return fb.s1;
    case 0x0B0: return (d->dp & 15) == 0;
    case 0x0B1: return (d->dp & 15) != 0;
    case 0x0B2: return (d->dp & 15) == 15;
    case 0x0B3: return (d->dp & 15) != 15;
    case 0x0B4: return !d->sr.siack;
    case 0x0B6: return d->sr.siack;
    case 0x0B8: return !d->sr.soack;
    case 0x0BA: return d->sr.soack;
    case 0x0BC: return !d->sr.rqm;
    case 0x0BE: return d->sr.rqm;
    default: return false;
    }
}

}  // namespace

void dsp1_op_alu(Dsp1* d, uint32_t word) {
    if (!d) return;
    const unsigned dst = word & 15;
    const unsigned src = (word >> 4) & 15;
    const bool rp_decrement = (word >> 8) & 1;
    const unsigned dph_m = (word >> 9) & 15;
    const unsigned dpl = (word >> 13) & 3;
    const bool use_b = (word >> 15) & 1;
    const unsigned op = (word >> 16) & 15;
    const unsigned pselect = (word >> 20) & 3;

    const uint16_t idb = source_value(d, src);
    if (op) alu(d, op, pselect, use_b, idb);
    store(d, dst, idb);
    // A move into DP or RP wins over the pointer steps of the same word.
    if (dst != DST_DP) {
        uint16_t low = d->dp & 15;
        if (dpl == 1) low = (low + 1) & 15;
        else if (dpl == 2) low = (low - 1) & 15;
        else if (dpl == 3) low = 0;
        d->dp = uint16_t(((d->dp & 0xF0) | low) ^ (dph_m << 4)) & 0xFF;
    }
    if (dst != DST_RP && rp_decrement) d->rp = (d->rp - 1) & 0x3FF;
}

void dsp1_op_load(Dsp1* d, uint32_t word) {
    if (!d) return;
    store(d, word & 15, uint16_t(word >> 6));
}

void dsp1_op_jump(Dsp1* d, uint32_t word) {
    if (!d) return;
    const unsigned brch = (word >> 13) & 0x1FF;
    const uint16_t na = (word >> 2) & 0x7FF;
    switch (brch) {
    case 0x000: d->pc = d->so & 0x7FF; return;
    case 0x100:
    case 0x101: d->pc = na; return;
    case 0x140:
    case 0x141:
        // Sixteen levels: the seventeenth call overwrites the oldest return address.
        d->stack[d->sp & 15] = d->pc;
        d->sp = (d->sp + 1) & 15;
        d->pc = na;
        return;
    default:
        if (condition(d, brch)) d->pc = na;
        return;
    }
}

void dsp1_step(Dsp1* d) {
    const uint32_t word = d->program_rom[d->pc & (kDsp1ProgramWords - 1)];
    d->pc = (d->pc + 1) & 0x7FF;
    switch (word >> 22 & 3) {
    case 0: dsp1_op_alu(d, word); break;
    case 1:
        dsp1_op_alu(d, word);
        d->sp = (d->sp - 1) & 15;
        d->pc = d->stack[d->sp] & 0x7FF;
        break;
    case 2: dsp1_op_jump(d, word); break;
    default: dsp1_op_load(d, word); break;
    }
    const int32_t product = int32_t(int16_t(d->k)) * int32_t(int16_t(d->l));
    d->m = uint16_t(product >> 15);
    d->n = uint16_t(uint32_t(product) << 1);
    d->instruction_count++;
}
