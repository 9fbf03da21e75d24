// Headless guest frames of the demo ROM as the main loop runs them with pacing off and no
// presentation: the per-frame runner (frame driver, then the frame-end APU run), the draw hook
// (journal replay and the PPU's lines into the host frame buffer) and the audio mix that the
// device callback would pull for one frame. The counters give frames per second and the share
// of each stage; the stage clocks wrap the title's own hooks, so nothing is left out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "console/machine.h"
#include "console/runtime_apu.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "game/aot_module.h"
#include "runtime/game_info.h"
#include "game/title.h"
#include "host/host_draw.h"
#include "host/host_env.h"
#include "host/host_picture.h"
#include "host/host_run.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double g_driver_seconds = 0;
double g_draw_seconds = 0;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void timed_run_frame(RuntimeMachine* rm) {
    Clock::time_point start = Clock::now();
    kKestravaGameInfo.run_frame(rm);
    g_driver_seconds += since(start);
}

void timed_draw() {
    Clock::time_point start = Clock::now();
    kKestravaGameInfo.draw();
    g_draw_seconds += since(start);
}

GameInfo g_info;
GameDescriptor g_descriptor;
std::vector<uint8_t> g_rom;
constexpr int kOutputRate = 48000;

bool boot_demo() {
    static bool booted = false;
    static bool ok = false;
    if (booted) return ok;
    booted = true;
    aot_register_main_module();
    if (!platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/demo.sfc", &g_rom)) return false;
    g_info = kKestravaGameInfo;
    g_info.run_frame = timed_run_frame;
    g_info.draw = timed_draw;
    g_descriptor = kKestravaDescriptor;
    g_descriptor.game_info = &g_info;
    host_set_descriptor(&g_descriptor);
    // The default config's NewRenderer = 1: the layered line renderer.
    host_run().picture.render_flags = 1;
    runtime_set_game_info(&g_info);
    if (!SnesInit(g_rom.data(), static_cast<uint32_t>(g_rom.size()))) return false;
    runtime_set_output_rate(machine(), kOutputRate);
    runtime_enable_audio_clock(machine());
    // Past the boot: the picture is up and the sound program has been uploaded and runs.
    std::vector<int16_t> block(2 * 2048);
    for (uint32_t frame = 1; frame <= 120; ++frame) {
        runtime_run_frame(machine(), 0);
        host_after_frame(frame);
        runtime_audio_mix(machine(), block.data(), 800, 2);
    }
    const Snes* console = snes_console();
    ok = console && console->wram && console->wram[8] == 0x5A;
    return ok;
}

void BM_DemoHeadlessFrame(benchmark::State& state) {
    if (!boot_demo()) {
        state.SkipWithError("the demo ROM did not boot (not assembled, or the sound program never started)");
        return;
    }
    std::vector<int16_t> block(2 * 2048);
    // One guest frame of sound at the device rate: what the callback pulls per frame.
    const int frames_per_frame = (kOutputRate * 534 + 16020) / 32040;
    g_driver_seconds = g_draw_seconds = 0;
    double runner_seconds = 0, mix_seconds = 0;
    uint32_t frame = 121;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        runtime_run_frame(machine(), 0);
        runner_seconds += since(start);
        host_after_frame(frame++);
        start = Clock::now();
        runtime_audio_mix(machine(), block.data(), frames_per_frame, 2);
        mix_seconds += since(start);
        benchmark::DoNotOptimize(block.data());
    }
    double total = runner_seconds + g_draw_seconds + mix_seconds;
    // The runner's time beyond the frame driver is the frame-end APU run (and the runner's
    // own small bookkeeping); the mix is the resampler pulling the S-DSP ring.
    double sound = runner_seconds - g_driver_seconds + mix_seconds;
    double n = static_cast<double>(state.iterations());
    state.counters["fps"] = total > 0 ? n / total : 0;
    state.counters["driver_share"] = total > 0 ? g_driver_seconds / total : 0;
    state.counters["draw_share"] = total > 0 ? g_draw_seconds / total : 0;
    state.counters["sound_share"] = total > 0 ? sound / total : 0;
    state.counters["driver_us"] = g_driver_seconds / n * 1e6;
    state.counters["draw_us"] = g_draw_seconds / n * 1e6;
    state.counters["sound_us"] = sound / n * 1e6;
}
BENCHMARK(BM_DemoHeadlessFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
