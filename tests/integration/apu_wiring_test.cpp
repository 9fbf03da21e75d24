// The sound unit met the console and the CPU-side bus: the per-frame runner drives the real APU
// through the clock sync's default links, and guest port accesses through cpu_read8/cpu_write8
// reach the SPC700 in both directions (the boot program's upload handshake).
#include <gtest/gtest.h>

#include "console/machine.h"
#include "console/runtime_apu.h"
#include "console/runtime_frame.h"
#include "console/snes.h"
#include "integration/support/int_harness.h"
#include "runtime/bridge_bus.h"
#include "runtime/bridge_console.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime_machine.h"
#include "sound/apu.h"
#include "sound/apu_log.h"

namespace {

class ApuWiring : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> rom = int_read_rom("console_lorom.sfc");
        ASSERT_FALSE(rom.empty()) << "console_lorom.sfc was not built";
        snes = int_boot(rom);
        ASSERT_NE(snes, nullptr);
        ASSERT_NE(snes->apu, nullptr);
    }
    uint8_t port(int n) { return cpu_read8(&g_cpu, 0x00, uint16_t(0x2140 + n)); }
    void set_port(int n, uint8_t v) { cpu_write8(&g_cpu, 0x00, uint16_t(0x2140 + n), v); }
    // Polls port n as a guest loop would; before the first frame every access gives the APU its
    // touch budget. False when the value does not come within the poll limit.
    bool poll(int n, uint8_t value) {
        for (int i = 0; i < 20000; i++)
            if (port(n) == value) return true;
        return false;
    }
    Snes* snes = nullptr;
};

// Before the first frame nothing but the guest's port accesses moves the APU: polling $2140
// boots the sound unit until its ready signature shows.
TEST_F(ApuWiring, PollingBeforeTheFirstFrameBootsTheApu) {
    EXPECT_FALSE(runtime_frame_sync_active(machine()));
    EXPECT_EQ(snes->apu->cycles, 0u);
    ASSERT_TRUE(poll(0, 0xAA));
    EXPECT_GT(snes->apu->cycles, 0u);
    EXPECT_EQ(cpu_read16(&g_cpu, 0x00, 0x2140), 0xBBAA);
}

// The host side of the upload protocol through the CPU bus: the bytes land in audio RAM at the
// address sent, and the execute command runs them (the program writes $5A to port 2; port 1
// keeps the $BB of the boot program).
TEST_F(ApuWiring, UploadThroughTheCpuBusRunsOnTheSpc700) {
    const uint8_t block[] = {0x8F, 0x5A, 0xF6, 0x2F, 0xFE};   // mov $F6,#$5A; bra -2
    ASSERT_TRUE(poll(0, 0xAA));
    set_port(2, 0x00);
    set_port(3, 0x03);   // $0300
    set_port(1, 0x01);
    set_port(0, 0xCC);
    ASSERT_TRUE(poll(0, 0xCC));
    for (unsigned k = 0; k < sizeof(block); k++) {
        set_port(1, block[k]);
        set_port(0, uint8_t(k));
        ASSERT_TRUE(poll(0, uint8_t(k))) << "byte " << k;
    }
    for (unsigned k = 0; k < sizeof(block); k++) EXPECT_EQ(snes->apu->ram[0x300 + k], block[k]) << k;
    uint8_t kick = uint8_t(sizeof(block) - 1 + 2);
    set_port(2, 0x00);
    set_port(3, 0x03);
    set_port(1, 0x00);
    set_port(0, kick);
    ASSERT_TRUE(poll(0, kick));
    EXPECT_TRUE(poll(2, 0x5A));
    EXPECT_EQ(port(1), 0xBB);
}

