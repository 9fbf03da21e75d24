// The S-DD1 chip: the decoder against hand-traced streams and against the test encoder for
// every header, the registers and bank map, the DMA and read paths, and the state block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "coprocessors/sdd1.h"
#include "coprocessors/support/sdd1_encoder.h"
#include "base/savestate_stream.h"

namespace {

using ChipPtr = std::unique_ptr<Sdd1, void (*)(Sdd1*)>;

// The chip is handed a pointer into rom, so that vector must not be resized while the chip lives.
// It is declared before chip, and members are destroyed in reverse order, so the memory outlasts
// the chip that points to it.
struct Board {
    std::vector<uint8_t> rom;
    ChipPtr chip{nullptr, sdd1_destroy};
    // The default 2 MB covers pages 0 and 1, which $C0-$DF reach after a reset. Tests that need
    // pages 2 and 3 ask for 4 MB.
    explicit Board(uint32_t size = 0x200000) : rom(size, 0) {
        chip.reset(sdd1_create(rom.data(), uint32_t(rom.size())));
        sdd1_reset(chip.get());
    }
    Sdd1* operator->() { return chip.get(); }
    Sdd1* get() { return chip.get(); }
    // Takes a ROM offset, while decode takes a console address: after a reset offset $1000 is
    // $C0:1000. The copy has no bounds check, so offset plus length must stay within the ROM, and
    // bytes must not be empty if offset is the ROM's end.
    void put(uint32_t offset, const std::vector<uint8_t>& bytes) { std::memcpy(&rom[offset], bytes.data(), bytes.size()); }
    std::vector<uint8_t> decode(uint32_t address, uint32_t length, uint32_t* end = nullptr) {
        std::vector<uint8_t> out(length);
        sdd1_decompress(chip.get(), address, length, out.data(), end);
        return out;
    }
};

// Test data shaped like the chip's usual input and unlike it.
std::vector<uint8_t> tiles(size_t size) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; i++) {
        const size_t tile = i / 32, row = (i / 2) & 7, plane = i & 1;
        // Every fourth tile is inverted and every seventh, from tile 3 on, gets its row number in
        // the high nibble. Byte 0 (tile 0, row 0, plane 0) is $81 ^ $FF = $7E; byte 34 (tile 1,
        // row 1, plane 0) is $81 ^ $11 = $90.
        out[i] = uint8_t((plane ? 0x3C : 0x81) ^ (row * 0x11) ^ (tile & 3 ? 0 : 0xFF) ^ (tile % 7 == 3 ? row << 4 : 0));
    }
    return out;
}
std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; i++) {
        // The 32-bit product wraps by design. The same seed gives the same bytes on each run, so a
        // failure can be repeated; bits 16-23 are taken because the low bits of such a generator
        // have short periods.
        seed = seed * 1103515245u + 12345u;
        out[i] = uint8_t(seed >> 16);
    }
    return out;
}
std::vector<uint8_t> runs(size_t size) {
    std::vector<uint8_t> out(size);
    // Stretches of 300 bytes alternate between $00 and $FF. Only the $00 stretches are broken by a
    // $10, first at bytes 5, 102, 199 and 296; byte 393 would be next but falls in an $FF stretch.
    for (size_t i = 0; i < size; i++) out[i] = (i / 300) % 2 ? 0xFF : (i % 97 == 5 ? 0x10 : 0x00);
    return out;
}

TEST(Sdd1Decoder, RunTable) {
    // Each entry is the bits below the index's highest set bit, inverted and in reverse order.
    // Index 12 is 1100: below the top bit 100 inverts to 011, which reversed is 110 = 6. Index 9
    // is 1001: 001, then 110, then 011 = 3.
    const uint8_t first[16] = {0, 0, 1, 0, 3, 1, 2, 0, 7, 3, 5, 1, 6, 2, 4, 0};
    for (unsigned i = 0; i < 16; i++) EXPECT_EQ(sdd1_run_length(uint8_t(i)), first[i]) << i;
    // The literal table covers 16 entries by hand; the encoder's own function extends the check to
    // all 256.
    for (unsigned i = 0; i < 256; i++) EXPECT_EQ(sdd1_run_length(uint8_t(i)), sdd1_test_run_length(i)) << i;
}

