// The APU record: register page, timers, boot overlay, port queue, upload protocol, state.
// Also SPC700 edges: halting, division, and stores that read their destination first.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/savestate_stream.h"
#include "sound/apu.h"
#include "sound/sdsp.h"
#include "sound/spc700.h"

namespace {

struct ApuDeleter {
    void operator()(Apu* a) const { apu_free(a); }
};
using ApuPtr = std::unique_ptr<Apu, ApuDeleter>;

ApuPtr make_apu() {
    ApuPtr apu(apu_new());
    apu_reset(apu.get());
    return apu;
}

// Puts a program in RAM at `at`, turns the boot overlay off and points the core at it.
void load_program(Apu* apu, uint16_t at, std::vector<uint8_t> code) {
    memcpy(apu->ram + at, code.data(), code.size());
    apu->ipl_enabled = 0;
    apu->spc->pc = at;
}

TEST(ApuRegisters, WriteOnlyRegistersReadZeroButLandInRam) {
    ApuPtr apu = make_apu();
    struct Case { uint16_t addr; uint8_t value; };
    for (Case c : {Case{0xF0, 0x0A}, Case{0xF1, 0x07}, Case{0xFA, 0x33}, Case{0xFB, 0x44},
                   Case{0xFC, 0x55}}) {
        apu_write(apu.get(), c.addr, c.value);
        EXPECT_EQ(apu_read(apu.get(), c.addr), 0) << std::hex << c.addr;
        EXPECT_EQ(apu->ram[c.addr], c.value) << std::hex << c.addr;
    }
    apu_write(apu.get(), 0xF8, 0x12);
    apu_write(apu.get(), 0xF9, 0x34);
    EXPECT_EQ(apu_read(apu.get(), 0xF8), 0x12);
    EXPECT_EQ(apu_read(apu.get(), 0xF9), 0x34);
    apu_write(apu.get(), 0xF2, 0x0C);
    apu_write(apu.get(), 0xF3, 0x7F);   // MVOLL through the address latch
    EXPECT_EQ(apu_read(apu.get(), 0xF3), 0x7F);
    EXPECT_EQ(apu->dsp->main_vol_l, 0x7F);
    apu_write(apu.get(), 0xF2, 0x8C);   // $80-$FF: mirror for reads, no writes
    apu_write(apu.get(), 0xF3, 0x11);
    EXPECT_EQ(apu->dsp->main_vol_l, 0x7F);
    EXPECT_EQ(apu_read(apu.get(), 0xF3), 0x7F);
}

TEST(ApuRegisters, BootOverlayHidesRamUntilControlBit7Clears) {
    ApuPtr apu = make_apu();
    EXPECT_EQ(apu->spc->pc, 0xFFC0);  // reset vector of the boot program
    apu_write(apu.get(), 0xFFC0, 0x99);
    EXPECT_EQ(apu->ram[0xFFC0], 0x99);
    EXPECT_EQ(apu_read(apu.get(), 0xFFC0), kApuBootRom[0]);
    EXPECT_EQ(apu_read(apu.get(), 0xFFFE), 0xC0);
    EXPECT_EQ(apu_read(apu.get(), 0xFFFF), 0xFF);
    apu_write(apu.get(), 0xF1, 0x00);
    EXPECT_EQ(apu_read(apu.get(), 0xFFC0), 0x99);
}

TEST(ApuRegisters, ControlClearsInputPortsInPairs) {
    ApuPtr apu = make_apu();
    for (int p = 0; p < 4; p++) apu_write_port_now(apu.get(), (uint8_t)p, (uint8_t)(0x10 + p));
    apu_write(apu.get(), 0xF1, 0x90);  // bit 4: ports 0 and 1
    EXPECT_EQ(apu->cpu_to_apu[0], 0);
    EXPECT_EQ(apu->cpu_to_apu[1], 0);
    EXPECT_EQ(apu->cpu_to_apu[2], 0x12);
    apu_write(apu.get(), 0xF1, 0xA0);  // bit 5: ports 2 and 3
    EXPECT_EQ(apu->cpu_to_apu[2], 0);
    EXPECT_EQ(apu->cpu_to_apu[3], 0);
}

TEST(ApuTimers, OutputsStepAtTheirRates) {
    // Target t: timer 0/1 step every 128 * t cycles, timer 2 every 16 * t; target 0 is 256.
    struct Case { int timer; uint8_t target; int cycles; int expected_output; };
    const Case cases[] = {
        {0, 1, 128 * 10, 10}, {1, 4, 128 * 4 * 3, 3}, {2, 1, 16 * 15, 15},
        {2, 3, 16 * 3 * 16, 0},  // 16 steps wrap the 4-bit output to 0
        {2, 3, 16 * 3 * 17, 1},  {0, 0, 32768, 1}, {0, 0, 32767, 0},
    };
    for (const Case& c : cases) {
        ApuPtr apu = make_apu();
        load_program(apu.get(), 0x0400, {0x2F, 0xFE});  // bra *
        apu_write(apu.get(), (uint16_t)(0xFA + c.timer), c.target);
        apu_write(apu.get(), 0xF1, (uint8_t)(1 << c.timer));
        // The divider starts at 0, so the first tick comes on the first cycle; run one cycle
        // less than a whole number of periods plus one to land just after the last tick.
        apu_run_cycles(apu.get(), c.cycles - (c.timer == 2 ? 15 : 127));
        EXPECT_EQ(apu->timers[c.timer].output, c.expected_output)
            << "timer " << c.timer << " target " << int(c.target) << " cycles " << c.cycles;
    }
}

TEST(ApuTimers, ReadClearsAndReenableResets) {
    ApuPtr apu = make_apu();
    load_program(apu.get(), 0x0400, {0x2F, 0xFE});
    apu_write(apu.get(), 0xFA, 1);
    apu_write(apu.get(), 0xF1, 0x01);
    apu_run_cycles(apu.get(), 128 * 5);
    EXPECT_EQ(apu_read(apu.get(), 0xFD), 5);
    EXPECT_EQ(apu_read(apu.get(), 0xFD), 0);
    apu_run_cycles(apu.get(), 128 * 2);
    apu_write(apu.get(), 0xF1, 0x01);  // already enabled: nothing is reset
    EXPECT_EQ(apu->timers[0].output, 2);
    apu_write(apu.get(), 0xF1, 0x00);
    apu_write(apu.get(), 0xF1, 0x01);  // off then on: counter and output cleared
    EXPECT_EQ(apu->timers[0].output, 0);
    EXPECT_EQ(apu->timers[0].counter, 0);
}

TEST(ApuTimers, BulkRunMatchesSingleCycles) {
    ApuPtr a = make_apu(), b = make_apu();
    for (Apu* apu : {a.get(), b.get()}) {
        // A loop that keeps reading timer 2 so the core's accesses interleave with ticks.
        load_program(apu, 0x0400, {0xE4, 0xFF, 0xC4, 0x20, 0x2F, 0xFA});
        apu_write(apu, 0xFA, 3);
        apu_write(apu, 0xFB, 0);
        apu_write(apu, 0xFC, 5);
        apu_write(apu, 0xF1, 0x07);
    }
    for (int i = 0; i < 50000; i++) apu_cycle(a.get());
    apu_run_cycles(b.get(), 50000);
    EXPECT_EQ(0, memcmp(a->timers, b->timers, sizeof(a->timers)));
    EXPECT_EQ(a->ram[0x20], b->ram[0x20]);
    EXPECT_EQ(a->spc->pc, b->spc->pc);
    EXPECT_EQ(a->cycles, b->cycles);
    EXPECT_EQ(a->dsp->ring_write, b->dsp->ring_write);
}

// Timer 2 made to tick on cycle `tick` of the next instruction (its divider reaches 0 there):
// enabled or not, target 1, so a counted tick steps the output from 0 to 1.
void arm_timer2(Apu* apu, int tick, uint8_t enabled, uint8_t target = 1) {
    apu->timers[2] = ApuTimer{(uint8_t)tick, 0, target, 0, enabled};
    apu->spc_wait = 0;  // the instruction runs on the next cycle
}

// How the instruction's cycles are run: in one bulk run, cycle by cycle, or in two bulk runs
// split inside the instruction (the timers run ahead of the first part).
enum class Drive { Bulk, Single, Split };

void run_instruction(Apu* apu, int length, Drive drive) {
    switch (drive) {
    case Drive::Bulk: apu_run_cycles(apu, length); break;
    case Drive::Single: for (int i = 0; i < length; i++) apu_cycle(apu); break;
    case Drive::Split: apu_run_cycles(apu, 1); apu_run_cycles(apu, length - 1); break;
    }
}

// A timer output read sees a tick of an earlier cycle of the same instruction and not one of
// its own or a later cycle. The read cycles are the hardware's (see the per-cycle vectors).
TEST(ApuTimers, ReadsSeeTheTicksOfEarlierCyclesOfTheInstruction) {
    enum Dest { A, X, Y };
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t x, y;
        Dest dest;
        int read_cycle;
        int length;
    };
    const Case cases[] = {
        {"mov a,$ff", {0xE4, 0xFF}, 0, 0, A, 2, 3},
        {"mov a,!$00ff", {0xE5, 0xFF, 0x00}, 0, 0, A, 3, 4},
        {"mov a,$f0+x", {0xF4, 0xF0}, 0x0F, 0, A, 3, 4},
        {"mov a,!$00f0+y", {0xF6, 0xF0, 0x00}, 0, 0x0F, A, 4, 5},
        {"mov a,(x)", {0xE6}, 0xFF, 0, A, 2, 3},
        {"mov a,(x)+", {0xBF}, 0xFF, 0, A, 2, 4},
        {"mov a,[$20+x]", {0xE7, 0x20}, 0x10, 0, A, 5, 6},    // pointer at $30: $00FF
        {"mov a,[$40]+y", {0xF7, 0x40}, 0, 0x0F, A, 5, 6},    // pointer at $40: $00F0, + Y
        {"mov x,$ff", {0xF8, 0xFF}, 0, 0, X, 2, 3},
        {"mov y,$ff", {0xEB, 0xFF}, 0, 0, Y, 2, 3},
        {"mov y,!$00ff", {0xEC, 0xFF, 0x00}, 0, 0, Y, 3, 4},
        {"movw ya,$fe", {0xBA, 0xFE}, 0, 0, Y, 4, 5},         // high byte on the last cycle
        {"or a,$ff", {0x04, 0xFF}, 0, 0, A, 2, 3},
    };
    for (const Case& c : cases) {
        for (Drive drive : {Drive::Bulk, Drive::Single, Drive::Split}) {
            for (int tick = 0; tick < c.length; tick++) {
                ApuPtr apu = make_apu();
                load_program(apu.get(), 0x0400, c.code);
                apu->ram[0x30] = 0xFF;   // pointers of the indirect rows
                apu->ram[0x40] = 0xF0;
                apu->spc->a = 0;
                apu->spc->x = c.x;
                apu->spc->y = c.y;
                arm_timer2(apu.get(), tick, 1);
                run_instruction(apu.get(), c.length, drive);
                const uint8_t seen = c.dest == A ? apu->spc->a : c.dest == X ? apu->spc->x : apu->spc->y;
                const bool before = tick < c.read_cycle;
                EXPECT_EQ(seen, before ? 1 : 0) << c.name << " tick on cycle " << tick;
                // A tick after the read is left in the output; none is counted twice.
                EXPECT_EQ(apu->timers[2].output, before ? 0 : 1) << c.name << " tick on cycle " << tick;
                EXPECT_EQ(apu->timers[2].divider, (uint8_t)(tick + 16 - c.length)) << c.name;
                EXPECT_EQ(apu->spc->pc, 0x0400 + c.code.size()) << c.name;
            }
        }
    }
}

