// The SA-1's memory maps: the ROM mapper against every bank register, the S-CPU's windows
// (registers, I-RAM, BW-RAM through BMAPS), write protection on both sides, the SA-1's own map
// with its wait cycles, the bitmap views and the interrupt vector replacements.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "coprocessors/support/sa1_fixture.h"
#include "runtime/interp65816.h"

namespace {

// ---- ROM mapper ------------------------------------------------------------------------------

struct MapCase {
    const char* what;
    uint16_t reg;      // $2220-$2223, or 0 for the reset banks
    uint8_t value;
    uint8_t bank;
    uint16_t offset;
    uint32_t rom_offset;
};

TEST(Sa1Map, RomMapperFollowsEachBankRegister) {
    // Reset: CXB-FXB hold banks 0-3 with bit 7 clear, so the LoROM area is linear (32 KB per
    // bank, banks $80-$BF from 2 MB on) and $C0-$FF show 1 MB each of banks 0-3.
    const MapCase cases[] = {
        {"reset $00:8000", 0, 0, 0x00, 0x8000, 0x000000},
        {"reset $01:8000", 0, 0, 0x01, 0x8000, 0x008000},
        {"reset $1F:FFFF", 0, 0, 0x1F, 0xFFFF, 0x0FFFFF},
        {"reset $20:8000", 0, 0, 0x20, 0x8000, 0x100000},
        {"reset $3F:FFFF", 0, 0, 0x3F, 0xFFFF, 0x1FFFFF},
        {"reset $80:8000", 0, 0, 0x80, 0x8000, 0x200000},
        {"reset $A0:8000", 0, 0, 0xA0, 0x8000, 0x300000},
        {"reset $BF:FFFF", 0, 0, 0xBF, 0xFFFF, 0x3FFFFF},
        {"reset $C0:0000", 0, 0, 0xC0, 0x0000, 0x000000},
        {"reset $D0:1234", 0, 0, 0xD0, 0x1234, 0x101234},
        {"reset $E5:8000", 0, 0, 0xE5, 0x8000, 0x258000},
        {"reset $FF:FFFF", 0, 0, 0xFF, 0xFFFF, 0x3FFFFF},
        {"CXB $84: $00:8000 follows bank 4", 0x2220, 0x84, 0x00, 0x8000, 0x400000},
        {"CXB $84: $1F:FFFF", 0x2220, 0x84, 0x1F, 0xFFFF, 0x4FFFFF},
        {"CXB $84: $C0:0000", 0x2220, 0x84, 0xC0, 0x0000, 0x400000},
        {"CXB $04: the LoROM area stays linear", 0x2220, 0x04, 0x00, 0x8000, 0x000000},
        {"CXB $04: $CF:FFFF", 0x2220, 0x04, 0xCF, 0xFFFF, 0x4FFFFF},
        {"DXB $86: $20:8000", 0x2221, 0x86, 0x20, 0x8000, 0x600000},
        {"DXB $86: $3F:8000", 0x2221, 0x86, 0x3F, 0x8000, 0x6F8000},
        {"DXB $86: $D7:0000", 0x2221, 0x86, 0xD7, 0x0000, 0x670000},
        {"EXB $85: $80:8000", 0x2222, 0x85, 0x80, 0x8000, 0x500000},
        {"EXB $85: $9F:FFFF", 0x2222, 0x85, 0x9F, 0xFFFF, 0x5FFFFF},
        {"FXB $87: $A0:8000", 0x2223, 0x87, 0xA0, 0x8000, 0x700000},
        {"FXB $87: $BF:FFFF", 0x2223, 0x87, 0xBF, 0xFFFF, 0x7FFFFF},
        {"FXB $87: $F3:0001", 0x2223, 0x87, 0xF3, 0x0001, 0x730001},
        {"CXB $FF: the bank number has three bits", 0x2220, 0xFF, 0xC0, 0x0000, 0x700000},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.what);
        Sa1Chip chip;
        if (c.reg) chip.cpu_writes(c.reg, c.value);
        EXPECT_EQ(sa1_memory_pointer(chip.s, c.bank, c.offset), chip.rom.data() + c.rom_offset);
        EXPECT_EQ(sa1_cpu_rom_read(chip.s, c.bank, c.offset, 0x00), chip.rom[c.rom_offset]);
        EXPECT_EQ(sa1_cpu_read(chip.s, c.bank, c.offset, 0x00), chip.rom[c.rom_offset]);
        // The SA-1 sees the same ROM through the same registers.
        EXPECT_EQ(sa1_bus_read(chip.s, uint32_t(c.bank) << 16 | c.offset), chip.rom[c.rom_offset]);
    }
}

