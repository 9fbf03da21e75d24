// The title's IRQ handler bodies on the small scripted console: a lone RTI.
// Each width variant of the body, in emulation and native mode, against a table of pulled P.
#include <gtest/gtest.h>

#include "game/aot_module.h"
#include "runtime/recomp_stack.h"
#include "runtime/support/bridge_fixture.h"

namespace {

class TitleBodies : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_load_rom("bridge_protocol"));
        fake_install();
    }
    void TearDown() override { fake_uninstall(); }
};

// RTI pulls P from the byte above S and steps over the return address: two bytes in emulation
// mode, three (with the bank) in native mode. The flags follow the pulled P; with X = 1 the
// index high bytes go.
TEST_F(TitleBodies, IrqBodyPullsPAndStepsOverTheReturnFrame) {
    struct Case {
        uint8_t e, pulled_p;
        uint16_t s_after, x_after;
        uint8_t m, x, c, z, n, v;
    };
    const Case cases[] = {
        {0, 0x30, 0x1FF4, 0x0034, 1, 1, 0, 0, 0, 0},   // M = X = 1: X keeps its low byte only
        {1, 0x30, 0x1FF3, 0x0034, 1, 1, 0, 0, 0, 0},
        {0, 0xC3, 0x1FF4, 0x1234, 0, 0, 1, 1, 1, 1},   // N V Z C, 16-bit registers
        {0, 0x20, 0x1FF4, 0x1234, 1, 0, 0, 0, 0, 0},   // M only: X stays whole
    };
    AotBody bodies[] = {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1};
    for (AotBody body : bodies) {
        for (const Case& c : cases) {
            fake_install();
            g_cpu.E = c.e;
            g_cpu.S = 0x1FF0;
            g_cpu.X = 0x1234;
            g_cpu.M = g_cpu.X_flag = 0;
            cpu_pack_p(&g_cpu);
            cpu_write8(&g_cpu, 0, 0x1FF1, c.pulled_p);
            const uint64_t cycles = g_cpu.cycles, master = g_cpu.master;
            const int depth = recomp_call_depth();
            EXPECT_EQ(body(&g_cpu), 0);
            EXPECT_EQ(g_cpu.S, c.s_after) << int(c.e) << " " << int(c.pulled_p);
            EXPECT_EQ(g_cpu.P, c.pulled_p);
            EXPECT_EQ(g_cpu.X, c.x_after);
            EXPECT_EQ(g_cpu.M, c.m);
            EXPECT_EQ(g_cpu.X_flag, c.x);
            EXPECT_EQ(g_cpu.C, c.c);
            EXPECT_EQ(g_cpu.Z, c.z);
            EXPECT_EQ(g_cpu.N, c.n);
            EXPECT_EQ(g_cpu.V, c.v);
            EXPECT_EQ(g_cpu.cycles - cycles, 7u) << "one block of 7 cycles";
            EXPECT_EQ(g_cpu.master - master, 7u * 8) << "bank 0 runs at the slow rate";
            EXPECT_EQ(recomp_call_depth(), depth) << "the body's frame is popped";
        }
    }
}

}  // namespace