// A store or read-modify-write of a timer output reads it (clearing it) on its read cycle;
// writes to the control and target registers act on their own cycle, before that cycle's tick.
TEST(ApuTimers, StoresAndWritesActOnTheirCycle) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t a;
        uint8_t enabled, target;     // timer 2 before the instruction
        int access_cycle, length;
        bool output_when_tick_before;  // output after the instruction, tick before the access
    };
    const Case cases[] = {
        // The read of the store clears the output a tick before it had set.
        {"mov $ff,a", {0xC4, 0xFF}, 0, 1, 1, 2, 3, false},
        {"mov $ff,#$00", {0x8F, 0x00, 0xFF}, 0, 1, 1, 3, 5, false},
        {"inc $ff", {0xAB, 0xFF}, 0, 1, 1, 2, 4, false},
        // TSET1 reads twice; the second read (cycle 4) clears a tick of cycle 3 as well.
        {"tset1 !$00ff", {0x0E, 0xFF, 0x00}, 0, 1, 1, 4, 6, false},
        // Enabling at cycle 4: a tick before it is not counted, one on it is.
        {"mov $f1,#$04", {0x8F, 0x04, 0xF1}, 0, 0, 1, 4, 5, false},
        // Disabling at cycle 3: a tick before it is counted.
        {"mov $f1,a (off)", {0xC4, 0xF1}, 0x00, 1, 1, 3, 4, true},
        // Target 2 -> 1 at cycle 3: the first tick reaches the target only once it is 1.
        {"mov $fc,a", {0xC4, 0xFC}, 0x01, 1, 2, 3, 4, false},
    };
    for (const Case& c : cases) {
        for (Drive drive : {Drive::Bulk, Drive::Single, Drive::Split}) {
            for (int tick = 0; tick < c.length; tick++) {
                ApuPtr apu = make_apu();
                load_program(apu.get(), 0x0400, c.code);
                apu->spc->a = c.a;
                arm_timer2(apu.get(), tick, c.enabled, c.target);
                run_instruction(apu.get(), c.length, drive);
                const bool before = tick < c.access_cycle;
                const bool want = before ? c.output_when_tick_before : !c.output_when_tick_before;
                EXPECT_EQ(apu->timers[2].output, want ? 1 : 0) << c.name << " tick on cycle " << tick;
            }
        }
    }
}

