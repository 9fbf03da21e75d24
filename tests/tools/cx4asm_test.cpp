// The CX4 assembler: every instruction form against the chip's opcode table (hand-encoded
// words), labels, and the mistakes it must refuse with the line they are on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cx4asm.h"

namespace {

// Feeds short CX4 sources to cx4_assemble in memory and compares the 16-bit words or the error
// text it hands back. The encoding table goes through a helper that takes one line and expects one
// word. The label and error tests call the assembler directly, because they need several words, or
// an output vector filled beforehand. No state passes from one test to the next.
uint16_t one(const std::string& line) {
    std::vector<uint16_t> words;
    std::string error;
    EXPECT_TRUE(cx4_assemble(line, &words, &error)) << line << ": " << error;
    EXPECT_EQ(words.size(), 1u) << line;
    // The fallback keeps words[0] from being read on an empty vector. No row in the encoding table
    // expects 0xDEAD, so a line that yields nothing also fails its comparison.
    return words.empty() ? 0xDEAD : words[0];
}

TEST(Cx4Asm, EncodingsOfEveryForm) {
    struct Row {
        const char* text;
        uint16_t word;
    };
    // Operands sit in the low bits, and the accumulator shift adds $000, $100, $200 or $300 for a,
    // a<<1, a<<8 or a<<16. An immediate operand adds $400 to the register form: add starts at
    // $8000, so "add a<<1, #1" is $8000 + $400 + $100 + 1 = $8501. General registers count from
    // $60, making r15 $6F, but swap takes the bare number, so "swap R15" ends in $0F.
    const Row rows[] = {
        {"nop", 0x0000},              {"jmp $12", 0x0812},          {"jmp far $12", 0x0A12},
        {"jz $34", 0x0C34},           {"jc $34", 0x1034},           {"jn far $34", 0x1634},
        {"jv $34", 0x1834},           {"wait", 0x1C00},             {"skipv 1", 0x2401},
        {"skipc 0", 0x2500},          {"skipz 1", 0x2601},          {"skipn 0", 0x2700},
        {"call $56", 0x2856},         {"call far $56", 0x2A56},     {"callz $56", 0x2C56},
        {"callc $56", 0x3056},        {"calln $56", 0x3456},        {"callv far $56", 0x3A56},
        {"ret", 0x3C00},              {"incmar", 0x4000},           {"rcmp a, r1", 0x4861},
        {"rcmp a<<8, #7", 0x4E07},    {"cmp a, mdr", 0x5003},       {"cmp a<<16, #$FF", 0x57FF},
        {"sxb", 0x5900},              {"sxw", 0x5A00},              {"ld a, r15", 0x606F},
        {"ld mdr, rom", 0x6108},      {"ld mar, ram", 0x620C},      {"ld p, r3", 0x6303},
        {"ld a, #200", 0x64C8},       {"ld mdr, #%1010", 0x650A},   {"ld mar, #$7F", 0x667F},
        {"ld p, #1", 0x6701},         {"ldram 0, [a]", 0x6800},     {"ldram 2, [a]", 0x6A00},
        {"ldram 1, [dpr+$10]", 0x6D10}, {"ldram 0, [dpr]", 0x6C00}, {"rdrom a", 0x7000},
        {"rdrom #$3FF", 0x77FF},      {"setpl #$12", 0x7C12},       {"setph #$7F", 0x7D7F},
        {"add a, dpr", 0x801C},       {"add a<<1, #1", 0x8501},     {"rsub a, pc", 0x8820},
        {"rsub a<<16, #0", 0x8F00},   {"sub a, p", 0x9028},         {"sub a<<8, #9", 0x9609},
        {"mul r2", 0x9862},           {"mul #3", 0x9C03},           {"xnor a, $51", 0xA051},
        {"xnor a, #1", 0xA401},       {"xor a<<1, r2", 0xA962},     {"xor a, #$FF", 0xACFF},
        {"and a, mulh", 0xB001},      {"and a<<8, #$F0", 0xB6F0},   {"or a, mull", 0xB802},
        {"or a<<16, #1", 0xBF01},     {"lsr r0", 0xC060},           {"lsr #24", 0xC418},
        {"asr busrom", 0xC82E},       {"asr #31", 0xCC1F},          {"ror r1", 0xD061},
        {"ror #1", 0xD401},           {"shl busram", 0xD82F},       {"shl #0", 0xDC00},
        {"st r4, a", 0xE064},         {"st mdr, a", 0xE003},        {"st busrom, mdr", 0xE12E},
        {"stram 0, [a]", 0xE800},     {"stram 1, [a]", 0xE900},     {"stram 2, [dpr+255]", 0xEEFF},
        {"swap r0", 0xF000},          {"swap R15", 0xF00F},         {"clear", 0xF800},
        {"halt", 0xFC00},             {"LD A, R1", 0x6061},         {".word $ABCD", 0xABCD},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports each wrong row by its text.
    for (const Row& r : rows) EXPECT_EQ(one(r.text), r.word) << r.text;
}

TEST(Cx4Asm, LabelsCommentsAndPages) {
    const std::string source =
        "; a comment line\n"
        "start:  ld a, #1        ; trailing comment\n"
        "loop:\n"
        "        sub a, #1\n"
        "        skipz 1\n"
        "        jmp loop\n"
        "        jmp far end\n"
        "        .word 1, 2, $FFFF\n"
        "end:    halt\n";
    std::vector<uint16_t> words;
    std::string error;
    ASSERT_TRUE(cx4_assemble(source, &words, &error)) << error;
    // Comments and labels take up no words, so start is word 0, loop word 1 and end word 8, with
    // the three .word values filling 5 to 7. That gives $0801 for "jmp loop" and $0A08 for "jmp
    // far end", which also refers to a label defined further down.
    const std::vector<uint16_t> want = {0x6401, 0x9401, 0x2601, 0x0801, 0x0A08, 1, 2, 0xFFFF, 0xFC00};
    EXPECT_EQ(words, want);

    // A label past the first page stands for its word in the page.
    std::string long_source;
    // The 260 nops fill words 0 to 259 and put far_target at word 260. The jump back to it must
    // carry 260 % 256 = 4, so the last word is $0A04.
    for (int i = 0; i < 260; i++) long_source += "nop\n";
    long_source += "far_target: halt\n    jmp far far_target\n";
    ASSERT_TRUE(cx4_assemble(long_source, &words, &error)) << error;
    EXPECT_EQ(words.back(), 0x0A00 | 260 % 256);
}

TEST(Cx4Asm, MistakesAreRefusedWithTheirLine) {
    struct Row {
        const char* source;
        const char* error;
    };
    // Messages are compared whole, so changing their wording in the assembler means changing it
    // here. Numbers are quoted as the source spells them, "$400" and not 1024, and several range
    // rows use the first value past the limit, such as 256 for 0-255.
    const Row rows[] = {
        {"nop\nfrob a\n", "line 2: unknown instruction \"frob\""},
        {"jmp nowhere", "line 1: unknown label \"nowhere\""},
        {"a:\na:\n", "line 2: label \"a\" defined twice"},
        {"ld a, #256", "line 1: \"256\" is out of range (0-255)"},
        {"lsr #32", "line 1: \"32\" is out of range (0-31)"},
        {"rdrom #$400", "line 1: \"$400\" is out of range (0-1023)"},
        {"setph #$80", "line 1: \"$80\" is out of range (0-127)"},
        {"add a<<2, r0", "line 1: \"a<<2\" is not a, a<<1, a<<8 or a<<16"},
        {"add a, r16", "line 1: \"r16\" is not a GPR (r0-r15)"},
        {"add a, $80", "line 1: register \"$80\" is out of range (0-$7F)"},
        {"add a", "line 1: add takes 2 operands"},
        {"halt a", "line 1: halt takes 0 operands"},
        {"ld q, #1", "line 1: ld loads a, mdr, mar or p"},
        {"ld p, mdr", "line 1: \"mdr\" is not a GPR (r0-r15)"},
        {"st r0, p", "line 1: st writes a or mdr"},
        {"ldram 3, [a]", "line 1: \"3\" is out of range (0-2)"},
        {"stram 0, [x]", "line 1: \"[x]\" is not [a] or [dpr+imm]"},
        {"skipz 2", "line 1: \"2\" is out of range (0-1)"},
        {"mul zz", "line 1: \"zz\" is not a register"},
        {"ld a, 12x", "line 1: \"12x\" is not a register"},
        {".word", "line 1: .word needs a value"},
        {"9lives: nop", "line 1: bad label \"9lives\""},
    };
    for (const Row& r : rows) {
        // The vector starts with a marker word, so a failed run that clears, replaces or appends
        // to the output shows up in the last check.
        std::vector<uint16_t> words = {0x1234};
        std::string error;
        EXPECT_FALSE(cx4_assemble(r.source, &words, &error)) << r.source;
        EXPECT_EQ(error, r.error) << r.source;
        EXPECT_EQ(words, std::vector<uint16_t>{0x1234}) << "the output is left alone";
    }
}

}  // namespace
