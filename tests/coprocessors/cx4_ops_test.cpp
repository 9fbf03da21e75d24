// The CX4 instruction set, one opcode at a time on a chip whose registers the test sets: the
// ALU and its flags (V by the chip's own rule, for subtraction too), the shifts with counts up
// to 31, the multiplier, the special registers, data RAM and the data ROM, jumps, skips, the
// eight-deep return stack, halting, and the bus unit with WAIT.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/log_capture.h"
#include "coprocessors/support/cx4_fixture.h"

namespace {

struct Flags {
    int n, z, c, v;   // -1: not changed by the instruction
};

// Runs one opcode with A and GPR 0 preset and the flags N Z C V all set beforehand (so a
// flag the instruction leaves alone reads 1).
void run_alu(Cx4* x, uint16_t op, uint32_t a, uint32_t gpr0) {
    x->a = a;
    x->gpr[0] = gpr0;
    x->n = x->z = x->c = x->v = 1;
    cx4_execute(x, op);
}

void expect_flags(const Cx4* x, Flags f) {
    const int want[4] = {f.n, f.z, f.c, f.v};
    const int got[4] = {x->n, x->z, x->c, x->v};
    const char* names = "NZCV";
    for (int i = 0; i < 4; i++) EXPECT_EQ(got[i], want[i] < 0 ? 1 : want[i]) << "flag " << names[i];
}

TEST(Cx4Ops, AluResultsAndFlags) {
    struct Row {
        uint16_t op;
        uint32_t a, gpr0;
        uint32_t result;   // A afterwards
        Flags flags;
        const char* what;
    };
    // Register forms read GPR 0 (special register $60). V = bit 23 of NOT(x ^ y) & (x ^ result)
    // for additions and subtractions alike; C of a subtraction is x >= y.
    const Row rows[] = {
        {0x8060, 0x7FFFFF, 0x000001, 0x800000, {1, 0, 0, 1}, "add: into the sign bit"},
        {0x8401, 0xFFFFFF, 0, 0x000000, {0, 1, 1, 0}, "add #1: carry out of 24 bits"},
        {0x8260, 0x001234, 0x000056, 0x123456, {0, 0, 0, 0}, "add A<<8"},
        {0x8360, 0x0000AB, 0x550000, 0x000000, {0, 1, 1, 0}, "add A<<16"},
        {0x8160, 0x400000, 0x000001, 0x800001, {1, 0, 0, 0}, "add A<<1"},
        {0x9060, 0x000001, 0x000002, 0xFFFFFF, {1, 0, 0, 1}, "sub: 1 - 2 sets V by the chip's rule"},
        {0x9401, 0x800000, 0, 0x7FFFFF, {0, 0, 1, 0}, "sub #1: $800000 - 1 leaves V clear"},
        {0x9405, 0x000005, 0, 0x000000, {0, 1, 1, 0}, "sub: equal operands"},
        {0x9060, 0x123456, 0x123457, 0xFFFFFF, {1, 0, 0, 1}, "sub: C clear below"},
        {0x8860, 0x000003, 0x00000A, 0x000007, {0, 0, 1, 0}, "rsub: GPR - A"},
        {0x8C00, 0x000001, 0, 0xFFFFFF, {1, 0, 0, 1}, "rsub #0: 0 - A"},
        {0x9260, 0x000080, 0x000001, 0x007FFF, {0, 0, 1, 0}, "sub A<<8"},
        {0xA060, 0x0F0F0F, 0x00FF00, 0xF00FF0, {1, 0, -1, -1}, "xnor"},
        {0xACFF, 0x0000FF, 0, 0x000000, {0, 1, -1, -1}, "xor #$FF"},
        {0xA860, 0x123456, 0x654321, 0x777777, {0, 0, -1, -1}, "xor"},
        {0xB060, 0x123456, 0x00FF00, 0x003400, {0, 0, -1, -1}, "and"},
        {0xB6F0, 0x0000AB, 0, 0x000000, {0, 1, -1, -1}, "and A<<8, #$F0"},
        {0xBC80, 0x800000, 0, 0x800080, {1, 0, -1, -1}, "or #$80"},
        {0xBA60, 0x000012, 0x000034, 0x001234, {0, 0, -1, -1}, "or A<<8"},
        {0x5900, 0x000080, 0, 0xFFFF80, {1, 0, -1, -1}, "sign-extend byte"},
        {0x5900, 0x12347F, 0, 0x00007F, {0, 0, -1, -1}, "sign-extend byte, positive"},
        {0x5A00, 0x008000, 0, 0xFF8000, {1, 0, -1, -1}, "sign-extend word"},
        {0x5A00, 0xAB0000, 0, 0x000000, {0, 1, -1, -1}, "sign-extend word, zero"},
    };
    Cx4Chip chip;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        run_alu(chip.x, r.op, r.a, r.gpr0);
        EXPECT_EQ(chip.x->a, r.result);
        expect_flags(chip.x, r.flags);
    }
}

