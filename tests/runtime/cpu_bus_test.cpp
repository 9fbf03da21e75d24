// The CPU-side bus against a fake console: WRAM and mirror edges, I/O counting and open bus,
// save-RAM windows by mapper, coprocessor windows, access costs, and the CPU state records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp65816.h"
#include "base/savestate_stream.h"
#include "support/cpu_fake_console.h"

namespace {

// The CPU state, the access counters and the installed console are globals, so SetUp puts them
// into a known state before a test and TearDown takes the fake console away again.
class CpuBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Two 64 KB banks, $7E and $7F. The vector has to reach its full size before its pointer
        // is handed to cpu_state_init, since a later reallocation would leave g_cpu.wram dangling.
        wram.assign(0x20000, 0);
        cpu_state_init(&g_cpu, wram.data());
        fake = cpu_fake_console_install();
        cpu_io_access_count = 0;
        cpu_apu_port_access_count = 0;
    }
    void TearDown() override { cpu_fake_console_remove(); }
    // The cartridge is just the address of an int, a token to be passed along. There is no Cart
    // behind it, so code reached from these tests must not read through it.
    void use_cart(uint8_t kind) { cpu_bus_set_cart(reinterpret_cast<Cart*>(&cart_storage), kind); }
    // Compares whole log entries and ignores their position and how often they occur. Tests that
    // care about order index fake->calls directly.
    bool called(const std::string& call) const {
        for (const auto& c : fake->calls)
            if (c == call) return true;
        return false;
    }

    std::vector<uint8_t> wram;
    CpuFakeConsole* fake = nullptr;
    int cart_storage = 0;
};

TEST_F(CpuBus, InitLeavesPowerOnStateWithPAndFlagsAgreeing) {
    // $34 is M ($20), X ($10) and I ($04), the same three flags that the separate bytes below have
    // to show as 1.
    EXPECT_EQ(g_cpu.P, 0x34);
    EXPECT_EQ(g_cpu.S, 0x01FF);
    EXPECT_EQ(g_cpu.M, 1);
    EXPECT_EQ(g_cpu.X_flag, 1);
    EXPECT_EQ(g_cpu.I, 1);
    EXPECT_EQ(g_cpu.E, 1);
    EXPECT_EQ(g_cpu.D_flag | g_cpu.N | g_cpu.V | g_cpu.Z | g_cpu.C, 0);
    EXPECT_EQ(g_cpu.wram, wram.data());
}

// P is N V M X D I Z C from bit 7 down, whatever non-zero value a flag byte holds.
TEST_F(CpuBus, PackedPFollowsEveryFlagByte) {
    for (int p = 0; p < 256; p++) {
        // The values differ in which bits they set: $80 has bit 0 clear, $7E has both bit 7 and
        // bit 0 clear. Packing that looked at one fixed bit of a flag byte instead of testing for
        // non-zero would fail on some of them.
        for (uint8_t set : {uint8_t(1), uint8_t(0x80), uint8_t(0xFF), uint8_t(0x7E)}) {
            g_cpu.N = (p & 0x80) ? set : 0;
            g_cpu.V = (p & 0x40) ? set : 0;
            g_cpu.M = (p & 0x20) ? set : 0;
            g_cpu.X_flag = (p & 0x10) ? set : 0;
            g_cpu.D_flag = (p & 0x08) ? set : 0;
            g_cpu.I = (p & 0x04) ? set : 0;
            g_cpu.Z = (p & 0x02) ? set : 0;
            g_cpu.C = (p & 0x01) ? set : 0;
            g_cpu.E = set;   // E is no bit of P
            cpu_pack_p(&g_cpu);
            ASSERT_EQ(g_cpu.P, p) << "flag bytes " << int(set);
        }
        // The same P now arrives through the interpreter's registers. g_cpu.E still holds $7E from
        // the last inner pass while ic starts zeroed, so the E check depends on the bridge copying
        // it.
        InterpCpu ic{};
        interp_cpu_set_p(&ic, uint8_t(p));
        bridge_copy_regs_to_cpu(&ic, &g_cpu);
        ASSERT_EQ(g_cpu.P, p) << "from the interpreter";
        ASSERT_EQ(g_cpu.M, ic.M);
        ASSERT_EQ(g_cpu.E, ic.E);
    }
}

