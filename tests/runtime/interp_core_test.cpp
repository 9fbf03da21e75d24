// The 65816 core beyond the public per-instruction records: addressing modes and their wrap
// rules, register widths, decimal arithmetic in both widths, block moves, interrupts in both
// modes, WAI/STP, the cycle additions and the memory-callback contract. Every expected value
// is worked out by hand from the processor's rules (or by plain decimal arithmetic).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "runtime/interp65816.h"
#include "runtime/interp65816_core.h"
#include "base/savestate_stream.h"
#include "support/cpu_flat_memory.h"

namespace {

// A native-mode core with 8-bit registers, PB:PC at $00:8000 and S at $1FF0.
InterpCpu native_core(CpuFlatMemory* m, bool words = false) {
    InterpCpu c = cpu_flat_core(m, words);
    c.E = 0;
    c.M = c.X_flag = 1;
    c.PC = 0x8000;
    c.S = 0x1FF0;
    return c;
}

// ---- Addressing modes -------------------------------------------------------------------

struct ModeCase {
    const char* name;
    std::vector<uint8_t> code;   // at $00:8000
    uint16_t D, X, Y, S;
    uint8_t DB;
    uint8_t m, x, e;
    std::vector<std::pair<uint32_t, uint8_t>> setup;   // pointers
    uint32_t lo, hi;   // where the operand's bytes must come from (hi unused for 8-bit)
    int cycles;
};

TEST(InterpAddressing, EveryModeReadsFromItsEffectiveAddress) {
    const std::vector<ModeCase> cases = {
        // dp: D + operand; the low byte of D costs a cycle
        {"dp", {0xA5, 0x10}, 0x1234, 0, 0, 0x1FF0, 0x12, 1, 1, 0, {}, 0x001244, 0, 4},
        {"dp wraps in bank 0", {0xA5, 0x20}, 0xFFF0, 0, 0, 0x1FF0, 0x12, 1, 1, 0, {}, 0x000010, 0, 4},
        {"dp,X 16-bit index wraps", {0xB5, 0x10}, 0x0000, 0xFFFF, 0, 0x1FF0, 0x12, 1, 0, 0, {}, 0x00000F, 0, 4},
        {"dp,X native crosses the page", {0xB5, 0x10}, 0x0100, 0x00FF, 0, 0x1FF0, 0x12, 1, 1, 0, {}, 0x00020F, 0, 4},
        // Emulation mode with D's low byte zero: every direct-page byte stays in D's page.
        {"dp,X emulation wraps in the page", {0xB5, 0x10}, 0x0100, 0x00FF, 0, 0x01F0, 0x12, 1, 1, 1, {}, 0x00010F, 0, 4},
        {"dp,Y emulation wraps in the page", {0xB6, 0x20}, 0x0200, 0, 0x00F0, 0x01F0, 0x12, 1, 1, 1, {}, 0x000210, 0, 4},
        {"(dp,X) emulation pointer wraps in the page", {0xA1, 0xEF}, 0x0100, 0x0010, 0, 0x01F0, 0x12, 1, 1, 1,
         {{0x01FF, 0x34}, {0x0100, 0x12}, {0x0200, 0x99}}, 0x121234, 0, 6},
        {"(dp) emulation pointer wraps in the page", {0xB2, 0xFF}, 0x0300, 0, 0, 0x01F0, 0x12, 1, 1, 1,
         {{0x03FF, 0x78}, {0x0300, 0x56}, {0x0400, 0x99}}, 0x125678, 0, 5},
        {"(dp),Y emulation pointer wraps in the page", {0xB1, 0xFF}, 0x0000, 0, 0x0001, 0x01F0, 0x12, 1, 1, 1,
         {{0x00FF, 0x00}, {0x0000, 0x40}, {0x0100, 0x99}}, 0x124001, 0, 5},
        // [dp], PEI and stack-relative modes, and D's low byte not zero: no page wrap.
        {"[dp] emulation does not wrap", {0xA7, 0xFF}, 0x0100, 0, 0, 0x01F0, 0x12, 1, 1, 1,
         {{0x01FF, 0x11}, {0x0200, 0x22}, {0x0201, 0x05}, {0x0100, 0x99}}, 0x052211, 0, 6},
        {"dp,X emulation with D low byte set", {0xB5, 0x80}, 0x0180, 0x0090, 0, 0x01F0, 0x12, 1, 1, 1, {}, 0x000290, 0,
         5},
        {"(dp) emulation with D low byte set", {0xB2, 0xFE}, 0x0101, 0, 0, 0x01F0, 0x12, 1, 1, 1,
         {{0x01FF, 0x78}, {0x0200, 0x56}}, 0x125678, 0, 6},
        // (dp,X) with D's low byte set: the high byte is read inside the low byte's page.
        {"(dp,X) emulation with D low byte set", {0xA1, 0x00}, 0x0101, 0x00FE, 0, 0x01F0, 0x12, 1, 1, 1,
         {{0x01FF, 0x34}, {0x0100, 0x12}, {0x0200, 0x99}}, 0x121234, 0, 7},
        {"(dp,X) emulation with D low byte set, inside the page", {0xA1, 0x00}, 0x0101, 0x0010, 0, 0x01F0, 0x12, 1, 1,
         1, {{0x0111, 0x34}, {0x0112, 0x12}}, 0x121234, 0, 7},
        {"(dp,X) native with D low byte set crosses the page", {0xA1, 0x00}, 0x0101, 0x00FE, 0, 0x1FF0, 0x12, 1, 1, 0,
         {{0x01FF, 0x34}, {0x0200, 0x12}, {0x0100, 0x99}}, 0x121234, 0, 7},
        {"dp,Y via LDX", {0xB6, 0x04}, 0x0200, 0, 0x0003, 0x1FF0, 0x12, 1, 1, 0, {}, 0x000207, 0, 4},
        {"(dp)", {0xB2, 0x20}, 0x0000, 0, 0, 0x1FF0, 0x12, 1, 1, 0, {{0x20, 0x56}, {0x21, 0x34}}, 0x123456, 0, 5},
        {"(dp) pointer wraps in bank 0", {0xB2, 0x00}, 0xFFFF, 0, 0, 0x1FF0, 0x12, 1, 1, 0,
         {{0xFFFF, 0x78}, {0x0000, 0x56}}, 0x125678, 0, 6},
        {"(dp,X)", {0xA1, 0x20}, 0x0010, 0x0005, 0, 0x1FF0, 0x7E, 1, 1, 0, {{0x35, 0x00}, {0x36, 0x90}}, 0x7E9000,
         0, 7},
        {"(dp),Y carries into the bank", {0xB1, 0x30}, 0x0000, 0, 0x0020, 0x1FF0, 0x12, 1, 1, 0,
         {{0x30, 0xF0}, {0x31, 0xFF}}, 0x130010, 0, 6},
        {"(dp),Y same page", {0xB1, 0x30}, 0x0000, 0, 0x0001, 0x1FF0, 0x12, 1, 1, 0, {{0x30, 0x00}, {0x31, 0x40}},
         0x124001, 0, 5},
        {"[dp]", {0xA7, 0x40}, 0x0000, 0, 0, 0x1FF0, 0x12, 1, 1, 0, {{0x40, 0x56}, {0x41, 0x34}, {0x42, 0x7E}},
         0x7E3456, 0, 6},
        {"[dp],Y wraps at 24 bits", {0xB7, 0x40}, 0x0000, 0, 0x0002, 0x1FF0, 0x12, 1, 1, 0,
         {{0x40, 0xFF}, {0x41, 0xFF}, {0x42, 0xFF}}, 0x000001, 0, 6},
        {"[dp] bank byte wraps in bank 0", {0xA7, 0xFE}, 0xFF00, 0, 0, 0x1FF0, 0x12, 1, 1, 0,
         {{0xFFFE, 0x11}, {0xFFFF, 0x22}, {0x0000, 0x05}}, 0x052211, 0, 6},
        {"sr,S", {0xA3, 0x05}, 0x0000, 0, 0, 0x01F0, 0x12, 1, 1, 0, {}, 0x0001F5, 0, 4},
        {"(sr,S),Y carries into the bank", {0xB3, 0x03}, 0x0000, 0, 0x0004, 0x01F0, 0x12, 1, 1, 0,
         {{0x1F3, 0xFE}, {0x1F4, 0xFF}}, 0x130002, 0, 7},
        {"abs uses DB", {0xAD, 0x56, 0x34}, 0, 0, 0, 0x1FF0, 0x12, 1, 1, 0, {}, 0x123456, 0, 4},
        {"abs,X carries into the bank", {0xBD, 0xF8, 0xFF}, 0, 0x0010, 0, 0x1FF0, 0x12, 1, 1, 0, {}, 0x130008, 0, 5},
        {"abs,Y same page", {0xB9, 0x00, 0x12}, 0, 0, 0x0001, 0x1FF0, 0x12, 1, 1, 0, {}, 0x121201, 0, 4},
        {"abs,Y with 16-bit index", {0xB9, 0x00, 0x12}, 0, 0, 0x0001, 0x1FF0, 0x12, 1, 0, 0, {}, 0x121201, 0, 5},
        {"long", {0xAF, 0x34, 0x12, 0x7F}, 0, 0, 0, 0x1FF0, 0x12, 1, 1, 0, {}, 0x7F1234, 0, 5},
        {"long,X wraps at 24 bits", {0xBF, 0xFF, 0xFF, 0xFF}, 0, 0x0001, 0, 0x1FF0, 0x12, 1, 1, 0, {}, 0x000000, 0,
         5},
        // 16-bit operands: the high byte wraps in bank 0 for direct page, at 24 bits otherwise
        {"16-bit dp high byte wraps in bank 0", {0xA5, 0xFF}, 0xFF00, 0, 0, 0x1FF0, 0x12, 0, 1, 0, {}, 0x00FFFF,
         0x000000, 4},
        {"16-bit sr,S high byte", {0xA3, 0x0F}, 0, 0, 0, 0xFFF0, 0x12, 0, 1, 0, {}, 0x00FFFF, 0x000000, 5},
        {"16-bit abs high byte in the next bank", {0xAD, 0xFF, 0xFF}, 0, 0, 0, 0x1FF0, 0x12, 0, 1, 0, {}, 0x12FFFF,
         0x130000, 5},
        {"16-bit long at the top of memory", {0xAF, 0xFF, 0xFF, 0xFF}, 0, 0, 0, 0x1FF0, 0x12, 0, 1, 0, {},
         0xFFFFFF, 0x000000, 6},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        CpuFlatMemory m;
        for (size_t i = 0; i < t.code.size(); ++i) m.bytes[0x8000 + i] = t.code[i];
        for (const auto& [address, value] : t.setup) m.bytes[address] = value;
        m.bytes[t.lo] = 0xA5;
        if (!t.m) m.bytes[t.hi] = 0x5A;
        InterpCpu c = native_core(&m);
        c.D = t.D;
        c.X = t.X;
        c.Y = t.Y;
        c.S = t.S;
        c.DB = t.DB;
        c.M = t.m;
        c.X_flag = t.x;
        c.E = t.e;
        const int cycles = interp_cpu_step(&c);
        const bool index_load = t.code[0] == 0xB6;
        const uint16_t got = index_load ? c.X : (t.m ? (c.A & 0xFF) : c.A);
        EXPECT_EQ(got, t.m ? 0xA5 : 0x5AA5);
        EXPECT_EQ(cycles, t.cycles);
        EXPECT_EQ(c.PC, 0x8000 + t.code.size());
    }
}

TEST(InterpAddressing, StoresAndJumpsUseTheirOwnBanks) {
    CpuFlatMemory m;
    // STA (dp),Y with a 16-bit accumulator: low byte then high byte, no page-crossing cycle
    m.load(0x8000, {0x91, 0x10});
    m.load(0x0010, {0xFF, 0xFF});
    InterpCpu c = native_core(&m);
    c.M = 0;
    c.A = 0xBEEF;
    c.DB = 0x7E;
    c.Y = 0x0001;
    EXPECT_EQ(interp_cpu_step(&c), 7);   // 6 + 1 for the 16-bit accumulator
    ASSERT_EQ(m.byte_writes.size(), 2u);
    EXPECT_EQ(m.byte_writes[0], std::make_pair(0x7F0000u, uint8_t{0xEF}));
    EXPECT_EQ(m.byte_writes[1], std::make_pair(0x7F0001u, uint8_t{0xBE}));

    // JMP (a,X) reads its pointer in the program bank, JMP (a) in bank 0, JML [a] a long one
    CpuFlatMemory j;
    j.load(0x128000, {0x7C, 0x00, 0x90});
    j.load(0x129004, {0x34, 0x12});
    InterpCpu k = cpu_flat_core(&j);
    k.E = 0;
    k.PB = 0x12;
    k.PC = 0x8000;
    k.X = 4;
    interp_cpu_step(&k);
    EXPECT_EQ(k.PB, 0x12);
    EXPECT_EQ(k.PC, 0x1234);
    j.load(0x121234, {0x6C, 0x00, 0x30});
    j.load(0x003000, {0x78, 0x56});
    j.load(0x123000, {0xFF, 0xFF});   // a pointer in the program bank must not be used
    interp_cpu_step(&k);
    EXPECT_EQ(k.PC, 0x5678);
    j.load(0x125678, {0xDC, 0x00, 0x40});
    j.load(0x004000, {0xCD, 0xAB, 0x33});
    EXPECT_EQ(interp_cpu_step(&k), 6);
    EXPECT_EQ(k.PB, 0x33);
    EXPECT_EQ(k.PC, 0xABCD);
}

// ---- Widths -----------------------------------------------------------------------------

TEST(InterpWidths, EightBitOperationsKeepTheHighBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t m, x;
        uint16_t A, X, Y;
        uint16_t want_A, want_X, want_Y;
    };
    const std::vector<Case> cases = {
        {"LDA # 8-bit keeps B", {0xA9, 0x12}, 1, 1, 0xAB00, 0, 0, 0xAB12, 0, 0},
        {"LDA # 16-bit", {0xA9, 0x34, 0x12}, 0, 1, 0xAB00, 0, 0, 0x1234, 0, 0},
        {"TXA 8-bit keeps B", {0x8A}, 1, 0, 0xAB00, 0x1234, 0, 0xAB34, 0x1234, 0},
        {"TAX 8-bit index takes the low byte", {0xAA}, 0, 1, 0x1234, 0x0000, 0, 0x1234, 0x0034, 0},
        {"TCD/TDC are always 16 bits", {0x5B, 0x7B}, 1, 1, 0x1234, 0, 0, 0x1234, 0, 0},
        {"XBA swaps", {0xEB}, 1, 1, 0x1234, 0, 0, 0x3412, 0, 0},
        {"INX 8-bit wraps", {0xE8}, 1, 1, 0, 0x00FF, 0, 0, 0x0000, 0},
        {"INX 16-bit carries", {0xE8}, 1, 0, 0, 0x00FF, 0, 0, 0x0100, 0},
        {"DEY 8-bit wraps", {0x88}, 1, 1, 0, 0, 0x0000, 0, 0, 0x00FF},
        {"ADC 8-bit keeps B", {0x69, 0x01}, 1, 1, 0x12FF, 0, 0, 0x1200, 0, 0},
        {"ASL A 16-bit", {0x0A}, 0, 1, 0x4001, 0, 0, 0x8002, 0, 0},
        {"SEP #$10 drops the index high bytes", {0xE2, 0x10}, 0, 0, 0, 0x1234, 0xABCD, 0, 0x0034, 0x00CD},
        {"REP #$20 then 16-bit LDA", {0xC2, 0x20, 0xA9, 0xCD, 0xAB}, 1, 1, 0, 0, 0, 0xABCD, 0, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        CpuFlatMemory m;
        for (size_t i = 0; i < t.code.size(); ++i) m.bytes[0x8000 + i] = t.code[i];
        InterpCpu c = native_core(&m);
        c.M = t.m;
        c.X_flag = t.x;
        c.A = t.A;
        c.X = t.X;
        c.Y = t.Y;
        while (c.PC < 0x8000 + t.code.size()) interp_cpu_step(&c);
        EXPECT_EQ(c.A, t.want_A);
        EXPECT_EQ(c.X, t.want_X);
        EXPECT_EQ(c.Y, t.want_Y);
    }
}

TEST(InterpWidths, EmulationModeForcesWidthsAndPageOne) {
    CpuFlatMemory m;
    m.load(0x8000, {0x38, 0xFB, 0xC2, 0x30});   // SEC, XCE, REP #$30
    InterpCpu c = native_core(&m);
    c.M = c.X_flag = 0;
    c.X = 0x1234;
    c.Y = 0x5678;
    c.S = 0x1FF0;
    interp_cpu_step(&c);
    interp_cpu_step(&c);
    EXPECT_EQ(c.E, 1);
    EXPECT_EQ(c.C, 0);   // the old E
    EXPECT_EQ(c.M, 1);
    EXPECT_EQ(c.X_flag, 1);
    EXPECT_EQ(c.X, 0x0034);
    EXPECT_EQ(c.Y, 0x0078);
    EXPECT_EQ(c.S, 0x01F0);
    interp_cpu_step(&c);   // REP cannot clear M or X in emulation mode
    EXPECT_EQ(c.M, 1);
    EXPECT_EQ(c.X_flag, 1);
    EXPECT_EQ(interp_cpu_get_p(&c) & 0x30, 0x30);

    // TCS and TXS set only S's low byte in emulation mode.
    for (uint8_t opcode : {uint8_t{0x1B}, uint8_t{0x9A}}) {
        SCOPED_TRACE(opcode);
        CpuFlatMemory t;
        t.load(0x8000, {opcode, 0x48});   // TCS or TXS, PHA
        InterpCpu e = cpu_flat_core(&t);
        e.E = e.M = e.X_flag = 1;
        e.PC = 0x8000;
        e.A = 0x0280;
        e.X = 0x0080;
        interp_cpu_step(&e);
        EXPECT_EQ(e.S, 0x0180);
        interp_cpu_step(&e);
        ASSERT_EQ(t.byte_writes.size(), 1u);
        EXPECT_EQ(t.byte_writes[0].first, 0x000180u);
        EXPECT_EQ(e.S, 0x017F);
    }
}

// In emulation mode the 6502's stack instructions wrap S inside page 1 byte by byte; the
// 65816's own ones step S as 16 bits during the instruction and put its high byte back to $01
// at the end.
TEST(InterpEmulation, StackInstructionsPushWhereTheirFamilyDoes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t S;
        std::vector<std::pair<uint32_t, uint8_t>> writes;   // in order
        uint16_t want_S;
    };
    const std::vector<Case> cases = {
        {"PEA", {0xF4, 0x34, 0x12}, 0x0100, {{0x0100, 0x12}, {0x00FF, 0x34}}, 0x01FE},
        {"PEI", {0xD4, 0x10}, 0x0100, {{0x0100, 0x12}, {0x00FF, 0x34}}, 0x01FE},
        {"PER", {0x62, 0x00, 0x00}, 0x0100, {{0x0100, 0x80}, {0x00FF, 0x03}}, 0x01FE},
        {"PHD", {0x0B}, 0x0100, {{0x0100, 0x12}, {0x00FF, 0x34}}, 0x01FE},
        {"JSL", {0x22, 0x00, 0x90, 0x00}, 0x0101, {{0x0101, 0x00}, {0x0100, 0x80}, {0x00FF, 0x03}}, 0x01FE},
        {"JSR (a,X)", {0xFC, 0x00, 0x90}, 0x0100, {{0x0100, 0x80}, {0x00FF, 0x02}}, 0x01FE},
        {"JSR a wraps in page 1", {0x20, 0x00, 0x90}, 0x0100, {{0x0100, 0x80}, {0x01FF, 0x02}}, 0x01FE},
        {"PHA wraps in page 1", {0x48}, 0x0100, {{0x0100, 0x56}}, 0x01FF},
        {"PHB wraps in page 1", {0x8B}, 0x0100, {{0x0100, 0x7E}}, 0x01FF},
        {"PHK wraps in page 1", {0x4B}, 0x0100, {{0x0100, 0x00}}, 0x01FF},
        {"PHP wraps in page 1", {0x08}, 0x0100, {{0x0100, 0x30}}, 0x01FF},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        CpuFlatMemory m;
        for (size_t i = 0; i < t.code.size(); ++i) m.bytes[0x8000 + i] = t.code[i];
        m.load(0x0010, {0x34, 0x12});   // PEI's pointer
        m.poke16(0x9000, 0xA000);       // JSR (a,X)'s pointer
        InterpCpu c = cpu_flat_core(&m);
        c.E = c.M = c.X_flag = 1;
        c.PC = 0x8000;
        c.S = t.S;
        c.A = 0x0056;
        c.D = 0x1234;
        if (t.code[0] == 0xD4) c.D = 0;
        c.DB = 0x7E;
        interp_cpu_step(&c);
        EXPECT_EQ(m.byte_writes, t.writes);
        EXPECT_EQ(c.S, t.want_S);
    }
}

