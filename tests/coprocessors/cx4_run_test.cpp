// The CX4's run loop against the master clock: idle time is dropped, programs run from the
// cache pages (loads and their cost, running on from page 0 into page 1, the end of page 1,
// locked pages), DMA with its cost and the lock that a stop clears, suspensions, and the state
// block: its layout, a round trip in the middle of a program, and damaged fields.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "coprocessors/support/cx4_fixture.h"
#include "base/savestate_stream.h"

namespace {

constexpr uint32_t kProgram = 0x018000;   // ROM address of the test programs

std::vector<uint8_t> save(Cx4* x) {
    std::vector<uint8_t> bytes(kCx4StateSize);
    StateStream out = savestate_stream_for_memory_write(bytes.data(), bytes.size());
    cx4_serialize(x, &out);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.position, bytes.size());
    return bytes;
}

void load(Cx4* x, const std::vector<uint8_t>& bytes) {
    StateStream in = savestate_stream_for_memory_read(bytes.data(), bytes.size());
    cx4_serialize(x, &in);
    ASSERT_FALSE(in.error);
    EXPECT_EQ(in.position, bytes.size());
}

// A page of source: the lines given, then "nop" up to 256 words.
std::string page(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    for (size_t i = lines.size(); i < kCx4PageWords; i++) text += "nop\n";
    return text;
}

TEST(Cx4Run, IdleTimeIsDroppedAndRunningTimeCounts) {
    // After reset both pages claim ROM address 0, so a program started at PB 0 with cache base
    // 0 runs the zeroed cache without a load: one no-op, one cycle, one word on.
    Cx4Chip chip;
    Cx4* x = chip.x;
    // 5369318 master cycles are exactly 5000000 chip cycles: no remainder carries on.
    const uint64_t m0 = 5369318;
    cx4_run_to(x, m0);
    EXPECT_EQ(x->budget, 0) << "a halted, idle chip banks no time";
    EXPECT_EQ(x->clock_remainder, 0u);
    EXPECT_EQ(x->last_master_clock, m0);
    chip.start(0x000000);
    cx4_run_to(x, m0 + 107);   // 107 master cycles are 99.6 chip cycles
    EXPECT_EQ(x->pc, 99);
    EXPECT_EQ(x->halt, 0);
    EXPECT_EQ(x->page_address[0], 0u);
    EXPECT_EQ(x->cache[0][5], 0) << "nothing was loaded";
    cx4_run_to(x, m0 + 107 + 1);   // the remainder carries: 100.5 in all
    EXPECT_EQ(x->pc, 100);
    cx4_run_to(x, 100);            // an earlier clock runs nothing and counts from there
    EXPECT_EQ(x->pc, 100);
    EXPECT_EQ(x->last_master_clock, 100u);
}

TEST(Cx4Run, CacheLoadCostsEveryWordItsWaits) {
    // The first instruction of a program in ROM loads its page: 256 words, each costing the ROM
    // wait + 1 once. The second instruction then runs after that, plus one cycle per fetch.
    for (uint8_t wait : {0, 3, 7}) {
        SCOPED_TRACE(testing::Message() << "ROM wait " << int(wait));
        Cx4Chip chip;
        chip.put_program(kProgram, page({}));
        chip.poke(0x7F50, uint8_t(wait << 4));
        chip.start(kProgram);
        const int64_t n = chip.cycles_until([&] { return chip.x->pc == 2; });
        EXPECT_EQ(n, 256 * (wait + 1) + 2);
        EXPECT_EQ(chip.x->page_address[1], kProgram) << "loaded into the other page";
        EXPECT_EQ(chip.x->cache_page, 1);
    }
}

TEST(Cx4Run, AnS_CpuPreloadLetsTheProgramStartWithoutALoad) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    chip.put_program(kProgram, page({"ld a, #$42", "halt"}));
    chip.poke(0x7F49, uint8_t(kProgram));
    chip.poke(0x7F4A, uint8_t(kProgram >> 8));
    chip.poke(0x7F4B, uint8_t(kProgram >> 16));
    chip.poke(0x7F48, 0);
    EXPECT_EQ(chip.peek(0x7F5E) & 0xC0, 0xC0) << "busy while the load waits";
    chip.give(1);
    EXPECT_FALSE(cx4_is_busy(x));
    EXPECT_EQ(x->halt, 1) << "a preload does not start anything";
    EXPECT_EQ(x->page_address[1], kProgram);
    EXPECT_EQ(x->cache[1][0], 0x6442);
    x->budget = 0;
    chip.start(kProgram);
    EXPECT_EQ(chip.cycles_until([&] { return x->halt == 1; }), 2) << "two fetches, no load";
    EXPECT_EQ(x->a, 0x42u);
}

