// The GSU record: the S-CPU window, the cost of each kind of step, the catch-up and its
// budget, the STOP IRQ and the start trace.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "coprocessors/gsu.h"
#include "coprocessors/support/gsu_fixture.h"

namespace {

// Creation returns null for a ROM or RAM size that is not a power of two, but a null RAM of size 0
// is accepted.
TEST(Gsu, CreateRefusesSizesThatAreNotPowersOfTwo) {
    // Each refusal has one cause: 0x18000 bytes of ROM come with a good RAM size, then 0x6000
    // bytes of RAM come with a good ROM size.
    std::vector<uint8_t> rom(0x18000), ram(0x8000);
    EXPECT_EQ(superfx_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size())), nullptr);
    EXPECT_EQ(superfx_create(rom.data(), 0x10000, ram.data(), 0x6000), nullptr);
    SuperFx* g = superfx_create(rom.data(), 0x10000, nullptr, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(superfx_read_register(g, 0x303B), kGsuVersion);
    // The pipeline starts out holding a NOP, so the first step of a run executes that while it
    // fetches the program's first byte.
    EXPECT_EQ(g->pipeline, 0x01);
    // A row position is y << 5 | x >> 3, at most 0x1FFF, so 0xFFFF matches no row. In the same
    // way, all ones in current_pc lies outside the 24-bit address range.
    EXPECT_EQ(g->pixel[0].position, 0xFFFF);
    EXPECT_EQ(g->current_pc, 0xFFFFFFFFu);
    EXPECT_EQ(superfx_read_ram(g, 0, 0x5A), 0x5A) << "no RAM: the open bus";
    superfx_destroy(g);
    superfx_destroy(nullptr);
}

TEST(Gsu, RegisterWindow) {
    GsuChip chip;
    // Each register takes two bytes from $3000 on, low byte first, so R3 lies at $3006 and $3007.
    chip.set_reg(3, 0xBEEF);
    EXPECT_EQ(chip.read(0x3006), 0xEF);
    EXPECT_EQ(chip.read(0x3007), 0xBE);
    EXPECT_EQ(chip.g->r[3].written, 1);
    EXPECT_EQ(chip.read(0x3406), 0xEF) << "the window repeats every $400 bytes";

    chip.write(0x301C, 0x00);   // R14's low byte alone starts the ROM buffer
    EXPECT_TRUE(chip.flag(kGsuSfrR));
    EXPECT_EQ(chip.g->rom_buffer_countdown, 5u);
    chip.write(0x3039, 0);
    chip.write(0x301D, 0x80);
    EXPECT_EQ(chip.g->rom_buffer_countdown, 6u) << "the slow clock";

    // The stored value and the value read back are separate because several of these registers
    // keep what is written yet read as 0.
    struct Reg {
        uint16_t address;
        uint8_t write, read_back;
        const uint8_t* field;
        uint8_t stored;
    };
    // Writing $FF shows which bits a register keeps: CFGR holds $A0, SCMR $3F and PBR $7F. ROMBR,
    // RAMBR and the version register ignore the S-CPU's write, so their fields stay as they were.
    const Reg regs[] = {
        {0x3033, 0xFF, 0x00, &chip.g->bramr, 0x01}, {0x3034, 0xFF, 0x7F, &chip.g->pbr, 0x7F},
        {0x3036, 0x55, 0x00, &chip.g->rombr, 0x00}, {0x3037, 0xFF, 0x00, &chip.g->cfgr, 0xA0},
        {0x3038, 0x12, 0x00, &chip.g->scbr, 0x12},  {0x3039, 0xFF, 0x00, &chip.g->clsr, 0x01},
        {0x303A, 0xFF, 0x00, &chip.g->scmr, 0x3F},  {0x303B, 0x00, kGsuVersion, &chip.g->vcr, kGsuVersion},
        {0x303C, 0x01, 0x00, &chip.g->rambr, 0x00},
    };
    for (const Reg& r : regs) {
        SCOPED_TRACE(r.address);
        chip.write(r.address, r.write);
        EXPECT_EQ(*r.field, r.stored);
        EXPECT_EQ(chip.read(r.address), r.read_back);
    }
    chip.g->cbr = 0x1230;
    EXPECT_EQ(chip.read(0x303E), 0x30);
    EXPECT_EQ(chip.read(0x303F), 0x12);
    // The field is set directly because a write through the window does not change it. A value
    // other than 0 tells a real read from the 0 of an unused address.
    chip.g->rombr = 0x21;
    EXPECT_EQ(chip.read(0x3036), 0x21);
    EXPECT_EQ(chip.read(0x3050), 0x00) << "unused addresses read 0";
}