TEST(Cx4Ops, ComparesSetFlagsAndKeepA) {
    struct Row {
        uint16_t op;
        uint32_t a, gpr0;
        Flags flags;
    };
    const Row rows[] = {
        {0x5060, 0x400000, 0x400001, {1, 0, 0, 1}},   // A - GPR
        {0x5060, 0x400001, 0x400000, {0, 0, 1, 0}},
        {0x5410, 0x000010, 0, {0, 1, 1, 0}},          // A - #$10
        {0x5160, 0x400000, 0x800000, {0, 1, 1, 1}},   // (A << 1) - GPR: V from x alone
        {0x4860, 0x000002, 0x000001, {1, 0, 0, 1}},   // GPR - A
        {0x4C10, 0x000010, 0, {0, 1, 1, 0}},          // #$10 - A
        {0x4E01, 0x000001, 0, {1, 0, 0, 1}},          // #1 - (A << 8)
    };
    Cx4Chip chip;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.op);
        run_alu(chip.x, r.op, r.a, r.gpr0);
        EXPECT_EQ(chip.x->a, r.a);
        expect_flags(chip.x, r.flags);
    }
}

TEST(Cx4Ops, ShiftsWithEveryCountClass) {
    // A = $800001: the sign bit and bit 0. Counts above 24 leave A as it is; a count of 24
    // clears it (logical, left), fills it with the sign (arithmetic) or leaves it (rotate).
    struct Row {
        uint16_t base;   // the immediate form; the count is op & 31
        uint32_t by[7];  // results for counts 0, 1, 23, 24, 25, 30, 31
    };
    const uint32_t counts[7] = {0, 1, 23, 24, 25, 30, 31};
    const Row rows[] = {
        {0xC400, {0x800001, 0x400000, 0x000001, 0x000000, 0x800001, 0x800001, 0x800001}},   // logical right
        {0xCC00, {0x800001, 0xC00000, 0xFFFFFF, 0xFFFFFF, 0x800001, 0x800001, 0x800001}},   // arithmetic right
        {0xD400, {0x800001, 0xC00000, 0x000003, 0x800001, 0x800001, 0x800001, 0x800001}},   // rotate right
        {0xDC00, {0x800001, 0x000002, 0x800000, 0x000000, 0x800001, 0x800001, 0x800001}},   // left
    };
    Cx4Chip chip;
    Cx4* x = chip.x;
    for (const Row& r : rows) {
        for (int i = 0; i < 7; i++) {
            SCOPED_TRACE(testing::Message() << std::hex << r.base << std::dec << " by " << counts[i]);
            // Immediate form; then the register form with the count in GPR 0 (only its low
            // five bits count, so 32 + n shifts by n).
            x->a = 0x800001;
            cx4_execute(x, uint16_t(r.base | 0xE0 | counts[i]));
            EXPECT_EQ(x->a, r.by[i]) << "immediate";
            EXPECT_EQ(x->n, (r.by[i] >> 23) & 1);
            EXPECT_EQ(x->z, r.by[i] == 0);
            x->a = 0x800001;
            x->gpr[0] = 32 + counts[i];
            cx4_execute(x, uint16_t((r.base & ~0x400) | 0x60));
            EXPECT_EQ(x->a, r.by[i]) << "register";
        }
    }
    x->a = 0x400001;
    cx4_execute(x, 0xCC18);
    EXPECT_EQ(x->a, 0u) << "a positive value shifted arithmetically by 24";
    EXPECT_EQ(x->z, 1);
}