// Has the S-CPU preload the program into page 0: $7F48 = 1 makes page 1 current, and a load
// goes into the other page. (A program started without a preload lands in page 1, since page 0
// is current after a reset.)
void preload_into_page0(Cx4Chip& chip, uint32_t address) {
    chip.poke(0x7F49, uint8_t(address));
    chip.poke(0x7F4A, uint8_t(address >> 8));
    chip.poke(0x7F4B, uint8_t(address >> 16));
    chip.poke(0x7F48, 1);
    chip.give(1);
    ASSERT_EQ(chip.x->cache_page, 0);
    ASSERT_EQ(chip.x->page_address[0], address);
}

TEST(Cx4Run, PageZeroRunsOnIntoPageOneAtP) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    chip.put_program(kProgram, page({"ld p, #3"}));
    chip.put_program(kProgram + 3 * 512, page({"ld a, #$5A", "halt"}));
    preload_into_page0(chip, kProgram);
    chip.start(kProgram);
    ASSERT_TRUE(chip.run_until_halt());
    EXPECT_EQ(x->a, 0x5Au);
    EXPECT_EQ(x->pb, 3);
    EXPECT_EQ(x->cache_page, 1);
    EXPECT_EQ(x->page_address[1], kProgram + 3 * 512);
    EXPECT_EQ(x->pc, 2);
    EXPECT_TRUE(cx4_irq_pending(x)) << "halt raises the IRQ";
    EXPECT_EQ(chip.peek(0x7F5E), 0x02) << "I set, neither running nor busy";
}

TEST(Cx4Run, TheEndOfPageOneHalts) {
    struct Case {
        const char* what;
        uint8_t locks;       // $7F4C before the start
        uint8_t irq_off;     // $7F51
        uint16_t pb_after;
        uint8_t page_after;
    };
    const Case cases[] = {
        {"past page 1", 0, 0, 1, 1},
        {"page 1 locked", 2, 0, 0, 0},
        {"IRQs disabled", 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cx4Chip chip;
        Cx4* x = chip.x;
        chip.put_program(kProgram, page({"ld p, #1"}));
        chip.put_program(kProgram + 512, page({}));
        chip.poke(0x7F4C, c.locks);
        chip.poke(0x7F51, c.irq_off);
        preload_into_page0(chip, kProgram);
        chip.start(kProgram);
        ASSERT_TRUE(chip.run_until_halt());
        EXPECT_EQ(x->pc, 0);
        EXPECT_EQ(x->pb, c.pb_after);
        EXPECT_EQ(x->cache_page, c.page_after);
        EXPECT_EQ(cx4_irq_pending(x), !c.irq_off);
        EXPECT_EQ(x->i, !c.irq_off);
    }
}

TEST(Cx4Run, BothPagesLockedAndNeitherHoldsTheProgram) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    chip.put_program(kProgram, page({"ld a, #1"}));
    chip.poke(0x7F4C, 3);
    chip.start(kProgram);
    chip.give(1);
    EXPECT_EQ(x->halt, 1);
    EXPECT_TRUE(cx4_irq_pending(x));
    EXPECT_EQ(x->a, 0u) << "nothing ran";
    // Locked pages still serve the address they hold.
    x->page_address[0] = kProgram;
    std::memcpy(x->cache[0], chip.rom.data() + cx4_test_rom_offset(kProgram), 512);
    chip.poke(0x7F51, 1);
    chip.start(kProgram);
    ASSERT_TRUE(chip.run_until_halt());
    EXPECT_EQ(x->a, 1u);
}