// The four edge bytes all differ, so a wrong wrap is visible in the result: $7E:FFFF has to give
// $2211, whereas running on into bank $7F would give $4411.
TEST_F(CpuBus, WordReadsAtWramEdgesStayInTheirBank) {
    wram[0xFFFF] = 0x11;
    wram[0x0000] = 0x22;
    wram[0x1FFFF] = 0x33;
    wram[0x10000] = 0x44;
    wram[0x1234] = 0x55;
    wram[0x1235] = 0x66;
    struct Case {
        uint8_t bank;
        uint16_t addr;
        uint16_t want;
    };
    const Case cases[] = {
        {0x7E, 0xFFFF, 0x2211},   // pairs with $7E:0000
        {0x7F, 0xFFFF, 0x4433},   // pairs with $7F:0000
        {0x7E, 0x1234, 0x6655},
        {0x80, 0x1234, 0x6655},   // low mirror in a high system bank
        {0x3F, 0x1234, 0x6655},
    };
    for (const auto& t : cases) {
        EXPECT_EQ(cpu_read16(&g_cpu, t.bank, t.addr), t.want) << std::hex << int(t.bank) << ":" << t.addr;
        // The high byte is read last, so it is what stays on the bus.
        EXPECT_EQ(g_cpu.open_bus, t.want >> 8);
    }
    // None of these reads, including those through the low mirror, may count as I/O.
    EXPECT_EQ(cpu_io_access_count, 0u);
}

TEST_F(CpuBus, WordAtTheEndOfTheMirrorTakesItsHighByteFromIo) {
    wram[0x1FFF] = 0x5A;
    // The fake answers an I/O byte read with the low address byte XOR $A5, so $2000 gives $A5 and
    // the word is $A55A.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x1FFF), 0x5A | ((0x00 ^ 0xA5) << 8));
    EXPECT_TRUE(called("io_read8 2000 ob=5A"));   // the low byte is the open bus it sees
    // One unit of 256, since the low byte came from WRAM and just the high byte touched I/O.
    EXPECT_EQ(cpu_io_access_count, 256u);

    fake->calls.clear();
    cpu_write16(&g_cpu, 0x00, 0x1FFF, 0xBEEF);
    EXPECT_EQ(wram[0x1FFF], 0xEF);
    EXPECT_TRUE(called("io_write8 2000=BE"));
    EXPECT_EQ(wram[0x2000], 0x00);   // nothing spilled into WRAM
    EXPECT_EQ(g_cpu.open_bus, 0xBE);

    // The write wraps like the read: $12 goes to offset 0, the start of bank $7E, and not to
    // offset $10000 in bank $7F.
    cpu_write16(&g_cpu, 0x7E, 0xFFFF, 0x1234);
    EXPECT_EQ(wram[0xFFFF], 0x34);
    EXPECT_EQ(wram[0x0000], 0x12);
    EXPECT_EQ(wram[0x10000], 0x00);
}

