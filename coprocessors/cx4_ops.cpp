// The CX4 instruction set: 64 groups of 1024 opcodes (opcode >> 10), the ALU with its flags,
// the shifts, the multiplier, the special registers (constants, the bus unit) and the return
// stack. The fetch, the cache pages and the cycle accounting are in cx4.cpp.
//
// Opcode fields: imm = op & $FF; r = op & $7F, a special register; n = op & $0F, a GPR;
// bits 8-9 select the shift of A in the ALU forms (0, 1, 8 or 16 bits); bit 9 makes a jump or
// call far (PB = P); bit 10 picks the immediate form of a two-form group.
#include <cstdio>

#include "coprocessors/cx4.h"
#include "base/log.h"

namespace {

// Carries out one 16-bit opcode on the Cx4 record: cx4_execute switches on the top six bits and
// leaves arithmetic, shifts, calls and register moves to small helpers. Values are 24 bits wide
// inside uint32_t, so a carry shows above bit 23 until the result is masked. Special registers go
// through cx4_read_special and cx4_write_special, where $2E and $2F start a bus access instead of
// moving data; the wait opcode later charges its cycles. Flags, PC, PB, P and the return stack
// live in the record and carry over from one opcode to the next.
constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr uint64_t kMask48 = 0xFFFFFFFFFFFFull;

// Special registers $51-$5F: constants.
constexpr uint32_t kConstants[15] = {0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF, 0x008000,
                                     0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

// Leaves A and the flags alone; bits pushed past bit 23 are lost without reaching C. A = $123456
// with bits 8-9 = 2 gives $345600.
inline uint32_t shifted_a(const Cx4* x, uint16_t op) {
    static constexpr uint8_t kShift[4] = {0, 1, 8, 16};
    return (x->a << kShift[(op >> 8) & 3]) & kMask24;
}

// The second operand of a two-form group: the special register r, or the immediate byte.
inline uint32_t operand(Cx4* x, uint16_t op) { return (op & 0x400) ? uint32_t(op & 0xFF) : cx4_read_special(x, op & 0x7F); }

// Takes a result before or after masking: bits above 23 are ignored, so a sum of $1000000 gives Z
// = 1 and N = 0. C and V stay as they were.
inline void set_nz(Cx4* x, uint32_t result) {
    x->n = (result >> 23) & 1;
    x->z = (result & kMask24) == 0;
}

// The left shift puts bit 23 in the sign position and the shift back copies it down: $FFFFFF
// becomes -1.
inline int64_t signed24(uint32_t v) { return int64_t(int32_t(v << 8) >> 8); }

// Data-RAM indexes the instructions compute: $C00-$FFF fold onto $800-$BFF.
inline uint32_t ram_index(uint32_t index) {
    index &= 0xFFF;
    return index >= 0xC00 ? index - 0x400 : index;
}

inline void set_ram_reg_byte(Cx4* x, int k, uint8_t b) {
    x->ram_reg = ((x->ram_reg & ~(0xFFu << (8 * k))) | uint32_t(b) << (8 * k)) & kMask24;
}

// The two cycles are charged here, so a conditional jump that is not taken adds none.
void jump(Cx4* x, uint8_t target, bool far) {
    if (far) x->pb = x->p;
    x->pc = target;
    cx4_step_cycles(x, 2);
}

// Copies from the deep end, so an entry is moved before its slot is overwritten; the opposite
// order would smear stack[0] over the whole stack.
void push(Cx4* x, uint32_t entry) {
    for (uint32_t k = kCx4StackDepth - 1; k > 0; k--) x->stack[k] = x->stack[k - 1];
    x->stack[0] = entry;   // a ninth call pushes the oldest return address out
}

// Undoes the packing of cx4_call: bits 0-7 are PC, bits 8-22 PB. Zeros enter at the deep end, so a
// return on an emptied stack goes to page 0, PC 0.
void ret(Cx4* x) {
    const uint32_t entry = x->stack[0];
    for (uint32_t k = 0; k + 1 < kCx4StackDepth; k++) x->stack[k] = x->stack[k + 1];
    x->stack[kCx4StackDepth - 1] = 0;
    x->pc = uint8_t(entry);
    x->pb = uint16_t((entry >> 8) & 0x7FFF);
    cx4_step_cycles(x, 2);
}

// The two low bits of the group number choose the flag, so jumps and calls share one decoder:
// groups 4 and 12 both end in 0 and test C.
inline bool flag_selected(const Cx4* x, uint16_t op) {   // Z, C, N, V by groups 3-6 and 11-14
    switch ((op >> 10) & 3) {
    case 3: return x->z;
    case 0: return x->c;
    case 1: return x->n;
    default: return x->v;
    }
}

// C tests the sum before it is masked. V is set when both operands have one sign and the sum the
// other: $7FFFFF + 1 = $800000 gives V = 1, N = 1, C = 0.
uint32_t add(Cx4* x, uint32_t a, uint32_t b) {
    const uint32_t sum = a + b;
    x->c = sum > kMask24;
    x->v = ((~(a ^ b) & (a ^ sum)) >> 23) & 1;
    set_nz(x, sum);
    return sum & kMask24;
}

// Callers pass a count of 0 to 31. Counts 25 to 31 leave the value as it is, yet N and Z are still
// set from it.
uint32_t shift_left(Cx4* x, uint32_t value, uint32_t count) {
    const uint32_t result = count > 24 ? value : (count == 24 ? 0 : (value << count) & kMask24);
    set_nz(x, result);
    return result;
}

uint32_t logical_right(Cx4* x, uint32_t value, uint32_t count) {
    const uint32_t result = count > 24 ? value : (count == 24 ? 0 : value >> count);
    set_nz(x, result);
    return result;
}

// Copies MAR at the start, so a later change of MAR does not move an access already under way. The
// wait value is stored plus one, so a wait of 0 still costs a cycle.
void start_bus_access(Cx4* x, bool write, uint8_t wait) {
    x->bus_pending = 1;
    if (write) x->bus_write = 1;
    else x->bus_read = 1;
    x->bus_cycles = uint8_t(wait + 1);
    x->bus_address = x->mar;
}

}  // namespace

// C means no borrow: 5 - 3 leaves C = 1, while 3 - 5 wraps to $FFFFFE with C = 0 and N = 1.
uint32_t cx4_sub(Cx4* x, uint32_t a, uint32_t b) {
    const uint32_t difference = (a - b) & kMask24;
    x->n = (difference >> 23) & 1;
    x->z = difference == 0;
    x->c = a >= b;
    // The chip's V follows the addition's rule with the operands as given.
    x->v = ((~(a ^ b) & (a ^ difference)) >> 23) & 1;
    return difference;
}

// Arithmetic shift: $800000 by 4 gives $F80000. Count 24 yields 24 copies of the sign, and larger
// counts keep the value.
uint32_t cx4_shift_right(Cx4* x, uint32_t value, uint32_t count) {
    uint32_t result = value;
    if (count == 24) result = (value & 0x800000) ? kMask24 : 0;
    else if (count < 24) result = uint32_t(signed24(value) >> count) & kMask24;
    set_nz(x, result);
    return result;
}

// $000001 by 1 gives $800000. A count of 24 is a full turn, so it leaves the value unchanged, as 0
// and 25 to 31 do.
uint32_t cx4_rotate_right(Cx4* x, uint32_t value, uint32_t count) {
    uint32_t result = value;
    if (count > 0 && count < 24) result = ((value >> count) | (value << (24 - count))) & kMask24;
    set_nz(x, result);
    return result;
}

void cx4_rdrom(Cx4* x, uint32_t index) {
    if (!x->data_rom_ready && !x->rdrom_warned) {
        x->rdrom_warned = 1;
        log_info("cx4_ops", "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
                 "[cx4] every result derived from it will be wrong (reading zeros).\n"
                 "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
    }
    x->rom_reg = x->data_rom[index & 0x3FF] & kMask24;
}

// The return address must be pushed before jump replaces PC and, for a far call, PB. PC $12 in
// page 3 is stored as $000312.
void cx4_call(Cx4* x, uint8_t target, bool far, bool condition) {
    if (!condition) return;
    push(x, ((uint32_t(x->pb) << 8) | x->pc) & 0x7FFFFF);
    jump(x, target, far);
}

// $60-$6F and $70-$7F reach the same sixteen GPRs. A read can have effects: $2E and $2F start a
// bus read and return 0, so an ALU opcode naming one of them computes with 0.
uint32_t cx4_read_special(Cx4* x, uint8_t r) {
    r &= 0x7F;
    if (r >= 0x60) return x->gpr[r & 15];
    if (r >= 0x51 && r <= 0x5F) return kConstants[r - 0x51];
    switch (r) {
    case 0x01: return uint32_t(x->mul >> 24) & kMask24;
    case 0x02: return uint32_t(x->mul) & kMask24;
    case 0x03: return x->mdr;
    case 0x08: return x->rom_reg;
    case 0x0C: return x->ram_reg;
    case 0x13: return x->mar;
    case 0x1C: return x->dpr;
    case 0x20: return x->pc;
    case 0x28: return x->p;
    case 0x2E: start_bus_access(x, false, x->rom_wait); return 0;
    case 0x2F: start_bus_access(x, false, x->ram_wait); return 0;
    default: return 0;
    }
}

// $01 and $02 replace one half of the 48-bit product and keep the other. Writing $20 moves PC
// without the two cycles that jump charges.
void cx4_write_special(Cx4* x, uint8_t r, uint32_t value) {
    r &= 0x7F;
    value &= kMask24;
    if (r >= 0x60) {
        x->gpr[r & 15] = value;
        return;
    }
    switch (r) {
    case 0x01: x->mul = ((x->mul & kMask24) | uint64_t(value) << 24) & kMask48; break;
    case 0x02: x->mul = (x->mul & ~uint64_t(kMask24)) | value; break;
    case 0x03: x->mdr = value; break;
    case 0x08: x->rom_reg = value; break;
    case 0x0C: x->ram_reg = value; break;
    case 0x13: x->mar = value; break;
    case 0x1C: x->dpr = value; break;
    case 0x20: x->pc = uint8_t(value); break;
    case 0x28: x->p = uint16_t(value & 0x7FFF); break;
    case 0x2E: start_bus_access(x, true, x->rom_wait); break;
    case 0x2F: start_bus_access(x, true, x->ram_wait); break;
    default: break;   // the constants and the unlisted registers take nothing
    }
}

void cx4_execute(Cx4* x, uint16_t op) {
    const uint8_t imm = uint8_t(op);
    const uint8_t r = op & 0x7F;
    const uint32_t n = op & 0x0F;
    const bool far = (op & 0x200) != 0;
    const int k = int((op >> 8) & 3);   // the RAM register byte of $68xx-$6Exx and $E8xx-$EExx
    switch (op >> 10) {
    case 0x02: jump(x, imm, far); break;
    case 0x03: case 0x04: case 0x05: case 0x06:
        if (flag_selected(x, op)) jump(x, imm, far);
        break;
    case 0x07:   // wait for the bus unit
        if (x->bus_pending) cx4_step_cycles(x, x->bus_cycles);
        break;
    case 0x09: {   // skip the next word when the flag equals bit 0
        const uint8_t flags[4] = {x->v, x->c, x->z, x->n};   // $24xx, $25xx, $26xx, $27xx
        // $2501 skips when C = 1, $2500 when C = 0. The skipped word still costs a cycle.
        if ((op & 1) == flags[(op >> 8) & 3]) {
            cx4_advance_pc(x);
            cx4_step_cycles(x, 1);
        }
        break;
    }
    case 0x0A: cx4_call(x, imm, far, true); break;
    case 0x0B: case 0x0C: case 0x0D: case 0x0E: cx4_call(x, imm, far, flag_selected(x, op)); break;
    case 0x0F: ret(x); break;
    case 0x10: x->mar = (x->mar + 1) & kMask24; break;
    // Compares with the operand on the left: C = 1 means operand >= shifted A. The next pair of
    // groups swaps the sides; A is kept in both.
    case 0x12: case 0x13: cx4_sub(x, operand(x, op), shifted_a(x, op)); break;
    case 0x14: case 0x15: cx4_sub(x, shifted_a(x, op), operand(x, op)); break;
    case 0x16:
        // Sign extension from 8 bits ($59xx) or 16 bits ($5Axx): A = $000080 becomes $FFFF80 under
        // $59xx. $58xx and $5Bxx do nothing.
        if ((op >> 8) == 0x59) {
            x->a = uint32_t(int32_t(int8_t(x->a))) & kMask24;
            set_nz(x, x->a);
        } else if ((op >> 8) == 0x5A) {
            x->a = uint32_t(int32_t(int16_t(x->a))) & kMask24;
            set_nz(x, x->a);
        }
        break;
    case 0x18:
        switch (op >> 8) {
        case 0x60: x->a = cx4_read_special(x, r); break;
        case 0x61: x->mdr = cx4_read_special(x, r); break;
        case 0x62: x->mar = cx4_read_special(x, r); break;
        default: x->p = uint16_t(x->gpr[n] & 0x7FFF); break;
        }
        break;
    case 0x19:
        switch (op >> 8) {
        case 0x64: x->a = imm; break;
        case 0x65: x->mdr = imm; break;
        case 0x66: x->mar = imm; break;
        default: x->p = imm; break;
        }
        break;
    case 0x1A:
        // The RAM register has three bytes, so the form with k = 3 does nothing.
        if (k < 3) set_ram_reg_byte(x, k, x->ram[ram_index(x->a)]);
        break;
    case 0x1B:
        if (k < 3) set_ram_reg_byte(x, k, x->ram[ram_index(x->dpr + imm)]);
        break;
    case 0x1C: cx4_rdrom(x, x->a & 0x3FF); break;
    case 0x1D: cx4_rdrom(x, op & 0x3FF); break;
    case 0x1F:
        // P is loaded in two halves, and each form keeps the other half: $7C34 then $7D12 gives P
        // = $1234.
        if ((op >> 8) == 0x7C) x->p = uint16_t((x->p & 0x7F00) | imm);
        else if ((op >> 8) == 0x7D) x->p = uint16_t((x->p & 0x00FF) | (op & 0x7F) << 8);
        break;
    case 0x20: case 0x21: x->a = add(x, shifted_a(x, op), operand(x, op)); break;
    case 0x22: case 0x23: x->a = cx4_sub(x, operand(x, op), shifted_a(x, op)); break;
    case 0x24: case 0x25: x->a = cx4_sub(x, shifted_a(x, op), operand(x, op)); break;
    // Both factors are signed, and 48 bits hold the product in full: $FFFFFF times $FFFFFF is -1
    // times -1 and stores 1. The flags stay.
    case 0x26: x->mul = uint64_t(signed24(x->a) * signed24(cx4_read_special(x, r))) & kMask48; break;
    // Here the immediate is unsigned, 0 to 255, while A is still signed.
    case 0x27: x->mul = uint64_t(int64_t(imm) * signed24(x->a)) & kMask48; break;
    case 0x28: case 0x29:
        // The complement also sets bits 24-31, so the mask is needed before A is stored.
        x->a = (~operand(x, op) ^ shifted_a(x, op)) & kMask24;
        set_nz(x, x->a);
        break;
    case 0x2A: case 0x2B:
        x->a = (operand(x, op) ^ shifted_a(x, op)) & kMask24;
        set_nz(x, x->a);
        break;
    case 0x2C: case 0x2D:
        x->a = operand(x, op) & shifted_a(x, op);
        set_nz(x, x->a);
        break;
    case 0x2E: case 0x2F:
        x->a = (operand(x, op) | shifted_a(x, op)) & kMask24;
        set_nz(x, x->a);
        break;
    case 0x30: case 0x31: x->a = logical_right(x, x->a, ((op & 0x400) ? op : cx4_read_special(x, r)) & 31); break;
    case 0x32: case 0x33: x->a = cx4_shift_right(x, x->a, ((op & 0x400) ? op : cx4_read_special(x, r)) & 31); break;
    case 0x34: case 0x35: x->a = cx4_rotate_right(x, x->a, ((op & 0x400) ? op : cx4_read_special(x, r)) & 31); break;
    case 0x36: case 0x37: x->a = shift_left(x, x->a, ((op & 0x400) ? op : cx4_read_special(x, r)) & 31); break;
    case 0x38:
        if ((op >> 8) == 0xE0) cx4_write_special(x, r, x->a);
        else if ((op >> 8) == 0xE1) cx4_write_special(x, r, x->mdr);
        break;
    case 0x3A:
        if (k < 3) x->ram[ram_index(x->a)] = uint8_t(x->ram_reg >> (8 * k));
        break;
    case 0x3B:
        if (k < 3) x->ram[ram_index(x->dpr + imm)] = uint8_t(x->ram_reg >> (8 * k));
        break;
    case 0x3C: {
        const uint32_t swapped = x->gpr[n];
        x->gpr[n] = x->a;
        x->a = swapped;
        break;
    }
    // Flags, MDR, MAR, the product and the GPRs keep their values.
    case 0x3E: x->a = x->p = x->ram_reg = x->dpr = 0; break;
    case 0x3F: cx4_halt(x); break;
    default: break;   // groups 0, 1, 8, 17, 23, 30, 57 and 61 do nothing
    }
}