TEST(Gsu, CacheWindowMarksALineWithItsLastByte) {
    GsuChip chip;
    for (int i = 0; i < 15; i++) chip.write(uint16_t(0x3120 + i), uint8_t(0xD1));
    EXPECT_EQ(chip.g->cache_valid[2], 0);
    chip.write(0x312F, 0x00);
    EXPECT_EQ(chip.g->cache_valid[2], 1);
    EXPECT_EQ(chip.read(0x3120), 0xD1);
    EXPECT_EQ(chip.read(0x312F), 0x00);
    // A fetch from the line is a hit: 1 cycle on the fast clock, none spent filling.
    chip.start(0x0020);
    // Had the line not counted as valid, this step would have filled it first, at 16 * 5 + 1 = 81
    // cycles.
    EXPECT_EQ(chip.step(), 1);
    // The PBR write empties the cache.
    chip.write(0x3034, 0);
    EXPECT_EQ(chip.g->cache_valid[2], 0);
}

// The change of GO from set to clear is what empties the cache and zeroes CBR; the value written
// is not enough by itself.
TEST(Gsu, SfrWriteThatStopsTheGsuEmptiesTheCache) {
    GsuChip chip;
    chip.g->cbr = 0x8000;
    chip.write(0x310F, 0x01);
    chip.start(0x8000);
    ASSERT_TRUE(chip.flag(kGsuSfrGo));
    chip.write(0x3030, 0x00);
    EXPECT_FALSE(chip.flag(kGsuSfrGo));
    EXPECT_EQ(chip.g->cbr, 0);
    EXPECT_EQ(chip.g->cache_valid[0], 0);
    // A write that keeps it stopped leaves the cache alone.
    chip.g->cbr = 0x8000;
    chip.write(0x310F, 0x01);
    chip.write(0x3030, 0x04);
    EXPECT_EQ(chip.g->cbr, 0x8000);
    EXPECT_EQ(chip.g->cache_valid[0], 1);
}

TEST(Gsu, StopRaisesTheIrqUnlessMasked) {
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "unmasked");
        GsuChip chip;
        chip.write(0x3037, masked ? 0x80 : 0x00);
        // STOP is followed by a NOP because the byte after an instruction is already being fetched
        // while that instruction runs.
        chip.code({0x00, 0x01});
        chip.start(0x8000);
        ASSERT_TRUE(chip.run());
        EXPECT_EQ(chip.g->irq_line, masked ? 0 : 1);
        // Reading $3031 clears the IRQ flag and drops the line, so the value is kept in a variable
        // and tested from there. With the mask set, the flag in bit 7 stays clear too, not just
        // the line.
        const uint8_t high = chip.read(0x3031);
        EXPECT_EQ((high & 0x80) != 0, !masked);
        EXPECT_EQ(chip.g->irq_line, 0);
        EXPECT_EQ(chip.read(0x3031) & 0x80, 0) << "the read acknowledged it";
    }
}

