// The SA-1's life: release and pause through CCNT, interrupts in both directions with the
// vector swap, the H/V timer against a tick-by-tick model of its rule, the run loop against the
// master clock, and the state block (layout, round trip, out-of-range fields, the clock after
// a load).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coprocessors/support/sa1_fixture.h"
#include "runtime/coverage.h"
#include "runtime/interp65816.h"
#include "runtime/interp65816_core.h"
#include "base/savestate_stream.h"

namespace {

constexpr uint64_t kFrame = 1364ull * 262;

std::vector<uint8_t> save(Sa1* s) {
    std::vector<uint8_t> bytes(kSa1StateSize);
    StateStream out = savestate_stream_for_memory_write(bytes.data(), bytes.size());
    sa1_serialize(s, &out);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.position, bytes.size());
    return bytes;
}

void load(Sa1* s, const std::vector<uint8_t>& bytes) {
    StateStream in = savestate_stream_for_memory_read(bytes.data(), bytes.size());
    sa1_serialize(s, &in);
    ASSERT_FALSE(in.error);
}

// `program` in ROM from $8000 and the IRQ handler in I-RAM at $0200 (CIV), the chip released at
// $8000 through CCNT = `ccnt` and every I-RAM page writable (the release cleared CIWP).
void start_with_handler(Sa1Chip& chip, const std::vector<uint8_t>& program, const std::vector<uint8_t>& handler,
                        uint8_t ccnt) {
    std::memcpy(chip.rom.data(), program.data(), program.size());
    std::memcpy(chip.s->iram + 0x0200, handler.data(), handler.size());
    chip.cpu_writes(0x2207, 0x00);
    chip.cpu_writes(0x2208, 0x02);   // CIV $0200
    chip.cpu_writes(0x2203, 0x00);
    chip.cpu_writes(0x2204, 0x80);   // CRV $8000
    chip.cpu_writes(0x2200, ccnt);
    chip.sa1_writes(0x222A, 0xFF);
}

// ---- CCNT ---------------------------------------------------------------------------------------

TEST(Sa1Run, HeldInResetUntilReleasedAtCrv) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    s->iram[0x0180] = 0xEA;   // NOP
    chip.cpu_writes(0x2203, 0x80);
    chip.cpu_writes(0x2204, 0x01);   // CRV $0180
    sa1_run_to(s, 1000);
    EXPECT_EQ(s->instructions, 0u) << "created held in reset";
    EXPECT_GE(s->clock, 1000u);
    chip.cpu_writes(0x2200, 0x20);
    sa1_run_to(s, 2000);
    EXPECT_EQ(s->instructions, 0u) << "$20 keeps it in reset";
    s->core->DB = 0x7F;
    chip.sa1_writes(0x222A, 0xFF);
    chip.cpu_writes(0x2200, 0x00);
    EXPECT_EQ(s->core->PC, 0x0180);
    EXPECT_EQ(s->core->PB, 0);
    EXPECT_EQ(s->core->DB, 0);
    EXPECT_EQ(s->core->E, 1) << "a fresh core";
    EXPECT_EQ(s->regs.ciwp, 0) << "the release clears the SA-1's I-RAM write enables";
    EXPECT_EQ(chip.step(), 4u);
    EXPECT_EQ(s->core->PC, 0x0181);
    EXPECT_EQ(s->instructions, 1u);

    // Bit 6 pauses it where it is; clearing it resumes without a reset.
    s->iram[0x0181] = 0xEA;
    chip.cpu_writes(0x2200, 0x40);
    sa1_run_to(s, s->clock + 500);
    EXPECT_EQ(s->instructions, 1u);
    chip.cpu_writes(0x2200, 0x00);
    EXPECT_EQ(s->core->PC, 0x0181) << "no reset when it was not held in reset";
    chip.step();
    EXPECT_EQ(s->core->PC, 0x0182);
}

TEST(Sa1Run, ConsoleResetGapIsStepped) {
    // After a console reset the SA-1's clock is 0 while the master clock has run on: the whole
    // gap passes in 2-cycle steps of a processor held in reset, with the timer ticking.
    Sa1Chip chip;
    Sa1* s = chip.s;
    const uint64_t target = 1000000000001ull;   // about 13 hours of master clock
    sa1_run_to(s, target);
    EXPECT_EQ(s->clock, target + 1) << "2-cycle steps from 0";
    EXPECT_EQ(s->instructions, 0u);
    sa1_timer_sync(s);
    EXPECT_EQ(s->timer_h, (target + 1) % 1364);
    EXPECT_EQ(s->timer_v, ((target + 1) / 1364) % 262);
}

// ---- interrupts -------------------------------------------------------------------------------

// An SA-1 program in I-RAM: a NOP loop at $0100 with interrupts on (native mode unless asked),
// handlers at $0200 (IRQ) and $0300 (NMI) that count in $0010/$0011 and acknowledge every
// flag of their kind through CIC; the stack at $01FF.
struct InterruptRig {
    Sa1Chip chip;
    Sa1* s = chip.s;
    explicit InterruptRig(bool emulation = false) {
        // $0100: CLC XCE (native) or NOP NOP; CLI; then NOPs and BRA back.
        chip.start_in_iram({uint8_t(emulation ? 0xEA : 0x18), uint8_t(emulation ? 0xEA : 0xFB), 0x58, 0xEA, 0xEA,
                            0x80, 0xFC});
        s->core->S = 0x01FF;
        // IRQ: INC $10; LDA #$E0; STA $220B (S-CPU, timer and DMA flags); RTI
        const uint8_t irq[] = {0xE6, 0x10, 0xA9, 0xE0, 0x8D, 0x0B, 0x22, 0x40};
        std::memcpy(s->iram + 0x200, irq, sizeof irq);
        // NMI: INC $11; LDA #$10; STA $220B; RTI
        const uint8_t nmi[] = {0xE6, 0x11, 0xA9, 0x10, 0x8D, 0x0B, 0x22, 0x40};
        std::memcpy(s->iram + 0x300, nmi, sizeof nmi);
        chip.cpu_writes(0x2207, 0x00);
        chip.cpu_writes(0x2208, 0x02);   // CIV $0200
        chip.cpu_writes(0x2205, 0x00);
        chip.cpu_writes(0x2206, 0x03);   // CNV $0300
        // CLC, XCE, CLI and the first NOP: CLI's own poll still saw I set, so the instruction
        // after it runs before an IRQ can be taken.
        for (int i = 0; i < 4; i++) chip.step();
        EXPECT_EQ(s->core->I, 0);
    }
    int irqs() const { return s->iram[0x10]; }
    int nmis() const { return s->iram[0x11]; }
    void run_steps(int n) {
        for (int i = 0; i < n; i++) chip.step();
    }
};