TEST(Cx4Ops, MultiplierIsSigned24By24Into48Bits) {
    struct Row {
        uint16_t op;
        uint32_t a, gpr0;
        uint64_t mul;
    };
    const Row rows[] = {
        {0x9860, 0xFFFFFF, 0x000002, 0xFFFFFFFFFFFEull},   // -1 * 2
        {0x9860, 0x7FFFFF, 0x7FFFFF, 0x3FFFFF000001ull},
        {0x9860, 0x800000, 0x800000, 0x400000000000ull},   // -2^23 * -2^23
        {0x9860, 0x123456, 0x0ABCDE, 0x00C379948A94ull},   // 0x123456 * 0x0ABCDE
        {0x9C03, 0x800000, 0, 0xFFFFFE800000ull},          // #3 (unsigned) * -2^23
        {0x9CFF, 0x000002, 0, 0x0000000001FEull},          // #$FF is 255, not -1
    };
    Cx4Chip chip;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.a << " * " << r.gpr0);
        run_alu(chip.x, r.op, r.a, r.gpr0);
        EXPECT_EQ(chip.x->mul, r.mul);
        EXPECT_EQ(cx4_read_special(chip.x, 0x01), uint32_t(r.mul >> 24)) << "high half";
        EXPECT_EQ(cx4_read_special(chip.x, 0x02), uint32_t(r.mul & 0xFFFFFF)) << "low half";
        expect_flags(chip.x, {-1, -1, -1, -1});
    }
}

TEST(Cx4Ops, SpecialRegisters) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    const uint32_t constants[15] = {0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF, 0x008000,
                                    0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};
    for (int i = 0; i < 15; i++) {
        cx4_write_special(x, uint8_t(0x51 + i), 0x123456);   // constants take no writes
        EXPECT_EQ(cx4_read_special(x, uint8_t(0x51 + i)), constants[i]) << "register $" << std::hex << 0x51 + i;
    }
    EXPECT_EQ(cx4_read_special(x, 0x50), 0u);

    // Each read-write register through A: write with $E0rr, read back with $60rr.
    struct Row {
        uint8_t r;
        uint32_t written, read;
    };
    const Row rows[] = {{0x03, 0xABCDEF, 0xABCDEF}, {0x08, 0x123456, 0x123456}, {0x0C, 0x654321, 0x654321},
                        {0x13, 0xFEDCBA, 0xFEDCBA}, {0x1C, 0x000BFF, 0x000BFF}, {0x20, 0x123456, 0x000056},
                        {0x28, 0xFFFFFF, 0x007FFF}, {0x60, 0x111111, 0x111111}, {0x6F, 0x222222, 0x222222},
                        {0x70, 0x333333, 0x333333}, {0x04, 0x444444, 0}, {0x4F, 0x555555, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "register $" << std::hex << int(r.r));
        x->a = r.written;
        cx4_execute(x, uint16_t(0xE000 | r.r));
        x->a = 0;
        cx4_execute(x, uint16_t(0x6000 | r.r));
        EXPECT_EQ(x->a, r.read);
    }
    EXPECT_EQ(x->gpr[0], 0x333333u) << "$70 is GPR 0 again";
    EXPECT_EQ(x->gpr[15], 0x222222u);

    // MUL's halves are written separately; MDR writes a register too ($E1rr).
    x->mul = 0;
    x->a = 0xABCDEF;
    cx4_execute(x, 0xE001);
    x->mdr = 0x123456;
    cx4_execute(x, 0xE102);
    EXPECT_EQ(x->mul, 0xABCDEF123456ull);
}

TEST(Cx4Ops, MovesAndThePageRegister) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    x->gpr[0] = 0x123456;
    x->gpr[5] = 0xFFFFFF;
    cx4_execute(x, 0x6060);
    EXPECT_EQ(x->a, 0x123456u);
    cx4_execute(x, 0x6160);
    EXPECT_EQ(x->mdr, 0x123456u);
    cx4_execute(x, 0x6260);
    EXPECT_EQ(x->mar, 0x123456u);
    cx4_execute(x, 0x6305);
    EXPECT_EQ(x->p, 0x7FFF) << "P = GPR 5, 15 bits";
    cx4_execute(x, 0x64AB);
    EXPECT_EQ(x->a, 0xABu);
    cx4_execute(x, 0x65CD);
    EXPECT_EQ(x->mdr, 0xCDu);
    cx4_execute(x, 0x66EF);
    EXPECT_EQ(x->mar, 0xEFu);
    cx4_execute(x, 0x6712);
    EXPECT_EQ(x->p, 0x12);
    cx4_execute(x, 0x7DFF);
    EXPECT_EQ(x->p, 0x7F12) << "high byte, 7 bits";
    cx4_execute(x, 0x7C34);
    EXPECT_EQ(x->p, 0x7F34) << "low byte";
    x->mar = 0xFFFFFF;
    cx4_execute(x, 0x4000);
    EXPECT_EQ(x->mar, 0u) << "MAR + 1 wraps at 24 bits";
    x->a = 0xAAAAAA;
    x->gpr[3] = 0x555555;
    cx4_execute(x, 0xF003);
    EXPECT_EQ(x->a, 0x555555u);
    EXPECT_EQ(x->gpr[3], 0xAAAAAAu);
    x->ram_reg = x->dpr = 0x123;
    cx4_execute(x, 0xF800);
    EXPECT_EQ(x->a | x->p | x->ram_reg | x->dpr, 0u) << "clear";
}

