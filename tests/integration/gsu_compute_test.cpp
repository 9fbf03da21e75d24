// A SuperFX cartridge through the whole runtime: the S-CPU of gsu_compute.s starts GSU programs
// (from ROM, and from the cache after uploading them), waits in WRAM for each STOP IRQ and
// acknowledges it. The GSU's results in game-pak RAM are compared with values worked out here
// from the instruction rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/gsu.h"
#include "integration/support/int_harness.h"

namespace {

uint16_t word(const uint8_t* p, uint32_t at) { return uint16_t(p[at] | p[at + 1] << 8); }

// Booted once for the whole program; $1A = $5A once the S-CPU got through both programs.
Snes* boot_compute() {
    static Snes* s = int_boot_until("gsu_compute.sfc", int_test_title(), 0x1A, 0x5A, 30);
    return s;
}

TEST(GsuCompute, TheBoardHasItsChipAndRam) {
    Snes* s = boot_compute();
    ASSERT_NE(s, nullptr) << "gsu_compute.sfc was not built, did not boot or did not finish";
    ASSERT_EQ(s->cart->kind, CART_SUPERFX);
    ASSERT_NE(s->cart->superfx, nullptr);
    EXPECT_EQ(s->cart->sram_size, 32768u) << "the expansion RAM byte 5: 32 KB";
    EXPECT_FALSE(s->cart->superfx->sfr & kGsuSfrGo);
}

TEST(GsuCompute, ResultsInGamePakRam) {
    Snes* s = boot_compute();
    ASSERT_NE(s, nullptr);
    const uint8_t* ram = s->cart->sram;
    const uint32_t product = uint32_t(int32_t(int16_t(0x1234)) * int32_t(int16_t(0x5678)));
    int rom_sum = 0;
    for (int i = 0; i < 64; i++) rom_sum += (i * 7 + 3) & 0xFF;
    int loop_sum = 0;
    for (int i = 1; i <= 100; i++) loop_sum += i;
    struct Result {
        const char* what;
        uint32_t at;
        uint16_t want;
    };
    const Result results[] = {
        {"ADD", 0x0000, uint16_t(0x1234 + 0x0FED)},
        {"SUB", 0x0002, uint16_t(0x1234 - 0x0FED)},
        {"ADC after a carry out", 0x0004, uint16_t(0xFFFF + 1 + 1)},
        {"MULT (signed low bytes)", 0x0006, uint16_t(int8_t(0x34) * int8_t(0xED))},
        {"UMULT", 0x0008, uint16_t(0x34 * 0xED)},
        {"FMULT", 0x000A, uint16_t((0x3000 * 0x4000) >> 16)},
        {"LMULT high", 0x000C, uint16_t(product >> 16)},
        {"LMULT low (R4)", 0x000E, uint16_t(product)},
        {"DIV2 of -1", 0x0010, 0x0000},
        {"ASR", 0x0012, uint16_t(int16_t(0x8001) >> 1)},
        {"MERGE", 0x0014, 0x1256},
        {"SWAP", 0x0016, 0x3412},
        {"LOOP sum", 0x0020, uint16_t(loop_sum)},
        {"LOOP delay slot passes", 0x0022, 100},
        {"BNE delay slot passes", 0x0024, 10},
        {"ROM buffer sum", 0x0026, uint16_t(rom_sum)},
        {"GETB then GETBH", 0x0028, 0xABCD},
        {"LDB", 0x002A, 0x00EF},
        {"LM after SBK", 0x002C, 0x1357},
        {"LINK and JMP R11", 0x002E, 0x0246},
        {"a loop from the cache", 0x0030, 150},
        {"cache program: XOR", 0x0032, 0x0FF0},
        {"cache program: doubling loop", 0x0034, 0x0100},
    };
    for (const Result& r : results) EXPECT_EQ(word(ram, r.at), r.want) << r.what;
    const uint8_t stores[6] = {0xEF, 0xBE, 0xEF, 0x00, 0x57, 0x13};
    for (int i = 0; i < 6; i++) EXPECT_EQ(ram[0x0100 + i], stores[i]) << "RAM $" << std::hex << 0x100 + i;
}

TEST(GsuCompute, StopIrqReachesTheCpu) {
    Snes* s = boot_compute();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(word(s->wram, 0x10), 2) << "one IRQ per program";
    EXPECT_EQ(s->wram[0x12] & 0x80, 0x80) << "the $3031 read saw the IRQ bit";
    EXPECT_EQ(s->cart->superfx->irq_line, 0) << "and acknowledged it";
}

TEST(GsuCompute, WhileRunningTheGsuHidesRomAndRam) {
    Snes* s = boot_compute();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->wram[0x20], 0x70) << "RAM read: the open bus, the operand's bank byte";
    EXPECT_EQ(s->wram[0x21], 0x08) << "ROM read of $00:FFEA: the stub's NMI vector byte";
}

TEST(GsuCompute, CacheBaseFollowsTheCacheInstruction) {
    Snes* s = boot_compute();
    ASSERT_NE(s, nullptr);
    const uint16_t cache_point = word(s->wram, 0x18);
    EXPECT_EQ(word(s->wram, 0x16), uint16_t((cache_point + 1) & 0xFFF0));
    EXPECT_EQ(s->cart->superfx->cbr, 0) << "program 2 ran with the base the S-CPU's stop left";
}

}  // namespace

// LMULT whose destination is R4, the register that also takes its low word: the low word is
// written first and the destination last, so R4 ends with the high word.
TEST(GsuLmult, DestinationR4EndsWithTheHighWord) {
    Snes* s = int_boot_until("gsu_lmult.sfc", int_test_title(), 0x1A, 0x5A, 30);
    ASSERT_NE(s, nullptr) << "gsu_lmult.sfc was not built, did not boot or did not finish";
    const uint8_t* ram = s->cart->sram;
    auto product = [](uint16_t a, uint16_t b) { return uint32_t(int32_t(int16_t(a)) * int32_t(int16_t(b))); };
    struct Result {
        const char* what;
        uint32_t at;
        uint16_t want;
    };
    const Result results[] = {
        {"WITH R4: R4 = high word of R4 x R6", 0x0000, uint16_t(product(0x1234, 0x5678) >> 16)},
        {"TO R4: R4 = high word of R0 x R6", 0x0002, uint16_t(product(0x8001, 0x0003) >> 16)},
        {"plain LMULT: R0 = high word", 0x0004, uint16_t(product(0x8001, 0x0003) >> 16)},
        {"plain LMULT: R4 = low word", 0x0006, uint16_t(product(0x8001, 0x0003))},
    };
    for (const Result& r : results) EXPECT_EQ(word(ram, r.at), r.want) << r.what;
}