TEST(InterpEmulation, StackInstructionsPullWhereTheirFamilyDoes) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint16_t S;
        std::vector<std::pair<uint32_t, uint8_t>> stack;
        uint16_t want_S;
        uint32_t want;   // D, DB, PB:PC or A, by opcode
    };
    const std::vector<Case> cases = {
        {"PLD", 0x2B, 0x01FF, {{0x0200, 0x34}, {0x0201, 0x12}, {0x0100, 0x99}}, 0x0101, 0x1234},
        {"PLB", 0xAB, 0x01FF, {{0x0200, 0x56}, {0x0100, 0x99}}, 0x0100, 0x56},
        {"RTL", 0x6B, 0x01FE, {{0x01FF, 0xFF}, {0x0200, 0x8F}, {0x0201, 0x12}, {0x0100, 0x99}}, 0x0101, 0x129000},
        {"RTS wraps in page 1", 0x60, 0x01FF, {{0x0100, 0xFF}, {0x0101, 0x8F}, {0x0200, 0x99}}, 0x0101, 0x009000},
        {"PLA wraps in page 1", 0x68, 0x01FF, {{0x0100, 0x77}, {0x0200, 0x99}}, 0x0100, 0x77},
        {"RTI wraps in page 1", 0x40, 0x01FE, {{0x01FF, 0x30}, {0x0100, 0x00}, {0x0101, 0x90}, {0x0200, 0x99}}, 0x0101,
         0x009000},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        CpuFlatMemory m;
        m.bytes[0x8000] = t.opcode;
        for (const auto& [address, value] : t.stack) m.bytes[address] = value;
        InterpCpu c = cpu_flat_core(&m);
        c.E = c.M = c.X_flag = 1;
        c.PC = 0x8000;
        c.S = t.S;
        interp_cpu_step(&c);
        EXPECT_EQ(c.S, t.want_S);
        uint32_t got = 0;
        switch (t.opcode) {
        case 0x2B: got = c.D; break;
        case 0xAB: got = c.DB; break;
        case 0x68: got = c.A & 0xFF; break;
        default: got = static_cast<uint32_t>(c.PB) << 16 | c.PC; break;
        }
        EXPECT_EQ(got, t.want) << std::hex << got;
    }
}

