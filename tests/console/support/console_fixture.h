// A console made for one test: fresh record over its own WRAM, hard reset, made current.
// Also builds ROM images from a header description and records APU port and PPU writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/snes.h"

struct ConsoleFixture {
    Snes* snes = nullptr;   // its WRAM is snes->wram
    ConsoleFixture();
    ~ConsoleFixture();
    // Loads an image onto the cartridge (through the ROM loader); true on success.
    bool load(const std::vector<uint8_t>& image);
};

// The console payload of a state of `version` (0: the current one), and loading one; the load
// is true when the stream neither failed nor had bytes left over.
std::vector<uint8_t> console_save(Snes* snes, uint32_t version = 0);
bool console_load(Snes* snes, const std::vector<uint8_t>& bytes, uint32_t version);

// Reads a built test ROM; empty when it is missing.
std::vector<uint8_t> read_test_rom(const std::string& name);

// A synthetic image of the given size with a well-formed header at `header_at` (the internal
// header position in the image): map byte, cartridge type, ROM and RAM size bytes, a valid
// checksum pair, a reset vector of $8000 and a SEI at the reset target.
struct HeaderSpec {
    uint32_t header_at = 0x7FC0;
    uint8_t map = 0x20;
    uint8_t type = 0x00;
    uint8_t rom_size = 0x08;
    uint8_t ram_size = 0x00;
    uint8_t region = 0x01;
    uint8_t maker = 0x01;
    uint8_t sub_type = 0x00;
    const char* name = "TEST IMAGE";
    uint16_t reset = 0x8000;
    uint8_t first_opcode = 0x78;
    bool good_checksum = true;
};
std::vector<uint8_t> make_image(uint32_t size, const HeaderSpec& spec);

// What the loops over hostile images do with a loaded cartridge: a read of every bank's
// cartridge space at a few offsets (not the I/O registers or work RAM), writes into the save
// RAM windows, and the cartridge's state sent out and back in. False when that state does not
// read back whole.
bool cart_sweep_and_round_trip(Snes* snes, uint8_t value);

// Records B-bus writes to $2140-$217F (the port write hooks see every one).
struct PortWrite {
    uint16_t address;
    uint8_t value;
    bool operator==(const PortWrite&) const = default;
};
std::vector<PortWrite>& recorded_port_writes();
void record_port_writes();   // installs the recording hook (and clears the record)
