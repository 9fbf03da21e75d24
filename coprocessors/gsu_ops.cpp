// The GSU instruction set and the step that runs one opcode. Most opcodes name a register in their low nibble (Rn); the source
// and destination registers (Sreg, Dreg) are those chosen by FROM, TO and WITH, R0 otherwise.
// ALT1, ALT2 and ALT3 (both bits) select the alternative forms of an opcode. An instruction
// costs its fetch (and its operand fetches) and beyond that only the waits it makes and the
// plotter's and multiplier's time; register arithmetic is free.
#include "coprocessors/gsu.h"
#include "coprocessors/gsu_internal.h"

using namespace gsu;

namespace {

inline uint16_t sreg(const SuperFx* g) { return g->r[g->source].value; }
inline void dreg(SuperFx* g, uint16_t v) { write_reg(g, g->destination, v); }

inline bool flag(const SuperFx* g, uint16_t bit) { return (g->sfr & bit) != 0; }
inline void set_flag(SuperFx* g, uint16_t bit, bool on) {
    g->sfr = on ? uint16_t(g->sfr | bit) : uint16_t(g->sfr & ~bit);
}
inline void set_sz(SuperFx* g, uint16_t v) {
    set_flag(g, kGsuSfrS, v & 0x8000);
    set_flag(g, kGsuSfrZ, v == 0);
}

// The common ending of the register-to-register instructions: Dreg, S and Z, prefixes off.
inline void result(SuperFx* g, uint16_t v) {
    dreg(g, v);
    set_sz(g, v);
    reset_prefix(g);
}

// COLOR and GETC: POR bit 2 takes the value's high nibble into COLR's low one, bit 3 keeps
// COLR's high nibble; otherwise the whole byte is the colour.
inline void colour_rule(SuperFx* g, uint8_t v) {
    if (g->por & 0x04) g->colr = uint8_t((g->colr & 0xF0) | (v >> 4));
    else if (g->por & 0x08) g->colr = uint8_t((g->colr & 0xF0) | (v & 0x0F));
    else g->colr = v;
}

inline bool branch_taken(const SuperFx* g, uint8_t opcode) {
    const bool s = flag(g, kGsuSfrS), z = flag(g, kGsuSfrZ), cy = flag(g, kGsuSfrCy), ov = flag(g, kGsuSfrOv);
    switch (opcode) {
    case 0x05: return true;          // BRA
    case 0x06: return s == ov;       // BGE
    case 0x07: return s != ov;       // BLT
    case 0x08: return !z;            // BNE
    case 0x09: return z;             // BEQ
    case 0x0A: return !s;            // BPL
    case 0x0B: return s;             // BMI
    case 0x0C: return !cy;           // BCC
    case 0x0D: return cy;            // BCS
    case 0x0E: return !ov;           // BVC
    default: return ov;              // BVS
    }
}

}  // namespace