// ---- Decimal arithmetic -----------------------------------------------------------------

uint32_t to_bcd(uint32_t v) {
    uint32_t r = 0;
    for (int shift = 0; v; v /= 10, shift += 4) r |= (v % 10) << shift;
    return r;
}

// Runs one ADC/SBC #imm (opcode $69 or $E9) in decimal mode and returns A and C.
std::pair<uint16_t, uint8_t> decimal_op(uint8_t opcode, bool wide, uint16_t a, uint16_t v, uint8_t carry,
                                        InterpCpu* out = nullptr) {
    static CpuFlatMemory m;   // reused: only the instruction's bytes change
    m.byte_writes.clear();
    if (wide)
        m.load(0x8000, {opcode, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    else
        m.load(0x8000, {opcode, static_cast<uint8_t>(v)});
    InterpCpu c = native_core(&m);
    c.M = wide ? 0 : 1;
    c.D_flag = 1;
    c.C = carry;
    c.A = a;
    interp_cpu_step(&c);
    if (out) *out = c;
    return {c.A, c.C};
}

TEST(InterpDecimal, ValidBcdAddsAndSubtractsLikeDecimalNumbers) {
    uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    for (int width = 0; width < 2; ++width) {
        const bool wide = width == 1;
        const uint32_t modulus = wide ? 10000 : 100;
        for (int i = 0; i < 400; ++i) {
            const uint32_t x = next() % modulus, y = next() % modulus, carry = next() & 1;
            const uint16_t a = static_cast<uint16_t>(to_bcd(x)), v = static_cast<uint16_t>(to_bcd(y));
            SCOPED_TRACE(testing::Message() << (wide ? "16" : "8") << "-bit " << x << " and " << y << " carry " << carry);
            const auto [sum, sum_carry] = decimal_op(0x69, wide, a, v, static_cast<uint8_t>(carry));
            EXPECT_EQ(wide ? sum : (sum & 0xFF), to_bcd((x + y + carry) % modulus));
            EXPECT_EQ(sum_carry, (x + y + carry) >= modulus ? 1 : 0);
            const auto [diff, diff_carry] = decimal_op(0xE9, wide, a, v, static_cast<uint8_t>(carry));
            const int expect = static_cast<int>(x) - static_cast<int>(y) - (1 - static_cast<int>(carry));
            EXPECT_EQ(wide ? diff : (diff & 0xFF), to_bcd(static_cast<uint32_t>((expect + static_cast<int>(modulus)) %
                                                                                 static_cast<int>(modulus))));
            EXPECT_EQ(diff_carry, expect >= 0 ? 1 : 0);
        }
    }
}

TEST(InterpDecimal, SixteenBitIsTwoChainedEightBitOperationsIncludingBadDigits) {
    // Any byte values, valid BCD or not: the 16-bit result and its C and V flags equal a low
    // byte operation followed by a high byte operation with the carry between them.
    const uint16_t values[] = {0x0000, 0x0999, 0x1234, 0x5050, 0x7FFF, 0x8000, 0x99AA, 0xFAFA, 0xFFFF, 0x0F0F};
    for (uint8_t opcode : {uint8_t{0x69}, uint8_t{0xE9}}) {
        for (uint16_t a : values) {
            for (uint16_t v : values) {
                for (uint8_t carry = 0; carry < 2; ++carry) {
                    SCOPED_TRACE(testing::Message() << std::hex << int(opcode) << " " << a << " " << v << " c" << int(carry));
                    InterpCpu wide{}, low{}, high{};
                    decimal_op(opcode, true, a, v, carry, &wide);
                    decimal_op(opcode, false, a & 0xFF, v & 0xFF, carry, &low);
                    decimal_op(opcode, false, a >> 8, v >> 8, low.C, &high);
                    EXPECT_EQ(wide.A, static_cast<uint16_t>((high.A & 0xFF) << 8 | (low.A & 0xFF)));
                    EXPECT_EQ(wide.C, high.C);
                    EXPECT_EQ(wide.V, high.V);
                    EXPECT_EQ(wide.N, wide.A >> 15);
                    EXPECT_EQ(wide.Z, wide.A == 0 ? 1 : 0);
                }
            }
        }
    }
}

// ---- Block moves ------------------------------------------------------------------------

TEST(InterpBlockMove, MvnMovesOneBytePerStepAndRepeats) {
    CpuFlatMemory m;
    m.load(0x8000, {0x54, 0x7F, 0x12});   // MVN dest $7F, src $12
    m.load(0x123000, {0x11, 0x22, 0x33, 0x44});
    InterpCpu c = native_core(&m);
    c.M = c.X_flag = 0;
    c.A = 2;
    c.X = 0x3000;
    c.Y = 0x5000;
    for (int step = 0; step < 3; ++step) {
        EXPECT_EQ(interp_cpu_step(&c), 7);
        EXPECT_EQ(c.PC, step < 2 ? 0x8000 : 0x8003);
    }
    EXPECT_EQ(c.A, 0xFFFF);
    EXPECT_EQ(c.X, 0x3003);
    EXPECT_EQ(c.Y, 0x5003);
    EXPECT_EQ(c.DB, 0x7F);
    EXPECT_EQ(m.bytes[0x7F5000], 0x11);
    EXPECT_EQ(m.bytes[0x7F5002], 0x33);
    EXPECT_EQ(m.bytes[0x7F5003], 0x00);   // A + 1 bytes, no more
}

TEST(InterpBlockMove, MvpMovesDownwardsAndEightBitIndexesWrap) {
    CpuFlatMemory m;
    m.load(0x8000, {0x44, 0x00, 0x00});   // MVP $00, $00
    m.load(0x000000, {0xAA, 0xBB});
    InterpCpu c = native_core(&m);
    c.M = 1;
    c.X_flag = 1;
    c.A = 2;
    c.X = 0x01;
    c.Y = 0x41;
    for (int step = 0; step < 3; ++step) interp_cpu_step(&c);
    EXPECT_EQ(m.bytes[0x41], 0xBB);
    EXPECT_EQ(m.bytes[0x40], 0xAA);
    EXPECT_EQ(c.X, 0x00FE);   // $01 -> $00 -> $FF -> $FE in 8 bits
    EXPECT_EQ(c.Y, 0x003E);
    EXPECT_EQ(c.A, 0xFFFF);
    EXPECT_EQ(c.PC, 0x8003);
}

TEST(InterpBlockMove, AnInterruptIsTakenBetweenBytes) {
    CpuFlatMemory m;
    m.load(0x8000, {0x54, 0x00, 0x00});
    m.poke16(0xFFEA, 0x9000);
    InterpCpu c = native_core(&m);
    c.A = 5;
    interp_cpu_step(&c);
    c.nmi_wanted = 1;
    interp_cpu_step(&c);
    EXPECT_EQ(c.PC, 0x9000);
    // the pushed return address is the MVN itself, so the move resumes after RTI
    EXPECT_EQ(m.peek16(0x1FEE), 0x8000);
}

// ---- Interrupts -------------------------------------------------------------------------

struct InterruptCase {
    const char* name;
    uint8_t e;
    int kind;   // 0 NMI, 1 IRQ, 2 BRK, 3 COP
    uint16_t vector;
    int frame_bytes;
    uint8_t pushed_p_bit4;
    int cycles;
};

TEST(InterpInterrupts, EachEntryPushesTheFrameOfItsMode) {
    const std::vector<InterruptCase> cases = {
        {"native NMI", 0, 0, 0xFFEA, 4, 0x10, 8},
        {"native IRQ", 0, 1, 0xFFEE, 4, 0x10, 8},
        {"native BRK", 0, 2, 0xFFE6, 4, 0x10, 8},
        {"native COP", 0, 3, 0xFFE4, 4, 0x10, 8},
        {"emulation NMI", 1, 0, 0xFFFA, 3, 0x00, 8},
        {"emulation IRQ", 1, 1, 0xFFFE, 3, 0x00, 8},
        {"emulation BRK", 1, 2, 0xFFFE, 3, 0x10, 7},
        {"emulation COP", 1, 3, 0xFFF4, 3, 0x10, 8},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        CpuFlatMemory m;
        // every vector points somewhere different so the wrong one shows
        for (uint32_t v = 0xFFE4; v < 0xFFFF; v += 2) m.poke16(v, static_cast<uint16_t>(0xA000 + v));
        m.load(0x128000, {t.kind == 3 ? uint8_t{0x02} : uint8_t{0x00}, 0xEE});
        InterpCpu c = cpu_flat_core(&m);
        c.E = t.e;
        c.M = c.X_flag = 1;
        c.PB = 0x12;
        c.PC = 0x8000;
        c.S = 0x01F0;
        c.I = 0;
        c.D_flag = 1;
        c.C = 1;
        if (t.kind == 0) c.nmi_wanted = 1;
        if (t.kind == 1) c.irq_wanted = 1;
        const int cycles = interp_cpu_step(&c);
        EXPECT_EQ(cycles, t.cycles);
        EXPECT_EQ(c.PC, static_cast<uint16_t>(0xA000 + t.vector));
        EXPECT_EQ(c.PB, 0);
        EXPECT_EQ(c.I, 1);
        EXPECT_EQ(c.D_flag, 0);
        EXPECT_EQ(c.S, 0x01F0 - t.frame_bytes);
        const uint16_t return_pc = t.kind >= 2 ? 0x8002 : 0x8000;   // BRK and COP skip the signature
        const uint8_t pushed_p = m.bytes[0x01F0 - t.frame_bytes + 1];
        EXPECT_EQ(m.peek16(0x01F0 - t.frame_bytes + 2), return_pc);
        if (t.frame_bytes == 4) {
            EXPECT_EQ(m.bytes[0x01F0], 0x12);
        }
        EXPECT_EQ(pushed_p & 0x10, t.pushed_p_bit4);
        EXPECT_EQ(pushed_p & 0x29, 0x29);   // M, D and C as they were
        EXPECT_EQ(c.nmi_wanted, 0);
        EXPECT_EQ(c.irq_wanted, 0);
    }
}

TEST(InterpInterrupts, RtiReturnsThroughTheFrameOfItsMode) {
    for (uint8_t e = 0; e < 2; ++e) {
        SCOPED_TRACE(e ? "emulation" : "native");
        CpuFlatMemory m;
        m.poke16(e ? 0xFFFE : 0xFFEE, 0x9000);
        m.load(0x009000, {0x40});   // RTI
        InterpCpu c = cpu_flat_core(&m);
        c.E = e;
        c.M = c.X_flag = 1;
        c.PB = e ? 0 : 0x34;
        c.PC = 0x8123;
        c.S = 0x01F0;
        c.N = 1;
        c.irq_wanted = 1;
        interp_cpu_step(&c);
        EXPECT_EQ(interp_cpu_step(&c), 7);
        EXPECT_EQ(c.S, 0x01F0);   // balanced: no byte gained or lost
        EXPECT_EQ(c.PC, 0x8123);
        EXPECT_EQ(c.PB, e ? 0 : 0x34);
        EXPECT_EQ(c.I, 0);
        EXPECT_EQ(c.N, 1);
    }
}

TEST(InterpInterrupts, IrqWaitsForIAndWaiHonoursIt) {
    CpuFlatMemory m;
    m.poke16(0xFFEE, 0x9000);
    m.load(0x8000, {0xEA, 0x58, 0xEA});   // NOP, CLI, NOP
    InterpCpu c = native_core(&m);
    c.I = 1;
    c.irq_wanted = 1;
    EXPECT_EQ(interp_cpu_step(&c), 2);
    EXPECT_EQ(c.PC, 0x8001);
    EXPECT_EQ(c.irq_wanted, 1);
    interp_cpu_step(&c);   // CLI: its poll came before I changed
    EXPECT_EQ(interp_cpu_step(&c), 2);
    EXPECT_EQ(c.PC, 0x8003);
    EXPECT_EQ(interp_cpu_step(&c), 8);
    EXPECT_EQ(c.PC, 0x9000);

    // WAI with I = 1: an IRQ ends the wait but is not taken
    CpuFlatMemory w;
    w.load(0x8000, {0xCB, 0xE8});   // WAI, INX
    InterpCpu d = native_core(&w);
    d.I = 1;
    EXPECT_EQ(interp_cpu_step(&d), 3);
    EXPECT_EQ(d.waiting, 1);
    EXPECT_EQ(interp_cpu_step(&d), 1);
    EXPECT_EQ(interp_cpu_step(&d), 1);
    EXPECT_EQ(d.PC, 0x8001);
    d.irq_wanted = 1;
    EXPECT_EQ(interp_cpu_step(&d), 2);
    EXPECT_EQ(d.waiting, 0);
    EXPECT_EQ(d.X, 1);
    EXPECT_EQ(d.irq_wanted, 1);
}

// CLI, SEI, PLP, REP and SEP change I in their last cycle, after the processor polled its
// interrupt lines: for one instruction an IRQ is held or taken as the old I says. RTI restores
// I before its poll, and an NMI never waits for I. Each case runs its instruction at $8000 and
// INX after it until the handler at $9000 is entered.
TEST(InterpInterrupts, IFlagChangesLandAfterThePoll) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t i;                     // I before the first instruction
        std::vector<uint8_t> stack;    // pulled first to last
        bool nmi;
        bool raised_during_first;      // the request comes up while the first instruction runs
        int inx_before_entry;
        uint8_t pushed_i;
    };
    const std::vector<Case> cases = {
        {"CLI", {0x58}, 1, {}, false, false, 1, 0},
        {"CLI with I already clear", {0x58}, 0, {}, false, true, 0, 0},
        {"PLP clearing I", {0x28}, 1, {0x30}, false, false, 1, 0},
        {"REP #$04", {0xC2, 0x04}, 1, {}, false, false, 1, 0},
        {"SEI", {0x78}, 0, {}, false, true, 0, 1},
        {"SEP #$04", {0xE2, 0x04}, 0, {}, false, true, 0, 1},
        {"PLP setting I", {0x28}, 0, {0x34}, false, true, 0, 1},
        {"RTI restoring I = 0", {0x40}, 1, {0x30, 0x01, 0x80, 0x00}, false, false, 0, 0},
        {"an NMI right after CLI", {0x58}, 1, {}, true, true, 0, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        CpuFlatMemory m;
        m.poke16(0xFFEE, 0x9000);
        m.poke16(0xFFEA, 0x9000);
        std::vector<uint8_t> code = t.code;
        code.resize(code.size() + 8, 0xE8);   // INX (RTI returns to the first one)
        for (size_t k = 0; k < code.size(); ++k) m.bytes[0x8000 + k] = code[k];
        InterpCpu c = native_core(&m);
        c.X_flag = 0;
        c.I = t.i;
        c.S = static_cast<uint16_t>(0x1FF0 - t.stack.size());
        for (size_t k = 0; k < t.stack.size(); ++k) m.bytes[c.S + 1 + k] = t.stack[k];
        uint8_t& wanted = t.nmi ? c.nmi_wanted : c.irq_wanted;
        if (!t.raised_during_first) wanted = 1;
        int steps = 0;
        while (c.PC != 0x9000 && steps < 6) {
            interp_cpu_step(&c);
            if (++steps == 1) wanted = 1;
        }
        ASSERT_EQ(c.PC, 0x9000) << "never taken";
        EXPECT_EQ(c.X, t.inx_before_entry);
        EXPECT_EQ((m.bytes[c.S + 1] >> 2) & 1, t.pushed_i) << "I in the pushed P";
        EXPECT_EQ(c.I, 1);
    }
}

TEST(InterpInterrupts, StopHoldsUntilReset) {
    CpuFlatMemory m;
    m.load(0x8000, {0xDB, 0xE8});
    m.poke16(0xFFFC, 0x8000);
    InterpCpu c = native_core(&m);
    interp_cpu_step(&c);
    c.nmi_wanted = 1;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(interp_cpu_step(&c), 1);
    EXPECT_EQ(c.PC, 0x8001);
    EXPECT_EQ(c.X, 0);
    EXPECT_EQ(c.nmi_wanted, 1);
    interp_cpu_reset(&c);
    EXPECT_EQ(c.stopped, 0);
    EXPECT_EQ(c.PC, 0x8000);
    EXPECT_EQ(c.S, 0x0100);
    EXPECT_EQ(c.E, 1);
    EXPECT_EQ(c.M, 1);
    EXPECT_EQ(c.X_flag, 1);
    EXPECT_EQ(c.I, 1);
    EXPECT_EQ(c.D_flag, 0);
    EXPECT_EQ(c.nmi_wanted, 0);
}

TEST(InterpInterrupts, BrkWarningIsLimitedForTheWholeProcess) {
    CpuFlatMemory m;
    m.poke16(0xFFE6, 0x8000);   // BRK loops onto itself
    m.load(0x8000, {0x00, 0x00});
    InterpCpu a = native_core(&m);
    InterpCpu b = native_core(&m);
    a.brk_warning = b.brk_warning = 1;
    log_capture_begin();
    for (int i = 0; i < 10; ++i) {
        interp_cpu_step(&a);
        interp_cpu_step(&b);
    }
    const std::string text = log_capture_end();
    int lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_LE(lines, 8);
    if (lines > 0) {
        EXPECT_EQ(text.rfind("[brk] architectural BRK at $00:8000 (m=1 x=1 e=0 sp=$1FF0)", 0), 0u) << text;
    }
}

// ---- Cycle additions --------------------------------------------------------------------

TEST(InterpCycles, AdditionsFollowWidthsDirectPageAndIndexing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t m, x;
        uint16_t X, D;
        uint8_t flag_z;
        int cycles;
    };
    const std::vector<Case> cases = {
        {"LDA abs,X page crossed", {0xBD, 0xFF, 0x12}, 1, 1, 1, 0, 0, 5},
        {"LDA abs,X same page", {0xBD, 0x00, 0x12}, 1, 1, 1, 0, 0, 4},
        {"LDA abs,X 16-bit index", {0xBD, 0x00, 0x12}, 1, 0, 1, 0, 0, 5},
        {"LDA abs,X both 16-bit", {0xBD, 0x00, 0x12}, 0, 0, 1, 0, 0, 6},
        {"STA abs,X crossing adds nothing", {0x9D, 0xFF, 0x12}, 1, 1, 1, 0, 0, 5},
        {"INC abs,X 16-bit", {0xFE, 0x00, 0x12}, 0, 1, 1, 0, 0, 9},
        {"INC dp 16-bit with D low byte", {0xE6, 0x10}, 0, 1, 0, 0x0001, 0, 8},
        {"LDX # 16-bit", {0xA2, 0x00, 0x00}, 1, 0, 0, 0, 0, 3},
        {"PHA 16-bit", {0x48}, 0, 1, 0, 0, 0, 4},
        {"PLX 16-bit", {0xFA}, 1, 0, 0, 0, 0, 5},
        {"PEI with D low byte", {0xD4, 0x10}, 1, 1, 0, 0x0001, 0, 7},
        {"BNE taken", {0xD0, 0x10}, 1, 1, 0, 0, 0, 3},
        {"BNE not taken", {0xD0, 0x10}, 1, 1, 0, 0, 1, 2},
        {"BRA", {0x80, 0x10}, 1, 1, 0, 0, 0, 3},
        {"REP 16-bit", {0xC2, 0x30}, 0, 0, 0, 0, 0, 3},
        {"JSR (a,X)", {0xFC, 0x00, 0x90}, 1, 1, 0, 0, 0, 8},
        {"JSL", {0x22, 0x00, 0x90, 0x00}, 1, 1, 0, 0, 0, 8},
        {"ASL A 16-bit", {0x0A}, 0, 1, 0, 0, 0, 2},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        CpuFlatMemory m;
        for (size_t i = 0; i < t.code.size(); ++i) m.bytes[0x8000 + i] = t.code[i];
        InterpCpu c = native_core(&m);
        c.M = t.m;
        c.X_flag = t.x;
        c.X = t.X;
        c.D = t.D;
        c.Z = t.flag_z;
        EXPECT_EQ(interp_cpu_step(&c), t.cycles);
    }
}