TEST(Sdd1Decoder, HandTracedStreams) {
    // Traced bit by bit on paper from the decoder's rules:
    //   C0 00       type $C0, no LPS anywhere: eight MPS (0) bits from seven one-bit code words
    //               that end in the second byte;
    //   C8 00       type $C0, the first code word "1" (an LPS at once, the context's MPS flips to
    //               1), then "0" words: bits 1,0,1,0,1,0,1,0 taken LSB first;
    //   08 00 00    type $00, the same start: even bits of the pair 1,0,1,0,1,0,1,0 MSB first.
    struct Case {
        std::vector<uint8_t> stream;
        std::vector<uint8_t> out;
        // Offset from the start of the stream. The value 1 names the second byte, the one in which
        // the last code word ends, and not the byte after it.
        uint32_t end;
    };
    const Case cases[] = {
        {{0xC0, 0x00, 0x00}, {0x00}, 1},
        {{0xC8, 0x00, 0x00}, {0x55}, 1},
        {{0x08, 0x00, 0x00}, {0xAA, 0x00}, 1},
    };
    for (const Case& c : cases) {
        Board b;
        b.put(0x1000, c.stream);
        uint32_t end = 0;
        EXPECT_EQ(b.decode(0xC01000, uint32_t(c.out.size()), &end), c.out);
        EXPECT_EQ(end, 0xC01000 + c.end);
    }
}