TEST(Cx4Run, DmaCopiesAndCosts) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    const uint32_t source = 0x02A000;
    auto set = [&](uint32_t from, uint32_t to, uint16_t length) {
        for (int b = 0; b < 3; b++) chip.poke(uint16_t(0x7F40 + b), uint8_t(from >> (8 * b)));
        chip.poke(0x7F43, uint8_t(length));
        chip.poke(0x7F44, uint8_t(length >> 8));
        for (int b = 0; b < 3; b++) chip.poke(uint16_t(0x7F45 + b), uint8_t(to >> (8 * b)));
    };
    // ROM to data RAM: per byte the ROM's wait + 1 and the RAM's 1.
    set(source, 0x006100, 300);
    EXPECT_TRUE(cx4_is_busy(x));
    const int64_t n = chip.cycles_until([&] { return !cx4_is_busy(x); });
    EXPECT_EQ(n, 1) << "the whole DMA runs in one step of the loop";
    EXPECT_EQ(x->budget, 1 - 300 * (4 + 1));
    for (int i = 0; i < 300; i++) ASSERT_EQ(x->ram[0x100 + i], chip.rom[cx4_test_rom_offset(source + i)]) << i;
    EXPECT_EQ(x->halt, 1);

    // Length 0 clears the request at once.
    x->budget = 0;
    set(source, 0x006000, 0);
    chip.give(1);
    EXPECT_FALSE(cx4_is_busy(x));
    EXPECT_EQ(x->budget, 0) << "burned while halted";
}

TEST(Cx4Run, DmaBetweenTwoRomAddressesLocksUntilStopped) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    for (int b = 0; b < 3; b++) chip.poke(uint16_t(0x7F40 + b), uint8_t(0x028000 >> (8 * b)));
    chip.poke(0x7F43, 4);
    chip.poke(0x7F44, 0);
    for (int b = 0; b < 3; b++) chip.poke(uint16_t(0x7F45 + b), uint8_t(0x038000 >> (8 * b)));
    chip.give(1000);
    EXPECT_EQ(x->lock, 1);
    EXPECT_TRUE(cx4_is_busy(x)) << "the DMA stays requested";
    EXPECT_EQ(chip.peek(0x7F5E) & 0x80, 0x80);
    EXPECT_LE(x->budget, 0) << "a locked chip spends its cycles";
    chip.give(1000);
    EXPECT_EQ(x->lock, 1);

    // A stop clears the lock; the DMA then runs again with the registers as they are now.
    chip.poke(0x7F53, 0);
    chip.poke(0x7F45, 0x00);
    chip.poke(0x7F46, 0x60);
    chip.poke(0x7F47, 0x00);
    chip.give(100);
    EXPECT_EQ(x->lock, 0);
    EXPECT_FALSE(cx4_is_busy(x));
    for (int i = 0; i < 4; i++) EXPECT_EQ(x->ram[i], chip.rom[cx4_test_rom_offset(0x028000 + i)]) << i;
}

TEST(Cx4Run, SuspensionsHoldTheProgram) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    chip.start(0x000000);   // the zeroed page: a no-op a cycle
    chip.give(10);
    EXPECT_EQ(x->pc, 10);
    chip.poke(0x7F56, 0);   // 32 cycles
    chip.give(1);
    EXPECT_EQ(x->suspend_active, 0) << "a timed suspension ends as it is spent";
    EXPECT_EQ(x->pc, 10);
    EXPECT_EQ(chip.cycles_until([&] { return x->pc == 11; }), 32);
    chip.poke(0x7F55, 0);   // until resumed
    chip.give(5000);
    EXPECT_EQ(x->pc, 11);
    EXPECT_EQ(chip.peek(0x7F5E) & 0x41, 0x41) << "suspended and running";
    chip.poke(0x7F5D, 0);
    chip.give(3);
    EXPECT_EQ(x->pc, 14);
}

TEST(Cx4Run, BusAccessesCompleteWhileTheProgramRuns) {
    // The read started through $2E lands in MDR once ROM wait + 1 cycles have passed, also
    // while later instructions run; WAIT sits out the rest.
    Cx4Chip chip;
    Cx4* x = chip.x;
    const uint32_t at = 0x038456;
    chip.put_program(kProgram, page({
        "ld mar, r3",
        "ld a, busrom",        // 8 cycles from here
        "ld a, mdr",           // 1 spent: not there yet
        "st r0, a",
        "nop", "nop", "nop", "nop", "nop",
        "ld a, mdr",           // its fetch is the 8th cycle: there
        "st r1, a",
        "incmar",
        "ld a, busrom",
        "wait",
        "ld a, mdr",
        "st r2, a",
        "halt",
    }));
    chip.set_gpr(3, at);
    chip.set_gpr(0, 0xFFFFFF);
    chip.poke(0x7F50, 0x70);   // ROM wait 7: 8 cycles an access
    chip.start(kProgram);
    ASSERT_TRUE(chip.run_until_halt());
    EXPECT_EQ(x->gpr[0], 0u);
    EXPECT_EQ(x->gpr[1], chip.rom[cx4_test_rom_offset(at)]);
    EXPECT_EQ(x->gpr[2], chip.rom[cx4_test_rom_offset(at + 1)]);
}

