// Guest frames of a program that is never idle (saves_busy: an endless LFSR loop over WRAM with
// NMI on), run through the per-frame runner with no generated bodies, so every instruction of
// the frame goes through the interpreter bridge's per-step path. Nothing is drawn and no sound
// is mixed: the figure is the frame driver's own cost. "steps_per_second" counts interpreted
// instructions; "frame_us" is one guest frame.
//
// BM_BusyFrame runs with the coverage capture off (the default); BM_BusyFrameCapture switches it
// on through the environment, with its files in the build folder, to show what capture costs.
// BM_BusyFrameShares runs the same frames under the CPU-time sampler and reports which part of
// the frame's time the interpreter core, the bridge, the CPU-side bus (the cartridge's ROM
// lookups included) and the console (PPU, DMA, sound, coprocessors, I/O registers) take, and
// the bridge's and the bus's time against the core's. BM_DemoFrame runs the demo ROM's frames
// the same way, as the ordinary frame the busy one is compared with.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/machine.h"
#include "console/runtime_frame.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "runtime/bridge_diag.h"
#include "runtime/coverage.h"
#include "runtime/frame_driver.h"
#include "bench/stage_sampler.h"
#include "tests/common/console_boot.h"

namespace {

using Clock = std::chrono::steady_clock;

uint32_t g_frame_buffer[256 * 224];

const GameInfo g_title = test_frame_driver_title("bench");

bool boot_rom(const char* name) {
    std::vector<uint8_t> rom;
    if (!platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/" + name, &rom)) return false;
    if (!test_console_boot(rom, &g_title, g_frame_buffer, 256, 224)) return false;
    // Past the one-time set-up: the main loop runs.
    for (int i = 0; i < 30; ++i) runtime_run_frame(machine(), 0);
    return true;
}
bool boot_busy() { return boot_rom("saves_busy.sfc"); }

void run_frames(benchmark::State& state) {
    const uint64_t steps_before = bridge_step_count();
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        runtime_run_frame(machine(), 0);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double n = static_cast<double>(state.iterations());
    const double steps = static_cast<double>(bridge_step_count() - steps_before);
    state.counters["steps_per_second"] = seconds > 0 ? steps / seconds : 0;
    state.counters["frame_us"] = n > 0 ? seconds / n * 1e6 : 0;
}

void BM_BusyFrame(benchmark::State& state) {
    platform_unsetenv("VELKOR_TIER2");
    if (!boot_busy()) {
        state.SkipWithError("saves_busy.sfc was not assembled");
        return;
    }
    run_frames(state);
}
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The demo ROM's frames through the same runner, for the busy frame's cost as a ratio to a
// frame of an ordinary program measured in the same run.
void BM_DemoFrame(benchmark::State& state) {
    platform_unsetenv("VELKOR_TIER2");
    if (!boot_rom("demo.sfc")) {
        state.SkipWithError("demo.sfc was not assembled");
        return;
    }
    run_frames(state);
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_BusyFrameCapture(benchmark::State& state) {
    const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/bench_coverage";
    platform_make_dirs(dir);
    platform_setenv("VELKOR_COVERAGE_DIR", dir.c_str());
    platform_setenv("VELKOR_TIER2", "1");
    if (!boot_busy()) {
        state.SkipWithError("saves_busy.sfc was not assembled");
        return;
    }
    run_frames(state);
    // Capture off again: the last checkpoint goes to the scratch folder, not to the user's.
    platform_unsetenv("VELKOR_TIER2");
    coverage_update_enabled();
}
BENCHMARK(BM_BusyFrameCapture)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_BusyFrameShares(benchmark::State& state) {
    platform_unsetenv("VELKOR_TIER2");
    if (!boot_busy()) {
        state.SkipWithError("saves_busy.sfc was not assembled");
        return;
    }
    stage_sampler_start();
    run_frames(state);
    double shares[kStageCount];
    const size_t samples = stage_sampler_stop(shares);
    state.counters["samples"] = double(samples);
    state.counters["interp_share"] = shares[kStageInterpreter];
    state.counters["bridge_share"] = shares[kStageBridge];
    state.counters["bus_share"] = shares[kStageBus];
    state.counters["console_share"] = shares[kStageConsole];
    state.counters["other_share"] = shares[kStageOther];
    // The bridge's own work with its bus callbacks against the interpreter core's, per
    // interpreted instruction.
    state.counters["bridge_bus_per_core"] =
        shares[kStageInterpreter] > 0 ? (shares[kStageBridge] + shares[kStageBus]) / shares[kStageInterpreter] : 0;
}
// The sampler's signal comes with the kernel's tick (about 250 samples a second here): a run
// of ten seconds and more gives some 3,000 samples, so the core's share rests on several
// hundred of them.
BENCHMARK(BM_BusyFrameShares)->Unit(benchmark::kMicrosecond)->MinTime(10.0);

}  // namespace

BENCHMARK_MAIN();
