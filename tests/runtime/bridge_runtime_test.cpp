// The call stack, the watchdog, dispatch and the bridge block.
// Also the RAM guard and the counting of poll reads and other I/O by address class.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag_env.h"
#include "common/log_capture.h"
#include "runtime/bridge_bus.h"
#include "runtime/recomp_stack.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"
#include "runtime/frame_driver.h"
#include "runtime/interp_bridge.h"
#include "runtime/runtime_machine.h"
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
    recomp_call_stack_clear(&runtime_machine()->stack.calls);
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

// The call stack's switches are read once per process and the LEGACY line is printed once per
// process, so each case below runs in a process of its own. This ends such a process with 0
// when what it printed is what it should have, else prints what it got and ends with 1.
[[noreturn]] void exit_if_printed(const std::string& got, const std::string& want) {
    if (got == want) std::exit(0);
    std::fprintf(stderr, "printed:\n%s\nwanted:\n%s\n", got.c_str(), want.c_str());
    std::exit(1);
}

// "VELKOR_STACK_CAP_ABORT" (set to anything) turns a push beyond the last slot into an abort
// that leaves the stack on standard error; unset, the push is only counted.
TEST_F(BridgeRuntime, StackCapAbortSwitchAbortsWithTheStackOnOverflow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static char names[kCallStackFrames + 1][16];
    for (int i = 0; i <= kCallStackFrames; ++i) snprintf(names[i], sizeof names[i], "body%d", i);
    auto push_all = [] {
        for (int i = 0; i <= kCallStackFrames; ++i) recomp_enter_function(names[i]);
    };
    diag_set_env("VELKOR_STACK_CAP_ABORT", nullptr);
    push_all();
    EXPECT_EQ(recomp_call_depth(), kCallStackFrames);
    EXPECT_EQ(recomp_call_overflow(), 1);
    recomp_call_stack_clear(&runtime_machine()->stack.calls);
    EXPECT_EXIT(
        {
            diag_set_env("VELKOR_STACK_CAP_ABORT", "1");
            push_all();
        },
        testing::KilledBySignal(SIGABRT),
        "\n\\[recomp-stack-cap\\] next=body64 depth=64\nRecomp call stack \\(64 deep\\):\n  \\[0\\] body63\n  \\[1\\] body62\n"
        "(  \\[[0-9]+\\] body[0-9]+\n)*  \\[63\\] body0\n");
}

// The ancestor trap: when a frame's name holds one of the "VELKOR_TRAP_ANCESTOR" parts (in the
// frames "VELKOR_TRAP_ANCESTOR_FRAMES" names, or in every frame when it does not name two
// numbers), the skip search prints what it found and the stack it searched; the count it
// returns is the same either way.
const char kTrapReport[] =
    "[trap-anc] f7 ret_s=$1FEC top=4 -> skip=2\n"
    "    [ 3] entry_s=$1FE4 hrv=2 top_body   <- innermost\n"
    "    [ 2] entry_s=$1FE8 hrv=3 inner_body (tail)\n"
    "    [ 1] entry_s=$1FEC hrv=2 nmi_handler_M0X0   <== MATCH\n"
    "    [ 0] entry_s=$1FF0 hrv=2 main_loop_M1X1\n";

// One case in its own process: four frames in frame 7, the third marked abandoned, and the skip
// search for the entry S of the second.
[[noreturn]] void trap_case(const char* parts, const char* frames, bool reports) {
    diag_set_env("VELKOR_TRAP_ANCESTOR", parts);
    diag_set_env("VELKOR_TRAP_ANCESTOR_FRAMES", frames);
    g_fake.frame = 7;
    struct Push {
        uint16_t s;
        uint8_t size;
        const char* name;
    };
    const Push pushes[] = {{0x1FF0, 2, "main_loop_M1X1"}, {0x1FEC, 2, "nmi_handler_M0X0"}, {0x1FE8, 3, "inner_body"},
                           {0x1FE4, 2, "top_body"}};
    for (const Push& p : pushes) {
        g_cpu.S = p.s;
        g_cpu.return_frame_size = p.size;
        recomp_enter_function(p.name);
    }
    recomp_call_frame(2)->abandoned = 1;
    LogCapture log;
    // The frame whose entry S is $1FEC and the one above it are to unwind.
    if (recomp_trap_ancestor_skip(0x1FEC) != 2) std::exit(2);
    exit_if_printed(log.text(), reports ? kTrapReport : "");
}

TEST_F(BridgeRuntime, AncestorTrapPrintsTheStackItSearchedInTheFramesItIsGiven) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        const char* parts;    // VELKOR_TRAP_ANCESTOR, null: unset
        const char* frames;   // VELKOR_TRAP_ANCESTOR_FRAMES, null: unset
        bool reports;
    };
    const Case cases[] = {
        {"no parts", nullptr, nullptr, false},
        {"a part of a frame's name", "handler", nullptr, true},
        {"the second part, empty parts skipped", "zzz,,handler,", nullptr, true},
        {"no frame holds a part", "zzz,MAIN", nullptr, false},
        {"frame 7 within 5-9", "handler", "5-9", true},
        {"frame 7 outside 8-9", "handler", "8-9", false},
        {"not two numbers: every frame", "handler", "7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(trap_case(c.parts, c.frames, c.reports), testing::ExitedWithCode(0), "");
    }
}

// A frame size of 1 (the old boolean) counts as 0, and the first such call of the process says
// so in one line; later ones, at any site, say nothing more.
[[noreturn]] void legacy_case() {
    LogCapture log;
    g_cpu.S = 0x1F40;
    abandon_balanced(&g_cpu, 0x123456, 0x1F00, 1);
    const bool restored = g_cpu.S == 0x1F00;
    g_cpu.S = 0x1F40;
    abandon_balanced(&g_cpu, 0x123457, 0x1F00, 1);
    abandon_balanced(&g_cpu, 0x123456, 0x1F00, 1);
    std::string legacy;
    for (const LogCapture::Line& line : log.lines())
        if (line.text.find("LEGACY") != std::string::npos) legacy += line.text;
    if (!restored) std::exit(2);
    exit_if_printed(legacy,
                    "[abandon_balanced] LEGACY hrv==1 seen at $123456 (S=$1F40 entry_s=$1F00) \xE2\x80\x94 a "
                    "host_return_valid setter still writes boolean 1; frame size unknown, restoring entry baseline "
                    "only\n");
}

TEST_F(BridgeRuntime, LegacyFrameSizeIsReportedOncePerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(legacy_case(), testing::ExitedWithCode(0), "");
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
    EXPECT_TRUE(recomp_watchdog_run([](void*) { runaway_frame_in_a_run(); }, nullptr));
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
    EXPECT_FALSE(recomp_watchdog_run([](void*) { runaway_frame(); }, nullptr));
    EXPECT_EQ(g_hook_checks, 100000);

    // While a lock is held below the check the jump waits for the next boundary.
    g_fake.frame = 1;
    g_fake_seconds = 0.0;
    recomp_watchdog_arm();
    recomp_watchdog_hold();
    log_capture_begin();
    EXPECT_FALSE(recomp_watchdog_run([](void*) { runaway_frame(); }, nullptr));
    recomp_watchdog_release();
    EXPECT_TRUE(recomp_watchdog_run([](void*) { WatchdogCheck(); }, nullptr));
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
    bridge_bus_add_pending_apu(bridge_bus_progress(), 777);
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
