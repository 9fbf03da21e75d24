// The SPC700: its instruction step on the APU bus, PSW packing, division, the trace
// of the diagnostic switches and its state block.
#include "sound/spc700.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/switches.h"
#include "base/savestate_stream.h"
#include "sound/apu_bus.h"
#include "base/log.h"

// Base cycles per opcode; a taken conditional branch adds 2.
const uint8_t kSpcBaseCycles[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // A
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // B
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // C
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,   // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // E
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // F
};

uint8_t spc_pack_psw(const Spc700* s) {
    return (uint8_t)((s->flag_n << 7) | (s->flag_v << 6) | (s->flag_p << 5) | (s->flag_b << 4) |
                     (s->flag_h << 3) | (s->flag_i << 2) | (s->flag_z << 1) | s->flag_c);
}

void spc_unpack_psw(Spc700* s, uint8_t p) {
    s->flag_n = (p >> 7) & 1;
    s->flag_v = (p >> 6) & 1;
    s->flag_p = (p >> 5) & 1;
    s->flag_b = (p >> 4) & 1;
    s->flag_h = (p >> 3) & 1;
    s->flag_i = (p >> 2) & 1;
    s->flag_z = (p >> 1) & 1;
    s->flag_c = p & 1;
}

// ---- halt trace ("VELKOR_SPC_TRACE": on whenever the variable exists) ----
namespace {

struct SpcTraceEntry {
    uint16_t address;
    uint8_t opcode;
};

struct SpcTrace {
    int state = -1;  // -1 not read, 0 off, 1 on
    SpcTraceEntry* ring = nullptr;   // 65536 entries
    uint16_t write = 0;
    uint32_t count = 0;
};

SpcTrace g_trace;

// The switch is looked up once, by the first run of instructions.
[[gnu::noinline]] bool trace_first_look() {
    static EnvSwitch sw{"VELKOR_SPC_TRACE"};
    g_trace.state = env_switch_present(&sw) ? 1 : 0;
    if (g_trace.state) {
        g_trace.ring = static_cast<SpcTraceEntry*>(calloc(65536, sizeof(SpcTraceEntry)));
        if (!g_trace.ring) g_trace.state = 0;
    }
    return g_trace.state == 1;
}

// Asked once per run of instructions, not per instruction.
inline bool trace_on() { return g_trace.state < 0 ? trace_first_look() : g_trace.state == 1; }

void trace_record(uint16_t address, uint8_t opcode) {
    g_trace.ring[g_trace.write] = {address, opcode};
    g_trace.write++;
    if (g_trace.count < 65536) g_trace.count++;
}

void trace_halt_report(uint16_t address, uint8_t opcode) {
    log_debug("spc700", "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", address,
              opcode, opcode == 0xEF ? "SLEEP" : "STOP", g_trace.count);
    uint32_t n = g_trace.count;
    uint16_t start = (uint16_t)(g_trace.write - n);
    for (uint32_t i = 0; i < n; i++) {
        const SpcTraceEntry& e = g_trace.ring[(uint16_t)(start + i)];
        log_debug("spc700", "[spc] %04x: %02x\n", e.address, e.opcode);
    }
    g_trace.count = 0;
}

// ---- the core, over a bus type ----
//
// Each instruction walks its bus cycles in the hardware's order: `cyc` is the cycle of the
// instruction the next access falls on, and every read, write and idle cycle moves it on.
// The bus is told the cycle of each access, so a register with a clock of its own (the APU's
// timers) is read or written exactly where the instruction touches it. The count at the end
// is the instruction's length.

struct ApuBusAccess {
    Apu* apu;
    uint64_t start;     // the APU cycle the instruction began on
    [[gnu::always_inline]] void begin(uint64_t cycle) { start = cycle; }
    [[gnu::always_inline]] uint8_t read(uint16_t a, uint8_t cycle) const {
        return apu_bus_read(apu, a, start + cycle);
    }
    [[gnu::always_inline]] void write(uint16_t a, uint8_t v, uint8_t cycle) const {
        apu_bus_write(apu, a, v, start + cycle);
    }
};

struct HookBusAccess {
    const SpcBusHooks* hooks;
    void begin(uint64_t) {}
    uint8_t read(uint16_t a, uint8_t cycle) const { return hooks->read(hooks->ctx, a, cycle); }
    void write(uint16_t a, uint8_t v, uint8_t cycle) const { hooks->write(hooks->ctx, a, v, cycle); }
};

template <class Bus>
struct Core {
    Spc700* s;
    Bus bus;
    uint16_t pc;            // the program counter, held here while instructions run
    uint8_t cyc = 0;
    uint64_t stop = 0;      // instructions run while they begin before this cycle

