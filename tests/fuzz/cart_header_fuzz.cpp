// ROM images as the cartridge loader reads them (console/cart.h): board detection from the
// scored headers, the copier offset, odd sizes and the save RAM size, then the bus over every
// bank and a state round trip of the cartridge. What must hold: the loader takes exactly what
// the detection takes, the save RAM stays within its limit, and every access stays in bounds.
#include "fuzz/fuzz_support.h"

#include "console/cart.h"
#include "console/snes.h"
#include "console/support/console_fixture.h"

namespace {

HeaderSpec spec(uint32_t at, uint8_t map, uint8_t type, uint8_t ram, uint8_t maker = 0x01, uint8_t sub = 0) {
    HeaderSpec s;
    s.header_at = at;
    s.map = map;
    s.type = type;
    s.ram_size = ram;
    s.maker = maker;
    s.sub_type = sub;
    return s;
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    seeds->add("lorom_sram.sfc", make_image(0x8000, spec(0x7FC0, 0x20, 0x02, 0x03)));
    seeds->add("hirom_sram.sfc", make_image(0x10000, spec(0xFFC0, 0x21, 0x02, 0x01)));
    seeds->add("copier.smc", make_image(0x8200, spec(0x81C0, 0x20, 0x00, 0x00)));
    seeds->add("sa1.sfc", make_image(0x8000, spec(0x7FC0, 0x23, 0x35, 0x03)));
    seeds->add("superfx.sfc", make_image(0x8000, spec(0x7FC0, 0x20, 0x15, 0x05)));
    seeds->add("dsp1.sfc", make_image(0x8000, spec(0x7FC0, 0x20, 0x03, 0x00)));
    seeds->add("sdd1.sfc", make_image(0x8000, spec(0x7FC0, 0x22, 0x43, 0x03, 0x33)));
    seeds->add("cx4.sfc", make_image(0x8000, spec(0x7FC0, 0x20, 0xF3, 0x00, 0x33, 0x10)));
}

void fuzz_one(const uint8_t* data, size_t size) {
    ConsoleFixture f;
    CartDetection detection;
    const bool detected = cart_detect(data, uint32_t(size), &detection);
    const bool loaded = snes_load(f.snes, data, uint32_t(size));
    FUZZ_CHECK(loaded == detected);
    if (!loaded) return;
    Cart* cart = f.snes->cart;
    FUZZ_CHECK(cart->sram_size <= kCartMaxSramSize);
    FUZZ_CHECK(cart_sweep_and_round_trip(f.snes, uint8_t(size)));
}
