// The call stack, the watchdog, dispatch and the bridge block.
// Also the RAM guard and the counting of poll reads and other I/O by address class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/log_capture.h"
#include "runtime/bridge_bus.h"
#include "runtime/recomp_stack.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"
#include "runtime/frame_driver.h"
#include "runtime/interp_bridge.h"
#include "support/bridge_fixture.h"

namespace {

class BridgeRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        fake_load_rom("bridge_protocol");
        fake_install();
    }
    void TearDown() override {
        recomp_watchdog_set_clock(nullptr);
        fake_uninstall();
    }
};

// ---- call stack ----

TEST_F(BridgeRuntime, PushesBeyondTheCapacityAreCountedAndPoppedFirst) {
    static char names[70][16];
    for (int i = 0; i < 70; ++i) {
        snprintf(names[i], sizeof names[i], "body%d", i);
        recomp_enter_function(names[i]);
    }
    EXPECT_EQ(recomp_call_depth(), kCallStackFrames);
    EXPECT_EQ(recomp_call_overflow(), 6);
    EXPECT_STREQ(recomp_current_function(), "body69");
    // The six unrecorded bodies leave first; the recorded ones are untouched until then.
    for (int i = 0; i < 6; ++i) recomp_pop_function();
    EXPECT_EQ(recomp_call_depth(), kCallStackFrames);
    EXPECT_EQ(recomp_call_overflow(), 0);
    EXPECT_STREQ(recomp_current_function(), "body63");
    recomp_pop_function();
    EXPECT_EQ(recomp_call_depth(), 63);
    EXPECT_STREQ(recomp_current_function(), "body62");
    while (recomp_call_depth() > 1) recomp_pop_function();
    recomp_pop_function();
    EXPECT_STREQ(recomp_current_function(), "(none)");
}

TEST_F(BridgeRuntime, ReturnDepthCountsFramesAboveTheMatchSkippingAbandonedOnes) {
    // Frames with entry S and return size; a return landing at entry S + size of a frame
    // leaves every frame above it.
    struct Push { uint16_t s; uint8_t size; };
    const Push pushes[] = {{0x1FF0, 2}, {0x1FEC, 2}, {0x1FE8, 3}, {0x1FE4, 2}};
    for (const Push& p : pushes) {
        g_cpu.S = p.s;
        g_cpu.return_frame_size = p.size;
        recomp_enter_function("f");
    }
    struct Case { uint16_t s; int expected; };
    const Case cases[] = {
        {0x1FE8 + 3, 1},   // the caller's own frame (slot d-2): one frame
        {0x1FEC + 2, 2},   // one frame further up
        {0x1FF0 + 2, 3},
        {0x1234, -1},      // no frame matches
    };
    for (const Case& c : cases) EXPECT_EQ(recomp_return_depth(c.s), c.expected) << std::hex << c.s;
    recomp_call_frame(2)->abandoned = 1;   // an abandoned frame between is not counted
    EXPECT_EQ(recomp_return_depth(0x1FF0 + 2), 2);
    recomp_call_stack_clear();
    recomp_enter_function("only");
    EXPECT_EQ(recomp_return_depth(0x1FF2), -1);
}

TEST_F(BridgeRuntime, AbandonBalancedRestoresTheStackAndCountsSites) {
    int before = abandon_site_count();
    uint64_t hits = abandon_total_hits();
    abandon_balanced(&g_cpu, 0x123456, 0x1F00, 3);
    EXPECT_EQ(g_cpu.S, 0x1F03);
    abandon_balanced(&g_cpu, 0x123456, 0x1F00, 1);   // size 1 counts as 0
    EXPECT_EQ(g_cpu.S, 0x1F00);
    ASSERT_EQ(abandon_site_count(), before + 1);
    EXPECT_EQ(abandon_site(before)->hits, 2u);
    EXPECT_EQ(abandon_site(before)->last_size, 0);
    EXPECT_EQ(abandon_total_hits(), hits + 2);
}

// ---- watchdog ----

double g_fake_seconds = 0.0;
double fake_clock() { return g_fake_seconds; }
int g_hook_checks = 0;

void runaway_frame() {
    // A body stuck in a loop: every block boundary checks, and time runs on.
    for (g_hook_checks = 0; g_hook_checks < 100000; ++g_hook_checks) {
        g_fake_seconds += 0.001;
        WatchdogCheck();
    }
}

// The runaway body inside a bridge run: the run's start gives the bus its page table, and its
// exit, which the watchdog's jump skips, would hand the outer one back.
const uint8_t* const g_run_page_table[1] = {nullptr};
void runaway_frame_in_a_run() {
    const BridgeBusRunPages outer = bridge_bus_run_pages();
    bridge_bus_run_pages() = BridgeBusRunPages{g_run_page_table, true};
    runaway_frame();
    bridge_bus_run_pages() = outer;
}

