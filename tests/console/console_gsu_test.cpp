// A SuperFX board on the console: the cartridge creates the GSU over its ROM and save RAM, maps
// the S-CPU's window onto it, resets it, and carries its state block in the payload of states
// from version 9 on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/machine.h"
#include "console/cart.h"
#include "console/snes.h"
#include "console/support/console_fixture.h"
#include "coprocessors/gsu.h"
#include "base/savestate_stream.h"

namespace {

// A 128 KB SuperFX image with 128 KB of RAM; byte i of the ROM is (i >> 8) ^ i.
void load_superfx(ConsoleFixture& f) {
    HeaderSpec spec;
    spec.type = 0x15;
    // The size byte is a power of two in KB, so 7 stands for 1 << 7 = 128 KB, the 0x20000 asserted
    // at the end of this helper.
    spec.ram_size = 0x07;
    std::vector<uint8_t> image = make_image(0x20000, spec);
    // The pattern starts at 0x10000, so what make_image put in the lower 64 KB, header included,
    // stays as built. Byte 0x1ABCD, for example, becomes 0xAB ^ 0xCD = 0x66.
    for (uint32_t i = 0x10000; i < image.size(); i++) image[i] = uint8_t((i >> 8) ^ i);
    // ASSERT_ macros return from the function they stand in, so this helper has to stay void.
    ASSERT_TRUE(f.load(image));
    ASSERT_EQ(f.snes->cart->kind, CART_SUPERFX);
    ASSERT_NE(f.snes->cart->superfx, nullptr);
    ASSERT_EQ(f.snes->cart->sram_size, 0x20000u);
}

// Version 0 asks for the current layout, which the tests below load back as version 10.
std::vector<uint8_t> save(Snes* s, uint32_t version = 0) { return console_save(s, version); }
bool load(Snes* s, const std::vector<uint8_t>& bytes, uint32_t version) { return console_load(s, bytes, version); }

TEST(ConsoleGsu, TheCartridgeMapsTheWindowOntoTheChip) {
    ConsoleFixture f;
    load_superfx(f);
    Snes* s = f.snes;
    SuperFx* g = s->cart->superfx;
    EXPECT_EQ(g->ram, s->cart->sram) << "the GSU's RAM is the board's save RAM";
    EXPECT_EQ(g->rom, s->cart->rom);

    snes_write(s, 0x003038, 0x12);
    EXPECT_EQ(g->scbr, 0x12);
    snes_write(s, 0x803038, 0x34);
    EXPECT_EQ(g->scbr, 0x34) << "the window is in every system bank";
    // Bank $40 must leave the register alone, so the 0x34 from the previous write has to survive.
    snes_write(s, 0x403038, 0x56);
    EXPECT_EQ(g->scbr, 0x34) << "not in banks with bit 6 set";
    EXPECT_EQ(snes_read(s, 0x00303B), kGsuVersion);
    // The cache window starts at $3100, so $31FF is its byte 0xFF.
    snes_write(s, 0x0031FF, 0xAB);
    EXPECT_EQ(g->cache[0xFF], 0xAB);

    // Pairs an S-CPU address with the offset it must reach; the RAM and the ROM table below both
    // use it.
    struct Ram {
        uint32_t address;
        uint32_t index;
    };
    // Banks $70 and $71 are linear: $71FFFE is 0x10000 + 0xFFFE. In the system banks $6000-$7FFF
    // shows the first 8 KB, so $A07FFF gives 0x7FFF - 0x6000 = 0x1FFF.
    const Ram rams[] = {{0x700005, 0x00005}, {0x71FFFE, 0x1FFFE}, {0x006001, 0x00001}, {0xA07FFF, 0x01FFF}};
    uint8_t v = 0x40;
    for (const Ram& r : rams) {
        SCOPED_TRACE(r.address);
        // Each address gets a new value, 0x41 to 0x44, so a byte left by an earlier round cannot
        // pass for this one.
        snes_write(s, r.address, ++v);
        EXPECT_EQ(s->cart->sram[r.index], v);
        EXPECT_EQ(snes_read(s, r.address), v);
    }

    const uint8_t* rom = s->cart->rom;
    // Banks below $40 and their mirrors hold 32 KB each in the upper half: $818123 drops bit 7 of
    // the bank and gives 1 * 0x8000 + 0x123. Banks from $40 and $C0 are linear. $3FFFFF computes
    // to 0x1FFFFF, which the 128 KB image wraps to 0x1FFFF.
    const Ram roms[] = {{0x018000, 0x08000}, {0x818123, 0x08123}, {0x408000, 0x08000}, {0x410000, 0x10000},
                        {0xC1ABCD, 0x1ABCD}, {0x3FFFFF, 0x1FFFF & ((0x3F << 15) | 0x7FFF)}};
    for (const Ram& r : roms) EXPECT_EQ(snes_read(s, r.address), rom[r.index]) << std::hex << r.address;
    EXPECT_EQ(snes_read(s, 0x005000), 0) << "nothing below $6000 outside the window";
    EXPECT_EQ(cart_rom_pointer(s->cart, 0x01, 0x8000), nullptr) << "no direct ROM pointer: the GSU may hide it";
}

TEST(ConsoleGsu, ResetCountsTheChipsClockFromNow) {
    ConsoleFixture f;
    load_superfx(f);
    SuperFx* g = f.snes->cart->superfx;
    // The clock is moved and the chip dirtied before the reset, so that cleared fields and the new
    // clock anchor can be told from power-on values.
    f.snes->master_clock = 123456789;
    g->r[3].value = 0x3333;
    g->budget = 5000;
    cart_reset_coprocessors(f.snes->cart);
    EXPECT_EQ(g->r[3].value, 0);
    EXPECT_EQ(g->last_master_clock, 123456789u);
    EXPECT_EQ(g->budget, 0);
    // Sixty master cycles make ten steps of six, with nothing left in the budget.
    cart_catch_up(f.snes->cart, 123456789 + 60);
    EXPECT_EQ(g->budget, 0) << "ten idle steps, not the whole time since power-on";
}

TEST(ConsoleGsu, PayloadCarriesTheGsuBlockFromVersion9) {
    ConsoleFixture f;
    load_superfx(f);
    Snes* s = f.snes;
    SuperFx* g = s->cart->superfx;
    // Marker values, looked up again by offset in the saved bytes.
    g->r[7].value = 0x7777;
    g->colr = 0x42;
    const std::vector<uint8_t> v10 = save(s);
    const size_t lorom_without_sram = 305595 - 8192;
    ASSERT_EQ(v10.size(), lorom_without_sram + 0x20000 + kGsuStateSize);
    // The sum is 297237. If a block ahead of the GSU changes size, this offset and the one in the
    // next test must change with it.
    const size_t gsu_at = 24 + 99255 + 222 + 66664 + 0x20000;
    EXPECT_EQ(v10[gsu_at + 28] | v10[gsu_at + 29] << 8, 0x7777);
    EXPECT_EQ(v10[gsu_at + 74], 0x42);

    // Version 9 has the block but no NMI flag; version 8 neither.
    std::vector<uint8_t> v9(v10.begin(), v10.end() - 1);
    // The version 8 form is cut from the version 9 form, so it lacks the final NMI byte as well as
    // the GSU block.
    std::vector<uint8_t> v8 = v9;
    v8.erase(v8.begin() + long(gsu_at), v8.begin() + long(gsu_at + kGsuStateSize));
    // Saving in an older version must give the current bytes with the newer parts cut out and
    // nothing else moved.
    EXPECT_EQ(save(s, 9), v9);
    EXPECT_EQ(save(s, 8), v8);

    // The register now differs from the saved 0x7777, so each load shows whether it touched the
    // chip. Version 8 has to go first, while 0x1111 is still there.
    g->r[7].value = 0x1111;
    ASSERT_TRUE(load(s, v8, 8));
    EXPECT_EQ(g->r[7].value, 0x1111) << "a version-8 state leaves the GSU as it is";
    ASSERT_TRUE(load(s, v9, 9));
    EXPECT_EQ(g->r[7].value, 0x7777);
}

TEST(ConsoleGsu, AnOutOfRangeGsuFieldRefusesTheWholeLoad) {
    ConsoleFixture f;
    load_superfx(f);
    Snes* s = f.snes;
    std::vector<uint8_t> bytes = save(s);
    const size_t gsu_at = 24 + 99255 + 222 + 66664 + 0x20000;
    bytes[gsu_at + 79] = 7;         // CLSR
    bytes[gsu_at + 84] = 0xF5;      // a source index, masked on its own
    // The running console is made to differ from the saved bytes; without this, a load that copied
    // some blocks before refusing would go unnoticed.
    s->wram[0x100] ^= 0xFF;
    s->cart->sram[0x100] ^= 0xFF;
    const std::vector<uint8_t> running = save(s);
    EXPECT_FALSE(load(s, bytes, 10));
    EXPECT_TRUE(snes_last_load_refused(machine()));
    EXPECT_EQ(save(s), running) << "the console, its save RAM and the GSU are untouched";
    // With CLSR back in range the same bytes load, so that field alone caused the refusal. The
    // source index 0xF5 is cut to its low four bits, 5.
    bytes[gsu_at + 79] = 1;
    EXPECT_TRUE(load(s, bytes, 10));
    EXPECT_EQ(s->cart->superfx->source, 5);
}

}  // namespace