TEST(Sdd1Decoder, EveryHeaderRoundTripsThroughTheTestEncoder) {
    struct Data {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Data sets[] = {
        {"tiles", tiles(2048)},
        {"noise", noise(1500, 7)},
        {"runs", runs(4000)},
        {"one byte", {0xA7}},
        {"three bytes", {0x01, 0x80, 0xFF}},
        {"odd length", noise(255, 99)},
    };
    // The top two bits of the first stream byte choose the bitplane type and the next two the
    // context, so the two loops give all 16 headers, each tried with all six data sets.
    for (uint8_t bitplanes : {0x00, 0x40, 0x80, 0xC0}) {
        for (uint8_t context : {0x00, 0x10, 0x20, 0x30}) {
            for (const Data& set : sets) {
                SCOPED_TRACE(testing::Message() << "header $" << std::hex << int(bitplanes | context) << " " << set.what);
                const std::vector<uint8_t> stream = sdd1_test_encode(set.bytes, uint8_t(bitplanes | context));
                // Only the high nibble is the header. The low nibble already holds the first four
                // bits of coded data, so it is masked off.
                ASSERT_EQ(stream[0] & 0xF0, bitplanes | context);
                Board b;
                b.put(0x23456, stream);
                uint32_t end = 0;
                EXPECT_EQ(b.decode(0xC23456, uint32_t(set.bytes.size()), &end), set.bytes);
                EXPECT_LE(end, 0xC23456 + stream.size()) << "the decoder stays inside the stream";
            }
        }
    }
    // A whole 64 KB block, as a DMA of size 0 asks for.
    const std::vector<uint8_t> big = tiles(65536);
    const std::vector<uint8_t> stream = sdd1_test_encode(big, 0x10);
    Board b;
    b.put(0x100000, stream);
    EXPECT_EQ(b.decode(0xD00000, 65536), big) << "$D0 reads page 1 after a reset";
}

TEST(Sdd1Registers, ResetValuesMasksAndHoles) {
    Board b;
    // $4800-$4803 start at 0 and $4804-$4807 at 0 to 3, which maps $C0-$FF straight onto the first
    // 4 MB.
    const uint8_t after_reset[8] = {0, 0, 0, 0, 0, 1, 2, 3};
    for (uint16_t r = 0; r < 8; r++) EXPECT_EQ(sdd1_read_register(b.get(), uint16_t(0x4800 + r)), after_reset[r]);
    for (uint16_t r = 0; r < 8; r++) sdd1_write_register(b.get(), uint16_t(0x4800 + r), 0xFF);
    // After writing $FF everywhere, $4800 and $4801 keep all eight bits, $4802 and $4803 read 0,
    // and the bank registers keep only bit 7 and the four page bits.
    const uint8_t written[8] = {0xFF, 0xFF, 0, 0, 0x8F, 0x8F, 0x8F, 0x8F};
    for (uint16_t r = 0; r < 8; r++) EXPECT_EQ(sdd1_read_register(b.get(), uint16_t(0x4800 + r)), written[r]);
    sdd1_write_register(b.get(), 0x4808, 0x00);
    sdd1_write_register(b.get(), 0x480C, 0x00);
    EXPECT_EQ(sdd1_read_register(b.get(), 0x4804), 0x8F) << "address bit 3 set: ignored";
    EXPECT_EQ(sdd1_read_register(b.get(), 0x480C), 0);
    EXPECT_EQ(sdd1_read_register(nullptr, 0x4804), 0);
    uint8_t banks[4];
    sdd1_bank_registers(nullptr, banks);
    // Without a chip the bank registers read $FF, unlike the 0 that a single register read gives.
    // Index 2 is $4806.
    EXPECT_EQ(banks[2], 0xFF);
    sdd1_bank_registers(b.get(), banks);
    EXPECT_EQ(banks[2], 0x8F);
}

TEST(Sdd1Mapper, BankPagesAndTheLoRomRemap) {
    Board b(0x400000);   // 4 MB: pages 0-3
    // Puts a different mark at the same place in each 1 MB page, so the byte read back tells which
    // page a bank reached.
    for (uint32_t page = 0; page < 4; page++) b.rom[page << 20 | 0x12345] = uint8_t(0xA0 + page);
    sdd1_write_register(b.get(), 0x4804, 3);
    sdd1_write_register(b.get(), 0x4807, 0x80);
    EXPECT_EQ(sdd1_mmc_offset(b.get(), 0xC12345), 0x312345u);
    EXPECT_EQ(sdd1_rom_read(b.get(), 0xC12345), 0xA3);
    EXPECT_EQ(sdd1_rom_read(b.get(), 0xD12345), 0xA1);
    EXPECT_EQ(sdd1_rom_read(b.get(), 0xE12345), 0xA2);
    EXPECT_EQ(sdd1_rom_read(b.get(), 0xF12345), 0xA0) << "$4807 bit 7 is not part of the page";
    sdd1_write_register(b.get(), 0x4806, 0x0F);
    EXPECT_EQ(sdd1_map_offset(b.get(), 0xE00000), -1) << "page 15 lies outside a 4 MB ROM";
    EXPECT_EQ(sdd1_rom_read(b.get(), 0xE00000), 0);

    struct Case {
        uint8_t r4805, r4807, bank;
        uint16_t offset;
        int64_t want;
    };
    // The plain mapping is the bank's low six bits times 32 KB plus the offset's low 15 bits. With
    // bit 7 of the governing register set, bank bit 5 is dropped: $21:8123 goes from $108123 to
    // $008123.
    const Case cases[] = {
        {0x00, 0x00, 0x21, 0x8000, 0x21 << 15},
        {0x80, 0x00, 0x21, 0x8123, 0x01 << 15 | 0x0123},   // $21 like $01
        {0x80, 0x00, 0xA1, 0x8000, 0x21 << 15},            // $A0-$BF follow $4807
        {0x00, 0x80, 0xA1, 0x8000, 0x01 << 15},
        {0x80, 0x80, 0x05, 0x9000, 0x05 << 15 | 0x1000},   // outside $20-$3F: unchanged
        {0x80, 0x80, 0x21, 0x7FFF, -1},                    // below $8000
        {0x00, 0x00, 0x40, 0x8000, -1},                    // bank bit 6 set
    };
    for (const Case& c : cases) {
        sdd1_write_register(b.get(), 0x4805, c.r4805);
        sdd1_write_register(b.get(), 0x4807, c.r4807);
        EXPECT_EQ(sdd1_map_lorom_offset(b.get(), c.bank, c.offset), c.want) << std::hex << int(c.bank) << ":" << c.offset;
    }
    Board small(0x20000);
    // Bank $05 would start at 5 x $8000 = $28000, past the ROM's end at $20000.
    EXPECT_EQ(sdd1_map_lorom_offset(small.get(), 0x05, 0x8000), -1) << "beyond a 128 KB ROM";
}

// Channel 2 set up for decompression of a block at $C0:4000 of the given data.
struct DmaBoard : Board {
    std::vector<uint8_t> data;
    // The base Board is complete before this body runs, so the ROM and chip can be used here. The
    // encoder is given the member data, because d has been moved from. Value $04 is bit 2, channel
    // 2, and a channel needs its bit in both $4800 and $4801 before it can be armed.
    explicit DmaBoard(std::vector<uint8_t> d, uint8_t header = 0x00) : data(std::move(d)) {
        put(0x4000, sdd1_test_encode(data, header));
        sdd1_write_register(get(), 0x4800, 0x04);
        sdd1_write_register(get(), 0x4801, 0x04);
    }
};

TEST(Sdd1Dma, ArmedChannelStreamsItsBlockAndClearsItsBit) {
    DmaBoard b(tiles(600), 0x40);
    sdd1_dma_arm_channel(b.get(), 2, 0xC04000, 600);
    ASSERT_TRUE(sdd1_dma_channel_armed(b.get(), 2));
    std::vector<uint8_t> got;
    for (int i = 0; i < 600; i++) got.push_back(sdd1_dma_next_byte(b.get(), 2));
    EXPECT_EQ(got, b.data);
    EXPECT_FALSE(sdd1_dma_channel_armed(b.get(), 2));
    EXPECT_EQ(sdd1_read_register(b.get(), 0x4801), 0) << "the delivered channel's bit clears";
    // Reading past the end of the block gives 0 and not stale data.
    EXPECT_EQ(sdd1_dma_next_byte(b.get(), 2), 0);

    // A channel whose bit is in $4801 but not in $4800 is not armed.
    sdd1_write_register(b.get(), 0x4801, 0x0C);
    sdd1_dma_arm_channel(b.get(), 3, 0xC04000, 16);
    EXPECT_FALSE(sdd1_dma_channel_armed(b.get(), 3));
    // Channel numbers above 7 are ignored when arming and report as not armed.
    sdd1_dma_arm_channel(b.get(), 9, 0xC04000, 16);
    EXPECT_FALSE(sdd1_dma_channel_armed(b.get(), 9));
}

TEST(Sdd1Dma, SizeZeroIs64KBAndReArmingDecodesAgain) {
    DmaBoard b(tiles(65536), 0x30);
    sdd1_dma_arm_channel(b.get(), 2, 0xC04000, 0);
    size_t mismatches = 0;
    // Mismatches are counted and checked once, so a broken decoder gives one failure and not tens
    // of thousands. The loop stops one byte short so that the $4801 bit can be checked on both
    // sides of the last byte.
    for (uint32_t i = 0; i < 65535; i++)
        if (sdd1_dma_next_byte(b.get(), 2) != b.data[i]) mismatches++;
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(sdd1_read_register(b.get(), 0x4801), 0x04) << "not before the 65536th byte";
    EXPECT_EQ(sdd1_dma_next_byte(b.get(), 2), b.data[65535]);
    EXPECT_EQ(sdd1_read_register(b.get(), 0x4801), 0x00);

    // Two transfers from the same source: the second starts the block over.
    sdd1_write_register(b.get(), 0x4801, 0x04);
    sdd1_dma_arm_channel(b.get(), 2, 0xC04000, 8);
    EXPECT_EQ(sdd1_dma_next_byte(b.get(), 2), b.data[0]);
    EXPECT_EQ(sdd1_dma_next_byte(b.get(), 2), b.data[1]);
    sdd1_dma_arm_channel(b.get(), 2, 0xC04000, 8);
    EXPECT_EQ(sdd1_dma_next_byte(b.get(), 2), b.data[0]);
    EXPECT_EQ(sdd1_dma_next_byte(b.get(), 2), b.data[1]);
}

TEST(Sdd1ReadPath, MirroredSourceAnswersUntilTheBlockIsDone) {
    DmaBoard b(noise(5, 3), 0xC0);
    // The console's writes of $4322-$4326 reach the mirror (channel 2).
    const uint8_t regs[][2] = {{0x2, 0x00}, {0x3, 0x40}, {0x4, 0xC0}, {0x5, 0x05}, {0x6, 0x00}, {0x0, 0x99}};
    for (const auto& r : regs) sdd1_snoop_dma_register(b.get(), uint16_t(0x4320 | r[0]), r[1]);
    EXPECT_EQ(b->channels[2].source, 0xC04000u);
    EXPECT_EQ(b->channels[2].size, 5);
    sdd1_write_register(b.get(), 0x4801, 0x04);   // opens the read channel
    uint8_t value = 0;
    // The refused read must also consume nothing: the loop below still gets the block's first
    // byte.
    EXPECT_FALSE(sdd1_cpu_read(b.get(), 0xC04001, &value)) << "only the source address answers";
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(sdd1_cpu_read(b.get(), 0xC04000, &value));
        EXPECT_EQ(value, b.data[i]);
    }
    EXPECT_EQ(sdd1_read_register(b.get(), 0x4801), 0);
    EXPECT_FALSE(sdd1_cpu_read(b.get(), 0xC04000, &value));

    // Closing the channel mid-block drops the block; the address reads ROM again.
    sdd1_write_register(b.get(), 0x4801, 0x04);
    // One read is enough to have the block decoded, so the close that follows has something to
    // drop.
    ASSERT_TRUE(sdd1_cpu_read(b.get(), 0xC04000, &value));
    sdd1_write_register(b.get(), 0x4801, 0x00);
    EXPECT_EQ(b->channels[2].block, nullptr);
    EXPECT_FALSE(sdd1_cpu_read(b.get(), 0xC04000, &value));
    sdd1_write_register(b.get(), 0x4801, 0x04);
    ASSERT_TRUE(sdd1_cpu_read(b.get(), 0xC04000, &value));
    EXPECT_EQ(value, b.data[0]) << "reopened, the block starts over";
}