// ---- the state block ----------------------------------------------------------------------------

TEST(Cx4State, LayoutOfTheBlock) {
    Cx4Chip chip;
    Cx4* x = chip.x;
    x->cache[0][0] = 0x1234;
    x->cache[1][255] = 0xABCD;
    x->ram[0] = 0x11;
    x->ram[3071] = 0x22;
    x->pb = 0x7123;
    x->pc = 0x45;
    x->n = 1, x->z = 0, x->c = 1, x->v = 0, x->i = 1;
    x->a = 0x010203;
    x->p = 0x0405;
    x->mul = 0xA1A2A3A4A5A6ull;
    x->mdr = 0x060708;
    x->rom_reg = 0x090A0B;
    x->ram_reg = 0x0C0D0E;
    x->mar = 0x0F1011;
    x->dpr = 0x000BFF;
    for (int g = 0; g < 16; g++) x->gpr[g] = uint32_t(0x100000 * g + g);
    x->lock = 1, x->halt = 0, x->irq_disable = 1, x->single_rom = 0;
    for (int v = 0; v < 32; v++) x->vectors[v] = uint8_t(0xE0 + v);
    x->rom_wait = 5, x->ram_wait = 6;
    x->suspend_active = 1, x->suspend_duration = 224;
    x->cache_load_requested = 1, x->cache_page = 1;
    x->page_locked[0] = 0, x->page_locked[1] = 1;
    x->page_address[0] = 0x018000, x->page_address[1] = 0x028200;
    x->cache_base = 0x3F8000;
    x->cache_pb = 0x0102;
    x->cache_pc = 0x33;
    x->dma_requested = 1;
    x->dma_source = 0xC01234, x->dma_target = 0x006000, x->dma_length = 0xFFFE;
    x->bus_pending = 1, x->bus_read = 1, x->bus_write = 0, x->bus_cycles = 7;
    x->bus_address = 0x700123;
    for (int s = 0; s < 8; s++) x->stack[s] = uint32_t(0x7F0000 + s);
    x->irq_line = 1;
    x->budget = -123456789;
    x->clock_remainder = 21477271;
    const std::vector<uint8_t> b = save(x);
    ASSERT_EQ(b.size(), 4337u);

    auto le = [&](size_t at, int size) {
        uint64_t v = 0;
        for (int i = 0; i < size; i++) v |= uint64_t(b[at + i]) << (8 * i);
        return v;
    };
    struct Field {
        size_t offset;
        int size;
        uint64_t value;
        const char* name;
    };
    const Field fields[] = {
        {0, 2, 0x1234, "cache page 0 word 0"},   {1022, 2, 0xABCD, "cache page 1 word 255"},
        {1024, 1, 0x11, "data RAM 0"},           {4095, 1, 0x22, "data RAM 3071"},
        {4096, 2, 0x7123, "PB"},                 {4098, 1, 0x45, "PC"},
        {4099, 5, 0x0100010001ull, "N Z C V I"}, {4104, 4, 0x010203, "A"},
        {4108, 2, 0x0405, "P"},                  {4110, 2, 0, "zero"},
        {4112, 8, 0xA1A2A3A4A5A6ull, "MUL"},     {4120, 4, 0x060708, "MDR"},
        {4124, 4, 0x090A0B, "ROM register"},     {4128, 4, 0x0C0D0E, "RAM register"},
        {4132, 4, 0x0F1011, "MAR"},              {4136, 4, 0x000BFF, "DPR"},
        {4140, 4, 0x000000, "GPR 0"},            {4200, 4, 0xF0000F, "GPR 15"},
        {4204, 4, 0, "zero"},                    {4208, 4, 0x00010001, "lock halt irq-off single-ROM"},
        {4212, 1, 0xE0, "vector 0"},             {4243, 1, 0xFF, "vector 31"},
        {4244, 2, 0x0605, "ROM and RAM waits"},  {4246, 2, 0xE001, "suspend and its duration"},
        {4248, 2, 0x0101, "load request, page"}, {4250, 2, 0x0100, "page locks"},
        {4252, 4, 0x018000, "page 0 holds"},     {4256, 4, 0x028200, "page 1 holds"},
        {4260, 4, 0x3F8000, "cache base"},       {4264, 2, 0x0102, "cache PB"},
        {4266, 1, 0x33, "cache PC"},             {4267, 1, 0, "zero"},
        {4268, 4, 0x000001, "DMA requested"},    {4272, 4, 0xC01234, "DMA source"},
        {4276, 4, 0x006000, "DMA target"},       {4280, 4, 0xFFFE, "DMA length"},
        {4284, 4, 0x07000101, "bus access"},     {4288, 4, 0x700123, "bus address"},
        {4292, 4, 0x7F0000, "stack 0"},          {4320, 4, 0x7F0007, "stack 7"},
        {4324, 1, 1, "IRQ line"},                {4325, 8, uint64_t(int64_t(-123456789)), "budget"},
        {4333, 4, 21477271, "clock remainder"},
    };
    for (const Field& f : fields) EXPECT_EQ(le(f.offset, f.size), f.value) << f.name << " at " << f.offset;
}

