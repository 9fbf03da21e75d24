// The multiply/divide unit stepping once per CPU cycle, caught up at its register accesses.
// A multiply is complete after 8 steps and a divide after 16; reads in between see partial results.
#include <gtest/gtest.h>

#include "common/muldiv_rule.h"
#include "console/muldiv.h"

namespace {

constexpr uint64_t kStart = 1000;   // the CPU cycle of the write that starts an operation

MulDivRegs read_all(MulDiv* u, uint64_t cycle) {
    const uint8_t q_lo = muldiv_read(u, 0x4214, cycle), q_hi = muldiv_read(u, 0x4215, cycle);
    const uint8_t r_lo = muldiv_read(u, 0x4216, cycle), r_hi = muldiv_read(u, 0x4217, cycle);
    return {uint16_t(r_lo | r_hi << 8), uint16_t(q_lo | q_hi << 8)};
}

MulDiv started_multiply(uint8_t a, uint8_t b) {
    MulDiv u{};
    muldiv_write(&u, 0x4202, a, kStart - 20);
    muldiv_write(&u, 0x4203, b, kStart);
    return u;
}

MulDiv started_divide(uint16_t n, uint8_t d, uint16_t rddiv_before) {
    MulDiv u{};
    u.rddiv = rddiv_before;
    muldiv_write(&u, 0x4204, uint8_t(n), kStart - 20);
    muldiv_write(&u, 0x4205, uint8_t(n >> 8), kStart - 10);
    muldiv_write(&u, 0x4206, d, kStart);
    return u;
}

// A read on cycle kStart + 1 + k sees the k steps of the cycles between the write and itself;
// a multiply is complete after 8, a divide after 16.
TEST(MulDiv, MultiplyReadBackAtEveryCycleAfterTheStart) {
    struct Case { uint8_t a, b; };
    const Case cases[] = {{0xD7, 0xB5}, {0xFF, 0xFF}, {0x00, 0x80}, {0x01, 0x01}, {0x80, 0x02}, {0xAA, 0x00}};
    for (const Case& c : cases) {
        for (int k = 0; k <= 10; k++) {
            MulDiv u = started_multiply(c.a, c.b);
            const MulDivRegs got = read_all(&u, kStart + 1 + k);
            const MulDivRegs want = multiply_after(c.a, c.b, k);
            EXPECT_EQ(got.rdmpy, want.rdmpy) << int(c.a) << " x " << int(c.b) << " after " << k;
            EXPECT_EQ(got.rddiv, want.rddiv) << int(c.a) << " x " << int(c.b) << " after " << k;
        }
        MulDiv u = started_multiply(c.a, c.b);
        EXPECT_EQ(read_all(&u, kStart + 100).rdmpy, c.a * c.b) << "the product";
        EXPECT_EQ(read_all(&u, kStart + 100).rddiv, c.b) << "RDDIVL = WRMPYB, RDDIVH = 0";
    }
}

TEST(MulDiv, DivideReadBackAtEveryCycleAfterTheStart) {
    struct Case { uint16_t n; uint8_t d; uint16_t before; };
    const Case cases[] = {
        {0xABCD, 23, 0x005A}, {0xFFFF, 1, 0x0000}, {0xFFFF, 0xFF, 0xFFFF}, {100, 200, 0x1234},
        {0x1234, 0, 0x00FF},  // divide by zero: quotient $FFFF, remainder the dividend
        {0, 7, 0x8001},
    };
    for (const Case& c : cases) {
        for (int k = 0; k <= 18; k++) {
            MulDiv u = started_divide(c.n, c.d, c.before);
            const MulDivRegs got = read_all(&u, kStart + 1 + k);
            const MulDivRegs want = divide_after(c.n, c.d, c.before, k);
            EXPECT_EQ(got.rdmpy, want.rdmpy) << c.n << " / " << int(c.d) << " after " << k;
            EXPECT_EQ(got.rddiv, want.rddiv) << c.n << " / " << int(c.d) << " after " << k;
        }
        MulDiv u = started_divide(c.n, c.d, c.before);
        const MulDivRegs done = read_all(&u, kStart + 17);
        EXPECT_EQ(done.rddiv, c.d ? c.n / c.d : 0xFFFF);
        EXPECT_EQ(done.rdmpy, c.d ? c.n % c.d : c.n);
    }
}

// Reads at successive cycles step the unit on from where the last one left it, as one read
// at the later cycle would.
TEST(MulDiv, SuccessiveReadsAddUpToOneLateRead) {
    MulDiv u = started_divide(0xABCD, 23, 0);
    for (int k = 0; k <= 16; k += 3) {
        const MulDivRegs want = divide_after(0xABCD, 23, 0, k);
        EXPECT_EQ(read_all(&u, kStart + 1 + k).rddiv, want.rddiv) << "after " << k;
    }
}

// Writes while an operation runs: WRMPYB clears RDMPY, WRDIVB reloads it from WRDIV; neither
// restarts the operation, and WRMPYA and WRDIV do not touch it. A write made k cycles after the
// start acts after that cycle's step, on the result of k steps (a read on that cycle sees only
// k - 1). Expected values are worked out step by step from the rule.
TEST(MulDiv, WritesDuringAnOperation) {
    struct Write { uint16_t address; uint8_t value; int steps_in; };   // made steps_in cycles after the start
    struct Case {
        const char* what;
        bool divide;
        uint16_t n_or_a;
        uint8_t b_or_d;
        Write writes[2];
        int write_count;
        uint16_t rdmpy, rddiv;   // once the operation is over
    };
    const Case cases[] = {
        // $D7 x $B5, RDMPY cleared after bits 0-2: $B5 x ($D7 & $F8) = 181 x 208.
        {"multiply, WRMPYB after 3 steps", false, 0xD7, 0xB5, {{0x4203, 0x12, 3}}, 1, 0x9310, 0x00B5},
        // RDMPY reloaded with WRDIV = $1000, then bits 3-7 added: $1000 + 37648.
        {"multiply, WRDIVB after 3 steps", false, 0xD7, 0xB5, {{0x4206, 0x05, 3}}, 1, 0xA310, 0x00B5},
        // The full product 181 x 215 = 38915.
        {"multiply, WRMPYA and WRDIV writes", false, 0xD7, 0xB5, {{0x4202, 0x00, 2}, {0x4205, 0x77, 5}}, 2,
         0x9803, 0x00B5},
        // $FFFF / 3: 4 steps find 65535 / 12288 = 5 with 4095 left; RDMPY = 0 then finds no more.
        {"divide, WRMPYB after 4 steps", true, 0xFFFF, 3, {{0x4203, 0x99, 4}}, 1, 0x0000, 0x5000},
        // 1000 / 7: 9 steps find 1000 / 896 = 1 (104 left); WRDIV = $0332 = 818 reloads RDMPY;
        // the last 7 steps take 448, 224, 112 and 28 from it (bits 1110100), leaving 6:
        // RDDIV = 1 << 7 | %1110100.
        {"divide, WRDIV then WRDIVB after 9 steps", true, 1000, 7, {{0x4204, 0x32, 6}, {0x4206, 0x03, 9}}, 2,
         0x0006, 0x00F4},
    };
    for (const Case& c : cases) {
        MulDiv u{};
        if (c.divide) {
            u = started_divide(c.n_or_a, c.b_or_d, 0);
        } else {
            muldiv_write(&u, 0x4205, 0x10, kStart - 30);   // WRDIV = $1000
            muldiv_write(&u, 0x4202, uint8_t(c.n_or_a), kStart - 20);
            muldiv_write(&u, 0x4203, c.b_or_d, kStart);
        }
        for (int i = 0; i < c.write_count; i++)
            muldiv_write(&u, c.writes[i].address, c.writes[i].value, kStart + c.writes[i].steps_in);
        const MulDivRegs done = read_all(&u, kStart + 40);
        EXPECT_EQ(done.rdmpy, c.rdmpy) << c.what;
        EXPECT_EQ(done.rddiv, c.rddiv) << c.what;
    }
}

// Once an operation is over, the next start write begins a new one; a write on the cycle of the
// last step comes after that step, so it already finds the unit idle.
TEST(MulDiv, AStartAfterTheEndBeginsAnewOperation) {
    MulDiv u = started_multiply(0x10, 0x10);
    muldiv_write(&u, 0x4203, 0x03, kStart + 8);   // the first multiply's eighth step
    EXPECT_EQ(read_all(&u, kStart + 8 + 1 + 8).rdmpy, 0x10 * 3);
    muldiv_write(&u, 0x4206, 0x04, kStart + 30);  // WRDIV is 0: 0 / 4
    EXPECT_EQ(read_all(&u, kStart + 30 + 1 + 16).rddiv, 0);
}

// An access without a cycle of its own sees the unit complete; a CPU clock set back (a state
// load) does not undo steps, and the unit goes on from the earlier count.
TEST(MulDiv, AccessesWithoutACycleAndAClockSetBack) {
    MulDiv u{};
    muldiv_write(&u, 0x4202, 0xD7, kMulDivNoCycle);
    muldiv_write(&u, 0x4203, 0xB5, kMulDivNoCycle);
    EXPECT_EQ(read_all(&u, kMulDivNoCycle).rdmpy, 0xD7 * 0xB5);
    EXPECT_EQ(u.operation, kMulDivIdle);

    u = started_multiply(0xD7, 0xB5);
    EXPECT_EQ(read_all(&u, kStart + 1 + 2).rdmpy, multiply_after(0xD7, 0xB5, 2).rdmpy);
    EXPECT_EQ(read_all(&u, 500).rdmpy, multiply_after(0xD7, 0xB5, 2).rdmpy) << "no step back";
    EXPECT_EQ(read_all(&u, 504).rdmpy, multiply_after(0xD7, 0xB5, 5).rdmpy) << "3 more cycles, 3 more steps";
    EXPECT_EQ(read_all(&u, kMulDivNoCycle).rdmpy, 0xD7 * 0xB5) << "caught up completely";
}

}  // namespace
