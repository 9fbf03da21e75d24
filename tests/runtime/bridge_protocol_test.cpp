// The body protocol end to end: hand-written bodies over the routines of a test ROM must
// leave the machine exactly as interpreting the same code does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/recomp_stack.h"
#include "runtime/deadline.h"
#include "runtime/interp_bridge.h"
#include "base/switches.h"
#include "support/bridge_fixture.h"
#include "support/bridge_test_bodies.h"

namespace {

constexpr uint16_t kStackTop = 0x1FF0;

class BridgeProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_load_rom("bridge_protocol"));
        start_machine(false);
    }
    void TearDown() override { fake_uninstall(); }

    // Native mode, 8-bit registers, an empty direct page and a stack below kStackTop.
    void start_machine(bool with_bodies) {
        fake_install();
        g_cpu.E = 0;
        g_cpu.M = 1;
        g_cpu.X_flag = 1;
        g_cpu.I = 1;
        g_cpu.S = kStackTop;
        cpu_pack_p(&g_cpu);
        if (with_bodies) test_bodies_install();
    }

    // Runs a driver routine as a fallback-style run: a return address $00:BEF0 is on the
    // stack, and the driver's final RTS ends the run.
    int run_driver(TestRoutine driver, uint32_t* return_pc) {
        cpu_write8(&g_cpu, 0, g_cpu.S, 0xBE);
        g_cpu.S--;
        cpu_write8(&g_cpu, 0, g_cpu.S, 0xEF);
        g_cpu.S--;
        uint32_t last = 0;
        return bridge_enter(&g_cpu, test_routine(driver), g_cpu.S, &last, return_pc, 0, 0, 0, 0, nullptr, 0, 0);
    }

    static void expect_same_machine(const MachineSnapshot& a, const MachineSnapshot& b) {
        EXPECT_EQ(a.A, b.A);
        EXPECT_EQ(a.X, b.X);
        EXPECT_EQ(a.Y, b.Y);
        EXPECT_EQ(a.S, b.S);
        EXPECT_EQ(a.D, b.D);
        EXPECT_EQ(a.DB, b.DB);
        EXPECT_EQ(a.PB, b.PB);
        EXPECT_EQ(a.P, b.P);
        EXPECT_EQ(a.cycles, b.cycles);
        EXPECT_TRUE(a.wram == b.wram) << "WRAM differs";
    }
};

struct DriverCase {
    const char* name;
    TestRoutine driver;
    std::vector<const char*> bodies_that_run;
    std::vector<std::pair<uint16_t, uint8_t>> expected_bytes;   // from reading the routines
};

TEST_F(BridgeProtocol, BodiesLeaveTheMachineAsInterpretationDoes) {
    const DriverCase cases[] = {
        // caller calls leaf body to body: $10 = $12, $11 = 1, $12 = $12 + 1.
        {"direct call between bodies", kDriverCaller, {"caller", "leaf"}, {{0x10, 0x12}, {0x11, 0x01}, {0x12, 0x13}}},
        // gap_caller switches to 16-bit X; wide has no body for that width and is interpreted.
        {"call into a width without a body", kDriverGap, {"gap_caller"}, {{0x14, 0x34}, {0x15, 0x12}}},
        // skip2 drops two return addresses: mid1 and mid2 never write $17, outer writes $16.
        {"return across two frames", kDriverOuter, {"outer", "mid1", "mid2", "skip2"},
         {{0x16, 0x77}, {0x17, 0x00}, {0x18, 0x55}}},
    };
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.name);
        start_machine(false);
        uint32_t ret_interp = 0;
        EXPECT_EQ(run_driver(c.driver, &ret_interp), 1);
        MachineSnapshot interpreted = snapshot_machine();

        start_machine(true);
        uint32_t ret_bodies = 0;
        EXPECT_EQ(run_driver(c.driver, &ret_bodies), 1);
        MachineSnapshot with_bodies = snapshot_machine();

        EXPECT_EQ(ret_interp, 0x00BEF0u);
        EXPECT_EQ(ret_bodies, 0x00BEF0u);
        for (const char* body : c.bodies_that_run) EXPECT_EQ(g_body_runs[body], 1) << body;
        EXPECT_EQ(g_body_runs["wide"], 0);
        for (auto [address, value] : c.expected_bytes) EXPECT_EQ(with_bodies.wram[address], value) << address;
        expect_same_machine(interpreted, with_bodies);
        EXPECT_EQ(recomp_call_depth(), 0);
        EXPECT_FALSE(deadline_unwind_armed());
    }
}