TEST(Cx4Ops, DataRamBytesAndTheFoldedIndexes) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    for (uint32_t i = 0; i < kCx4RamSize; i++) x->ram[i] = uint8_t(i * 7 + 3);
    // Loads: a byte of the RAM register from [A] ($68-$6A) or [DPR + imm] ($6C-$6E).
    x->ram_reg = 0;
    x->a = 0x000C10;
    cx4_execute(x, 0x6800);
    EXPECT_EQ(x->ram_reg, uint32_t(x->ram[0x810])) << "$C10 reaches $810";
    x->a = 0xFFF123;   // only the low 12 bits index
    cx4_execute(x, 0x6A00);
    EXPECT_EQ(x->ram_reg >> 16, uint32_t(x->ram[0x123]));
    x->dpr = 0xBFE;
    cx4_execute(x, 0x6D05);   // byte 1 from $BFE + 5 = $C03, folded to $803
    EXPECT_EQ((x->ram_reg >> 8) & 0xFF, uint32_t(x->ram[0x803]));
    const uint32_t before = x->ram_reg;
    cx4_execute(x, 0x6B00);
    cx4_execute(x, 0x6F00);
    EXPECT_EQ(x->ram_reg, before) << "$6B and $6F do nothing";

    // Stores: a byte of the RAM register to [A] ($E8-$EA) or [DPR + imm] ($EC-$EE).
    x->ram_reg = 0xC1B2A3;
    x->a = 0x000FFF;
    cx4_execute(x, 0xE900);
    EXPECT_EQ(x->ram[0xBFF], 0xB2) << "byte 1 to $FFF, folded to $BFF";
    x->dpr = 0x010;
    cx4_execute(x, 0xEE20);
    EXPECT_EQ(x->ram[0x030], 0xC1);
    cx4_execute(x, 0xEC21);
    EXPECT_EQ(x->ram[0x031], 0xA3);
    std::vector<uint8_t> copy(x->ram, x->ram + kCx4RamSize);
    cx4_execute(x, 0xEB00);
    cx4_execute(x, 0xEF00);
    EXPECT_TRUE(std::memcmp(copy.data(), x->ram, kCx4RamSize) == 0) << "$EB and $EF do nothing";
}

TEST(Cx4Ops, DataRomReads) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    for (uint32_t i = 0; i < kCx4DataRomEntries; i++) x->data_rom[i] = (i * 0x10101) & 0xFFFFFF;
    x->a = 0xABC401;   // A & $3FF
    cx4_execute(x, 0x7000);
    EXPECT_EQ(x->rom_reg, x->data_rom[0x001]);
    cx4_execute(x, 0x77FF);   // op & $3FF
    EXPECT_EQ(x->rom_reg, x->data_rom[0x3FF]);

    // A chip whose data ROM was never computed warns once and reads its zeros.
    Cx4* bare = cx4_create(chip.rom.data(), uint32_t(chip.rom.size()), nullptr, 0);
    ASSERT_NE(bare, nullptr);
    log_capture_begin();
    cx4_execute(bare, 0x7405);
    cx4_execute(bare, 0x7406);
    const std::string err = log_capture_end();
    EXPECT_EQ(bare->rom_reg, 0u);
    EXPECT_NE(err.find("[cx4] RDROM executed before the HG51B S169 data ROM was initialized"), std::string::npos) << err;
    EXPECT_EQ(err.find("RDROM", err.find("RDROM") + 1), std::string::npos) << "once: " << err;
    std::free(bare);
}