TEST(Cx4State, RoundTripInTheMiddleOfAProgram) {
    // A program that loops with bus reads, data-RAM stores, calls and the multiplier; a state
    // taken while it runs (a bus access in flight, time banked) and loaded into a second chip
    // must carry on exactly as the first.
    const std::string program = page({
        "ld p, #0",
        "ld a, #200",
        "st r0, a",            // passes left
        "loop:",
        "ld mar, r1",
        "ld a, busrom",        // a read in flight across the next instructions
        "call step",
        "wait",
        "ld a, mdr",
        "add a, r2",
        "st r2, a",
        "ld a, r0",
        "sub a, #1",
        "st r0, a",
        "skipz 1",
        "jmp loop",
        "halt",
        "step:",
        "ld a, r1",
        "add a, #7",
        "st r1, a",
        "mul r2",
        "ld a, mull",
        "st ram, a",
        "ld a, r0",
        "stram 0, [a]",
        "ret",
    });
    Cx4Chip first, second;
    for (Cx4Chip* c : {&first, &second}) {
        c->put_program(kProgram, program);
        c->set_gpr(1, 0x028000);
        c->start(kProgram);
    }
    first.give(1800);   // into the loop, a few passes done
    // Then to a point with a bus access in flight and the chip ahead of the clock.
    ASSERT_GE(first.cycles_until([&] { return first.x->bus_pending && first.x->budget < 0; }, 100), 0);
    second.give(1);     // the second chip's own history differs before the load
    ASSERT_EQ(first.x->halt, 0);
    const std::vector<uint8_t> state = save(first.x);
    load(second.x, state);
    cx4_resume_at(second.x, first.master);
    second.master = first.master;
    for (int step = 0; step < 40; step++) {
        first.give(97);
        second.give(97);
        ASSERT_EQ(save(first.x), save(second.x)) << "after step " << step;
    }
    ASSERT_TRUE(first.run_until_halt());
    ASSERT_TRUE(second.run_until_halt());
    EXPECT_EQ(first.x->gpr[2], second.x->gpr[2]);
    EXPECT_EQ(first.x->gpr[0], 0u);
}

TEST(Cx4State, AFirstCatchUpFarPastTheResumePointStartsCountingThere) {
    // A loaded chip resumed at master clock r: a first catch-up within two frames of r runs the
    // time since r; one further away (the state came without its clock) runs nothing of the gap.
    for (uint64_t gap : {uint64_t(200), uint64_t(3 * 1364 * 262)}) {
        SCOPED_TRACE(testing::Message() << "gap " << gap);
        const bool near = gap == 200;
        Cx4Chip chip;
        Cx4* x = chip.x;
        chip.start(0x000000);   // the zeroed page: one word a cycle
        const std::vector<uint8_t> state = save(x);
        load(x, state);
        const uint64_t r = 50000000;
        cx4_resume_at(x, r);
        cx4_run_to(x, r + gap);
        EXPECT_EQ(x->pc, near ? 186 : 0) << "200 master cycles are 186.2 chip cycles";
        cx4_run_to(x, r + gap + 50);
        EXPECT_EQ(x->pc, near ? 186 + 46 : 46) << "counting goes on from the catch-up";
    }
}

