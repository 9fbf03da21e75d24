// Run-ahead and rewind on the demo ROM as the main loop runs them (pacing off, no
// presentation): a plain frame (runner and draw), a run-ahead frame at depth 1 and 2 (the
// real frame, the snapshot, the hidden frames, the shown frame's draw and the rollback), and
// one rewind snapshot. The run-ahead cases report their cost as a ratio to the plain frame;
// the rewind case reports the snapshot's bytes and what the ring holds at its full depth,
// with the process's resident memory before and after filling it many times over.
//
// BM_RewindFrames runs the main loop's frame with rewind at its default settings over a run
// long enough to fill the ring and keep it full, and takes the CPU time of what rewind adds
// to each frame (the frame offered to the browser and to rewind, then the snapshot step)
// against the guest frame's own: the extra share while the ring fills, once it is full, and
// over the whole run. The CPU clock's own cost is taken out of both. It also counts the page
// faults of the frames while the ring fills and once it is full: fresh memory touched in a
// frame, a count that does not move with the machine's load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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
#include "host/host_services_run.h"
#include "host/host_overlays.h"
#include "platform/platform.h"
#include "services/rewind.h"
#include "services/runahead.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

GameDescriptor g_descriptor;
std::vector<uint8_t> g_rom;
uint32_t g_frame = 1;
double g_plain_us = 0;   // one plain frame, measured by the first case

bool boot_demo() {
    static bool booted = false;
    static bool ok = false;
    if (booted) return ok;
    booted = true;
    aot_register_main_module();
    if (!platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/demo.sfc", &g_rom)) return false;
    g_descriptor = kKestravaDescriptor;
    host_set_descriptor(&g_descriptor);
    host_run().picture.render_flags = 1;
    runtime_set_game_info(&kKestravaGameInfo);
    if (!SnesInit(g_rom.data(), static_cast<uint32_t>(g_rom.size()))) return false;
    runtime_enable_audio_clock(machine());
    for (; g_frame <= 120; ++g_frame) {
        runtime_run_frame(machine(), 0);
        host_after_frame(g_frame);
    }
    const Snes* console = snes_console();
    ok = console && console->wram && console->wram[8] == 0x5A;
    return ok;
}

// The pad the frames see: the d-pad turns now and then, so the game does something.
uint32_t pad() { return (g_frame / 30) % 2 ? 0x080u : 0x040u; }

void BM_PlainFrame(benchmark::State& state) {
    if (!boot_demo()) {
        state.SkipWithError("the demo ROM did not boot");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        runtime_run_frame(machine(), pad());
        host_after_frame(g_frame++);
        seconds += since(start);
    }
    g_plain_us = seconds / static_cast<double>(state.iterations()) * 1e6;
    state.counters["frame_us"] = g_plain_us;
}
BENCHMARK(BM_PlainFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_RunaheadFrame(benchmark::State& state) {
    if (!boot_demo()) {
        state.SkipWithError("the demo ROM did not boot");
        return;
    }
    runahead_set_frame_callback(host_runahead(), host_runahead_frame_callback, &g_frame);
    runahead_set_depth(host_runahead(), static_cast<int>(state.range(0)));
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        if (!runahead_run_frame(host_runahead(), *machine(), pad())) state.SkipWithError("run-ahead did not take the frame");
        ++g_frame;
        seconds += since(start);
    }
    runahead_set_depth(host_runahead(), 0);
    const double us = seconds / static_cast<double>(state.iterations()) * 1e6;
    state.counters["frame_us"] = us;
    state.counters["ratio_to_plain"] = g_plain_us > 0 ? us / g_plain_us : 0;
    state.counters["snapshot_bytes"] = static_cast<double>(runahead_snapshot_size());
}
BENCHMARK(BM_RunaheadFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Resident memory of the process in bytes (Linux; 0 elsewhere).
double resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return static_cast<double>(resident) * 4096.0;
}

void BM_RewindSnapshot(benchmark::State& state) {
    if (!boot_demo()) {
        state.SkipWithError("the demo ROM did not boot");
        return;
    }
    rewind_free(host_rewind());
    rewind_configure(host_rewind(), 1, kRewindMaxDepth, 1);
    rewind_init(host_rewind(), *machine());
    // Fill the ring once, so every measured snapshot reuses a slot as steady running does.
    for (int i = 0; i < kRewindMaxDepth; ++i) rewind_capture(host_rewind(), *machine());
    const double resident_full = resident_bytes();
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        rewind_capture(host_rewind(), *machine());
        seconds += since(start);
    }
    state.counters["snapshot_us"] = seconds / static_cast<double>(state.iterations()) * 1e6;
    state.counters["snapshot_bytes"] = static_cast<double>(rewind_snapshot_bytes(host_rewind()));
    state.counters["ring_MB"] = static_cast<double>(rewind_memory_bytes(host_rewind())) / 1048576.0;
    state.counters["resident_growth_MB"] = (resident_bytes() - resident_full) / 1048576.0;
    rewind_free(host_rewind());
}
BENCHMARK(BM_RewindSnapshot)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Minor page faults of the process so far (Linux; 0 elsewhere): fresh memory touched for the
// first time. Unlike the CPU time, the count does not move with the machine's load.
double minor_faults() {
    std::ifstream stat("/proc/self/stat");
    std::string text;
    std::getline(stat, text);
    const size_t end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos) return 0;
    std::istringstream fields(text.substr(end_of_name + 2));
    std::string field;
    for (int i = 3; i <= 10 && fields >> field; ++i) {
        if (i == 10) return std::strtod(field.c_str(), nullptr);   // minflt
    }
    return 0;
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// What one reading of the CPU clock costs (a system call where the process's CPU time is not
// kept in user space, a microsecond or two): every interval between two readings holds one,
// so it is taken out of both the guest frame's and rewind's.
double cpu_clock_cost() {
    constexpr int kReadings = 2000;
    const double start = cpu_seconds();
    for (int i = 0; i < kReadings; ++i) benchmark::DoNotOptimize(cpu_seconds());
    return (cpu_seconds() - start) / (kReadings + 1);
}