TEST(Sa1Run, InterruptsTakeTheSa1VectorsInBothModes) {
    // The core vectors through $FFEA/$FFEE (native) or $FFFA/$FFFE (emulation); while the
    // cause is set those reads give CNV or CIV, whatever the ROM holds there.
    struct Case {
        const char* what;
        bool emulation;
        uint8_t cie;         // $220A
        uint8_t ccnt;        // the S-CPU's $2200
        uint16_t entry;
    };
    const Case cases[] = {
        {"IRQ from the S-CPU, native", false, 0x80, 0x80, 0x0200},
        {"IRQ from the S-CPU, emulation", true, 0x80, 0x80, 0x0200},
        {"NMI from the S-CPU, native", false, 0x10, 0x10, 0x0300},
        {"NMI from the S-CPU, emulation", true, 0x10, 0x10, 0x0300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InterruptRig rig(c.emulation);
        rig.chip.sa1_writes(0x220A, c.cie);
        rig.chip.cpu_writes(0x2200, c.ccnt);
        EXPECT_EQ(rig.chip.step(), 2u * 8) << "the interrupt entry: 8 cycles";
        EXPECT_EQ(rig.s->core->PC, c.entry);
        EXPECT_EQ(rig.s->core->PB, 0);
        EXPECT_EQ(rig.s->interrupt_cause, 0) << "the cause lasts one instruction";
    }
}

TEST(Sa1Run, IrqFromTheCpuIsMaskableAndAcknowledged) {
    InterruptRig rig;
    // Not enabled: the flag shows in CFR with the message, no interrupt.
    rig.chip.cpu_writes(0x2200, 0x86);   // IRQ request, message 6
    EXPECT_EQ(sa1_bus_read(rig.s, 0x2301), 0x86);
    rig.run_steps(10);
    EXPECT_EQ(rig.irqs(), 0);
    // Enabled: taken once; the handler's CIC write drops the flag, so it is not taken again.
    rig.chip.sa1_writes(0x220A, 0x80);
    rig.run_steps(40);
    EXPECT_EQ(rig.irqs(), 1);
    EXPECT_EQ(sa1_bus_read(rig.s, 0x2301), 0x06);
    // Masked (SEI), then acknowledged by polling: a later CLI takes nothing. A request left
    // standing after its acknowledgement would enter through $FFEE with no cause set and land
    // on whatever the ROM holds there.
    rig.s->core->I = 1;
    rig.chip.cpu_writes(0x2200, 0x80);
    rig.run_steps(4);
    EXPECT_EQ(rig.irqs(), 1);
    rig.chip.sa1_writes(0x220B, 0x80);
    rig.s->core->I = 0;
    rig.run_steps(20);
    EXPECT_EQ(rig.irqs(), 1);
    EXPECT_LT(rig.s->core->PC, 0x0108) << "still in the main loop";
}

TEST(Sa1Run, NmiRunsItsHandlerOncePerRequest) {
    // The NMI flag stays set until the handler's CIC write; the handler must still get to run
    // (an NMI request re-raised before every instruction would re-enter it for ever).
    InterruptRig rig;
    rig.chip.sa1_writes(0x220A, 0x10);
    const uint16_t stack = rig.s->core->S;
    rig.chip.cpu_writes(0x2200, 0x10);
    rig.chip.step();
    EXPECT_EQ(rig.s->core->PC, 0x0300);
    EXPECT_EQ(rig.s->core->S, uint16_t(stack - 4));
    rig.chip.step();
    EXPECT_EQ(rig.s->core->PC, 0x0302) << "the handler's first instruction ran";
    rig.run_steps(30);
    EXPECT_EQ(rig.nmis(), 1);
    EXPECT_EQ(rig.s->core->S, stack);
    EXPECT_EQ(rig.s->regs.nmi_flag, 0);
    // A request while NMIs are off is held in the flag and delivered when CIE enables them.
    rig.chip.sa1_writes(0x220A, 0x00);
    rig.chip.cpu_writes(0x2200, 0x10);
    rig.run_steps(10);
    EXPECT_EQ(rig.nmis(), 1);
    rig.chip.sa1_writes(0x220A, 0x10);
    rig.run_steps(30);
    EXPECT_EQ(rig.nmis(), 2);
}

TEST(Sa1Run, TimerAndDmaInterruptsAndTheIrqTowardTheCpu) {
    InterruptRig rig;
    Sa1* s = rig.s;
    // Timer: H match at dot 50 of every line (H = 200).
    rig.chip.sa1_writes(0x2212, 50);
    rig.chip.sa1_writes(0x2213, 0);
    rig.chip.sa1_writes(0x2210, 0x01);
    rig.chip.sa1_writes(0x220A, 0x40);
    rig.chip.sa1_writes(0x2211, 0);   // CTR: H = V = 0
    sa1_run_to(s, s->clock + 150);
    EXPECT_EQ(rig.irqs(), 0);
    sa1_run_to(s, s->clock + 200);
    EXPECT_EQ(rig.irqs(), 1);
    rig.chip.sa1_writes(0x2210, 0x00);
    // DMA: a 4-byte ROM to I-RAM transfer started by the S-CPU sets the DMA flag.
    rig.chip.sa1_writes(0x220A, 0x20);
    rig.chip.sa1_writes(0x2230, 0x80);
    rig.chip.sa1_writes(0x2238, 4);
    rig.chip.sa1_writes(0x2239, 0);
    rig.chip.cpu_writes(0x2235, 0x00);
    rig.chip.cpu_writes(0x2236, 0x06);
    rig.run_steps(30);
    EXPECT_EQ(rig.irqs(), 2);

    // Toward the S-CPU: SCNT's request needs SIE bit 7, the conversion request SIE bit 5; SIC
    // clears each.
    EXPECT_FALSE(sa1_irq_pending(s));
    rig.chip.sa1_writes(0x2209, 0x80);
    EXPECT_FALSE(sa1_irq_pending(s));
    rig.chip.cpu_writes(0x2201, 0x80);
    EXPECT_TRUE(sa1_irq_pending(s));
    rig.chip.cpu_writes(0x2202, 0x80);
    EXPECT_FALSE(sa1_irq_pending(s));
    rig.chip.sa1_writes(0x2230, 0xB0);   // conversion type 1
    rig.chip.cpu_writes(0x2236, 0x00);
    EXPECT_FALSE(sa1_irq_pending(s));
    rig.chip.cpu_writes(0x2201, 0x20);
    EXPECT_TRUE(sa1_irq_pending(s));
    rig.chip.cpu_writes(0x2202, 0x20);
    EXPECT_FALSE(sa1_irq_pending(s));
    EXPECT_FALSE(sa1_irq_pending(nullptr));
}

// ---- the timer --------------------------------------------------------------------------------

// The rule, one master cycle at a time.
struct TimerModel {
    bool linear, h_match, v_match;
    uint32_t hcnt, vcnt;
    uint32_t h = 0, v = 0;
    bool flag = false;
    void tick() {
        h++;
        if (linear) {
            if (h == 2048) h = 0, v = (v + 1) & 0x1FF;
        } else if (h == 1364) {
            h = 0;
            if (++v == 262) v = 0;
        }
        if (h_match && v_match) flag |= h == hcnt * 4 && v == vcnt;
        else if (h_match) flag |= h == hcnt * 4;
        else if (v_match) flag |= h == 0 && v == vcnt;
    }
};

void set_timer(Sa1Chip& chip, const TimerModel& m) {
    chip.sa1_writes(0x2212, uint8_t(m.hcnt));
    chip.sa1_writes(0x2213, uint8_t(m.hcnt >> 8));
    chip.sa1_writes(0x2214, uint8_t(m.vcnt));
    chip.sa1_writes(0x2215, uint8_t(m.vcnt >> 8));
    chip.sa1_writes(0x2210, uint8_t((m.linear ? 0x80 : 0) | (m.v_match ? 2 : 0) | (m.h_match ? 1 : 0)));
    chip.s->timer_h = m.h;
    chip.s->timer_v = uint16_t(m.v);
}

TEST(Sa1Run, TimerMatchesAtTheirPositions) {
    struct Case {
        const char* what;
        TimerModel timer;
        uint64_t first_set;   // ticks after which the flag is first set
    };
    const Case cases[] = {
        {"V match only: the start of line 10", {false, false, true, 0, 10}, 10 * 1364},
        {"H match only: dot 100 of line 0", {false, true, false, 100, 0}, 400},
        {"H and V: dot 20 of line 3", {false, true, true, 20, 3}, 3 * 1364 + 80},
        {"H and V: dot 0 of line 0 comes round after a frame", {false, true, true, 0, 0}, kFrame},
        {"linear, V only: line 300 of 512", {true, false, true, 0, 300}, 300 * 2048},
        {"linear, H only: dot 400 (beyond an H/V line)", {true, true, false, 400, 0}, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sa1Chip chip;
        set_timer(chip, c.timer);
        sa1_timer_tick(chip.s, c.first_set - 1);
        EXPECT_EQ(chip.s->regs.timer_flag, 0);
        sa1_timer_tick(chip.s, 1);
        EXPECT_EQ(chip.s->regs.timer_flag, 1);
    }
    // Out of reach: H beyond the line, V beyond the frame.
    for (TimerModel m : {TimerModel{false, true, false, 341, 0}, TimerModel{false, false, true, 0, 262},
                         TimerModel{true, true, true, 10, 512}}) {
        Sa1Chip chip;
        set_timer(chip, m);
        sa1_timer_tick(chip.s, 3 * 2048ull * 512);
        EXPECT_EQ(chip.s->regs.timer_flag, 0);
    }
    // A frame brings the counters back: 1364 x 262 in H/V mode, 512 lines of 2048 in linear.
    Sa1Chip chip;
    sa1_timer_tick(chip.s, kFrame);
    EXPECT_EQ(chip.s->timer_h, 0u);
    EXPECT_EQ(chip.s->timer_v, 0u);
    chip.sa1_writes(0x2210, 0x80);
    sa1_timer_tick(chip.s, 2048ull * 511);
    EXPECT_EQ(chip.s->timer_v, 511u);
    sa1_timer_tick(chip.s, 2048);
    EXPECT_EQ(chip.s->timer_v, 0u);
}

TEST(Sa1Run, TimerAgreesWithTheRuleTickByTick) {
    // Whole runs of ticks (as instructions and idle stretches hand them over) against the rule
    // applied once per master cycle, from random settings and positions.
    std::mt19937 random(2238);
    for (int trial = 0; trial < 40; trial++) {
        TimerModel m;
        m.linear = random() & 1;
        m.h_match = random() & 1;
        m.v_match = random() & 1;
        m.hcnt = random() % 600;
        m.vcnt = random() % 600;
        m.h = random() % (m.linear ? 2048 : 1364);
        m.v = random() % (m.linear ? 512 : 262);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        Sa1Chip chip(32768, 0);
        set_timer(chip, m);
        for (int run = 0; run < 5; run++) {
            // Mostly instruction-sized runs; one in three spans up to two linear frames.
            const uint64_t n = (random() % 3) ? random() % 40 : random() % (2 * 2048 * 512 + 5000);
            for (uint64_t i = 0; i < n; i++) m.tick();
            sa1_timer_tick(chip.s, n);
            ASSERT_EQ(chip.s->timer_h, m.h) << "after " << n;
            ASSERT_EQ(chip.s->timer_v, m.v);
            ASSERT_EQ(chip.s->regs.timer_flag != 0, m.flag);
            chip.s->regs.timer_flag = 0;
            m.flag = false;
        }
    }
}

TEST(Sa1Run, TimerLeftBeyondItsLineByAModeChangeWrapsAtOnce) {
    // Linear mode counts to 2047; switched to H/V mode the counter ends its line at the next
    // tick instead of running on towards 2^32.
    Sa1Chip chip;
    chip.sa1_writes(0x2210, 0x80);
    sa1_timer_tick(chip.s, 1500);
    chip.sa1_writes(0x2210, 0x00);
    sa1_timer_tick(chip.s, 1);
    EXPECT_EQ(chip.s->timer_h, 0u);
    EXPECT_EQ(chip.s->timer_v, 1u);
}

// The timer is kept lazily; a chip whose timer is brought up to date after every instruction is
// the rule itself. A program that latches the counters in a loop, takes H/V-match IRQs and, in
// its handler, acknowledges, switches between H/V and linear mode and clears the counters, must
// leave the same latches, the same IRQ count and the same state bytes on both.
TEST(Sa1Run, LazyTimerAgreesWithOneKeptAfterEveryInstruction) {
    const std::vector<uint8_t> main = {
        0x18, 0xFB, 0xC2, 0x30, 0xA2, 0xFF, 0x07, 0x9A, 0xA9, 0x40, 0x00, 0x8D, 0x12, 0x22, 0xA9, 0x05, 0x00,
        0x8D, 0x14, 0x22, 0xA9, 0x01, 0x00, 0x8D, 0x10, 0x22, 0x85, 0x34, 0xA9, 0x40, 0x00, 0x8D, 0x0A, 0x22,
        0xA2, 0x00, 0x00, 0x58, 0xAD, 0x02, 0x23, 0x9D, 0x00, 0x04, 0xE8, 0xE8, 0x8A, 0x29, 0xFE, 0x01, 0xAA,
        0x80, 0xF1};
    //   CLC; XCE; REP #$30; LDX #$07FF; TXS; HCNT = $40; VCNT = 5; TMC = $34 = 1 (and CTR); CIE = $40
    //   (timer IRQ); X = 0; CLI; loop: LDA $2302; STA $0400,X; X = (X + 2) & $1FE; BRA loop
    const std::vector<uint8_t> handler = {0x48, 0xA9, 0x40, 0x00, 0x8D, 0x0B, 0x22, 0xE6, 0x30, 0xA5, 0x34,
                                          0x49, 0x83, 0x00, 0x85, 0x34, 0x8D, 0x10, 0x22, 0x68, 0x40};
    //   PHA; CIC timer; INC $30; TMC = $34 ^= $83 (H/V with H match <-> linear with V match) and CTR; PLA; RTI
    Sa1Chip lazy, eager;
    for (Sa1Chip* chip : {&lazy, &eager}) {
        std::memcpy(chip->s->iram + 0x0100, main.data(), main.size());
        std::memcpy(chip->s->iram + 0x0200, handler.data(), handler.size());
        chip->cpu_writes(0x2207, 0x00);
        chip->cpu_writes(0x2208, 0x02);   // CIV $0200
        chip->cpu_writes(0x2203, 0x00);
        chip->cpu_writes(0x2204, 0x01);
        chip->cpu_writes(0x2200, 0x00);
        chip->sa1_writes(0x222A, 0xFF);
    }
    const uint64_t end = 6 * kSnesFrameCycles;
    // Both are run one instruction at a time, so only the timer's keeping differs.
    while (eager.s->clock < end) {
        sa1_run_to(lazy.s, lazy.s->clock + 1);
        sa1_run_to(eager.s, eager.s->clock + 1);
        sa1_timer_sync(eager.s);
    }
    EXPECT_NE(lazy.s->timer_clock, lazy.s->clock) << "the lazy timer was behind";
    EXPECT_GT(uint32_t(lazy.s->iram[0x30] | lazy.s->iram[0x31] << 8), 10u) << "the timer interrupts";
    EXPECT_EQ(std::memcmp(lazy.s->iram, eager.s->iram, kSa1IramSize), 0);
    EXPECT_EQ(save(lazy.s), save(eager.s));
}

TEST(Sa1Run, CounterLatchAtRead) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    sa1_timer_tick(s, 5 * 1364 + 1002);
    EXPECT_EQ(sa1_bus_read(s, 0x2302), uint8_t(1002 >> 2));
    sa1_timer_tick(s, 3000);
    EXPECT_EQ(sa1_bus_read(s, 0x2303), 0) << "latched";
    EXPECT_EQ(sa1_bus_read(s, 0x2304), 5);
    EXPECT_EQ(sa1_bus_read(s, 0x2305), 0);
    chip.sa1_writes(0x2211, 0);
    EXPECT_EQ(s->timer_h, 0u);
    EXPECT_EQ(s->timer_v, 0u);
}

// ---- the run loop -----------------------------------------------------------------------------

TEST(Sa1Run, RunLoopKeepsItsExcessAndCountsIdleSteps) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    chip.start_in_iram({0xAD, 0x00, 0x60, 0xAD, 0x00, 0x60, 0xCB, 0x80, 0xFE});   // LDA $6000 x2; WAI; BRA *
    const uint64_t start = s->clock;
    sa1_run_to(s, start + 1);
    EXPECT_EQ(s->clock, start + 10) << "one instruction, past the target";
    sa1_run_to(s, start + 10);
    EXPECT_EQ(s->clock, start + 10) << "the excess covers the next target";
    sa1_run_to(s, start + 11);
    EXPECT_EQ(s->clock, start + 20);
    chip.step();   // WAI
    EXPECT_EQ(s->core->waiting, 1);
    const uint64_t instructions = s->instructions;
    const uint64_t at = s->clock;
    sa1_run_to(s, at + 1000);
    EXPECT_EQ(s->clock, at + 1000);
    EXPECT_EQ(s->instructions, instructions + 500) << "a waiting core still steps every 2 cycles";
}

