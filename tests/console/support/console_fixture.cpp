// The console test fixture: a fresh console per test, ROM images read from the build or made
// from a header description, save-state helpers and hooks that record port and PPU writes.
#include "console/support/console_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "console/cart.h"
#include "console/machine.h"
#include "console/runtime_io.h"
#include "platform/platform.h"
#include "base/savestate_stream.h"

// One console record over the machine's WRAM for the whole test program (the record is never
// destroyed, as in the program); every fixture resets the machine and returns the console to
// a clean power-on state as the one the runtime runs.
ConsoleFixture::ConsoleFixture() {
    static Snes* shared = nullptr;
    Machine* m = machine();
    machine_reset(m);
    if (!shared) shared = snes_new(m->wram);
    snes = shared;
    // The copy saves the pointers to the component records. The memset wipes every field, and
    // without the copy the shared CPU, APU, PPU, DMA and cartridge records would be lost.
    Snes keep = *snes;
    std::memset(snes, 0, sizeof(Snes));
    snes->cpu = keep.cpu;
    snes->apu = keep.apu;
    snes->ppu = keep.ppu;
    snes->dma = keep.dma;
    snes->cart = keep.cart;
    snes->wram = m->wram;
    snes_set_console(snes);
    // Loading an empty cartridge drops whatever image the previous test left in the shared
    // cartridge record.
    cart_load(snes->cart, CART_UNKNOWN, nullptr, 0, 0);
    snes_reset(snes, true);
    // These hooks are not fields of the wiped record, so they are cleared separately, or one
    // test's hook would run in the next.
    snes_set_dma_cost_hook(nullptr);
    snes_set_hdma_time_hook(nullptr);
}

ConsoleFixture::~ConsoleFixture() {
    // The record itself is not freed, because the next fixture reuses it. Only what a test
    // attached is undone, and the current console is cleared only if it is still this one.
    runtime_clear_apu_port_hooks();
    if (snes_console() == snes) snes_set_console(nullptr);
}

bool ConsoleFixture::load(const std::vector<uint8_t>& image) {
    return snes_load(snes, image.data(), uint32_t(image.size()));
}

std::vector<uint8_t> console_save(Snes* s, uint32_t version) {
    // The version is machine-wide state that snes_serialize runs under. It stays set for both
    // passes so that the measured size fits the written bytes, and goes back to 0 (current) before
    // returning.
    snes_set_state_version(machine(), version);
    StateStream m = savestate_stream_for_measure();
    snes_serialize(s, &m);
    std::vector<uint8_t> out(m.position);
    StateStream w = savestate_stream_for_memory_write(out.data(), out.size());
    snes_serialize(s, &w);
    snes_set_state_version(machine(), 0);
    EXPECT_FALSE(w.error);
    return out;
}

bool console_load(Snes* s, const std::vector<uint8_t>& bytes, uint32_t version) {
    snes_set_state_version(machine(), version);
    StateStream r = savestate_stream_for_memory_read(bytes.data(), bytes.size());
    snes_serialize(s, &r);
    snes_set_state_version(machine(), 0);
    // Checking the position as well as the error catches a state longer than what the loader
    // consumed.
    return !r.error && r.position == bytes.size();
}

std::vector<uint8_t> read_test_rom(const std::string& name) {
    std::vector<uint8_t> out;
    platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/" + name, &out);
    return out;
}

std::vector<uint8_t> make_image(uint32_t size, const HeaderSpec& spec) {
    std::vector<uint8_t> image(size, 0xEA);
    uint32_t p = spec.header_at;
    // An image too small for its header is returned as plain 0xEA filler. With the header at
    // 0x7FC0, size 0x8000 just fits.
    if (p + 0x40 > size) return image;
    std::memset(&image[p], ' ', 21);
    // The title field is 21 bytes: a short name stays padded with spaces, a longer one is cut, and
    // no terminator is written.
    std::memcpy(&image[p], spec.name, std::strlen(spec.name) < 21 ? std::strlen(spec.name) : 21);
    image[p + 0x15] = spec.map;
    image[p + 0x16] = spec.type;
    image[p + 0x17] = spec.rom_size;
    image[p + 0x18] = spec.ram_size;
    image[p + 0x19] = spec.region;
    image[p + 0x1A] = spec.maker;
    image[p + 0x1B] = 0;
    // The pair is fixed, not summed from the image. It counts as good because 0x1234 + 0xEDCB =
    // 0xFFFF.
    uint16_t checksum = 0x1234, complement = spec.good_checksum ? 0xEDCB : 0x0000;
    image[p + 0x1C] = uint8_t(complement);
    image[p + 0x1D] = uint8_t(complement >> 8);
    image[p + 0x1E] = uint8_t(checksum);
    image[p + 0x1F] = uint8_t(checksum >> 8);
    image[p - 1] = spec.sub_type;
    image[p + 0x3C] = uint8_t(spec.reset);
    image[p + 0x3D] = uint8_t(spec.reset >> 8);
    // The header ends its 32 KB bank, so p + 0x40 - 0x8000 is the start of that bank. A header at
    // 0xFFC0 with reset $8000 puts the opcode at 0x8000. The sum is signed because a low header
    // position can make it negative, and then no opcode is written.
    int64_t opcode_at = int64_t(p) + 0x40 - 0x8000 + (spec.reset & 0x7FFF);
    if (opcode_at >= 0 && opcode_at < int64_t(size)) image[opcode_at] = spec.first_opcode;
    return image;
}

bool cart_sweep_and_round_trip(Snes* snes, uint8_t value) {
    for (uint32_t bank = 0; bank < 256; ++bank)
        for (uint32_t offset : {0x0000u, 0x2000u, 0x6000u, 0x7FFFu, 0x8000u, 0xFFC0u, 0xFFFFu}) {
            // Banks 00-3F and 80-BF hold work RAM and I/O registers below 0x6000, where a read
            // could have side effects.
            if ((bank & 0x7F) < 0x40 && offset < 0x6000) continue;
            if (bank == 0x7E || bank == 0x7F) continue;
            (void)snes_read(snes, bank << 16 | offset);
        }
    for (uint32_t address : {0x700000u, 0x70FFFFu, 0x306000u, 0x3F7FFFu, 0xF00000u}) snes_write(snes, address, value);
    StateStream m = savestate_stream_for_measure();
    cart_serialize(snes->cart, &m, snes_state_version(machine()));
    std::vector<uint8_t> bytes(m.position);
    StateStream w = savestate_stream_for_memory_write(bytes.data(), bytes.size());
    cart_serialize(snes->cart, &w, snes_state_version(machine()));
    // The state is read back into the same cartridge it came from, so the cartridge stays loaded
    // for whatever the caller does next.
    StateStream r = savestate_stream_for_memory_read(bytes.data(), bytes.size());
    cart_serialize(snes->cart, &r, snes_state_version(machine()));
    return !w.error && !r.error && r.position == bytes.size();
}

// The list outlives each fixture and is emptied only by record_port_writes(), so a test must call
// that before comparing.
std::vector<PortWrite>& recorded_port_writes() {
    static std::vector<PortWrite> writes;
    return writes;
}

namespace {
int record_hook(uint16_t address, uint8_t value) {
    recorded_port_writes().push_back({address, value});
    return 1;
}
}

void record_port_writes() {
    recorded_port_writes().clear();
    // Hooks are removed before adding one, so a second call does not record every write twice.
    // Recording ends when a ConsoleFixture is destroyed.
    runtime_clear_apu_port_hooks();
    runtime_add_apu_port_write_hook(record_hook);
}