// ROM is read through a table of 4 KB pages; a page the map does not cover linearly (the image
// ends inside it) and the two vector pages, whose four bytes SNV/SIV replace whenever the SA-1
// switches them on, take the full rule.
TEST(Sa1Map, PageTableLeavesOutWrappingPagesAndTheVectorPages) {
    Sa1Chip odd(0x100800, 8192);   // 1 MB and 2 KB: DXB's bank $D0 wraps inside its first page
    Sa1* s = odd.s;
    EXPECT_EQ(s->rom_page[0xD00], nullptr);
    EXPECT_EQ(sa1_cpu_read(s, 0xD0, 0x07FF, 0), odd.rom[0x1007FF]);
    EXPECT_EQ(sa1_cpu_read(s, 0xD0, 0x0FFF, 0), odd.rom[0x07FF]) << "past the image's end: its start again";
    EXPECT_EQ(s->rom_page[0xD01], odd.rom.data() + 0x800);

    Sa1Chip chip;
    s = chip.s;
    EXPECT_EQ(s->rom_page[0x00F], nullptr);
    EXPECT_EQ(s->rom_page[0x80F], nullptr);
    EXPECT_EQ(s->rom_page[0x00E], chip.rom.data() + 0x6000);
    EXPECT_EQ(s->rom_page[0x01F], chip.rom.data() + 0xF000) << "only banks $00 and $80 hold the vectors";
    chip.sa1_writes(0x220E, 0x78);
    chip.sa1_writes(0x220F, 0x56);
    chip.sa1_writes(0x2209, 0x40);   // SIV on
    EXPECT_EQ(sa1_cpu_read(s, 0x80, 0xFFEE, 0), 0x78);
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xF000, 0), chip.rom[0x7000]) << "the rest of the page is still ROM";
    chip.sa1_writes(0x2209, 0x00);
    EXPECT_EQ(sa1_cpu_read(s, 0x80, 0xFFEE, 0), chip.rom[0x207FEE]);
    chip.cpu_writes(0x2222, 0x84);   // EXB: bank 4 for $80-$9F
    EXPECT_EQ(s->rom_page[0x80F], nullptr);
    EXPECT_EQ(s->rom_page[0x80E], chip.rom.data() + 0x406000);
    EXPECT_EQ(sa1_cpu_read(s, 0x80, 0xFFEE, 0), chip.rom[0x407FEE]);
}

TEST(Sa1Map, SmallRomWrapsAndUnmappedAddressesGiveOpenBus) {
    Sa1Chip chip(1u << 20, 8192);
    EXPECT_EQ(sa1_memory_pointer(chip.s, 0x20, 0x8000), chip.rom.data()) << "1 MB on from a 1 MB ROM wraps to 0";
    EXPECT_EQ(sa1_memory_pointer(chip.s, 0xC1, 0x2345), chip.rom.data() + 0x12345);
    struct Unmapped {
        uint8_t bank;
        uint16_t offset;
    };
    for (Unmapped u : {Unmapped{0x00, 0x5000}, Unmapped{0x00, 0x2400}, Unmapped{0x50, 0x0000}, Unmapped{0x7D, 0x8000}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(u.bank) << ":" << u.offset);
        EXPECT_EQ(sa1_memory_pointer(chip.s, u.bank, u.offset), nullptr);
        EXPECT_EQ(sa1_cpu_read(chip.s, u.bank, u.offset, 0x5C), 0x5C);
    }
    Sa1Chip romless(0, 8192);
    EXPECT_EQ(sa1_cpu_read(romless.s, 0x00, 0x8000, 0x3E), 0x3E);
    EXPECT_EQ(sa1_memory_pointer(romless.s, 0x00, 0x8000), nullptr);
}

// ---- the S-CPU's windows ------------------------------------------------------------------------

