// The SA-1's units against results worked out here from their rules: normal DMA with its costs,
// character conversion 1 (the S-CPU reading a packed bitmap as planar tiles) and 2 (lines from
// the bitmap register file), the arithmetic unit and the bit reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "coprocessors/support/sa1_fixture.h"
#include "runtime/interp65816.h"

namespace {

// ---- normal DMA -------------------------------------------------------------------------------

TEST(Sa1Units, NormalTransfersMoveTheirBytesAndCharge) {
    enum Mem { kRom, kBwram, kIram, kOpen };
    struct Case {
        const char* what;
        uint8_t dcnt;
        Mem from, to;
        uint32_t sda, dda;
        uint16_t dtc;
        uint32_t cost;        // SA-1 cycles per byte
    };
    const Case cases[] = {
        {"ROM to I-RAM", 0x80, kRom, kIram, 0xC01000, 0x0300, 16, 1},
        {"ROM (LoROM area) to I-RAM", 0x80, kRom, kIram, 0x018000, 0x0340, 9, 1},
        {"BW-RAM to I-RAM", 0x81, kBwram, kIram, 0x001234, 0x0400, 20, 2},
        {"I-RAM to I-RAM", 0x82, kIram, kIram, 0x000010, 0x0500, 8, 2},
        {"nothing (source 3) to I-RAM", 0x83, kOpen, kIram, 0x000000, 0x0600, 4, 2},
        {"ROM to BW-RAM", 0x84, kRom, kBwram, 0xC23456, 0x012000, 33, 2},
        {"I-RAM to BW-RAM", 0x86, kIram, kBwram, 0x000020, 0x013000, 7, 2},
    };
    for (bool by_sa1 : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (by_sa1 ? ", started by the SA-1" : ", started by the S-CPU"));
            Sa1Chip chip;
            Sa1* s = chip.s;
            for (int i = 0; i < 64; i++) {
                s->iram[0x10 + i] = uint8_t(0x80 + i);
                chip.bwram[0x1234 + i] = uint8_t(0x40 ^ i);
            }
            const uint16_t trigger = c.to == kBwram ? 0x2237 : 0x2236;
            const uint8_t trigger_value = uint8_t(c.dda >> (trigger == 0x2237 ? 16 : 8));
            // $0180: LDA #trigger value; STA trigger; NOP
            chip.start_in_iram({0xA9, trigger_value, 0x8D, uint8_t(trigger), 0x22, 0xEA}, 0x0180);
            chip.sa1_writes(0x2227, 0x80);
            chip.sa1_writes(0x2230, c.dcnt);
            chip.sa1_writes(0x2238, uint8_t(c.dtc));
            chip.sa1_writes(0x2239, uint8_t(c.dtc >> 8));
            for (int i = 0; i < 3; i++) chip.cpu_writes(uint16_t(0x2232 + i), uint8_t(c.sda >> (8 * i)));
            chip.cpu_writes(0x2235, uint8_t(c.dda));
            if (trigger == 0x2237) chip.cpu_writes(0x2236, uint8_t(c.dda >> 8));
            chip.step();   // LDA #
            uint64_t store_cycles;
            if (by_sa1) {
                store_cycles = chip.step();
            } else {
                chip.cpu_writes(trigger, trigger_value);
                s->core->PC = 0x0185;
                store_cycles = 0;
            }
            const uint64_t nop = chip.step();
            for (uint32_t i = 0; i < c.dtc; i++) {
                uint8_t want = 0;
                const uint32_t from = c.sda + i;
                switch (c.from) {
                case kRom: {
                    const uint8_t bank = uint8_t(from >> 16);
                    const uint32_t rom_at = bank >= 0xC0 ? (from & 0x3FFFFF) : ((bank & 0x3F) << 15 | (from & 0x7FFF));
                    want = chip.rom[rom_at];
                    break;
                }
                case kBwram: want = chip.bwram[from]; break;
                case kIram: want = s->iram[from & 0x7FF]; break;
                case kOpen: want = trigger_value; break;   // the byte of the triggering write
                }
                const uint8_t got = c.to == kBwram ? chip.bwram[c.dda + i] : s->iram[(c.dda + i) & 0x7FF];
                ASSERT_EQ(got, want) << "byte " << i;
            }
            if (by_sa1) {
                EXPECT_EQ(store_cycles, 2 * (4 + uint64_t(c.dtc) * c.cost)) << "STA abs and the transfer";
            }
            EXPECT_EQ(nop, 4u) << "the cost stays with the instruction that started the transfer";
            EXPECT_EQ(s->regs.dtc, 0);
            EXPECT_EQ(s->regs.dma_flag, 1);
            EXPECT_EQ(s->regs.sda, (c.sda + c.dtc) & 0xFFFFFF);
            EXPECT_EQ(s->regs.dda, (c.dda + c.dtc) & 0xFFFFFF);
        }
    }
}

