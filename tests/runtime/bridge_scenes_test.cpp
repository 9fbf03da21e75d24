// Scenes of the interpreter bridge and the frame driver against the fake console: how each
// kind of run ends, what the resume ring says about it, the control-transfer ring, and whole
// frames with NMI, IRQ and WAI.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "platform/platform.h"
#include "game/body_shape.h"
#include "runtime/bridge_bus.h"
#include "runtime/bridge_diag.h"
#include "runtime/recomp_stack.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"
#include "runtime/frame_driver.h"
#include "runtime/interp_bridge.h"
#include "base/switches.h"
#include "runtime/runtime_machine.h"
#include "support/bridge_fixture.h"

namespace {

// The address table of bridge_scenes.s, in order.
enum Scene {
    kSelfLoop, kLoop8, kLoop66, kPollLow, kWriter, kWaiRoutine, kWaiAfter, kTransfers,
    kTransfersJump, kTransfersBranch, kTransfersSub, kTransfersAfterCall, kTransfersLong, kCountDown,
    kCountLoop, kD9Loop, kMainLoop, kMainAfterWai, kIrq, kNmi, kRtiOnly, kJoypadWait,
    kJoypadBeq, kFlagLoop, kHandoffCaller, kHandoffTarget, kProbeCaller, kProbe, kLanding, kPlain,
    kEmuIrq, kEmuNmi, kNmiLeaves, kNmiLeft, kNmiRunsOn, kStraightThenLoop, kEmuLeaves, kEmuLeft,
    kNmiPulls, kNmiPulled,
};

constexpr uint16_t kStackTop = 0x1FF0;
constexpr uint32_t kCapForTests = 1000;

void set_env(const char* name, const char* value) {
    if (value)
        platform_setenv(name, value);
    else
        platform_unsetenv(name);
    env_switch_forget_all();
    bridge_forget_switches();
    bridge_bus_forget_switches();
}

class BridgeScenes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_load_rom("bridge_scenes"));
        set_env("VELKOR_INTERP_STEP_CAP", "1000");
        start();
    }
    void TearDown() override {
        set_env("VELKOR_INTERP_STEP_CAP", nullptr);
        set_env("VELKOR_NO_D9FF", nullptr);
        set_env("VELKOR_NO_POLLGATE", nullptr);
        set_env("VELKOR_LLE_INTERP_TARGET_FILE", nullptr);
        bridge_forget_target_file();
        fake_uninstall();
    }

    // Native mode, 8-bit registers, IRQs allowed, D = 0, a stack below kStackTop.
    void start() {
        fake_install();
        g_cpu.E = 0;
        g_cpu.M = 1;
        g_cpu.X_flag = 1;
        g_cpu.I = 0;
        g_cpu.S = kStackTop;
        cpu_pack_p(&g_cpu);
    }

    static uint32_t at(Scene s) { return fake_rom_table(s); }

    // A scheduler run at pc; returns its result and the instructions it interpreted.
    static int scheduled(uint32_t pc, uint64_t* steps) {
        uint64_t before = bridge_step_count();
        int result = bridge_run_scheduled(&g_cpu, pc);
        *steps = bridge_step_count() - before;
        return result;
    }

    // A fallback-style run (yield PC 0) of a routine ending in RTS, with $00:BEF0 as the
    // return address on the stack. `last_pc` gets the run's last-PC record.
    static int returning_run(uint32_t pc, uint32_t* return_pc, uint32_t* last_pc = nullptr) {
        cpu_write8(&g_cpu, 0, g_cpu.S, 0xBE);
        g_cpu.S--;
        cpu_write8(&g_cpu, 0, g_cpu.S, 0xEF);
        g_cpu.S--;
        uint32_t last = 0;
        const int result = bridge_enter(&g_cpu, pc, g_cpu.S, &last, return_pc, 0, 0, 0, 0, nullptr, 0, 0);
        if (last_pc) *last_pc = last;
        return result;
    }

    static const ResumeRecord* newest() { return deadline_resume_recent(0); }
};

// ---- how scheduler runs end ----