// The core reads its fetches through a window on the block it runs from; whatever changes the map
// under it (the S-CPU's bank registers, the SA-1's BMAP, a loaded state) is seen by the next
// instruction, which comes from where the new map points.
TEST(Sa1Run, FetchesFollowTheMapAsItChanges) {
    const uint8_t inx_loop[] = {0xE8, 0x80, 0xFD};   // INX; BRA back
    const uint8_t iny_loop[] = {0xC8, 0x80, 0xFD};   // INY; BRA back
    auto run = [](Sa1Chip& chip, int steps) {
        for (int i = 0; i < steps; i++) chip.step();
    };

    {
        SCOPED_TRACE("the S-CPU switches the ROM bank the SA-1 runs from");
        Sa1Chip chip;
        Sa1* s = chip.s;
        std::memcpy(chip.rom.data(), inx_loop, 3);              // $00:8000 through bank 0
        std::memcpy(chip.rom.data() + 0x100000, iny_loop, 3);   // ... through bank 1
        chip.cpu_writes(0x2203, 0x00);
        chip.cpu_writes(0x2204, 0x80);
        chip.cpu_writes(0x2200, 0x00);
        run(chip, 10);
        EXPECT_EQ(s->core->X, 5);
        chip.cpu_writes(0x2220, 0x81);   // CXB: the LoROM area of banks $00-$1F from bank 1
        run(chip, 10);
        EXPECT_EQ(s->core->X, 5);
        EXPECT_EQ(s->core->Y, 5);

        // A state saved under the first map brings that map back, and the program with it.
        Sa1Chip other;
        std::memcpy(other.rom.data(), inx_loop, 3);
        other.cpu_writes(0x2203, 0x00);
        other.cpu_writes(0x2204, 0x80);
        other.cpu_writes(0x2200, 0x00);
        run(other, 4);
        load(s, save(other.s));
        run(chip, 10);
        EXPECT_EQ(s->core->X, 2 + 5);
        EXPECT_EQ(s->core->Y, 0) << "the loaded state's Y, untouched";
    }
    {
        SCOPED_TRACE("the SA-1 moves its BW-RAM window under itself");
        Sa1Chip chip;
        Sa1* s = chip.s;
        // Page 0 at $6000: INX; LDA #1; STA $2225 (BMAP page 1); then an INX loop at $6006.
        const uint8_t page0[] = {0xE8, 0xA9, 0x01, 0x8D, 0x25, 0x22};
        std::memcpy(chip.bwram.data(), page0, sizeof page0);
        std::memcpy(chip.bwram.data() + 6, inx_loop, 3);
        std::memcpy(chip.bwram.data() + 8192 + 6, iny_loop, 3);   // page 1 at $6006
        chip.cpu_writes(0x2203, 0x00);
        chip.cpu_writes(0x2204, 0x60);
        chip.cpu_writes(0x2200, 0x00);
        run(chip, 3 + 10);
        EXPECT_EQ(s->core->X, 1);
        EXPECT_EQ(s->core->Y, 5);
    }
}

