// The CX4 seen from outside its programs: the data ROM (computed, and cross-checked against a
// data-ROM file), the S-CPU's register window with its status bits, and the chip's own bus with
// its wait states, including a board without save RAM.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/log_capture.h"
#include "coprocessors/support/cx4_fixture.h"
#include "platform/platform.h"

namespace {

// ---- the data ROM -------------------------------------------------------------------------------

TEST(Cx4DataRom, SampleEntries) {
    // Reciprocals, square roots, then sin, asin, tan and cos over a quarter turn in 128 steps
    // (a = k * pi / 256), each scaled to 24 bits. The values below come from the closed forms:
    // sin(pi/4) * 2^24 = 11863283.2, asin(1/2) = pi/6 scaled by 2^24/pi = 2^24/6, tan(pi/4) = 1.
    struct Row {
        uint32_t index, value;
    };
    const Row rows[] = {
        {0, 0xFFFFFF},   {1, 0x800000},    {3, 2796202},     {255, 32896},   // $800000 / i
        {256, 0},        {257, 0x100000},  {258, 1482910},   {260, 0x200000}, {356, 0xA00000},
        {511, 16744415},                                                       // sqrt(j << 40)
        {512, 0},        {513, 205882},    {576, 11863283},  {639, 16775952},  // sin
        {640, 0},        {641, 41721},     {704, 2796202},   {767, 7720628},   // asin
        {768, 0},        {769, 804},       {832, 0x010000},  {895, 5340085},   // tan; 832: exactly 1.0
        {896, 0xFFFFFF}, {897, 16775952},  {960, 11863283},  {1023, 205882},   // cos; 896: 1.0 capped
    };
    Cx4Chip chip;
    for (const Row& r : rows) EXPECT_EQ(chip.x->data_rom[r.index], r.value) << "entry " << r.index;
    for (uint32_t i = 0; i < kCx4DataRomEntries; i++) ASSERT_LE(chip.x->data_rom[i], 0xFFFFFFu) << "entry " << i;
    EXPECT_EQ(chip.x->data_rom_ready, 1u);
}

// A working directory of its own for the data-ROM file search, and VELKOR_CX4_ROM unset.
class Cx4DataRomFiles : public testing::Test {
protected:
    std::string dir, previous_dir;
    Cx4Chip chip;
    std::vector<uint8_t> table;   // the computed table as a file

