// The multiply/divide unit through the whole console: int_muldiv.s starts operations and
// reads the results a chosen number of CPU cycles later, interpreted instruction by
// instruction through the bridge. Every byte it stored must be the partial value the unit's
// rule gives for that many steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/muldiv_rule.h"
#include "console/snes.h"
#include "integration/support/int_harness.h"

namespace {

std::string label(const char* operation, int reg, int steps) {
    char text[64];
    snprintf(text, sizeof text, "%s, $%04X after %d steps", operation, reg, steps);
    return text;
}

uint8_t register_byte(const MulDivRegs& r, int reg) {
    switch (reg) {
    case 0x4214: return uint8_t(r.rddiv);
    case 0x4215: return uint8_t(r.rddiv >> 8);
    case 0x4216: return uint8_t(r.rdmpy);
    default: return uint8_t(r.rdmpy >> 8);
    }
}

struct Expected {
    std::vector<uint8_t> bytes;
    std::vector<std::string> what;
    void add(uint8_t value, const std::string& label) {
        bytes.push_back(value);
        what.push_back(label);
    }
};

// The table int_muldiv.s leaves at $7E:0200, in its order.
Expected expected_table() {
    Expected e;
    for (int reg = 0x4214; reg <= 0x4217; reg++)
        for (int steps = 3; steps <= 9; steps++)
            e.add(register_byte(multiply_after(0xD7, 0xB5, steps), reg),
                  label("$D7 x $B5", reg, steps));
    for (int reg = 0x4214; reg <= 0x4217; reg++)
        for (int steps = 3; steps <= 17; steps++)
            e.add(register_byte(divide_after(0xABCD, 23, 0x005A, steps), reg),
                  label("$ABCD / 23", reg, steps));
    for (int reg = 0x4214; reg <= 0x4217; reg++)
        for (int steps = 3; steps <= 17; steps++)
            e.add(register_byte(divide_after(0x1234, 0, 0x005A, steps), reg),
                  label("$1234 / 0", reg, steps));
    e.add(register_byte(multiply_after(0xD7, 0xB5, 6), 0x4216), "16-bit read, low byte");
    e.add(register_byte(multiply_after(0xD7, 0xB5, 7), 0x4217), "16-bit read, high byte");
    // A write acts after its own cycle's step. RDMPY cleared 4 cycles (4 steps) in:
    // $B5 x ($DF & $F0); a write cut one step early would leave $B5 x ($DF & $F8).
    e.add(uint8_t(0xB5 * 0xD0), "second WRMPYB, low");
    e.add(uint8_t((0xB5 * 0xD0) >> 8), "second WRMPYB, high");
    // 1000 / 7: 10 steps find 1000 / 448 = 2 (bits 15-6 of the quotient); RDMPY reloaded with
    // WRDIV = $0332 = 818 then gives up 224, 112, 56, 28, 14 and 7 (six more 1 bits), leaving
    // 377: RDDIV = 2 << 6 | %111111.
    e.add(0xBF, "reloaded divide, quotient low");
    e.add(0x00, "reloaded divide, quotient high");
    e.add(uint8_t(377), "reloaded divide, remainder low");
    e.add(uint8_t(377 >> 8), "reloaded divide, remainder high");
    return e;
}

TEST(MulDivRom, ReadsSeeTheStepsOfTheCyclesBeforeThem) {
    std::vector<uint8_t> rom = int_read_rom("int_muldiv.sfc");
    ASSERT_FALSE(rom.empty()) << "int_muldiv.sfc missing";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    int_run_frames(2);
    ASSERT_EQ(s->wram[0x0100], 0xA5) << "the program did not reach its end";
    const Expected e = expected_table();
    int wrong = 0;
    for (size_t i = 0; i < e.bytes.size(); i++) {
        if (s->wram[0x0200 + i] == e.bytes[i]) continue;
        if (++wrong <= 10)
            ADD_FAILURE() << e.what[i] << ": read $" << std::hex << int(s->wram[0x0200 + i]) << ", the rule gives $"
                          << int(e.bytes[i]);
    }
    EXPECT_EQ(wrong, 0) << "of " << e.bytes.size() << " bytes";
}

}  // namespace