TEST_F(CpuBus, IoAccessesAreCountedOncePerAccessInUnitsOf256) {
    struct Case {
        const char* name;
        int kind;   // 0 read8, 1 read16, 2 write8, 3 write16
        uint8_t bank;
        uint16_t addr;
        // Expected counter values. An APU port access adds to both counters, and a word access
        // adds 256 just as a byte access does.
        uint64_t io, apu;
    };
    const Case cases[] = {
        {"PPU read", 0, 0x00, 0x2137, 256, 0},
        {"APU port read", 0, 0x80, 0x2140, 256, 256},
        {"APU port word read", 1, 0x00, 0x2142, 256, 256},
        {"register word read", 1, 0x00, 0x4214, 256, 0},
        {"APU port write", 2, 0x00, 0x217F, 256, 256},
        {"APU port word write", 3, 0x00, 0x2140, 256, 256},
        {"$5FFF is still I/O", 0, 0x3F, 0x5FFF, 256, 0},
        {"bank $40 is not a system bank", 0, 0x40, 0x2140, 0, 0},
        {"WRAM", 0, 0x7E, 0x2140, 0, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // The counters accumulate, so they are zeroed for each case to let the table hold absolute
        // values.
        cpu_io_access_count = cpu_apu_port_access_count = 0;
        switch (t.kind) {
        case 0: cpu_read8(&g_cpu, t.bank, t.addr); break;
        case 1: cpu_read16(&g_cpu, t.bank, t.addr); break;
        case 2: cpu_write8(&g_cpu, t.bank, t.addr, 1); break;
        default: cpu_write16(&g_cpu, t.bank, t.addr, 1); break;
        }
        EXPECT_EQ(cpu_io_access_count, t.io);
        EXPECT_EQ(cpu_apu_port_access_count, t.apu);
    }
}

TEST_F(CpuBus, IoWordReadsUseTheRightConsoleCall) {
    // APU ports: one word call, which sets the open bus itself
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x2140), 0x7766);
    EXPECT_TRUE(called("io_read16 2140"));
    EXPECT_EQ(g_cpu.open_bus, 0x77);
    // elsewhere: two byte reads, each given the previous byte as open bus
    fake->calls.clear();
    // A planted value makes the hand-over traceable. The first read sees $99 and returns $18 ^ $A5
    // = $BD, the second sees $BD and returns $BC, so the word is $BCBD and $BC stays on the bus.
    g_cpu.open_bus = 0x99;
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x4218), (0x18 ^ 0xA5) | ((0x19 ^ 0xA5) << 8));
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[0], "io_read8 4218 ob=99");
    EXPECT_EQ(fake->calls[1], "io_read8 4219 ob=BD");
    EXPECT_EQ(g_cpu.open_bus, 0x19 ^ 0xA5);
}

TEST_F(CpuBus, LoRomHoleKeepsTheOpenBusAndSaveRamMapsByBank) {
    use_cart(1);
    wram[0x10] = 0x42;
    // This read is made for its side effect: it leaves $42 on the open bus for the unmapped read
    // that follows.
    cpu_read8(&g_cpu, 0x7E, 0x0010);
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6000), 0x42);
    EXPECT_EQ(g_cpu.open_bus, 0x42);
    EXPECT_TRUE(fake->rom_requests.empty());

    // The bus is given a raw pointer, so the vector has to stay alive and keep its size while the
    // accesses below run.
    std::vector<uint8_t> sram(0x8000, 0);
    cpu_bus_set_sram(sram.data(), static_cast<uint32_t>(sram.size()));
    cpu_write8(&g_cpu, 0x70, 0x0123, 0xAB);
    EXPECT_EQ(sram[0x0123], 0xAB);
    // Bank $F1 gives 1 << 15 = $8000, plus $0123 is $8123, and the 32 KB mask $7FFF brings it back
    // to $0123.
    EXPECT_EQ(cpu_read8(&g_cpu, 0xF1, 0x0123), 0xAB);   // ($F1 & $0F) << 15 folds through the mask
    EXPECT_EQ(cpu_read8(&g_cpu, 0x70, 0x8123), 0x00 /* ROM */);
    // $7D is the last bank below WRAM that still maps; $7E belongs to WRAM and $6F lies just under
    // the window, so both give -1.
    EXPECT_EQ(cpu_sram_offset(0x7D, 0x7FFF), 0x7FFF);
    EXPECT_EQ(cpu_sram_offset(0x7E, 0x0000), -1);
    EXPECT_EQ(cpu_sram_offset(0x6F, 0x0000), -1);
    // a word whose high byte leaves save RAM goes through the byte path for it
    sram[0x7FFF] = 0x12;
    fake->rom[0x0000] = 0x34;   // what the fake ROM holds for $70:8000
    // The low byte is the last one of save RAM, the high byte comes from ROM at $70:8000.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x70, 0x7FFF), 0x3412);
}