TEST_F(BridgeScenes, IdleLoopsEndQuiescentAtTheirCountsOthersAtTheStepCap) {
    // A state is quiescent once it matches a snapshot that itself matched an earlier one; the
    // ring holds 64 steps, a snapshot of step 0 never matches, and of several matching
    // snapshots the one in the lowest ring slot counts. A branch to itself: every step matches
    // the oldest snapshot (hit 1) until slot 1 is overwritten at step 64 by a snapshot with
    // hit 1, which step 65 matches: 65 instructions. Period 8: the first phase-0 snapshot with
    // hit 1 lands in slot 0 at step 64, matched at step 72. After 70 instructions of straight
    // code the branch to itself starts at step 70 (slot 6, hit 0); every later step matches
    // slot 6 until step 128 stores a hit-1 snapshot in slot 0, which step 129 matches: 129
    // instructions. A period above 64 never repeats inside the ring; a loop reading the low
    // WRAM mirror polls, so its states never match; both run into the cap.
    struct Case {
        const char* name;
        Scene loop;
        int result;
        uint64_t steps;
        uint8_t reason;
        uint32_t resume_offset;   // of the quiescent resume PC from the routine's start
    };
    const Case cases[] = {
        {"branch to itself", kSelfLoop, 1, 65, kResumeQuiescent, 0},
        {"period 8", kLoop8, 1, 72, kResumeQuiescent, 0},
        {"branch to itself after straight code", kStraightThenLoop, 1, 129, kResumeQuiescent, 70},
        {"period 66", kLoop66, 0, kCapForTests, kResumeStepCap, 0},
        {"polls the low WRAM mirror", kPollLow, 0, kCapForTests, kResumeStepCap, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        uint64_t ring = deadline_resume_count();
        uint64_t steps = 0;
        log_capture_begin();
        int result = scheduled(at(c.loop), &steps);
        std::string err = log_capture_end();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(steps, c.steps);
        ASSERT_EQ(deadline_resume_count(), ring + 1);
        EXPECT_EQ(newest()->reason, c.reason);
        EXPECT_EQ(newest()->action, kActionSet);
        EXPECT_EQ(bridge_resume_pc(), newest()->new_pc);
        if (c.reason == kResumeQuiescent) {
            // 65 = 0 mod 1 and 72 = 0 mod 8: both stop at the loop's first instruction.
            EXPECT_EQ(bridge_resume_pc(), at(c.loop) + c.resume_offset);
        } else {
            EXPECT_NE(err.find("[interp_cap] entry=$00" + [&] {
                char hex[8];
                snprintf(hex, sizeof hex, "%04X", at(c.loop));
                return std::string(hex);
            }()), std::string::npos) << err;
        }
    }
}

TEST_F(BridgeScenes, ARunThatKeepsWritingTheBusNeverHitsTheCap) {
    bridge_set_deadline(g_cpu.master + 200000);
    uint64_t steps = 0;
    EXPECT_EQ(scheduled(at(kWriter), &steps), 1);
    bridge_set_deadline(0);
    EXPECT_GT(steps, 4 * (uint64_t)kCapForTests);
    EXPECT_EQ(newest()->reason, kResumeDeadline);
    EXPECT_GE(g_cpu.master, 200000u);
}

TEST_F(BridgeScenes, DeadlineEndsARunAtOnceAnIrqOnlyFromTheSecondStep) {
    struct Case {
        const char* name;
        bool deadline_reached;
        bool irq;
        uint8_t i_flag;
        uint64_t steps;
        uint8_t reason;
    };
    const Case cases[] = {
        {"deadline before the first step", true, false, 0, 0, kResumeDeadline},
        {"deadline wins over a pending IRQ", true, true, 0, 0, kResumeDeadline},
        {"IRQ pending with I clear", false, true, 0, 1, kResumeIrqPending},
        {"IRQ pending with I set is ignored", false, true, 1, 65, kResumeQuiescent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        g_cpu.master = 5000;
        g_cpu.I = c.i_flag;
        cpu_pack_p(&g_cpu);
        g_fake.irq_line = c.irq;
        bridge_set_deadline(c.deadline_reached ? 5000 : 0);
        uint64_t steps = 0;
        EXPECT_EQ(scheduled(at(kSelfLoop), &steps), 1);
        bridge_set_deadline(0);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(newest()->reason, c.reason);
        EXPECT_EQ(newest()->new_pc, at(kSelfLoop));
    }
}

TEST_F(BridgeScenes, WaiYieldsAScheduledRunButNotAFallbackRun) {
    uint64_t steps = 0;
    EXPECT_EQ(scheduled(at(kWaiRoutine), &steps), 1);
    EXPECT_EQ(steps, 1u);
    EXPECT_EQ(newest()->reason, kResumeWai);
    EXPECT_EQ(bridge_resume_pc(), at(kWaiAfter));
    EXPECT_EQ(bridge_take_yield_flag(), 1);
    EXPECT_EQ(bridge_take_yield_flag(), 0);

    start();
    uint64_t ring = deadline_resume_count();
    uint32_t return_pc = 0;
    EXPECT_EQ(returning_run(at(kWaiRoutine), &return_pc), 1);
    EXPECT_EQ(return_pc, 0x00BEF0u);
    EXPECT_EQ(g_test_wram[0x30], 1);   // it went on after the WAI
    EXPECT_EQ(bridge_take_yield_flag(), 0);
    EXPECT_EQ(deadline_resume_count(), ring);
}

// A plain run's last-PC record (a fallback's first destination) is the PC after its first
// instruction, whatever kind of instruction that is and whatever the later ones do.
TEST_F(BridgeScenes, TheLastPcRecordIsThePcAfterTheFirstInstruction) {
    struct Case {
        const char* name;
        Scene routine;
        Scene after;
        uint32_t offset;   // of the expected record from `after`
    } cases[] = {
        {"INC $50, then RTS", kPlain, kPlain, 2},
        {"WAI, then LDA, STA and RTS", kWaiRoutine, kWaiAfter, 0},
        {"REP #$30, then a dozen instructions, a jump, a branch, a call and returns", kTransfers, kTransfers, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        uint32_t return_pc = 0;
        uint32_t last_pc = 0;
        EXPECT_EQ(returning_run(at(c.routine), &return_pc, &last_pc), 1);
        EXPECT_EQ(return_pc, 0x00BEF0u);
        EXPECT_EQ(last_pc, at(c.after) + c.offset);
    }
}

TEST_F(BridgeScenes, WaitLoopFastPathEndsOnIrqOrDeadlineWithoutInterpreting) {
    // $C0:84B2 mirrors the ROM's $00:84B2 loop: LDA $D9 / BEQ back.
    const uint32_t loop = 0xC00000 | at(kD9Loop);
    ASSERT_EQ(loop, 0xC084B2u);
    struct Case {
        const char* name;
        bool irq;
        uint8_t reason;
        uint32_t entry;   // from the loop's LDA: 0, or 2 at its BEQ
    };
    const Case cases[] = {
        {"IRQ line", true, kResumeD9Irq, 0},
        {"IRQ line, entered at the BEQ", true, kResumeD9Irq, 2},
        {"deadline", false, kResumeD9Deadline, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        g_fake.virq_enabled = true;
        g_fake.vtime = 216;
        g_fake.irq_line = c.irq;
        bridge_set_deadline(3600);
        uint64_t steps = 0;
        EXPECT_EQ(scheduled(loop + c.entry, &steps), 1);
        bridge_set_deadline(0);
        EXPECT_EQ(steps, 0u);
        EXPECT_EQ(newest()->reason, c.reason);
        if (c.irq) {
            EXPECT_EQ(g_cpu.master, 0u);
            EXPECT_EQ(newest()->new_pc, loop + c.entry);
        } else {
            // Each turn costs LDA 18 + BEQ 18 master cycles; 3600 is a whole number of turns,
            // reached right after a BEQ, back at the LDA.
            EXPECT_EQ(g_cpu.master, 3600u);
            EXPECT_EQ(newest()->new_pc, loop);
            EXPECT_EQ(g_cpu.cycles, 3600u / 6);
        }
    }

    // With the fast path off the loop is interpreted; it reads the low WRAM mirror, so it
    // polls and runs into the cap.
    set_env("VELKOR_NO_D9FF", "1");
    start();
    g_fake.virq_enabled = true;
    g_fake.vtime = 216;
    uint64_t steps = 0;
    log_capture_begin();
    EXPECT_EQ(scheduled(loop, &steps), 0);
    log_capture_end();
    EXPECT_EQ(steps, kCapForTests);
    EXPECT_EQ(newest()->reason, kResumeStepCap);
}

// ---- the control-transfer ring ----

struct Transfer {
    uint32_t from, to;
    uint8_t kind;
};

std::vector<Transfer> transfers_since(uint64_t count_before) {
    std::vector<Transfer> out;
    for (uint64_t k = bridge_edge_count() - count_before; k-- > 0;) {
        const EdgeRecord* e = bridge_edge_recent(k);
        out.push_back({e->from, e->to, e->kind});
    }
    return out;
}

TEST_F(BridgeScenes, ControlTransfersAreRecordedWhereExecutionDoesNotFallThrough) {
    uint64_t before = bridge_edge_count();
    uint32_t return_pc = 0;
    EXPECT_EQ(returning_run(at(kTransfers), &return_pc), 1);
    // The 16-bit immediates at the start are one byte longer; none of them may look like a
    // transfer. JMP abs + NOP lie before the jump's target, BRL + NOP before its target.
    const std::vector<Transfer> expected = {
        {0, at(kTransfers), kEdgeEntry},
        {at(kTransfersJump) - 4, at(kTransfersJump), kEdgeJump},
        {at(kTransfersJump), at(kTransfersBranch), kEdgeBranch},
        {at(kTransfersBranch), at(kTransfersSub), kEdgeCall},
        {at(kTransfersSub), at(kTransfersAfterCall), kEdgeReturn},
        {at(kTransfersAfterCall), at(kTransfersLong), kEdgeBranch},
    };
    std::vector<Transfer> got = transfers_since(before);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].from, expected[i].from);
        EXPECT_EQ(got[i].to, expected[i].to);
        EXPECT_EQ(got[i].kind, expected[i].kind);
    }

    // A backward branch taken 1000 times is one entry with 1000 hits.
    set_env("VELKOR_INTERP_STEP_CAP", "5000");
    start();
    before = bridge_edge_count();
    EXPECT_EQ(returning_run(at(kCountDown), &return_pc), 1);
    got = transfers_since(before);
    ASSERT_EQ(got.size(), 2u);
    const EdgeRecord* loop = bridge_edge_recent(0);
    EXPECT_EQ(loop->from, at(kCountLoop) + 1);
    EXPECT_EQ(loop->to, at(kCountLoop));
    EXPECT_EQ(loop->kind, kEdgeBranch);
    EXPECT_EQ(loop->hits, 1000u);
}

TEST_F(BridgeScenes, InstructionLengthsFollowTheRegisterWidths) {
    struct Case {
        uint8_t opcode;
        bool m8, x8;
        int length;
    };
    const Case cases[] = {
        {0xA9, true, true, 2},  {0xA9, false, true, 3},  {0x09, false, false, 3}, {0x89, false, true, 3},
        {0xA2, true, false, 3}, {0xA0, true, true, 2},   {0xE0, true, false, 3},  {0xC0, false, true, 2},
        {0xA9, true, false, 2}, {0xC2, false, false, 2}, {0x22, true, true, 4},   {0x5C, true, true, 4},
        {0x20, true, true, 3},  {0xFC, true, true, 3},   {0xDC, true, true, 3},   {0x82, true, true, 3},
        {0x62, true, true, 3},  {0xF4, true, true, 3},   {0xD4, true, true, 2},   {0x44, true, true, 3},
        {0x54, true, true, 3},  {0x00, true, true, 2},   {0x02, true, true, 2},   {0x40, true, true, 1},
        {0x6B, true, true, 1},  {0xEA, true, true, 1},   {0xAF, true, true, 4},   {0xBF, true, true, 4},
        {0xB9, true, true, 3},  {0xA3, true, true, 2},   {0xB3, true, true, 2},   {0x42, true, true, 2},
        {0x69, false, false, 3}, {0x29, false, true, 3}, {0x19, false, true, 3},  {0x3C, true, true, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bridge_instruction_length(c.opcode, c.m8, c.x8), c.length)
            << std::hex << (int)c.opcode << " m8=" << c.m8 << " x8=" << c.x8;
}

// ---- frames ----

class FrameScenes : public BridgeScenes {
protected:
    void SetUp() override {
        BridgeScenes::SetUp();
        g_fake.cycles_until_line = 20000;   // the fake beam: every frame is this long
        g_fake.cycles_until_irq = 0;
    }
    static uint8_t ram(uint16_t address) { return g_test_wram[address]; }
};

TEST_F(FrameScenes, TheFirstFrameStartsAtResetWithoutNmiLaterFramesEnterIt) {
    g_fake.nmi_enabled = true;
    uint64_t ring = deadline_resume_count();
    frame_driver_run(runtime_machine());
    EXPECT_EQ(ram(0x20), 0);   // no NMI in the first frame
    EXPECT_EQ(frame_driver_resume_pc(runtime_machine()), at(kMainAfterWai));
    EXPECT_TRUE(frame_driver_waiting(runtime_machine()));
    EXPECT_EQ(g_cpu.master, 20000u);
    bool saw_wai = false;
    for (uint64_t k = 0; k < deadline_resume_count() - ring; ++k)
        saw_wai |= deadline_resume_recent(k)->reason == kResumeWai;
    EXPECT_TRUE(saw_wai);

    const int frames = 5;
    for (int f = 1; f < frames; ++f) frame_driver_run(runtime_machine());
    EXPECT_EQ(ram(0x20), frames - 1);
    EXPECT_EQ(ram(0x21), 0);   // no IRQ was raised
    EXPECT_EQ(ram(0x22), frames - 1);   // each NMI ended the wait once
    EXPECT_EQ(g_cpu.master, 20000u * frames);

    // NMI off: the frame starts with the scheduler run at the resume PC.
    g_fake.nmi_enabled = false;
    frame_driver_run(runtime_machine());
    EXPECT_EQ(ram(0x20), frames - 1);

    // With the console exactly at the start of line 225, a frame is a whole frame long.
    g_fake.cycles_until_line = 0;
    uint64_t start = g_cpu.master;
    frame_driver_run(runtime_machine());
    EXPECT_EQ(g_cpu.master - start, kSnesFrameCycles);
}

TEST_F(FrameScenes, AnIrqWakesTheWaitAndEntersTheHandlerWithTheResumePcPushed) {
    frame_driver_run(runtime_machine());   // the main program is now waiting after its SED / WAI
    ASSERT_TRUE(frame_driver_waiting(runtime_machine()));
    g_fake.irq_line = true;
    frame_driver_run(runtime_machine());
    EXPECT_FALSE(g_fake.irq_line);   // the handler acknowledged it
    EXPECT_EQ(ram(0x21), 1);
    // The pushed frame: P, then the resume PC (after the WAI) in bank 0.
    EXPECT_EQ(ram(0x25) | (ram(0x26) << 8), at(kMainAfterWai));
    EXPECT_EQ(ram(0x27), 0x00);
    EXPECT_EQ(ram(0x28) & 0x0C, 0x08);   // interrupted with D set and I clear
    EXPECT_EQ(ram(0x24) & 0x0C, 0x04);   // the handler runs with I set and D clear
    EXPECT_EQ(ram(0x22), 1);              // the main program ran once more, back into WAI
    EXPECT_TRUE(frame_driver_waiting(runtime_machine()));
    EXPECT_EQ(frame_driver_resume_pc(runtime_machine()), at(kMainAfterWai));
}

TEST_F(FrameScenes, WaiWithIrqsMaskedWakesWithoutEnteringTheHandler) {
    frame_driver_run(runtime_machine());
    ASSERT_TRUE(frame_driver_waiting(runtime_machine()));
    g_cpu.I = 1;
    cpu_pack_p(&g_cpu);
    g_fake.irq_line = true;   // never acknowledged: nothing runs the handler
    uint64_t start = g_cpu.master;
    frame_driver_run(runtime_machine());
    EXPECT_EQ(ram(0x21), 0);
    EXPECT_GT(ram(0x22), 0);   // the main program went on after its WAI
    // Every slice wakes at once, so the slices run out and the clock jumps to the frame end.
    EXPECT_EQ(g_cpu.master - start, 20000u);
}

TEST_F(FrameScenes, AnInterruptPushesTheFrameOfItsMode) {
    // Native mode: bank, PC, P, with S stepping as 16 bits. Emulation mode: PC and P with the
    // break bit clear, and S wrapping inside page 1.
    struct Case {
        uint8_t e;
        uint16_t s;
        std::vector<uint16_t> slots;   // where bank (native only), PC high, PC low and P go
    };
    const Case cases[] = {
        {0, 0x01F0, {0x01F0, 0x01EF, 0x01EE, 0x01ED}},
        {0, 0x0101, {0x0101, 0x0100, 0x00FF, 0x00FE}},
        {1, 0x01F0, {0x01F0, 0x01EF, 0x01EE}},
        {1, 0x0101, {0x0101, 0x0100, 0x01FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "e " << int(c.e) << " S " << std::hex << c.s);
        start();
        frame_driver_run(runtime_machine());   // resume PC now after the WAI
        uint32_t resume = frame_driver_resume_pc(runtime_machine());
        g_cpu.E = c.e;
        g_cpu.S = c.s;
        g_cpu.C = 1;
        g_cpu.I = 0;
        cpu_pack_p(&g_cpu);
        const uint8_t p_before = g_cpu.P;
        ASSERT_EQ(p_before & 0x10, 0x10);   // 8-bit index registers
        memset(g_test_wram, 0xAA, 0x400);
        frame_driver_enter_interrupt(runtime_machine(), at(kRtiOnly), g_cpu.master + 100000);
        // RTI popped what was pushed; the bytes stay where they were written.
        std::vector<uint8_t> want;
        if (c.e == 0) want.push_back((uint8_t)(resume >> 16));
        want.push_back((uint8_t)(resume >> 8));
        want.push_back((uint8_t)resume);
        want.push_back(c.e ? (uint8_t)(p_before & ~0x10) : p_before);
        for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(g_test_wram[c.slots[i]], want[i]) << i;
        int written = 0;
        for (int a = 0; a < 0x400; a++) written += g_test_wram[a] != 0xAA;
        EXPECT_LE(written, (int)want.size());   // nothing pushed anywhere else
        EXPECT_EQ(g_cpu.S, c.s);                // balanced by the RTI
    }
}

// A handler needs no RTI. Once S is above the interrupt's frame (any byte of the frame pulled)
// the handler has left and the run ends there, so the main program it jumped to runs as the
// main program (the frame driver's next slice resumes it); a handler still running at the
// frame's end stops there and goes on in the next frame. Neither runs on into the step cap,
// and RTI still ends the run. The frame is four bytes in native mode and three in emulation
// mode: a handler that puts S back to where the interrupt found it has left in either.
TEST_F(FrameScenes, AHandlerLeavingWithoutRtiGoesOnAsTheMainProgram) {
    struct Case {
        const char* name;
        uint8_t e;            // the mode the interrupt is taken in
        Scene handler;
        uint8_t reason;       // of the resume PC the run set; 0xFF: it set none
        bool at_deadline;     // the run ended with the clock at the deadline
        Scene resumes_at;     // where the main program goes on after a handler that left
        uint16_t s_left;      // S then
    };
    const Case cases[] = {
        {"native: the stack put back, then a jump", 0, kNmiLeaves, kResumeHandlerLeft, false, kNmiLeft, 0x00FF},
        {"emulation: the stack put back, then a jump", 1, kEmuLeaves, kResumeHandlerLeft, false, kEmuLeft, 0x01F0},
        {"native: one byte of the frame pulled", 0, kNmiPulls, kResumeHandlerLeft, false, kNmiPulled, 0x00FC},
        {"a jump with the frame still pushed", 0, kNmiRunsOn, kResumeDeadline, true, kWriter, 0},
        {"RTI", 0, kRtiOnly, 0xFF, false, kRtiOnly, 0},
        {"RTI in emulation mode", 1, kRtiOnly, 0xFF, false, kRtiOnly, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        frame_driver_run(runtime_machine());   // resume PC now after the WAI, S where the reset handler put it
        if (c.e) {
            g_cpu.E = 1;
            g_cpu.S = 0x01F0;
            cpu_pack_p(&g_cpu);
        }
        const uint16_t s_before = g_cpu.S;
        const uint32_t resume = frame_driver_resume_pc(runtime_machine());
        const uint64_t ring = deadline_resume_count();
        const uint64_t steps = bridge_step_count();
        const uint64_t deadline = g_cpu.master + 3000;
        frame_driver_enter_interrupt(runtime_machine(), at(c.handler), deadline);
        EXPECT_LT(bridge_step_count() - steps, kCapForTests / 2);
        EXPECT_EQ(g_cpu.master >= deadline, c.at_deadline);
        if (c.reason == 0xFF) {
            EXPECT_EQ(deadline_resume_count(), ring);
            EXPECT_EQ(frame_driver_resume_pc(runtime_machine()), resume);
            EXPECT_EQ(g_cpu.S, s_before);
            continue;
        }
        ASSERT_EQ(deadline_resume_count(), ring + 1);
        EXPECT_EQ(newest()->reason, c.reason);
        EXPECT_EQ(frame_driver_resume_pc(runtime_machine()), newest()->new_pc);
        if (c.reason == kResumeHandlerLeft) {
            EXPECT_EQ(frame_driver_resume_pc(runtime_machine()), at(c.resumes_at));
            EXPECT_EQ(g_cpu.S, c.s_left);
        } else {
            EXPECT_GE(frame_driver_resume_pc(runtime_machine()), at(c.resumes_at));
            EXPECT_LE(frame_driver_resume_pc(runtime_machine()), at(c.resumes_at) + 2);
        }
    }
}

TEST_F(FrameScenes, EmulationModeInterruptsTakeTheEmulationVectors) {
    g_fake.nmi_enabled = true;
    frame_driver_run(runtime_machine());   // the main program is now waiting after its SED / WAI
    ASSERT_TRUE(frame_driver_waiting(runtime_machine()));
    g_cpu.E = 1;
    g_cpu.S = 0x01F0;
    cpu_pack_p(&g_cpu);
    frame_driver_run(runtime_machine());
    EXPECT_EQ(ram(0x2A), 1);   // $FFFA's handler ran
    EXPECT_EQ(ram(0x20), 0);   // $FFEA's did not
    EXPECT_EQ(ram(0x22), 1);   // the NMI ended the wait once

    g_fake.nmi_enabled = false;
    g_fake.irq_line = true;
    frame_driver_run(runtime_machine());
    EXPECT_FALSE(g_fake.irq_line);   // acknowledged by the $FFFE handler
    EXPECT_EQ(ram(0x2B), 1);
    EXPECT_EQ(ram(0x21), 0);
    EXPECT_EQ(ram(0x2C) & 0x18, 0x08);   // pushed P: break bit clear, interrupted with D set
    EXPECT_EQ(ram(0x2D) | (ram(0x2E) << 8), at(kMainAfterWai));
    EXPECT_EQ(g_cpu.S, 0x01F0);
    EXPECT_EQ(g_cpu.E, 1);
}

// ---- the dormant flag-wait mechanisms ----

int run_flag_wait(uint32_t pc, uint16_t flag, uint8_t wanted, uint64_t* steps) {
    uint64_t before = bridge_step_count();
    int r = bridge_enter(&g_cpu, pc, g_cpu.S, nullptr, nullptr, (int32_t)pc, flag, wanted, 0, nullptr, 0, 0);
    *steps = bridge_step_count() - before;
    return r;
}

TEST_F(BridgeScenes, FlagWaitRunsEndAtTheFlagOrAStablePoll) {
    const uint32_t loop = at(kFlagLoop);
    struct Case {
        const char* name;
        const char* no_pollgate;
        uint8_t flag;
        uint64_t steps;
        int reason;   // -1: no ring entry
    };
    const Case cases[] = {
        // The flag already has its value at the wait PC: no instruction runs.
        {"flag set", nullptr, 0x00, 0, kResumeYieldFlag},
        // LDA / BNE taken twice from the same state: the second return to the head.
        {"stable poll", nullptr, 0x05, 4, kResumeStablePoll},
        // Without the gate the wait PC's own rule ends it after more than 16 steps (the loop
        // head is reached every second step: at 18).
        {"flag loop without the gate", "1", 0x05, 18, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_env("VELKOR_NO_POLLGATE", c.no_pollgate);
        start();
        g_test_wram[0x40] = c.flag;
        uint64_t ring = deadline_resume_count();
        uint64_t steps = 0;
        EXPECT_EQ(run_flag_wait(loop, 0x0040, 0x00, &steps), 1);
        EXPECT_EQ(steps, c.steps);
        if (c.reason < 0) {
            EXPECT_EQ(deadline_resume_count(), ring);
        } else {
            ASSERT_EQ(deadline_resume_count(), ring + 1);
            EXPECT_EQ(newest()->reason, c.reason);
            EXPECT_EQ(newest()->new_pc, loop);
        }
        EXPECT_EQ(bridge_scheduler_depth(), 0);
    }
}

TEST_F(BridgeScenes, PollGateRecognisesAJoypadWait) {
    struct Case {
        const char* no_pollgate;
        bool joypad_wait;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"1", false}}) {
        SCOPED_TRACE(c.joypad_wait);
        set_env("VELKOR_NO_POLLGATE", c.no_pollgate);
        start();
        uint64_t steps = 0;
        // A flag that never has its value, so only the gate or quiescence ends the run.
        g_test_wram[0x41] = 1;
        run_flag_wait(at(kJoypadWait), 0x0041, 0x00, &steps);
        if (c.joypad_wait) {
            EXPECT_EQ(steps, 4u);   // LDA, BNE, LDA, BEQ taken
            EXPECT_EQ(newest()->reason, kResumeJoypadWait);
            EXPECT_EQ(newest()->new_pc, at(kJoypadWait));
        } else {
            EXPECT_NE(newest()->reason, kResumeJoypadWait);
        }
    }
}

int g_handoff_body_runs = 0;
int handoff_body(CpuState* cpu) {
    // A body that hands its own entry straight back to the bridge.
    g_handoff_body_runs++;
    const uint32_t target = ((uint32_t)cpu->PB << 16) | fake_rom_table(kHandoffTarget);
    return bridge_fallback_dispatch(cpu, target, target, cpu->S, 2, 0);
}

TEST_F(BridgeScenes, ANestedRunReachingTheFlagWaitPcHandsOffToTheWaitingRun) {
    const uint32_t target = at(kHandoffTarget);
    static AotEntry rows[1];
    rows[0] = AotEntry{};
    rows[0].address = target;
    rows[0].body[3] = handoff_body;
    dispatch_install_tables(rows, 1, nullptr, 0);
    g_test_wram[0x42] = 0x33;
    uint64_t ring = deadline_resume_count();
    // The waiting run starts at the caller; its wait PC is the callee, whose flag is set.
    int r = bridge_enter(&g_cpu, at(kHandoffCaller), g_cpu.S, nullptr, nullptr, (int32_t)target, 0x0042, 0x33, 0,
                         nullptr, 0, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g_handoff_body_runs, 1);
    ASSERT_EQ(deadline_resume_count(), ring + 3);
    EXPECT_EQ(deadline_resume_recent(2)->reason, kResumeNestedHandoff);
    EXPECT_EQ(deadline_resume_recent(2)->action, kActionUnwindArm);
    EXPECT_EQ(deadline_resume_recent(1)->reason, kResumeYieldUnwind);
    EXPECT_EQ(deadline_resume_recent(1)->action, kActionUnwindConsume);
    EXPECT_EQ(deadline_resume_recent(0)->reason, kResumeYieldFlag);
    EXPECT_EQ(deadline_resume_recent(0)->new_pc, target);
    EXPECT_FALSE(deadline_unwind_armed());
    EXPECT_EQ(bridge_depth(), 0);
}

// ---- the target file ----

// A body for transfers_sub (8-bit registers) that counts its runs and returns as its RTS would;
// installed as the dispatch table's one row with the count at 0.
int g_sub_body_runs = 0;
void install_transfers_sub_body() {
    static AotEntry rows[1];
    rows[0] = AotEntry{};
    rows[0].address = fake_rom_table(kTransfersSub);
    rows[0].body[3] = [](CpuState* cpu) {
        g_sub_body_runs++;
        cpu->S = (uint16_t)(cpu->S + 2);   // RTS to the expected place
        return 0;
    };
    dispatch_install_tables(rows, 1, nullptr, 0);
    g_sub_body_runs = 0;
}

TEST_F(BridgeScenes, TargetFileLoadsSortedPcsAndKeepsThoseTargetsInterpreted) {
    const std::string file = std::string(KESTRAVA_BINARY_DIR) + "/bridge_scenes_targets.txt";
    const char* path = file.c_str();
    char sub[16];
    snprintf(sub, sizeof sub, "%06X", at(kTransfersSub));
    std::string text = std::string("C0FFFF word\n# a comment\n8086C1\n") + sub + "\n";
    ASSERT_TRUE(platform_write_file_atomic(file, text.data(), text.size()));

    struct Case {
        bool with_file;
        int body_runs;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.with_file);
        set_env("VELKOR_LLE_INTERP_TARGET_FILE", c.with_file ? path : nullptr);
        bridge_forget_target_file();
        start();
        install_transfers_sub_body();
        uint32_t return_pc = 0;
        EXPECT_EQ(returning_run(at(kTransfers), &return_pc), 1);
        EXPECT_EQ(return_pc, 0x00BEF0u);
        EXPECT_EQ(g_sub_body_runs, c.body_runs);
    }
    ASSERT_EQ(bridge_target_file_count(), 3u);
    EXPECT_EQ(bridge_target_file_entry(0), (uint32_t)at(kTransfersSub));
    EXPECT_EQ(bridge_target_file_entry(1), 0x8086C1u);
    EXPECT_EQ(bridge_target_file_entry(2), 0xC0FFFFu);
    platform_remove(file);
}

// "VELKOR_LLE_BOUNCE" beginning with "0" keeps every call of a scheduler run interpreted;
// a fallback run still calls the body, and any other value leaves the bodies on.
TEST_F(BridgeScenes, BounceSwitchKeepsTheCallsOfSchedulerRunsInterpreted) {
    struct Case {
        const char* what;
        const char* bounce;   // null: unset
        bool scheduler;
        int body_runs;
    };
    const Case cases[] = {
        {"unset", nullptr, true, 1},
        {"\"0\"", "0", true, 0},
        {"\"0ff\" begins with 0", "0ff", true, 0},
        {"\"1\"", "1", true, 1},
        {"empty", "", true, 1},
        {"\"0\" in a fallback run", "0", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_env("VELKOR_LLE_BOUNCE", c.bounce);
        start();
        install_transfers_sub_body();
        if (c.scheduler) {
            // The routine's RTS goes on into a branch to itself, where the run ends quiescent.
            const uint16_t back = (uint16_t)(at(kSelfLoop) - 1);
            cpu_write8(&g_cpu, 0, g_cpu.S--, (uint8_t)(back >> 8));
            cpu_write8(&g_cpu, 0, g_cpu.S--, (uint8_t)back);
            uint64_t steps = 0;
            EXPECT_EQ(scheduled(at(kTransfers), &steps), 1);
            EXPECT_EQ(newest()->reason, kResumeQuiescent);
            EXPECT_EQ(newest()->new_pc, at(kSelfLoop));
        } else {
            uint32_t return_pc = 0;
            EXPECT_EQ(returning_run(at(kTransfers), &return_pc), 1);
            EXPECT_EQ(return_pc, 0x00BEF0u);
        }
        EXPECT_EQ(g_sub_body_runs, c.body_runs);
    }
    set_env("VELKOR_LLE_BOUNCE", nullptr);
}

// Each entry PC names its runs on the call stack "interp@$%06X", a label it keeps; once every
// slot of the label table is taken, a new PC's runs share the name "interp@(table full)", and
// the PCs that have a label keep theirs.
TEST_F(BridgeScenes, RunLabelsNameTheEntryPcUntilTheTableIsFull) {
    // A body at the run's one exit PC sees the run's frame as the newest bridge frame.
    static std::string seen;
    static AotEntry rows[3];
    constexpr uint32_t kFirst = 0x018000, kLast = kFirst + kRunLabelSlots - 1, kNew = 0x028000;
    const uint32_t observed[3] = {kFirst, kLast, kNew};
    for (int i = 0; i < 3; ++i) {
        rows[i] = AotEntry{};
        rows[i].address = observed[i];
        rows[i].body[3] = [](CpuState*) {
            seen = "(no bridge frame)";
            for (int k = recomp_call_depth() - 1; k >= 0; --k)
                if (!recomp_call_frame(k)->live) {
                    seen = recomp_call_frame(k)->name;
                    break;
                }
            return 0;
        };
    }
    dispatch_install_tables(rows, 3, nullptr, 0);
    // A run that ends before its first instruction: its entry PC is its exit PC.
    auto run_at = [](uint32_t pc) {
        seen.clear();
        const uint32_t exits[1] = {pc};
        EXPECT_EQ(bridge_enter(&g_cpu, pc, g_cpu.S, nullptr, nullptr, 0, 0, 0, 0, exits, 1, 0), 1);
        return seen;
    };
    EXPECT_EQ(run_at(kFirst), "interp@$018000");
    for (uint32_t pc = kFirst + 1; pc < kLast; ++pc) run_at(pc);
    EXPECT_EQ(run_at(kLast), "interp@$018FFF") << "the last free slot";
    EXPECT_EQ(run_at(kNew), "interp@(table full)");
    EXPECT_EQ(run_at(kNew), "interp@(table full)");
    EXPECT_EQ(run_at(kFirst), "interp@$018000") << "a PC that has a label keeps it";
    EXPECT_EQ(run_at(kLast), "interp@$018FFF");
}

// ---- diagnostics the bridge prints ----

TEST_F(BridgeScenes, AControlTransferCountsOnItsRecordAmongTheLastEightElseIsAppended) {
    // The rule worked out on a plain list: a transfer whose from, to and kind one of the last 8
    // records has counts a hit there, any other is appended. Loops with two alternating branches
    // and transfers that fall out of the last 8 between repeats, from a fixed pseudo-random walk
    // over 12 transfers; then over 302 of two kinds, where many transfers among the last 8 share
    // the ring's hash slots. A run records its own transfers through its hints, with the records
    // of others (a body call's) coming in between: the same rule must hold.
    struct Model {
        uint32_t from, to;
        uint8_t kind;
        uint32_t hits;
    };
    for (const bool run_hints : {false, true})
    for (const uint32_t others : {10u, 300u}) {
        SCOPED_TRACE(others);
        SCOPED_TRACE(run_hints);
        // Eight transfers of no walk first: nothing the ring held before is among the last 8.
        for (uint32_t i = 0; i < 8; ++i) bridge_record_edge(0x7F0000 + i, 0x7F8000, kEdgeJump, 0x4C, 0x1FF0);
        std::vector<Model> model;
        const uint64_t before = bridge_edge_count();
        BridgeEdgeHints hints{};
        uint32_t lfsr = 0xACE1u;
        auto count = [&](uint32_t from, uint32_t to, uint8_t kind) {
            bool hit = false;
            for (size_t k = 0; k < 8 && k < model.size() && !hit; ++k) {
                Model& m = model[model.size() - 1 - k];
                if (m.from == from && m.to == to && m.kind == kind) {
                    m.hits++;
                    hit = true;
                }
            }
            if (!hit) model.push_back({from, to, kind, 1});
        };
        for (int call = 0; call < 3000; ++call) {
            lfsr = (lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u);
            // Mostly the two branches of a loop, now and then one of the others.
            const uint32_t t = (lfsr & 7) < 5 ? (lfsr >> 3) & 1 : 2 + (lfsr >> 4) % others;
            const uint32_t from = 0x018000 + t * 16, to = 0x018000 + t * 16 - 4;
            const uint8_t kind = t % 3 == 2 ? kEdgeJump : kEdgeBranch;
            const uint8_t opcode = kind == kEdgeJump ? 0x4C : 0xD0;
            ASSERT_EQ(bridge_edge_kind_of(opcode), kind);
            if (run_hints) {
                bridge_record_run_edge(runtime_machine()->diag.edges, hints, from, to, opcode, 0x1FF0,
                                       bridge_frame_number());
            } else {
                bridge_record_edge(from, to, kind, opcode, 0x1FF0);
            }
            count(from, to, kind);
            if (run_hints && (lfsr & 0x60) == 0x60) {
                bridge_record_edge(0x7E0000 + (lfsr & 3), 0x7E8000, kEdgeAotCall, 0x22, 0x1FF0);
                count(0x7E0000 + (lfsr & 3), 0x7E8000, kEdgeAotCall);
            }
        }
        ASSERT_EQ(bridge_edge_count() - before, model.size());
        for (size_t k = 0; k < model.size(); ++k) {
            SCOPED_TRACE(k);
            const EdgeRecord* e = bridge_edge_recent(k);
            ASSERT_NE(e, nullptr);
            const Model& m = model[model.size() - 1 - k];
            EXPECT_EQ(e->from, m.from);
            EXPECT_EQ(e->to, m.to);
            EXPECT_EQ(e->kind, m.kind);
            EXPECT_EQ(e->hits, m.hits);
        }
    }
}

TEST_F(BridgeScenes, RingDumpsClampToWhatIsKept) {
    const uint64_t before = bridge_edge_count();
    for (uint32_t i = 0; i < 20000; ++i) bridge_record_edge(0x010000 + i, 0x020000 + i, kEdgeJump, 0x4C, 0x1FF0);
    // The ring dumps write to a stream (standard error when none is given), not through the log.
    testing::internal::CaptureStderr();
    bridge_dump_edges(0, nullptr);
    bridge_dump_edges(3, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    const std::string all = "[interp_edges] last 16384 control transfers (of " + std::to_string(before + 20000) + " recorded):";
    EXPECT_NE(err.find(all), std::string::npos) << err.substr(0, 200);
    EXPECT_NE(err.find("[interp_edges] last 3 control transfers"), std::string::npos);
    // The newest entry is printed last.
    EXPECT_NE(err.rfind("jump     $014E1F -> $024E1F op=4C sp=1FF0 x1"), std::string::npos);
}

TEST_F(BridgeScenes, BailReportShowsTheEntryPathAndTheLastSteps) {
    uint32_t path[3];
    for (int i = 0; i < 3; ++i) path[i] = bridge_trace_entry(0x008000 + i, (uint8_t)(0xE0 + i));
    uint32_t ring[kTraceRingSize];
    for (int i = 0; i < kTraceRingSize; ++i) ring[i] = bridge_trace_entry(0x009000 + i, 0xEA);
    log_capture_begin();
    bridge_dump_bail(0x008000, path, 3, ring, 300);
    std::string err = log_capture_end();
    EXPECT_NE(err.find("[interp_trace] BAIL entry=$008000 total_steps=300\n"), std::string::npos);
    EXPECT_NE(err.find("    [2] $008002 op=$E2\n"), std::string::npos);
    EXPECT_NE(err.find("[interp_trace] last 48 steps (the spin):\n"), std::string::npos);
    // Steps 252-299 of the run sit in ring slots 252-255 and 0-43; the newest is step 299.
    EXPECT_NE(err.find("    $0090FC op=$EA\n"), std::string::npos);
    EXPECT_EQ(err.find("    $0090FB op=$EA\n"), std::string::npos);
    EXPECT_NE(err.find("    $00902B op=$EA\n"), std::string::npos);
    EXPECT_EQ(err.find("    $00902C op=$EA\n"), std::string::npos);
}

TEST_F(BridgeScenes, BadBankTrapEndsTheProcessOnlyOutsideTheSystemBanks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set_env("VELKOR_TRAP_BADPB", "1");
    set_env("VELKOR_NO_D9FF", "1");
    // $80 is a system bank: the loop there runs into quiescence as usual.
    start();
    uint64_t steps = 0;
    EXPECT_EQ(scheduled(0x800000 | at(kSelfLoop), &steps), 1);
    EXPECT_EQ(newest()->reason, kResumeQuiescent);
    EXPECT_EXIT(
        {
            start();
            uint64_t n = 0;
            scheduled(0xC00000 | at(kSelfLoop), &n);
        },
        testing::ExitedWithCode(43), "\\[trap-badpb\\] interp entered PB=\\$C0");
    set_env("VELKOR_TRAP_BADPB", nullptr);
}

// ---- the return protocol of a body (its RTS decisions) ----

enum class Lands { Expected, Landing, Plain };
enum class Outcome { Zero, LandingBody, Yield, Run };

struct RtsCase {
    const char* name;
    uint8_t size;        // the return-frame size the body believes its caller pushed
    int ret_offset;      // S at the RTS relative to the body's entry S
    Lands lands;         // where the pulled return address points
    bool foreign_frame;  // a frame above the body's with another entry S (the stack is not shared)
    bool scheduler;      // the interpreted caller runs as a scheduler run
    Outcome outcome;
};

const RtsCase* g_rts_case = nullptr;
int g_landing_runs = 0;
int g_rts_result = 0;
uint16_t g_rts_entry_s = 0;
uint16_t g_rts_s_after = 0;

int landing_body(CpuState*) {
    g_landing_runs++;
    return 0;
}

// Stands in for the routine at kProbe: sets the stack up as the case says, then runs the
// return protocol of its RTS. Afterwards it puts everything back as a plain RTS would, so the
// interpreted caller goes on normally whatever the protocol did.
int probe_body(CpuState* cpu) {
    const RtsCase& c = *g_rts_case;
    const int depth_before = recomp_call_depth();
    BodyFrame f;
    int r;
    const uint16_t probe = fake_rom_table(kProbe);
    if (body_enter(cpu, &f, "probe_M1X1", probe, &r)) return r;
    g_rts_entry_s = f.entry_s;
    f.size = c.size;
    uint16_t target = 0;
    switch (c.lands) {
    case Lands::Expected: target = (uint16_t)f.expected_return; break;
    case Lands::Landing: target = fake_rom_table(kLanding); break;
    case Lands::Plain: target = fake_rom_table(kPlain); break;
    }
    const uint16_t ret_s = (uint16_t)(f.entry_s + c.ret_offset);
    const uint16_t pushed = (uint16_t)(target - 1);
    // The case's return address may lie over the caller's own stack: keep what was there.
    uint8_t kept[2] = {g_test_wram[(uint16_t)(ret_s + 1)], g_test_wram[(uint16_t)(ret_s + 2)]};
    cpu_write8(cpu, 0, (uint16_t)(ret_s + 1), (uint8_t)pushed);
    cpu_write8(cpu, 0, (uint16_t)(ret_s + 2), (uint8_t)(pushed >> 8));
    if (c.foreign_frame) {
        cpu->S = (uint16_t)(f.entry_s - 10);
        recomp_enter_function("foreign");
    }
    cpu->S = ret_s;
    g_rts_result = body_rts(cpu, f, (uint16_t)(probe));
    g_rts_s_after = cpu->S;
    deadline_clear_unwind();
    while (recomp_call_depth() > depth_before) recomp_pop_function();
    g_test_wram[(uint16_t)(ret_s + 1)] = kept[0];
    g_test_wram[(uint16_t)(ret_s + 2)] = kept[1];
    // The real return: the caller's return address was at the entry S.
    cpu->S = (uint16_t)(f.entry_s + 2);
    cpu->PB = 0;
    return 0;
}

TEST_F(BridgeScenes, EveryReturnDecisionOfABody) {
    // E = the body's entry S. The interpreted caller's run has its exit S at E + 2 (the S
    // before its JSR). Expected outcomes follow the return protocol rule by rule:
    const RtsCase cases[] = {
        // At the entry S after a JSR: the expected address returns 0; another address with a
        // body goes to it; one without goes back to the bridge, which (the stack shared and S
        // not above the caller run's entry) yields there.
        {"JSR frame, expected address", 2, 0, Lands::Expected, false, false, Outcome::Zero},
        {"JSR frame, address with a body", 2, 0, Lands::Landing, false, false, Outcome::LandingBody},
        {"JSR frame, address without a body", 2, 0, Lands::Plain, false, false, Outcome::Yield},
        // Any other frame size at the entry S dispatches: a body runs; no row at all means
        // "continue there" with S = E + 2.
        {"no frame size, address with a body", 0, 0, Lands::Landing, false, false, Outcome::LandingBody},
        {"JSL frame size, address without a row", 3, 0, Lands::Plain, false, false, Outcome::Zero},
        // Above the entry S with the expected address: a plain return.
        {"expected address above the entry S", 2, 2, Lands::Expected, false, false, Outcome::Zero},
        // Above the entry S elsewhere: inside a scheduler run that crosses the bridge's entry
        // and yields; inside a fallback run (S after the pull above that run's entry) the
        // shared stack sends it to the bridge, which runs it.
        {"crosses the entry in a scheduler run", 2, 2, Lands::Plain, false, true, Outcome::Yield},
        {"shared stack in a fallback run", 2, 2, Lands::Plain, false, false, Outcome::Run},
        // With a foreign frame above: below the entry S but back above it after the pull goes
        // to the return fallback (which yields: S is not above the caller run's entry);
        // further below, an address without a body takes the width fallback, which runs it,
        // and one with a body dispatches to it.
        {"below the entry, back above after the pull", 2, -1, Lands::Plain, true, false, Outcome::Yield},
        {"below the entry, no body", 2, -4, Lands::Plain, true, false, Outcome::Run},
        {"below the entry, a body", 2, -4, Lands::Landing, true, false, Outcome::LandingBody},
        // Above the entry, stack not shared, no row: dispatch continues there.
        {"above the entry, not shared, no row", 2, 2, Lands::Plain, true, false, Outcome::Zero},
    };
    static AotEntry rows[2];
    for (const RtsCase& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        rows[0] = AotEntry{};
        rows[0].address = at(kProbe);
        rows[0].body[3] = probe_body;
        rows[1] = AotEntry{};
        rows[1].address = at(kLanding);
        rows[1].body[3] = landing_body;
        dispatch_install_tables(rows, 2, nullptr, 0);
        g_rts_case = &c;
        g_landing_runs = 0;
        g_rts_result = -1;
        uint64_t ring = deadline_resume_count();
        uint32_t return_pc = 0;
        if (c.scheduler) {
            uint64_t steps = 0;
            scheduled(at(kProbeCaller), &steps);
            EXPECT_EQ(newest()->reason, kResumeWai);   // the caller went on after the call
        } else {
            EXPECT_EQ(returning_run(at(kProbeCaller), &return_pc), 1);
            EXPECT_EQ(return_pc, 0x00BEF0u);
        }
        bool yielded = false;
        for (uint64_t k = 0; k < deadline_resume_count() - ring; ++k) {
            const ResumeRecord* e = deadline_resume_recent(k);
            if (e->reason == kResumeYieldPrimitive && e->action == kActionUnwindArm && e->new_pc == at(kPlain))
                yielded = true;
        }
        const bool ran = g_test_wram[0x50] != 0;
        EXPECT_EQ(yielded, c.outcome == Outcome::Yield);
        EXPECT_EQ(ran, c.outcome == Outcome::Run);
        EXPECT_EQ(g_landing_runs, c.outcome == Outcome::LandingBody ? 1 : 0);
        switch (c.outcome) {
        case Outcome::Zero:
            EXPECT_EQ(g_rts_result, 0);
            if (c.lands == Lands::Plain) {
                EXPECT_EQ(g_rts_s_after, (uint16_t)(g_rts_entry_s + 2));
            }
            break;
        case Outcome::LandingBody: EXPECT_EQ(g_rts_result, 0); break;
        case Outcome::Yield: EXPECT_EQ(g_rts_result, kBodyYield); break;
        case Outcome::Run: EXPECT_GT(g_rts_result, -1); break;
        }
    }
    g_rts_case = nullptr;
}

}  // namespace
