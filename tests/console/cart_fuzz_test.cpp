// A bounded, seeded mutation loop over ROM images as the cartridge loader reads them: board
// detection from the scored headers, the copier offset, mirroring of odd sizes and the save
// RAM size, then the bus over every bank and a state round trip of the cartridge. Under the
// sanitizer build any access outside the image or the save RAM fails it.
#include <gtest/gtest.h>

#include <vector>

#include "common/log_capture.h"
#include "common/fuzz_mutate.h"
#include "console/cart.h"
#include "console/snes.h"
#include "console/support/console_fixture.h"

TEST(FuzzReaders, RomImagesLoadOrAreRefusedAndStayInBounds) {
    auto spec = [](uint32_t at, uint8_t map, uint8_t type, uint8_t ram) {
        HeaderSpec s;
        s.header_at = at;
        s.map = map;
        s.type = type;
        s.ram_size = ram;
        return s;
    };
    HeaderSpec sdd1 = spec(0x7FC0, 0x22, 0x43, 0x03);
    sdd1.maker = 0x33;
    HeaderSpec cx4 = spec(0x7FC0, 0x20, 0xF3, 0x00);
    cx4.sub_type = 0x10;
    cx4.maker = 0x33;
    const std::vector<uint8_t> seeds[] = {
        make_image(0x20000, spec(0x7FC0, 0x20, 0x02, 0x03)),   // LoROM with 8 KB of save RAM
        make_image(0x20000, spec(0xFFC0, 0x21, 0x02, 0x01)),   // HiROM with 2 KB
        make_image(0x8200, spec(0x81C0, 0x20, 0x00, 0x00)),    // a copier header
        make_image(0x20000, spec(0x7FC0, 0x23, 0x35, 0x03)),   // SA-1
        make_image(0x20000, spec(0x7FC0, 0x20, 0x15, 0x05)),   // SuperFX with its RAM
        make_image(0x20000, spec(0x7FC0, 0x20, 0x03, 0x00)),   // DSP-1
        make_image(0x20000, sdd1),
        make_image(0x20000, cx4),
    };
    const size_t kSeeds = sizeof seeds / sizeof seeds[0];
    int loaded = 0;
    for (uint64_t i = 0; i < 320; ++i) {
        SCOPED_TRACE(i);
        FuzzRng rng(600 + i);
        const std::vector<uint8_t>& seed = seeds[i % kSeeds];
        // The header areas mostly (both places a header can stand), sometimes anywhere, and
        // sizes that grow and shrink by a few bytes.
        const size_t from = i % 3 == 0 ? 0 : (i % 3 == 1 ? 0x7F00 : 0xFF00);
        const std::vector<uint8_t> image = fuzz_mutate(seed, rng, seed.size() + 0x10000, {}, from, i % 3 ? from + 0x100 : 0);
        ConsoleFixture f;
        log_capture_begin();
        log_capture_begin();
        CartDetection det;
        const bool detected = cart_detect(image.data(), uint32_t(image.size()), &det);
        const bool ok = f.load(image);
        log_capture_end();
        log_capture_end();
        ASSERT_EQ(ok, detected);
        if (!ok) continue;
        ++loaded;
        Cart* cart = f.snes->cart;
        ASSERT_LE(cart->sram_size, kCartMaxSramSize);
        ASSERT_TRUE(cart_sweep_and_round_trip(f.snes, uint8_t(i)));
    }
    EXPECT_GT(loaded, 100);
}