// A state saved inside an instruction that ran the timers ahead carries that, so the loaded
// machine does not count the same cycles again.
TEST(ApuState, MidInstructionTimerCatchUpRoundTrips) {
    ApuPtr a = make_apu(), b = make_apu();
    for (Apu* apu : {a.get(), b.get()}) {
        load_program(apu, 0x0400, {0xE5, 0xFF, 0x00, 0xC4, 0x20, 0x2F, 0xF9});  // mov a,!$ff ...
        apu_write(apu, 0xFC, 1);
        apu_write(apu, 0xF1, 0x04);
    }
    for (int stop = 1; stop < 200; stop += 7) {
        apu_run_cycles(a.get(), stop);
        std::vector<uint8_t> buf(99255);
        StateStream w = savestate_stream_for_memory_write(buf.data(), buf.size());
        apu_serialize(a.get(), &w);
        ASSERT_FALSE(w.error);
        EXPECT_EQ(buf[65570], a->timers_ahead);
        StateStream r = savestate_stream_for_memory_read(buf.data(), buf.size());
        ApuPtr loaded = make_apu();
        apu_serialize(loaded.get(), &r);
        ASSERT_FALSE(r.error);
        apu_run_cycles(b.get(), stop);
        apu_run_cycles(loaded.get(), 300);
        apu_run_cycles(b.get(), 300);
        EXPECT_EQ(0, memcmp(loaded->timers, b->timers, sizeof(b->timers))) << "stop " << stop;
        EXPECT_EQ(loaded->ram[0x20], b->ram[0x20]) << "stop " << stop;
        apu_run_cycles(a.get(), 300);
    }
}