TEST(Cx4Ops, JumpsTakenAndNot) {
    struct Row {
        uint16_t op;
        uint8_t z, c, n, v;
        bool taken;
        bool far;
    };
    const Row rows[] = {
        {0x0815, 0, 0, 0, 0, true, false},  {0x0A15, 0, 0, 0, 0, true, true},
        {0x0C15, 1, 0, 0, 0, true, false},  {0x0C15, 0, 1, 1, 1, false, false},
        {0x1015, 0, 1, 0, 0, true, false},  {0x1215, 0, 1, 0, 0, true, true},
        {0x1015, 1, 0, 1, 1, false, false}, {0x1415, 0, 0, 1, 0, true, false},
        {0x1415, 1, 1, 0, 1, false, false}, {0x1815, 0, 0, 0, 1, true, false},
        {0x1A15, 1, 1, 1, 0, false, true},
    };
    Cx4Chip chip;
    Cx4* x = chip.x;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.op);
        x->pb = 0x0001;
        x->p = 0x0123;
        x->pc = 0x40;
        x->z = r.z, x->c = r.c, x->n = r.n, x->v = r.v;
        x->budget = 0;
        cx4_execute(x, r.op);
        EXPECT_EQ(x->pc, r.taken ? 0x15 : 0x40);
        EXPECT_EQ(x->pb, r.taken && r.far ? 0x0123 : 0x0001);
        EXPECT_EQ(x->budget, r.taken ? -2 : 0) << "a taken jump costs 2 more cycles";
    }
}

TEST(Cx4Ops, SkipsTheNextWordWhenTheFlagMatches) {
    struct Row {
        uint16_t op;
        uint8_t v, c, z, n;
        bool skip;
    };
    const Row rows[] = {
        {0x2401, 1, 0, 0, 0, true},  {0x2400, 1, 0, 0, 0, false}, {0x2400, 0, 1, 1, 1, true},
        {0x2501, 0, 1, 0, 0, true},  {0x2500, 0, 1, 0, 0, false}, {0x2601, 0, 0, 1, 0, true},
        {0x2600, 1, 1, 0, 1, true},  {0x2701, 0, 0, 0, 1, true},  {0x2701, 1, 1, 1, 0, false},
    };
    Cx4Chip chip;
    Cx4* x = chip.x;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.op);
        x->pc = 0x10;
        x->v = r.v, x->c = r.c, x->z = r.z, x->n = r.n;
        x->budget = 0;
        cx4_execute(x, r.op);
        EXPECT_EQ(x->pc, r.skip ? 0x11 : 0x10);
        EXPECT_EQ(x->budget, r.skip ? -1 : 0);
    }
}

TEST(Cx4Ops, NineNestedCallsLoseTheOldestReturn) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    // Call k (1-9) is made from PB k, PC $10 + k, as a far call into PB = P = k + 1.
    for (int k = 1; k <= 9; k++) {
        x->pb = uint16_t(k);
        x->pc = uint8_t(0x10 + k);
        x->p = uint16_t(k + 1);
        cx4_execute(x, 0x2A80);
        EXPECT_EQ(x->pc, 0x80);
        EXPECT_EQ(x->pb, k + 1);
    }
    for (int k = 9; k >= 2; k--) {
        SCOPED_TRACE(testing::Message() << "return from call " << k);
        cx4_execute(x, 0x3C00);
        EXPECT_EQ(x->pb, k);
        EXPECT_EQ(x->pc, 0x10 + k);
    }
    cx4_execute(x, 0x3C00);
    EXPECT_EQ(x->pb, 0) << "the first call's return was pushed out";
    EXPECT_EQ(x->pc, 0);

    // Conditional calls push only when taken; the entry keeps 23 bits.
    x->pb = 0x7FFF;
    x->pc = 0xFF;
    x->c = 0;
    cx4_execute(x, 0x3005);
    EXPECT_EQ(x->pc, 0xFF) << "call when C, C clear";
    x->c = 1;
    x->budget = 0;
    cx4_execute(x, 0x3005);
    EXPECT_EQ(x->pc, 0x05);
    EXPECT_EQ(x->budget, -2);
    EXPECT_EQ(x->stack[0], 0x7FFFFFu);
    struct Cond {
        uint16_t op;
        uint8_t Cx4::*flag;
    };
    for (const Cond& c : {Cond{0x2C07, &Cx4::z}, Cond{0x3407, &Cx4::n}, Cond{0x3807, &Cx4::v}}) {
        x->z = x->n = x->v = 0;
        x->pc = 0x30;
        cx4_execute(x, c.op);
        EXPECT_EQ(x->pc, 0x30) << std::hex << c.op << " not taken";
        x->*c.flag = 1;
        cx4_execute(x, c.op);
        EXPECT_EQ(x->pc, 0x07) << std::hex << c.op << " taken";
    }
}