// Kept apart from superfx_execute so that the step gets it inline.
inline void execute(SuperFx* g, uint8_t op) {
    const unsigned n = op & 15;
    const unsigned alt = (g->sfr >> 8) & 3;   // 0 none, 1 ALT1, 2 ALT2, 3 ALT3
    const bool alt1 = alt & 1;
    switch (op >> 4) {
    case 0x0:
        switch (op) {
        case 0x00:   // STOP
            g->sfr &= uint16_t(~kGsuSfrGo);
            if (!(g->cfgr & 0x80)) {
                g->sfr |= kGsuSfrIrq;
                g->irq_line = 1;
            }
            trace_stop(g);
            g->pipeline = 0x01;
            reset_prefix(g);
            return;
        case 0x01: reset_prefix(g); return;   // NOP
        case 0x02: {                          // CACHE
            const uint16_t base = g->r[15].value & 0xFFF0;
            if (base != g->cbr) {
                g->cbr = base;
                invalidate_cache(g);
            }
            reset_prefix(g);
            return;
        }
        case 0x03: {   // LSR
            const uint16_t v = sreg(g);
            set_flag(g, kGsuSfrCy, v & 1);
            result(g, uint16_t(v >> 1));
            return;
        }
        case 0x04: {   // ROL
            const uint16_t v = sreg(g);
            const uint16_t r = uint16_t((v << 1) | (flag(g, kGsuSfrCy) ? 1 : 0));
            set_flag(g, kGsuSfrCy, v & 0x8000);
            result(g, r);
            return;
        }
        default: {   // branches: the delay slot runs either way; the prefixes stay
            const int8_t displacement = int8_t(fetch_next(g));
            if (branch_taken(g, op)) write_reg(g, 15, uint16_t(g->r[15].value + displacement));
            return;
        }
        }
    case 0x1:   // TO Rn; MOVE Rn, Sreg after WITH
        if (flag(g, kGsuSfrB)) {
            write_reg(g, n, sreg(g));
            reset_prefix(g);
        } else {
            g->destination = uint8_t(n);
        }
        return;
    case 0x2:   // WITH Rn
        g->source = g->destination = uint8_t(n);
        g->sfr |= kGsuSfrB;
        return;
    case 0x3:
        if (n <= 11) {   // STW (Rn); ALT1: STB (Rn)
            const uint16_t address = g->r[n].value;
            const uint16_t v = sreg(g);
            g->last_ram_address = address;
            superfx_queue_ram_write(g, address, uint8_t(v));
            if (!alt1) superfx_queue_ram_write(g, address ^ 1, uint8_t(v >> 8));
            reset_prefix(g);
            return;
        }
        if (n == 12) {   // LOOP
            const uint16_t count = uint16_t(g->r[12].value - 1);
            write_reg(g, 12, count);
            set_sz(g, count);
            if (count) write_reg(g, 15, g->r[13].value);
            reset_prefix(g);
            return;
        }
        // ALT1, ALT2, ALT3
        g->sfr |= n == 13 ? kGsuSfrAlt1 : n == 14 ? kGsuSfrAlt2 : uint16_t(kGsuSfrAlt1 | kGsuSfrAlt2);
        g->sfr &= uint16_t(~kGsuSfrB);
        return;
    case 0x4:
        if (n <= 11) {   // LDW (Rn); ALT1: LDB (Rn)
            const uint16_t address = g->r[n].value;
            g->last_ram_address = address;
            uint16_t v = superfx_ram_read(g, address);
            if (!alt1) v = uint16_t(v | superfx_ram_read(g, address ^ 1) << 8);
            dreg(g, v);
            reset_prefix(g);
            return;
        }
        switch (n) {
        case 12:   // PLOT; ALT1: RPIX
            if (alt1) superfx_rpix(g);
            else superfx_plot(g);
            return;
        case 13: {   // SWAP
            const uint16_t v = sreg(g);
            result(g, uint16_t(v >> 8 | v << 8));
            return;
        }
        case 14:   // COLOR; ALT1: CMODE
            if (alt1) g->por = sreg(g) & 0x1F;
            else colour_rule(g, uint8_t(sreg(g)));
            reset_prefix(g);
            return;
        default:   // NOT
            result(g, uint16_t(~sreg(g)));
            return;
        }
    case 0x5: {   // ADD Rn; ALT1 ADC Rn; ALT2 ADD #n; ALT3 ADC #n
        const uint32_t s = sreg(g);
        const uint32_t o = (alt & 2) ? n : g->r[n].value;
        const uint32_t u = s + o + ((alt1 && flag(g, kGsuSfrCy)) ? 1 : 0);
        set_flag(g, kGsuSfrOv, ~(o ^ s) & (o ^ u) & 0x8000);
        set_flag(g, kGsuSfrCy, u >= 0x10000);
        result(g, uint16_t(u));
        return;
    }
    case 0x6: {   // SUB Rn; ALT1 SBC Rn; ALT2 SUB #n; ALT3 CMP Rn
        const int32_t s = sreg(g);
        const int32_t o = alt == 2 ? int32_t(n) : int32_t(g->r[n].value);
        const int32_t v = s - o - ((alt == 1 && !flag(g, kGsuSfrCy)) ? 1 : 0);
        set_flag(g, kGsuSfrOv, (s ^ v) & (o ^ s) & 0x8000);
        set_flag(g, kGsuSfrCy, v >= 0);
        set_sz(g, uint16_t(v));
        if (alt != 3) dreg(g, uint16_t(v));
        reset_prefix(g);
        return;
    }
    case 0x7: {
        if (n == 0) {   // MERGE
            const uint16_t v = uint16_t((g->r[7].value & 0xFF00) | (g->r[8].value >> 8));
            set_flag(g, kGsuSfrOv, v & 0xC0C0);
            set_flag(g, kGsuSfrS, v & 0x8080);
            set_flag(g, kGsuSfrCy, v & 0xE0E0);
            set_flag(g, kGsuSfrZ, v & 0xF0F0);
            dreg(g, v);
            reset_prefix(g);
            return;
        }
        // AND Rn; ALT1 BIC Rn; ALT2 AND #n; ALT3 BIC #n
        const uint16_t o = (alt & 2) ? uint16_t(n) : g->r[n].value;
        result(g, uint16_t(sreg(g) & (alt1 ? ~o : o)));
        return;
    }
    case 0x8: {   // MULT Rn; ALT1 UMULT Rn; ALT2 MULT #n; ALT3 UMULT #n
        const uint8_t o = (alt & 2) ? uint8_t(n) : uint8_t(g->r[n].value);
        const uint8_t s = uint8_t(sreg(g));
        const uint16_t p = alt1 ? uint16_t(s * o) : uint16_t(int16_t(int8_t(s) * int8_t(o)));
        if (!(g->cfgr & 0x20)) spend(g, hit_cost(g));
        result(g, p);
        return;
    }
    case 0x9:
        switch (n) {
        case 0x0: {   // SBK
            const uint16_t v = sreg(g);
            superfx_queue_ram_write(g, g->last_ram_address, uint8_t(v));
            superfx_queue_ram_write(g, g->last_ram_address ^ 1, uint8_t(v >> 8));
            reset_prefix(g);
            return;
        }
        case 0x1:
        case 0x2:
        case 0x3:
        case 0x4:   // LINK #n
            write_reg(g, 11, uint16_t(g->r[15].value + n));
            reset_prefix(g);
            return;
        case 0x5:   // SEX
            result(g, uint16_t(int16_t(int8_t(sreg(g)))));
            return;
        case 0x6: {   // ASR; ALT1: DIV2
            const uint16_t v = sreg(g);
            set_flag(g, kGsuSfrCy, v & 1);
            uint16_t r = uint16_t(int16_t(v) >> 1);
            if (alt1 && v == 0xFFFF) r = 0;
            result(g, r);
            return;
        }
        case 0x7: {   // ROR
            const uint16_t v = sreg(g);
            const uint16_t r = uint16_t((flag(g, kGsuSfrCy) ? 0x8000 : 0) | (v >> 1));
            set_flag(g, kGsuSfrCy, v & 1);
            result(g, r);
            return;
        }
        case 0xE: {   // LOB
            const uint16_t v = sreg(g) & 0xFF;
            dreg(g, v);
            set_flag(g, kGsuSfrS, v & 0x80);
            set_flag(g, kGsuSfrZ, v == 0);
            reset_prefix(g);
            return;
        }
        case 0xF: {   // FMULT; ALT1: LMULT
            const int32_t p = int32_t(int16_t(sreg(g))) * int32_t(int16_t(g->r[6].value));
            const uint32_t u = uint32_t(p);
            // LMULT writes the low word to R4 before the high word reaches the destination, so
            // with R4 as the destination the high word is what R4 keeps.
            if (alt1) write_reg(g, 4, uint16_t(u));
            dreg(g, uint16_t(u >> 16));
            set_flag(g, kGsuSfrS, p < 0);
            set_flag(g, kGsuSfrZ, (u >> 16) == 0);
            set_flag(g, kGsuSfrCy, u & 0x8000);
            spend(g, ((g->cfgr & 0x20) ? 3u : 7u) * hit_cost(g));
            reset_prefix(g);
            return;
        }
        default:   // $98-$9D: JMP Rn; ALT1: LJMP Rn
            if (alt1) {
                const uint16_t target = sreg(g);
                g->pbr = g->r[n].value & 0x7F;
                write_reg(g, 15, target);
                g->cbr = target & 0xFFF0;
                invalidate_cache(g);
            } else {
                write_reg(g, 15, g->r[n].value);
            }
            reset_prefix(g);
            return;
        }
    case 0xA:
        if (alt1) {   // LMS Rn, (yy): a word at twice the operand byte
            const uint16_t a = uint16_t(fetch_next(g) << 1);
            g->last_ram_address = a;
            const uint16_t lo = superfx_ram_read(g, a);
            const uint16_t hi = superfx_ram_read(g, uint16_t(a + 1));
            write_reg(g, n, uint16_t(lo | hi << 8));
        } else if (alt == 2) {   // SMS (yy), Rn
            const uint16_t a = uint16_t(fetch_next(g) << 1);
            const uint16_t v = g->r[n].value;
            g->last_ram_address = a;
            superfx_queue_ram_write(g, a, uint8_t(v));
            superfx_queue_ram_write(g, a ^ 1, uint8_t(v >> 8));
        } else {   // IBT Rn, #s
            write_reg(g, n, uint16_t(int16_t(int8_t(fetch_next(g)))));
        }
        reset_prefix(g);
        return;
    case 0xB:   // FROM Rn; MOVES Dreg, Rn after WITH
        if (flag(g, kGsuSfrB)) {
            const uint16_t v = g->r[n].value;
            dreg(g, v);
            set_flag(g, kGsuSfrOv, v & 0x80);
            set_sz(g, v);
            reset_prefix(g);
        } else {
            g->source = uint8_t(n);
        }
        return;
    case 0xC: {
        if (n == 0) {   // HIB
            const uint16_t v = sreg(g) >> 8;
            dreg(g, v);
            set_flag(g, kGsuSfrS, v & 0x80);
            set_flag(g, kGsuSfrZ, v == 0);
            reset_prefix(g);
            return;
        }
        // OR Rn; ALT1 XOR Rn; ALT2 OR #n; ALT3 XOR #n
        const uint16_t o = (alt & 2) ? uint16_t(n) : g->r[n].value;
        result(g, alt1 ? uint16_t(sreg(g) ^ o) : uint16_t(sreg(g) | o));
        return;
    }
    case 0xD:
        if (n < 15) {   // INC Rn
            const uint16_t v = uint16_t(g->r[n].value + 1);
            write_reg(g, n, v);
            set_sz(g, v);
            reset_prefix(g);
            return;
        }
        // GETC (plain or ALT1); ALT2 RAMB; ALT3 ROMB
        if (alt == 2) {
            wait_ram_write(g);
            g->rambr = sreg(g) & 1;
        } else if (alt == 3) {
            wait_rom_buffer(g);
            g->rombr = sreg(g) & 0x7F;
        } else {
            wait_rom_buffer(g);
            colour_rule(g, g->rom_buffer);
        }
        reset_prefix(g);
        return;
    case 0xE:
        if (n < 15) {   // DEC Rn
            const uint16_t v = uint16_t(g->r[n].value - 1);
            write_reg(g, n, v);
            set_sz(g, v);
            reset_prefix(g);
            return;
        }
        {   // GETB; ALT1 GETBH; ALT2 GETBL; ALT3 GETBS
            wait_rom_buffer(g);
            const uint16_t b = g->rom_buffer;
            const uint16_t s = sreg(g);
            uint16_t v = b;
            if (alt == 1) v = uint16_t(b << 8 | (s & 0xFF));
            else if (alt == 2) v = uint16_t((s & 0xFF00) | b);
            else if (alt == 3) v = uint16_t(int16_t(int8_t(b)));
            dreg(g, v);
            reset_prefix(g);
            return;
        }
    default: {   // $F0-$FF
        const uint16_t lo = fetch_next(g);
        const uint16_t word = uint16_t(lo | fetch_next(g) << 8);
        if (alt1) {   // LM Rn, (xx)
            g->last_ram_address = word;
            const uint16_t v = superfx_ram_read(g, word);
            write_reg(g, n, uint16_t(v | superfx_ram_read(g, word ^ 1) << 8));
        } else if (alt == 2) {   // SM (xx), Rn
            const uint16_t v = g->r[n].value;
            g->last_ram_address = word;
            superfx_queue_ram_write(g, word, uint8_t(v));
            superfx_queue_ram_write(g, word ^ 1, uint8_t(v >> 8));
        } else {   // IWT Rn, #nn
            write_reg(g, n, word);
        }
        reset_prefix(g);
        return;
    }
    }
}

void superfx_execute(SuperFx* g, uint8_t opcode) { execute(g, opcode); }

// One step: the opcode in the pipeline runs while the next byte is fetched; R15 moves on unless
// the instruction wrote it, and a write of R14 starts the ROM buffer after the instruction.
void superfx_step(SuperFx* g) {
    if (!(g->sfr & kGsuSfrGo)) {
        spend(g, kGsuIdleCycles);
        return;
    }
    g->current_pc = uint32_t(g->pbr) << 16 | g->r[15].value;
    const uint8_t opcode = g->pipeline;
    g->pipeline = fetch(g, g->r[15].value);
    g->r[15].written = 0;
    execute(g, opcode);
    if (g->r[14].written) {
        g->sfr |= kGsuSfrR;
        g->rom_buffer_countdown = bus_cost(g);
        g->r[14].written = 0;
    }
    if (!g->r[15].written) g->r[15].value++;
    g->r[15].written = 0;
}
