// The CX4 cartridge through the whole console: the S-CPU program (cx4_program.s) has the chip
// DMA a table from ROM into its data RAM, fills its GPRs through the register window, points
// the cache at a program in ROM and starts it; the chip's IRQ at the halt reaches the S-CPU,
// whose results in WRAM must equal the values worked out here from the inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/machine.h"
#include "console/runtime_io.h"
#include "console/snes.h"
#include "coprocessors/cx4.h"
#include "integration/support/int_harness.h"
#include "base/savestate_stream.h"

namespace {

// The inputs the ROM gives the chip.
constexpr int64_t kX = 0x123456;
constexpr int64_t kY = 0x0ABCDE;
constexpr uint32_t kLongPasses = 200000;
const char kTable[] = "CX4 DMA TABLE!!!";

uint32_t word24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

uint32_t long_hash(uint32_t passes) {
    uint32_t h = 0;
    for (uint32_t c = passes; c >= 1; c--) h = (c ^ (h << 1)) & 0xFFFFFF;
    return h;
}

TEST(Cx4Console, ProgramsStartedThroughTheWindowLeaveTheirResults) {
    std::vector<uint8_t> rom = int_read_rom("cx4_program.sfc");
    ASSERT_FALSE(rom.empty()) << "cx4_program.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->cart->kind, CART_CX4) << "coprocessor 15 with sub-type $10";
    ASSERT_NE(s->cart->cx4, nullptr) << "a CX4 board gets its chip";
    EXPECT_EQ(s->cart->sram_size, 0u) << "a CX4 board has no save RAM of its own";

    int_run_frames(2);
    const uint8_t* w = s->wram;
    ASSERT_EQ(w[0x200], 0xA5) << "the first program ended with its IRQ";
    const int64_t product = kX * kY;
    const uint32_t expected[9] = {
        uint32_t(kX + kY) & 0xFFFFFF,
        uint32_t(kX - kY) & 0xFFFFFF,
        uint32_t(product) & 0xFFFFFF,
        uint32_t(product >> 24) & 0xFFFFFF,
        16777216 / 6,   // data ROM 704: asin(64/128) = pi/6, scaled by 2^24 / pi
        0,              // the table's byte sum, below
        rom[0x18000],   // the first byte of bank 3 ($03:8000)
        uint32_t(kX << 4) & 0xFFFFFF,
        uint32_t(kY >> 3),
    };
    uint32_t table_sum = 0;
    for (int i = 0; i < 16; i++) table_sum += uint8_t(kTable[i]);
    const char* names[9] = {"x + y", "x - y", "product low", "product high", "data ROM", "DMA bytes summed",
                            "bus read", "x << 4", "y >> 3"};
    for (int i = 0; i < 9; i++) {
        const uint32_t want = i == 5 ? table_sum : expected[i];
        EXPECT_EQ(word24(w + 0x210 + 3 * i), want) << names[i];
    }
    EXPECT_EQ(rom[0x18000], 0xC4) << "the bank-3 marker";
    EXPECT_EQ(word24(w + 0x230), expected[0]) << "x + y stored into data RAM $40";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w + 0x233), 16), kTable) << "the DMA's bytes in data RAM";
    EXPECT_EQ(w[0x202], 0x02) << "status in the IRQ: I set, neither running nor busy";
    EXPECT_EQ(w[0x203], 0x00) << "$7F51 = 1 clears I with the line";

    // The long program runs about five frames of chip time; the S-CPU sleeps until its IRQ.
    // 1.6 million chip cycles at 20 MHz are 1.72 million master cycles, just under five frames
    // of 357368: after four frames the chip still runs.
    int_run_frames(2);
    EXPECT_EQ(w[0x250], 0);
    EXPECT_EQ(s->cart->cx4->halt, 0) << "still running";
    int_run_frames(6);
    ASSERT_EQ(w[0x250], 0x5A) << "the long program ended";
    EXPECT_EQ(word24(w + 0x251), long_hash(kLongPasses));
    EXPECT_EQ(w[0x201], 2) << "one IRQ per program";
    EXPECT_FALSE(cart_coprocessor_irq(s->cart)) << "acknowledged";
}

TEST(Cx4Console, CartridgeBlockCarriesTheChip) {
    std::vector<uint8_t> rom = int_read_rom("cx4_program.sfc");
    ASSERT_FALSE(rom.empty());
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    int_run_frames(1);
    StateStream m = savestate_stream_for_measure();
    cart_serialize(s->cart, &m, snes_state_version(machine()));
    EXPECT_EQ(m.position, uint64_t(kCx4StateSize)) << "no save RAM, then the chip's block";
}

TEST(Cx4Console, CartridgeRoutesTheWindowVectorsAndReset) {
    std::vector<uint8_t> rom = int_read_rom("cx4_program.sfc");
    ASSERT_FALSE(rom.empty());
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    Cart* cart = s->cart;
    Cx4* x = cart->cx4;
    ASSERT_NE(x, nullptr);

    // $6000-$7FFF of the system banks is the chip's; elsewhere the board is plain LoROM.
    cart_write(cart, 0x80, 0x6010, 0x5A);
    EXPECT_EQ(x->ram[0x10], 0x5A);
    EXPECT_EQ(cart_read(cart, 0x3F, 0x7010), 0x5A) << "the RAM's mirror, in another system bank";
    cart_write(cart, 0x00, 0x7F6A, 0x34);
    EXPECT_EQ(x->vectors[0x0A], 0x34);
    EXPECT_EQ(cart_read(cart, 0x40, 0x6010), rom[0x6010]) << "bank $40 is ROM, LoROM style";
    EXPECT_EQ(cart_read(cart, 0x01, 0x8000), rom[0x8000]);
    // Generated code reading the window through the ROM pointer gets the data RAM itself.
    EXPECT_EQ(runtime_offrails_rom_pointer(machine(), 0x806010), x->ram + 0x10);

    // While the chip is busy the S-CPU's vectors come from its registers.
    EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), rom[0x7FEA]);
    x->dma_requested = 1;   // the clock does not move between these reads: it stays busy
    EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), 0x34);
    EXPECT_EQ(cart_read(cart, 0x80, 0xFFEA), 0x34);
    EXPECT_EQ(cart_read(cart, 0x01, 0xFFEA), rom[0xFFEA]) << "only banks $00 and $80";
    x->dma_requested = 0;

    x->halt = 0;
    cart_reset_coprocessors(cart);
    EXPECT_EQ(x->halt, 1);
    EXPECT_EQ(x->ram[0x10], 0);
    EXPECT_EQ(x->data_rom[1], 0x800000u) << "the data ROM stays";
}

}  // namespace