TEST(ApuTiming, FirstInstructionOnEighthCycleAndSampleAtCycleZero) {
    ApuPtr apu = make_apu();
    apu->dsp->ring_muted = 0;
    uint16_t pc0 = apu->spc->pc;
    apu_cycle(apu.get());
    EXPECT_EQ(apu->dsp->ring_write, 1u);  // sample produced at cycle 0
    for (int i = 1; i < 7; i++) apu_cycle(apu.get());
    EXPECT_EQ(apu->spc->pc, pc0);         // nothing executed in cycles 0-6
    apu_cycle(apu.get());
    EXPECT_NE(apu->spc->pc, pc0);         // the eighth cycle runs the first instruction
}

TEST(ApuQueue, RefusesTheWriteBeyondCapacityUntilOneApplies) {
    ApuPtr apu = make_apu();
    for (uint32_t i = 0; i < kApuQueueCapacity; i++)
        ASSERT_TRUE(apu_queue_port_write(apu.get(), (uint8_t)(i & 3), (uint8_t)i, i));
    EXPECT_FALSE(apu_queue_port_write(apu.get(), 0, 0xEE, 5000));
    EXPECT_EQ(apu->queue_write - apu->queue_read, kApuQueueCapacity);
    apu_cycle(apu.get());  // applies the head write (time 0)
    EXPECT_EQ(apu->cpu_to_apu[0], 0);
    EXPECT_TRUE(apu_queue_port_write(apu.get(), 0, 0xEE, 5000));
}

