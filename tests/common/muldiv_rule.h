// The multiply/divide unit's registers after k of its steps, in closed form, for tests.
//
// Multiply WRMPYA x WRMPYB: step i adds WRMPYB << i when bit i of WRMPYA is set, and RDDIV is
// (WRMPYB << 8 | WRMPYA) shifted right once per step.
// Divide n / d: the steps find the quotient from its top bit down, so after k steps the bits
// found are n / (d << (16 - k)) and RDMPY is what is left of n; RDDIV's earlier contents are
// shifted up by k. A divisor of 0 finds a 1 on every step and leaves n.
#pragma once

#include <algorithm>
#include <cstdint>

struct MulDivRegs {
    uint16_t rdmpy;
    uint16_t rddiv;
};

inline MulDivRegs multiply_after(uint8_t a, uint8_t b, int steps) {
    const int k = std::min(steps, 8);
    const uint32_t low_bits = uint32_t(a) & ((1u << k) - 1);
    return {uint16_t(b * low_bits), uint16_t((uint32_t(b) << 8 | a) >> k)};
}

inline MulDivRegs divide_after(uint16_t n, uint8_t d, uint16_t rddiv_before, int steps) {
    const int k = std::min(steps, 16);
    uint32_t found, left;
    if (d == 0) {
        found = (1u << k) - 1;
        left = n;
    } else {
        const uint32_t unit = uint32_t(d) << (16 - k);
        found = n / unit;
        left = n - found * unit;
    }
    return {uint16_t(left), uint16_t((uint32_t(rddiv_before) << k) | found)};
}
