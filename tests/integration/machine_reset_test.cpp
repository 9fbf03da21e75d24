// The machine reset puts every record of the machine back to where a fresh process starts it:
// a test ROM run from the start after a reset gives the frames, the saved console state, the
// mixed sound and the runtime's own records (the CPU, the bridge's block, rings and call stack)
// of its first run, whatever the run before the reset left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/input_ports.h"
#include "console/machine.h"
#include "console/ppu_journal.h"
#include "console/runtime_apu.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/runtime_io.h"
#include "console/snes.h"
#include "integration/support/int_harness.h"
#include "runtime/bridge_bus.h"
#include "runtime/bridge_diag.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"
#include "runtime/dma_poll.h"
#include "runtime/frame_driver.h"
#include "runtime/recomp_stack.h"
#include "sound/sfx_mixer.h"

namespace {

// What the runtime's records hold after a run: the CPU's registers and clocks, the bridge's
// block (its counters, poll table, resume PC, yield flag and deadline), the rings' counts, the
// frame driver's resume point, the call stack and the abandon sites.
struct RuntimeRecord {
    uint16_t a = 0, x = 0, y = 0, s = 0, d = 0;
    uint8_t db = 0, pb = 0, p = 0;
    uint64_t cycles = 0, master = 0;
    std::vector<uint8_t> bridge_block;
    uint64_t steps = 0, edges = 0, resumes = 0;
    uint32_t resume_pc = 0;
    bool waiting = false;
    int call_depth = 0;
    int abandon_sites = 0;
    bool operator==(const RuntimeRecord&) const = default;
};

RuntimeRecord runtime_record() {
    RuntimeRecord r;
    cpu_pack_p(&g_cpu);
    r.a = g_cpu.A, r.x = g_cpu.X, r.y = g_cpu.Y, r.s = g_cpu.S, r.d = g_cpu.D;
    r.db = g_cpu.DB, r.pb = g_cpu.PB, r.p = g_cpu.P;
    r.cycles = g_cpu.cycles, r.master = g_cpu.master;
    r.bridge_block.resize(kBridgeBlockSize);
    bridge_state_save(r.bridge_block.data());
    r.steps = bridge_step_count(), r.edges = bridge_edge_count(), r.resumes = deadline_resume_count();
    r.resume_pc = frame_driver_resume_pc(runtime_machine()), r.waiting = frame_driver_waiting(runtime_machine());
    r.call_depth = recomp_call_depth();
    r.abandon_sites = abandon_site_count();
    return r;
}

// What a run from the start leaves: every frame folded, the console payload written after the
// last one, a block of the output mix, the bus's ROM speed and the runtime's records.
struct RunRecord {
    uint32_t frames = 0;
    std::vector<uint8_t> payload;
    std::vector<int16_t> mix;
    uint8_t fastrom = 0;
    RuntimeRecord runtime;
    bool operator==(const RunRecord&) const = default;
};

RunRecord run_from_start(const std::vector<uint8_t>& rom, int frames) {
    machine_reset(machine());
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
    runtime_audio_mix(machine(), run.mix.data(), 534, 2);
    run.fastrom = cpu_fastrom;
    run.runtime = runtime_record();
    return run;
}

// What a run can leave in the machine, each through the call that sets it in the program.
void leave_settings_behind(Snes* s) {
    runtime_set_fast_forward(machine(), true);
    input_set_multitap(machine()->input, 0, true);
    input_set_multitap(machine()->input, 1, true);
    runtime_enable_audio_clock(machine());
    runtime_set_output_rate(machine(), 48000);
    runtime_io_write8(machine(), 0x420D, 0x01);   // FastROM
    runtime_io_write8(machine(), 0x420C, 0xFF);
    snes_set_state_version(machine(), 7);
    runtime_set_frame_counter(12345);
    runtime_note_state_load(machine());
    runtime_set_refresh_state(machine(), 0, 0xABCDEF);
}

// What a run can leave in the runtime's records between frames, each through the call that
// sets it in the program: a deadline, a yield, a DMA's held exits, frames left on the call
// stack, an abandon site, a ram-guard hit and a resume point.
void leave_runtime_state_behind() {
    bridge_set_deadline(0x123456);
    deadline_set_yield_flag(1);
    dma_poll_note_start(g_cpu.master, true);
    recomp_enter_function("left_behind");
    recomp_enter_bridge_frame("left_behind_too");
    abandon_balanced(&g_cpu, 0xC0FFEE, g_cpu.S, 2);
    dispatch_guard_hit(0x7E2000);
    frame_driver_set_resume_state(runtime_machine(), 0x00FFF0, true);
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
        leave_runtime_state_behind();

        const RunRecord again = run_from_start(rom, c.frames);
        EXPECT_EQ(again.frames, first.frames) << "the frames";
        EXPECT_EQ(again.payload, first.payload) << "the console state";
        EXPECT_EQ(again.mix, first.mix) << "the output mix";
        EXPECT_EQ(again.fastrom, first.fastrom) << "the ROM speed";
        EXPECT_EQ(again.runtime, first.runtime) << "the runtime's records";
    }
    runtime_set_fast_forward(machine(), false);
    machine_reset(machine());
}

// The reset alone puts back what a boot would put back again (the PPU journal, the sample
// voices) and what nothing after a boot looks at (the count of state loads), so the machine is
// a fresh process's before any console is made.
TEST(MachineReset, PutsBackWhatTheBootWouldRepeatBeforeAnyBoot) {
    const std::vector<uint8_t> rom = int_read_rom("int_irq.sfc");
    ASSERT_FALSE(rom.empty());
    ASSERT_NE(int_boot(rom, int_test_title()), nullptr);
    int_run_frames(5);
    runtime_note_state_load(machine());
    runtime_note_state_load(machine());
    static const int16_t kPcm[4] = {12000, -12000, 12000, -12000};
    sfx_slot_table()[1] = {kPcm, 4, 32000, 1};
    sfx_voice_table()[0] = {1, 0, 100, 1024, 1, 0, 4};   // looping: it never stops by itself
    static const PpuJournal kFresh{};
    ASSERT_NE(std::memcmp(machine()->journal, &kFresh, sizeof kFresh), 0) << "the frames journaled their writes";
    ASSERT_NE(runtime_state_load_count(), 0u);

    machine_reset(machine());
    EXPECT_EQ(runtime_state_load_count(), 0u) << "state loads";
    EXPECT_EQ(std::memcmp(machine()->journal, &kFresh, sizeof kFresh), 0) << "the PPU journal";
    for (int v = 0; v < kSfxVoices; ++v) EXPECT_EQ(sfx_voice_table()[v].slot, 0) << "sample voice " << v;
    std::vector<int16_t> block(2 * 256, 0);
    sfx_mix(block.data(), 256, 48000, 2);
    int sounding = 0;
    for (int16_t sample : block) sounding += sample != 0;
    EXPECT_EQ(sounding, 0) << "samples the voices still play";
    sfx_slot_table()[1] = {};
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