TEST(ApuQueue, TimesFollowTheGuestAndNeverGoBack) {
    ApuPtr apu = make_apu();
    ASSERT_TRUE(apu_queue_port_write(apu.get(), 0, 1, 1000));   // anchors guest 1000 at cycle 0
    ASSERT_TRUE(apu_queue_port_write(apu.get(), 1, 2, 1100));
    ASSERT_TRUE(apu_queue_port_write(apu.get(), 2, 3, 900));    // guest went back: re-anchor
    EXPECT_EQ(apu->queue[0].time, 0u);
    EXPECT_EQ(apu->queue[1].time, 100u);
    EXPECT_EQ(apu->queue[2].time, 100u);  // cycles (0) < last_queued (100): keeps order
    EXPECT_EQ(apu->anchor_guest, 900u);

    // Writes take effect exactly at their cycle.
    apu_run_cycles(apu.get(), 99);
    EXPECT_EQ(apu->cpu_to_apu[1], 0);
    apu_run_cycles(apu.get(), 1);
    apu_apply_due_port_writes(apu.get());
    EXPECT_EQ(apu->cpu_to_apu[1], 2);
    EXPECT_EQ(apu->cpu_to_apu[2], 3);

    // APU ahead of the guest: the new write lands now, not in the past.
    apu_run_cycles(apu.get(), 5000);
    ASSERT_TRUE(apu_queue_port_write(apu.get(), 3, 4, 901));
    EXPECT_EQ(apu->queue[3].time, apu->cycles);
}

TEST(ApuQueue, SyncRunsToTheGuestTimeWithinBudget) {
    ApuPtr apu = make_apu();
    EXPECT_TRUE(apu_sync_to(apu.get(), 5000, 100));  // never anchored: nothing runs
    EXPECT_EQ(apu->cycles, 0u);
    ASSERT_TRUE(apu_queue_port_write(apu.get(), 0, 7, 1000));
    EXPECT_TRUE(apu_sync_to(apu.get(), 999, 100));   // before the anchor: nothing runs
    EXPECT_EQ(apu->cycles, 0u);
    EXPECT_FALSE(apu_sync_to(apu.get(), 3000, 1500));
    EXPECT_GE(apu->cycles, 1500u);
    EXPECT_TRUE(apu_sync_to(apu.get(), 3000, 100000));
    EXPECT_GE(apu->cycles, 2000u);
    EXPECT_LT(apu->cycles, 2000u + 32);
    EXPECT_EQ(apu->cpu_to_apu[0], 7);
}

// ---- the upload protocol, played from the S-CPU side through the port functions ----

struct Host {
    Apu* apu;
    int last_index = -1;

    bool wait_port0(uint8_t value) {
        for (int i = 0; i < 20000; i++) {
            if (apu->apu_to_cpu[0] == value) return true;
            apu_run_cycles(apu, 8);
        }
        return false;
    }
    void put(int port, uint8_t v) { apu_write_port_now(apu, (uint8_t)port, v); }
    uint8_t next_kick() {
        if (last_index < 0) return 0xCC;
        uint8_t k = (uint8_t)(last_index + 2);
        return k == 0 ? 1 : k;
    }
    bool block(uint16_t address, const std::vector<uint8_t>& bytes) {
        put(2, (uint8_t)address);
        put(3, (uint8_t)(address >> 8));
        put(1, 1);
        uint8_t kick = next_kick();
        put(0, kick);
        if (!wait_port0(kick)) return false;
        for (size_t k = 0; k < bytes.size(); k++) {
            put(1, bytes[k]);
            put(0, (uint8_t)k);
            if (!wait_port0((uint8_t)k)) return false;
        }
        last_index = (int)((bytes.size() - 1) & 0xFF);
        return true;
    }
    bool execute(uint16_t address) {
        put(2, (uint8_t)address);
        put(3, (uint8_t)(address >> 8));
        put(1, 0);
        uint8_t kick = next_kick();
        put(0, kick);
        return wait_port0(kick);
    }
};