TEST(Cx4State, DamagedFieldsAreKeptInRange) {
    // A state is outside input: a cache page beyond 1 would index past the two pages, a
    // budget near the top of its range would keep the catch-up loop busy for ages, and every
    // other field has a width the chip relies on.
    Cx4Chip chip;
    std::vector<uint8_t> b = save(chip.x);
    auto put = [&](size_t at, int size, uint64_t v) {
        for (int i = 0; i < size; i++) b[at + i] = uint8_t(v >> (8 * i));
    };
    put(4249, 1, 7);                                                   // cache page
    put(4096, 2, 0xFFFF);                                              // PB
    for (int f = 0; f < 5; f++) put(4099 + f, 1, 0x80);                // flags
    put(4104, 4, 0xFFFFFFFF);                                          // A
    put(4108, 2, 0xFFFF);                                              // P
    put(4112, 8, ~0ull);                                               // MUL
    for (int r = 0; r < 5; r++) put(4120 + 4 * r, 4, 0xFFFFFFFF);      // MDR ROM RAM MAR DPR
    for (int g = 0; g < 16; g++) put(4140 + 4 * g, 4, 0xFFFFFFFF);     // GPRs
    put(4208, 4, 0x02020202);                                          // lock halt irq-off single
    put(4244, 2, 0xFFFF);                                              // waits
    put(4250, 2, 0x0505);                                              // page locks
    put(4252, 8, ~0ull);                                               // page addresses
    put(4260, 4, 0xFFFFFFFF);                                          // cache base
    put(4264, 2, 0xFFFF);                                              // cache PB
    put(4272, 8, ~0ull);                                               // DMA source and target
    put(4284, 4, 0xFF030303);                                          // bus access, 255 cycles
    put(4288, 4, 0xFFFFFFFF);                                          // bus address
    for (int s = 0; s < 8; s++) put(4292 + 4 * s, 4, 0xFFFFFFFF);      // stack
    put(4324, 1, 9);                                                   // IRQ line
    put(4325, 8, uint64_t(std::numeric_limits<int64_t>::max()));       // budget
    put(4333, 4, 0xFFFFFFFF);                                          // clock remainder
    Cx4* x = chip.x;
    load(x, b);
    EXPECT_EQ(x->cache_page, 1);
    EXPECT_EQ(x->pb, 0x7FFF);
    EXPECT_EQ(x->n + x->z + x->c + x->v + x->i, 5);
    EXPECT_EQ(x->a, 0xFFFFFFu);
    EXPECT_EQ(x->p, 0x7FFF);
    EXPECT_EQ(x->mul, 0xFFFFFFFFFFFFull);
    EXPECT_EQ(x->mdr | x->rom_reg | x->ram_reg | x->mar | x->dpr, 0xFFFFFFu);
    for (uint32_t g : x->gpr) EXPECT_EQ(g, 0xFFFFFFu);
    EXPECT_EQ(x->lock + x->halt + x->irq_disable + x->single_rom, 4);
    EXPECT_EQ(x->rom_wait, 7);
    EXPECT_EQ(x->ram_wait, 7);
    EXPECT_EQ(x->page_locked[0] + x->page_locked[1], 2);
    EXPECT_EQ(x->page_address[0] | x->page_address[1] | x->cache_base | x->bus_address, 0xFFFFFFu);
    EXPECT_EQ(x->dma_source | x->dma_target, 0xFFFFFFu);
    EXPECT_EQ(x->cache_pb, 0x7FFF);
    EXPECT_LE(x->bus_cycles, 8);
    for (uint32_t s : x->stack) EXPECT_EQ(s, 0x7FFFFFu);
    EXPECT_EQ(x->irq_line, 1);
    EXPECT_LE(x->budget, 0);
    EXPECT_LT(x->clock_remainder, kCx4MasterHz);

    // The chip runs on from there (page 1 at PB $7FFF) without reaching outside its memories.
    x->lock = 0;
    x->dma_requested = x->cache_load_requested = 0;
    x->suspend_active = 0;
    x->halt = 0;
    x->page_locked[0] = x->page_locked[1] = 0;
    cx4_run_to(x, 1000000);
    chip.master = 1000000;
    chip.give(5000);
    SUCCEED();
}

TEST(Cx4State, AConsoleResetDropsTheGap) {
    // After a reset the chip's clock is 0 while the master clock runs on; the halted chip
    // drops the whole gap at its first catch-up.
    Cx4Chip chip;
    Cx4* x = chip.x;
    chip.start(0x000000);
    cx4_run_to(x, 1000);
    cx4_reset(x);
    EXPECT_EQ(x->halt, 1);
    EXPECT_EQ(x->single_rom, 1);
    EXPECT_EQ(x->rom_wait, 3);
    EXPECT_EQ(x->ram_wait, 3);
    EXPECT_EQ(x->data_rom[1], 0x800000u) << "the data ROM survives a reset";
    cx4_run_to(x, 4000000000000ull);   // about two days of master clock
    EXPECT_EQ(x->budget, 0);
    EXPECT_EQ(x->last_master_clock, 4000000000000ull);
}

}  // namespace
