// A flat 16 MB memory for driving an InterpCpu in tests: every 24-bit address is RAM, writes
// are recorded in order, and optional word callbacks record what the core offered them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "runtime/interp65816.h"

struct CpuFlatMemory {
    struct Access {
        uint32_t lo, hi;
        uint16_t value;
        uint8_t rmw;
    };
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 24, 0);
    std::vector<std::pair<uint32_t, uint8_t>> byte_writes;   // in order
    std::vector<uint32_t> byte_reads;                        // addresses read8 was called for, in order
    std::vector<Access> word_reads;    // offered to read16
    std::vector<Access> word_writes;   // offered to write16
    bool claim_words = false;          // word callbacks claim the access when true

    void load(uint32_t address, std::initializer_list<uint8_t> data);
    void poke16(uint32_t address, uint16_t value);   // little-endian, 24-bit wrap
    uint16_t peek16(uint32_t address) const;
};

// A core over the memory with byte callbacks; `with_word_callbacks` adds read16/write16 too.
InterpCpu cpu_flat_core(CpuFlatMemory* memory, bool with_word_callbacks = false);
