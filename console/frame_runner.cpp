// The per-frame runner: one guest frame for the host's main loop and for run-ahead.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/apu_sync.h"
#include "console/input_ports.h"
#include "console/pending_runtime.h"
#include "console/runtime.h"
#include "console/snes.h"
#include "game/game_info.h"
#include "host/host_audio.h"
#include "mods/mod_runtime.h"
#include "runtime/call_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/switches.h"
#include "sound/apu.h"
#include "sound/sdsp.h"

namespace {
// The post-frame hook gets the count before the increment and the APU's frame end gets it after:
// for the first frame after a reset, 0 and then 1.
uint32_t g_frame_counter = 0;
bool g_fast_forward = false;
RuntimePostFrameHook g_post_frame_hook = nullptr;
bool g_multitap_read = false;
EnvSwitch g_multitap_switch{"SNES_MULTITAP"};
EnvSwitch g_fps_switch{"VELKOR_FPS"};
EnvSwitch g_wram_trace_switch{"VELKOR_WRAM_TRACE_FILE"};
// -1 until the first frame with the switch on, which notes the clock and is not itself counted.
long long g_fps_second = -1;
int g_fps_count = 0;

// One byte-change trace file: the first traced frame writes every byte, later frames only
// the bytes that changed since the snapshot.
struct ByteTrace {
    EnvSwitch* path_switch;
    int state = -1;   // -1 unknown, 0 off, 1 on
    FILE* file = nullptr;
    bool first_written = false;
    uint32_t traced_frames = 0;
    // Bounds the `count` that trace_bytes may be given, since it copies that many bytes in here.
    uint8_t snapshot[8192] = {};
};
ByteTrace g_wram_trace{&g_wram_trace_switch};

// The first call with non-null bytes settles the switch; an empty path or a failed open turns the
// trace off for the rest of the run. If byte 0x10 goes from 0x00 to 0x05 on the third traced
// frame, the line holds f 3, adr 0x00010, old 0x00, val 0x05.
void trace_bytes(ByteTrace& t, const uint8_t* bytes, uint32_t count) {
    if (t.state == 0 || !bytes) return;
    if (t.state < 0) {
        const char* path = env_switch_value(t.path_switch);
        t.state = (path && path[0]) ? 1 : 0;
        if (t.state) {
            t.file = std::fopen(path, "a");
            if (!t.file) t.state = 0;
        }
        if (!t.state) return;
    }
    // Numbers traced frames from 1, independently of g_frame_counter and its reset.
    uint32_t n = ++t.traced_frames;
    for (uint32_t i = 0; i < count; i++) {
        if (!t.first_written) {
            std::fprintf(t.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", n, i, bytes[i]);
        } else if (bytes[i] != t.snapshot[i]) {
            std::fprintf(t.file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", n, i,
                         t.snapshot[i], bytes[i]);
        }
    }
    std::memcpy(t.snapshot, bytes, count);
    t.first_written = true;
    if (n % 30 == 0) std::fflush(t.file);
}

void run_frame_hook() {
    const GameInfo* info = runtime_game_info();
    if (info && info->run_frame) info->run_frame();
}

// Each entry is the lower bit of an opposite-direction pair: 4 and 6 for the first pad, the same
// plus 12 for the second. Both held cancel out: 0x31 (Up, Down, B) becomes 0x01.
inline uint32_t socd_clean(uint32_t w) {
    static const int pairs[4] = {4, 6, 16, 18};
    for (int bit : pairs) {
        uint32_t mask = 3u << bit;
        if ((w & mask) == mask) w &= ~mask;
    }
    return w;
}
}  // namespace

void runtime_runner_reset_frame_counter() { g_frame_counter = 0; }
uint32_t runtime_frame_counter() { return g_frame_counter; }
bool runtime_fast_forward() { return g_fast_forward; }
void runtime_set_post_frame_hook(RuntimePostFrameHook hook) { g_post_frame_hook = hook; }

// The flag and the DSP's mute change under one audio lock, so a holder of that lock never sees one
// without the other.
void runtime_set_fast_forward(bool on) {
    if (g_snes && g_snes->apu) {
        host_audio_lock();
        g_fast_forward = on;
        if (g_snes->apu->dsp) g_snes->apu->dsp->ring_muted = on ? 1 : 0;
        host_audio_unlock();
    } else {
        g_fast_forward = on;
    }
}

// Bits 0-11 of `w` are the first pad, 12-23 the second. The input filter may rewrite `w`, so it
// runs before the direction clean-up; when it refuses, the frame is skipped whole and not counted.
// The result is false on every path.
bool runtime_run_frame(uint32_t w) {
    const GameInfo* info = runtime_game_info();
    if (info && info->input_filter && !info->input_filter(&w)) return false;
    w = socd_clean(w);
    if (!g_multitap_read) {
        g_multitap_read = true;
        const char* value = env_switch_value(&g_multitap_switch);
        if (value && value[0]) input_apply_multitap_setting(value);
    }
    Snes* s = g_snes;
    // Both stores are needed: without a multitap, latching copies input1 and input2 over pad words
    // 0 and 1; with one, it uses the pad words directly.
    if (s) {
        s->input1 = uint16_t(w & 0xFFF);
        s->input2 = uint16_t((w >> 12) & 0xFFF);
    }
    input_set_pad_state(0, uint16_t(w & 0xFFF));
    input_set_pad_state(1, uint16_t((w >> 12) & 0xFFF));
    runtime_apu_frame_start(g_cpu.master);

    recomp_watchdog_arm();
    recomp_watchdog_run(run_frame_hook);

    uint8_t* wram = s ? s->wram : runtime_wram();
    // Runs before the trace, so WRAM bytes the hook changes appear in this frame's trace.
    if (g_post_frame_hook) g_post_frame_hook(g_frame_counter, wram);
    trace_bytes(g_wram_trace, wram, 8192);

    g_frame_counter++;
    coverage_tick();
    // Fast-forward frames still run the hook, trace and counter, but not the APU's frame end or
    // the mod tick.
    if (!g_fast_forward) {
        // Under the audio lock: the APU runs to this frame's target, its cycles are counted as
        // frame-boundary cycles and a timeout is reported.
        runtime_apu_frame_end(g_cpu.master, g_frame_counter);
        snes_mod_runtime_frame_tick_c();
    }
    if (env_switch_present(&g_fps_switch)) {
        long long now = (long long)std::time(nullptr);
        if (g_fps_second < 0) {
            g_fps_second = now;
        } else {
            g_fps_count++;
            // The frame that enters a new second is included in the count printed for the old one.
            if (now != g_fps_second) {
                std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", g_fps_count, int(g_frame_counter));
                g_fps_count = 0;
                g_fps_second = now;
            }
        }
    }
    if (info && info->end_of_frame) info->end_of_frame();
    return false;
}
