// The GSU's instructions: results and flags of each, the prefixes, the delay slot after jumps
// and branches, the ROM buffer and RAM forms. Every program runs from $00:8000 as the S-CPU
// starts it and ends in STOP; the expected values follow from the instruction rules.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "coprocessors/gsu.h"
#include "coprocessors/support/gsu_fixture.h"

namespace {

constexpr uint16_t Z = kGsuSfrZ, CY = kGsuSfrCy, S = kGsuSfrS, OV = kGsuSfrOv;

struct OpCase {
    const char* what;
    std::vector<std::pair<int, uint16_t>> before;   // registers set through the window
    uint16_t flags_in;                              // SFR flags set before the start
    const char* code;                               // hex bytes; STOP, NOP are appended
    std::vector<std::pair<int, uint16_t>> after;
    uint16_t flag_mask, flags_out;                  // the flags checked and their values
};

using Regs = std::vector<std::pair<int, uint16_t>>;

// Runs `code` + STOP, NOP from $00:8000 after setting `before` and the SFR flags; checks
// `after`. False when the program did not stop.
bool run_program(GsuChip& chip, const Regs& before, uint16_t flags_in, const char* code, const Regs& after) {
    for (auto [n, v] : before) chip.set_reg(n, v);
    chip.write(0x3030, uint8_t(flags_in));
    std::vector<uint8_t> bytes = hex_bytes(code);
    bytes.push_back(0x00);
    bytes.push_back(0x01);
    chip.code(bytes);
    chip.start(0x8000);
    if (!chip.run()) return false;
    for (auto [n, v] : after) EXPECT_EQ(chip.reg(n), v) << "R" << n;
    return true;
}

void run_case(const OpCase& c) {
    SCOPED_TRACE(c.what);
    GsuChip chip;
    ASSERT_TRUE(run_program(chip, c.before, c.flags_in, c.code, c.after));
    EXPECT_EQ(chip.g->sfr & c.flag_mask, c.flags_out) << "SFR $" << std::hex << chip.g->sfr;
}

TEST(GsuOps, ArithmeticAndFlags) {
    const OpCase cases[] = {
        {"ADD R2 overflows into the sign", {{0, 0x7FFF}, {2, 1}}, 0, "52", {{0, 0x8000}}, Z | CY | S | OV, S | OV},
        {"ADD #15 carries out", {{0, 0xFFFF}}, 0, "3E 5F", {{0, 0x000E}}, Z | CY | S | OV, CY},
        {"ADD to zero", {{0, 0x8000}, {1, 0x8000}}, 0, "51", {{0, 0}}, Z | CY | S | OV, Z | CY | OV},
        {"ADC adds the carry", {{0, 1}, {2, 2}}, CY, "3D 52", {{0, 4}}, CY, 0},
        {"ADC #n uses the nibble", {{0, 0x10}}, CY, "3F 53", {{0, 0x14}}, 0, 0},
        {"SUB below zero borrows", {{0, 5}, {3, 7}}, 0, "63", {{0, 0xFFFE}}, Z | CY | S | OV, S},
        {"SUB overflows", {{0, 0x8000}, {1, 1}}, 0, "61", {{0, 0x7FFF}}, Z | CY | S | OV, CY | OV},
        {"SBC with CY set subtracts no borrow", {{0, 10}, {1, 3}}, CY, "3D 61", {{0, 7}}, CY, CY},
        {"SBC with CY clear borrows", {{0, 10}, {1, 3}}, 0, "3D 61", {{0, 6}}, CY, CY},
        {"SUB #n", {{0, 10}}, 0, "3E 64", {{0, 6}}, Z | CY, CY},
        {"CMP sets flags and keeps Dreg", {{0, 3}, {1, 3}}, 0, "3F 61", {{0, 3}}, Z | CY | S, Z | CY},
        {"FROM, TO and ADD: R2 = R1 + R3", {{1, 0x1200}, {3, 0x0034}}, 0, "B1 12 53", {{2, 0x1234}, {0, 0}}, 0, 0},
        {"INC wraps to zero", {{3, 0xFFFF}}, 0, "D3", {{3, 0}}, Z | S, Z},
        {"DEC wraps below zero", {{3, 0}}, 0, "E3", {{3, 0xFFFF}}, Z | S, S},
        {"MULT is signed 8 x 8", {{0, 0x12FE}, {3, 0x0005}}, 0, "83", {{0, 0xFFF6}}, S | Z, S},
        {"UMULT is unsigned", {{0, 0x00FE}, {3, 0x0005}}, 0, "3D 83", {{0, 0x04F6}}, S | Z, 0},
        {"MULT #n", {{0, 0x00FE}}, 0, "3E 87", {{0, 0xFFF2}}, S, S},
        {"UMULT #n", {{0, 0x00FE}}, 0, "3F 87", {{0, 0x06F2}}, S, 0},
        {"FMULT keeps the high word", {{0, 0x4000}, {6, 0x4000}}, 0, "9F", {{0, 0x1000}}, S | Z | CY, 0},
        {"LMULT also gives the low word in R4", {{0, 0x8000}, {6, 0x0003}}, 0, "3D 9F", {{0, 0xFFFE}, {4, 0x8000}},
         S | Z | CY, S | CY},
        // R4 as the destination: the low word goes to R4 first, the high word last.
        {"TO R4; LMULT leaves the high word in R4", {{0, 0x1234}, {6, 0x5678}}, 0, "14 3D 9F", {{4, 0x0626}, {0, 0x1234}},
         S | Z | CY, 0},
        {"WITH R4; LMULT multiplies R4, keeps the high word", {{4, 0x8001}, {6, 0x0003}}, 0, "24 3D 9F", {{4, 0xFFFE}},
         S | Z | CY, S | CY},
    };
    for (const OpCase& c : cases) run_case(c);
}

TEST(GsuOps, LogicShiftsAndBytes) {
    const OpCase cases[] = {
        {"AND #5", {{0, 0x00F3}}, 0, "3E 75", {{0, 0x0001}}, Z | S, 0},
        {"BIC R1", {{0, 0x00F3}, {1, 0x000F}}, 0, "3D 71", {{0, 0x00F0}}, Z, 0},
        {"BIC #3 to zero", {{0, 0x0003}}, 0, "3F 73", {{0, 0}}, Z, Z},
        {"OR #10", {{0, 0x00F1}}, 0, "3E CA", {{0, 0x00FB}}, Z, 0},
        {"XOR R2", {{0, 0x00F3}, {2, 0x80FF}}, 0, "3D C2", {{0, 0x800C}}, S, S},
        {"XOR #1", {{0, 0x00F3}}, 0, "3F C1", {{0, 0x00F2}}, 0, 0},
        {"NOT", {{0, 0x00FF}}, 0, "4F", {{0, 0xFF00}}, S | Z, S},
        {"SWAP", {{0, 0x1234}}, 0, "4D", {{0, 0x3412}}, S | Z, 0},
        {"HIB: S from bit 7", {{0, 0x8012}}, 0, "C0", {{0, 0x0080}}, S | Z, S},
        {"LOB: S from bit 7", {{0, 0x1280}}, 0, "9E", {{0, 0x0080}}, S | Z, S},
        {"SEX", {{0, 0x0080}}, 0, "95", {{0, 0xFF80}}, S | Z, S},
        {"LSR: CY from bit 0, S clear", {{0, 0x8001}}, 0, "03", {{0, 0x4000}}, CY | S, CY},
        {"ROL through the carry", {{0, 0x8001}}, CY, "04", {{0, 0x0003}}, CY, CY},
        {"ROR: S is the old carry", {{0, 0x0002}}, CY, "97", {{0, 0x8001}}, CY | S, S},
        {"ASR of $FFFF stays $FFFF", {{0, 0xFFFF}}, 0, "96", {{0, 0xFFFF}}, CY | S, CY | S},
        {"ASR keeps the sign", {{0, 0x8002}}, 0, "96", {{0, 0xC001}}, CY, 0},
        {"DIV2 of $FFFF gives 0", {{0, 0xFFFF}}, 0, "3D 96", {{0, 0}}, CY | Z, CY | Z},
        {"MERGE: Z set while any bit of $F0F0 is", {{7, 0x8000}, {8, 0x0000}}, 0, "70", {{0, 0x8000}},
         S | CY | OV | Z, S | CY | OV | Z},
        {"MERGE of two high bytes", {{7, 0x1234}, {8, 0x5678}}, 0, "70", {{0, 0x1256}}, S | CY | OV | Z, CY | OV | Z},
        {"MERGE to zero clears every flag", {{7, 0x00FF}, {8, 0x00FF}}, S | CY | OV | Z, "70", {{0, 0}},
         S | CY | OV | Z, 0},
    };
    for (const OpCase& c : cases) run_case(c);
}

TEST(GsuOps, PrefixesAndMoves) {
    const OpCase cases[] = {
        {"WITH R3 then TO R5 is MOVE R5, R3 (no flags)", {{3, 0xABCD}}, Z, "23 15", {{5, 0xABCD}}, Z | S, Z},
        {"WITH R3 then FROM R5 is MOVES R3, R5", {{5, 0x0080}}, 0, "23 B5", {{3, 0x0080}}, OV | S | Z, OV},
        {"MOVES of zero", {{5, 0}, {3, 7}}, 0, "23 B5", {{3, 0}}, OV | S | Z, Z},
        {"WITH selects source and destination", {{4, 0x0010}}, 0, "24 3E 51", {{4, 0x0011}}, 0, 0},
        {"TO survives an ALT prefix", {{0, 5}}, 0, "16 3E 52", {{6, 7}, {0, 5}}, 0, 0},
        {"an instruction drops the indexes", {{1, 1}}, 0, "12 D1 3E 52", {{0, 2}, {2, 0}}, 0, 0},
        {"IBT sign-extends", {}, 0, "A3 FE", {{3, 0xFFFE}}, 0, 0},
        {"IWT", {}, 0, "F3 34 12", {{3, 0x1234}}, 0, 0},
        {"LINK #3 points past the next three bytes", {}, 0, "93", {{11, 0x8004}}, 0, 0},
    };
    for (const OpCase& c : cases) run_case(c);
}

// Flow: programs whose registers show which bytes ran.
TEST(GsuOps, DelaySlotsAfterJumpsAndBranches) {
    struct Flow {
        const char* what;
        std::vector<std::pair<int, uint16_t>> before;
        const char* code;
        std::vector<std::pair<int, uint16_t>> after;
    };
    const Flow cases[] = {
        // $8000 BRA +2, $8002 INC R1 (delay slot), $8003 INC R2 (skipped), $8004 INC R3.
        {"a taken branch runs its delay slot", {}, "05 02 D1 D2 D3", {{1, 1}, {2, 0}, {3, 1}}},
        // BEQ with Z clear falls through to both.
        {"an untaken branch", {}, "09 02 D1 D2 D3", {{1, 1}, {2, 1}, {3, 1}}},
        // Displacement 0 continues at the byte after the displacement: the delay slot itself.
        {"BRA with displacement 0", {}, "05 00 D1", {{1, 2}}},
        // Backward: count R1 to 3 (R1 = 3 when BNE falls through after CMP).
        {"a backward branch loops", {}, "D1 F2 03 00 B1 3F 62 08 F7 01", {{1, 3}}},
        // $8000 IWT R9, #$8008; JMP R9; INC R1 (delay); INC R2 (skipped); ...; $8008 INC R3.
        {"JMP runs its delay slot", {}, "F9 08 80 99 D1 D2 00 01 D3", {{1, 1}, {2, 0}, {3, 1}}},
        // TO R15 then ADD #4 with R0 = $8004: a jump to $8008.
        {"TO R15 then arithmetic jumps to the result", {{0, 0x8004}}, "1F 3E 54 D1 D2 00 01 01 D3",
         {{1, 1}, {2, 0}, {3, 1}}},
        // IBT R12, #3; MOVE R13, R15 (R13 = $8004); body INC R1; LOOP; INC R2 in the delay slot.
        {"LOOP runs the body R12 times, the delay slot every time", {}, "AC 03 2F 1D D1 3C D2",
         {{1, 3}, {2, 3}, {12, 0}, {13, 0x8004}}},
    };
    for (const Flow& c : cases) {
        SCOPED_TRACE(c.what);
        GsuChip chip;
        EXPECT_TRUE(run_program(chip, c.before, 0, c.code, c.after));
    }
}

TEST(GsuOps, LongJumpChangesBankAndEmptiesTheCache) {
    GsuChip chip;
    // Bank $01 $8000 is ROM offset $8000: INC R3, STOP.
    chip.code({0x3D, 0x98, 0xD1, 0xD2}, 0);   // LJMP R8 (PBR = R8, R15 = R0); INC R1 in the delay slot
    chip.code({0xD3, 0x00, 0x01}, 0x8000);
    chip.set_reg(8, 0x0081);                  // bit 7 is dropped
    chip.set_reg(0, 0x8000);
    chip.write(0x3100 + 15, 0x01);            // one valid line from before
    ASSERT_EQ(chip.g->cache_valid[0], 1);
    chip.start(0x8000);
    ASSERT_TRUE(chip.run());
    EXPECT_EQ(chip.g->pbr, 0x01);
    EXPECT_EQ(chip.g->cbr, 0x8000);
    EXPECT_EQ(chip.reg(1), 1);
    EXPECT_EQ(chip.reg(2), 0);
    EXPECT_EQ(chip.reg(3), 1);
}

TEST(GsuOps, CacheTakesItsBaseFromTheByteAfterIt) {
    GsuChip chip;
    std::vector<uint8_t> code(0x20, 0x01);
    code[0x10] = 0x02;                         // CACHE at $8010: CBR = $8011 & $FFF0
    code[0x11] = 0xD1;                         // INC R1, fetched before the CACHE ran
    code[0x12] = 0xD2;                         // INC R2, the first byte from the cache
    code[0x13] = 0x00;
    chip.code(code);
    chip.start(0x8000);
    ASSERT_TRUE(chip.run());
    EXPECT_EQ(chip.g->cbr, 0x8010);
    EXPECT_EQ(chip.g->cache_valid[0], 1) << "line 0 now holds $8010-$801F";
    EXPECT_EQ(chip.g->cache[2], 0xD2);
    EXPECT_EQ(chip.reg(1), 1);
    EXPECT_EQ(chip.reg(2), 1);
    // CACHE at the base it already has keeps the lines.
    chip.code({0x02, 0x00, 0x01}, 0x10);
    chip.start(0x8010);
    ASSERT_TRUE(chip.run());
    EXPECT_EQ(chip.g->cache_valid[0], 1);
}

TEST(GsuOps, RamLoadsAndStores) {
    GsuChip chip;
    // IWT R1, #$0100; IWT R2, #$BEEF; FROM R2; STW (R1)   -> RAM $0100 = EF BE
    // IWT R3, #$0203; FROM R2; ALT1; STB (R3)            -> RAM $0203 = EF
    // LDW (R1) to R4; ALT1 LDB (R1) to R5                 -> R4 = $BEEF, R5 = $00EF
    // LM R6, ($0101): bytes $0101 and $0100               -> R6 = $EFBE
    // SM ($0300), R2; LMS R7, ($0100); SMS ($0010), R7    -> R7 = $BEEF, RAM $0010 = EF BE
    // IWT R0, #$1234; SBK: the last address was $0010     -> RAM $0010 = 34 12
    chip.code(hex_bytes("F1 00 01 F2 EF BE B2 31 "
                        "F3 03 02 B2 3D 33 "
                        "14 41 15 3D 41 "
                        "3D F6 01 01 "
                        "3E F2 00 03 3D A7 80 3E A7 08 "
                        "F0 34 12 90 00 01"));
    chip.start(0x8000);
    ASSERT_TRUE(chip.run());
    EXPECT_EQ(chip.ram[0x0100], 0xEF);
    EXPECT_EQ(chip.ram[0x0101], 0xBE);
    EXPECT_EQ(chip.ram[0x0203], 0xEF);
    EXPECT_EQ(chip.ram[0x0202], 0x00) << "STB writes one byte";
    EXPECT_EQ(chip.reg(4), 0xBEEF);
    EXPECT_EQ(chip.reg(5), 0x00EF);
    EXPECT_EQ(chip.reg(6), 0xEFBE) << "LM takes the high byte from the address XOR 1";
    EXPECT_EQ(chip.reg(7), 0xBEEF);
    EXPECT_EQ(chip.ram[0x0010], 0x34);
    EXPECT_EQ(chip.ram[0x0011], 0x12);
    EXPECT_EQ(chip.g->last_ram_address, 0x0010);
    EXPECT_EQ(chip.g->ram_write_countdown, 0u) << "the last write landed before STOP's step ended";
}

TEST(GsuOps, RamBankSwitch) {
    GsuChip big;   // the fixture's RAM is 64 KB; bank $71 mirrors $70 there
    // IBT R0, #1; ALT2 RAMB; IWT R1, #$0005; IBT R2, #$77; FROM R2; ALT1 STB (R1)
    big.code(hex_bytes("A0 01 3E DF F1 05 00 A2 77 B2 3D 31 00 01"));
    big.start(0x8000);
    ASSERT_TRUE(big.run());
    EXPECT_EQ(big.g->rambr, 1);
    EXPECT_EQ(big.ram[0x0005], 0x77);
}

TEST(GsuOps, RomBufferReads) {
    GsuChip chip;
    chip.rom[0x10100] = 0x85;   // bank $02 $8100
    // IBT R0, #2; ALT3 ROMB; IWT R14, #$8100; GETB to R1; (R0 = $1234) GETBH to R2; GETBL to R3;
    // GETBS to R4.
    chip.code(hex_bytes("A0 02 3F DF FE 00 81 11 EF F0 34 12 12 3D EF 13 3E EF 14 3F EF 00 01"));
    chip.start(0x8000);
    ASSERT_TRUE(chip.run());
    EXPECT_EQ(chip.g->rombr, 2);
    EXPECT_EQ(chip.reg(1), 0x0085);
    EXPECT_EQ(chip.reg(2), 0x8534);
    EXPECT_EQ(chip.reg(3), 0x1285);
    EXPECT_EQ(chip.reg(4), 0xFF85);
    EXPECT_FALSE(chip.flag(kGsuSfrR));
}

TEST(GsuOps, ColourRuleOfColorAndGetc) {
    struct Case {
        const char* what;
        uint8_t por, colr_before, value;
        bool from_rom;
        uint8_t colr_after;
    };
    const Case cases[] = {
        {"plain COLOR", 0x00, 0x5A, 0xC3, false, 0xC3},
        {"high nibble into the low one", 0x04, 0x5A, 0xC3, false, 0x5C},
        {"high nibble frozen", 0x08, 0x5A, 0xC3, false, 0x53},
        {"bit 2 wins over bit 3", 0x0C, 0x5A, 0xC3, false, 0x5C},
        {"GETC from the ROM buffer", 0x00, 0x00, 0x9E, true, 0x9E},
        {"GETC with the high nibble", 0x04, 0x70, 0x9E, true, 0x79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GsuChip chip;
        chip.rom[0x0200] = c.value;   // $00:8200
        // IBT R0, #colr; COLOR; IBT R0, #por; ALT1 CMODE; then COLOR of the value or GETC.
        std::vector<uint8_t> code = {0xA0, c.colr_before, 0x4E, 0xA0, c.por, 0x3D, 0x4E};
        if (c.from_rom) code.insert(code.end(), {0xFE, 0x00, 0x82, 0xDF});
        else code.insert(code.end(), {0xA0, c.value, 0x4E});
        code.insert(code.end(), {0x00, 0x01});
        chip.code(code);
        chip.start(0x8000);
        ASSERT_TRUE(chip.run());
        EXPECT_EQ(chip.g->por, c.por);
        EXPECT_EQ(chip.g->colr, c.colr_after);
    }
}

}  // namespace