TEST(Sa1Map, CpuWindowsAndStatusRegister) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    // SFR: IRQ flag b7, SIV switch b6, conversion IRQ flag b5, SNV switch b4, message b0-3.
    chip.sa1_writes(0x2209, 0xC9);   // IRQ, SIV, message 9
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x2300, 0x00), 0xC9);
    chip.sa1_writes(0x2209, 0x13);   // SNV, message 3; the IRQ flag stays until SIC
    EXPECT_EQ(sa1_cpu_read(s, 0x80, 0x2300, 0x00), 0x93);
    chip.cpu_writes(0x2202, 0x80);
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x2300, 0x00), 0x13);
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x2301, 0x6D), 0x6D) << "the SA-1's own status is not the S-CPU's";
    EXPECT_EQ(s->open_bus, 0x6D);
    // The version register, in every system bank; its neighbours stay open.
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x230E, 0x00), 0x23);
    EXPECT_EQ(sa1_cpu_read(s, 0xBF, 0x230E, 0x00), 0x23);
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x230D, 0x51), 0x51);
    EXPECT_EQ(sa1_cpu_read(s, 0x00, 0x230F, 0x52), 0x52);

    // I-RAM at $3000-$37FF of the system banks, written only through SIWP's page bits.
    struct IramCase {
        uint8_t siwp;
        uint8_t bank;
        uint16_t offset;
        bool lands;
    };
    const IramCase iram_cases[] = {
        {0x00, 0x00, 0x3000, false}, {0x01, 0x00, 0x3000, true},  {0x01, 0x00, 0x3100, false},
        {0x80, 0x00, 0x37FF, true},  {0x80, 0x3F, 0x3700, true},  {0x7F, 0x80, 0x3700, false},
        {0x04, 0xBF, 0x3200, true},
    };
    for (const IramCase& c : iram_cases) {
        SCOPED_TRACE(testing::Message() << "SIWP " << int(c.siwp) << " at " << std::hex << c.offset);
        std::memset(s->iram, 0, sizeof s->iram);
        chip.cpu_writes(0x2229, c.siwp);
        sa1_cpu_write(s, c.bank, c.offset, 0x4B);
        EXPECT_EQ(s->iram[c.offset & 0x7FF], c.lands ? 0x4B : 0x00);
        s->iram[c.offset & 0x7FF] = 0x21;
        EXPECT_EQ(sa1_cpu_read(s, c.bank, c.offset, 0), 0x21);
        EXPECT_EQ(sa1_memory_pointer(s, c.bank, c.offset), s->iram + (c.offset & 0x7FF));
    }

    // BW-RAM: $6000-$7FFF through the 8 KB page of BMAPS, and banks $40-$4F.
    chip.cpu_writes(0x2226, 0x80);   // SBWE: no protection
    chip.cpu_writes(0x2224, 0x03);
    sa1_cpu_write(s, 0x00, 0x6001, 0x11);
    EXPECT_EQ(chip.bwram[3 * 8192 + 1], 0x11);
    sa1_cpu_write(s, 0x41, 0x2345, 0x22);
    EXPECT_EQ(chip.bwram[0x12345], 0x22);
    EXPECT_EQ(sa1_cpu_read(s, 0x80, 0x7FFF, 0), chip.bwram[3 * 8192 + 0x1FFF]);
    EXPECT_EQ(sa1_memory_pointer(s, 0x4F, 0xFFFF), chip.bwram.data() + (0xFFFFF & (chip.bwram.size() - 1)));
    chip.cpu_writes(0x2224, 0xFF);
    EXPECT_EQ(s->regs.bmaps, 0x1F) << "five bits";
}

TEST(Sa1Map, WithoutBwramReadsGiveOpenBusAndWritesAreDropped) {
    Sa1Chip chip(1u << 20, 0);
    EXPECT_EQ(sa1_cpu_read(chip.s, 0x40, 0x0000, 0x77), 0x77);
    EXPECT_EQ(sa1_memory_pointer(chip.s, 0x00, 0x6000), nullptr);
    sa1_cpu_write(chip.s, 0x40, 0x0000, 0x12);   // must not touch anything
    chip.s->open_bus = 0xA6;
    EXPECT_EQ(sa1_bus_read(chip.s, 0x600001), 0x0A) << "4-bit view of the open-bus byte";
}

// ---- write protection ---------------------------------------------------------------------------

TEST(Sa1Map, BwramWriteProtectionOnEverySide) {
    // The first 256 << BWPA bytes are protected unless either side's write enable is set.
    struct Case {
        uint8_t bwpa, sbwe, cbwe;
        uint32_t address;
        bool lands;
    };
    const Case cases[] = {
        {3, 0, 0, 0x07FF, false}, {3, 0, 0, 0x0800, true}, {3, 0x80, 0, 0x07FF, true}, {3, 0, 0x80, 0x07FF, true},
        {0, 0, 0, 0x00FF, false}, {0, 0, 0, 0x0100, true}, {9, 0, 0, 0x1FFFF, false},   {9, 0, 0, 0x20000, true},
        {15, 0, 0, 0x3FFFF, false},
    };
    enum Side { kCpu, kSa1Bank40, kSa1Page, kDma };
    for (const Case& c : cases) {
        for (Side side : {kCpu, kSa1Bank40, kSa1Page, kDma}) {
            SCOPED_TRACE(testing::Message() << "BWPA " << int(c.bwpa) << " SBWE " << int(c.sbwe) << " CBWE "
                                            << int(c.cbwe) << " address $" << std::hex << c.address << " side " << side);
            Sa1Chip chip;
            Sa1* s = chip.s;
            chip.cpu_writes(0x2228, c.bwpa);
            chip.cpu_writes(0x2226, c.sbwe);
            chip.sa1_writes(0x2227, c.cbwe);
            switch (side) {
            case kCpu: sa1_cpu_write(s, uint8_t(0x40 + (c.address >> 16)), uint16_t(c.address), 0x5A); break;
            case kSa1Bank40: sa1_bus_write(s, 0x400000 + c.address, 0x5A); break;
            case kSa1Page:
                chip.sa1_writes(0x2225, uint8_t(c.address >> 13));
                sa1_bus_write(s, 0x006000 | (c.address & 0x1FFF), 0x5A);
                break;
            case kDma:
                s->iram[0] = 0x5A;
                chip.sa1_writes(0x2238, 1);
                chip.sa1_writes(0x2239, 0);
                chip.sa1_writes(0x2230, 0x86);   // enabled, I-RAM to BW-RAM
                chip.sa1_writes(0x2232, 0);
                chip.sa1_writes(0x2233, 0);
                chip.sa1_writes(0x2234, 0);
                chip.sa1_writes(0x2235, uint8_t(c.address));
                chip.sa1_writes(0x2236, uint8_t(c.address >> 8));
                chip.sa1_writes(0x2237, uint8_t(c.address >> 16));
                break;
            }
            EXPECT_EQ(chip.bwram[c.address], c.lands ? 0x5A : 0x00);
        }
    }
}