// A transfer's bytes wait on the memory the S-CPU's bus is on, as the processor's accesses do:
// one cycle more a byte on ROM, two on I-RAM or BW-RAM, on the source and on the destination.
TEST(Sa1Units, TransfersWaitOnTheMemoryTheCpuIsOn) {
    struct Case {
        const char* what;
        uint8_t dcnt;
        bool to_bwram;
        int cpu_on;
        uint32_t cost;   // SA-1 cycles per byte
    };
    const Case cases[] = {
        {"ROM to I-RAM, the S-CPU on ROM", 0x80, false, kSa1Rom, 1 + 1},
        {"ROM to I-RAM, the S-CPU on I-RAM", 0x80, false, kSa1Iram, 1 + 2},
        {"ROM to I-RAM, the S-CPU on BW-RAM", 0x80, false, kSa1Bwram, 1},
        {"BW-RAM to I-RAM, the S-CPU on BW-RAM", 0x81, false, kSa1Bwram, 2 + 2},
        {"I-RAM to I-RAM, the S-CPU on I-RAM", 0x82, false, kSa1Iram, 2 + 2 + 2},
        {"I-RAM to BW-RAM, the S-CPU on BW-RAM", 0x86, true, kSa1Bwram, 2 + 2},
        {"ROM to BW-RAM, the S-CPU on ROM", 0x84, true, kSa1Rom, 2 + 1},
        {"ROM to BW-RAM, the S-CPU in WRAM", 0x84, true, kSa1Elsewhere, 2},
    };
    constexpr uint16_t kBytes = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sa1Chip chip;
        Sa1* s = chip.s;
        const uint16_t trigger = c.to_bwram ? 0x2237 : 0x2236;
        // $0180: LDA #$01; STA trigger (the destination's middle byte): DDA $0100 or $000100
        chip.start_in_iram({0xA9, 0x01, 0x8D, uint8_t(trigger), 0x22}, 0x0180);
        chip.sa1_writes(0x2227, 0x80);
        chip.sa1_writes(0x2230, c.dcnt);
        chip.sa1_writes(0x2238, kBytes);
        chip.sa1_writes(0x2239, 0);
        chip.cpu_writes(0x2232, 0x00);
        chip.cpu_writes(0x2233, (c.dcnt & 3) == 0 ? 0x80 : 0x02);   // ROM $00:8000, else $000200
        chip.cpu_writes(0x2234, 0x00);
        chip.cpu_writes(0x2235, 0x00);
        if (c.to_bwram) chip.cpu_writes(0x2236, 0x00);
        chip.step();   // LDA #
        sa1_note_cpu_bus(s, c.cpu_on, s->clock);
        const uint32_t own = c.cpu_on == kSa1Iram ? 3 * 2 : 0;   // the STA's three I-RAM fetches wait too
        EXPECT_EQ(chip.step(), 2 * (4 + own + uint64_t(kBytes) * c.cost));
        EXPECT_EQ(s->regs.dtc, 0) << "the transfer ran";
    }
}