    // Every helper is forced inline: the core's speed depends on them vanishing into the
    // opcode bodies.
    [[gnu::always_inline]] uint8_t rd(uint16_t a) { return bus.read(a, cyc++); }
    [[gnu::always_inline]] void wr(uint16_t a, uint8_t v) { bus.write(a, v, cyc++); }
    [[gnu::always_inline]] void idle(int n = 1) { cyc = (uint8_t)(cyc + n); }
    [[gnu::always_inline]] uint8_t fetch() { return rd(pc++); }
    [[gnu::always_inline]] uint16_t fetch16() {
        uint8_t lo = fetch();
        return (uint16_t)(lo | (fetch() << 8));
    }
    [[gnu::always_inline]] uint16_t page() const { return s->flag_p ? 0x100 : 0; }
    [[gnu::always_inline]] uint16_t dp(uint8_t off) const { return (uint16_t)(page() | off); }
    // Operand addresses. The indexed forms spend one idle cycle adding the index.
    [[gnu::always_inline]] uint16_t dp_addr() { return dp(fetch()); }
    [[gnu::always_inline]] uint16_t dpx_addr() { uint8_t off = fetch(); idle(); return dp((uint8_t)(off + s->x)); }
    [[gnu::always_inline]] uint16_t dpy_addr() { uint8_t off = fetch(); idle(); return dp((uint8_t)(off + s->y)); }
    [[gnu::always_inline]] uint16_t abs_addr() { return fetch16(); }
    [[gnu::always_inline]] uint16_t absx_addr() { uint16_t a = fetch16(); idle(); return (uint16_t)(a + s->x); }
    [[gnu::always_inline]] uint16_t absy_addr() { uint16_t a = fetch16(); idle(); return (uint16_t)(a + s->y); }
    [[gnu::always_inline]] uint16_t ind_x() { return dp(s->x); }
    [[gnu::always_inline]] uint16_t ind_y() { return dp(s->y); }
    [[gnu::always_inline]] uint16_t dp_word(uint8_t off) {
        uint8_t lo = rd(dp(off));
        return (uint16_t)(lo | (rd(dp((uint8_t)(off + 1))) << 8));
    }
    // The 16-bit reads of ADDW, SUBW and MOVW YA spend an idle cycle between the two bytes.
    [[gnu::always_inline]] uint16_t dp_word_slow(uint8_t off) {
        uint8_t lo = rd(dp(off));
        idle();
        return (uint16_t)(lo | (rd(dp((uint8_t)(off + 1))) << 8));
    }
    [[gnu::always_inline]] uint16_t idx_ind_addr() {                                                   // [dp+X]
        uint8_t off = fetch();
        idle();
        return dp_word((uint8_t)(off + s->x));
    }
    // [dp]+Y: a read adds Y while the pointer is fetched, a store after it.
    [[gnu::always_inline]] uint16_t ind_idx_addr_read() {
        uint8_t off = fetch();
        idle();
        return (uint16_t)(dp_word(off) + s->y);
    }
    [[gnu::always_inline]] uint16_t ind_idx_addr_store() {
        uint16_t a = dp_word(fetch());
        idle();
        return (uint16_t)(a + s->y);
    }

    [[gnu::always_inline]] void nz(uint8_t v) {
        s->flag_n = v >> 7;
        s->flag_z = v == 0;
    }
    [[gnu::always_inline]] void nz16(uint16_t v) {
        s->flag_n = v >> 15;
        s->flag_z = v == 0;
    }

    [[gnu::always_inline]] void push(uint8_t v) {
        wr((uint16_t)(0x100 | s->sp), v);
        s->sp--;
    }
    [[gnu::always_inline]] uint8_t pop() {
        s->sp++;
        return rd((uint16_t)(0x100 | s->sp));
    }
    [[gnu::always_inline]] void push16(uint16_t v) {
        push((uint8_t)(v >> 8));
        push((uint8_t)v);
    }
    [[gnu::always_inline]] uint16_t pop16() {
        uint8_t lo = pop();
        return (uint16_t)(lo | (pop() << 8));
    }
    [[gnu::always_inline]] uint16_t read_vector(uint16_t v) {
        uint8_t lo = rd(v);
        return (uint16_t)(lo | (rd((uint16_t)(v + 1)) << 8));
    }