TEST_F(CpuBus, HiRomSaveRamFoldsBanksThroughItsSize) {
    use_cart(2);
    // With 8 KB the window $6000-$7FFF holds the whole save RAM, so banks $00, $20 and $A0 all
    // reach offset 0 at $6000.
    std::vector<uint8_t> sram(0x2000, 0);
    cpu_bus_set_sram(sram.data(), static_cast<uint32_t>(sram.size()));
    cpu_write8(&g_cpu, 0x20, 0x6000, 0x5C);
    EXPECT_EQ(sram[0], 0x5C);
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x6000), 0x5C);
    EXPECT_EQ(cpu_read8(&g_cpu, 0xA0, 0x6000), 0x5C);
    EXPECT_EQ(cpu_read8(&g_cpu, 0x40, 0x6000), 0x00);   // bank $40 is ROM
    // Exactly one ROM request shows that the save-RAM reads before it never reached the ROM. The
    // request carries the bank in bits 16-23, hence $406000.
    ASSERT_EQ(fake->rom_requests.size(), 1u);
    EXPECT_EQ(fake->rom_requests[0], 0x406000u);
    EXPECT_EQ(cpu_sram_offset(0x01, 0x7FFF), 0x1FFF);
    // no save RAM at all: nothing maps
    cpu_bus_set_sram(nullptr, 0);
    EXPECT_EQ(cpu_sram_offset(0x20, 0x6000), -1);
}

TEST_F(CpuBus, CoprocessorWindowsGoToTheCartridge) {
    struct Case {
        const char* name;
        uint8_t kind;
        uint8_t bank;
        uint16_t addr;
        // Whether the access must reach the cartridge. The false rows matter as much as the true
        // ones: they check that WRAM, I/O and plain ROM are not captured by a window.
        bool window;
    };
    const Case cases[] = {
        {"SA-1 ROM area", 7, 0x00, 0x8000, true},
        {"SA-1 bank $C0", 7, 0xC0, 0x1234, true},
        {"SuperFX bank $70", 3, 0x70, 0x0000, true},
        {"SA-1 still has WRAM", 7, 0x7E, 0x0000, false},
        {"SA-1 still has I/O", 7, 0x00, 0x2100, false},
        {"CX4 window", 4, 0x80, 0x7000, true},
        {"CX4 outside", 4, 0x40, 0x7000, false},
        {"DSP-1 window low banks", 5, 0x1F, 0x6000, true},
        {"DSP-1 window high banks", 6, 0x9F, 0x7FFF, true},
        {"DSP-1 not in bank $20", 5, 0x20, 0x6000, false},
        {"plain LoROM", 1, 0x00, 0x8000, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        use_cart(t.kind);
        // Needed so that calls[0] below is the first call of this access and not one from the
        // previous case.
        fake->calls.clear();
        cpu_read8(&g_cpu, t.bank, t.addr);
        char want[32];
        std::snprintf(want, sizeof(want), "cart_read %02X:%04X", t.bank, t.addr);
        EXPECT_EQ(called(want), t.window);
        ASSERT_FALSE(fake->calls.empty());
        std::snprintf(want, sizeof(want), "last %02X:%04X", t.bank, t.addr);
        EXPECT_EQ(fake->calls[0], want);   // the cartridge hears the address first
    }
    // A word at the window's end: the high byte leaves the window through the byte path.
    use_cart(4);
    fake->calls.clear();
    fake->rom[0x0000] = 0x9D;   // the fake's ROM byte for $00:8000
    // The fake's cartridge read returns the low address byte XOR $3C, so $7FFF gives $C3 and the
    // whole word is $9DC3.
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x7FFF), (0xFF ^ 0x3C) | (0x9D << 8));
    cpu_write16(&g_cpu, 0x00, 0x7FFF, 0x1234);
    EXPECT_TRUE(called("cart_write 00:7FFF=34"));
    EXPECT_FALSE(called("cart_write 00:8000=12"));   // ROM: dropped
    use_cart(7);
    fake->calls.clear();
    // Here both bytes lie inside the window, so the word reaches the cartridge as two byte writes,
    // low byte $CD at the lower address.
    cpu_write16(&g_cpu, 0x40, 0x0000, 0xABCD);
    EXPECT_TRUE(called("cart_write 40:0000=CD"));
    EXPECT_TRUE(called("cart_write 40:0001=AB"));
}