TEST_F(BridgeRuntime, WatchdogAbandonsAFrameAfterFiveSecondsOfProcessorTime) {
    recomp_watchdog_set_clock(fake_clock);
    g_fake_seconds = 100.0;
    g_fake.frame = 3;
    recomp_watchdog_arm();
    log_capture_begin();
    EXPECT_TRUE(recomp_watchdog_run(runaway_frame_in_a_run));
    std::string err = log_capture_end();
    // 0.001 s per check and a clock read every 10000 checks: the first read past 5 s is at
    // 10000 checks (10 s).
    EXPECT_EQ(g_hook_checks, 9999);
    EXPECT_NE(err.find("=== WATCHDOG: Frame 3 exceeded 10.0s ==="), std::string::npos) << err;
    EXPECT_NE(err.find("WatchdogCheck calls: 10000"), std::string::npos) << err;
    EXPECT_EQ(bridge_depth(), 0);
    // The bus asks the console for the ROM pages again: the board may change before the next run.
    EXPECT_FALSE(bridge_bus_run_pages().active);
    EXPECT_EQ(bridge_bus_run_pages().pages, nullptr);
}

TEST_F(BridgeRuntime, WatchdogStaysQuietInFrameZeroAndUnderAHeldLock) {
    recomp_watchdog_set_clock(fake_clock);
    g_fake_seconds = 0.0;
    g_fake.frame = 0;
    recomp_watchdog_arm();
    EXPECT_FALSE(recomp_watchdog_run(runaway_frame));
    EXPECT_EQ(g_hook_checks, 100000);

    // While a lock is held below the check the jump waits for the next boundary.
    g_fake.frame = 1;
    g_fake_seconds = 0.0;
    recomp_watchdog_arm();
    recomp_watchdog_hold();
    log_capture_begin();
    EXPECT_FALSE(recomp_watchdog_run(runaway_frame));
    recomp_watchdog_release();
    EXPECT_TRUE(recomp_watchdog_run([] { WatchdogCheck(); }));
    log_capture_end();
}

// ---- dispatch ----

int g_mirror_calls = 0;
int mirror_body(CpuState*) {
    g_mirror_calls++;
    return 0;
}

TEST_F(BridgeRuntime, DispatchFindsBodiesThroughTheBankMirrorAndByWidth) {
    static const AotEntry rows[] = {
        {0x008000, {nullptr, nullptr, nullptr, mirror_body}, 0},
        {0x808703, {nullptr, nullptr, nullptr, mirror_body}, 2},
        {0x80FF00, {mirror_body, nullptr, nullptr, nullptr}, 0},
    };
    dispatch_install_tables(rows, 3, nullptr, 0);
    g_cpu.M = 1;
    g_cpu.X_flag = 1;
    EXPECT_EQ(dispatch_find_entry(0x808703), &rows[1]);
    EXPECT_EQ(dispatch_find_entry(0x808704), nullptr);
    // LoROM: $00:8703 and $80:8703 are the same ROM byte.
    EXPECT_TRUE(dispatch_mirror_same(0x008703));
    EXPECT_EQ(dispatch_has_body(&g_cpu, 0x008703), 1);
    EXPECT_EQ(dispatch_inline_bytes(0x008703), 2);
    g_cpu.PB = 0x00;
    EXPECT_EQ(dispatch_call_from_interp(&g_cpu, 0x008703, 3), 0);
    EXPECT_EQ(g_mirror_calls, 1);
    EXPECT_EQ(g_cpu.PB, 0x00);   // the caller's bank stays
    EXPECT_EQ(g_cpu.return_frame_size, 3);
    // A row without a body for these widths.
    EXPECT_EQ(dispatch_has_body(&g_cpu, 0x80FF00), 0);
    EXPECT_STREQ(dispatch_policy_name(0x80FF00, 3), "missing_exact_variant");
    EXPECT_STREQ(dispatch_policy_name(0x80FF00, 0), "compiled_entry_available_check_policy");
    EXPECT_STREQ(dispatch_policy_name(0x123456, 3), "missing_entry");
    // No console: the mirror test answers "same" for system banks at $8000 and above.
    g_fake.present = false;
    EXPECT_TRUE(dispatch_mirror_same(0x018000));
}

TEST_F(BridgeRuntime, RamGuardRefusesChangedWramAndReportsOnPowersOfTwo) {
    const uint8_t code[] = {0xA9, 0x01, 0x60};
    memcpy(g_test_wram + 0x4000, code, sizeof code);
    static AotEntry rows[] = {
        {0x7E4000, {nullptr, nullptr, nullptr, mirror_body}, 0},
        {0x7E5000, {nullptr, nullptr, nullptr, mirror_body}, 0},
    };
    static RamGuardRecord guards[] = {{0x7E4000, 3, 0}};
    guards[0].hash = dispatch_fnv1a(code, 3);
    dispatch_install_tables(rows, 2, guards, 1);
    g_cpu.M = g_cpu.X_flag = 1;
    EXPECT_NE(dispatch_body_for(&g_cpu, 0x7E4000), nullptr);
    EXPECT_STREQ(dispatch_policy_name(0x7E4000, 3), "compiled_entry_available_check_policy");
    g_test_wram[0x4001] = 0x02;   // the code changed since translation
    log_capture_begin();
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(dispatch_ram_guard_refuses(&g_cpu, 0x7E4000), 1);
    std::string err = log_capture_end();
    for (int n : {1, 2, 4, 8})
        EXPECT_NE(err.find("[x" + std::to_string(n) + "]"), std::string::npos) << n;
    for (int n : {3, 5, 6, 7}) EXPECT_EQ(err.find("[x" + std::to_string(n) + "]"), std::string::npos) << n;
    EXPECT_NE(err.find("no longer match"), std::string::npos);
    EXPECT_STREQ(dispatch_policy_name(0x7E4000, 3), "ram_guard_mismatch");
    log_capture_begin();
    EXPECT_EQ(dispatch_body_for(&g_cpu, 0x7E5000), nullptr);   // no guard row at all
    err = log_capture_end();
    EXPECT_NE(err.find("has an AOT body but no guard record"), std::string::npos);
    EXPECT_STREQ(dispatch_policy_name(0x7E5000, 3), "ram_guard_missing");
}