// From the first frame on, port writes are queued at the guest's APU time and every frame end
// runs the APU one frame further, so the echo of a write shows after the next frame.
TEST_F(ApuWiring, AfterTheFirstFrameWritesAreQueuedAndFramesRunTheApu) {
    ASSERT_TRUE(poll(0, 0xAA));
    runtime_run_frame(machine(), 0);
    ASSERT_TRUE(runtime_frame_sync_active(machine()));
    uint64_t log_start = 0;
    apulog_copy_events(0, 0, nullptr, nullptr, &log_start);
    set_port(2, 0x00);
    set_port(3, 0x03);
    set_port(1, 0x01);
    set_port(0, 0xCC);
    EXPECT_EQ(snes->apu->queue_write - snes->apu->queue_read, 4u) << "queued, not written at once";
    uint64_t before = snes->apu->cycles;
    runtime_run_frame(machine(), 0);
    EXPECT_GE(snes->apu->cycles - before, uint64_t(kApuCyclesPerFrame) - 32);
    EXPECT_EQ(snes->apu->queue_write, snes->apu->queue_read) << "every queued write applied";
    EXPECT_EQ(port(0), 0xCC);
    // The port log saw the four CPU writes, stamped with the frame they happened in.
    ApuPortEvent events[64];
    uint64_t first = 0, total = 0;
    uint32_t n = apulog_copy_events(log_start, 64, events, &first, &total);
    int writes = 0;
    for (uint32_t i = 0; i < n; i++)
        if (events[i].kind == kApuEventCpuWrite && events[i].frame == 1) writes++;
    EXPECT_EQ(writes, 4);
}

// From the first frame on, the SA-1's board keeps its APU on the guest clock, which waits for
// the first port write to anchor it: until then the bridge's catch-up changes nothing (the
// console's table says so, and hands a run the APU's anchor byte to read instead of asking; the
// APU stays where it was); once a write has anchored it, the catch-up runs it as the guest clock
// moves on. A board whose APU runs on owed cycles never waits so.
TEST(ApuGuestClock, TheSa1BoardsApuWaitsForItsFirstPortWrite) {
    std::vector<uint8_t> plain = int_read_rom("console_lorom.sfc");
    ASSERT_FALSE(plain.empty()) << "console_lorom.sfc was not built";
    ASSERT_NE(int_boot(plain), nullptr);
    const BridgeConsole* con = bridge_console_real();   // the table of the console booted
    ASSERT_NE(con->apu_unanchored, nullptr);
    int_run_frames(2);
    ASSERT_TRUE(runtime_frame_sync_active(machine()));
    EXPECT_FALSE(con->apu_unanchored(con->context)) << "a board without the SA-1";
    ASSERT_NE(con->apu_anchor, nullptr);
    EXPECT_EQ(con->apu_anchor(con->context), nullptr) << "a board without the SA-1 keeps no anchor for a run";

    std::vector<uint8_t> rom = int_read_rom("sa1_busy.sfc");
    ASSERT_FALSE(rom.empty()) << "sa1_busy.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->apu, nullptr);
    int_run_frames(2);   // the program never writes a port
    runtime_apu_frame_start(machine(), g_cpu.master);   // as a frame's start: the guest clock runs from here
    ASSERT_TRUE(runtime_frame_sync_active(machine()));
    EXPECT_TRUE(con->apu_unanchored(con->context));
    // What a run reads instead of asking: the APU's own anchor byte, 0 while it waits.
    const uint8_t* anchor = con->apu_anchor(con->context);
    ASSERT_EQ(anchor, &s->apu->synced);
    EXPECT_EQ(*anchor, 0);
    const uint64_t cycles = s->apu->cycles;
    g_cpu.master += 50000;
    bridge_bus_add_pending_apu(bridge_bus_progress(), 50000);
    bridge_apu_catch_up(&g_cpu);
    EXPECT_EQ(bridge_bus_counters().pending_apu_cycles, 0u);
    EXPECT_EQ(s->apu->cycles, cycles);

    bridge_bus_write8(&g_cpu, 0x002141, 0x5A);
    EXPECT_FALSE(con->apu_unanchored(con->context)) << "anchored by the write";
    EXPECT_NE(*anchor, 0);
    g_cpu.master += 50000;   // about 2390 APU cycles of guest time
    bridge_bus_add_pending_apu(bridge_bus_progress(), 50000);
    bridge_apu_catch_up(&g_cpu);
    EXPECT_GT(s->apu->cycles, cycles + 2000);

    // Without frame sync (after a reset, until the next frame's start) the APU runs on owed
    // cycles, anchored or not: no run may drop its time.
    runtime_apu_sync_clear(machine(), g_cpu.master);
    EXPECT_EQ(con->apu_anchor(con->context), nullptr);
}

}  // namespace