    // arithmetic family
    [[gnu::always_inline]] uint8_t op_or(uint8_t a, uint8_t b) { uint8_t r = a | b; nz(r); return r; }
    [[gnu::always_inline]] uint8_t op_and(uint8_t a, uint8_t b) { uint8_t r = a & b; nz(r); return r; }
    [[gnu::always_inline]] uint8_t op_eor(uint8_t a, uint8_t b) { uint8_t r = a ^ b; nz(r); return r; }
    [[gnu::always_inline]] uint8_t op_cmp(uint8_t a, uint8_t b) {
        int r = a - b;
        s->flag_c = r >= 0;
        nz((uint8_t)r);
        return a;
    }
    [[gnu::always_inline]] uint8_t op_adc(uint8_t a, uint8_t b) {
        int r = a + b + s->flag_c;
        s->flag_c = r > 0xFF;
        s->flag_h = ((a ^ b ^ r) & 0x10) != 0;
        s->flag_v = (~(a ^ b) & (a ^ r) & 0x80) != 0;
        nz((uint8_t)r);
        return (uint8_t)r;
    }
    [[gnu::always_inline]] uint8_t op_sbc(uint8_t a, uint8_t b) { return op_adc(a, (uint8_t)~b); }
    [[gnu::always_inline]] uint8_t op_asl(uint8_t v) { s->flag_c = v >> 7; v = (uint8_t)(v << 1); nz(v); return v; }
    [[gnu::always_inline]] uint8_t op_lsr(uint8_t v) { s->flag_c = v & 1; v >>= 1; nz(v); return v; }
    [[gnu::always_inline]] uint8_t op_rol(uint8_t v) {
        uint8_t c = s->flag_c;
        s->flag_c = v >> 7;
        v = (uint8_t)((v << 1) | c);
        nz(v);
        return v;
    }
    [[gnu::always_inline]] uint8_t op_ror(uint8_t v) {
        uint8_t c = s->flag_c;
        s->flag_c = v & 1;
        v = (uint8_t)((v >> 1) | (c << 7));
        nz(v);
        return v;
    }
    [[gnu::always_inline]] uint8_t op_inc(uint8_t v) { v++; nz(v); return v; }
    [[gnu::always_inline]] uint8_t op_dec(uint8_t v) { v--; nz(v); return v; }
    // The read-modify-write group of columns B and C: the row pair picks the operation.
    [[gnu::always_inline]] uint8_t shift_op(int which, uint8_t v) {
        switch (which) {
        case 0: return op_asl(v);
        case 1: return op_rol(v);
        case 2: return op_lsr(v);
        case 3: return op_ror(v);
        case 4: return op_dec(v);
        default: return op_inc(v);
        }
    }

    [[gnu::always_inline]] uint8_t alu(int which, uint8_t a, uint8_t b) {
        switch (which) {
        case 0: return op_or(a, b);
        case 1: return op_and(a, b);
        case 2: return op_eor(a, b);
        case 3: return op_cmp(a, b);
        case 4: return op_adc(a, b);
        default: return op_sbc(a, b);
        }
    }

    // The displacement is the branch's last read; a taken branch spends two idle cycles.
    [[gnu::always_inline]] void branch(bool taken) {
        int8_t rel = (int8_t)fetch();
        if (taken) {
            pc = (uint16_t)(pc + rel);
            idle(2);
        }
    }
    // mem.bit operand: 13-bit address, bit number in the top 3 bits
    [[gnu::always_inline]] void membit(uint16_t* addr, int* bit) {
        uint16_t w = fetch16();
        *addr = w & 0x1FFF;
        *bit = w >> 13;
    }
    [[gnu::always_inline]] uint16_t ya() const { return (uint16_t)((s->y << 8) | s->a); }
    [[gnu::always_inline]] void set_ya(uint16_t v) { s->a = (uint8_t)v; s->y = (uint8_t)(v >> 8); }