// The run loop runs most instructions on a core of its own, over the chip's bus, and the rest
// (and all of them while coverage capture is on) through the core's callbacks. Both must give
// the same chip, cycle for cycle: a program from ROM across a page boundary and from I-RAM,
// with 8- and 16-bit immediates, taken and untaken branches (one of offset 0), register
// writes and reads, BW-RAM stores, an open-bus read, a subroutine in I-RAM and a timer IRQ,
// while the S-CPU's bus moves between the memories they share.
TEST(Sa1Run, OwnCoreAgreesWithTheCallbackCore) {
    const std::vector<uint8_t> main = {
        0x18, 0xFB, 0xC2, 0x30, 0xA2, 0xFF, 0x07, 0x9A, 0xA9, 0x00, 0x00, 0x5B,   // $8FF0 native, 16-bit, S, D = 0
        0xA9, 0x40, 0x00, 0x8D, 0x12, 0x22,   // $8FFC HCNT = $40 (the STA straddles the page)
        0xA9, 0x03, 0x00, 0x8D, 0x14, 0x22,   // VCNT = 3
        0xA9, 0x01, 0x00, 0x8D, 0x10, 0x22,   // TMC: H match (and CTR)
        0xA9, 0x40, 0x00, 0x8D, 0x0A, 0x22,   // CIE: timer
        0x58,                                 // CLI
        // $9015 loop:
        0xE6, 0x10, 0xA5, 0x10, 0xE2, 0x20, 0x8D, 0x51, 0x22, 0xEB, 0x8D, 0x52, 0x22,   // MA = ++$10
        0xA9, 0x35, 0x8D, 0x53, 0x22, 0x9C, 0x54, 0x22, 0xC2, 0x20,                     // MB = $0035
        0xAD, 0x06, 0x23, 0x9F, 0x00, 0x00, 0x40,   // LDA MR; STA $400000,X
        0xAF, 0x00, 0x00, 0x70, 0x85, 0x12,         // LDA $700000 (open bus); STA $12
        0xF0, 0x00, 0xD0, 0x00,                     // BEQ +0; BNE +0
        0xCA, 0x10, 0x02, 0xEA, 0xEA,               // DEX; BPL over two NOPs
        0x22, 0x00, 0x01, 0x00,                     // JSL $000100
        0x80, 0xCD};                                // BRA loop
    const std::vector<uint8_t> subroutine = {0xE8, 0xEA, 0x6B};   // INX; NOP; RTL
    const std::vector<uint8_t> handler = {0x08, 0xE2, 0x20, 0x48, 0xA9, 0x40, 0x8D, 0x0B, 0x22,
                                          0xE6, 0x20, 0x68, 0x28, 0x40};
    //   PHP; SEP #$20; PHA; CIC timer; INC $20; PLA; PLP; RTI
    Sa1Chip own, callbacks;
    for (Sa1Chip* chip : {&own, &callbacks}) {
        std::memcpy(chip->rom.data() + 0x0FF0, main.data(), main.size());
        std::memcpy(chip->s->iram + 0x0100, subroutine.data(), subroutine.size());
        std::memcpy(chip->s->iram + 0x0200, handler.data(), handler.size());
        chip->cpu_writes(0x2207, 0x00);
        chip->cpu_writes(0x2208, 0x02);   // CIV $0200
        chip->cpu_writes(0x2203, 0xF0);
        chip->cpu_writes(0x2204, 0x8F);   // CRV $8FF0
        chip->cpu_writes(0x2226, 0x80);   // BW-RAM writable
        chip->cpu_writes(0x2200, 0x00);
        chip->sa1_writes(0x222A, 0xFF);
    }
    std::mt19937 random(7);
    uint64_t target = 0;
    for (int run = 0; run < 40000; run++) {
        // The S-CPU's bus moves to ROM, I-RAM, BW-RAM or WRAM somewhere in the next stretch.
        const int memory = int(random() % 4);
        const uint64_t start = target;
        target += 6 + random() % 40;
        const uint64_t at = start + random() % (target - start);
        for (Sa1Chip* chip : {&own, &callbacks}) sa1_note_cpu_bus(chip->s, memory, at);
        // The S-CPU's opcode address (the WRAM watch's): the chip may run in the middle of an
        // S-CPU instruction, and neither of its cores may leave its own address there.
        interp_current_opcode_address = 0x80ABCD;
        sa1_run_to(own.s, target);
        g_coverage_capture_on = true;
        sa1_run_to(callbacks.s, target);
        g_coverage_capture_on = false;
        ASSERT_TRUE(interp_core::interp_profiling_off()) << "the own core is the one run";
        ASSERT_EQ(interp_current_opcode_address, 0x80ABCDu) << "run " << run;
        const Sa1* a = own.s;
        const Sa1* b = callbacks.s;
        ASSERT_EQ(a->clock, b->clock) << "run " << run;
        ASSERT_EQ(a->instructions, b->instructions) << "run " << run;
        ASSERT_EQ(a->extra_cycles, b->extra_cycles) << "run " << run;
        ASSERT_EQ(a->open_bus, b->open_bus) << "run " << run;
        ASSERT_EQ(a->core->PC, b->core->PC) << "run " << run;
        ASSERT_EQ(a->core->A, b->core->A) << "run " << run;
    }
    EXPECT_GT(own.s->iram[0x20], 3) << "the timer interrupted the loop";
    EXPECT_GT(uint32_t(own.s->iram[0x10] | own.s->iram[0x11] << 8), 1000u) << "the loop ran";
    EXPECT_EQ(own.s->iram[0x12], 0x70) << "the open-bus read saw the operand's last byte";
    EXPECT_EQ(std::memcmp(own.s->iram, callbacks.s->iram, kSa1IramSize), 0);
    EXPECT_EQ(own.bwram, callbacks.bwram);
    EXPECT_EQ(save(own.s), save(callbacks.s));
}

