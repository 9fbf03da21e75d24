// One SA-1 over its own ROM and BW-RAM, for the chip's tests. The ROM holds a scrambled
// pattern; tests that map an address compare the pointer as well, so a wrong mapping cannot
// pass by landing on an equal byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "coprocessors/sa1.h"

uint8_t sa1_test_rom_byte(uint32_t offset);

struct Sa1Chip {
    std::vector<uint8_t> rom;
    std::vector<uint8_t> bwram;
    Sa1* s = nullptr;
    explicit Sa1Chip(uint32_t rom_size = 8u << 20, uint32_t bwram_size = 256u << 10);
    ~Sa1Chip();
    Sa1Chip(const Sa1Chip&) = delete;
    Sa1Chip& operator=(const Sa1Chip&) = delete;

    // Puts code into I-RAM at `at` and releases the SA-1 there through CRV and CCNT, with every
    // I-RAM page writable for the SA-1 (its stack lives in I-RAM too).
    void start_in_iram(std::initializer_list<uint8_t> code, uint16_t at = 0x0100);
    // Runs exactly one SA-1 step (one instruction or interrupt entry); returns the master
    // cycles it took.
    uint64_t step();
    // A register write as the SA-1's program makes it, and as the S-CPU makes it.
    void sa1_writes(uint16_t address, uint8_t value) { sa1_bus_write(s, address, value); }
    void cpu_writes(uint16_t address, uint8_t value) { sa1_cpu_write(s, 0x00, address, value); }
};