TEST(InterpCycles, ProcessCountsAddUpInstructionsAndCycles) {
    CpuFlatMemory m;
    m.load(0x8000, {0xEA, 0xA9, 0x01, 0xCB});   // NOP, LDA #, WAI
    InterpCpu c = native_core(&m);
    const uint64_t instructions = interp_total_instructions();
    const uint64_t cycles = interp_total_cycles();
    for (int i = 0; i < 5; ++i) interp_cpu_step(&c);   // the last two wait
    EXPECT_EQ(interp_total_instructions() - instructions, 3u);
    EXPECT_EQ(interp_total_cycles() - cycles, 2u + 2u + 3u);
    EXPECT_EQ(interp_current_opcode_address, 0x008003u);
}

// ---- The callback contract --------------------------------------------------------------

TEST(InterpCallbacks, WordAccessesAreOfferedFirstAndBytesKeepTheirOrder) {
    // Without claiming word callbacks: a 16-bit INC writes high then low, a 16-bit STA low then high.
    CpuFlatMemory m;
    m.load(0x8000, {0xEE, 0x00, 0x20, 0x8D, 0x00, 0x30});   // INC $2000, STA $3000
    m.poke16(0x2000, 0x00FF);
    InterpCpu c = native_core(&m, true);
    c.M = 0;
    c.A = 0x1234;
    interp_cpu_step(&c);
    interp_cpu_step(&c);
    ASSERT_EQ(m.byte_writes.size(), 4u);
    EXPECT_EQ(m.byte_writes[0], std::make_pair(0x002001u, uint8_t{0x01}));
    EXPECT_EQ(m.byte_writes[1], std::make_pair(0x002000u, uint8_t{0x00}));
    EXPECT_EQ(m.byte_writes[2], std::make_pair(0x003000u, uint8_t{0x34}));
    EXPECT_EQ(m.byte_writes[3], std::make_pair(0x003001u, uint8_t{0x12}));
    ASSERT_EQ(m.word_writes.size(), 2u);
    EXPECT_EQ(m.word_writes[0].rmw, 1);
    EXPECT_EQ(m.word_writes[0].value, 0x0100);
    EXPECT_EQ(m.word_writes[1].rmw, 0);
    ASSERT_EQ(m.word_reads.size(), 1u);   // the INC's operand
    EXPECT_EQ(m.word_reads[0].lo, 0x002000u);
    EXPECT_EQ(m.word_reads[0].hi, 0x002001u);

    // Claiming callbacks take the whole access; pushes and operand bytes stay byte-wise.
    CpuFlatMemory k;
    k.claim_words = true;
    k.load(0x8000, {0xA5, 0xFF, 0x48, 0xA9, 0x34, 0x12});   // LDA $FF (D=$FF00), PHA, LDA #$1234
    k.bytes[0x00FFFF] = 0xCD;
    k.bytes[0x000000] = 0xAB;
    InterpCpu d = native_core(&k, true);
    d.M = 0;
    d.D = 0xFF00;
    interp_cpu_step(&d);
    EXPECT_EQ(d.A, 0xABCD);
    ASSERT_EQ(k.word_reads.size(), 1u);
    EXPECT_EQ(k.word_reads[0].lo, 0x00FFFFu);
    EXPECT_EQ(k.word_reads[0].hi, 0x000000u);   // direct page wraps in bank 0
    interp_cpu_step(&d);
    EXPECT_TRUE(k.word_writes.empty());
    ASSERT_EQ(k.byte_writes.size(), 2u);   // PHA: high byte first
    EXPECT_EQ(k.byte_writes[0], std::make_pair(0x001FF0u, uint8_t{0xAB}));
    EXPECT_EQ(k.byte_writes[1], std::make_pair(0x001FEFu, uint8_t{0xCD}));
    interp_cpu_step(&d);
    EXPECT_EQ(d.A, 0x1234);
    ASSERT_EQ(k.word_reads.size(), 2u);   // 16-bit immediate data is offered as PB:PC, PB:PC+1
    EXPECT_EQ(k.word_reads[1].lo, 0x008004u);
}