TEST(Cx4Ops, HaltRaisesTheIrqUnlessDisabled) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    x->halt = 0;
    cx4_execute(x, 0xFFFF);
    EXPECT_EQ(x->halt, 1);
    EXPECT_EQ(x->i, 1);
    EXPECT_TRUE(cx4_irq_pending(x));
    chip.poke(0x7F51, 1);
    EXPECT_FALSE(cx4_irq_pending(x));
    EXPECT_EQ(x->i, 0);
    x->halt = 0;
    cx4_execute(x, 0xFC00);
    EXPECT_EQ(x->halt, 1);
    EXPECT_FALSE(cx4_irq_pending(x)) << "IRQs disabled through $7F51";
    EXPECT_EQ(x->i, 0);
}

TEST(Cx4Ops, OpcodesThatDoNothing) {
    const uint16_t ops[] = {0x0000, 0x07FF, 0x2000, 0x23FF, 0x4400, 0x47FF, 0x5800, 0x58FF, 0x5B00, 0x5BFF,
                            0x5C00, 0x5FFF, 0x6B00, 0x6FFF, 0x7800, 0x7BFF, 0x7E00, 0x7FFF, 0xE200, 0xE3FF,
                            0xE400, 0xE7FF, 0xEB00, 0xEFFF, 0xF400, 0xF7FF};
    Cx4Chip chip;
    Cx4* x = chip.x;
    x->a = 0x123456;
    x->mdr = 0x654321;
    x->ram_reg = 0xABCDEF;
    x->dpr = 0x111;
    x->gpr[0] = 0x2E;
    x->pc = 0x44;
    for (uint16_t op : ops) {
        std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(x), reinterpret_cast<uint8_t*>(x) + sizeof(Cx4));
        cx4_execute(x, op);
        EXPECT_TRUE(std::memcmp(before.data(), x, sizeof(Cx4)) == 0) << "opcode $" << std::hex << op;
    }
}

TEST(Cx4Ops, BusReadThroughMdrAndTheWait) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    const uint32_t address = 0x018123;   // ROM, 3 wait states after reset
    const uint8_t byte = chip.rom[cx4_test_rom_offset(address)];
    x->mar = address;
    x->mdr = 0;
    x->a = 0x777777;
    x->budget = 0;
    cx4_execute(x, 0x602E);   // A = special $2E: starts the read, reads as 0
    EXPECT_EQ(x->a, 0u);
    EXPECT_TRUE(cx4_is_busy(x));
    EXPECT_EQ(x->bus_cycles, 4) << "ROM wait + 1";
    cx4_step_cycles(x, 3);
    EXPECT_EQ(x->mdr, 0u) << "not yet";
    cx4_step_cycles(x, 1);
    EXPECT_EQ(x->mdr, byte);
    EXPECT_FALSE(cx4_is_busy(x));

    // WAIT spends what is left of an access, and nothing without one.
    x->mdr = 0;
    x->mar = address + 1;
    chip.poke(0x7F50, 0x50);   // ROM wait 5, RAM wait 0
    x->budget = 0;
    cx4_execute(x, 0x602E);
    cx4_step_cycles(x, 2);     // two instructions' fetches
    cx4_execute(x, 0x1C00);
    EXPECT_EQ(x->mdr, chip.rom[cx4_test_rom_offset(address + 1)]);
    EXPECT_EQ(x->budget, -6) << "2 spent, then the 4 of the 6 left";
    cx4_execute(x, 0x1C00);
    EXPECT_EQ(x->budget, -6);

    // $2F counts RAM waits; a write stores MDR's low byte at MAR (here data RAM).
    x->mar = 0x006010;
    x->mdr = 0xABCD5A;
    cx4_execute(x, 0xE12F);    // write special $2F with MDR
    EXPECT_EQ(x->bus_cycles, 1) << "RAM wait 0 + 1";
    EXPECT_EQ(x->ram[0x10], 0);
    cx4_step_cycles(x, 1);
    EXPECT_EQ(x->ram[0x10], 0x5A);

    // A second access before the first completes: both are done, the read first, at the new
    // address.
    x->ram[0x10] = 0x11;
    x->ram[0x20] = 0x99;
    x->mdr = 0x42;
    x->mar = 0x006010;
    cx4_execute(x, 0x602F);
    x->mar = 0x006020;
    cx4_execute(x, 0xE12F);
    cx4_step_cycles(x, 1);
    EXPECT_EQ(x->mdr, 0x99u);
    EXPECT_EQ(x->ram[0x20], 0x99);
    EXPECT_EQ(x->ram[0x10], 0x11);
}

}  // namespace