// Every console operation that takes no cartridge is handed the table's context, on the byte
// and word paths and the off-rails ROM path alike.
TEST_F(CpuBus, ConsoleOperationsGetTheTablesContext) {
    cpu_read8(&g_cpu, 0x00, 0x4218);
    cpu_read16(&g_cpu, 0x00, 0x4218);
    cpu_read16(&g_cpu, 0x00, 0x2140);
    cpu_write8(&g_cpu, 0x00, 0x2100, 0x80);
    cpu_write16(&g_cpu, 0x00, 0x2116, 0x1234);
    cpu_write16(&g_cpu, 0x00, 0x2140, 0x1234);
    cpu_read8(&g_cpu, 0x80, 0x8000);
    cpu_read16(&g_cpu, 0x80, 0x8000);
    // These two checks prove that the accesses really reached the fake. Without them the final
    // check would also pass on an empty log.
    EXPECT_FALSE(fake->rom_requests.empty());
    EXPECT_GE(fake->calls.size(), 6u);
    EXPECT_FALSE(called("foreign context"));
}

TEST_F(CpuBus, RomReadsComeThroughTheRomPointer) {
    // The fake's ROM offset 0 answers for $8000 in both bank $80 and bank $00, so the byte read
    // and the word read below see the same data, low byte first.
    fake->rom[0x0000] = 0xEA;
    fake->rom[0x0001] = 0x4C;
    EXPECT_EQ(cpu_read8(&g_cpu, 0x80, 0x8000), 0xEA);
    EXPECT_EQ(g_cpu.open_bus, 0xEA);
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x8000), 0x4CEA);
    EXPECT_EQ(g_cpu.open_bus, 0x4C);
    cpu_write8(&g_cpu, 0x00, 0x8000, 0x00);   // dropped
    EXPECT_EQ(fake->rom[0x0000], 0xEA);
    EXPECT_EQ(g_cpu.open_bus, 0x00);          // but it crossed the bus
}

TEST_F(CpuBus, AccessCostsFollowBankAreaAndFastRom) {
    struct Case {
        uint32_t address;
        // Cycles with cpu_fastrom at 0 and at 1. The setting changes just the rows for ROM in the
        // upper banks, such as $808000 going from 8 to 6, while $008000 stays at 8 and I/O keeps
        // its own cost.
        int slow, fast;
    };
    const Case cases[] = {
        {0x808000, 8, 6}, {0x008000, 8, 8}, {0x004016, 12, 12}, {0x004200, 6, 6}, {0x002100, 6, 6},
        {0x001FFF, 8, 8}, {0x006000, 8, 8}, {0x7E0000, 8, 8},   {0x400000, 8, 8}, {0xC00000, 8, 6},
        {0xFFFFFF, 8, 6}, {0x80FFFF, 8, 6}, {0xBF4000, 12, 12}, {0x3F41FF, 12, 12},
    };
    for (const auto& t : cases) {
        cpu_fastrom = 0;
        EXPECT_EQ(cpu_access_cycles(t.address), t.slow) << std::hex << t.address;
        cpu_fastrom = 1;
        EXPECT_EQ(cpu_access_cycles(t.address), t.fast) << std::hex << t.address;
    }
}

// Bank $7F starts at offset $10000, so $7F:1234 is $11234. $00:2000 is the first address past the
// 8 KB mirror and gives -1, as does a bank without WRAM.
TEST_F(CpuBus, WramOffsetsCoverBothBanksAndTheMirror) {
    EXPECT_EQ(cpu_wram_offset(0x7E, 0x1234), 0x1234);
    EXPECT_EQ(cpu_wram_offset(0x7F, 0x1234), 0x11234);
    EXPECT_EQ(cpu_wram_offset(0x80, 0x1FFF), 0x1FFF);
    EXPECT_EQ(cpu_wram_offset(0x00, 0x2000), -1);
    EXPECT_EQ(cpu_wram_offset(0x40, 0x0000), -1);
}

// The watch is a plain function pointer and cannot capture a test's locals, so the offsets are
// collected at file level and cleared before use.
std::vector<uint32_t> watched;
void record_watch(uint32_t offset, uint32_t) { watched.push_back(offset); }

