// The uPD7725 assembler: each statement form against the word built from the field layout by
// hand, labels and sections, both image byte orders, and the errors it reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string tool() { return std::string(KESTRAVA_BINARY_DIR) + "/tools/upd7725_asm"; }

// One folder per test: ctest runs the tests of this program side by side.
std::string scratch() {
    const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/test-tmp/upd7725_asm/" +
                            testing::UnitTest::GetInstance()->current_test_info()->name();
    platform_make_dirs(dir);
    return dir;
}

struct Result {
    int status = -1;
    std::vector<uint8_t> little, big;
    std::string errors;
};

// Runs the tool on the source and collects its exit status, both images and its error text. The
// file names are fixed, so a second call in the same test replaces the files of the first.
Result assemble(const std::string& source) {
    const std::string dir = scratch();
    const std::string src = dir + "/in.asm", le = dir + "/out.rom", be = dir + "/out.be.rom", err = dir + "/err.txt";
    // Images from an earlier call must go first, or a failing run would seem to have written
    // output.
    platform_remove(le);
    platform_remove(be);
    EXPECT_TRUE(platform_write_file_atomic(src, source.data(), source.size()));
    // sh -c hands the arguments after the script to it as $0, $1 and so on, so the tool is $0 and
    // the error file $4. Quoting each one keeps paths with spaces whole.
    Result r;
    // The tool prints its errors on standard error; a shell keeps them for the test.
    r.status = platform_run_process({"sh", "-c", "\"$0\" \"$1\" -o \"$2\" --big \"$3\" 2>\"$4\"", tool(), src, le, be, err},
                                    nullptr);
    platform_read_file(le, &r.little);
    platform_read_file(be, &r.big);
    std::vector<uint8_t> e;
    platform_read_file(err, &e);
    r.errors.assign(e.begin(), e.end());
    return r;
}

// Program words take three bytes each from the start of the image, low byte first: word 2 is bytes
// 6 to 8.
uint32_t program_word(const std::vector<uint8_t>& image, int i) {
    return uint32_t(image[3 * i]) | uint32_t(image[3 * i + 1]) << 8 | uint32_t(image[3 * i + 2]) << 16;
}
// Data words follow the 2048 program words, at byte 2048 * 3 = 6144, two bytes each: word 10
// starts at byte 6164.
uint16_t data_word(const std::vector<uint8_t>& image, int j) {
    return uint16_t(image[6144 + 2 * j] | image[6145 + 2 * j] << 8);
}

// Packs the fields from the return bit at 22 down to dst in the low four bits. Nothing is masked,
// so an argument too wide for its field would spill into the next one. With alu 12, src 1, dst 6
// and ret 1 the word is 0x4C0016.
uint32_t op(unsigned pselect, unsigned alu, unsigned asl, unsigned dpl, unsigned dphm, unsigned rpdcr, unsigned src,
            unsigned dst, unsigned ret = 0) {
    return ret << 22 | pselect << 20 | alu << 16 | asl << 15 | dpl << 13 | dphm << 9 | rpdcr << 8 | src << 4 | dst;
}