TEST(InterpCallbacks, TheFetchWindowTakesOnlyFetchesInsideItAndDoesTheirBookkeeping) {
    // The window is $00:8000-$8FFF. LDA #$1234 (16-bit immediate), LDA $8FF0 (data inside the
    // window's page), LDA $1234, then JMP $8000 at $8FFF, whose operand lies outside the window.
    CpuFlatMemory m;
    m.load(0x8FF6, {0xA9, 0x34, 0x12, 0xAD, 0xF0, 0x8F, 0xAD, 0x34, 0x12, 0x4C, 0x00, 0x80});
    m.poke16(0x8FF0, 0xBEEF);
    m.poke16(0x1234, 0x5678);
    const size_t fetched_inside = 10;   // $8FF6-$8FFF
    const std::vector<uint32_t> through_callbacks = {0x8FF0, 0x8FF1, 0x1234, 0x1235, 0x9000, 0x9001};

    // The same program without a window: every byte through read8.
    CpuFlatMemory plain = m;
    InterpCpu p = native_core(&plain, true);
    p.M = 0;
    p.PC = 0x8FF6;
    for (int i = 0; i < 4; ++i) interp_cpu_step(&p);

    InterpCpu c = native_core(&m, true);
    c.M = 0;
    c.PC = 0x8FF6;
    uint32_t count = 0, last_address = 0;
    uint64_t cost = 0;
    uint8_t last_byte = 0;
    c.fetch = InterpFetchWindow{&m.bytes[0x8000], 0x8000, 0x1000, 8, &count, &cost, &last_address, &last_byte};
    int cycles = 0;
    for (int i = 0; i < 4; ++i) cycles += interp_cpu_step(&c);

    EXPECT_EQ(c.A, p.A);
    EXPECT_EQ(c.A, 0x5678);
    EXPECT_EQ(c.PC, 0x8000);
    EXPECT_EQ(m.byte_reads, through_callbacks);
    EXPECT_EQ(count, fetched_inside);
    EXPECT_EQ(cost, 8u * fetched_inside);
    EXPECT_EQ(last_address, 0x8FFFu);   // the last byte fetched inside: the JMP's opcode
    EXPECT_EQ(last_byte, 0x4C);
    // Read16 is offered no word inside the window, and the word outside it as before.
    ASSERT_EQ(m.word_reads.size(), 2u);
    EXPECT_EQ(m.word_reads[0].lo, 0x008FF0u);
    EXPECT_EQ(m.word_reads[1].lo, 0x001234u);
    EXPECT_GT(cycles, 0);
}

