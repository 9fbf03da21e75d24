// The machine reset puts every record of the machine back to where a fresh process starts it:
// a test ROM run from the start after a reset gives the frames, the saved console state and
// the mixed sound of its first run, whatever the run before the reset left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/input_ports.h"
#include "console/machine.h"
#include "console/runtime_apu.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/runtime_io.h"
#include "console/snes.h"
#include "integration/support/int_harness.h"
#include "runtime/bridge_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"

namespace {

// What a run from the start leaves: every frame folded, the console payload written after the
// last one, a block of the output mix and the bus's ROM speed.
struct RunRecord {
    uint32_t frames = 0;
    std::vector<uint8_t> payload;
    std::vector<int16_t> mix;
    uint8_t fastrom = 0;
    bool operator==(const RunRecord&) const = default;
};

RunRecord run_from_start(const std::vector<uint8_t>& rom, int frames) {
    machine_reset(machine());
    // The bridge's counters and cached switches are the runtime's, not the machine's.
    bridge_bus_reset();
    bridge_forget_switches();
    RunRecord run;
    Snes* s = int_boot(rom, int_test_title());
    if (!s) return run;
    run.frames = kIntFoldStart;
    for (int f = 0; f < frames; ++f) {
        int_run_frames(1);
        run.frames = int_fold_frame(run.frames, s);
    }
    run.payload = int_console_state(s);
    run.mix.assign(2 * 534, 0);
    runtime_audio_mix(run.mix.data(), 534, 2);
    run.fastrom = cpu_fastrom;
    return run;
}

// What a run can leave in the machine, each through the call that sets it in the program.
void leave_settings_behind(Snes* s) {
    runtime_set_fast_forward(true);
    input_set_multitap(0, true);
    input_set_multitap(1, true);
    runtime_enable_audio_clock();
    runtime_set_output_rate(48000);
    runtime_io_write8(s, 0x420D, 0x01);   // FastROM
    runtime_io_write8(s, 0x420C, 0xFF);
    snes_set_state_version(7);
    runtime_set_frame_counter(12345);
    runtime_note_state_load();
    runtime_set_refresh_state(0, 0xABCDEF);
}

TEST(MachineReset, ARunFromTheStartAfterAResetIsTheFirstRun) {
    const struct {
        const char* rom;
        int frames;
    } cases[] = {{"sound_tone.sfc", 60}, {"int_irq.sfc", 30}, {"saves_sram.sfc", 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rom);
        const std::vector<uint8_t> rom = int_read_rom(c.rom);
        ASSERT_FALSE(rom.empty()) << c.rom << " was not built";
        const RunRecord first = run_from_start(rom, c.frames);
        ASSERT_FALSE(first.payload.empty()) << "refused";

        // Another stretch of the program, half-way through which the settings of a run move.
        Snes* s = int_boot(rom, int_test_title());
        ASSERT_NE(s, nullptr);
        int_run_frames(c.frames / 2);
        leave_settings_behind(s);
        int_run_frames(c.frames / 2);

        const RunRecord again = run_from_start(rom, c.frames);
        EXPECT_EQ(again.frames, first.frames) << "the frames";
        EXPECT_EQ(again.payload, first.payload) << "the console state";
        EXPECT_EQ(again.mix, first.mix) << "the output mix";
        EXPECT_EQ(again.fastrom, first.fastrom) << "the ROM speed";
    }
    runtime_set_fast_forward(false);
    machine_reset(machine());
}

// After a reset no console runs: the bus answers as a machine without one, no save RAM is
// published and WRAM is clear.
TEST(MachineReset, LeavesNoConsoleRunning) {
    const std::vector<uint8_t> rom = int_read_rom("saves_sram.sfc");
    ASSERT_FALSE(rom.empty());
    ASSERT_NE(int_boot(rom, int_test_title()), nullptr);
    int_run_frames(10);
    ASSERT_NE(runtime_sram_size(), 0u);
    bool written = false;
    for (uint32_t i = 0; i < kSnesWramSize; ++i) written |= machine()->wram[i] != 0;
    ASSERT_TRUE(written) << "the program leaves something in WRAM";

    machine_reset(machine());
    EXPECT_EQ(snes_console(), nullptr);
    EXPECT_EQ(runtime_sram(), nullptr);
    EXPECT_EQ(runtime_sram_size(), 0u);
    EXPECT_EQ(cpu_bus_cart(), nullptr);
    g_cpu.open_bus = 0x5A;
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x4212), 0x5A) << "the I/O reads give the open bus";
    uint32_t left = 0;
    for (uint32_t i = 0; i < kSnesWramSize; ++i) left += machine()->wram[i] != 0;
    EXPECT_EQ(left, 0u) << "WRAM bytes left";
}

}  // namespace
