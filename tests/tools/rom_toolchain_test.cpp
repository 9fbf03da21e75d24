// The ROM toolchain: the linker configurations put each segment where the console's memory map
// expects it, snes_romfix writes a checksum that matches an independent sum, and the demo ROM
// carries a valid header.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "platform/platform.h"

namespace {

std::vector<uint8_t> read_rom(const std::string& name) {
    std::vector<uint8_t> data;
    platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/" + name, &data);
    return data;
}

uint16_t word_at(const std::vector<uint8_t>& rom, size_t offset) {
    return uint16_t(rom[offset] | (rom[offset + 1] << 8));
}

// The console's checksum, built the long way: an image whose size is not a power of two is
// first laid out as the console's mapping would mirror it (the part above the largest power of
// two repeated until it fills that size again), then every byte is added.
uint16_t mirrored_sum(const std::vector<uint8_t>& rom) {
    size_t base = 1;
    while (base * 2 <= rom.size()) base *= 2;
    std::vector<uint8_t> laid(rom.begin(), rom.begin() + base);
    if (base < rom.size()) {
        std::vector<uint8_t> rest(rom.begin() + base, rom.end());
        while (laid.size() < 2 * base) laid.insert(laid.end(), rest.begin(), rest.end());
    }
    uint32_t sum = 0;
    for (uint8_t b : laid) sum += b;
    return uint16_t(sum);
}

struct HeaderExpect {
    const char* rom;
    size_t header;       // file offset of the title ($FFC0 of bank $00)
    const char* title;
    uint8_t map_mode;
    size_t code_offset;  // file offset that $00:8000 maps to
};

void check_header(const HeaderExpect& e) {
    SCOPED_TRACE(e.rom);
    std::vector<uint8_t> rom = read_rom(e.rom);
    ASSERT_EQ(rom.size(), 128u * 1024);
    std::string title(reinterpret_cast<const char*>(&rom[e.header]), 21);
    std::string want = e.title;
    want.resize(21, ' ');
    EXPECT_EQ(title, want);
    EXPECT_EQ(rom[e.header + 0x15], e.map_mode);
    EXPECT_EQ(rom[e.header + 0x17], 7) << "ROM size byte: 2^7 KB";
    EXPECT_EQ(rom[e.header + 0x18], 0) << "no save RAM";
    uint16_t complement = word_at(rom, e.header + 0x1C);
    uint16_t checksum = word_at(rom, e.header + 0x1E);
    EXPECT_EQ(uint16_t(complement ^ checksum), 0xFFFF);
    EXPECT_EQ(checksum, mirrored_sum(rom));
    // The reset vector points into $00:8000-$FFAF, at the program's first instruction (SEI).
    uint16_t reset = word_at(rom, e.header + 0x3C);
    uint16_t nmi = word_at(rom, e.header + 0x2A);
    ASSERT_GE(reset, 0x8000);
    ASSERT_LT(reset, 0xFFB0);
    EXPECT_EQ(rom[e.code_offset + (reset - 0x8000)], 0x78);
    EXPECT_GE(nmi, 0x8000);
    EXPECT_LT(nmi, 0xFFB0);
}

bool has_text_at(const std::vector<uint8_t>& rom, size_t offset, const char* text) {
    size_t n = std::strlen(text);
    return offset + n <= rom.size() && std::memcmp(&rom[offset], text, n) == 0;
}

std::string romfix_path() { return std::string(KESTRAVA_BINARY_DIR) + "/tools/snes_romfix"; }

std::string temp_dir() {
    std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/test-tmp/romfix";
    platform_make_dirs(dir);
    return dir;
}

}  // namespace

