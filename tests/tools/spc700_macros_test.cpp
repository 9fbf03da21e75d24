// The SPC700 macro set: the sample image built from tests/tools/spc700_sample.s must hold
// exactly the hand-encoded bytes below, and operands the instructions do not take must stop
// the assembly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/support/macro_sample.h"

namespace {

using Row = MacroRow;

// One row per opcode $00-$FF in opcode order, then forms with symbols (dpvar = $20) and labels.
// Memory-bit operands: $0123 bit 3 is the word $6123; $1FFF bit 7 is $FFFF.
const Row kRows[] = {
        {"nop", "00"},
        {"tcall 0", "01"},
        {"set1 $12, 0", "02 12"},
        {"bbs $12, 0, start", "03 12 @start"},
        {"or a, $12", "04 12"},
        {"or a, !$1234", "05 34 12"},
        {"or a, (x)", "06"},
        {"or a, [$12+x]", "07 12"},
        {"or a, #$56", "08 56"},
        {"or $34, $12", "09 12 34"},
        {"or1 c, $0123, 3", "0A 23 61"},
        {"asl $12", "0B 12"},
        {"asl !$1234", "0C 34 12"},
        {"push psw", "0D"},
        {"tset1 !$1234", "0E 34 12"},
        {"brk", "0F"},
        {"bpl start", "10 @start"},
        {"tcall 1", "11"},
        {"clr1 $12, 0", "12 12"},
        {"bbc $12, 0, *", "13 12 @self"},
        {"or a, $12+x", "14 12"},
        {"or a, !$1234+x", "15 34 12"},
        {"or a, !$1234+y", "16 34 12"},
        {"or a, [$12]+y", "17 12"},
        {"or $12, #$56", "18 56 12"},
        {"or (x), (y)", "19"},
        {"decw $12", "1A 12"},
        {"asl $12+x", "1B 12"},
        {"asl a", "1C"},
        {"dec x", "1D"},
        {"cmp x, !$1234", "1E 34 12"},
        {"jmp [!$1234+x]", "1F 34 12"},
        {"clrp", "20"},
        {"tcall 2", "21"},
        {"set1 $12, 1", "22 12"},
        {"bbs $12, 1, *", "23 12 @self"},
        {"and a, $12", "24 12"},
        {"and a, !$1234", "25 34 12"},
        {"and a, (x)", "26"},
        {"and a, [$12+x]", "27 12"},
        {"and a, #$56", "28 56"},
        {"and $34, $12", "29 12 34"},
        {"or1 c, /$0123, 3", "2A 23 61"},
        {"rol $12", "2B 12"},
        {"rol !$1234", "2C 34 12"},
        {"push a", "2D"},
        {"cbne $12, *", "2E 12 @self"},
        {"bra *", "2F @self"},
        {"bmi *", "30 @self"},
        {"tcall 3", "31"},
        {"clr1 $12, 1", "32 12"},
        {"bbc $12, 1, *", "33 12 @self"},
        {"and a, $12+x", "34 12"},
        {"and a, !$1234+x", "35 34 12"},
        {"and a, !$1234+y", "36 34 12"},
        {"and a, [$12]+y", "37 12"},
        {"and $12, #$56", "38 56 12"},
        {"and (x), (y)", "39"},
        {"incw $12", "3A 12"},
        {"rol $12+x", "3B 12"},
        {"rol a", "3C"},
        {"inc x", "3D"},
        {"cmp x, $12", "3E 12"},
        {"call !$1234", "3F 34 12"},
        {"setp", "40"},
        {"tcall 4", "41"},
        {"set1 $12, 2", "42 12"},
        {"bbs $12, 2, *", "43 12 @self"},
        {"eor a, $12", "44 12"},
        {"eor a, !$1234", "45 34 12"},
        {"eor a, (x)", "46"},
        {"eor a, [$12+x]", "47 12"},
        {"eor a, #$56", "48 56"},
        {"eor $34, $12", "49 12 34"},
        {"and1 c, $0123, 3", "4A 23 61"},
        {"lsr $12", "4B 12"},
        {"lsr !$1234", "4C 34 12"},
        {"push x", "4D"},
        {"tclr1 !$1234", "4E 34 12"},
        {"pcall $78", "4F 78"},
        {"bvc *", "50 @self"},
        {"tcall 5", "51"},
        {"clr1 $12, 2", "52 12"},
        {"bbc $12, 2, *", "53 12 @self"},
        {"eor a, $12+x", "54 12"},
        {"eor a, !$1234+x", "55 34 12"},
        {"eor a, !$1234+y", "56 34 12"},
        {"eor a, [$12]+y", "57 12"},
        {"eor $12, #$56", "58 56 12"},
        {"eor (x), (y)", "59"},
        {"cmpw ya, $12", "5A 12"},
        {"lsr $12+x", "5B 12"},
        {"lsr a", "5C"},
        {"mov x, a", "5D"},
        {"cmp y, !$1234", "5E 34 12"},
        {"jmp !$1234", "5F 34 12"},
        {"clrc", "60"},
        {"tcall 6", "61"},
        {"set1 $12, 3", "62 12"},
        {"bbs $12, 3, *", "63 12 @self"},
        {"cmp a, $12", "64 12"},
        {"cmp a, !$1234", "65 34 12"},
        {"cmp a, (x)", "66"},
        {"cmp a, [$12+x]", "67 12"},
        {"cmp a, #$56", "68 56"},
        {"cmp $34, $12", "69 12 34"},
        {"and1 c, /$0123, 3", "6A 23 61"},
        {"ror $12", "6B 12"},
        {"ror !$1234", "6C 34 12"},
        {"push y", "6D"},
        {"dbnz $12, *", "6E 12 @self"},
        {"ret", "6F"},
        {"bvs *", "70 @self"},
        {"tcall 7", "71"},
        {"clr1 $12, 3", "72 12"},
        {"bbc $12, 3, *", "73 12 @self"},
        {"cmp a, $12+x", "74 12"},
        {"cmp a, !$1234+x", "75 34 12"},
        {"cmp a, !$1234+y", "76 34 12"},
        {"cmp a, [$12]+y", "77 12"},
        {"cmp $12, #$56", "78 56 12"},
        {"cmp (x), (y)", "79"},
        {"addw ya, $12", "7A 12"},
        {"ror $12+x", "7B 12"},
        {"ror a", "7C"},
        {"mov a, x", "7D"},
        {"cmp y, $12", "7E 12"},
        {"reti", "7F"},
        {"setc", "80"},
        {"tcall 8", "81"},
        {"set1 $12, 4", "82 12"},
        {"bbs $12, 4, *", "83 12 @self"},
        {"adc a, $12", "84 12"},
        {"adc a, !$1234", "85 34 12"},
        {"adc a, (x)", "86"},
        {"adc a, [$12+x]", "87 12"},
        {"adc a, #$56", "88 56"},
        {"adc $34, $12", "89 12 34"},
        {"eor1 c, $0123, 3", "8A 23 61"},
        {"dec $12", "8B 12"},
        {"dec !$1234", "8C 34 12"},
        {"mov y, #$56", "8D 56"},
        {"pop psw", "8E"},
        {"mov $12, #$56", "8F 56 12"},
        {"bcc *", "90 @self"},
        {"tcall 9", "91"},
        {"clr1 $12, 4", "92 12"},
        {"bbc $12, 4, *", "93 12 @self"},
        {"adc a, $12+x", "94 12"},
        {"adc a, !$1234+x", "95 34 12"},
        {"adc a, !$1234+y", "96 34 12"},
        {"adc a, [$12]+y", "97 12"},
        {"adc $12, #$56", "98 56 12"},
        {"adc (x), (y)", "99"},
        {"subw ya, $12", "9A 12"},
        {"dec $12+x", "9B 12"},
        {"dec a", "9C"},
        {"mov x, sp", "9D"},
        {"div ya, x", "9E"},
        {"xcn a", "9F"},
        {"ei", "A0"},
        {"tcall 10", "A1"},
        {"set1 $12, 5", "A2 12"},
        {"bbs $12, 5, *", "A3 12 @self"},
        {"sbc a, $12", "A4 12"},
        {"sbc a, !$1234", "A5 34 12"},
        {"sbc a, (x)", "A6"},
        {"sbc a, [$12+x]", "A7 12"},
        {"sbc a, #$56", "A8 56"},
        {"sbc $34, $12", "A9 12 34"},
        {"mov1 c, $0123, 3", "AA 23 61"},
        {"inc $12", "AB 12"},
        {"inc !$1234", "AC 34 12"},
        {"cmp y, #$56", "AD 56"},
        {"pop a", "AE"},
        {"mov (x)+, a", "AF"},
        {"bcs *", "B0 @self"},
        {"tcall 11", "B1"},
        {"clr1 $12, 5", "B2 12"},
        {"bbc $12, 5, *", "B3 12 @self"},
        {"sbc a, $12+x", "B4 12"},
        {"sbc a, !$1234+x", "B5 34 12"},
        {"sbc a, !$1234+y", "B6 34 12"},
        {"sbc a, [$12]+y", "B7 12"},
        {"sbc $12, #$56", "B8 56 12"},
        {"sbc (x), (y)", "B9"},
        {"movw ya, $12", "BA 12"},
        {"inc $12+x", "BB 12"},
        {"inc a", "BC"},
        {"mov sp, x", "BD"},
        {"das a", "BE"},
        {"mov a, (x)+", "BF"},
        {"di", "C0"},
        {"tcall 12", "C1"},
        {"set1 $12, 6", "C2 12"},
        {"bbs $12, 6, *", "C3 12 @self"},
        {"mov $12, a", "C4 12"},
        {"mov !$1234, a", "C5 34 12"},
        {"mov (x), a", "C6"},
        {"mov [$12+x], a", "C7 12"},
        {"cmp x, #$56", "C8 56"},
        {"mov !$1234, x", "C9 34 12"},
        {"mov1 $0123, 3, c", "CA 23 61"},
        {"mov $12, y", "CB 12"},
        {"mov !$1234, y", "CC 34 12"},
        {"mov x, #$56", "CD 56"},
        {"pop x", "CE"},
        {"mul ya", "CF"},
        {"bne *", "D0 @self"},
        {"tcall 13", "D1"},
        {"clr1 $12, 6", "D2 12"},
        {"bbc $12, 6, *", "D3 12 @self"},
        {"mov $12+x, a", "D4 12"},
        {"mov !$1234+x, a", "D5 34 12"},
        {"mov !$1234+y, a", "D6 34 12"},
        {"mov [$12]+y, a", "D7 12"},
        {"mov $12, x", "D8 12"},
        {"mov $12+y, x", "D9 12"},
        {"movw $12, ya", "DA 12"},
        {"mov $12+x, y", "DB 12"},
        {"dec y", "DC"},
        {"mov a, y", "DD"},
        {"cbne $12+x, *", "DE 12 @self"},
        {"daa a", "DF"},
        {"clrv", "E0"},
        {"tcall 14", "E1"},
        {"set1 $12, 7", "E2 12"},
        {"bbs $12, 7, *", "E3 12 @self"},
        {"mov a, $12", "E4 12"},
        {"mov a, !$1234", "E5 34 12"},
        {"mov a, (x)", "E6"},
        {"mov a, [$12+x]", "E7 12"},
        {"mov a, #$56", "E8 56"},
        {"mov x, !$1234", "E9 34 12"},
        {"not1 $0123, 3", "EA 23 61"},
        {"mov y, $12", "EB 12"},
        {"mov y, !$1234", "EC 34 12"},
        {"notc", "ED"},
        {"pop y", "EE"},
        {"sleep", "EF"},
        {"beq finish", "F0 @finish"},
        {"tcall 15", "F1"},
        {"clr1 $12, 7", "F2 12"},
        {"bbc $12, 7, finish", "F3 12 @finish"},
        {"mov a, $12+x", "F4 12"},
        {"mov a, !$1234+x", "F5 34 12"},
        {"mov a, !$1234+y", "F6 34 12"},
        {"mov a, [$12]+y", "F7 12"},
        {"mov x, $12", "F8 12"},
        {"mov x, $12+y", "F9 12"},
        {"mov $34, $12", "FA 12 34"},
        {"mov y, $12+x", "FB 12"},
        {"inc y", "FC"},
        {"mov y, a", "FD"},
        {"dbnz y, finish", "FE @finish"},
        {"stop", "FF"},
        {"mov a, #-1", "E8 FF"},
        {"mov $F2, #$6C", "8F 6C F2"},
        {"mov a, dpvar+1", "E4 21"},
        {"mov a, dpvar+1+x", "F4 21"},
        {"mov !dpvar+$1000, a", "C5 20 10"},
        {"mov1 c, !$1FFF, 7", "AA FF FF"},
        {"pcall $FFC0", "4F C0"},
        {"mul", "CF"},
        {"call finish", "3F =finish"},
        {"jmp finish", "5F =finish"},
        {"bra start2", "2F @start2"},
        {"start2:", ""},
        {"cbne dpvar, start2", "2E 20 @start2"},
};

// Checks the SPC700 macros against one table of instruction texts and hand-written bytes. The
// table is held against the sample's source lines, then against the built image, and its first 256
// rows also against the instruction lengths implied by public test vectors. A last test leaves the
// table aside and assembles small blocks, some valid and some with a single mistake. The origin
// matters to rows holding an absolute label address, such as "call finish", while relative
// branches encode the same at whatever address the code starts.
constexpr uint32_t kOrigin = 0x0200;

}  // namespace

