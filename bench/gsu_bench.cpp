// The SuperFX: GSU instructions per second of the plotting loop of gsu_plot.sfc (the 256 x 160
// picture at 4 bits per pixel, run from the cache), and whole frames per second of that ROM
// against the demo ROM's, both booted the same way (interpreter only, drawn into a host frame
// buffer with the layered renderer, the default config's) in the same run, as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/machine.h"
#include "console/ppu.h"
#include "console/runtime_frame.h"
#include "console/snes.h"
#include "coprocessors/gsu.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "runtime/frame_driver.h"
#include "tests/common/console_boot.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 256, kHeight = 224;
uint32_t g_frame_buffer[kWidth * kHeight];

const GameInfo kBenchTitle = {
    /* id */ "gsu-bench",
    /* init */ nullptr,
    /* run_frame */ frame_driver_run,
    /* draw */ frame_driver_draw,
    /* slot_prefix */ "bench",
    /* state_extra_write */ nullptr,
    /* state_extra_read */ nullptr,
    /* after_load */ nullptr,
    /* reset */ frame_driver_reset,
    /* on_reset */ frame_driver_console_reset,
    /* capture_by_default */ 0,
    /* min_state_version */ 0,
    /* snapshot_extra_size */ nullptr,
    /* snapshot_extra_write */ nullptr,
    /* snapshot_extra_read */ nullptr,
    /* state_identity */ nullptr,
    /* state_validate */ nullptr,
    /* state_gate */ nullptr,
    /* input_filter */ nullptr,
    /* end_of_frame */ nullptr,
};

Snes* boot(const std::string& name) {
    std::vector<uint8_t> rom;
    if (!platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/" + name, &rom)) return nullptr;
    Snes* s = test_console_boot(rom, &kBenchTitle, g_frame_buffer, kWidth, kHeight);
    if (s) ppu_begin_drawing(s->ppu, g_frame_buffer, kWidth * 4, kPpuRenderLayered);
    return s;
}

void run_frames(int count) {
    for (int i = 0; i < count; i++) {
        runtime_run_frame(machine(), 0);
        frame_driver_draw();
    }
}

// Boots gsu_plot.sfc up to its repeating picture program.
Snes* boot_plot() {
    Snes* s = boot("gsu_plot.sfc");
    if (!s) return nullptr;
    for (int frame = 0; frame < 30 && s->wram[0x1A] != 0x5A; frame++) run_frames(1);
    return s->wram[0x1A] == 0x5A ? s : nullptr;
}

double frames_per_second(int frames) {
    const Clock::time_point start = Clock::now();
    run_frames(frames);
    return frames / std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_GsuPlotLoopInstructions(benchmark::State& state) {
    Snes* s = boot_plot();
    if (!s) {
        state.SkipWithError("gsu_plot.sfc was not built or did not reach its picture loop");
        return;
    }
    SuperFx* g = s->cart->superfx;
    SuperFxTraceEntry last;
    if (superfx_copy_trace(&last, 1) != 1) {
        state.SkipWithError("no GSU start seen");
        return;
    }
    constexpr int kSteps = 1 << 20;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; i++) {
            if (!(g->sfr & kGsuSfrGo)) {   // the S-CPU's restart of the picture program
                superfx_write_register(g, 0x3034, uint8_t(last.pc24 >> 16));
                superfx_write_register(g, 0x301E, uint8_t(last.pc24));
                superfx_write_register(g, 0x301F, uint8_t(last.pc24 >> 8));
            }
            superfx_step(g);
        }
        benchmark::DoNotOptimize(g->r[1].value);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_GsuPlotLoopInstructions)->Unit(benchmark::kMillisecond);

void BM_GsuRomFramesAgainstDemo(benchmark::State& state) {
    constexpr int kFrames = 300;
    double demo_fps = 0, gsu_fps = 0;
    for (auto _ : state) {
        if (!boot("demo.sfc")) {
            state.SkipWithError("demo.sfc was not built");
            return;
        }
        run_frames(120);   // past the boot
        demo_fps = frames_per_second(kFrames);
        if (!boot_plot()) {
            state.SkipWithError("gsu_plot.sfc was not built or did not reach its picture loop");
            return;
        }
        gsu_fps = frames_per_second(kFrames);
    }
    state.counters["demo_fps"] = demo_fps;
    state.counters["gsu_fps"] = gsu_fps;
    state.counters["gsu_to_demo"] = demo_fps > 0 ? gsu_fps / demo_fps : 0;
}
BENCHMARK(BM_GsuRomFramesAgainstDemo)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