// ---- the SA-1's own map -----------------------------------------------------------------------

TEST(Sa1Map, Sa1SideMapAndIramProtection) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    chip.sa1_writes(0x2227, 0x80);
    // I-RAM at $0000-$07FF and $3000-$37FF, written only through CIWP's page bits.
    chip.sa1_writes(0x222A, 0x02);
    sa1_bus_write(s, 0x000123, 0x31);
    sa1_bus_write(s, 0x003123, 0x32);
    sa1_bus_write(s, 0x800200, 0x33);
    EXPECT_EQ(s->iram[0x123], 0x32) << "page 1 is writable, through either window";
    EXPECT_EQ(s->iram[0x200], 0x00) << "page 2 is not";
    EXPECT_EQ(sa1_bus_read(s, 0x3F0123), 0x32);
    EXPECT_EQ(sa1_bus_read(s, 0x002300), 0xFF) << "the S-CPU's status is not on the SA-1's side";
    EXPECT_EQ(sa1_bus_read(s, 0x002250), 0xFF) << "write-only registers read as $FF";
    // BW-RAM: banks $40-$5F as bytes, $6000-$7FFF through BMAP.
    sa1_bus_write(s, 0x433456, 0x44);
    EXPECT_EQ(chip.bwram[0x33456], 0x44);
    EXPECT_EQ(sa1_bus_read(s, 0x5F3456), chip.bwram[0x1F3456 & 0x3FFFF]);
    chip.sa1_writes(0x2225, 0x05);
    sa1_bus_write(s, 0x806010, 0x45);
    EXPECT_EQ(chip.bwram[5 * 8192 + 0x10], 0x45);
    chip.sa1_writes(0x2225, 0xFF);
    EXPECT_EQ(s->regs.bmap, 0x7F);
    EXPECT_EQ(s->regs.bmap_bitmap, 1);
}

TEST(Sa1Map, BitmapViews) {
    // 4 bits per pixel: pixel a in byte a >> 1, low nibble first. 2 bits per pixel (BBF):
    // pixel a in byte a >> 2 at bits (a & 3) * 2.
    struct Case {
        bool two_bits;
        uint32_t pixel;
        uint32_t byte;
        uint8_t before, value, after, read_back;
    };
    const Case cases[] = {
        {false, 0x00000, 0x0000, 0xA5, 0x3, 0xA3, 0x3},   {false, 0x00001, 0x0000, 0xA5, 0xC, 0xC5, 0xC},
        {false, 0x10000, 0x8000, 0x00, 0xF, 0x0F, 0xF},   {false, 0x00003, 0x0001, 0xFF, 0x10, 0x0F, 0x0},
        {true, 0x00000, 0x0000, 0xFF, 0x0, 0xFC, 0x0},    {true, 0x00003, 0x0000, 0x00, 0x2, 0x80, 0x2},
        {true, 0x00006, 0x0001, 0x55, 0x3, 0x75, 0x3},    {true, 0x40001, 0x10000, 0x00, 0x7, 0x0C, 0x3},
    };
    for (const Case& c : cases) {
        for (bool through_page : {false, true}) {
            SCOPED_TRACE(testing::Message() << (c.two_bits ? "2" : "4") << " bits, pixel $" << std::hex << c.pixel
                                            << (through_page ? " through $6000" : " through $60-$6F"));
            Sa1Chip chip;
            Sa1* s = chip.s;
            chip.sa1_writes(0x2227, 0x80);
            chip.sa1_writes(0x223F, c.two_bits ? 0x80 : 0x00);
            chip.bwram[c.byte] = c.before;
            uint32_t address = 0x600000 + c.pixel;
            if (through_page) {
                chip.sa1_writes(0x2225, uint8_t(0x80 | (c.pixel >> 13)));
                address = 0x6000 | (c.pixel & 0x1FFF);
            }
            EXPECT_EQ(sa1_bus_read(s, address), uint8_t((c.before >> (c.two_bits ? (c.pixel & 3) * 2 : (c.pixel & 1) * 4)) &
                                                         (c.two_bits ? 3 : 15)));
            sa1_bus_write(s, address, c.value);
            EXPECT_EQ(chip.bwram[c.byte], c.after);
            EXPECT_EQ(sa1_bus_read(s, address), c.read_back);
        }
    }
}