TEST(Upd7725Asm, StatementsEncodeToTheirFields) {
    // `far` and `table` are used before the lines that define them, so this also covers forward
    // references. The statements up to the first .org fill program words 0 to 13 in order.
    const char* source =
        "; every form once\n"
        "top:    op\n"
        "        op      mov dr, k\n"
        "        op      add b, m | mov rom, non | rp- | dp+ | dpx 5\n"
        "        RT      SHL1 A | MOV A, DR ; upper case works too\n"
        "        op      sbb a, idb | dp- | mov mem, trb\n"
        "        op      xchg b | dp0\n"
        "        ld      $1234, sol\n"
        "        ld      -1, klm\n"
        "        ld      table + 2, rp\n"
        "        jmp     top\n"
        "        call    far\n"
        "        jrqm    top\n"
        "        jdplnf  far - 1\n"
        "        jmpso\n"
        "        .equ    far, $7FF\n"
        "        .org    far\n"
        "        .dw     $ABCDEF\n"
        "        .data\n"
        "        .org    10\n"
        "table:  .dw     1, -2, %101, 0x7F\n";
    Result r = assemble(source);
    ASSERT_EQ(r.status, 0) << r.errors;
    // 6144 bytes of program and 2048 bytes of data, whatever the source fills.
    ASSERT_EQ(r.little.size(), 8192u);
    // One entry per statement, in source order. Loads hold the value from bit 6, so -1 shows as
    // 0xFFFF, and `table + 2` is 10 + 2 = 12. Jumps hold their condition code from bit 13 and the
    // address from bit 2.
    const uint32_t want[] = {
        op(0, 0, 0, 0, 0, 0, 0, 0),
        op(0, 0, 0, 0, 0, 0, 8, 10),
        op(2, 5, 1, 1, 5, 1, 6, 0),
        op(0, 12, 0, 0, 0, 0, 1, 6, 1),
        op(1, 6, 0, 2, 0, 0, 15, 14),
        op(0, 15, 1, 3, 0, 0, 0, 0),
        3u << 22 | 0x1234u << 6 | 8,
        3u << 22 | 0xFFFFu << 6 | 12,
        3u << 22 | 12u << 6 | 5,
        2u << 22 | 0x100u << 13 | 0u << 2,
        2u << 22 | 0x140u << 13 | 0x7FFu << 2,
        2u << 22 | 0x0BEu << 13 | 0u << 2,
        2u << 22 | 0x0B3u << 13 | 0x7FEu << 2,
        2u << 22 | 0x000u << 13,
    };
    for (int i = 0; i < int(sizeof want / sizeof want[0]); i++)
        EXPECT_EQ(program_word(r.little, i), want[i]) << "word " << i;
    // `.org far` moved to 0x7FF, the last program word, which ends right where the data begins.
    EXPECT_EQ(program_word(r.little, 0x7FF), 0xABCDEFu);
    EXPECT_EQ(data_word(r.little, 10), 1);
    // -2 in 16 bits.
    EXPECT_EQ(data_word(r.little, 11), 0xFFFE);
    EXPECT_EQ(data_word(r.little, 12), 5);
    EXPECT_EQ(data_word(r.little, 13), 0x7F);
    // The other order is each word byte-reversed.
    ASSERT_EQ(r.big.size(), 8192u);
    // Word 2 starts at byte 6 in both images; here its top byte comes first and its low byte last.
    EXPECT_EQ(r.big[3 * 2], uint8_t(want[2] >> 16));
    EXPECT_EQ(r.big[3 * 2 + 2], uint8_t(want[2]));
    EXPECT_EQ(r.big[6144 + 2 * 11], 0xFF);
    EXPECT_EQ(r.big[6144 + 2 * 11 + 1], 0xFE);
}

TEST(Upd7725Asm, ErrorsNameTheLineAndWriteNothing) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"  op mov dr, zz\n", ":1: unknown destination 'zz'"},
        {"\n  frob a\n", ":2: unknown instruction 'frob'"},
        {"  jmp nowhere\n", ":1: unknown name 'nowhere'"},
        {"  ld 70000, a\n", ":1: value 70000 is outside -32768-65535"},
        {"  op add a | inc b\n", ":1: one ALU operation per word"},
        {"  op mov a, b | mov b, a\n", ":1: one move per word"},
        {"x:\nx:\n", ":2: 'x' is defined twice"},
        {"  .org 2047\n  op\n  op\n", ":3: address 2048 is beyond the ROM"},
        {"  .data\n  op\n", ":2: instructions belong in .code"},
        {"  op dpx 16\n", ":1: value 16 is outside 0-15"},
    };
    for (const Case& c : cases) {
        // Adds the source to any failure below, as the cases share the same checks.
        SCOPED_TRACE(c.source);
        Result r = assemble(c.source);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        // Relies on assemble() having removed the image of the case before.
        EXPECT_TRUE(r.little.empty());
    }
}

}  // namespace