// Scheduler slices: slice 1 with a deadline, slice 2 without, each from the resume PC. The
// main program ends in WAI.
MachineSnapshot run_slices(TestRoutine main, uint64_t deadline_after) {
    uint32_t resume = test_routine(main);
    bridge_set_deadline(g_cpu.master + deadline_after);
    bridge_run_scheduled(&g_cpu, resume);
    bridge_set_deadline(0);
    if (bridge_resume_pc() != 0) resume = bridge_resume_pc();
    bridge_run_scheduled(&g_cpu, resume);
    return snapshot_machine();
}

bool ring_has(uint8_t reason, uint8_t action, uint32_t new_pc, uint64_t since) {
    for (uint64_t k = 0; k + since < deadline_resume_count(); ++k) {
        const ResumeRecord* r = deadline_resume_recent(k);
        if (r && r->reason == reason && r->action == action && (new_pc == 0xFFFFFFFF || r->new_pc == new_pc))
            return true;
    }
    return false;
}

TEST_F(BridgeProtocol, DeadlineYieldInsideABodyResumesInTheInterpreter) {
    start_machine(false);
    MachineSnapshot interpreted = run_slices(kMainDeadline, 200);
    EXPECT_TRUE(bridge_take_yield_flag());   // both slices end at the WAI

    start_machine(true);
    uint64_t ring_before = deadline_resume_count();
    uint32_t loop = test_routine(kCounterLoop);
    bridge_set_deadline(g_cpu.master + 200);
    int result = bridge_run_scheduled(&g_cpu, test_routine(kMainDeadline));
    bridge_set_deadline(0);
    EXPECT_EQ(result, 1);
    // The body gave up at the start of its loop block; that block is where the frame goes on.
    EXPECT_EQ(bridge_resume_pc(), loop);
    EXPECT_TRUE(ring_has(kResumeYieldPrimitive, kActionUnwindArm, loop, ring_before));
    EXPECT_TRUE(ring_has(kResumeDeadlineUnwind, kActionSet, loop, ring_before));
    EXPECT_FALSE(deadline_unwind_armed());
    EXPECT_EQ(recomp_call_depth(), 0);
    bridge_run_scheduled(&g_cpu, bridge_resume_pc());
    MachineSnapshot with_bodies = snapshot_machine();
    EXPECT_TRUE(bridge_take_yield_flag());
    EXPECT_EQ(g_body_runs["counter"], 1);
    EXPECT_EQ(with_bodies.wram[0x20], 8);
    expect_same_machine(interpreted, with_bodies);
}

TEST_F(BridgeProtocol, YieldNotCausedByTheDeadlineIsConsumedAtItsOwnDepth) {
    start_machine(false);
    bridge_run_scheduled(&g_cpu, test_routine(kMainRedirect));
    MachineSnapshot interpreted = snapshot_machine();

    start_machine(true);
    uint64_t ring_before = deadline_resume_count();
    uint32_t target = test_routine(kRedirectTarget);
    bridge_run_scheduled(&g_cpu, test_routine(kMainRedirect));
    MachineSnapshot with_bodies = snapshot_machine();
    EXPECT_EQ(g_body_runs["redirect"], 1);
    EXPECT_TRUE(ring_has(kResumeYieldPrimitive, kActionUnwindArm, target, ring_before));
    EXPECT_TRUE(ring_has(kResumeYieldUnwind, kActionUnwindConsume, target, ring_before));
    EXPECT_FALSE(ring_has(kResumeDeadlineUnwind, kActionSet, 0xFFFFFFFF, ring_before));
    // The run went on interpreting at the target and stopped at its WAI.
    EXPECT_EQ(bridge_resume_pc(), (uint32_t)test_routine(kRedirectDone) + 1);
    EXPECT_EQ(with_bodies.wram[0x22], 0x99);
    EXPECT_TRUE(bridge_take_yield_flag());
    expect_same_machine(interpreted, with_bodies);
}

