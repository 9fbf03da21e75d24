// Guest frames of an SA-1 cartridge that keeps both processors busy (sa1_busy: the SA-1 loops
// through its multiplier into BW-RAM, the S-CPU loops over the SA-1's counter and copies the
// SA-1's tiles to VRAM at every NMI), against the demo ROM's frames in the same run. Both run
// headless the same way: the per-frame runner, the frame driver's draw into a frame buffer with
// the layered renderer, and the sound ring drained as the device callback would. The figure to read is "ratio": the SA-1
// cartridge's frame rate as a share of the demo's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/machine.h"
#include "console/runtime_apu.h"
#include "console/runtime_frame.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "runtime/frame_driver.h"
#include "tests/common/console_boot.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 256;
constexpr int kHeight = 224;
constexpr int kOutputRate = 48000;
uint32_t g_frame_buffer[kWidth * kHeight];

const GameInfo g_title = test_frame_driver_title("bench");

bool boot(const char* name) {
    std::vector<uint8_t> rom;
    if (!platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/" + name, &rom)) return false;
    Snes* s = test_console_boot(rom, &g_title, g_frame_buffer, kWidth, kHeight);
    if (!s) return false;
    // The layered line renderer, as the default config chooses it.
    ppu_begin_drawing(s->ppu, g_frame_buffer, kWidth * 4, kPpuRenderLayered);
    runtime_set_output_rate(machine(), kOutputRate);
    runtime_enable_audio_clock(machine());
    return true;
}

void one_frame(std::vector<int16_t>& block) {
    runtime_run_frame(machine(), 0);
    g_title.draw();
    // One guest frame of sound at the device rate, as the callback pulls it.
    runtime_audio_mix(machine(), block.data(), (kOutputRate * 534 + 16020) / 32040, 2);
    benchmark::DoNotOptimize(block.data());
}

// The demo's frame rate, measured once per run over at least a second of frames.
double demo_fps() {
    static double fps = -1;
    if (fps >= 0) return fps;
    fps = 0;
    if (!boot("demo.sfc")) return fps;
    std::vector<int16_t> block(2 * 2048);
    for (int i = 0; i < 120; i++) one_frame(block);
    const Clock::time_point start = Clock::now();
    int frames = 0;
    double seconds = 0;
    while (frames < 120 || seconds < 1.0) {
        one_frame(block);
        frames++;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    fps = frames / seconds;
    return fps;
}

void BM_Sa1BusyFrame(benchmark::State& state) {
    const double demo = demo_fps();
    static bool booted = false;
    static bool ok = false;
    if (!booted) {
        booted = true;
        ok = boot("sa1_busy.sfc") && snes_console()->cart;
        std::vector<int16_t> block(2 * 2048);
        for (int i = 0; ok && i < 30; i++) one_frame(block);
        ok = ok && snes_console()->wram[0x12] > 0;   // the SA-1 has interrupted the S-CPU: both run
    }
    if (!ok || demo <= 0) {
        state.SkipWithError("the SA-1 test ROM or the demo ROM did not run (not assembled?)");
        return;
    }
    std::vector<int16_t> block(2 * 2048);
    const Clock::time_point start = Clock::now();
    for (auto _ : state) one_frame(block);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double fps = seconds > 0 ? double(state.iterations()) / seconds : 0;
    state.counters["fps"] = fps;
    state.counters["demo_fps"] = demo;
    state.counters["ratio"] = fps / demo;
}
BENCHMARK(BM_Sa1BusyFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