// The SA-1's own register writes take effect from the next instruction on either core: an IRQ
// whose flag is already up once its enable is written, and a timer match the program moves
// ahead of the moment the timer was next due. Each program runs in one long run from ROM, with
// the handler in I-RAM recording the loop's count when it was entered.
TEST(Sa1Run, OwnRegisterWritesTakeEffectAtOnceOnBothCores) {
    struct Case {
        const char* what;
        std::vector<uint8_t> setup;   // from $8000, followed by a loop of INC $10
    };
    const Case cases[] = {
        {"CIE enables the IRQ from the S-CPU, whose flag is up",
         {0x58, 0xA9, 0x80, 0x8D, 0x0A, 0x22}},   // CLI; CIE = $80
        {"TMC brings the timer's H match ahead of the line's end",
         {0x58, 0xA9, 0x40, 0x8D, 0x0A, 0x22,     // CLI; CIE = timer
          0xA9, 0x64, 0x8D, 0x12, 0x22, 0x9C, 0x13, 0x22,   // HCNT = 100 (400 master cycles)
          0xA9, 0x01, 0x8D, 0x10, 0x22}},          // TMC: H match
    };
    //   LDA $10; STA $12; CIC (timer and S-CPU flags); INC $14; RTI
    const std::vector<uint8_t> handler = {0xA5, 0x10, 0x85, 0x12, 0xA9, 0xC0, 0x8D, 0x0B, 0x22, 0xE6, 0x14, 0x40};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> program = c.setup;
        for (int i = 0; i < 200; i++) program.insert(program.end(), {0xE6, 0x10});   // INC $10
        program.insert(program.end(), {0x80, 0xFE});                                 // BRA self
        Sa1Chip own, callbacks;
        // Released with the IRQ from the S-CPU flagged.
        for (Sa1Chip* chip : {&own, &callbacks}) start_with_handler(*chip, program, handler, 0x80);
        g_coverage_capture_on = true;
        sa1_run_to(callbacks.s, 3000);   // first: its steps read the profiling switches
        g_coverage_capture_on = false;
        ASSERT_TRUE(interp_core::interp_profiling_off()) << "the own core is the one run";
        sa1_run_to(own.s, 3000);
        EXPECT_GE(own.s->iram[0x14], 1) << "the handler ran";
        EXPECT_EQ(own.s->iram[0x12], callbacks.s->iram[0x12]) << "entered at the same count";
        EXPECT_EQ(std::memcmp(own.s->iram, callbacks.s->iram, kSa1IramSize), 0);
        EXPECT_EQ(save(own.s), save(callbacks.s));
    }
}