TEST(Sa1Units, CountZeroMovesSixtyFourKilobytesAndProtectedBytesStay) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    chip.sa1_writes(0x2227, 0x80);
    chip.sa1_writes(0x2230, 0x84);   // ROM to BW-RAM
    chip.sa1_writes(0x2238, 0);
    chip.sa1_writes(0x2239, 0);
    chip.cpu_writes(0x2232, 0x00);
    chip.cpu_writes(0x2233, 0x00);
    chip.cpu_writes(0x2234, 0xC0);
    chip.cpu_writes(0x2235, 0x00);
    chip.cpu_writes(0x2236, 0x00);
    chip.cpu_writes(0x2237, 0x01);
    EXPECT_EQ(std::memcmp(chip.bwram.data() + 0x10000, chip.rom.data(), 0x10000), 0);
    EXPECT_EQ(chip.bwram[0x20000], 0) << "65536 bytes, not one more";
    EXPECT_EQ(s->regs.dtc, 0);
    EXPECT_EQ(s->regs.dda, 0x20000u);
    EXPECT_EQ(s->regs.dma_flag, 1);

    // Into the protected area (BWPA 15, no write enable): nothing lands, the rest goes on.
    chip.sa1_writes(0x220B, 0x20);
    chip.sa1_writes(0x2227, 0x00);
    chip.sa1_writes(0x2230, 0x86);   // I-RAM to BW-RAM
    chip.sa1_writes(0x2238, 0x10);
    std::memset(s->iram, 0x99, 0x100);
    chip.cpu_writes(0x2232, 0x00);
    chip.cpu_writes(0x2233, 0x00);
    chip.cpu_writes(0x2234, 0x00);
    chip.cpu_writes(0x2235, 0x00);
    chip.cpu_writes(0x2236, 0x30);
    chip.cpu_writes(0x2237, 0x00);
    for (int i = 0; i < 16; i++) EXPECT_EQ(chip.bwram[0x3000 + i], 0);
    EXPECT_EQ(s->regs.dda, 0x3010u);
    EXPECT_EQ(s->regs.dma_flag, 1);
}

// ---- character conversion type 1 -----------------------------------------------------------------

