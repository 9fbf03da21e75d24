// The CX4 fixture: the scrambled ROM pattern, a small assembler for test programs,
// register set-up, starts and running the chip for given cycles or until it halts.
#include "coprocessors/support/cx4_fixture.h"

#include <gtest/gtest.h>

#include "tools/cx4asm.h"

uint8_t cx4_test_rom_byte(uint32_t offset) { return uint8_t((offset * 2654435761u) >> 24 ^ offset ^ 0x5A); }

uint32_t cx4_test_rom_offset(uint32_t address) { return ((address >> 1) & 0x1F8000) | (address & 0x7FFF); }

std::vector<uint16_t> cx4_test_assemble(const std::string& source) {
    std::vector<uint16_t> words;
    std::string error;
    if (!cx4_assemble(source, &words, &error)) {
        ADD_FAILURE() << "assembly failed: " << error;
        words.clear();
    }
    return words;
}

Cx4Chip::Cx4Chip(uint32_t rom_size, uint32_t sram_size) : rom(rom_size), sram(sram_size) {
    for (uint32_t i = 0; i < rom_size; i++) rom[i] = cx4_test_rom_byte(i);
    x = cx4_create(rom.data(), rom_size, sram_size ? sram.data() : nullptr, sram_size);
    if (x) cx4_synthesize_data_rom(x);
}

void Cx4Chip::put_program(uint32_t address, const std::string& source) {
    const std::vector<uint16_t> words = cx4_test_assemble(source);
    for (size_t i = 0; i < words.size(); i++) {
        const uint32_t at = cx4_test_rom_offset(address + 2 * uint32_t(i));
        rom[at % rom.size()] = uint8_t(words[i]);
        rom[cx4_test_rom_offset(address + 2 * uint32_t(i) + 1) % rom.size()] = uint8_t(words[i] >> 8);
    }
}

void Cx4Chip::set_gpr(int n, uint32_t value) {
    for (int b = 0; b < 3; b++) poke(uint16_t(0x7F80 + 3 * n + b), uint8_t(value >> (8 * b)));
}

void Cx4Chip::start(uint32_t address, uint8_t pc, uint16_t pb) {
    poke(0x7F49, uint8_t(address));
    poke(0x7F4A, uint8_t(address >> 8));
    poke(0x7F4B, uint8_t(address >> 16));
    poke(0x7F4D, uint8_t(pb));
    poke(0x7F4E, uint8_t(pb >> 8));
    poke(0x7F4F, pc);
}

void Cx4Chip::give(uint32_t n) {
    // The smallest master step whose converted cycles reach n: the conversion then yields
    // exactly n, since one master cycle is worth less than one chip cycle.
    const uint64_t need = uint64_t(n) * kCx4MasterHz;
    const uint64_t have = x->clock_remainder;
    const uint64_t step = need > have ? (need - have + kCx4ClockHz - 1) / kCx4ClockHz : 0;
    master += step;
    cx4_run_to(x, master);
}

int64_t Cx4Chip::cycles_until(const std::function<bool()>& done, int64_t limit) {
    for (int64_t n = 0; n <= limit; n++) {
        if (done()) return n;
        give(1);
    }
    return -1;
}

bool Cx4Chip::run_until_halt(int64_t limit) {
    for (int64_t given = 0; given <= limit; given += 256) {
        if (x->halt && !cx4_is_busy(x)) return true;
        give(256);
    }
    return false;
}