// ---- the bridge block ----

TEST_F(BridgeRuntime, BridgeBlockRoundTripAndWrongMagic) {
    bridge_bus_add_pending_apu(777);
    bridge_bus_read8(&g_cpu, 0x004212);   // a poll read fills a poll-table entry
    bridge_record_resume_set(0x00C123, kResumeExternal, 0);
    bridge_set_deadline(424242);
    uint8_t block[kBridgeBlockSize];
    bridge_state_save(block);
    EXPECT_EQ(memcmp(block, "SRBI", 4), 0);
    uint64_t pending = 0;
    memcpy(&pending, block + 8, 8);
    EXPECT_EQ(pending, 777u);
    uint32_t resume = 0;
    memcpy(&resume, block + 56, 4);
    EXPECT_EQ(resume, 0x00C123u);

    // Restoring at once changes nothing and adds no ring entry.
    uint64_t ring = deadline_resume_count();
    bridge_state_restore(block);
    EXPECT_EQ(deadline_resume_count(), ring);
    uint8_t again[kBridgeBlockSize];
    bridge_state_save(again);
    EXPECT_EQ(memcmp(block, again, kBridgeBlockSize), 0);

    // After the program moved on, a restore rolls the resume PC back with one ring entry.
    bridge_record_resume_set(0x00C200, kResumeExternal, 0);
    bridge_set_deadline(1);
    bridge_state_restore(block);
    EXPECT_EQ(bridge_resume_pc(), 0x00C123u);
    EXPECT_EQ(deadline_master_clock(), 424242u);
    ASSERT_EQ(deadline_resume_count(), ring + 2);
    EXPECT_EQ(deadline_resume_recent(0)->reason, kResumeRollback);
    EXPECT_EQ(deadline_resume_recent(0)->action, kActionRestore);

    uint8_t bad[kBridgeBlockSize];
    memcpy(bad, block, sizeof bad);
    memcpy(bad, "SRBX", 4);
    memcpy(bad + 56, "\x01\x02\x03\x00", 4);
    bridge_state_restore(bad);
    EXPECT_EQ(bridge_resume_pc(), 0x00C123u);
}

TEST_F(BridgeRuntime, PollReadsAndOtherIoAreCountedByAddressClass) {
    struct Case { uint32_t address; int poll; int other_io; };
    const Case cases[] = {
        {0x000010, 1, 0},   // the low WRAM mirror polls, but is RAM
        {0x7E0010, 0, 0},
        {0x004212, 1, 1},
        {0x002100, 0, 1},
        {0x008000, 0, 0},   // mapped ROM
    };
    for (const Case& c : cases) {
        BridgeBusCounters before = bridge_bus_counters();
        bridge_bus_read8(&g_cpu, c.address);
        EXPECT_EQ(bridge_bus_counters().poll_reads - before.poll_reads, (uint64_t)c.poll) << std::hex << c.address;
        EXPECT_EQ(bridge_bus_counters().other_io - before.other_io, (uint64_t)c.other_io) << std::hex << c.address;
    }
    // From a machine reset (nothing read yet), two reads of one value (the fake bus answers
    // I/O with the open-bus byte, which the first read leaves unchanged): two poll reads, one
    // change, on the first.
    runtime_machine_reset(runtime_machine());
    bridge_bus_read8(&g_cpu, 0x004212);
    EXPECT_EQ(bridge_bus_counters().changed_polls, 1u);
    bridge_bus_read8(&g_cpu, 0x004212);
    EXPECT_EQ(bridge_bus_counters().poll_reads, 2u);
    EXPECT_EQ(bridge_bus_counters().changed_polls, 1u);
    uint16_t word = 0;
    EXPECT_TRUE(bridge_bus_read16(&g_cpu, 0x00213F, 0x002140, &word));
    EXPECT_FALSE(bridge_bus_read16(&g_cpu, 0x005FFF, 0x006000, &word));
    EXPECT_FALSE(bridge_bus_write16(&g_cpu, 0x002140, 0x002141, 0x1234, 1));
}

}  // namespace