// Works on the assembly source and not on the built image. The byte comparison means something
// only while the table's texts and the sample's lines name the same instructions, so a row added,
// removed or moved in one has to be matched in the other.
TEST(Spc700Macros, SampleMatchesTheTableLineForLine) {
    macro_check_sample_lines(kRows, std::size(kRows), std::string(KESTRAVA_SOURCE_DIR) + "/tests/tools/spc700_sample.s");
}

// Reads an image that must already have been built into the ROM directory; nothing is assembled
// here. After a change to the sample or the macros, the image has to be rebuilt before this result
// counts.
TEST(Spc700Macros, EveryOpcodeEncodesAsHandWritten) {
    macro_check_image(kRows, std::size(kRows), std::string(KESTRAVA_ROM_DIR) + "/spc700_sample.bin", kOrigin);
}

TEST(Spc700Macros, TableLengthsAgreeWithThePublicInstructionVectors) {
    // The first 256 rows are opcodes $00-$FF in order. For every opcode that does not move the
    // program counter elsewhere, the public vectors' PC advance is the instruction's length.
    auto transfers_control = [](unsigned op) {
        // The low four bits pick out a column of the opcode map, and whole columns here hold only
        // control transfers. Together with the switch below, the tests exclude 8 conditional
        // branches, 16 tcalls, 16 bbs/bbc forms and 14 single opcodes, 54 in all.
        unsigned lo = op & 15;
        // Bit 4 separates the branches $10, $30 up to $F0 from the other opcodes ending in 0, such
        // as clrp ($20) and setc ($80), whose lengths can be checked.
        if (lo == 0 && (op & 0x10)) return true;   // conditional branches
        if (lo == 1 || lo == 3) return true;        // tcall, bbs/bbc
        switch (op) {
        // These are the jumps, calls, returns and brk, plus the cbne, dbnz and bra forms that fall
        // outside the columns above. sleep ($EF) and stop ($FF) are listed too, since they halt
        // the processor instead of going on to a next instruction.
        case 0x0F: case 0x1F: case 0x2E: case 0x2F: case 0x3F: case 0x4F: case 0x5F: case 0x6E:
        case 0x6F: case 0x7F: case 0xDE: case 0xEF: case 0xFE: case 0xFF:
            return true;
        }
        return false;
    };
    int checked = 0;
    // Stops at 256 because the rows after that repeat opcodes with symbols and labels. One of
    // them, "start2:", has no bytes at all, so it could not pass the opcode check below.
    for (unsigned op = 0; op < 256; op++) {
        const Row& r = kRows[op];
        // Runs before the skip, so the order is checked for the excluded opcodes as well. The
        // first byte is parsed as hex, "1F 34 12" giving $1F, and a mismatch ends the test,
        // because one misplaced row would pair the rows after it with the wrong vector files.
        ASSERT_EQ(std::stoul(macro_split(r.bytes)[0], nullptr, 16), op) << r.text << ": rows must be in opcode order";
        if (transfers_control(op)) continue;
        char name[16];
        // File names use two lowercase hex digits, so opcode $A8 is looked up as "a8.json".
        std::snprintf(name, sizeof name, "%02x.json", op);
        std::ifstream in(std::string(KESTRAVA_SHARED_DIR) + "/testdata/spc700/" + name);
        ASSERT_TRUE(in) << name;
        // Only the start of the file is loaded, since the first vector is enough to learn the
        // length. Both of its program counters must fall within these 4096 bytes, or one of the
        // searches below finds nothing and the test fails.
        std::string head(4096, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        // A file shorter than the buffer makes read() report failure but still delivers its bytes.
        // gcount() gives the real number, and the resize drops the unused zero bytes.
        head.resize(size_t(in.gcount()));
        // A plain text search stands in for a JSON parser, so the layout matters: there may be no
        // spaces, and "pc" must be the first key of "initial".
        size_t init = head.find("\"initial\":{\"pc\":");
        size_t fin = head.find("\"final\":");
        // The positions are checked before use because npos + 16 wraps round to 15, and the number
        // would then be read from an unrelated place.
        ASSERT_NE(init, std::string::npos) << name;
        ASSERT_NE(fin, std::string::npos) << name;
        // Searching from "final" onwards skips the initial counter, and "pc" need not be the first
        // key there.
        size_t fin_pc = head.find("\"pc\":", fin);
        ASSERT_NE(fin_pc, std::string::npos) << name;
        // The offsets 16 and 5 are the lengths of the two search strings, so parsing starts on the
        // first digit; stol stops by itself at the character after the number. If a search string
        // changes, its offset must change too.
        long before = std::stol(head.substr(init + 16));
        long after = std::stol(head.substr(fin_pc + 5));
        // The mask keeps the difference right when the counter wraps at the top of memory: from
        // $FFFF to $0001 is -65534, which becomes 2.
        EXPECT_EQ(size_t((after - before) & 0xFFFF), macro_encoded_length(r.bytes)) << r.text;
        checked++;
    }
    // Guards against a loop that passes by skipping too much. With 54 of 256 opcodes excluded, 202
    // are compared, so one more exclusion still passes and two more fail.
    EXPECT_GT(checked, 200);
}

// The cc65 tools are a hard requirement, and without them the test fails instead of being skipped.
// A block that failed for want of an assembler could otherwise look like a mistake correctly
// refused.
TEST(Spc700Macros, MistakesStopTheAssembly) {
    ASSERT_TRUE(platform_find_program("ca65") && platform_find_program("ld65")) << "cc65 is not installed";
    const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/test-tmp/spc700_macros";
    ASSERT_TRUE(platform_make_dirs(dir));
    struct Case {
        const char* body;
        bool assembles;
    };
    // A branch offset is a signed byte counted from the end of the instruction, so 127 bytes
    // between the branch and a label ahead give $7F, the largest value, and 130 do not fit. A bit
    // address has 13 bits with the bit number above them, so $2000 would run into that number.
    // tcall keeps its number in the high four bits, 15 giving $F1, and 16 would need $101.
    const Case cases[] = {
        {"    mov a, #$12\n    bra start\n", true},              // control: a good block
        {"    bra far\n    .res 130\nfar:\n", false},           // 130 bytes ahead
        {"    .res 127\n    bra start\n", false},               // 129 bytes back
        {"    .res 125\n    bra start\n", true},                // exactly -128
        {"    bne near\n    .res 127\nnear:\n", true},          // exactly +127
        {"    mov a, $123\n", false},                           // direct page above $FF
        {"    set1 $12, 8\n", false},                           // bit number above 7
        {"    mov1 c, $2000, 1\n", false},                      // bit address above $1FFF
        {"    mov x, (x)\n", false},                            // no such form
        {"    or (x), a\n", false},
        {"    tcall 16\n", false},
        {"    inc !$1234+x\n", false},
    };
    // Good and bad blocks share the same include, opening and closing lines. The valid ones
    // therefore show that a refusal comes from the body and not from the lines around it.
    for (const Case& c : cases)
        EXPECT_EQ(macro_block_assembles(dir, "spc700.inc", "spc700_begin $0200", c.body, "spc700_end"), c.assembles)
                << c.body;
}
