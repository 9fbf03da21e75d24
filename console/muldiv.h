// The S-CPU's multiply and divide unit: WRMPYA/WRMPYB ($4202/$4203), WRDIV ($4204/$4205) and
// WRDIVB ($4206) in, RDDIV ($4214/$4215) and RDMPY ($4216/$4217) out.
//
// The unit takes one step per CPU cycle after the write that starts an operation: 8 for a
// multiply, 16 for a divide. It keeps no clock of its own; every access of its registers
// first catches it up: a read sees exactly the steps of the cycles before its own, a write
// acts after its own cycle's step as well (so a write k cycles after the start acts on the
// result of k steps, while a read k cycles after it sees k - 1).
//
// Multiply (a WRMPYB write): RDDIV = WRMPYB << 8 | WRMPYA is the shift register, the shifter
// starts as WRMPYB and RDMPY as 0. A step adds the shifter to RDMPY when bit 0 of RDDIV is
// set, then shifts RDDIV right and the shifter left. At the end RDMPY = WRMPYA x WRMPYB,
// RDDIVL = WRMPYB and RDDIVH = 0.
//
// Divide (a WRDIVB write): RDMPY starts as the dividend (WRDIV) and the shifter as the
// divisor << 16. A step shifts the shifter right and RDDIV left, and when RDMPY >= shifter
// subtracts it from RDMPY and sets bit 0 of RDDIV; what RDDIV held before is shifted out.
// After 16 steps RDDIV is the quotient and RDMPY the remainder; a divisor of 0 gives $FFFF
// and the dividend.
//
// While an operation runs, a WRMPYB write clears RDMPY and a WRDIVB write reloads it from
// WRDIV; neither restarts the operation. WRMPYA and WRDIV writes never touch it.
#pragma once

#include <cstdint>

// The cycle of an access that has none of its own (generated bodies charge a whole block's
// cycles at once; tests and tools call the console directly): the unit is then caught up
// completely, and an operation started by such a write is complete at once.
constexpr uint64_t kMulDivNoCycle = ~0ull;

enum MulDivOperation : uint8_t { kMulDivIdle = 0, kMulDivMultiply = 1, kMulDivDivide = 2 };

struct MulDiv {
    uint8_t wrmpya;         // $4202
    uint16_t wrdiv;         // $4204/$4205, the dividend
    uint16_t rdmpy;         // $4216/$4217: product or remainder
    uint16_t rddiv;         // $4214/$4215: quotient, or the multiply's shift register
    uint8_t operation;      // MulDivOperation
    uint8_t steps_left;
    uint32_t shifter;
    uint64_t cycle;         // the last CPU cycle whose step has been taken
};

// A write of $4202-$4206 made on CPU cycle `cpu_cycle` (other addresses are ignored).
void muldiv_write(MulDiv* unit, uint16_t address, uint8_t value, uint64_t cpu_cycle);
// A read of $4214-$4217 made on CPU cycle `cpu_cycle` (other addresses read 0).
uint8_t muldiv_read(MulDiv* unit, uint16_t address, uint64_t cpu_cycle);
// Runs the operation in progress to its end.
void muldiv_finish(MulDiv* unit);