// A packed bitmap of pixels: pixel (x, y) of a bitmap `width` pixels wide is pixel number
// y * width + x, stored from bit 0 of the first byte up, `bits` bits each.
struct Bitmap {
    uint32_t bits, width, height;
    std::vector<uint8_t> pixels;
    Bitmap(uint32_t bits_, uint32_t width_, uint32_t height_, uint32_t seed)
        : bits(bits_), width(width_), height(height_), pixels(width_ * height_) {
        std::mt19937 random(seed);
        for (uint8_t& p : pixels) p = uint8_t(random() & ((1u << bits) - 1));
    }
    uint8_t at(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
    void store(std::vector<uint8_t>& memory, uint32_t base) const {
        for (uint32_t i = 0; i < pixels.size(); i++) {
            const uint32_t bit = i * bits;
            memory[base + bit / 8] = uint8_t(memory[base + bit / 8] | pixels[i] << (bit % 8));
        }
    }
    // The planar tile of the 8x8 pixels at (x0, y0): plane p of row r at (p / 2) * 16 + r * 2
    // + p % 2, pixel x at bit 7 - x.
    std::vector<uint8_t> tile(uint32_t x0, uint32_t y0) const {
        std::vector<uint8_t> out(8 * bits, 0);
        for (uint32_t r = 0; r < 8; r++)
            for (uint32_t p = 0; p < bits; p++)
                for (uint32_t x = 0; x < 8; x++)
                    if ((at(x0 + x, y0 + r) >> p) & 1) out[(p / 2) * 16 + r * 2 + p % 2] |= uint8_t(0x80 >> x);
        return out;
    }
};

TEST(Sa1Units, ConversionOneTurnsTheBitmapIntoTilesAsTheCpuReads) {
    struct Case {
        uint32_t depth;   // CDMA code: 0 = 8, 1 = 4, 2 = 2 bits
        uint32_t width;   // 2^w tiles per bitmap row
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 3}, {1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth code " << c.depth << ", width code " << c.width);
        Sa1Chip chip;
        Sa1* s = chip.s;
        const uint32_t bits = 8 >> c.depth;
        const uint32_t tile_bytes = 8 * bits;
        const uint32_t tiles_across = 1u << c.width;
        const Bitmap bitmap(bits, 8 * tiles_across, 16, 100 + c.depth * 8 + c.width);
        const uint32_t sda = 0x10000 + 3 * 128;   // a multiple of every tile size
        bitmap.store(chip.bwram, sda);
        const uint32_t dda = 0x0200;
        chip.sa1_writes(0x2230, 0xB0);   // DMA on, character conversion, type 1
        chip.cpu_writes(0x2231, uint8_t(c.width << 2 | c.depth));
        chip.cpu_writes(0x2232, uint8_t(sda));
        chip.cpu_writes(0x2233, uint8_t(sda >> 8));
        chip.cpu_writes(0x2234, uint8_t(sda >> 16));
        chip.cpu_writes(0x2235, uint8_t(dda));
        EXPECT_EQ(s->conv1_active, 0);
        chip.cpu_writes(0x2236, uint8_t(dda >> 8));
        EXPECT_EQ(s->conv1_active, 1);
        EXPECT_EQ(s->regs.cc_irq_flag, 1) << "the S-CPU is told the conversion is ready";
        // The S-CPU reads the bitmap's bytes in order and gets tiles; each tile's bytes appear
        // in I-RAM at DDA as the tile begins.
        for (uint32_t t = 0; t < 2 * tiles_across; t++) {
            const std::vector<uint8_t> want = bitmap.tile((t % tiles_across) * 8, (t / tiles_across) * 8);
            for (uint32_t b = 0; b < tile_bytes; b++) {
                const uint32_t a = sda + t * tile_bytes + b;
                ASSERT_EQ(sa1_cpu_read(s, uint8_t(0x40 | a >> 16), uint16_t(a), 0), want[b]) << "tile " << t << " byte " << b;
            }
            EXPECT_EQ(std::memcmp(s->iram + dda, want.data(), tile_bytes), 0) << "tile " << t;
        }
        // CDMA bit 7 ends the conversion: the same reads see the packed bytes again.
        chip.cpu_writes(0x2231, 0x80);
        EXPECT_EQ(s->conv1_active, 0);
        EXPECT_EQ(sa1_cpu_read(s, 0x41, uint16_t(sda + 1), 0), chip.bwram[sda + 1]);
    }
}

TEST(Sa1Units, ConversionOneStartsTilesWhereTheAddressCrossesATileBoundary) {
    // SDA half a 4-bit tile into BW-RAM: the read at SDA is mid-tile and converts nothing; the
    // read at the next multiple of 32 converts the tile that starts at SDA.
    Sa1Chip chip;
    Sa1* s = chip.s;
    const Bitmap bitmap(4, 8, 8, 7);
    const uint32_t sda = 0x2010;
    bitmap.store(chip.bwram, sda);
    std::memset(s->iram + 0x100, 0xCC, 32);
    chip.sa1_writes(0x2230, 0xB0);
    chip.cpu_writes(0x2231, 0x01);
    chip.cpu_writes(0x2232, uint8_t(sda));
    chip.cpu_writes(0x2233, uint8_t(sda >> 8));
    chip.cpu_writes(0x2234, 0);
    chip.cpu_writes(0x2235, 0x00);
    chip.cpu_writes(0x2236, 0x01);   // DDA $0100
    EXPECT_EQ(sa1_cpu_read(s, 0x40, uint16_t(sda), 0), 0xCC);
    EXPECT_EQ(s->iram[0x100 + 31], 0xCC) << "nothing converted yet";
    const std::vector<uint8_t> want = bitmap.tile(0, 0);
    EXPECT_EQ(sa1_cpu_read(s, 0x40, uint16_t(sda + 16), 0), want[0]);
    EXPECT_EQ(std::memcmp(s->iram + 0x100, want.data(), 32), 0);
}

// ---- character conversion type 2 -----------------------------------------------------------------

TEST(Sa1Units, ConversionTwoBuildsTwoTilesFromSixteenLines) {
    for (uint32_t depth : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "depth code " << depth);
        Sa1Chip chip;
        Sa1* s = chip.s;
        const uint32_t bits = 8 >> depth;
        const uint32_t tile_bytes = 8 * bits;
        // Sixteen lines of eight pixels; the bytes carry bits above the pixel size too, which
        // the conversion must leave out.
        Bitmap lines(8, 8, 16, 40 + depth);
        Bitmap pixels = lines;
        pixels.bits = bits;
        for (uint8_t& p : pixels.pixels) p = uint8_t(p & ((1u << bits) - 1));
        chip.sa1_writes(0x2230, 0xA0);   // DMA on, character conversion, type 2
        chip.sa1_writes(0x2231, uint8_t(depth));
        chip.sa1_writes(0x2235, 0x05);
        chip.sa1_writes(0x2236, 0x03);   // DDA $0305: the buffer is aligned down to 2T bytes
        const uint32_t base = 0x0305 & ~(2 * tile_bytes - 1);
        for (uint32_t y = 0; y < 16; y++) {
            const uint16_t half = (y & 1) ? 0x2248 : 0x2240;
            for (uint32_t x = 0; x < 8; x++) chip.sa1_writes(uint16_t(half + x), lines.at(x, y));
        }
        EXPECT_EQ(s->conv2_line, 0);
        const std::vector<uint8_t> first = pixels.tile(0, 0), second = pixels.tile(0, 8);
        EXPECT_EQ(std::memcmp(s->iram + base, first.data(), tile_bytes), 0);
        EXPECT_EQ(std::memcmp(s->iram + base + tile_bytes, second.data(), tile_bytes), 0);
        // DCNT with bit 7 clear starts the line count over.
        chip.sa1_writes(0x2247, 0);
        chip.sa1_writes(0x224F, 0);
        EXPECT_EQ(s->conv2_line, 2);
        chip.sa1_writes(0x2230, 0x20);
        EXPECT_EQ(s->conv2_line, 0);
        chip.sa1_writes(0x2247, 0xFF);
        EXPECT_EQ(s->conv2_line, 0) << "no line while DMA is off";
    }
}

