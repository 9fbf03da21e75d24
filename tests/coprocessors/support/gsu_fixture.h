// A GSU over its own 128 KB ROM and 64 KB RAM, driven the way the S-CPU drives it: registers
// written through the window, R15's high byte starting the program, catch-ups to a clock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "coprocessors/gsu.h"

struct GsuChip {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000, 0x01);   // NOPs
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
    SuperFx* g = nullptr;
    uint64_t clock = 0;

    GsuChip();
    ~GsuChip();
    GsuChip(const GsuChip&) = delete;
    GsuChip& operator=(const GsuChip&) = delete;

    // Code bytes at a ROM offset; offset 0 is where bank $00 shows $8000 (and $0000).
    void code(std::initializer_list<uint8_t> bytes, uint32_t rom_offset = 0);
    void code(const std::vector<uint8_t>& bytes, uint32_t rom_offset = 0);
    // Uploads bytes into the cache through $3100 + index (CBR as it stands).
    void cache_upload(const std::vector<uint8_t>& bytes, uint32_t index = 0);
    void set_reg(int n, uint16_t value);   // through the window (R15 starts the GSU)
    void write(uint16_t address, uint8_t value) { superfx_write_register(g, address, value); }
    uint8_t read(uint16_t address) { return superfx_read_register(g, address); }
    // PBR (when it changes: the write empties the cache) and R15 through the window; the
    // program runs from the next catch-up on.
    void start(uint16_t pc, uint8_t pbr = 0);
    // Catches up in slices until the GSU stops; false when it still runs after `limit` cycles.
    bool run(uint64_t limit = 1000000);
    // One step; returns the cycles it spent.
    int64_t step();
    uint16_t reg(int n) const { return g->r[n].value; }
    bool flag(uint16_t bit) const { return (g->sfr & bit) != 0; }
};

// Hex bytes "3E 55 00" into a vector.
std::vector<uint8_t> hex_bytes(const char* text);
