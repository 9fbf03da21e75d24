// The assembled CPU check program on a flat-memory harness: it must stop with the WRAM that
// the same algorithm, written out in C++ here, produces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/interp65816.h"
#include "support/cpu_flat_memory.h"

namespace {

// Loads the ROM image into flat memory, steps the interpreter until the program stops, then
// compares its WRAM with a model built here. The model's xorshift sequence fills a 256-word table
// at $7E:2000, a rotating sum of it goes to $7E:1000, and the program must also have copied the
// table to $7F:0000. A hash chained over both regions covers the bytes not compared singly.
uint16_t xorshift16(uint16_t x) {
    x ^= static_cast<uint16_t>(x << 7);
    x ^= static_cast<uint16_t>(x >> 9);
    x ^= static_cast<uint16_t>(x << 8);
    return x;
}

uint32_t fnv1a(const uint8_t* data, size_t size, uint32_t hash = 2166136261u) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

TEST(CpuRom, CheckProgramRunsToTheExpectedWram) {
    std::vector<uint8_t> rom;
    const std::string path = std::string(KESTRAVA_ROM_DIR) + "/cpu_checksum.sfc";
    ASSERT_TRUE(platform_read_file(path, &rom)) << path;
    // Fatal because the loop below reads exactly 4 * 0x8000 bytes.
    ASSERT_EQ(rom.size(), 0x20000u);

    CpuFlatMemory m;
    for (uint32_t bank = 0; bank < 4; ++bank)   // LoROM: 32 KB per bank at $8000
        for (uint32_t i = 0; i < 0x8000; ++i) m.bytes[bank << 16 | (0x8000 + i)] = rom[bank * 0x8000 + i];
    InterpCpu cpu = cpu_flat_core(&m, true);
    // Must follow the ROM copy, since reset takes PC from the vector at $00:FFFC.
    interp_cpu_reset(&cpu);
    int steps = 0;
    // The step limit turns a program that never stops into a failure instead of a hang.
    while (!cpu.stopped && steps < 1000000) {
        interp_cpu_step(&cpu);
        ++steps;
    }
    ASSERT_TRUE(cpu.stopped) << "still running at $" << std::hex << int(cpu.PB) << ":" << cpu.PC;

    // The same work in C++.
    std::vector<uint8_t> want_7e(0x1200, 0);   // $7E:1000-$7E:21FF
    uint16_t seed = 0xACE1;
    std::vector<uint16_t> table;
    // The seed itself is not stored: the first word is xorshift16(0xACE1) = 0xD30F.
    for (int i = 0; i < 256; ++i) table.push_back(seed = xorshift16(seed));
    for (int i = 0; i < 256; ++i) {
        want_7e[0x1000 + 2 * i] = static_cast<uint8_t>(table[i]);
        want_7e[0x1001 + 2 * i] = static_cast<uint8_t>(table[i] >> 8);
    }
    uint16_t sum = 0;
    for (uint16_t w : table) {
        sum = static_cast<uint16_t>(sum + w);
        // Rotate left by one, so word order matters: 0xD30F becomes 0xA61F.
        sum = static_cast<uint16_t>(sum << 1 | sum >> 15);
    }
    want_7e[0x0000] = static_cast<uint8_t>(sum);
    want_7e[0x0001] = static_cast<uint8_t>(sum >> 8);
    want_7e[0x0002] = 0x93;   // 693 mod 100, in decimal digits
    want_7e[0x0004] = 0x00;   // 36900 mod 10000 = 6900
    want_7e[0x0005] = 0x69;
    want_7e[0x0006] = 0x0D;
    want_7e[0x0007] = 0x60;
    want_7e[0x0008] = 0x46;

    const uint8_t* got_7e = &m.bytes[0x7E1000];
    const uint8_t* got_7f = &m.bytes[0x7F0000];
    EXPECT_EQ(got_7e[0] | got_7e[1] << 8, sum);
    EXPECT_EQ(got_7e[2], 0x93);
    EXPECT_EQ(got_7e[4] | got_7e[5] << 8, 0x6900);
    EXPECT_EQ(got_7e[8], 0x46);
    // The model's table is hashed twice, the second time standing for the copy in bank $7F.
    const uint32_t want_checksum =
        fnv1a(want_7e.data() + 0x1000, 0x200, fnv1a(want_7e.data(), want_7e.size()));
    const uint32_t got_checksum = fnv1a(got_7f, 0x200, fnv1a(got_7e, want_7e.size()));
    EXPECT_EQ(got_checksum, want_checksum);
    EXPECT_EQ(m.bytes[0x7F0200], 0x00);   // the move stopped after 512 bytes
}

}  // namespace