// What the S-CPU's side does to the chip between runs shows in the next run on either core: an
// IRQ it requests through CCNT is taken at the next instruction of a program that touches no
// register of its own, a reset through CCNT starts the program over in emulation mode (its
// 16-bit immediates then fetch one byte), and a state loaded into a chip that stands in
// 8-bit mode brings the 16-bit widths and the flags it holds; a run through the core's callbacks
// between two on the chip's own core leaves the second what the first left. Many short runs,
// each compared with the chip that runs every instruction through the core's callbacks.
TEST(Sa1Run, TheCpusSideBetweenRunsReachesTheNextRunOnBothCores) {
    const std::vector<uint8_t> program = {
        0x18, 0xFB, 0xC2, 0x30,   // $8000 CLC; XCE; REP #$30
        0xA9, 0x80, 0x00, 0x8D, 0x0A, 0x22,   // CIE = $80 (and CIC = 0)
        0x58,                     // CLI
        // $800B loop: INC $10; LDA #$1234; SEP #$30; INX; LDA #$12; REP #$30; BRA loop
        0xE6, 0x10, 0xA9, 0x34, 0x12, 0xE2, 0x30, 0xE8, 0xA9, 0x12, 0xC2, 0x30, 0x80, 0xF2};
    //   SEP #$20; CIC (the S-CPU's flag); INC $20; RTI
    const std::vector<uint8_t> handler = {0xE2, 0x20, 0xA9, 0x80, 0x8D, 0x0B, 0x22, 0xE6, 0x20, 0x40};
    Sa1Chip own, callbacks;
    for (Sa1Chip* chip : {&own, &callbacks}) {
        start_with_handler(*chip, program, handler, 0x00);
        sa1_note_cpu_bus(chip->s, kSa1Rom, 0);   // each ROM fetch waits: the fetched bytes count
    }
    std::mt19937 random(11);
    std::vector<uint8_t> looping;   // a state from the loop, in 16-bit mode with the IRQ enabled
    uint64_t target = 0;
    int requests = 0, resets = 0, loads = 0, handled = 0;
    bool reset_before = false;
    for (int run = 0; run < 4000; run++) {
        const int phase = run % 8;
        // After a reset the next run is one instruction long (CLC), so that the chip stands in
        // 8-bit mode when the state is loaded, with nothing left from the reset to make again.
        target = reset_before && phase == 1 ? own.s->clock + 1 : target + 10 + random() % 60;
        const uint32_t what = random() % 3;
        if (phase == 0 && what == 0) {
            requests++;
            for (Sa1Chip* chip : {&own, &callbacks}) chip->cpu_writes(0x2200, 0x80);
        } else if (phase == 0 && what == 1) {
            resets++;
            for (Sa1Chip* chip : {&own, &callbacks}) {
                chip->cpu_writes(0x2200, 0x20);
                chip->cpu_writes(0x2200, 0x00);
                chip->sa1_writes(0x222A, 0xFF);
            }
        } else if (phase == 2 && reset_before && !looping.empty()) {
            loads++;
            for (Sa1Chip* chip : {&own, &callbacks}) load(chip->s, looping);
        }
        if (phase == 0) reset_before = what == 1;
        // Now and then the chip that mostly runs its own core takes a run through the callbacks
        // too (the coverage capture switched on for it), and goes on from there on its own core.
        g_coverage_capture_on = random() % 4 == 0;
        sa1_run_to(own.s, target);
        g_coverage_capture_on = true;
        sa1_run_to(callbacks.s, target);
        g_coverage_capture_on = false;
        ASSERT_TRUE(interp_core::interp_profiling_off()) << "the own core is the one run";
        if (looping.empty() && own.s->instructions > 50 && !own.s->core->M) looping = save(own.s);
        const Sa1* a = own.s;
        const Sa1* b = callbacks.s;
        ASSERT_EQ(a->clock, b->clock) << "run " << run;
        ASSERT_EQ(a->instructions, b->instructions) << "run " << run;
        ASSERT_EQ(a->core->PC, b->core->PC) << "run " << run;
        ASSERT_EQ(a->core->X, b->core->X) << "run " << run;
        ASSERT_EQ(a->core->M, b->core->M) << "run " << run;
        ASSERT_EQ(a->open_bus, b->open_bus) << "run " << run;
        handled = std::max(handled, int(a->iram[0x20]));
    }
    EXPECT_GT(requests, 100);
    EXPECT_GT(resets, 100);
    EXPECT_GT(loads, 100);
    EXPECT_GT(handled, 3) << "the requests were taken";
    EXPECT_EQ(std::memcmp(own.s->iram, callbacks.s->iram, kSa1IramSize), 0);
    EXPECT_EQ(save(own.s), save(callbacks.s));
}