TEST(RomToolchain, HeadersAndChecksumsOfTheBuiltImages) {
    const HeaderExpect cases[] = {
        {"demo.sfc", 0x7FC0, "KESTRAVA DEMO", 0x20, 0x0000},
        {"tools_lorom_layout.sfc", 0x7FC0, "KESTRAVA LOROM TEST", 0x20, 0x0000},
        {"tools_hirom_layout.sfc", 0xFFC0, "KESTRAVA HIROM TEST", 0x21, 0x8000},
    };
    for (const HeaderExpect& e : cases) check_header(e);
}

TEST(RomToolchain, Sa1CartridgesAndTheExtendedHeaderBytes) {
    // Map mode $23 and chip byte $35 (SA-1 with RAM and battery), 8 KB of BW-RAM; the board
    // detection takes them as an SA-1 cartridge. The extended bytes at $FFBD-$FFBF stay 0
    // unless the header names them.
    struct Case {
        const char* rom;
        uint8_t extended[3];
    };
    for (const Case& c : {Case{"sa1_signature.sfc", {0, 0, 0}}, Case{"sa1_busy.sfc", {1, 2, 3}}}) {
        SCOPED_TRACE(c.rom);
        std::vector<uint8_t> rom = read_rom(c.rom);
        ASSERT_EQ(rom.size(), 128u * 1024);
        EXPECT_EQ(rom[0x7FD5], 0x23);
        EXPECT_EQ(rom[0x7FD6], 0x35);
        EXPECT_EQ(rom[0x7FD8], 0x03);
        EXPECT_EQ(rom[0x7FBD], c.extended[0]);
        EXPECT_EQ(rom[0x7FBE], c.extended[1]);
        EXPECT_EQ(rom[0x7FBF], c.extended[2]);
        EXPECT_EQ(uint16_t(word_at(rom, 0x7FDC) ^ word_at(rom, 0x7FDE)), 0xFFFF);
        EXPECT_EQ(word_at(rom, 0x7FDE), mirrored_sum(rom));
        CartDetection det;
        ASSERT_TRUE(cart_detect(rom.data(), uint32_t(rom.size()), &det));
        EXPECT_EQ(det.kind, CART_SA1);
        EXPECT_EQ(det.header_position, 0x7FC0u);
        EXPECT_EQ(det.sram_size, 8192u);
    }
}

TEST(RomToolchain, Cx4CartridgeNamesItsChipBySubType) {
    // Chip byte $F3 is a custom coprocessor; the sub-type $10 at $FFBF (the header's last
    // argument) makes it a CX4 board, which carries no save RAM.
    std::vector<uint8_t> rom = read_rom("cx4_program.sfc");
    ASSERT_EQ(rom.size(), 128u * 1024);
    EXPECT_EQ(rom[0x7FD5], 0x20);
    EXPECT_EQ(rom[0x7FD6], 0xF3);
    EXPECT_EQ(rom[0x7FBD], 0);
    EXPECT_EQ(rom[0x7FBE], 0);
    EXPECT_EQ(rom[0x7FBF], 0x10);
    EXPECT_EQ(word_at(rom, 0x7FDE), mirrored_sum(rom));
    CartDetection det;
    ASSERT_TRUE(cart_detect(rom.data(), uint32_t(rom.size()), &det));
    EXPECT_EQ(det.kind, CART_CX4);
    EXPECT_EQ(det.header.sub_type, 0x10);
    EXPECT_EQ(det.sram_size, 0u);
}

TEST(RomToolchain, SegmentsLandWhereTheMemoryMapExpectsThem) {
    std::vector<uint8_t> lo = read_rom("tools_lorom_layout.sfc");
    ASSERT_EQ(lo.size(), 128u * 1024);
    EXPECT_TRUE(has_text_at(lo, 0x08000, "BANK1 at $01:8000"));
    EXPECT_TRUE(has_text_at(lo, 0x10000, "BANK2 at $02:8000"));
    EXPECT_TRUE(has_text_at(lo, 0x18000, "BANK3 at $03:8000"));
    std::vector<uint8_t> hi = read_rom("tools_hirom_layout.sfc");
    ASSERT_EQ(hi.size(), 128u * 1024);
    EXPECT_TRUE(has_text_at(hi, 0x00000, "LOW $C0:0000"));
    EXPECT_TRUE(has_text_at(hi, 0x10000, "BANK1 at $C1:0000"));
    // Unused space is filled with $FF, as an erased ROM reads.
    EXPECT_EQ(hi[0x7FFF], 0xFF);
    EXPECT_EQ(lo[0x1FFFF], 0xFF);
}