TEST_F(BridgeProtocol, UnwindResultsShrinkByOneAtEveryFrame) {
    using Results = std::vector<std::pair<std::string, int>>;
    // skip2 drops mid2's and mid1's return addresses: two frames to leave (its caller mid2,
    // and mid1); each frame on the way returns one less, and outer goes on normally.
    start_machine(true);
    uint32_t ret = 0;
    EXPECT_EQ(run_driver(kDriverOuter, &ret), 1);
    EXPECT_EQ(g_body_results, (Results{{"skip2", 2}, {"mid2", 1}, {"mid1", 0}, {"outer", 0}}));

    // A deadline reached when skip2 is entered: the JSR into outer is interpreted (about 46
    // master cycles on this bus), then outer, mid1 and mid2 each charge one 6-cycle block at 8
    // master cycles per cycle before calling on; skip2 starts near 190 and mid2's block near
    // 142, so a deadline of 160 fires at skip2's entry.
    start_machine(false);
    MachineSnapshot interpreted = run_slices(kMainUnwind, 160);

    start_machine(true);
    uint64_t ring_before = deadline_resume_count();
    bridge_set_deadline(160);
    EXPECT_EQ(bridge_run_scheduled(&g_cpu, test_routine(kMainUnwind)), 1);
    bridge_set_deadline(0);
    EXPECT_EQ(g_body_results, (Results{{"mid2", kBodyYield - 1}, {"mid1", kBodyYield - 2}, {"outer", kBodyYield - 3}}));
    const uint32_t skip2 = test_routine(kSkip2);
    EXPECT_TRUE(ring_has(kResumeYieldPrimitive, kActionUnwindArm, skip2, ring_before));
    EXPECT_TRUE(ring_has(kResumeDeadlineUnwind, kActionSet, skip2, ring_before));
    EXPECT_EQ(bridge_resume_pc(), skip2);
    EXPECT_FALSE(deadline_unwind_armed());
    EXPECT_EQ(recomp_call_depth(), 0);
    // The next slice interprets skip2 from its start with the stack the bodies left.
    bridge_run_scheduled(&g_cpu, bridge_resume_pc());
    MachineSnapshot with_bodies = snapshot_machine();
    EXPECT_EQ(with_bodies.wram[0x16], 0x77);
    EXPECT_EQ(with_bodies.wram[0x18], 0x55);
    expect_same_machine(interpreted, with_bodies);
}

TEST_F(BridgeProtocol, DispatchBailRecordsAnAbandonSiteAndBalancesTheStack) {
    setenv("VELKOR_INTERP_STEP_CAP", "10", 1);   // below the minimum: the cap becomes 1000
    env_switch_forget_all();
    bridge_forget_switches();
    start_machine(true);
    EXPECT_EQ(bridge_step_cap(), 1000u);
    // $0030 points the indirect jump at the endless loop.
    uint16_t spin = test_routine(kSpin);
    cpu_write8(&g_cpu, 0, 0x30, (uint8_t)spin);
    cpu_write8(&g_cpu, 0, 0x31, (uint8_t)(spin >> 8));
    int sites_before = abandon_site_count();
    uint64_t hits_before = abandon_total_hits();
    uint32_t ret = 0;
    EXPECT_EQ(run_driver(kDriverBail, &ret), 1);
    EXPECT_EQ(ret, 0x00BEF0u);   // the driver went on after the bail and returned normally
    EXPECT_EQ(g_cpu.S, kStackTop);
    EXPECT_EQ(g_body_runs["bail"], 1);
    ASSERT_EQ(abandon_site_count(), sites_before + 1);
    EXPECT_EQ(abandon_site(sites_before)->site, (uint32_t)test_routine(kBailJump));
    EXPECT_EQ(abandon_site(sites_before)->hits, 1u);
    EXPECT_EQ(abandon_total_hits(), hits_before + 1);
    unsetenv("VELKOR_INTERP_STEP_CAP");
    env_switch_forget_all();
    bridge_forget_switches();
}

}  // namespace