// ---- arithmetic unit ------------------------------------------------------------------------------

uint64_t read_mr(Sa1Chip& chip) {
    uint64_t mr = 0;
    for (int i = 0; i < 5; i++) mr |= uint64_t(sa1_bus_read(chip.s, uint32_t(0x2306 + i))) << (8 * i);
    return mr;
}

void operands(Sa1Chip& chip, int16_t ma, int16_t mb) {
    chip.sa1_writes(0x2251, uint8_t(ma));
    chip.sa1_writes(0x2252, uint8_t(uint16_t(ma) >> 8));
    chip.sa1_writes(0x2253, uint8_t(mb));
    chip.sa1_writes(0x2254, uint8_t(uint16_t(mb) >> 8));
}

TEST(Sa1Units, MultiplyAndDivide) {
    struct Case {
        bool divide;
        int16_t ma, mb;
        uint64_t mr;
    };
    const Case cases[] = {
        {false, 3, 4, 12},
        {false, -3, 4, 0xFFFFFFF4},
        {false, -32768, -32768, 0x40000000},
        {false, 32767, -32768, 0xC0008000},
        {false, 0x1234, 0x0100, 0x123400},
        // Divide: MB unsigned, the remainder never negative; MR = remainder << 16 | quotient.
        {true, -7, 2, 0x1FFFC},
        {true, 7, 2, 0x10003},
        {true, 1000, 7, 0x6008E},
        {true, -1000, 7, 0x1FF71},
        {true, -32768, -1, 0x7FFFFFFF},   // MB $FFFF = 65535: -32768 = -1 x 65535 + 32767
        {true, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.divide ? "divide " : "multiply ") << c.ma << ", " << c.mb);
        if (c.divide && c.mb) {
            // The table's own check: quotient x divisor + remainder = dividend.
            const int32_t q = int16_t(uint16_t(c.mr));
            const int32_t r = int32_t(c.mr >> 16);
            EXPECT_EQ(q * int32_t(uint16_t(c.mb)) + r, c.ma);
        }
        Sa1Chip chip(32768, 0);
        chip.sa1_writes(0x2250, c.divide ? 1 : 0);
        operands(chip, c.ma, c.mb);
        EXPECT_EQ(read_mr(chip), c.mr);
        EXPECT_EQ(chip.s->regs.mb, 0) << "MB is used up";
        EXPECT_EQ(chip.s->regs.ma, c.divide ? 0 : c.ma);
    }
}

TEST(Sa1Units, CumulativeSumOverflowsBeyondFortyBits) {
    Sa1Chip chip(32768, 0);
    Sa1* s = chip.s;
    s->regs.mr = 0x1234;
    chip.sa1_writes(0x2250, 0x02);
    EXPECT_EQ(read_mr(chip), 0u) << "switching to sums clears MR";
    // 32767^2 a thousand and twenty-five times first passes 2^40.
    const int64_t square = 32767LL * 32767;
    int64_t sum = 0;
    for (int i = 1; i <= 1025; i++) {
        operands(chip, 32767, 32767);
        sum += square;
        ASSERT_EQ(sa1_bus_read(s, 0x230B), sum >= (1LL << 40) ? 0x80 : 0x00) << "sum " << i;
    }
    EXPECT_EQ(read_mr(chip), uint64_t(sum - (1LL << 40)));
    operands(chip, 2, 3);
    EXPECT_EQ(sa1_bus_read(s, 0x230B), 0x00) << "a sum back within 40 bits clears OF";
    EXPECT_EQ(read_mr(chip), uint64_t(sum - (1LL << 40) + 6));
    // Below zero: OF, and the two's complement low 40 bits.
    chip.sa1_writes(0x2250, 0x02);
    operands(chip, -1, 5);
    EXPECT_EQ(sa1_bus_read(s, 0x230B), 0x80);
    EXPECT_EQ(read_mr(chip), (1ull << 40) - 5);
}