TEST(ApuBootProgram, UploadsBlocksAndJumpsWithTheDocumentedState) {
    ApuPtr apu = make_apu();
    memset(apu->ram, 0x5A, 0x100);  // the boot program must clear $0001-$00EF
    Host host{apu.get()};
    ASSERT_TRUE(host.wait_port0(0xAA));
    EXPECT_EQ(apu->apu_to_cpu[1], 0xBB);

    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + 3);
    ASSERT_TRUE(host.block(0x1000, data));  // longer than 256: the pointer's high byte moves
    // Program: store A, X, Y, push PSW, store SP, signal on port 2, loop.
    std::vector<uint8_t> prog = {0xC4, 0x10, 0xD8, 0x11, 0xCB, 0x12, 0x0D, 0x9D, 0xD8, 0x13,
                                 0x8F, 0x5A, 0xF6, 0x2F, 0xFE};
    ASSERT_TRUE(host.block(0x0300, prog));
    ASSERT_TRUE(host.execute(0x0300));
    for (int i = 0; i < 200 && apu->apu_to_cpu[2] != 0x5A; i++) apu_run_cycles(apu.get(), 8);
    ASSERT_EQ(apu->apu_to_cpu[2], 0x5A);

    for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(apu->ram[0x1000 + i], data[i]) << i;
    EXPECT_EQ(apu->ram[0x10], 0);     // A at the jump
    EXPECT_EQ(apu->ram[0x11], 0);     // X
    EXPECT_EQ(apu->ram[0x12], 0);     // Y
    EXPECT_EQ(apu->ram[0x13], 0xEE);  // SP after one push: $EF at the jump
    EXPECT_EQ(apu->ram[0x1EF] & ~1, 0x02);  // PSW: Z set (C undefined)
    EXPECT_EQ(apu->ram[0x00], 0x00);  // last address received
    EXPECT_EQ(apu->ram[0x01], 0x03);
    EXPECT_EQ(apu->apu_to_cpu[1], 0xBB);
    for (int a = 0x02; a <= 0xEF; a++) {
        if (a < 0x10 || a > 0x13) {
            ASSERT_EQ(apu->ram[a], 0) << std::hex << a;
        }
    }
}

TEST(ApuBootProgram, SecondEntryWritesSignatureAndWaitsForKick) {
    ApuPtr apu = make_apu();
    Host host{apu.get()};
    ASSERT_TRUE(host.wait_port0(0xAA));
    ASSERT_TRUE(host.execute(0x0400));   // execute at once: $AA + $22 = $CC
    apu->ram[0x0400] = 0x5F;             // jmp $FFC9
    apu->ram[0x0401] = 0xC9;
    apu->ram[0x0402] = 0xFF;
    apu_write_port_now(apu.get(), 0, 0);
    apu->apu_to_cpu[0] = 0;
    host.last_index = -1;
    ASSERT_TRUE(host.wait_port0(0xAA));
    ASSERT_TRUE(host.block(0x0500, {1, 2, 3}));
    apu_run_cycles(apu.get(), 16);   // the boot program stores a byte after echoing its index
    EXPECT_EQ(apu->ram[0x0502], 3);
}