// An owner whose memory at $00:8000-$8FFF is shared with a second processor that keeps a record
// of which memory the owner's bus is on (0 there, 1 elsewhere), noted at each access that moves
// it, as the shared window's bookkeeping describes it. Reads cost 8 there and 6 elsewhere.
struct SharedBusOwner {
    struct Records {
        uint32_t count = 0;
        uint64_t cost = 0;
        uint32_t last_address = 0;
        uint8_t last_byte = 0;
        uint8_t peer_bus = 1;
        std::vector<uint32_t> notes;   // the accesses that moved the bus, in order
        bool operator==(const Records&) const = default;
    };
    CpuFlatMemory m;
    Records r;
    std::vector<uint32_t> reads;   // through read8, in order

    static bool shared(uint32_t a) { return a >= 0x8000 && a < 0x9000; }
    static void note(void* context, uint32_t a, uint8_t memory) {
        Records& r = static_cast<SharedBusOwner*>(context)->r;
        EXPECT_EQ(r.last_address, a) << "the note comes after the read's own record";
        r.notes.push_back(a);
        r.peer_bus = memory;
    }
    static uint8_t read8(void* context, uint32_t a) {
        SharedBusOwner& o = *static_cast<SharedBusOwner*>(context);
        const uint8_t v = o.m.bytes[a & 0xFFFFFF];
        o.reads.push_back(a);
        o.r.count++;
        o.r.cost += shared(a) ? 8 : 6;
        o.r.last_address = a;
        o.r.last_byte = v;
        const uint8_t memory = shared(a) ? 0 : 1;
        if (o.r.peer_bus != memory) note(context, a, memory);
        return v;
    }
    static void write8(void* context, uint32_t a, uint8_t v) { static_cast<SharedBusOwner*>(context)->m.bytes[a] = v; }