// Master cycles of one instruction: each SA-1 cycle is two, each BW-RAM access adds one SA-1
// cycle, and a step that moves PC elsewhere than on and lands in ROM one (the fetch ahead is
// lost). While the S-CPU's bus is on a memory, every SA-1 access there waits: one cycle more on
// ROM (where a jump then costs nothing more), two on I-RAM and on BW-RAM; internal cycles don't.
TEST(Sa1Map, WaitCyclesOfOneInstruction) {
    enum Where { kIram, kRom, kBwram };
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        Where where;              // code at I-RAM $0100, ROM $00:8000 or BW-RAM $6000
        int cpu_on;               // the memory the S-CPU's bus is on meanwhile
        uint16_t direct_page;
        uint64_t master;
        uint32_t next;            // PB:PC after it; 0: the byte after the instruction
    };
    const int kAlone = kSa1Elsewhere;
    const Case cases[] = {
        {"NOP from I-RAM", {0xEA}, kIram, kAlone, 0, 2 * 2, 0},
        {"LDA $6000 (BW-RAM) from I-RAM", {0xAD, 0x00, 0x60}, kIram, kAlone, 0, (4 + 1) * 2, 0},
        {"LDA dp of 3 cycles reading BW-RAM", {0xA5, 0x00}, kIram, kAlone, 0x6000, (3 + 1) * 2, 0},
        {"LDA $400000 (BW-RAM, long)", {0xAF, 0x00, 0x00, 0x40}, kIram, kAlone, 0, (5 + 1) * 2, 0},
        {"LDA $600000 (bitmap view)", {0xAF, 0x00, 0x00, 0x60}, kIram, kAlone, 0, (5 + 1) * 2, 0},
        {"STA $6000", {0x8D, 0x00, 0x60}, kIram, kAlone, 0, (4 + 1) * 2, 0},
        {"LDA $0200 (I-RAM) while the S-CPU is on ROM", {0xAD, 0x00, 0x02}, kIram, kSa1Rom, 0, 4 * 2, 0},
        {"LDA $8000 while the S-CPU is on ROM", {0xAD, 0x00, 0x80}, kIram, kSa1Rom, 0, (4 + 1) * 2, 0},
        {"LDA $C00000 while the S-CPU is on ROM", {0xAF, 0x00, 0x00, 0xC0}, kIram, kSa1Rom, 0, (5 + 1) * 2, 0},
        {"STA $8000 (dropped) while the S-CPU is on ROM", {0x8D, 0x00, 0x80}, kIram, kSa1Rom, 0, (4 + 1) * 2, 0},
        {"NOP from ROM", {0xEA}, kRom, kAlone, 0, 2 * 2, 0},
        {"NOP from ROM while the S-CPU is on ROM: its internal cycle stays", {0xEA}, kRom, kSa1Rom, 0, (2 + 1) * 2, 0},
        {"LDA $6000 from ROM while the S-CPU is on ROM", {0xAD, 0x00, 0x60}, kRom, kSa1Rom, 0, (4 + 1 + 3) * 2, 0},
        {"LDA $0200 from I-RAM while the S-CPU is on I-RAM", {0xAD, 0x00, 0x02}, kIram, kSa1Iram, 0, (4 + 4 * 2) * 2, 0},
        {"NOP from I-RAM while the S-CPU is on I-RAM", {0xEA}, kIram, kSa1Iram, 0, (2 + 2) * 2, 0},
        {"LDA $6000 from I-RAM while the S-CPU is on BW-RAM", {0xAD, 0x00, 0x60}, kIram, kSa1Bwram, 0, (4 + 1 + 2) * 2, 0},
        {"LDA $6000 from I-RAM while the S-CPU is on I-RAM", {0xAD, 0x00, 0x60}, kIram, kSa1Iram, 0, (4 + 1 + 3 * 2) * 2, 0},
        {"NOP from BW-RAM", {0xEA}, kBwram, kAlone, 0, (2 + 1) * 2, 0},
        {"NOP from BW-RAM while the S-CPU is on BW-RAM", {0xEA}, kBwram, kSa1Bwram, 0, (2 + 1 + 2) * 2, 0},
        // Transfers of control: the landing decides.
        {"JMP $8010 from ROM", {0x4C, 0x10, 0x80}, kRom, kAlone, 0, (3 + 1) * 2, 0x008010},
        {"JML $C01000 from ROM", {0x5C, 0x00, 0x10, 0xC0}, kRom, kAlone, 0, (4 + 1) * 2, 0xC01000},
        {"JSR $8010 from ROM", {0x20, 0x10, 0x80}, kRom, kAlone, 0, (6 + 1) * 2, 0x008010},
        {"BRL from ROM", {0x82, 0x10, 0x00}, kRom, kAlone, 0, (4 + 1) * 2, 0x008013},
        {"BRA from ROM", {0x80, 0x10}, kRom, kAlone, 0, (3 + 1) * 2, 0x008012},
        {"BRA +0 from ROM goes on at the byte after it", {0x80, 0x00}, kRom, kAlone, 0, 3 * 2, 0},
        {"BEQ not taken from ROM (Z clear after reset)", {0xF0, 0x10}, kRom, kAlone, 0, 2 * 2, 0},
        {"BNE taken from ROM", {0xD0, 0x10}, kRom, kAlone, 0, (3 + 1) * 2, 0x008012},
        {"BNE taken from ROM while the S-CPU is on ROM", {0xD0, 0x10}, kRom, kSa1Rom, 0, (3 + 2) * 2, 0x008012},
        {"JMP $8010 from ROM while the S-CPU is on ROM", {0x4C, 0x10, 0x80}, kRom, kSa1Rom, 0, (3 + 3) * 2, 0x008010},
        {"JMP $0180 from ROM into I-RAM", {0x4C, 0x80, 0x01}, kRom, kAlone, 0, 3 * 2, 0x000180},
        {"JMP $8000 from I-RAM into ROM", {0x4C, 0x00, 0x80}, kIram, kAlone, 0, (3 + 1) * 2, 0x008000},
        {"BRA from I-RAM", {0x80, 0x10}, kIram, kAlone, 0, 3 * 2, 0x000112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sa1Chip chip;
        const uint16_t at = c.where == kRom ? 0x8000 : c.where == kBwram ? 0x6000 : 0x0100;
        if (c.where == kRom) std::memcpy(chip.rom.data(), c.code.data(), c.code.size());
        else if (c.where == kBwram) std::memcpy(chip.bwram.data(), c.code.data(), c.code.size());
        else std::memcpy(chip.s->iram + at, c.code.data(), c.code.size());
        chip.cpu_writes(0x2203, uint8_t(at));
        chip.cpu_writes(0x2204, uint8_t(at >> 8));
        chip.cpu_writes(0x2200, 0x00);
        chip.s->core->D = c.direct_page;
        sa1_note_cpu_bus(chip.s, c.cpu_on, chip.s->clock);
        EXPECT_EQ(chip.step(), c.master);
        const uint32_t next = c.next ? c.next : at + uint32_t(c.code.size());
        EXPECT_EQ(uint32_t(chip.s->core->PB) << 16 | chip.s->core->PC, next) << "exactly one instruction";
    }
}

