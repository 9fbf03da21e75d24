// The title's reset hook on the small scripted console: it restarts the program from the
// RESET vector and clears the bridge's pending work, keeping the master clock.
#include <gtest/gtest.h>

#include "game/title.h"
#include "runtime/deadline.h"
#include "runtime/frame_driver.h"
#include "runtime/interp_bridge.h"
#include "runtime/recomp_stack.h"
#include "runtime/runtime_machine.h"
#include "runtime/support/bridge_fixture.h"

namespace {

class TitleReset : public ::testing::Test {
protected:
    void SetUp() override {
        fake_load_rom("bridge_protocol");
        fake_install();
    }
    void TearDown() override { fake_uninstall(); }
};

TEST_F(TitleReset, ConsoleResetRestartsTheProgramKeepingTheMasterClock) {
    g_fake.cycles_until_line = 1000;
    frame_driver_run(runtime_machine());   // first frame: starts at the RESET vector and runs into its loop
    ASSERT_NE(frame_driver_resume_pc(runtime_machine()), 0u);
    g_cpu.A = 0x1234;
    g_cpu.S = 0x0123;
    g_cpu.E = 0;
    g_cpu.M = 0;
    bridge_set_deadline(5);
    deadline_set_yield_flag(1);
    bridge_trap_yield(&g_cpu, 0x008123);   // an unwind left armed
    recomp_enter_function("stale");
    uint64_t master = g_cpu.master;
    ASSERT_GT(master, 0u);

    title_on_reset(runtime_machine());

    EXPECT_EQ(frame_driver_resume_pc(runtime_machine()), 0u);
    EXPECT_EQ(bridge_resume_pc(), 0u);
    EXPECT_EQ(deadline_master_clock(), 0u);
    EXPECT_EQ(bridge_take_yield_flag(), 0);
    EXPECT_FALSE(deadline_unwind_armed());
    EXPECT_EQ(recomp_call_depth(), 0);
    EXPECT_EQ(g_cpu.master, master);
    EXPECT_EQ(g_cpu.A, 0);
    EXPECT_EQ(g_cpu.S, 0x01FF);
    EXPECT_EQ(g_cpu.P, 0x34);
    EXPECT_EQ(g_cpu.E, 1);
    EXPECT_EQ(g_cpu.M, 1);
    // The next frame starts at the RESET vector again.
    uint16_t reset_vector = (uint16_t)(g_fake.rom[0x7FFC] | (g_fake.rom[0x7FFD] << 8));
    g_fake.nmi_enabled = true;
    frame_driver_run(runtime_machine());
    EXPECT_EQ(g_fake.nmi_entries, 0);   // a first frame enters no NMI
    EXPECT_GE(frame_driver_resume_pc(runtime_machine()), (uint32_t)reset_vector);
}

}  // namespace