// A sound driver hands the unit back for another upload by setting its own registers and
// jumping into the boot program; a widely used one sets X = SP = $EF and enters at $FFC9. The
// command phase sets X from the command byte before the jump through the pointer, so the next
// execute lands on the address sent with A = X = Y = 0 whatever the entry. $FFC0 starts over
// (SP $EF, page 0 cleared); $FFC9 skips that, so SP stays as the driver set it.
TEST(ApuBootProgram, DriversReturningToEitherEntryAreReplacedByTheNextUpload) {
    struct Case {
        const char* name;
        uint16_t entry;
        uint8_t a, x, y, sp;
        uint8_t sp_at_jump;
    };
    const Case cases[] = {
        {"$FFC9 with X = SP = $EF", 0xFFC9, 0x77, 0xEF, 0x66, 0xEF, 0xEF},
        {"$FFC9 with X = 0", 0xFFC9, 0x77, 0x00, 0x66, 0xEF, 0xEF},
        {"$FFC9 with its own stack", 0xFFC9, 0x12, 0x34, 0x56, 0xCF, 0xCF},
        {"$FFC0", 0xFFC0, 0x12, 0x34, 0x56, 0x80, 0xEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApuPtr apu = make_apu();
        Host host{apu.get()};
        ASSERT_TRUE(host.wait_port0(0xAA));
        // The driver: clear port 2, set SP, A, Y and X as the case says, jump to the entry.
        const std::vector<uint8_t> driver = {0x8F, 0x00, 0xF6,        // mov $F6,#0
                                             0xCD, c.sp, 0xBD,        // mov x,#sp; mov sp,x
                                             0xE8, c.a, 0x8D, c.y,    // mov a,#a; mov y,#y
                                             0xCD, c.x,               // mov x,#x
                                             0x5F, (uint8_t)c.entry, (uint8_t)(c.entry >> 8)};
        ASSERT_TRUE(host.block(0x0400, driver));
        ASSERT_TRUE(host.execute(0x0400));
        host.last_index = -1;
        ASSERT_TRUE(host.wait_port0(0xAA)) << "the boot program's ready signature";
        EXPECT_EQ(apu->apu_to_cpu[1], 0xBB);
        // The register dump of the first test: A, X, Y, PSW pushed, SP, then $5A on port 2.
        const std::vector<uint8_t> dump = {0xC4, 0x10, 0xD8, 0x11, 0xCB, 0x12, 0x0D, 0x9D, 0xD8, 0x13,
                                           0x8F, 0x5A, 0xF6, 0x2F, 0xFE};
        ASSERT_TRUE(host.block(0x0300, dump));
        ASSERT_TRUE(host.execute(0x0300));
        for (int i = 0; i < 200 && apu->apu_to_cpu[2] != 0x5A; i++) apu_run_cycles(apu.get(), 8);
        ASSERT_EQ(apu->apu_to_cpu[2], 0x5A) << "the execute command did not land on $0300";
        EXPECT_EQ(apu->ram[0x10], 0) << "A";
        EXPECT_EQ(apu->ram[0x11], 0) << "X";
        EXPECT_EQ(apu->ram[0x12], 0) << "Y";
        EXPECT_EQ(apu->ram[0x13], (uint8_t)(c.sp_at_jump - 1)) << "SP after the dump's one push";
        EXPECT_EQ(apu->ram[0x100 + c.sp_at_jump] & ~1, 0x02) << "PSW: Z set (C undefined)";
        EXPECT_EQ(apu->ram[0x00], 0x00);   // the last address received
        EXPECT_EQ(apu->ram[0x01], 0x03);
        EXPECT_EQ(apu->apu_to_cpu[1], 0xBB);
    }
}

TEST(ApuState, BlockSizesAndRoundTrip) {
    ApuPtr apu = make_apu();
    StateStream m = savestate_stream_for_measure();
    apu_serialize(apu.get(), &m);
    EXPECT_EQ(m.position, (uint64_t)kApuBlockSize + kSDspBlockSize + kSpcBlockSize);
    EXPECT_EQ(m.position, 99255u);
    StateStream ms = savestate_stream_for_measure();
    spc_serialize(apu->spc, &ms);
    EXPECT_EQ(ms.position, 15u);
    StateStream md = savestate_stream_for_measure();
    sdsp_serialize(apu->dsp, &md);
    EXPECT_EQ(md.position, 33664u);

    // Run something with timers, DSP and ports active, then save, disturb, load, compare.
    load_program(apu.get(), 0x0400, {0xE4, 0xFD, 0xBC, 0xC4, 0xF5, 0x2F, 0xF9});
    apu_write(apu.get(), 0xFA, 2);
    apu_write(apu.get(), 0xF1, 0x01);
    apu_write(apu.get(), 0xF2, 0x6C);
    apu_write(apu.get(), 0xF3, 0x00);
    apu_run_cycles(apu.get(), 12345);
    std::vector<uint8_t> buf(99255);
    StateStream w = savestate_stream_for_memory_write(buf.data(), buf.size());
    apu_serialize(apu.get(), &w);
    ASSERT_FALSE(w.error);
    EXPECT_EQ(buf[65536], apu->ipl_enabled);
    EXPECT_EQ(buf[65537], 0x6C);  // dsp_address
    EXPECT_EQ(buf[65569], apu->spc_wait);
    EXPECT_EQ(buf[65576 + 33664 + 4], (uint8_t)apu->spc->pc);  // SPC700 block: pc low

    ApuPtr other = make_apu();
    StateStream r = savestate_stream_for_memory_read(buf.data(), buf.size());
    apu_serialize(other.get(), &r);
    ASSERT_FALSE(r.error);
    std::vector<uint8_t> again(99255);
    StateStream w2 = savestate_stream_for_memory_write(again.data(), again.size());
    apu_serialize(other.get(), &w2);
    EXPECT_EQ(buf, again);
    // Both continue identically.
    other->cycles = apu->cycles;
    apu_run_cycles(apu.get(), 5000);
    apu_run_cycles(other.get(), 5000);
    EXPECT_EQ(0, memcmp(apu->ram, other->ram, sizeof apu->ram));
    EXPECT_EQ(apu->spc->pc, other->spc->pc);
}

TEST(ApuState, QueueSnapshotRoundTrip) {
    ApuPtr apu = make_apu();
    for (int i = 0; i < 5; i++) apu_queue_port_write(apu.get(), (uint8_t)i, (uint8_t)(i * 3), 100 + i);
    ApuQueueSnapshot snap;
    apu_capture_port_queue(apu.get(), &snap);
    EXPECT_EQ(snap.queue_write, 5u);
    ApuPtr other = make_apu();
    apu_restore_port_queue(other.get(), &snap);
    EXPECT_EQ(other->queue_write, 5u);
    EXPECT_EQ(other->anchor_guest, 100u);
    EXPECT_EQ(other->queue[4].value, 12);
    apu_capture_port_queue(nullptr, &snap);  // null records do nothing
    apu_restore_port_queue(other.get(), nullptr);
}

TEST(Spc700, HaltAndDivisionEdges) {
    ApuPtr apu = make_apu();
    Spc700* s = apu->spc;
    struct Case { uint8_t a, y, x; uint8_t want_a, want_y, v, h, n, z; };
    // A quotient that does not fit (Y >= 2X, X = 0 included) leaves
    // A = 255 - (YA - 512X) / (256 - X), Y = X + (YA - 512X) mod (256 - X).
    const Case cases[] = {
        {0x34, 0x12, 0x00, 0xED, 0x34, 1, 1, 1, 0},   // X = 0: 255 - $12, Y = old A
        {0xFF, 0xFF, 0x01, 0x01, 0xFE, 1, 1, 0, 0},   // $FFFF / 1: 255 - 65023 / 255
        {0x64, 0x00, 0x0A, 0x0A, 0x00, 0, 0, 0, 0},   // 100 / 10
        {0xFF, 0x1F, 0x10, 0xFF, 0x0F, 1, 1, 1, 0},   // Y = 2X - 1: 511 still divides plainly
        {0x00, 0x20, 0x10, 0xFF, 0x10, 1, 1, 1, 0},   // Y = 2X: the overflow form from 0
    };
    for (const Case& c : cases) {
        load_program(apu.get(), 0x0400, {0x9E});
        s->a = c.a; s->y = c.y; s->x = c.x;
        EXPECT_EQ(spc_step(s), 12);
        EXPECT_EQ(s->a, c.want_a);
        EXPECT_EQ(s->y, c.want_y);
        EXPECT_EQ(s->flag_v, c.v);
        EXPECT_EQ(s->flag_h, c.h);
        EXPECT_EQ(s->flag_n, c.n);
        EXPECT_EQ(s->flag_z, c.z);
    }
    // Branch cycles: BNE taken 4, not taken 2; DBNZ Y taken 6.
    load_program(apu.get(), 0x0400, {0xD0, 0x00});
    s->flag_z = 0;
    EXPECT_EQ(spc_step(s), 4);
    load_program(apu.get(), 0x0400, {0xD0, 0x00});
    s->flag_z = 1;
    EXPECT_EQ(spc_step(s), 2);
    load_program(apu.get(), 0x0400, {0xFE, 0x00});
    s->y = 2;
    EXPECT_EQ(spc_step(s), 6);
    // STOP: later steps return 1 and do nothing.
    load_program(apu.get(), 0x0400, {0xFF, 0xBC});
    spc_step(s);
    EXPECT_EQ(s->halted, 1);
    uint8_t a = s->a;
    EXPECT_EQ(spc_step(s), 1);
    EXPECT_EQ(s->a, a);
    EXPECT_EQ(s->pc, 0x0401);
}

TEST(Spc700, StoreReadsDestinationFirst) {
    ApuPtr apu = make_apu();
    load_program(apu.get(), 0x0400, {0xC4, 0xFD, 0xAF});   // mov $FD, a ; mov (x)+, a
    apu->timers[0].output = 9;
    spc_step(apu->spc);
    EXPECT_EQ(apu->timers[0].output, 0);
    apu->spc->x = 0xFE;
    apu->timers[1].output = 5;
    spc_step(apu->spc);   // (X)+ store writes without reading
    EXPECT_EQ(apu->timers[1].output, 5);
}

}  // namespace
