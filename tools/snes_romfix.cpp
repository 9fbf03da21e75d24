// snes_romfix: writes the header checksum and its complement into a freshly linked ROM image.
//   snes_romfix image.sfc lorom|hirom
// The checksum is the 16-bit sum of every byte of the image, taken with the checksum field
// holding $0000 and the complement $FFFF (so the two always add up to $FFFF). Images whose size
// is not a power of two are summed as the console's header checksum expects: the part above
// the largest power of two is repeated until it fills that size again.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

static uint16_t checksum_of(const std::vector<uint8_t>& rom) {
    size_t size = rom.size();
    size_t base = 1;
    while (base * 2 <= size) base *= 2;
    uint32_t sum = 0;
    for (size_t i = 0; i < base; i++) sum += rom[i];
    if (base < size) {
        size_t rest = size - base;
        size_t repeats = base / rest;
        uint32_t part = 0;
        for (size_t i = base; i < size; i++) part += rom[i];
        sum += part * static_cast<uint32_t>(repeats);
    }
    return static_cast<uint16_t>(sum);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: snes_romfix IMAGE lorom|hirom\n");
        return 2;
    }
    size_t header;
    if (std::strcmp(argv[2], "lorom") == 0) header = 0x7FC0;
    else if (std::strcmp(argv[2], "hirom") == 0) header = 0xFFC0;
    else {
        std::fprintf(stderr, "snes_romfix: unknown map '%s'\n", argv[2]);
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "snes_romfix: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> rom;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) rom.insert(rom.end(), chunk, chunk + got);
    std::fclose(f);
    if (rom.size() < header + 0x40) {
        std::fprintf(stderr, "snes_romfix: %s is too small for a %s header\n", argv[1], argv[2]);
        return 1;
    }
    rom[header + 0x1C] = 0xFF;
    rom[header + 0x1D] = 0xFF;
    rom[header + 0x1E] = 0x00;
    rom[header + 0x1F] = 0x00;
    uint16_t sum = checksum_of(rom);
    uint16_t complement = sum ^ 0xFFFF;
    rom[header + 0x1C] = complement & 0xFF;
    rom[header + 0x1D] = complement >> 8;
    rom[header + 0x1E] = sum & 0xFF;
    rom[header + 0x1F] = sum >> 8;
    f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(rom.data(), 1, rom.size(), f) != rom.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "snes_romfix: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