// ---- bit reader -------------------------------------------------------------------------------

// The bits from `address` up as one little-endian string: bit n is bit n % 8 of byte n / 8.
uint8_t stream_byte(const std::vector<uint8_t>& memory, uint32_t bit) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 8; i++) v |= uint32_t((memory[(bit + i) / 8] >> ((bit + i) % 8)) & 1) << i;
    return uint8_t(v);
}

TEST(Sa1Units, BitReaderStepsThroughTheStream) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    std::mt19937 random(5);
    for (int i = 0; i < 64; i++) chip.bwram[0x100 + i] = uint8_t(random());
    chip.sa1_writes(0x2259, 0x00);
    chip.sa1_writes(0x225A, 0x01);
    chip.sa1_writes(0x225B, 0x40);   // VDA $400100: BW-RAM $0100
    chip.sa1_writes(0x2258, 0x85);   // 5 bits a step, auto-increment
    uint32_t bit = 0x100 * 8;
    const uint32_t vda_moves[] = {0, 1, 0};
    const uint32_t offsets[] = {5, 2, 7};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const uint32_t vda = s->regs.vda;
        EXPECT_EQ(sa1_bus_read(s, 0x230C), stream_byte(chip.bwram, bit)) << "$230C: the window, no step";
        EXPECT_EQ(s->regs.vda, vda);
        EXPECT_EQ(sa1_bus_read(s, 0x230D), stream_byte(chip.bwram, bit + 8)) << "$230D: the next byte, then a step";
        bit += 5;
        EXPECT_EQ(s->regs.vda - vda, vda_moves[i]);
        EXPECT_EQ(s->regs.bit_offset, offsets[i]);
    }
    // Without auto-increment a $230D read stays; a VBD write with bit 7 clear steps once (0
    // meaning 16 bits).
    chip.sa1_writes(0x2258, 0x03);
    bit += 3;
    EXPECT_EQ(sa1_bus_read(s, 0x230D), stream_byte(chip.bwram, bit + 8));
    EXPECT_EQ(sa1_bus_read(s, 0x230D), stream_byte(chip.bwram, bit + 8));
    chip.sa1_writes(0x2258, 0x00);
    bit += 16;
    EXPECT_EQ(sa1_bus_read(s, 0x230C), stream_byte(chip.bwram, bit));
    // VDA's high byte starts the offset over.
    chip.sa1_writes(0x225B, 0x40);
    EXPECT_EQ(s->regs.bit_offset, 0);
    EXPECT_EQ(sa1_bus_read(s, 0x230C), chip.bwram[s->regs.vda & 0xFFFF]);
}

TEST(Sa1Units, BitReaderSources) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    s->iram[0x120] = 0x21;
    s->iram[0x130] = 0x31;
    chip.bwram[2 * 8192 + 0x40] = 0x61;
    chip.bwram[0x34567] = 0x41;
    chip.cpu_writes(0x2224, 2);      // BMAPS page 2
    chip.sa1_writes(0x2225, 5);      // BMAP page 5: not what the bit reader uses
    chip.sa1_writes(0x220C, 0xAA);
    chip.sa1_writes(0x220D, 0xBB);
    chip.sa1_writes(0x2209, 0x10);   // SNV switched on: the bit reader still reads the ROM
    struct Case {
        uint32_t vda;
        uint8_t want;
    };
    const Case cases[] = {
        {0x00FFEA, chip.rom[0x7FEA]}, {0x818000, chip.rom[0x208000]}, {0xC12345, chip.rom[0x012345]},
        {0x434567, 0x41},             {0x006040, 0x61},               {0x800120, 0x21},
        {0x003130, 0x31},             {0x002400, 0xFF},               {0x500000, 0xFF},
        {0x604000, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vda);
        chip.sa1_writes(0x2259, uint8_t(c.vda));
        chip.sa1_writes(0x225A, uint8_t(c.vda >> 8));
        chip.sa1_writes(0x225B, uint8_t(c.vda >> 16));
        EXPECT_EQ(sa1_bus_read(s, 0x230C), c.want);
        EXPECT_EQ(sa1_side_read(s, c.vda), c.want);
    }
    const uint64_t waits = s->extra_cycles;
    sa1_bus_read(s, 0x230D);
    EXPECT_EQ(s->extra_cycles, waits) << "the bit reader's own reads cost no waits";
}

}  // namespace