TEST(Gsu, WhileRunningTheGsuHidesWhatItWasGiven) {
    GsuChip chip;
    chip.rom[0x7FEA] = 0x34;
    chip.ram[0x0123] = 0x99;
    chip.write(0x303A, 0x18);   // ROM and RAM given to the GSU
    EXPECT_EQ(superfx_read_rom(chip.g, 0x7FEA), 0x34) << "stopped: the ROM itself";
    EXPECT_EQ(superfx_read_ram(chip.g, 0x0123, 0x70), 0x99);
    chip.start(0x8000);
    const uint8_t stub[16] = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x00, 0x01,
                              0x00, 0x01, 0x08, 0x01, 0x00, 0x01, 0x0C, 0x01};
    // The answer depends on the low four address bits alone, so the stub repeats through the ROM.
    // The vector at $7FEA takes entry 10, which is $08, and its high byte at $7FEB takes entry 11,
    // $01.
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(superfx_read_rom(chip.g, 0x7FF0 + i), stub[i]) << i;
    EXPECT_EQ(superfx_read_rom(chip.g, 0x7FEA), 0x08) << "the NMI vector leads to $0108";
    EXPECT_EQ(superfx_read_ram(chip.g, 0x0123, 0x70), 0x70) << "the open-bus byte";
    superfx_write_ram(chip.g, 0x0123, 0x42);
    EXPECT_EQ(chip.ram[0x0123], 0x42) << "writes reach the RAM at any time";
    // GO stays set here; clearing the SCMR bits is enough to give the S-CPU the real ROM again.
    chip.write(0x303A, 0x00);
    EXPECT_EQ(superfx_read_rom(chip.g, 0x7FEA), 0x34) << "running, but the ROM not given";
}

// The cost of one step, each kind once, on both clocks where the clock matters.
TEST(Gsu, StepCosts) {
    // The measure function prepares a fresh chip and returns the cycles of the step of interest.
    // The expected cycles are given for CLSR 1 (fast) and CLSR 0 (slow).
    struct Cost {
        const char* what;
        std::function<int64_t(GsuChip&)> measure;
        int64_t fast, slow;
    };
    // Puts the code at cache address 0, padded with NOPs to a full 16-byte line, and starts there
    // so that fetches cost no memory access. The code must fit in those 16 bytes.
    auto from_cache = [](GsuChip& c, const char* code) {
        std::vector<uint8_t> line(16, 0x01);
        std::vector<uint8_t> bytes = hex_bytes(code);
        std::copy(bytes.begin(), bytes.end(), line.begin());
        c.cache_upload(line);
        c.start(0x0000);
    };
    // Runs n + 1 steps and returns the cost of the last. Step 0 is the NOP already in the
    // pipeline, so n = 1 measures the first instruction of the code and n = 2 the second.
    auto nth_step = [](GsuChip& c, int n) {
        int64_t cost = 0;
        for (int i = 0; i <= n; i++) cost = c.step();
        return cost;
    };
    // The instruction of `code` from the cache with the fast multiplier (CFGR bit 5).
    auto fast_multiplier = [&](GsuChip& c, const char* code) {
        c.write(0x3037, 0x20);
        from_cache(c, code);
        return nth_step(c, 1);
    };
    // Waits overlap with the fetch of the same step. Loading R14 starts a 5-cycle ROM read on the
    // fast clock; the GETB step's own fetch uses 1 of them, so 4 are left to wait. On the slow
    // clock it is 6 - 2, again 4. LDW after STW waits for the queued high byte in the same way.
    const Cost costs[] = {
        {"idle (GO clear)", [](GsuChip& c) { return c.step(); }, 6, 6},
        {"fetch from ROM outside the cache", [](GsuChip& c) { c.start(0x8000); return c.step(); }, 5, 6},
        {"fetch waits for the ROM buffer",
         [](GsuChip& c) {
             c.set_reg(14, 0x8000);
             c.start(0x8000);
             return c.step();
         },
         5 + 5, 6 + 6},
        {"fetch from RAM waits for the queued write",
         [](GsuChip& c) {
             c.start(0x8000, 0x70);
             c.g->ram_write_countdown = c.g->clsr ? 5 : 6;
             return c.step();
         },
         5 + 5, 6 + 6},
        {"cache hit", [&](GsuChip& c) { from_cache(c, "01"); return c.step(); }, 1, 2},
        {"cache miss fills the line", [](GsuChip& c) { c.start(0x0000); return c.step(); }, 16 * 5 + 1, 16 * 6 + 2},
        {"MULT with the slow multiplier", [&](GsuChip& c) { from_cache(c, "83"); return nth_step(c, 1); }, 1 + 1, 2 + 2},
        {"MULT with the fast multiplier", [&](GsuChip& c) { return fast_multiplier(c, "83"); }, 1, 2},
        {"FMULT with the slow multiplier", [&](GsuChip& c) { from_cache(c, "9F"); return nth_step(c, 1); }, 1 + 7, 2 + 14},
        {"FMULT with the fast multiplier", [&](GsuChip& c) { return fast_multiplier(c, "9F"); }, 1 + 3, 2 + 6},
        {"STW: the high byte waits for the low", [&](GsuChip& c) { from_cache(c, "31 41"); return nth_step(c, 1); },
         1 + 5, 2 + 6},
        {"LDW right after STW waits for the write",
         [&](GsuChip& c) { from_cache(c, "31 41"); return nth_step(c, 2); }, 1 + 4, 2 + 4},
        {"LDW with nothing queued", [&](GsuChip& c) { from_cache(c, "41"); return nth_step(c, 1); }, 1, 2},
        {"IWT fetches two operand bytes", [&](GsuChip& c) { from_cache(c, "FE 00 81 EF"); return nth_step(c, 1); },
         3, 6},
        {"GETB right after R14 was loaded",
         [&](GsuChip& c) { from_cache(c, "FE 00 81 EF"); return nth_step(c, 2); }, 1 + 4, 2 + 4},
        {"GETB with the byte there", [&](GsuChip& c) { from_cache(c, "EF"); return nth_step(c, 1); }, 1, 2},
    };
    for (const Cost& cost : costs) {
        for (int clsr : {1, 0}) {
            SCOPED_TRACE(std::string(cost.what) + (clsr ? ", fast clock" : ", slow clock"));
            GsuChip chip;
            // The clock is chosen before the measurement because countdowns take their length, 5
            // or 6, from CLSR when they start.
            chip.write(0x3039, uint8_t(clsr));
            EXPECT_EQ(cost.measure(chip), clsr ? cost.fast : cost.slow);
        }
    }
}

