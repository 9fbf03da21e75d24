// The SA-1 fixture: the scrambled ROM pattern, the chip over its own ROM and BW-RAM,
// code placed in I-RAM to start from, and single steps.
#include "coprocessors/support/sa1_fixture.h"

#include <cstring>

uint8_t sa1_test_rom_byte(uint32_t offset) { return uint8_t((offset * 2654435761u) >> 24 ^ offset); }

Sa1Chip::Sa1Chip(uint32_t rom_size, uint32_t bwram_size) : rom(rom_size), bwram(bwram_size) {
    for (uint32_t i = 0; i < rom_size; i++) rom[i] = sa1_test_rom_byte(i);
    s = sa1_create(rom.data(), rom_size, bwram_size ? bwram.data() : nullptr, bwram_size);
}

Sa1Chip::~Sa1Chip() { sa1_destroy(s); }

void Sa1Chip::start_in_iram(std::initializer_list<uint8_t> code, uint16_t at) {
    std::memcpy(s->iram + at, code.begin(), code.size());
    cpu_writes(0x2203, uint8_t(at));
    cpu_writes(0x2204, uint8_t(at >> 8));
    cpu_writes(0x2200, 0x00);
    sa1_writes(0x222A, 0xFF);
}

uint64_t Sa1Chip::step() {
    const uint64_t before = s->clock;
    sa1_run_to(s, s->clock + 1);
    return s->clock - before;
}