// An interrupt entry moves PC too: into ROM it costs the lost fetch ahead, into I-RAM nothing.
TEST(Sa1Map, InterruptEntryIntoRomLosesTheFetchAhead) {
    uint64_t entry[2] = {};
    for (const bool into_rom : {false, true}) {
        SCOPED_TRACE(into_rom ? "vector into ROM" : "vector into I-RAM");
        Sa1Chip chip;
        Sa1* s = chip.s;
        chip.start_in_iram({0x58, 0xEA, 0xEA});    // CLI, then NOPs
        chip.sa1_writes(0x220A, 0x80);             // CIE: IRQs from the S-CPU
        const uint16_t handler = into_rom ? 0x8000 : 0x0200;
        chip.cpu_writes(0x2207, uint8_t(handler));
        chip.cpu_writes(0x2208, uint8_t(handler >> 8));
        chip.step();                               // CLI
        chip.step();                               // a NOP: the poll of CLI still saw I set
        chip.cpu_writes(0x2200, 0x80);             // the S-CPU's IRQ
        entry[into_rom] = chip.step();
        ASSERT_EQ(s->core->PC, handler) << "the step was the entry";
    }
    EXPECT_EQ(entry[1], entry[0] + 2) << "one SA-1 cycle more into ROM";
}

// The record of the S-CPU's bus: each SA-1 instruction waits as the bus stood at its first
// cycle, whether the S-CPU's side noted a change before the SA-1 reached it or only once the
// SA-1 stood there, and however the runs were cut.
TEST(Sa1Map, RecordOfTheCpuBusIsFollowedByTime) {
    struct Note {
        uint64_t at;
        int memory;
    };
    // NOPs from ROM: 4 master cycles alone, 6 while the S-CPU's bus is on ROM.
    const std::vector<Note> notes = {{400, kSa1Rom}, {800, kSa1Elsewhere}, {801, kSa1Iram}, {1000, kSa1Elsewhere}};
    enum Form { kAllAhead, kAtEachNote, kStepByStep };
    for (const Form form : {kAllAhead, kAtEachNote, kStepByStep}) {
        SCOPED_TRACE(form == kAllAhead ? "all noted ahead" : form == kAtEachNote ? "run up to each note" : "one cycle at a time");
        Sa1Chip chip;
        Sa1* s = chip.s;
        std::memset(chip.rom.data(), 0xEA, 4096);
        chip.cpu_writes(0x2203, 0x00);
        chip.cpu_writes(0x2204, 0x80);
        chip.cpu_writes(0x2200, 0x00);
        ASSERT_EQ(s->clock, 0u);
        if (form == kAllAhead) {
            for (const Note& n : notes) sa1_note_cpu_bus(s, n.memory, n.at);
        } else {
            for (const Note& n : notes) {
                while (s->clock < n.at) sa1_run_to(s, form == kAtEachNote ? n.at : s->clock + 1);
                sa1_note_cpu_bus(s, n.memory, n.at);
            }
        }
        sa1_run_to(s, 1200);
        // 100 NOPs up to 400, 67 on a shared ROM (the last from 796 to 802; the I-RAM the
        // S-CPU moves to at 801 is not the SA-1's), then 100 alone to 1202.
        EXPECT_EQ(s->instructions, 267u);
        EXPECT_EQ(s->clock, 1202u);
    }
}