    InterpCpu core(bool window) {
        InterpCpu c = native_core(&m);
        c.context = this;
        c.read8 = read8;
        c.write8 = write8;
        c.PC = 0x8FF0;
        if (window)
            c.shared_fetch = InterpSharedFetchWindow{
                {&m.bytes[0x8000], 0x8000, 0x1000, 8, &r.count, &r.cost, &r.last_address, &r.last_byte},
                &r.peer_bus, 0, note, this};
        return c;
    }
};

TEST(InterpCallbacks, TheSharedFetchWindowKeepsThePeersRecordAsItsReadsWould) {
    // At $8FF0: LDA $8FF3, REP #$20, LDA #$1234 (16-bit immediate), LDA $1234 (data outside),
    // three NOPs, LDA #$5678 at $8FFE (its high byte outside), JMP $8FF0 from $9001, LDA $8FF3.
    auto program = [](SharedBusOwner& o) {
        o.m.load(0x8FF0, {0xAD, 0xF3, 0x8F, 0xC2, 0x20, 0xA9, 0x34, 0x12, 0xAD, 0x34, 0x12, 0xEA, 0xEA, 0xEA, 0xA9,
                          0x78, 0x56, 0x4C, 0xF0, 0x8F});
        o.m.poke16(0x1234, 0xBEEF);
    };
    SharedBusOwner plain, windowed;
    program(plain);
    program(windowed);
    InterpCpu p = plain.core(false);
    InterpCpu c = windowed.core(true);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(interp_cpu_step(&c), interp_cpu_step(&p));
        EXPECT_EQ(c.PC, p.PC);
        EXPECT_EQ(c.A, p.A);
        EXPECT_TRUE(windowed.r == plain.r);
    }
    EXPECT_EQ(c.A, 0x20C2);
    EXPECT_EQ(windowed.r.count, plain.r.count);
    // Onto the shared memory at the first fetch, off and back on around the data at $1234, off
    // at $9000 and back with the jump's fetch at $8FF0.
    const std::vector<uint32_t> notes = {0x8FF0, 0x1234, 0x8FFB, 0x9000, 0x8FF0};
    EXPECT_EQ(windowed.r.notes, notes);
    // Through read8 only data, 16-bit immediates (offered to read16 first) and what lies
    // outside the window.
    const std::vector<uint32_t> through_callbacks = {0x8FF3, 0x8FF6, 0x8FF7, 0x1234, 0x1235, 0x8FFF,
                                                     0x9000, 0x9001, 0x9002, 0x9003, 0x8FF3, 0x8FF4};
    EXPECT_EQ(windowed.reads, through_callbacks);
}