TEST(Sdd1State, BlockRoundTripsAndLoadedFieldsAreMasked) {
    DmaBoard b(tiles(64));
    sdd1_write_register(b.get(), 0x4806, 0x85);
    sdd1_dma_arm_channel(b.get(), 2, 0xC04000, 64);
    // Taking one byte forces the decode, so the saved job is ready, with 63 of its 64 bytes left.
    sdd1_dma_next_byte(b.get(), 2);
    StateStream m = savestate_stream_for_measure();
    sdd1_serialize(b.get(), &m);
    ASSERT_EQ(m.position, kSdd1StateBytes);
    std::vector<uint8_t> saved(kSdd1StateBytes);
    StateStream w = savestate_stream_for_memory_write(saved.data(), saved.size());
    sdd1_serialize(b.get(), &w);
    // Six register bytes come first: $4800, $4801, then $4804-$4807. $4802 and $4803 are not
    // stored.
    const uint8_t head[6] = {0x04, 0x04, 0x00, 0x01, 0x85, 0x03};
    EXPECT_EQ(std::memcmp(saved.data(), head, 6), 0);
    // Jobs follow the registers at 14 bytes each, so job 2 starts at 6 + 28 = 34. Its source still
    // reads $C04000 after a byte was delivered: progress shows only in the remaining count.
    const uint8_t* job2 = &saved[6 + 2 * 14];
    EXPECT_EQ(job2[0], 1);
    EXPECT_EQ(job2[1] | job2[2] << 8 | job2[3] << 16, 0xC04000);
    EXPECT_EQ(job2[9] | job2[10] << 8, 63) << "remaining";
    EXPECT_EQ(job2[13], 1) << "ready";

    // A count-only pass leaves the live block alone.
    StateStream dry = savestate_stream_for_count(saved.data(), saved.size());
    sdd1_serialize(b.get(), &dry);
    EXPECT_NE(b->jobs[2].block, nullptr);

    // This board's ROM holds other data, so the fields checked below can only have come from the
    // loaded state.
    DmaBoard other(noise(8, 1));
    std::vector<uint8_t> bad = saved;
    bad[2] = 0xFF;                  // $4804
    bad[6 + 3] = 0xFF;              // job 0 source, bits 16-31
    bad[6 + 4] = 0xFF;
    StateStream r = savestate_stream_for_memory_read(bad.data(), bad.size());
    sdd1_serialize(other.get(), &r);
    // Values out of range are masked and do not fail the load. Job 0 was never armed, so its
    // source becomes $FFFF0000 in the altered state and is cut to 24 bits, $FF0000.
    EXPECT_FALSE(r.error);
    EXPECT_EQ(sdd1_read_register(other.get(), 0x4804), 0x8F);
    EXPECT_EQ(other->jobs[0].source, 0xFF0000u);
    EXPECT_EQ(other->jobs[2].remaining, 63u);
    EXPECT_EQ(other->jobs[2].block, nullptr) << "decoded blocks are not carried";
    EXPECT_EQ(other->channels[2].active, 1) << "the loaded registers open channel 2";
}

}  // namespace