// Changes noted far ahead of the SA-1 fill the record's ring: a note that finds it full runs
// the SA-1 up to it first, and the result is the same.
TEST(Sa1Map, FullRecordRunsTheChipUpToTheNote) {
    auto run = [](bool ahead) {
        Sa1Chip chip;
        Sa1* s = chip.s;
        std::memset(chip.rom.data(), 0xEA, 0x8000);   // NOPs at $00:8000-$FFFF
        chip.cpu_writes(0x2203, 0x00);
        chip.cpu_writes(0x2204, 0x80);
        chip.cpu_writes(0x2200, 0x00);
        const uint32_t count = 3 * kSa1BusChanges;
        for (uint32_t i = 0; i < count; i++) {
            const uint64_t at = 10 + 14 * uint64_t(i);
            if (!ahead) sa1_run_to(s, at);
            sa1_note_cpu_bus(s, i % 2 ? kSa1Elsewhere : kSa1Rom, at);
        }
        sa1_run_to(s, 20000);
        return std::pair<uint64_t, uint64_t>(s->instructions, s->clock);
    };
    const auto ahead = run(true), stepwise = run(false);
    EXPECT_EQ(ahead, stepwise);
    // Half the first 10,760 cycles shared (5 master cycles a NOP on average), the rest alone.
    EXPECT_GT(ahead.first, 10760u / 6 + (20000u - 10760u) / 4);
    EXPECT_LT(ahead.first, 10760u / 4 + (20000u - 10760u) / 4);
}

// ---- the core's fetch window ----------------------------------------------------------------------