void zero_y_at_marker(InterpCpu* cpu, uint16_t operand) {
    if (operand == 0xC2AE) cpu->Y = 0;
}

TEST(InterpCallbacks, PeaIsPlainUnlessTheOwnerInstallsAHook) {
    struct Case {
        uint16_t operand;
        bool hook;
        uint16_t want_y;
    };
    const Case cases[] = {{0xC2AE, false, 0x55}, {0xC2AE, true, 0}, {0xC2AF, true, 0x55}};
    for (const auto& t : cases) {
        CpuFlatMemory m;
        m.load(0x8000, {0xF4, static_cast<uint8_t>(t.operand), static_cast<uint8_t>(t.operand >> 8)});
        InterpCpu c = native_core(&m);
        c.Y = 0x55;
        if (t.hook) interp_cpu_set_pea_hook(&c, zero_y_at_marker);
        EXPECT_EQ(interp_cpu_step(&c), 5);
        EXPECT_EQ(c.Y, t.want_y) << std::hex << t.operand;
        EXPECT_EQ(m.peek16(0x1FEF), t.operand);
        EXPECT_EQ(c.S, 0x1FEE);
    }
}

TEST(InterpCallbacks, CallsAndReturnsPushTheLastOperandByte) {
    CpuFlatMemory m;
    m.load(0x128000, {0x22, 0x00, 0x90, 0x34});   // JSL $34:9000
    m.load(0x349000, {0x20, 0x00, 0xA0});         // JSR $A000
    m.load(0x34A000, {0x62, 0x10, 0x00, 0x60});   // PER +$10, RTS
    m.load(0x349003, {0x6B});                     // RTL
    InterpCpu c = cpu_flat_core(&m);
    c.E = 0;
    c.M = c.X_flag = 1;
    c.PB = 0x12;
    c.PC = 0x8000;
    c.S = 0x1FF0;
    interp_cpu_step(&c);
    EXPECT_EQ(m.bytes[0x1FF0], 0x12);
    EXPECT_EQ(m.peek16(0x1FEE), 0x8003);
    interp_cpu_step(&c);
    EXPECT_EQ(m.peek16(0x1FEC), 0x9002);
    interp_cpu_step(&c);
    EXPECT_EQ(m.peek16(0x1FEA), 0xA013);   // PER: PC after the instruction + $10
    c.S = 0x1FEB;                          // drop the PER word
    interp_cpu_step(&c);                   // RTS
    EXPECT_EQ(c.PC, 0x9003);
    interp_cpu_step(&c);                   // RTL
    EXPECT_EQ(c.PB, 0x12);
    EXPECT_EQ(c.PC, 0x8004);
    EXPECT_EQ(c.S, 0x1FF0);
}

TEST(InterpState, SerializeRoundTripsTheRegisterBlock) {
    InterpCpu c{};
    c.A = 0x1234;
    c.X = 0x5678;
    c.Y = 0x9ABC;
    c.S = 0x01FF;
    c.PC = 0x8000;
    c.D = 0x4300;
    c.PB = 0x80;
    c.DB = 0x7E;
    c.C = 1;
    c.E = 1;
    c.M = 1;
    c.irq_wanted = 1;
    c.stopped = 1;
    c.brk_warning = 1;
    uint8_t buffer[64] = {};
    StateStream out = savestate_stream_for_memory_write(buffer, sizeof(buffer));
    interp_cpu_serialize(&c, &out);
    ASSERT_EQ(out.position, 28u);
    const uint8_t want[28] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xFF, 0x01, 0x00, 0x80, 0x00, 0x43, 0x80, 0x7E,
                              1,    0,    0,    0,    0,    0,    0,    1,    1,    1,    0,    0,    1,    1};
    for (int i = 0; i < 28; ++i) EXPECT_EQ(buffer[i], want[i]) << "byte " << i;
    InterpCpu back{};
    back.cycles = 9;
    StateStream in = savestate_stream_for_memory_read(buffer, 28);
    interp_cpu_serialize(&back, &in);
    EXPECT_EQ(back.A, 0x1234);
    EXPECT_EQ(back.D, 0x4300);
    EXPECT_EQ(back.PB, 0x80);
    EXPECT_EQ(back.irq_wanted, 1);
    EXPECT_EQ(back.stopped, 1);
    EXPECT_EQ(back.cycles, 9);   // not carried
}

TEST(InterpState, CreateGivesAQuietUnresetCore) {
    InterpCpu* c = interp_cpu_create(nullptr, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->brk_warning, 1);
    EXPECT_EQ(c->read16, nullptr);
    EXPECT_EQ(c->E, 0);
    EXPECT_EQ(c->S, 0);
    EXPECT_EQ(c->pea_hook, nullptr);
    interp_cpu_set_brk_warning(c, false);
    EXPECT_EQ(c->brk_warning, 0);
    interp_cpu_destroy(c);
    interp_cpu_set_brk_warning(nullptr, true);   // ignored
    EXPECT_EQ(interp_cpu_step(nullptr), 0);
}

// ---- What a step fetches ------------------------------------------------------------------

// An owner that does the fetch window's accounting itself (the SA-1's run loop) relies on two
// facts of the core, checked here for every opcode in every width: the step fetches exactly
// `fetched_bytes` opcode and operand bytes, and fetches all of them before its first data,
// pointer, stack or vector access. The code sits at $12:8000 in zeroed memory, so every operand
// is 0 and no data access lands on $12:8000-$12:8003.
struct AccessLog {
    std::vector<uint8_t> memory = std::vector<uint8_t>(1u << 24);
    std::vector<std::pair<uint32_t, bool>> accesses;   // address, write
};
uint8_t log_read(void* context, uint32_t address) {
    AccessLog* log = static_cast<AccessLog*>(context);
    log->accesses.push_back({address, false});
    return log->memory[address & 0xFFFFFF];
}
void log_write(void* context, uint32_t address, uint8_t value) {
    AccessLog* log = static_cast<AccessLog*>(context);
    log->accesses.push_back({address, true});
    log->memory[address & 0xFFFFFF] = value;
}

TEST(InterpFetches, EveryOpcodeFetchesItsBytesBeforeAnyOtherAccess) {
    struct Widths {
        uint8_t e, m, x;
    };
    const Widths widths[] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}};
    AccessLog log;
    for (const Widths& w : widths) {
        for (int op = 0; op < 256; op++) {
            SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << op << " e" << int(w.e) << " m" << int(w.m)
                                            << " x" << int(w.x));
            log.accesses.clear();
            log.memory[0x128000] = uint8_t(op);
            InterpCpu* c = interp_cpu_create(&log, log_read, log_write);
            ASSERT_NE(c, nullptr);
            interp_cpu_set_brk_warning(c, false);
            c->E = w.e;
            c->M = w.m;
            c->X_flag = w.x;
            c->PB = 0x12;
            c->PC = 0x8000;
            c->S = w.e ? 0x01F0 : 0x1FF0;
            const uint32_t want = interp_core::fetched_bytes(c, uint8_t(op));
            interp_cpu_step(c);
            uint32_t fetched = 0;
            bool data_seen = false;
            for (const auto& [address, write] : log.accesses) {
                const bool fetch = !write && address >= 0x128000 && address < 0x128004;
                if (fetch) {
                    EXPECT_FALSE(data_seen) << "a fetch after a data access";
                    fetched++;
                } else {
                    data_seen = true;
                }
            }
            EXPECT_EQ(fetched, want);
            interp_cpu_destroy(c);
            for (const auto& [address, write] : log.accesses)
                if (write) log.memory[address & 0xFFFFFF] = 0;   // zeroed memory again for the next case
        }
    }
}

}  // namespace
