// ROM loading, board detection, mirroring and the SRAM windows.
// Uses the built LoROM and HiROM test images and headers made in the test for the odd cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/snes.h"
#include "console/support/console_fixture.h"

namespace {

TEST(ConsoleCart, BuiltLoRomAndHiRomLoadOnTheirMappers) {
    struct Case {
        const char* file;
        uint8_t kind;
        uint32_t sram;
        uint32_t bank1_address;   // bus address of the "... BANK 1" marker
        const char* marker;
        uint32_t vector_offset;   // image offset of the reset vector
    } cases[] = {
        {"console_lorom.sfc", CART_LOROM, 8192, 0x018000, "LOROM BANK 1", 0x7FFC},
        {"console_hirom.sfc", CART_HIROM, 0, 0xC10000, "HIROM BANK 1", 0xFFFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> rom = read_test_rom(c.file);
        ASSERT_EQ(rom.size(), 131072u);
        for (int headered = 0; headered < 2; headered++) {
            SCOPED_TRACE(headered ? "with copier header" : "plain");
            std::vector<uint8_t> image = rom;
            if (headered) image.insert(image.begin(), 512, 0x00);
            ConsoleFixture f;
            ASSERT_TRUE(f.load(image));
            Cart* cart = f.snes->cart;
            EXPECT_EQ(cart->kind, c.kind);
            EXPECT_EQ(cart->sram_size, c.sram);
            EXPECT_EQ(cart->loaded_size, 131072u);
            EXPECT_EQ(cart->rom_size, 131072u);
            EXPECT_EQ(std::memcmp(cart->rom, rom.data(), rom.size()), 0) << "the copier header is gone";
            for (size_t i = 0; i < std::strlen(c.marker); i++)
                EXPECT_EQ(snes_read(f.snes, c.bank1_address + uint32_t(i)), uint8_t(c.marker[i]));
            // The reset vector is read through the bus at $00:FFFC on both boards.
            EXPECT_EQ(snes_read(f.snes, 0x00FFFC) | snes_read(f.snes, 0x00FFFD) << 8, rom[c.vector_offset] | rom[c.vector_offset + 1] << 8);
        }
    }
}

TEST(ConsoleCart, BadImagesAreRefused) {
    ConsoleFixture f;
    std::vector<uint8_t> empty;
    EXPECT_FALSE(snes_load(f.snes, nullptr, 0));
    EXPECT_FALSE(f.load(std::vector<uint8_t>(32767, 0)));
    EXPECT_FALSE(f.load(std::vector<uint8_t>(kCartMaxImageSize + 1, 0)));
    EXPECT_EQ(f.snes->cart->rom, nullptr) << "a refused image leaves no cartridge";
    // A truncated copy of a real image (shorter than one bank) is refused as well.
    std::vector<uint8_t> rom = read_test_rom("console_lorom.sfc");
    ASSERT_FALSE(rom.empty());
    rom.resize(20000);
    EXPECT_FALSE(f.load(rom));
}

// Board detection: the scored header and the kind, SRAM size and copier offset it gives.
TEST(ConsoleCart, BoardDetectionTable) {
    struct Case {
        const char* what;
        uint32_t size;
        HeaderSpec spec;
        bool second_header;   // a second good header at $FFC0 (HiROM) too
        bool ok;
        uint8_t kind;
        uint32_t sram;
        uint32_t header_offset;
    };
    auto spec = [](uint32_t at, uint8_t map, uint8_t type, uint8_t ram) {
        HeaderSpec s;
        s.header_at = at;
        s.map = map;
        s.type = type;
        s.ram_size = ram;
        return s;
    };
    HeaderSpec mk = spec(0x7FC0, 0x31, 0x05, 0x00);
    mk.name = "SUPER MARIO KART";
    HeaderSpec bad_dsp = spec(0x7FC0, 0x20, 0x05, 0x00);
    HeaderSpec cx4 = spec(0x7FC0, 0x20, 0xF3, 0x00);
    cx4.sub_type = 0x10;
    cx4.maker = 0x33;
    HeaderSpec custom = spec(0x7FC0, 0x20, 0xF3, 0x00);
    custom.sub_type = 0x02;
    custom.maker = 0x33;
    HeaderSpec sdd1 = spec(0x7FC0, 0x22, 0x43, 0x03);
    sdd1.maker = 0x33;
    HeaderSpec sdd1_name = spec(0x7FC0, 0x22, 0x02, 0x00);
    sdd1_name.name = "STAR OCEAN";
    HeaderSpec gsu = spec(0x7FC0, 0x20, 0x13, 0x00);
    HeaderSpec gsu_ram = spec(0x7FC0, 0x20, 0x15, 0x05);
    HeaderSpec bad_low = spec(0x7FC0, 0x20, 0x00, 0x00);
    bad_low.reset = 0x1234;   // -20 for the vector, and its opcode is outside: garbage
    bad_low.good_checksum = false;
    bad_low.region = 0x7F;
    const Case cases[] = {
        {"lorom no chips no sram", 0x20000, spec(0x7FC0, 0x20, 0x00, 0x03), false, true, CART_LOROM, 0, 0},
        {"lorom chips 2 ram 3 = 8 KB", 0x20000, spec(0x7FC0, 0x20, 0x02, 0x03), false, true, CART_LOROM, 8192, 0},
        {"hirom header at $FFC0", 0x20000, spec(0xFFC0, 0x21, 0x02, 0x01), false, true, CART_HIROM, 2048, 0},
        {"copier-headered lorom at $81C0", 0x8200, spec(0x81C0, 0x20, 0x00, 0x00), false, true, CART_LOROM, 0, 512},
        {"copier-headered hirom at $101C0", 0x20200, spec(0x101C0, 0x21, 0x00, 0x00), false, true, CART_HIROM, 0, 512},
        {"tie keeps the earlier ($7FC0)", 0x20000, spec(0x7FC0, 0x20, 0x00, 0x00), true, true, CART_LOROM, 0, 0},
        {"garbage at $7FC0 loses to $FFC0", 0x20000, bad_low, true, true, CART_HIROM, 0, 0},
        {"dsp1 on lorom", 0x20000, spec(0x7FC0, 0x20, 0x03, 0x00), false, true, CART_DSP1, 0, 0},
        {"dsp1 on hirom (named board)", 0x20000, mk, false, true, CART_DSP1_HIROM, 0, 0},
        {"other dsp board refused", 0x20000, bad_dsp, false, false, 0, 0, 0},
        {"superfx default ram", 0x20000, gsu, false, true, CART_SUPERFX, 65536, 0},
        {"superfx header ram", 0x20000, gsu_ram, false, true, CART_SUPERFX, 32768, 0},
        {"sa1", 0x20000, spec(0x7FC0, 0x23, 0x35, 0x03), false, true, CART_SA1, 8192, 0},
        {"cx4", 0x20000, cx4, false, true, CART_CX4, 0, 0},
        {"unknown custom chip warns, plain lorom", 0x20000, custom, false, true, CART_LOROM, 1024, 0},
        {"sdd1 by chip and maker", 0x20000, sdd1, false, true, CART_SDD1, 8192, 0},
        {"sdd1 by name", 0x20000, sdd1_name, false, true, CART_SDD1, 0, 0},
        {"lorom ram 8 = 256 KB, the largest board", 0x20000, spec(0x7FC0, 0x20, 0x02, 0x08), false, true, CART_LOROM, 262144, 0},
        {"lorom ram 9 = 512 KB refused", 0x20000, spec(0x7FC0, 0x20, 0x02, 0x09), false, false, 0, 0, 0},
        {"ram byte 21 (2 GiB) refused", 0x20000, spec(0x7FC0, 0x20, 0x02, 0x15), false, false, 0, 0, 0},
        {"sa1 ram 12 (4 MB) refused", 0x20000, spec(0x7FC0, 0x23, 0x35, 0x0C), false, false, 0, 0, 0},
        {"no chips: a huge ram byte is not used", 0x20000, spec(0x7FC0, 0x20, 0x00, 0x15), false, true, CART_LOROM, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = make_image(c.size, c.spec);
        if (c.second_header) {
            HeaderSpec hi = spec(0xFFC0, 0x21, 0x00, 0x00);
            std::vector<uint8_t> other = make_image(c.size, hi);
            std::memcpy(&image[0xFF00], &other[0xFF00], 0x100);
            image[0x8000 + 0x40 - 0x8000 + 0xFFC0 - 0x40] = image[0xFFC0 + 0x40 - 0x8000];
        }
        CartDetection det;
        EXPECT_EQ(cart_detect(image.data(), uint32_t(image.size()), &det), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(det.kind, c.kind);
        EXPECT_EQ(det.sram_size, c.sram);
        EXPECT_EQ(det.header_offset, c.header_offset);
        // Every kind loads, and each coprocessor board gets its chip.
        ConsoleFixture f;
        ASSERT_TRUE(f.load(image));
        EXPECT_EQ(f.snes->cart->kind, c.kind);
        EXPECT_EQ(f.snes->cart->dsp1 != nullptr, c.kind == CART_DSP1 || c.kind == CART_DSP1_HIROM);
        EXPECT_EQ(f.snes->cart->sdd1 != nullptr, c.kind == CART_SDD1);
        EXPECT_EQ(f.snes->cart->sa1 != nullptr, c.kind == CART_SA1);
        EXPECT_EQ(f.snes->cart->superfx != nullptr, c.kind == CART_SUPERFX);
    }
}

TEST(ConsoleCart, HeaderScoreItems) {
    HeaderSpec s;
    std::vector<uint8_t> image = make_image(0x8000, s);
    RomHeader h;
    snes_read_header(image.data(), uint32_t(image.size()), 0x7FC0, &h);
    // speed 2 +5, map 0 +5, coprocessor 0 +5, chips 0 +5, region 1 +5, checksum +8,
    // vector $8000 +8, SEI at image offset 0 (reset $8000 in a 32 KB image) +6.
    EXPECT_EQ(h.score, 5 + 5 + 5 + 5 + 5 + 8 + 8 + 6);
    EXPECT_EQ(image[0], 0x78);
    EXPECT_EQ(h.location_class, 1);
    EXPECT_EQ(h.header_version, 1);
    EXPECT_STREQ(h.name, "TEST IMAGE           ");
    // A vector below $8000 (-20), its opcode (at image offset $7000) a STP (-6).
    s.reset = 0x7000;
    s.first_opcode = 0xDB;
    image = make_image(0x8000, s);
    snes_read_header(image.data(), uint32_t(image.size()), 0x7FC0, &h);
    EXPECT_EQ(h.score, 5 + 5 + 5 + 5 + 5 + 8 - 20 - 6);
    // JML opcode: +3; bad speed nibble (4) -4 instead of +5; bad checksum -6 instead of +8.
    s = HeaderSpec{};
    s.first_opcode = 0x5C;
    s.map = 0x40;
    s.good_checksum = false;
    image = make_image(0x8000, s);
    snes_read_header(image.data(), uint32_t(image.size()), 0x7FC0, &h);
    EXPECT_EQ(h.score, -4 + 5 + 5 + 5 + 5 - 6 + 8 + 3);
}

TEST(ConsoleCart, MirroringOfOddSizes) {
    struct Case {
        uint32_t size, mirrored;
    } cases[] = {{0x180000, 0x200000}, {0x300000, 0x400000}, {0x28000, 0x40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> image = make_image(c.size, HeaderSpec{});
        for (uint32_t i = 0x10000; i < c.size; i += 0x8000) image[i] = uint8_t(i >> 15);
        ConsoleFixture f;
        ASSERT_TRUE(f.load(image));
        Cart* cart = f.snes->cart;
        ASSERT_EQ(cart->rom_size, c.mirrored);
        EXPECT_EQ(cart->loaded_size, c.size);
        // Expected independently: the last chip (the size's lowest set bit) repeats upward.
        uint32_t low_chip = c.size & (0u - c.size);
        uint32_t base = c.size - low_chip;
        for (uint32_t at = c.size; at < c.mirrored; at += 0x8000)
            EXPECT_EQ(cart->rom[at], image[base + (at - base) % low_chip]) << std::hex << at;
        // Bus offsets wrap modulo the mirrored size: LoROM bank $7F+1 pages past the end.
        uint32_t bank = c.mirrored >> 15;   // first bank beyond the image
        if (bank <= 0x7D) {
            EXPECT_EQ(snes_read(f.snes, bank << 16 | 0x8000), cart->rom[0]);
        }
    }
}

TEST(ConsoleCart, SramWindows) {
    ConsoleFixture f;
    HeaderSpec lo;
    lo.type = 0x02;
    lo.ram_size = 0x03;
    ASSERT_TRUE(f.load(make_image(0x20000, lo)));
    Snes* s = f.snes;
    snes_write(s, 0x700000, 0x5A);
    EXPECT_EQ(s->cart->sram[0], 0x5A);
    EXPECT_EQ(snes_read(s, 0x700000), 0x5A);
    EXPECT_EQ(snes_read(s, 0xF00000), 0x5A) << "$F0 reads SRAM offset 0 too";
    snes_write(s, 0x712000, 0x6B);   // (1 << 15 | $2000) & $1FFF = 0
    EXPECT_EQ(s->cart->sram[0], 0x6B);
    EXPECT_EQ(cart_rom_pointer(s->cart, 0x70, 0x0000), nullptr);

    ConsoleFixture g;
    HeaderSpec hi;
    hi.header_at = 0xFFC0;
    hi.map = 0x21;
    hi.type = 0x02;
    hi.ram_size = 0x03;
    ASSERT_TRUE(g.load(make_image(0x20000, hi)));
    s = g.snes;
    ASSERT_EQ(s->cart->kind, CART_HIROM);
    snes_write(s, 0x206001, 0x42);   // ((0x20 & 0x3F) << 13 | 1) & 0x1FFF = 1
    EXPECT_EQ(s->cart->sram[1], 0x42);
    EXPECT_EQ(snes_read(s, 0xA06001), 0x42);
    EXPECT_EQ(snes_read(s, 0x406001), s->cart->rom[0x6001]) << "bank $40 is ROM, not the SRAM window";
}

// The ROM page table answers every address as the board's map does: on the fixed-map boards a
// page's table entry, where there is one, gives the byte the full rule gives (the ends of each
// page and a byte inside are checked on every page of the bus), windows and save RAM stay out of
// it, and the boards whose map a chip moves have no entries at all.
TEST(ConsoleCart, RomPageTableAgreesWithTheMap) {
    struct Case {
        uint8_t kind;
        uint32_t rom_size, sram_size;
        bool has_pages;
    } cases[] = {
        {CART_LOROM, 0x20000, 0, true},      {CART_LOROM, 0x20000, 0x2000, true},
        {CART_LOROM, 0x5800, 0, true},       // an image that wraps inside a page
        {CART_HIROM, 0x40000, 0x2000, true}, {CART_CX4, 0x80000, 0, true},
        {CART_DSP1, 0x40000, 0x800, true},   {CART_DSP1_HIROM, 0x80000, 0, true},
        {CART_SA1, 0x40000, 0x2000, false},  {CART_SUPERFX, 0x40000, 0x8000, false},
        {CART_SDD1, 0x80000, 0x2000, false},
    };
    std::vector<uint8_t> rom(0x80000);
    for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 7 + (i >> 12));
    Cart* cart = cart_new(nullptr);
    ASSERT_NE(cart, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << cart_kind_name(c.kind) << " rom $" << std::hex << c.rom_size << " sram $"
                                        << c.sram_size);
        cart_load(cart, c.kind, rom.data(), c.rom_size, c.sram_size);
        uint32_t pages = 0;
        for (uint32_t page = 0; page < kCartPageCount; page++) {
            if (cart->rom_page[page]) pages++;
            for (uint16_t within : {0x000, 0x001, 0x7FF, 0xFFE, 0xFFF}) {
                const uint32_t address = page << kCartPageShift | within;
                const uint8_t bank = uint8_t(address >> 16);
                const uint16_t offset = uint16_t(address);
                ASSERT_EQ(cart_rom_pointer(cart, bank, offset), cart_rom_pointer_mapped(cart, bank, offset))
                    << "$" << std::hex << address;
            }
        }
        EXPECT_EQ(pages > 0, c.has_pages) << pages << " pages";
        if (c.kind == CART_LOROM) {
            // Independently: LoROM bank $81 at $9234 is image byte $8000 | $1234, mirrored.
            const uint8_t* p = cart_rom_pointer(cart, 0x81, 0x9234);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p - cart->rom, (0x8000 | 0x1234) % c.rom_size);
            EXPECT_EQ(cart_rom_pointer(cart, 0x00, 0x7FFF), nullptr) << "below $8000 of a system bank is not ROM";
            if (c.sram_size) {
                EXPECT_EQ(cart_rom_pointer(cart, 0x70, 0x0000), nullptr) << "save RAM";
            }
        }
        if (c.kind == CART_DSP1) {
            EXPECT_EQ(cart_rom_pointer(cart, 0x00, 0x6000), nullptr) << "the chip's window";
        }
    }
    cart_load(cart, CART_UNKNOWN, nullptr, 0, 0);
    for (uint32_t page = 0; page < kCartPageCount; page++) ASSERT_EQ(cart->rom_page[page], nullptr) << page;
    std::free(cart);
}

TEST(ConsoleCart, SoundDriverHandshakeIsPatchedOnceAtItsFirstPlace) {
    const uint8_t pattern[15] = {0x2F, 0x1E, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4,
                                 0xD0, 0x10, 0xCB, 0xF4, 0xE4, 0xF5, 0xD6};
    std::vector<uint8_t> image = make_image(0x20000, HeaderSpec{});
    std::memcpy(&image[0x9000], pattern, 15);
    std::memcpy(&image[0x12000], pattern, 15);
    ConsoleFixture f;
    ASSERT_TRUE(f.load(image));
    const uint8_t patched[4] = {0xE4, 0xF5, 0xCB, 0xF4};
    EXPECT_EQ(std::memcmp(f.snes->cart->rom + 0x9000 + 10, patched, 4), 0);
    EXPECT_EQ(std::memcmp(f.snes->cart->rom + 0x12000, pattern, 15), 0);
}

TEST(ConsoleCart, KindNames) {
    const char* names[] = {"unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1", "sdd1"};
    for (unsigned k = 0; k < 9; k++) EXPECT_STREQ(cart_kind_name(k), names[k]);
    EXPECT_STREQ(cart_kind_name(9), "unknown");
    EXPECT_STREQ(cart_kind_name(200), "unknown");
}

}  // namespace