void BM_RewindFrames(benchmark::State& state) {
    if (!boot_demo()) {
        state.SkipWithError("the demo ROM did not boot");
        return;
    }
    rewind_reset(host_rewind());
    rewind_init(host_rewind(), *machine());
    const int fill = rewind_depth(host_rewind()) * rewind_interval(host_rewind());   // frames until the ring is full
    double frames = 0, filling = 0, full = 0;
    int frame_count = 0, filling_count = 0, full_count = 0;
    double ring_bytes = 0;
    double faults_filling = 0, faults_full = 0;
    const double clock_cost = cpu_clock_cost();
    for (auto _ : state) {
        double faults_at = minor_faults();
        bool was_full = false;
        for (int i = 0; i < 3 * fill; ++i) {
            const bool ring_full = rewind_count(host_rewind()) == rewind_depth(host_rewind());
            if (ring_full && !was_full) {
                const double now = minor_faults();
                faults_filling += now - faults_at;
                faults_at = now;
                was_full = true;
            }
            const double start = cpu_seconds();
            runtime_run_frame(machine(), pad());
            host_after_frame(g_frame++);
            const double guest_done = cpu_seconds();
            host_offer_frame();
            rewind_capture(host_rewind(), *machine());
            const double spent = cpu_seconds() - guest_done - clock_cost;
            frames += guest_done - start - clock_cost;
            ++frame_count;
            (ring_full ? full : filling) += spent;
            ++(ring_full ? full_count : filling_count);
        }
        faults_full += minor_faults() - faults_at;
        ring_bytes = static_cast<double>(rewind_memory_bytes(host_rewind()));
        rewind_free(host_rewind());
        rewind_init(host_rewind(), *machine());
    }
    const double frame_us = frames / frame_count * 1e6;
    const double filling_us = filling_count ? filling / filling_count * 1e6 : 0;
    const double full_us = full_count ? full / full_count * 1e6 : 0;
    const double run_us = (filling + full) / (filling_count + full_count) * 1e6;
    state.counters["frame_us"] = frame_us;
    state.counters["rewind_filling_us"] = filling_us;
    state.counters["rewind_full_us"] = full_us;
    state.counters["extra_filling"] = filling_us / frame_us;
    state.counters["extra_full"] = full_us / frame_us;
    state.counters["extra_run"] = run_us / frame_us;
    state.counters["ring_MB"] = ring_bytes / 1048576.0;
    state.counters["clock_reading_us"] = clock_cost * 1e6;
    state.counters["page_faults_filling"] = faults_filling;
    state.counters["page_faults_full"] = faults_full;
    rewind_reset(host_rewind());
}
BENCHMARK(BM_RewindFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