// A word in I-RAM moves as two byte accesses on either core: each byte follows its own page's
// write enable in CIWP, the bus keeps the byte moved last (a store's high byte, a
// read-modify-write's low byte, which it writes back last, a read's high byte), and each byte
// waits while the S-CPU is on I-RAM. The words straddle the pages: STA $03FF, INC $05FF,
// LDA $06FF, run from ROM.
TEST(Sa1Run, WordsInIramFollowEachBytesWriteEnable) {
    struct Row {
        const char* name;
        uint8_t ciwp;
        uint8_t at_03ff, at_0400, at_05ff, at_0600;
    };
    const Row rows[] = {
        {"all writable", 0xFF, 0x34, 0x12, 0xFF, 0x0F},
        {"low bytes' pages protected", uint8_t(0xFF & ~(1 << 3) & ~(1 << 5)), 0x5A, 0x12, 0xFE, 0x0F},
        {"high bytes' pages protected", uint8_t(0xFF & ~(1 << 4) & ~(1 << 6)), 0x34, 0x5A, 0xFF, 0x0F},
    };
    for (const Row& row : rows) {
        for (bool callbacks : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (callbacks ? ", callback core" : ", own core"));
            Sa1Chip chip;
            Sa1* s = chip.s;
            const uint8_t code[] = {0x18, 0xFB, 0xC2, 0x30,   // $8000 CLC; XCE; REP #$30
                                    0xA9, 0x34, 0x12,         // LDA #$1234
                                    0x8D, 0xFF, 0x03,         // STA $03FF
                                    0xEE, 0xFF, 0x05,         // INC $05FF
                                    0xAD, 0xFF, 0x06,         // LDA $06FF
                                    0xDB};                    // STP
            std::memcpy(chip.rom.data(), code, sizeof code);
            chip.cpu_writes(0x2203, 0x00);
            chip.cpu_writes(0x2204, 0x80);   // CRV $8000
            chip.cpu_writes(0x2200, 0x00);
            s->iram[0x03FF] = s->iram[0x0400] = 0x5A;
            s->iram[0x05FF] = 0xFE;
            s->iram[0x0600] = 0x0F;
            s->iram[0x06FF] = 0xCD;
            s->iram[0x0700] = 0xAB;
            chip.sa1_writes(0x222A, row.ciwp);
            g_coverage_capture_on = callbacks;
            for (int i = 0; i < 4; i++) chip.step();   // up to LDA #$1234
            sa1_note_cpu_bus(s, kSa1Iram, s->clock);  // from here each I-RAM byte waits 2 cycles
            // STA abs, 16-bit: 5 cycles, 2 of its 5 accesses in I-RAM.
            EXPECT_EQ(chip.step(), 2u * (5 + 2 * 2));
            EXPECT_EQ(s->open_bus, 0x12);
            // INC abs, 16-bit: 8 cycles, 4 of its 7 accesses in I-RAM.
            EXPECT_EQ(chip.step(), 2u * (8 + 4 * 2));
            EXPECT_EQ(s->open_bus, 0xFF);
            // LDA abs, 16-bit: 5 cycles, 2 accesses in I-RAM.
            EXPECT_EQ(chip.step(), 2u * (5 + 2 * 2));
            EXPECT_EQ(s->open_bus, 0xAB);
            EXPECT_EQ(s->core->A, 0xABCD);
            g_coverage_capture_on = false;
            EXPECT_EQ(s->iram[0x03FF], row.at_03ff);
            EXPECT_EQ(s->iram[0x0400], row.at_0400);
            EXPECT_EQ(s->iram[0x05FF], row.at_05ff);
            EXPECT_EQ(s->iram[0x0600], row.at_0600);
        }
    }
}

// ---- the state block ------------------------------------------------------------------------------

TEST(Sa1Run, StateBlockLayout) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    chip.start_in_iram({0xEA});
    chip.cpu_writes(0x2203, 0x23);
    chip.cpu_writes(0x2204, 0x81);
    chip.cpu_writes(0x2220, 0x85);
    s->iram[5] = 0x77;
    s->clock = s->timer_clock = 0x1122334455667788ull;
    s->instructions = 0x0102030405060708ull;
    s->timer_h = 0x0599;
    s->timer_v = 0x0107;
    s->conv2_line = 9;
    s->conv1_active = 1;
    s->open_bus = 0x3C;
    s->interrupt_cause = 2;
    s->extra_cycles = 0x0A0B0C0D;
    s->last_cpu_address = 0xC01234;
    s->core->A = 0xBEEF;
    std::vector<uint8_t> b = save(s);
    auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(u16(0), 0xBEEFu) << "the core's block first";
    EXPECT_EQ(u16(28 + 8), 0x8123u) << "CRV";
    EXPECT_EQ(b[28 + 34], 1) << "CXB bit 7";
    EXPECT_EQ(b[28 + 38], 5) << "CXB bank";
    EXPECT_EQ(b[28 + 47], 15) << "BWPA after reset";
    EXPECT_EQ(b[28 + 49], 0xFF) << "CIWP";
    EXPECT_EQ(b[28 + 106], 16) << "VBD after reset";
    EXPECT_EQ(b[156 + 5], 0x77) << "I-RAM";
    EXPECT_EQ(u32(2204), 0x55667788u);
    EXPECT_EQ(u32(2208), 0x11223344u);
    EXPECT_EQ(u32(2212), 0x05060708u);
    EXPECT_EQ(u32(2220), 0x0599u);
    EXPECT_EQ(u16(2224), 0x0107u);
    EXPECT_EQ(b[2226], 9);
    EXPECT_EQ(b[2227], 1);
    EXPECT_EQ(b[2228], 0x3C);
    EXPECT_EQ(b[2229], 2);
    EXPECT_EQ(u32(2230), 0x0A0B0C0Du);
    EXPECT_EQ(u32(2234), 0xC01234u);
    StateStream m = savestate_stream_for_measure();
    sa1_serialize(s, &m);
    EXPECT_EQ(m.position, 2238u);
}

TEST(Sa1Run, StateRoundTripResumesTheSameWork) {
    // A program that keeps the units busy: multiply into BW-RAM and count, forever.
    //   $0100: CLC; XCE; REP #$20
    //   $0104: INC $10; LDA $10; STA $2251; LDA #$0135; STA $2253; LDA $2306; STA $400000;
    //          BRA $0104
    Sa1Chip chip;
    Sa1* s = chip.s;
    chip.start_in_iram({0x18, 0xFB, 0xC2, 0x20, 0xE6, 0x10, 0xA5, 0x10, 0x8D, 0x51, 0x22, 0xA9, 0x35, 0x01, 0x8D,
                        0x53, 0x22, 0xAD, 0x06, 0x23, 0x8F, 0x00, 0x00, 0x40, 0x80, 0xEA});
    chip.sa1_writes(0x2227, 0x80);
    sa1_run_to(s, 123457);
    const std::vector<uint8_t> at_save = save(s);
    const std::vector<uint8_t> bwram_at_save = chip.bwram;
    sa1_run_to(s, 500000);
    const std::vector<uint8_t> first = save(s);
    const std::vector<uint8_t> bwram_first = chip.bwram;
    ASSERT_NE(first, at_save);

    EXPECT_NE(s->regs.mr, 0u) << "the program runs the multiplier";
    load(s, at_save);
    // BW-RAM travels with the cartridge's save RAM, not in this block.
    std::memcpy(chip.bwram.data(), bwram_at_save.data(), bwram_at_save.size());
    EXPECT_EQ(save(s), at_save);
    sa1_run_to(s, 500000);
    EXPECT_EQ(save(s), first);
    EXPECT_EQ(chip.bwram, bwram_first);
}