TEST(Gsu, IdleCatchUpDrainsTheBudgetInSixes) {
    GsuChip chip;
    superfx_run_to(chip.g, 600);   // 100 idle steps
    EXPECT_EQ(chip.g->budget, 0);
    // The 5 new cycles are kept, and the 7 of the next call bring the budget to 12, enough for two
    // steps.
    superfx_run_to(chip.g, 605);
    EXPECT_EQ(chip.g->budget, 5) << "below one idle step: nothing runs";
    superfx_run_to(chip.g, 612);
    EXPECT_EQ(chip.g->budget, 0) << "12 cycles: two steps";
    EXPECT_EQ(chip.g->last_master_clock, 612u);
}

TEST(Gsu, CatchUpToAnEarlierClockEmptiesTheBudget) {
    GsuChip chip;
    superfx_run_to(chip.g, 1000);
    // A leftover budget shows that going back in time discards it rather than carrying it on. The
    // clocks are unsigned, so a plain 500 - 1000 would wrap to an enormous number of cycles.
    chip.g->budget = 4;
    superfx_run_to(chip.g, 500);
    EXPECT_EQ(chip.g->budget, 0);
    EXPECT_EQ(chip.g->last_master_clock, 500u);
    superfx_run_to(chip.g, 503);
    EXPECT_EQ(chip.g->budget, 3) << "counted from the earlier clock";
}

