// One CX4 over its own ROM (and save RAM when asked), for the chip's tests. The ROM holds a
// scrambled pattern, so a read from the wrong place cannot pass by landing on an equal byte;
// programs are written with the project's CX4 assembler and put into the ROM where the cache
// loads them from.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "coprocessors/cx4.h"

uint8_t cx4_test_rom_byte(uint32_t offset);
// The ROM image offset behind a ROM address of the chip's bus ($00-$3F/$80-$BF:$8000-$FFFF,
// $C0-$FF), LoROM style.
uint32_t cx4_test_rom_offset(uint32_t address);
// Assembles a program; fails the current test (and returns no words) on an assembly error.
std::vector<uint16_t> cx4_test_assemble(const std::string& source);

struct Cx4Chip {
    std::vector<uint8_t> rom;
    std::vector<uint8_t> sram;
    Cx4* x = nullptr;
    uint64_t master = 0;   // the master clock the chip has been run to

    explicit Cx4Chip(uint32_t rom_size = 1u << 20, uint32_t sram_size = 0);
    ~Cx4Chip() { std::free(x); }
    Cx4Chip(const Cx4Chip&) = delete;
    Cx4Chip& operator=(const Cx4Chip&) = delete;

    // Writes an assembled program into the ROM at a bus address (words low byte first).
    void put_program(uint32_t address, const std::string& source);
    // The S-CPU's side of the register window.
    void poke(uint16_t address, uint8_t value) { cx4_write(x, address, value); }
    uint8_t peek(uint16_t address) { return cx4_read(x, address); }
    void set_gpr(int n, uint32_t value);
    // Cache base = address, cache PB = pb, then $7F4F = pc: the program starts.
    void start(uint32_t address, uint8_t pc = 0, uint16_t pb = 0);
    // Advances the master clock so the chip's budget grows by exactly n cycles, and runs it.
    void give(uint32_t n);
    // Gives one cycle at a time until `done` holds; the cycles given, or -1 past `limit`.
    int64_t cycles_until(const std::function<bool()>& done, int64_t limit = 1 << 20);
    // Runs until the program halts; false when it is still running after `limit` cycles.
    bool run_until_halt(int64_t limit = 1 << 22);
};