TEST(RomToolchain, RomfixWritesTheChecksumAndItsComplement) {
    struct Case {
        const char* label;
        size_t size;
        const char* map;
        size_t header;
    };
    const Case cases[] = {
        {"LoROM 128 KB", 128 * 1024, "lorom", 0x7FC0},
        {"HiROM 64 KB", 64 * 1024, "hirom", 0xFFC0},
        {"LoROM 96 KB: 32 KB mirrored twice", 96 * 1024, "lorom", 0x7FC0},
        {"HiROM 80 KB: 16 KB mirrored four times", 80 * 1024, "hirom", 0xFFC0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> image(c.size);
        for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t((i * 7 + (i >> 9)) ^ 0x5A);
        // Stale checksum bytes, which the tool must not count.
        image[c.header + 0x1C] = 0x12;
        image[c.header + 0x1D] = 0x34;
        image[c.header + 0x1E] = 0x56;
        image[c.header + 0x1F] = 0x78;
        std::string path = temp_dir() + "/image.sfc";
        ASSERT_TRUE(platform_write_file_atomic(path, image.data(), image.size()));
        ASSERT_EQ(platform_run_process({romfix_path(), path, c.map}, nullptr), 0);
        std::vector<uint8_t> fixed;
        ASSERT_TRUE(platform_read_file(path, &fixed));
        ASSERT_EQ(fixed.size(), image.size());
        // Expected: the sum with the fields at their neutral $FFFF/$0000, computed here.
        std::vector<uint8_t> neutral = image;
        neutral[c.header + 0x1C] = 0xFF;
        neutral[c.header + 0x1D] = 0xFF;
        neutral[c.header + 0x1E] = 0x00;
        neutral[c.header + 0x1F] = 0x00;
        uint16_t sum = mirrored_sum(neutral);
        EXPECT_EQ(word_at(fixed, c.header + 0x1E), sum);
        EXPECT_EQ(word_at(fixed, c.header + 0x1C), uint16_t(sum ^ 0xFFFF));
        // Nothing else changed, and running it again changes nothing.
        for (size_t i = 0; i < fixed.size(); i++) {
            if (i >= c.header + 0x1C && i < c.header + 0x20) continue;
            ASSERT_EQ(fixed[i], image[i]) << "byte " << i;
        }
        ASSERT_EQ(platform_run_process({romfix_path(), path, c.map}, nullptr), 0);
        std::vector<uint8_t> again;
        ASSERT_TRUE(platform_read_file(path, &again));
        EXPECT_EQ(again, fixed);
    }
}

TEST(RomToolchain, RomfixRefusesBadArgumentsAndImages) {
    std::string small = temp_dir() + "/small.sfc";
    std::vector<uint8_t> bytes(0x8000, 0);
    ASSERT_TRUE(platform_write_file_atomic(small, bytes.data(), bytes.size()));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    };
    const Case cases[] = {
        {{}, 2},
        {{small}, 2},
        {{small, "exrom"}, 2},
        {{temp_dir() + "/missing.sfc", "lorom"}, 1},
        {{small, "hirom"}, 1},   // 32 KB has no room for a header at $FFC0
        {{small, "lorom"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{romfix_path()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(platform_run_process(argv, nullptr), c.exit_code) << (c.args.empty() ? "" : c.args.back());
    }
    std::vector<uint8_t> after;
    ASSERT_TRUE(platform_read_file(small, &after));
    EXPECT_EQ(after.size(), bytes.size()) << "a refused run leaves the image as it was";
}