    [[gnu::always_inline]] void step(uint8_t op);
};

// DIV YA, X. While the quotient fits in 9 bits (Y < 2X) it is the plain division; beyond
// that the hardware's shift-subtract divider leaves A = 255 - (YA - 512X) / (256 - X) and
// Y = X + (YA - 512X) mod (256 - X), which covers X = 0 too. V and H come from the inputs.
[[gnu::always_inline]] inline void spc_divide(Spc700* c) {
    const uint32_t ya = (uint32_t)(c->y << 8) | c->a;
    const uint32_t x = c->x;
    c->flag_v = c->y >= x;
    c->flag_h = (c->y & 15) >= (x & 15);
    if (c->y < 2 * x) {
        c->a = (uint8_t)(ya / x);
        c->y = (uint8_t)(ya % x);
    } else {
        const uint32_t over = ya - 512 * x;
        c->a = (uint8_t)(255 - over / (256 - x));
        c->y = (uint8_t)(x + over % (256 - x));
    }
    c->flag_n = c->a >> 7;
    c->flag_z = c->a == 0;
}

template <class Bus>
[[gnu::always_inline]] inline void Core<Bus>::step(uint8_t op) {
    Spc700* c = s;
    const uint8_t hi = op >> 4;
    switch (op) {
    // ---- column 0: branches and flag instructions ----
    case 0x00: idle(); break;                               // NOP
    case 0x10: branch(!c->flag_n); break;                   // BPL
    case 0x30: branch(c->flag_n); break;                    // BMI
    case 0x50: branch(!c->flag_v); break;                   // BVC
    case 0x70: branch(c->flag_v); break;                    // BVS
    case 0x90: branch(!c->flag_c); break;                   // BCC
    case 0xB0: branch(c->flag_c); break;                    // BCS
    case 0xD0: branch(!c->flag_z); break;                   // BNE
    case 0xF0: branch(c->flag_z); break;                    // BEQ
    case 0x20: idle(); c->flag_p = 0; break;                // CLRP
    case 0x40: idle(); c->flag_p = 1; break;                // SETP
    case 0x60: idle(); c->flag_c = 0; break;                // CLRC
    case 0x80: idle(); c->flag_c = 1; break;                // SETC
    // EI and DI spend two internal cycles; the core has no interrupt input, so the flag has
    // nothing else to act on.
    case 0xA0: idle(2); c->flag_i = 1; break;               // EI
    case 0xC0: idle(2); c->flag_i = 0; break;               // DI
    case 0xE0: idle(); c->flag_v = 0; c->flag_h = 0; break; // CLRV

    // ---- column 1: TCALL n ----
    case 0x01: case 0x11: case 0x21: case 0x31: case 0x41: case 0x51: case 0x61: case 0x71:
    case 0x81: case 0x91: case 0xA1: case 0xB1: case 0xC1: case 0xD1: case 0xE1: case 0xF1: {
        rd(pc);                                          // the byte after the opcode, unused
        idle();
        push16(pc);
        idle();
        pc = read_vector((uint16_t)(0xFFDE - 2 * hi));
        break;
    }

    // ---- column 2: SET1 / CLR1 dp.bit ----
    case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52: case 0x62: case 0x72:
    case 0x82: case 0x92: case 0xA2: case 0xB2: case 0xC2: case 0xD2: case 0xE2: case 0xF2: {
        uint16_t a = dp_addr();
        uint8_t v = rd(a);
        uint8_t mask = (uint8_t)(1 << (hi >> 1));
        wr(a, (hi & 1) ? (uint8_t)(v & ~mask) : (uint8_t)(v | mask));
        break;
    }

    // ---- column 3: BBS / BBC dp.bit, rel ----
    case 0x03: case 0x13: case 0x23: case 0x33: case 0x43: case 0x53: case 0x63: case 0x73:
    case 0x83: case 0x93: case 0xA3: case 0xB3: case 0xC3: case 0xD3: case 0xE3: case 0xF3: {
        uint8_t v = rd(dp_addr());
        idle();
        bool set = (v >> (hi >> 1)) & 1;
        branch((hi & 1) ? !set : set);
        break;
    }

    // ---- columns 4-7, A op memory (OR AND EOR CMP ADC SBC) and MOV ----
    case 0x04: case 0x24: case 0x44: case 0x64: case 0x84: case 0xA4:
        c->a = alu(hi >> 1, c->a, rd(dp_addr())); break;
    case 0x14: case 0x34: case 0x54: case 0x74: case 0x94: case 0xB4:
        c->a = alu(hi >> 1, c->a, rd(dpx_addr())); break;
    case 0x05: case 0x25: case 0x45: case 0x65: case 0x85: case 0xA5:
        c->a = alu(hi >> 1, c->a, rd(abs_addr())); break;
    case 0x15: case 0x35: case 0x55: case 0x75: case 0x95: case 0xB5:
        c->a = alu(hi >> 1, c->a, rd(absx_addr())); break;
    case 0x06: case 0x26: case 0x46: case 0x66: case 0x86: case 0xA6:
        idle(); c->a = alu(hi >> 1, c->a, rd(ind_x())); break;
    case 0x16: case 0x36: case 0x56: case 0x76: case 0x96: case 0xB6:
        c->a = alu(hi >> 1, c->a, rd(absy_addr())); break;
    case 0x07: case 0x27: case 0x47: case 0x67: case 0x87: case 0xA7:
        c->a = alu(hi >> 1, c->a, rd(idx_ind_addr())); break;
    case 0x17: case 0x37: case 0x57: case 0x77: case 0x97: case 0xB7:
        c->a = alu(hi >> 1, c->a, rd(ind_idx_addr_read())); break;

    // stores of A read the destination first, then write it
    case 0xC4: { uint16_t a = dp_addr(); rd(a); wr(a, c->a); break; }
    case 0xD4: { uint16_t a = dpx_addr(); rd(a); wr(a, c->a); break; }
    case 0xC5: { uint16_t a = abs_addr(); rd(a); wr(a, c->a); break; }
    case 0xD5: { uint16_t a = absx_addr(); rd(a); wr(a, c->a); break; }
    case 0xC6: { idle(); uint16_t a = ind_x(); rd(a); wr(a, c->a); break; }
    case 0xD6: { uint16_t a = absy_addr(); rd(a); wr(a, c->a); break; }
    case 0xC7: { uint16_t a = idx_ind_addr(); rd(a); wr(a, c->a); break; }
    case 0xD7: { uint16_t a = ind_idx_addr_store(); rd(a); wr(a, c->a); break; }

    case 0xE4: c->a = rd(dp_addr()); nz(c->a); break;
    case 0xF4: c->a = rd(dpx_addr()); nz(c->a); break;
    case 0xE5: c->a = rd(abs_addr()); nz(c->a); break;
    case 0xF5: c->a = rd(absx_addr()); nz(c->a); break;
    case 0xE6: idle(); c->a = rd(ind_x()); nz(c->a); break;
    case 0xF6: c->a = rd(absy_addr()); nz(c->a); break;
    case 0xE7: c->a = rd(idx_ind_addr()); nz(c->a); break;
    case 0xF7: c->a = rd(ind_idx_addr_read()); nz(c->a); break;

    // ---- column 8 ----
    case 0x08: case 0x28: case 0x48: case 0x68: case 0x88: case 0xA8:
        c->a = alu(hi >> 1, c->a, fetch()); break;
    case 0x18: case 0x38: case 0x58: case 0x78: case 0x98: case 0xB8: {   // op dp, #imm
        uint8_t imm = fetch();
        uint16_t a = dp_addr();
        uint8_t r = alu(hi >> 1, rd(a), imm);
        if (op != 0x78) wr(a, r);
        else idle();
        break;
    }
    case 0xC8: op_cmp(c->x, fetch()); break;                 // CMP X, #imm
    case 0xD8: { uint16_t a = dp_addr(); rd(a); wr(a, c->x); break; }   // MOV dp, X
    case 0xE8: c->a = fetch(); nz(c->a); break;             // MOV A, #imm
    case 0xF8: c->x = rd(dp_addr()); nz(c->x); break;       // MOV X, dp

    // ---- column 9 ----
    case 0x09: case 0x29: case 0x49: case 0x69: case 0x89: case 0xA9: {   // op dp(d), dp(s)
        uint8_t src = rd(dp_addr());
        uint16_t a = dp_addr();
        uint8_t r = alu(hi >> 1, rd(a), src);
        if (op != 0x69) wr(a, r);
        else idle();
        break;
    }
    case 0x19: case 0x39: case 0x59: case 0x79: case 0x99: case 0xB9: {   // op (X), (Y)
        idle();
        uint8_t src = rd(ind_y());
        uint16_t a = ind_x();
        uint8_t r = alu(hi >> 1, rd(a), src);
        if (op != 0x79) wr(a, r);
        else idle();
        break;
    }
    case 0xC9: { uint16_t a = abs_addr(); rd(a); wr(a, c->x); break; }  // MOV abs, X
    case 0xD9: { uint16_t a = dpy_addr(); rd(a); wr(a, c->x); break; }  // MOV dp+Y, X
    case 0xE9: c->x = rd(abs_addr()); nz(c->x); break;      // MOV X, abs
    case 0xF9: c->x = rd(dpy_addr()); nz(c->x); break;      // MOV X, dp+Y

    // ---- column A ----
    case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: {
        uint16_t a; int bit;
        membit(&a, &bit);
        uint8_t b = (rd(a) >> bit) & 1;
        switch (op) {
        case 0x0A: c->flag_c |= b; idle(); break;           // OR1 C, m.b
        case 0x2A: c->flag_c |= b ^ 1; idle(); break;       // OR1 C, /m.b
        case 0x4A: c->flag_c &= b; break;                   // AND1 C, m.b
        case 0x6A: c->flag_c &= b ^ 1; break;               // AND1 C, /m.b
        case 0x8A: c->flag_c ^= b; idle(); break;           // EOR1 C, m.b
        default: c->flag_c = b; break;                      // MOV1 C, m.b
        }
        break;
    }
    case 0xCA: {                                            // MOV1 m.b, C
        uint16_t a; int bit;
        membit(&a, &bit);
        uint8_t v = rd(a);
        idle();
        v = (uint8_t)((v & ~(1 << bit)) | (c->flag_c << bit));
        wr(a, v);
        break;
    }
    case 0xEA: {                                            // NOT1 m.b
        uint16_t a; int bit;
        membit(&a, &bit);
        wr(a, (uint8_t)(rd(a) ^ (1 << bit)));
        break;
    }
    case 0x1A: case 0x3A: {                                 // DECW / INCW dp
        // Low byte read and written back before the high byte is read.
        uint8_t off = fetch();
        const int delta = op == 0x3A ? 1 : -1;
        uint16_t lo_addr = dp(off), hi_addr = dp((uint8_t)(off + 1));
        uint8_t lo = rd(lo_addr);
        uint8_t new_lo = (uint8_t)(lo + delta);
        wr(lo_addr, new_lo);
        uint8_t h = rd(hi_addr);
        uint16_t v = (uint16_t)(((h << 8) | lo) + delta);
        wr(hi_addr, (uint8_t)(v >> 8));
        nz16(v);
        break;
    }
    case 0x5A: {                                            // CMPW YA, dp
        uint16_t w = dp_word(fetch());
        int r = ya() - w;
        c->flag_c = r >= 0;
        nz16((uint16_t)r);
        break;
    }
    case 0x7A: {                                            // ADDW YA, dp
        uint16_t w = dp_word_slow(fetch());
        uint16_t y = ya();
        int r = y + w;
        c->flag_c = r > 0xFFFF;
        c->flag_h = ((y ^ w ^ r) & 0x1000) != 0;
        c->flag_v = (~(y ^ w) & (y ^ r) & 0x8000) != 0;
        set_ya((uint16_t)r);
        nz16((uint16_t)r);
        break;
    }
    case 0x9A: {                                            // SUBW YA, dp
        uint16_t w = dp_word_slow(fetch());
        uint16_t y = ya();
        int r = y - w;
        c->flag_c = r >= 0;
        c->flag_h = ((y ^ w ^ r) & 0x1000) == 0;
        c->flag_v = ((y ^ w) & (y ^ r) & 0x8000) != 0;
        set_ya((uint16_t)r);
        nz16((uint16_t)r);
        break;
    }
    case 0xBA: {                                            // MOVW YA, dp
        uint16_t w = dp_word_slow(fetch());
        set_ya(w);
        nz16(w);
        break;
    }
    case 0xDA: {                                            // MOVW dp, YA: read low once
        uint8_t off = fetch();
        rd(dp(off));
        wr(dp(off), c->a);
        wr(dp((uint8_t)(off + 1)), c->y);
        break;
    }
    case 0xFA: {                                            // MOV dp(d), dp(s): no dummy read
        uint8_t v = rd(dp_addr());
        wr(dp_addr(), v);
        break;
    }

    // ---- column B ----
    case 0x0B: case 0x2B: case 0x4B: case 0x6B: case 0x8B: case 0xAB:
    case 0x1B: case 0x3B: case 0x5B: case 0x7B: case 0x9B: case 0xBB: {
        uint16_t a = (hi & 1) ? dpx_addr() : dp_addr();
        wr(a, shift_op(hi >> 1, rd(a)));
        break;
    }
    case 0xCB: { uint16_t a = dp_addr(); rd(a); wr(a, c->y); break; }   // MOV dp, Y
    case 0xDB: { uint16_t a = dpx_addr(); rd(a); wr(a, c->y); break; }  // MOV dp+X, Y
    case 0xEB: c->y = rd(dp_addr()); nz(c->y); break;
    case 0xFB: c->y = rd(dpx_addr()); nz(c->y); break;

    // ---- column C ----
    case 0x0C: case 0x2C: case 0x4C: case 0x6C: case 0x8C: case 0xAC: {
        uint16_t a = abs_addr();
        wr(a, shift_op(hi >> 1, rd(a)));
        break;
    }
    case 0x1C: idle(); c->a = op_asl(c->a); break;
    case 0x3C: idle(); c->a = op_rol(c->a); break;
    case 0x5C: idle(); c->a = op_lsr(c->a); break;
    case 0x7C: idle(); c->a = op_ror(c->a); break;
    case 0x9C: idle(); c->a = op_dec(c->a); break;
    case 0xBC: idle(); c->a = op_inc(c->a); break;
    case 0xCC: { uint16_t a = abs_addr(); rd(a); wr(a, c->y); break; }  // MOV abs, Y
    case 0xDC: idle(); c->y = op_dec(c->y); break;
    case 0xEC: c->y = rd(abs_addr()); nz(c->y); break;
    case 0xFC: idle(); c->y = op_inc(c->y); break;

    // ---- column D ----
    case 0x0D: idle(); push(spc_pack_psw(c)); idle(); break;
    case 0x2D: idle(); push(c->a); idle(); break;
    case 0x4D: idle(); push(c->x); idle(); break;
    case 0x6D: idle(); push(c->y); idle(); break;
    case 0x1D: idle(); c->x = op_dec(c->x); break;
    case 0x3D: idle(); c->x = op_inc(c->x); break;
    case 0x5D: idle(); c->x = c->a; nz(c->x); break;
    case 0x7D: idle(); c->a = c->x; nz(c->a); break;
    case 0x8D: c->y = fetch(); nz(c->y); break;
    case 0x9D: idle(); c->x = c->sp; nz(c->x); break;
    case 0xAD: op_cmp(c->y, fetch()); break;
    case 0xBD: idle(); c->sp = c->x; break;
    case 0xCD: c->x = fetch(); nz(c->x); break;
    case 0xDD: idle(); c->a = c->y; nz(c->a); break;
    case 0xED: idle(2); c->flag_c ^= 1; break;              // NOTC
    case 0xFD: idle(); c->y = c->a; nz(c->y); break;

    // ---- column E ----
    case 0x0E: case 0x4E: {                                 // TSET1 / TCLR1 abs
        uint16_t a = abs_addr();
        uint8_t v = rd(a);
        rd(a);                                              // read again before the write
        nz((uint8_t)(c->a - v));
        wr(a, op == 0x0E ? (uint8_t)(v | c->a) : (uint8_t)(v & ~c->a));
        break;
    }
    case 0x1E: op_cmp(c->x, rd(abs_addr())); break;
    case 0x3E: op_cmp(c->x, rd(dp_addr())); break;
    case 0x5E: op_cmp(c->y, rd(abs_addr())); break;
    case 0x7E: op_cmp(c->y, rd(dp_addr())); break;
    case 0x2E: {                                            // CBNE dp, rel
        uint8_t v = rd(dp_addr());
        idle();
        branch(v != c->a);
        break;
    }
    case 0xDE: {                                            // CBNE dp+X, rel
        uint8_t v = rd(dpx_addr());
        idle();
        branch(v != c->a);
        break;
    }
    case 0x6E: {                                            // DBNZ dp, rel
        uint16_t a = dp_addr();
        uint8_t v = (uint8_t)(rd(a) - 1);
        wr(a, v);
        branch(v != 0);
        break;
    }
    case 0xFE: idle(2); c->y--; branch(c->y != 0); break;   // DBNZ Y, rel
    case 0x8E: idle(2); spc_unpack_psw(c, pop()); break;
    case 0xAE: idle(2); c->a = pop(); break;
    case 0xCE: idle(2); c->x = pop(); break;
    case 0xEE: idle(2); c->y = pop(); break;
    case 0x9E: idle(11); spc_divide(c); break;              // DIV YA, X
    case 0xBE: {                                            // DAS
        idle(2);
        if (!c->flag_c || c->a > 0x99) {
            c->a = (uint8_t)(c->a - 0x60);
            c->flag_c = 0;
        }
        if (!c->flag_h || (c->a & 15) > 9) c->a = (uint8_t)(c->a - 6);
        nz(c->a);
        break;
    }

    // ---- column F ----
    case 0x0F: {                                            // BRK
        idle();
        push16(pc);
        push(spc_pack_psw(c));
        idle();
        c->flag_b = 1;
        c->flag_i = 0;
        pc = read_vector(0xFFDE);
        break;
    }
    case 0x1F: pc = read_vector(absx_addr()); break;     // JMP [abs+X]
    case 0x2F: {                                            // BRA
        int8_t rel = (int8_t)fetch();
        pc = (uint16_t)(pc + rel);
        idle(2);
        break;
    }
    case 0x3F: {                                            // CALL abs
        uint16_t a = abs_addr();
        idle();
        push16(pc);
        idle(2);
        pc = a;
        break;
    }
    case 0x4F: {                                            // PCALL u
        uint8_t u = fetch();
        idle();
        push16(pc);
        idle();
        pc = (uint16_t)(0xFF00 | u);
        break;
    }
    case 0x5F: pc = abs_addr(); break;                   // JMP abs
    case 0x6F: idle(2); pc = pop16(); break;             // RET
    case 0x7F: idle(2); spc_unpack_psw(c, pop()); pc = pop16(); break;             // RETI
    case 0x8F: {                                            // MOV dp, #imm
        uint8_t imm = fetch();
        uint16_t a = dp_addr();
        rd(a);
        wr(a, imm);
        break;
    }
    case 0x9F: idle(4); c->a = (uint8_t)((c->a >> 4) | (c->a << 4)); nz(c->a); break;  // XCN
    case 0xAF: idle(2); wr(ind_x(), c->a); c->x++; break;   // MOV (X)+, A: no dummy read
    case 0xBF: idle(); c->a = rd(ind_x()); idle(); c->x++; nz(c->a); break;  // MOV A, (X)+
    case 0xCF: {                                            // MUL YA
        idle(8);
        uint16_t r = (uint16_t)(c->y * c->a);
        set_ya(r);
        nz(c->y);
        break;
    }
    case 0xDF: {                                            // DAA
        idle(2);
        if (c->flag_c || c->a > 0x99) {
            c->a = (uint8_t)(c->a + 0x60);
            c->flag_c = 1;
        }
        if (c->flag_h || (c->a & 15) > 9) c->a = (uint8_t)(c->a + 6);
        nz(c->a);
        break;
    }
    case 0xEF: case 0xFF: idle(2); c->halted = 1; stop = 0; break;    // SLEEP, STOP: the run ends
    default: break;
    }
}

// Runs instructions, the first on cycle `t`, while they begin before `stop` and until the core
// halts; returns the cycle the next one begins on, `step_cycles` left at the last one's length.
// With the halt trace on, the same loop stops after every instruction to record it. Forced
// inline into its one caller per bus, so a short stretch pays for one call only.
template <class Bus>
[[gnu::always_inline]] inline uint64_t run_instructions(Spc700* s, Bus bus, uint64_t t, uint64_t stop) {
    if (s->halted || t >= stop) return t;
    const bool tracing = trace_on();
    Core<Bus> core{s, bus, s->pc};
    for (;;) {
        const uint16_t at = core.pc;
        core.stop = tracing ? t + 1 : stop;
        uint8_t op;
        do {
            core.bus.begin(t);
            core.cyc = 0;
            op = core.fetch();
            core.step(op);
            t += core.cyc;
        } while (t < core.stop);   // SLEEP and STOP end the run by clearing `stop`
        if (!tracing) break;
        trace_record(at, op);
        if (s->halted) trace_halt_report(at, op);
        if (t >= stop || s->halted) break;
    }
    s->pc = core.pc;
    s->step_cycles = core.cyc;
    return t;
}

}  // namespace