// The window the run loop makes for the block the SA-1 runs from: every byte in it reads as the
// SA-1's bus reads it there, with the same accounting (the waits of an access to the window's
// memory, the byte left on the bus), and nothing the bus would answer otherwise lies in it:
// the interrupt vectors (read here while an interrupt is delivered and SNV/SIV are on), the
// bitmap view, BW-RAM that is absent or wraps inside the page, a ROM page the image ends inside.
TEST(Sa1Map, FetchWindowReadsAsTheBusDoes) {
    enum Side { kNone, kCpu, kSa1 };
    struct Case {
        const char* what;
        uint32_t rom_size, bwram_size;
        Side side;         // who writes `reg` before the run
        uint16_t reg;
        uint8_t value;
        uint32_t pc;       // where the SA-1 runs from
        uint32_t base;     // the window expected there
        uint32_t size;     // 0: none
        int memory;        // kSa1Rom, kSa1Iram or kSa1Bwram
        uint32_t at;       // the window's first byte in that memory
    };
    constexpr uint32_t kRom = 8u << 20, kBw = 256u << 10;
    const Case cases[] = {
        {"ROM $00:8000 page", kRom, kBw, kNone, 0, 0, 0x008123, 0x008000, 4096, kSa1Rom, 0x000000},
        {"ROM $00:F000 stops below the vectors", kRom, kBw, kNone, 0, 0, 0x00F400, 0x00F000, 0xFEA, kSa1Rom, 0x007000},
        {"ROM $80:F000 with SNV and SIV on", kRom, kBw, kSa1, 0x2209, 0x50, 0x80F400, 0x80F000, 0xFEA, kSa1Rom,
         0x207000},
        {"ROM $01:F000 is a whole page", kRom, kBw, kNone, 0, 0, 0x01FFF0, 0x01F000, 4096, kSa1Rom, 0x00F000},
        {"ROM $C3:4000 through CXB = 2", kRom, kBw, kCpu, 0x2220, 0x02, 0xC34567, 0xC34000, 4096, kSa1Rom, 0x234000},
        {"ROM $25:9000 through DXB = $85", kRom, kBw, kCpu, 0x2221, 0x85, 0x259ABC, 0x259000, 4096, kSa1Rom, 0x529000},
        {"ROM page the image ends inside", 0x100800, 8192, kNone, 0, 0, 0xD00100, 0, 0, kSa1Rom, 0},
        {"I-RAM at $0000", kRom, kBw, kNone, 0, 0, 0x000123, 0x000000, 2048, kSa1Iram, 0},
        {"I-RAM at $3000 of bank $85", kRom, kBw, kNone, 0, 0, 0x853456, 0x853000, 2048, kSa1Iram, 0},
        {"BW-RAM bank $41", kRom, kBw, kNone, 0, 0, 0x412345, 0x412000, 4096, kSa1Bwram, 0x012000},
        {"BW-RAM $7000 through BMAP = 3", kRom, kBw, kSa1, 0x2225, 0x03, 0x007123, 0x007000, 4096, kSa1Bwram,
         3 * 8192 + 0x1000},
        {"BW-RAM $6000 as the bitmap view", kRom, kBw, kSa1, 0x2225, 0x83, 0x006123, 0, 0, kSa1Bwram, 0},
        {"bitmap bank $60", kRom, kBw, kNone, 0, 0, 0x601234, 0, 0, kSa1Bwram, 0},
        {"no BW-RAM", kRom, 0, kNone, 0, 0, 0x400100, 0, 0, kSa1Bwram, 0},
        {"2 KB of BW-RAM wrap inside the page", kRom, 2048, kNone, 0, 0, 0x400100, 0, 0, kSa1Bwram, 0},
        {"the register window", kRom, kBw, kNone, 0, 0, 0x002300, 0, 0, kSa1Rom, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sa1Chip chip(c.rom_size, c.bwram_size);
        Sa1* s = chip.s;
        chip.start_in_iram({0xEA});
        if (c.side == kCpu) chip.cpu_writes(c.reg, c.value);
        if (c.side == kSa1) chip.sa1_writes(c.reg, c.value);
        uint8_t* memory = c.memory == kSa1Rom ? chip.rom.data() : c.memory == kSa1Iram ? s->iram : chip.bwram.data();
        if (c.size) memory[c.at + (c.pc - c.base)] = 0xEA;   // a NOP there, so the step stays in the block
        s->core->PB = uint8_t(c.pc >> 16);
        s->core->PC = uint16_t(c.pc);
        chip.step();
        const InterpFetchWindow& w = s->core->fetch;
        if (c.size == 0) {
            EXPECT_EQ(w.size, 0u);
            continue;
        }
        ASSERT_EQ(w.base, c.base);
        ASSERT_EQ(w.size, c.size);
        EXPECT_EQ(w.bytes, memory + c.at);
        EXPECT_EQ(s->core->PC, uint16_t(c.pc + 1)) << "the NOP ran from there";
        // The window's fetches are counted for the waits of the memory it lies in.
        EXPECT_EQ(w.access_count, &s->window_fetches);
        EXPECT_EQ(s->window_memory, c.memory);
        // Every byte, read through the bus while an IRQ is being delivered, with the S-CPU's bus
        // on each memory: the bus's wait is what a fetch there waits (the window's cost, and the
        // sharing's wait when the S-CPU is on the window's memory).
        s->interrupt_cause = 2;
        bool same = true;
        for (uint32_t a = w.base; a < w.base + w.size && same; a++) {
            const uint8_t want = w.bytes[a - w.base];
            for (int shared : {kSa1Rom, kSa1Iram, kSa1Bwram, kSa1Elsewhere}) {
                sa1_note_cpu_bus(s, shared, 0);
                ASSERT_EQ(s->cpu_bus_at_clock, shared);
                const uint32_t extra = s->extra_cycles;
                s->open_bus = uint8_t(~want);
                const uint8_t got = sa1_bus_read(s, a);
                if (got != want) {
                    ADD_FAILURE() << "the window's byte at $" << std::hex << a << " is not the bus's";
                    same = false;
                    break;
                }
                const uint32_t fetch_wait = w.cost + (shared == c.memory ? kSa1SharedAccessExtra[shared] : 0);
                EXPECT_EQ(s->extra_cycles - extra, fetch_wait) << "S-CPU on " << shared;
                EXPECT_EQ(*w.last_byte, got) << "the byte stays on the bus";
            }
        }
    }
}

// ---- vector replacement --------------------------------------------------------------------------

TEST(Sa1Map, CpuVectorsReplacedWhileSwitchedOn) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    chip.sa1_writes(0x220C, 0x34);
    chip.sa1_writes(0x220D, 0x12);   // SNV $1234
    chip.sa1_writes(0x220E, 0x78);
    chip.sa1_writes(0x220F, 0x56);   // SIV $5678
    const uint32_t rom_ffea = 0x7FEA, rom_ffee = 0x7FEE, rom_80ffea = 0x207FEA;
    struct Case {
        uint8_t scnt;
        uint8_t bank;
        uint16_t offset;
        int replaced;   // -1: the ROM byte at rom_offset
        uint32_t rom_offset;
    };
    const Case cases[] = {
        {0x00, 0x00, 0xFFEA, -1, rom_ffea},       {0x10, 0x00, 0xFFEA, 0x34, 0},        {0x10, 0x00, 0xFFEB, 0x12, 0},
        {0x10, 0x80, 0xFFEA, 0x34, 0},            {0x10, 0x00, 0xFFEE, -1, rom_ffee},   {0x40, 0x00, 0xFFEE, 0x78, 0},
        {0x40, 0x80, 0xFFEF, 0x56, 0},            {0x40, 0x00, 0xFFEA, -1, rom_ffea},   {0x50, 0x01, 0xFFEA, -1, 0xFFEA},
        {0x50, 0x80, 0xFFEC, -1, rom_80ffea + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SCNT $" << std::hex << int(c.scnt) << " read $" << int(c.bank) << ":"
                                        << c.offset);
        chip.sa1_writes(0x2209, c.scnt);
        const uint8_t want = c.replaced >= 0 ? uint8_t(c.replaced) : chip.rom[c.rom_offset];
        EXPECT_EQ(sa1_cpu_read(s, c.bank, c.offset, 0), want);
        const uint8_t* p = sa1_memory_pointer(s, c.bank, c.offset);
        const bool vector_byte = (c.bank & 0x7F) == 0 && c.offset >= 0xFFEA && c.offset <= 0xFFEF;
        if (vector_byte) {
            EXPECT_EQ(p, nullptr) << "no direct pointer to a byte the SA-1 may replace";
        } else {
            EXPECT_EQ(p, chip.rom.data() + c.rom_offset);
        }
    }
}

}  // namespace
