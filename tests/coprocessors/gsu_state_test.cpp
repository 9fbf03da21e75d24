// The GSU's state block: its layout, a round trip that resumes a program exactly, the clock
// anchor after a load, and restored fields that the chip cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coprocessors/gsu.h"
#include "coprocessors/support/gsu_fixture.h"
#include "base/savestate_stream.h"

namespace {

std::vector<uint8_t> save(SuperFx* g) {
    std::vector<uint8_t> out(kGsuStateSize + 8, 0xEE);
    StateStream w = savestate_stream_for_memory_write(out.data(), out.size());
    superfx_serialize(g, &w);
    EXPECT_FALSE(w.error);
    EXPECT_EQ(w.position, kGsuStateSize);
    out.resize(w.position);
    return out;
}

bool load(SuperFx* g, const std::vector<uint8_t>& bytes) {
    StateStream r = savestate_stream_for_memory_read(bytes.data(), bytes.size());
    superfx_serialize(g, &r);
    return !r.error;
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint64_t u64(const std::vector<uint8_t>& b, size_t at) { return u32(b, at) | uint64_t(u32(b, at + 4)) << 32; }

// A program that keeps the GSU busy for a long time and leaves a trace of how far it got:
// R1 counts loop passes, each pass stores R1 into RAM at R2 and moves R2 on (LOOP, STW, the
// ROM buffer and the cache all take part).
void busy_program(GsuChip& chip) {
    // $8000 IWT R12, #$4000; IWT R2, #$0000; IWT R14, #$8100; CACHE; MOVE R13, R15
    // loop: INC R1; FROM R1; STW (R2); INC R2; INC R2; GETB (R0 = ROM byte); INC R14; LOOP; NOP
    chip.code(hex_bytes("FC 00 40 F2 00 00 FE 00 81 02 2F 1D "
                        "D1 B1 32 D2 D2 EF DE 3C 01 00 01"));
    for (int i = 0; i < 0x100; i++) chip.rom[0x100 + i] = uint8_t(i * 3);
}

TEST(GsuState, LayoutOfTheBlock) {
    GsuChip chip;
    SuperFx* g = chip.g;
    g->r[3].value = 0x1234;
    g->r[3].written = 1;
    g->r[15].value = 0xBEEF;
    g->sfr = 0x8161;
    g->pbr = 0x12, g->rombr = 0x34, g->rambr = 1;
    g->cbr = 0x5670;
    g->scbr = 0x21, g->scmr = 0x2D, g->colr = 0x9A, g->por = 0x13, g->bramr = 1, g->cfgr = 0xA0, g->clsr = 1;
    g->pipeline = 0xD7;
    g->last_ram_address = 0xCAFE;
    g->source = 5, g->destination = 9;
    g->rom_buffer_countdown = 4, g->rom_buffer = 0x77;
    g->ram_write_countdown = 3, g->ram_write_address = 0x4321, g->ram_write_byte = 0x88;
    g->cache[0] = 0x11, g->cache[511] = 0x22;
    g->cache_valid[0] = 1, g->cache_valid[31] = 1;
    g->pixel[0] = {0x0123, 0x81, {1, 2, 3, 4, 5, 6, 7, 8}};
    g->pixel[1] = {0x1FFF, 0xFF, {9, 10, 11, 12, 13, 14, 15, 16}};
    g->last_master_clock = 0x0102030405060708ull;
    g->budget = -42;
    g->irq_line = 1;
    std::vector<uint8_t> b = save(g);
    ASSERT_EQ(b.size(), 696u);
    EXPECT_EQ(b[12] | b[13] << 8, 0x1234);
    EXPECT_EQ(b[14], 1);
    EXPECT_EQ(b[60] | b[61] << 8, 0xBEEF);
    EXPECT_EQ(b[64] | b[65] << 8, 0x8161);
    EXPECT_EQ(b[66], 0x12);
    EXPECT_EQ(b[67], 0x34);
    EXPECT_EQ(b[68], 1);
    EXPECT_EQ(b[70] | b[71] << 8, 0x5670);
    const uint8_t regs[8] = {0x21, 0x2D, 0x9A, 0x13, 1, kGsuVersion, 0xA0, 1};
    EXPECT_EQ(std::memcmp(&b[72], regs, 8), 0);
    EXPECT_EQ(b[80], 0xD7);
    EXPECT_EQ(b[82] | b[83] << 8, 0xCAFE);
    EXPECT_EQ(b[84], 5);
    EXPECT_EQ(b[85], 9);
    EXPECT_EQ(u32(b, 88), 4u);
    EXPECT_EQ(b[92], 0x77);
    EXPECT_EQ(u32(b, 96), 3u);
    EXPECT_EQ(b[100] | b[101] << 8, 0x4321);
    EXPECT_EQ(b[102], 0x88);
    EXPECT_EQ(b[103], 0x11);
    EXPECT_EQ(b[103 + 511], 0x22);
    EXPECT_EQ(b[615], 1);
    EXPECT_EQ(b[615 + 31], 1);
    EXPECT_EQ(b[648] | b[649] << 8, 0x0123);
    EXPECT_EQ(b[650], 0x81);
    EXPECT_EQ(b[651], 1);
    EXPECT_EQ(b[658], 8);
    EXPECT_EQ(b[660] | b[661] << 8, 0x1FFF);
    EXPECT_EQ(b[662], 0xFF);
    EXPECT_EQ(b[670], 16);
    EXPECT_EQ(u64(b, 672), 0x0102030405060708ull);
    EXPECT_EQ(int64_t(u64(b, 680)), -42);
    EXPECT_EQ(b[688], 1);
    for (size_t zero : {size_t(15), size_t(63), size_t(69), size_t(81), size_t(86), size_t(87), size_t(93),
                        size_t(95), size_t(647), size_t(659), size_t(671), size_t(689), size_t(695)})
        EXPECT_EQ(b[zero], 0) << "offset " << zero;
}

TEST(GsuState, MidProgramRoundTripResumesExactly) {
    GsuChip a;
    busy_program(a);
    a.start(0x8000);
    a.clock = 100000;
    superfx_run_to(a.g, a.clock);
    ASSERT_TRUE(a.flag(kGsuSfrGo)) << "still running at the save";
    std::vector<uint8_t> state = save(a.g);
    std::vector<uint8_t> ram_at_save = a.ram;

    // The original runs on in uneven catch-ups.
    for (uint64_t t : {100007ull, 100500ull, 163333ull, 250000ull}) superfx_run_to(a.g, t);
    const std::vector<uint8_t> after = save(a.g);

    // A second chip over a copy of the RAM, loaded at the same clock, runs the same catch-ups.
    GsuChip b;
    busy_program(b);
    b.ram = ram_at_save;
    b.g->ram = b.ram.data();
    ASSERT_TRUE(load(b.g, state));
    EXPECT_EQ(save(b.g), state) << "the block reads back as it was saved";
    EXPECT_EQ(b.g->current_pc, uint32_t(b.g->pbr) << 16 | uint16_t(b.g->r[15].value - 1));
    for (uint64_t t : {100007ull, 100500ull, 163333ull, 250000ull}) superfx_run_to(b.g, t);
    EXPECT_EQ(save(b.g), after);
    EXPECT_EQ(b.ram, a.ram);
}

TEST(GsuState, ALoadFromAnotherTimeLineDoesNotSpendTheGap) {
    GsuChip a;
    busy_program(a);
    a.start(0x8000);
    superfx_run_to(a.g, 50000);
    std::vector<uint8_t> state = save(a.g);
    const uint16_t passes_at_save = a.reg(1);
    superfx_run_to(a.g, 60000);
    const uint16_t passes_in_10000 = uint16_t(a.reg(1) - passes_at_save);
    ASSERT_GT(passes_in_10000, 10);

    for (uint64_t now : {900000000ull, 10000ull}) {
        SCOPED_TRACE(now);
        GsuChip b;
        busy_program(b);
        superfx_run_to(b.g, now);
        ASSERT_TRUE(load(b.g, state));
        // The first catch-up after the load counts from its own clock; the one after it
        // spends the 10000 cycles since then, as the original did.
        superfx_run_to(b.g, now + 1);
        EXPECT_EQ(b.reg(1), passes_at_save) << "no time passed yet";
        superfx_run_to(b.g, now + 10001);
        EXPECT_EQ(b.reg(1), a.reg(1)) << "10000 cycles of work, not the whole gap";
    }
}

TEST(GsuState, LoadedRegisterIndexesAreMasked) {
    GsuChip chip;
    std::vector<uint8_t> b = save(chip.g);
    b[84] = 0xF3;
    b[85] = 0xFF;
    ASSERT_TRUE(load(chip.g, b));
    EXPECT_EQ(chip.g->source, 3);
    EXPECT_EQ(chip.g->destination, 15);
    char detail[96];
    EXPECT_EQ(superfx_state_fault(chip.g, detail, sizeof detail), nullptr);
}

TEST(GsuState, FieldsTheChipCannotHoldAreReported) {
    struct Case {
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* names;   // part of the message
    };
    const Case cases[] = {
        {2, {2}, "R0 written"},
        {66, {0x80}, "PBR"},
        {67, {0x80}, "ROMBR"},
        {68, {2}, "RAMBR"},
        {70, {0x08}, "CBR"},
        {73, {0x40}, "SCMR"},
        {75, {0x20}, "POR"},
        {76, {2}, "BRAMR"},
        {78, {0x01}, "CFGR"},
        {79, {2}, "CLSR"},
        {88, {7}, "ROM-buffer countdown"},
        {96, {0, 0, 0, 0x80}, "RAM-write countdown"},
        {615 + 4, {2}, "cache line 4"},
        {648, {0x00, 0x20}, "pixel cache 0"},
        {680, {0, 0, 0, 0x10}, "budget"},
        {680, {0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "budget"},
        {688, {2}, "IRQ line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        GsuChip chip;
        std::vector<uint8_t> b = save(chip.g);
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + long(c.offset));
        ASSERT_TRUE(load(chip.g, b));
        char detail[96];
        const char* fault = superfx_state_fault(chip.g, detail, sizeof detail);
        ASSERT_NE(fault, nullptr);
        EXPECT_NE(std::string(fault).find(c.names), std::string::npos) << fault;
    }
    GsuChip chip;
    char detail[96];
    chip.g->pixel[1].position = 0xFFFF;
    chip.g->budget = -300;
    EXPECT_EQ(superfx_state_fault(chip.g, detail, sizeof detail), nullptr) << "the values a running chip holds";
}

TEST(GsuState, CountingAndFailedStreamsLeaveTheChipAlone) {
    GsuChip chip;
    chip.g->r[5].value = 0x5555;
    std::vector<uint8_t> before = save(chip.g);
    std::vector<uint8_t> other(kGsuStateSize, 0x11);
    StateStream count = savestate_stream_for_count(other.data(), other.size());
    superfx_serialize(chip.g, &count);
    EXPECT_FALSE(count.error);
    EXPECT_EQ(count.position, kGsuStateSize);
    EXPECT_EQ(save(chip.g), before);
    EXPECT_EQ(chip.g->anchor_pending, 0);
    StateStream shortened = savestate_stream_for_memory_read(other.data(), 100);
    superfx_serialize(chip.g, &shortened);
    EXPECT_TRUE(shortened.error);
    EXPECT_EQ(save(chip.g), before);
}

}  // namespace
