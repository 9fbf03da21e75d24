// The SA-1 cartridge through the whole console: the S-CPU program releases the SA-1 through
// $2200, the SA-1 program (in the same ROM, through its own mapper) leaves a signature in
// I-RAM and BW-RAM and interrupts the S-CPU, whose IRQ handler reads both back through the
// cartridge windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/sa1.h"
#include "integration/support/int_harness.h"
#include "runtime/interp65816.h"
#include "runtime/frame_driver.h"
#include "base/savestate_stream.h"

namespace {

std::string text(const uint8_t* bytes, size_t n) { return std::string(reinterpret_cast<const char*>(bytes), n); }

TEST(Sa1Console, SignatureHandshakeThroughTheConsole) {
    std::vector<uint8_t> rom = int_read_rom("sa1_signature.sfc");
    ASSERT_FALSE(rom.empty()) << "sa1_signature.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->cart->kind, CART_SA1);
    ASSERT_NE(s->cart->sa1, nullptr) << "an SA-1 board gets its chip";
    EXPECT_EQ(s->cart->sram_size, 8192u) << "BW-RAM is the header's 8 KB of save RAM";

    int_run_frames(3);
    const uint8_t* w = s->wram;
    EXPECT_EQ(w[0x200], 0xA5) << "the S-CPU took the SA-1's IRQ";
    EXPECT_EQ(w[0x201], 1) << "one request, acknowledged once through SIC";
    EXPECT_EQ(text(w + 0x202, 4), "IRAM");
    EXPECT_EQ(text(w + 0x206, 4), "BWRM");
    // SFR: the IRQ flag (bit 7), no vector replacement, no conversion IRQ, message 5.
    EXPECT_EQ(w[0x20A], 0x85);
    EXPECT_EQ(text(s->cart->sram, 4), "BWRM") << "BW-RAM is the cartridge's save RAM";
    EXPECT_FALSE(cart_coprocessor_irq(s->cart)) << "acknowledged";
    EXPECT_GT(s->cart->sa1->instructions, 20u);
    // Both processors wait at the end; the SA-1's clock keeps up with the master clock.
    EXPECT_TRUE(frame_driver_waiting());
    EXPECT_TRUE(s->cart->sa1->core->waiting);
}

TEST(Sa1Console, CartridgeBlockCarriesTheChip) {
    std::vector<uint8_t> rom = int_read_rom("sa1_signature.sfc");
    ASSERT_FALSE(rom.empty());
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    int_run_frames(2);
    // SRAM, then the 4-byte last S-CPU address, then the chip's 2238 bytes.
    StateStream m = savestate_stream_for_measure();
    cart_serialize(s->cart, &m);
    EXPECT_EQ(m.position, 8192u + 4 + kSa1StateSize);
}

}  // namespace