    void SetUp() override {
        previous_dir = platform_working_dir();
        dir = std::string(KESTRAVA_BINARY_DIR) + "/cx4_rom_files_" + std::to_string(getpid());
        platform_remove_tree(dir);
        ASSERT_TRUE(platform_make_dirs(dir + "/firmware"));
        ASSERT_TRUE(platform_set_working_dir(dir));
        platform_unsetenv("VELKOR_CX4_ROM");
        for (uint32_t i = 0; i < kCx4DataRomEntries; i++)
            for (int b = 0; b < 3; b++) table.push_back(uint8_t(chip.x->data_rom[i] >> (8 * b)));
    }
    void TearDown() override {
        platform_unsetenv("VELKOR_CX4_ROM");
        platform_set_working_dir(previous_dir);
        platform_remove_tree(dir);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(platform_write_file_atomic(dir + "/" + name, bytes.data(), bytes.size())) << name;
    }
    std::string load(const char* hint = nullptr) {
        log_capture_begin();
        EXPECT_EQ(cx4_load_firmware(chip.x, hint), 1);
        return log_capture_end();
    }
};

TEST_F(Cx4DataRomFiles, WithoutAFileTheComputedTableStands) {
    const std::string err = load();
    EXPECT_EQ(err,
              "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
              "required)\n");
    EXPECT_EQ(chip.x->data_rom[1], 0x800000u);
}

TEST_F(Cx4DataRomFiles, AnEqualFileVerifiesTheTable) {
    write("cx4.rom", table);
    EXPECT_EQ(load(), "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.rom (1024/1024)\n");
}

TEST_F(Cx4DataRomFiles, ADifferingFileWinsAndIsReported) {
    std::vector<uint8_t> file = table;
    file[3 * 100] ^= 0x01;          // entry 100: $800000 / 100 = $147AE, now $147AF
    file[3 * 900 + 2] = 0x12;       // entry 900
    write("cx4.rom", file);
    const std::string err = load();
    EXPECT_EQ(err.rfind("\n[cx4] ***  SYNTHESIS MISMATCH  ***\n", 0), 0u) << err;
    EXPECT_NE(err.find("[cx4] 2 of 1024 synthesized entries differ from cx4.rom (first at 100:\n"
                       "[cx4] synth=0x0147ae file=0x0147af). Trusting the FILE and continuing.\n"
                       "[cx4] This means the closed-form model is wrong on this platform's\n"
                       "[cx4] libm \xE2\x80\x94 please report it"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.substr(err.size() - 2), "\n\n") << "the block ends with an empty line";
    EXPECT_EQ(chip.x->data_rom[100], 0x0147AFu);
    EXPECT_EQ(chip.x->data_rom[900] >> 16, 0x12u);
    EXPECT_EQ(chip.x->data_rom[101], 0x800000u / 101) << "the rest as computed (and as in the file)";
}

TEST_F(Cx4DataRomFiles, SearchOrderShortFilesAndLongFiles) {
    // The variable's file comes first; a short one is skipped with its message and the search
    // goes on; cx4.data.rom and firmware/cx4.rom follow cx4.rom; a longer file counts by its
    // first 3072 bytes.
    std::vector<uint8_t> marked = table;
    marked[0] = 0x00;   // entry 0 differs: which file was taken shows in the table
    write("env.rom", std::vector<uint8_t>(table.begin(), table.end() - 1));
    write("cx4.data.rom", marked);
    std::vector<uint8_t> longer = table;
    longer.resize(table.size() + 100, 0xEE);
    write("firmware/cx4.rom", longer);
    platform_setenv("VELKOR_CX4_ROM", "env.rom");
    std::string err = load();
    EXPECT_EQ(err.rfind("[cx4] env.rom is 3071 bytes, expected 3072 \xE2\x80\x94 ignoring\n", 0), 0u) << err;
    EXPECT_NE(err.find("differ from cx4.data.rom (first at 0:"), std::string::npos) << err;
    EXPECT_EQ(chip.x->data_rom[0], 0xFFFF00u);

    platform_remove(dir + "/cx4.data.rom");
    err = load();
    EXPECT_NE(err.find("VERIFIED bit-exact against firmware/cx4.rom"), std::string::npos) << err;
    EXPECT_EQ(chip.x->data_rom[0], 0xFFFFFFu) << "computed afresh";

    platform_unsetenv("VELKOR_CX4_ROM");
    write("cx4.rom", table);
    err = load();
    EXPECT_EQ(err, "[cx4] data ROM synthesis VERIFIED bit-exact against cx4.rom (1024/1024)\n");
}

TEST_F(Cx4DataRomFiles, TheHintPathIsTriedLast) {
    ASSERT_TRUE(platform_make_dirs(dir + "/game"));
    write("game/cx4.rom", table);
    const std::string hint = dir + "/game/title.sfc";
    EXPECT_NE(load(hint.c_str()).find("VERIFIED bit-exact against " + dir + "/game/cx4.rom"), std::string::npos);
    EXPECT_NE(load(nullptr).find("synthesized from closed forms"), std::string::npos) << "no hint, no look there";
    const std::string very_long(1008, 'x');
    EXPECT_NE(load(very_long.c_str()).find("synthesized from closed forms"), std::string::npos);
}

// ---- the S-CPU's register window ----------------------------------------------------------------

TEST(Cx4Window, RegistersReadBackAsWritten) {
    struct Row {
        uint16_t address;
        uint8_t written, read;
    };
    const Row rows[] = {
        {0x7F40, 0x12, 0x12}, {0x7F41, 0x34, 0x34}, {0x7F42, 0x56, 0x56},   // DMA source
        {0x7F43, 0x78, 0x78}, {0x7F44, 0x9A, 0x9A},                         // DMA length
        {0x7F45, 0xBC, 0xBC}, {0x7F46, 0xDE, 0xDE},                         // DMA target
        {0x7F49, 0x01, 0x01}, {0x7F4A, 0x80, 0x80}, {0x7F4B, 0x02, 0x02},   // cache base
        {0x7F4C, 0xFF, 0x03},                                               // page locks
        {0x7F4D, 0xFF, 0xFF}, {0x7F4E, 0xFF, 0x7F},                         // cache PB, 15 bits
        {0x7F50, 0xFF, 0x77},                                               // ROM and RAM waits
        {0x7F52, 0xFE, 0x00}, {0x7F52, 0x01, 0x01},                         // single-ROM flag
        {0x7F60, 0xA1, 0xA1}, {0x7F7F, 0xB2, 0xB2},                         // vector bytes
        {0x7F80, 0x11, 0x11}, {0x7F82, 0x33, 0x33}, {0x7FAF, 0x44, 0x44},   // GPR 0, GPR 15
        {0x7FB0, 0x55, 0x00}, {0x7FBF, 0x55, 0x00}, {0x7FF0, 0x55, 0x00},   // nothing there
        {0x7F54, 0xFF, 0x00}, {0x7F5F, 0xFF, 0x00},                         // ignored writes
        {0x7C10, 0x99, 0x00}, {0x6C10, 0x99, 0x00}, {0x6F3F, 0x99, 0x00},   // register pattern, empty
    };
    Cx4Chip chip;
    for (const Row& r : rows) {
        chip.poke(r.address, r.written);
        EXPECT_EQ(chip.peek(r.address), r.read) << std::hex << "$" << r.address;
    }
    EXPECT_EQ(chip.x->dma_source, 0x563412u);
    EXPECT_EQ(chip.x->dma_length, 0x9A78);
    EXPECT_EQ(chip.x->cache_base, 0x028001u);
    EXPECT_EQ(chip.x->cache_pb, 0x7FFF);
    EXPECT_EQ(chip.x->rom_wait, 7);
    EXPECT_EQ(chip.x->ram_wait, 7);
    EXPECT_EQ(chip.x->gpr[15] >> 16, 0x44u);
    EXPECT_EQ(chip.peek(0x7FC0), 0x11) << "$7FC0-$7FEF mirror the GPR bytes";
    EXPECT_EQ(chip.peek(0x6F80), 0x11) << "and $6F40-$6FFF the whole register file";
    EXPECT_FALSE(cx4_is_busy(chip.x)) << "no write started anything while the values went in";
    EXPECT_EQ(chip.x->halt, 1);
}

TEST(Cx4Window, DataRamAndItsMirror) {
    Cx4Chip chip;
    chip.poke(0x6000, 0xA1);
    chip.poke(0x6BFF, 0xB2);
    chip.poke(0x7123, 0xC3);
    EXPECT_EQ(chip.x->ram[0x000], 0xA1);
    EXPECT_EQ(chip.x->ram[0xBFF], 0xB2);
    EXPECT_EQ(chip.x->ram[0x123], 0xC3) << "$7000-$7BFF is the same RAM";
    EXPECT_EQ(chip.peek(0x7000), 0xA1);
    EXPECT_EQ(chip.peek(0x6123), 0xC3);
    EXPECT_EQ(cx4_ram_pointer(chip.x, 0x6BFF), chip.x->ram + 0xBFF);
    EXPECT_EQ(cx4_ram_pointer(chip.x, 0x7000), chip.x->ram);
    for (uint16_t offset : {0x5FFF, 0x6C00, 0x6C10, 0x7F40, 0x7FFF, 0x8000})
        EXPECT_EQ(cx4_ram_pointer(chip.x, uint16_t(offset)), nullptr) << std::hex << offset;
}

TEST(Cx4Window, GprBytesKeep24Bits) {
    Cx4Chip chip;
    chip.x->gpr[3] = 0xFFFFFF;
    chip.poke(0x7F89, 0x12);
    EXPECT_EQ(chip.x->gpr[3], 0xFFFF12u);
    chip.set_gpr(7, 0xABCDEF);
    EXPECT_EQ(chip.x->gpr[7], 0xABCDEFu);
    EXPECT_EQ(chip.peek(0x7F95), 0xEF);
    EXPECT_EQ(chip.peek(0x7FD6), 0xCD) << "mirror: $7FC0 + 3 * 7 + 1";
}

TEST(Cx4Window, StatusBitsAndTheControlRegisters) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    const uint16_t status_at[] = {0x7F53, 0x7F54, 0x7F55, 0x7F56, 0x7F57, 0x7F59,
                                  0x7F5B, 0x7F5C, 0x7F5D, 0x7F5E, 0x7F5F};
    for (uint16_t a : status_at) EXPECT_EQ(chip.peek(a), 0x00) << std::hex << a << ": halted and idle";

    // Suspensions: bit 0; $7F58 and $7F5A always read 0.
    const struct {
        uint16_t address;
        uint8_t duration;
    } suspends[] = {{0x7F55, 0}, {0x7F56, 32}, {0x7F57, 64}, {0x7F58, 96}, {0x7F59, 128},
                    {0x7F5A, 160}, {0x7F5B, 192}, {0x7F5C, 224}};
    for (const auto& s : suspends) {
        chip.poke(s.address, 0);
        EXPECT_EQ(x->suspend_active, 1);
        EXPECT_EQ(x->suspend_duration, s.duration) << std::hex << s.address;
        EXPECT_EQ(chip.peek(0x7F5E), 0x01);
        EXPECT_EQ(chip.peek(0x7F58), 0x00);
        EXPECT_EQ(chip.peek(0x7F5A), 0x00);
        chip.poke(0x7F5D, 0);
        EXPECT_EQ(x->suspend_active, 0);
    }

    // A halted chip takes $7F47 as a DMA start, $7F48 as a cache load and $7F4F as a start.
    chip.poke(0x7F47, 0x00);
    EXPECT_EQ(chip.peek(0x7F5E), 0xC0) << "busy and running while the DMA waits";
    x->dma_requested = 0;
    chip.poke(0x7F48, 0x01);
    EXPECT_EQ(x->cache_page, 1);
    EXPECT_TRUE(cx4_is_busy(x));
    x->cache_load_requested = 0;
    chip.poke(0x7F4D, 0x05);
    chip.poke(0x7F4F, 0x20);
    EXPECT_EQ(x->halt, 0);
    EXPECT_EQ(x->pb, 5);
    EXPECT_EQ(x->pc, 0x20);
    EXPECT_EQ(chip.peek(0x7F5E), 0x40) << "running, not busy";
    // While it runs the same writes only set the registers.
    chip.poke(0x7F4D, 0x07);
    chip.poke(0x7F4F, 0x30);
    chip.poke(0x7F47, 0x00);
    chip.poke(0x7F48, 0x00);
    EXPECT_EQ(x->pb, 5);
    EXPECT_EQ(x->pc, 0x20);
    EXPECT_EQ(x->cache_pc, 0x30);
    EXPECT_EQ(x->cache_page, 0);
    EXPECT_FALSE(cx4_is_busy(x));
    // $7F53 stops it; $7F5E clears I but not the line; $7F51 bit 0 clears both.
    chip.poke(0x7F53, 0);
    EXPECT_EQ(x->halt, 1);
    cx4_halt(x);
    EXPECT_EQ(chip.peek(0x7F5E), 0x02);
    chip.poke(0x7F5E, 0);
    EXPECT_EQ(chip.peek(0x7F5E), 0x00);
    EXPECT_TRUE(cx4_irq_pending(x));
    chip.poke(0x7F51, 0x00);
    EXPECT_TRUE(cx4_irq_pending(x)) << "bit 0 clear leaves the line";
    chip.poke(0x7F51, 0x01);
    EXPECT_FALSE(cx4_irq_pending(x));
    EXPECT_EQ(chip.peek(0x7F51), 0x01);
}

TEST(Cx4Window, VectorsWhileBusyComeFromTheRegisters) {
    Cx4Chip chip;
    chip.poke(0x7F6A, 0x34);   // $FFEA, the native NMI vector
    chip.poke(0x7F6B, 0x12);
    chip.poke(0x7F40, 0x99);
    EXPECT_EQ(cx4_read_vector(chip.x, 0xFFEA), 0x34);
    EXPECT_EQ(cx4_read_vector(chip.x, 0xFFEB), 0x12);
    EXPECT_EQ(cx4_read_vector(chip.x, 0xFFC0), 0x99) << "$FFC0 is $7F40";
}

// ---- the chip's bus -----------------------------------------------------------------------------

TEST(Cx4Bus, RomRamRegistersAndWaits) {
    Cx4Chip chip(1u << 20, 8192);
    Cx4* x = chip.x;
    for (size_t i = 0; i < chip.sram.size(); i++) chip.sram[i] = uint8_t(i ^ 0xA5);
    x->ram[0x10] = 0x77;
    chip.poke(0x7F50, 0x52);   // ROM wait 5, RAM wait 2
    struct Row {
        uint32_t address;
        int rom_offset;    // -1: not ROM
        int sram_offset;   // -1: not SRAM
        int value;         // otherwise the byte read (-1: not checked)
        uint32_t wait;
    };
    const Row rows[] = {
        {0x008000, 0x00000, -1, -1, 6},   {0x00FFFF, 0x07FFF, -1, -1, 6},  {0x018000, 0x08000, -1, -1, 6},
        {0x3F8000, 0xF8000, -1, -1, 6},   {0x808000, 0x00000, -1, -1, 6},  {0xC08000, 0x00000, -1, -1, 6},
        {0xC10123, 0x08123, -1, -1, 6},   {0xFF8000, 0xF8000, -1, -1, 6},
        {0x700000, -1, 0x0000, -1, 3},    {0x701FFF, -1, 0x1FFF, -1, 3},   {0x702000, -1, 0x0000, -1, 3},
        {0x710010, -1, 0x0010, -1, 3},    {0x778000, -1, -1, 0, 1},
        {0x006010, -1, -1, 0x77, 1},      {0x807010, -1, -1, 0x77, 1},     {0x406010, -1, -1, 0, 1},
        {0x007F50, -1, -1, 0x52, 1},      {0x006C10, -1, -1, 0, 1},        {0x7E0000, -1, -1, 0, 1},
        {0x000000, -1, -1, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "$" << r.address);
        const uint8_t got = cx4_bus_read(x, r.address);
        if (r.rom_offset >= 0) EXPECT_EQ(got, chip.rom[r.rom_offset]);
        else if (r.sram_offset >= 0) EXPECT_EQ(got, chip.sram[r.sram_offset]);
        else EXPECT_EQ(got, r.value);
        EXPECT_EQ(cx4_wait_states(x, r.address), r.wait);
    }
    // Writes: ROM drops them; SRAM, data RAM and the registers take them.
    const std::vector<uint8_t> rom_before = chip.rom;
    cx4_bus_write(x, 0x008000, 0x11);
    EXPECT_TRUE(chip.rom == rom_before);
    cx4_bus_write(x, 0x702001, 0x22);
    EXPECT_EQ(chip.sram[1], 0x22) << "8 KB mirrored through the bank";
    cx4_bus_write(x, 0x006BFF, 0x33);
    EXPECT_EQ(x->ram[0xBFF], 0x33);
    cx4_bus_write(x, 0x007F4C, 0x02);
    EXPECT_EQ(x->page_locked[1], 1);
}

TEST(Cx4Bus, WithoutSaveRamReadsGiveZeroAndWritesVanish) {
    // A CX4 board carries no save RAM of its own: its bus takes SRAM addresses modulo a size of
    // 0, which must read 0 and drop writes, also for a DMA out of and into that range.
    Cx4Chip chip(1u << 20, 0);
    Cx4* x = chip.x;
    for (uint32_t a : {0x700000u, 0x717FFFu, 0x777FFFu}) {
        EXPECT_EQ(cx4_bus_read(x, a), 0) << std::hex << a;
        cx4_bus_write(x, a, 0x5A);
        EXPECT_EQ(cx4_wait_states(x, a), x->ram_wait + 1u) << "still an SRAM access in time";
    }
    for (int i = 0; i < 8; i++) x->ram[i] = 0xFF;
    chip.poke(0x7F40, 0x00);
    chip.poke(0x7F41, 0x00);
    chip.poke(0x7F42, 0x70);   // source $700000
    chip.poke(0x7F43, 8);
    chip.poke(0x7F45, 0x00);
    chip.poke(0x7F46, 0x60);
    chip.poke(0x7F47, 0x00);   // target $006000: starts
    chip.give(1);
    EXPECT_FALSE(cx4_is_busy(x));
    for (int i = 0; i < 8; i++) EXPECT_EQ(x->ram[i], 0) << i;
    x->mar = 0x700000;
    x->mdr = 0x12;
    cx4_write_special(x, 0x2F, x->mdr);   // a bus write into the missing save RAM
    cx4_step_cycles(x, 8);
    EXPECT_FALSE(cx4_is_busy(x));
}

TEST(Cx4Bus, MappingModeOne) {
    // Nothing selects it on a real board; the bus still knows its layout: ROM linear over
    // 22 bits, save RAM at $6000-$7FFF of banks $30-$3F and $B0-$BF in 8 KB pages.
    Cx4Chip chip(1u << 20, 65536);
    Cx4* x = chip.x;
    x->mapping_mode = 1;
    for (size_t i = 0; i < chip.sram.size(); i++) chip.sram[i] = uint8_t(i * 3);
    EXPECT_EQ(cx4_bus_read(x, 0x018000), chip.rom[0x18000]);
    EXPECT_EQ(cx4_bus_read(x, 0xC12345), chip.rom[0x12345]);
    EXPECT_EQ(cx4_bus_read(x, 0x316005), chip.sram[0x2005]);
    EXPECT_EQ(cx4_bus_read(x, 0xB06005), chip.sram[0x0005]);
    EXPECT_EQ(cx4_bus_read(x, 0x700000), 0) << "banks $70-$77 are not SRAM in this mode";
}

}  // namespace