TEST_F(CpuBus, WramWatchSeesItsRange) {
    watched.clear();
    cpu_set_wram_watch(record_watch);
    cpu_write8(&g_cpu, 0x7E, 0x1E71, 1);
    cpu_write8(&g_cpu, 0x00, 0x1E72, 1);
    cpu_write16(&g_cpu, 0x7E, 0x1E74, 1);
    cpu_write16(&g_cpu, 0x7E, 0x1E79, 1);
    // The hook outlives the test unless it is removed. The write to $1E73 that follows must
    // therefore leave no entry.
    cpu_set_wram_watch(nullptr);
    cpu_write8(&g_cpu, 0x7E, 0x1E73, 1);
    // Offsets are reported per byte and as WRAM offsets, so the write through bank $00 appears as
    // $1E72. Of the word at $1E74 just the high byte at $1E75 is reported, and of the word at
    // $1E79 just the low byte.
    EXPECT_EQ(watched, (std::vector<uint32_t>{0x1E72, 0x1E75, 0x1E79}));
}

TEST(CpuFlags, PackAndUnpackKeepTheWidthRule) {
    CpuState cpu{};
    cpu.X = 0x1234;
    cpu.Y = 0x5678;
    // $20 sets M alone, which leaves the index registers at 16 bits. Setting X as well, with $30
    // below, drops the high bytes: $1234 becomes $0034 and $5678 becomes $0078.
    cpu.P = 0x20;
    cpu_unpack_p(&cpu);
    EXPECT_EQ(cpu.M, 1);
    EXPECT_EQ(cpu.X_flag, 0);
    EXPECT_EQ(cpu.X, 0x1234);
    cpu.P = 0x30;
    cpu_unpack_p(&cpu);
    EXPECT_EQ(cpu.X_flag, 1);
    EXPECT_EQ(cpu.X, 0x0034);
    EXPECT_EQ(cpu.Y, 0x0078);
    cpu.N = 2;   // any non-zero byte counts as set
    cpu.C = 1;
    cpu.M = 0;
    cpu_pack_p(&cpu);
    // $91 is N ($80), C ($01) and the X flag ($10) still set by the unpack above; M was cleared by
    // hand.
    EXPECT_EQ(cpu.P, 0x91);

    InterpCpu interp{};
    interp.A = 0x1111;
    interp.S = 0x01F0;
    interp.PB = 0x80;
    interp.V = interp.D_flag = interp.E = 1;
    bridge_copy_regs_to_cpu(&interp, &cpu);
    EXPECT_EQ(cpu.A, 0x1111);
    EXPECT_EQ(cpu.S, 0x01F0);
    EXPECT_EQ(cpu.PB, 0x80);
    // V ($40) plus D ($08). The N, X and C flags left in cpu from the first half must be gone, so
    // the bridge has to overwrite flags and not merge them. E is copied but has no bit here.
    EXPECT_EQ(cpu.P, 0x48);
    EXPECT_EQ(cpu.E, 1);
}

TEST(SnesCpuBlock, ResetAndSerializeTheTwentyFourBytes) {
    SnesCpu* block = snes_cpu_new();
    ASSERT_NE(block, nullptr);
    // Dirty values go in first, so the zeros expected below have to come from the reset and not
    // from a fresh allocation.
    block->A = 0x1234;
    block->spare = 9;
    snes_cpu_reset(block);
    // Larger than the record on purpose: a position of 24 then shows the true length and not a
    // stop at the end of the buffer.
    uint8_t buffer[32] = {};
    StateStream out = savestate_stream_for_memory_write(buffer, sizeof(buffer));
    snes_cpu_serialize(block, &out);
    // Words are stored low byte first, so the stack pointer $0100 appears as $00, $01 at bytes 6
    // and 7.
    ASSERT_EQ(out.position, 24u);
    const uint8_t want[24] = {0, 0, 0, 0, 0, 0, 0x00, 0x01, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 1,    0,    1, 1, 1, 0};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(buffer[i], want[i]) << "byte " << i;
    // Patching the saved bytes tests the read direction: bytes 0 and 1 form A = $ABCD and byte 12
    // is PB. SP was not patched, so it has to come back as $0100.
    buffer[0] = 0xCD;
    buffer[1] = 0xAB;
    buffer[12] = 0x80;
    StateStream in = savestate_stream_for_memory_read(buffer, 24);
    snes_cpu_serialize(block, &in);
    EXPECT_EQ(block->A, 0xABCD);
    EXPECT_EQ(block->PB, 0x80);
    EXPECT_EQ(block->SP, 0x0100);
    snes_cpu_free(block);
}

}  // namespace
