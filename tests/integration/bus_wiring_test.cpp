// The CPU-side bus and the console met for real: guest accesses through cpu_read8/cpu_write8
// reach the console's registers, DMA, WRAM port and save RAM, and the bus counts its I/O
// touches for the APU clock sync.
#include <gtest/gtest.h>

#include <cstring>

#include "console/cart.h"
#include "console/machine.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "integration/support/int_harness.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"

namespace {

class BusWiring : public ::testing::Test {
protected:
    void SetUp() override {
        rom = int_read_rom("console_lorom.sfc");
        ASSERT_FALSE(rom.empty()) << "console_lorom.sfc was not built";
        snes = int_boot(rom);
        ASSERT_NE(snes, nullptr);
    }
    void w(uint8_t bank, uint16_t addr, uint8_t v) { cpu_write8(&g_cpu, bank, addr, v); }
    uint8_t r(uint8_t bank, uint16_t addr) { return cpu_read8(&g_cpu, bank, addr); }
    std::vector<uint8_t> rom;
    Snes* snes = nullptr;
};

// The arithmetic unit answers in both system bank halves; expected values are plain integer
// arithmetic on the operands.
TEST_F(BusWiring, CpuRegistersThroughTheBus) {
    struct Case {
        uint8_t bank;
        uint16_t dividend;
        uint8_t divisor;
        uint8_t mul_a, mul_b;
    } cases[] = {{0x00, 1000, 7, 7, 6}, {0x80, 0xFFFF, 255, 255, 255}, {0x3F, 12345, 1, 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dividend);
        w(c.bank, 0x4202, c.mul_a);
        w(c.bank, 0x4203, c.mul_b);
        unsigned product = unsigned(c.mul_a) * c.mul_b;
        EXPECT_EQ(r(c.bank, 0x4216), product & 0xFF);
        EXPECT_EQ(r(c.bank, 0x4217), product >> 8);
        w(c.bank, 0x4204, uint8_t(c.dividend));
        w(c.bank, 0x4205, uint8_t(c.dividend >> 8));
        w(c.bank, 0x4206, c.divisor);
        unsigned quotient = c.dividend / c.divisor, remainder = c.dividend % c.divisor;
        EXPECT_EQ(cpu_read16(&g_cpu, c.bank, 0x4214), quotient);
        EXPECT_EQ(cpu_read16(&g_cpu, c.bank, 0x4216), remainder);
    }
}

// WRAM written through the B-bus port lands in the same 128 KB the CPU reads directly.
TEST_F(BusWiring, WramPortAndDirectWramAreOneMemory) {
    w(0x00, 0x2181, 0x34);
    w(0x00, 0x2182, 0x12);
    w(0x00, 0x2183, 0x01);   // $7F:1234
    w(0x00, 0x2180, 0x5A);
    w(0x00, 0x2180, 0xC3);
    EXPECT_EQ(r(0x7F, 0x1234), 0x5A);
    EXPECT_EQ(r(0x7F, 0x1235), 0xC3);
    EXPECT_EQ(g_cpu.wram, snes->wram);
    w(0x7E, 0x0040, 0x99);
    EXPECT_EQ(r(0x00, 0x0040), 0x99) << "low mirror";
    w(0x00, 0x2181, 0x40);
    w(0x00, 0x2182, 0x00);
    w(0x00, 0x2183, 0x00);
    EXPECT_EQ(r(0x00, 0x2180), 0x99);
}

// A general DMA started by a CPU store to $420B copies ROM to WRAM through $2180 and charges
// its cost to the CPU's master clock before the store returns.
TEST_F(BusWiring, GeneralDmaFromACpuStore) {
    const char marker[] = "LOROM BANK 1";   // the ROM's bank 1 starts with it
    const uint16_t n = uint16_t(std::strlen(marker));
    w(0x00, 0x2181, 0x00);
    w(0x00, 0x2182, 0x03);
    w(0x00, 0x2183, 0x00);   // WRAM $0300
    w(0x00, 0x4300, 0x00);   // mode 0, A to B, increment
    w(0x00, 0x4301, 0x80);
    w(0x00, 0x4302, 0x00);
    w(0x00, 0x4303, 0x80);
    w(0x00, 0x4304, 0x01);   // $01:8000
    w(0x00, 0x4305, uint8_t(n));
    w(0x00, 0x4306, 0x00);
    uint64_t before = g_cpu.master;
    w(0x00, 0x420B, 0x01);
    EXPECT_EQ(std::memcmp(snes->wram + 0x300, marker, n), 0);
    EXPECT_EQ(g_cpu.master - before, 12u + 8u + 8u * n) << "overhead, channel and bytes";
    EXPECT_EQ(snes->master_clock, g_cpu.master) << "the console follows the CPU";
    EXPECT_EQ(r(0x00, 0x4305), 0) << "size counts down to zero";
}

// The start-up hands the cartridge to the bus, so battery RAM is reachable at $70:0000 and
// its mirrors.
TEST_F(BusWiring, SaveRamThroughTheBus) {
    ASSERT_EQ(runtime_sram_size(), 8192u);
    ASSERT_EQ(cpu_bus_cart(), snes->cart);
    EXPECT_EQ(cpu_bus_cart_kind(), CART_LOROM);
    w(0x70, 0x0005, 0x66);
    EXPECT_EQ(runtime_sram()[5], 0x66);
    EXPECT_EQ(r(0xF0, 0x2005), 0x66) << "8 KB folds through the size mask";
    cpu_write16(&g_cpu, 0x70, 0x1FFE, 0xBEEF);
    EXPECT_EQ(runtime_sram()[0x1FFE], 0xEF);
    EXPECT_EQ(runtime_sram()[0x1FFF], 0xBE);
}

// Unmapped I/O gives the byte last on the bus; ROM reads reach the loaded image.
TEST_F(BusWiring, OpenBusAndRom) {
    w(0x7E, 0x0010, 0xA5);
    EXPECT_EQ(r(0x7E, 0x0010), 0xA5);
    EXPECT_EQ(r(0x00, 0x4100), 0xA5);
    EXPECT_EQ(r(0x00, 0x43FF), 0xA5);
    EXPECT_EQ(r(0x01, 0x8000), uint8_t('L'));
    EXPECT_EQ(r(0x81, 0x8006), uint8_t('B'));
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0xFFFC), rom[0x7FFC] | rom[0x7FFD] << 8) << "reset vector";
}