TEST(Sa1Run, LoadedIndexFieldsAreBroughtIntoRange) {
    // A state is outside input: every field that selects memory, a shift or a bank is kept in
    // its range, flags become 0 or 1, and the units then run without reaching past anything.
    Sa1Chip chip;
    Sa1* s = chip.s;
    std::vector<uint8_t> b = save(s);
    for (size_t i = 28; i < 28 + kSa1RegisterBlockSize; i++) b[i] = 0xFF;
    b[28 + 57] = 7;      // width code 7
    b[28 + 58] = 3;      // depth code 3
    for (size_t i = 14; i < 28; i++) b[i] = 0x07;   // every core flag byte 7
    b[2226] = 0xEE;      // conversion-2 line
    b[2227] = 0x80;
    b[2229] = 9;         // interrupt cause
    b[2234] = b[2235] = b[2236] = b[2237] = 0xFF;
    load(s, b);
    const Sa1Registers& r = s->regs;
    EXPECT_EQ(r.cdma_width, 5);
    EXPECT_EQ(r.cdma_depth, 2);
    EXPECT_EQ(r.vbd_bits, 15);
    EXPECT_EQ(r.bit_offset, 7);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(r.bank_number[i], 7);
        EXPECT_EQ(r.bank_switched[i], 1);
    }
    EXPECT_EQ(r.bmaps, 0x1F);
    EXPECT_EQ(r.bmap, 0x7F);
    EXPECT_EQ(r.bwpa, 15);
    EXPECT_EQ(r.dma_source, 3);
    EXPECT_EQ(r.message_to_sa1, 15);
    EXPECT_EQ(r.sda, 0xFFFFFFu);
    EXPECT_EQ(r.mr, 0xFFFFFFFFFFull);
    EXPECT_EQ(r.nmi_flag, 1);
    EXPECT_EQ(r.spare7, 0);
    EXPECT_EQ(r.spare122[5], 0);
    EXPECT_EQ(s->conv2_line, 0x0E);
    EXPECT_EQ(s->conv1_active, 1);
    EXPECT_EQ(s->interrupt_cause, 0);
    EXPECT_EQ(s->last_cpu_address, 0xFFFFFFu);
    EXPECT_EQ(s->core->E, 1);
    EXPECT_EQ(s->core->M, 1);
    EXPECT_EQ(s->core->stopped, 1);
    EXPECT_EQ(s->core->S >> 8, 1) << "emulation mode keeps the stack in page 1";
    // The conversions, the bitmap view, the bit reader and DMA over the loaded values stay in
    // bounds (the sanitizer build checks the shifts and indexes).
    for (uint32_t a = 0; a < 64; a++) sa1_cpu_read(s, 0x40, uint16_t(0xFFC0 + a), 0);
    s->regs.dma_char_type1 = 0;   // conversion type 2 at every $224F write
    for (int i = 0; i < 16; i++) sa1_core_write_register(s, 0x224F, uint8_t(i));
    sa1_bus_read(s, 0x6FFFFF);
    sa1_read_bitstream(s, true);
    s->regs.dtc = 300;
    sa1_run_dma(s);
    // The same bytes save back as the loaded values now stand, and load as they are.
    std::vector<uint8_t> again = save(s);
    load(s, again);
    EXPECT_EQ(save(s), again);
}

TEST(Sa1Run, LoadReanchorsAClockFromAnotherTime) {
    // The state's SA-1 clock is that of the machine that saved it. Restored together with the
    // master clock it is kept to the cycle: the SA-1 goes on exactly as a machine that never
    // saved. Loaded beside a master clock far from it, the SA-1 starts again from that clock
    // instead of running the whole gap in one catch-up (a state from before) or standing still
    // until the master clock gets there (a state from after).
    struct Case {
        const char* what;
        int64_t master_shift;   // the master clock at load, relative to the save
        bool kept;
    };
    const Case cases[] = {
        {"master clock restored with the state", 0, true},
        {"loaded a little later than saved", 3000, true},
        {"state from 100 frames before", int64_t(100 * kFrame), false},
        {"state from 100 frames after", -int64_t(100 * kFrame), false},
    };
    const uint64_t saved_at = 200 * kFrame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t master = uint64_t(int64_t(saved_at) + c.master_shift);
        Sa1Chip chip, uninterrupted;
        for (Sa1Chip* x : {&chip, &uninterrupted}) {
            x->start_in_iram({0xEA, 0xEA, 0x80, 0xFC});   // NOP NOP BRA: busy
            x->s->clock = saved_at - 3;
            sa1_run_to(x->s, saved_at);
        }
        Sa1* s = chip.s;
        const std::vector<uint8_t> state = save(s);
        sa1_run_to(s, 300 * kFrame);   // the live machine somewhere else
        load(s, state);
        const uint64_t instructions = s->instructions;
        sa1_run_to(s, master + 1);
        if (c.kept) {
            sa1_run_to(uninterrupted.s, master + 1);
            EXPECT_EQ(save(s), save(uninterrupted.s));
        } else {
            EXPECT_EQ(s->instructions, instructions) << "no catch-up over the gap";
            EXPECT_EQ(s->clock, master + 1);
        }
        // From there the SA-1 follows the master clock: a 3-instruction loop of 14 cycles.
        const uint64_t before = s->instructions;
        sa1_run_to(s, s->clock + 1400);
        EXPECT_NEAR(double(s->instructions - before), 300.0, 1.0);
    }
}

TEST(Sa1Run, DryPassAndNullsChangeNothing) {
    Sa1Chip chip;
    Sa1* s = chip.s;
    chip.start_in_iram({0xEA, 0x80, 0xFD});
    sa1_run_to(s, 5000);
    const std::vector<uint8_t> before = save(s);
    std::vector<uint8_t> other = before;
    other[28 + 8] ^= 0xFF;
    StateStream dry = savestate_stream_for_count(other.data(), other.size());
    sa1_serialize(s, &dry);
    EXPECT_FALSE(dry.error);
    EXPECT_EQ(dry.position, kSa1StateSize);
    EXPECT_EQ(save(s), before);
    EXPECT_EQ(s->clock_check_pending, 0);
    // A short stream is reported (the console payload puts the machine back).
    StateStream cut = savestate_stream_for_memory_read(other.data(), 100);
    sa1_serialize(s, &cut);
    EXPECT_TRUE(cut.error);
    sa1_serialize(nullptr, &cut);
    sa1_serialize(s, nullptr);
    sa1_run_to(nullptr, 10);
    EXPECT_EQ(sa1_cpu_read(nullptr, 0, 0x2300, 0x42), 0x42);
    sa1_cpu_write(nullptr, 0, 0x2200, 0);
    EXPECT_EQ(sa1_memory_pointer(nullptr, 0, 0x8000), nullptr);
    sa1_destroy(nullptr);
}

}  // namespace