void spc_trace_forget() {
    free(g_trace.ring);
    g_trace = SpcTrace{};
}

Spc700* spc_new(Apu* apu) {
    Spc700* s = new (std::nothrow) Spc700{};
    if (s) s->apu = apu;
    return s;
}

void spc_free(Spc700* spc) { delete spc; }

void spc_reset(Spc700* s) {
    if (!s) return;
    Apu* apu = s->apu;
    *s = Spc700{};
    s->apu = apu;
    if (apu) {
        uint8_t lo = apu_read(apu, 0xFFFE);
        s->pc = (uint16_t)(lo | (apu_read(apu, 0xFFFF) << 8));
    }
}

// One instruction at the APU's `cycles`, outside a run: the timers' clock is taken from
// `timers_ahead` and given back to it.
uint8_t spc_step(Spc700* s) {
    if (!s || !s->apu) return 1;
    s->step_cycles = 0;
    if (s->halted) return 1;
    Apu* apu = s->apu;
    apu->timers_clock = apu->cycles + apu->timers_ahead;
    spc_run(s, apu->cycles, apu->cycles + 1);
    apu->timers_ahead = (uint8_t)(apu->timers_clock - apu->cycles);
    return s->step_cycles;
}

uint64_t spc_run(Spc700* s, uint64_t start, uint64_t stop) {
    start = run_instructions(s, ApuBusAccess{s->apu, 0}, start, stop);
    if (s->halted && start < stop) {
        s->step_cycles = 0;
        start = stop;
    }
    return start;
}

// One instruction; a halted core passes one cycle.
uint8_t spc_step_on_bus(Spc700* s, const SpcBusHooks* bus) {
    if (!s || !bus || !bus->read || !bus->write) return 1;
    s->step_cycles = 0;
    if (s->halted) return 1;
    run_instructions(s, HookBusAccess{bus}, 0, 1);
    return s->step_cycles;
}

void spc_serialize(Spc700* s, StateStream* st) {
    if (!s || !st) return;
    state_field(st, s->a);
    state_field(st, s->x);
    state_field(st, s->y);
    state_field(st, s->sp);
    uint8_t pc[2] = {(uint8_t)s->pc, (uint8_t)(s->pc >> 8)};
    state_transfer(st, pc, 2);
    if (state_loading(st)) s->pc = (uint16_t)(pc[0] | (pc[1] << 8));
    uint8_t* flags[] = {&s->flag_c, &s->flag_z, &s->flag_v, &s->flag_n, &s->flag_i,
                        &s->flag_h, &s->flag_p, &s->flag_b, &s->halted};
    for (uint8_t* f : flags) {
        state_field(st, *f);
        if (state_loading(st)) *f = *f ? 1 : 0;
    }
}