// One catch-up runs at most 2,000,000 steps, and cycles it could not spend stay in the budget for
// the next call.
TEST(Gsu, StepCapCarriesTheBudgetOver) {
    GsuChip chip;
    // A loop in the cache, one cycle per step: JMP R13 (to itself) with a NOP in the delay slot.
    chip.cache_upload(hex_bytes("9D 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01"));
    chip.set_reg(13, 0x0000);
    chip.start(0x0000);
    superfx_run_to(chip.g, 0);
    superfx_run_to(chip.g, 3000000);
    EXPECT_EQ(chip.g->budget, 1000000) << "2,000,000 steps of one cycle, the rest carried";
    EXPECT_TRUE(chip.flag(kGsuSfrGo));
    // The same clock adds no cycles, so this call works on the carried 1,000,000 alone. One-cycle
    // steps take the budget from 6 to 5, where the loop ends.
    superfx_run_to(chip.g, 3000000);
    EXPECT_EQ(chip.g->budget, 5) << "the next catch-up steps while six cycles are left";
}

// The trace is a ring shared by all chips, copied out with the oldest of the requested entries
// first. When it is full, a new start replaces the oldest one.
TEST(Gsu, StartTraceKeepsTheNewestRuns) {
    GsuChip chip;
    chip.code({0x01, 0x01, 0x00, 0x01});
    superfx_run_to(chip.g, 1200);   // 200 idle steps: no budget left over
    chip.start(0x8000);
    superfx_run_to(chip.g, 2000);
    SuperFxTraceEntry one;
    ASSERT_EQ(superfx_copy_trace(&one, 1), 1);
    EXPECT_EQ(one.start_master, 1200u);
    // Four fetches of 5 cycles before STOP runs: the GSU stopped 20 cycles after the start.
    EXPECT_EQ(one.stop_master, 1220u);
    EXPECT_EQ(one.pc24, 0x008000u);

    // Setting R15 starts a run and the SFR write ends it, so each pass adds one entry. PBR and R15
    // both come from i, which lets an entry be traced back to its pass; 5000 passes overrun the
    // 4096 entries.
    for (uint32_t i = 0; i < 5000; i++) {
        chip.write(0x3034, uint8_t(i & 0x7F));
        chip.set_reg(15, uint16_t(i));
        chip.write(0x3030, 0);   // stopped again by the S-CPU: no stop time
    }
    SuperFxTraceEntry got[12] = {};
    ASSERT_EQ(superfx_copy_trace(got, 10), 10);
    for (uint32_t k = 0; k < 10; k++) {
        // The last ten starts are 4990 to 4999. For k = 0, 4990 is $137E and its low seven bits
        // are $7E, so pc24 is $7E137E.
        const uint32_t i = 4990 + k;
        EXPECT_EQ(got[k].pc24, (i & 0x7F) << 16 | i) << k;
        EXPECT_EQ(got[k].stop_master, 0u);
    }
    EXPECT_EQ(superfx_copy_trace(got, -3), 0);
    // The buffer is larger than the ring, so the returned count is limited by the capacity and not
    // by the request.
    std::vector<SuperFxTraceEntry> all(5000);
    EXPECT_EQ(superfx_copy_trace(all.data(), 5000), int(kGsuTraceCapacity));
    EXPECT_EQ(all[kGsuTraceCapacity - 1].pc24, (4999u & 0x7F) << 16 | 4999u);
    EXPECT_EQ(all[0].pc24, (904u & 0x7F) << 16 | 904u) << "the oldest kept: start 5000 - 4096";
}

// Both chips write to the same trace, so a STOP must be matched to its own chip's run before a
// stop time is filled in.
TEST(Gsu, StopFillsOnlyTheRunThisChipStarted) {
    GsuChip a, b;
    a.code({0x00, 0x01});
    b.code({0x00, 0x01});
    a.start(0x8000);
    b.start(0x8000);   // b started last
    ASSERT_TRUE(a.run());
    SuperFxTraceEntry e;
    ASSERT_EQ(superfx_copy_trace(&e, 1), 1);
    EXPECT_EQ(e.stop_master, 0u) << "a's STOP does not close b's run";
    ASSERT_TRUE(b.run());
    // The entry is a copy, so it has to be fetched again to see the stop time that b's run has
    // just filled in.
    ASSERT_EQ(superfx_copy_trace(&e, 1), 1);
    EXPECT_NE(e.stop_master, 0u);
}

}  // namespace