// Every I/O touch adds 256, APU port touches also to their own counter, a word access counts
// once; the runtime's sync reset and the console reset clear both.
TEST_F(BusWiring, AccessCountersAndTheirReset) {
    runtime_reset_sync_state(machine());
    EXPECT_EQ(cpu_io_access_count, 0u);
    EXPECT_EQ(cpu_apu_port_access_count, 0u);
    struct Step {
        int kind;   // 0 byte read, 1 byte write, 2 word read, 3 WRAM read
        uint8_t bank;
        uint16_t addr;
        uint64_t io, apu;   // counter increase
    } steps[] = {
        {0, 0x00, 0x4212, 256, 0}, {1, 0x80, 0x2100, 256, 0}, {0, 0x00, 0x2140, 256, 256},
        {2, 0x00, 0x2142, 256, 256}, {2, 0x00, 0x4216, 256, 0}, {3, 0x7E, 0x2140, 0, 0},
        {0, 0x40, 0x2140, 0, 0},   // bank $40 is not a system bank
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.addr);
        uint64_t io = cpu_io_access_count, apu = cpu_apu_port_access_count;
        switch (s.kind) {
        case 0: r(s.bank, s.addr); break;
        case 1: w(s.bank, s.addr, 0x80); break;
        case 2: cpu_read16(&g_cpu, s.bank, s.addr); break;
        default: r(s.bank, s.addr); break;
        }
        EXPECT_EQ(cpu_io_access_count - io, s.io);
        EXPECT_EQ(cpu_apu_port_access_count - apu, s.apu);
    }
    EXPECT_GT(cpu_io_access_count, 0u);
    runtime_console_reset(machine(), kRuntimeResetKeepSram);
    EXPECT_EQ(cpu_io_access_count, 0u);
    EXPECT_EQ(cpu_apu_port_access_count, 0u);
}

}  // namespace
