// The per-frame runner: one guest frame for the host's main loop and for run-ahead, with
// fast-forward, the post-frame hook and the optional per-frame trace files.
#include <cstdio>
#include <cstring>

#include "console/runtime_apu.h"
#include "console/cart.h"
#include "console/input_ports.h"
#include "console/machine.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "base/base_hooks.h"
#include "runtime/coverage.h"
#include "runtime/recomp_stack.h"
#include "runtime/cpu_state.h"
#include "base/switches.h"
#include "platform/platform.h"
#include "sound/apu.h"
#include "sound/sdsp.h"
#include "base/log.h"

namespace {
RuntimePostFrameHook g_post_frame_hook = nullptr;
EnvSwitch g_multitap_switch{"SNES_MULTITAP"};
EnvSwitch g_fps_switch{"VELKOR_FPS"};
EnvSwitch g_wram_trace_switch{"VELKOR_WRAM_TRACE_FILE"};

// The trace files written after each frame. Each is switched on by its variable being set and
// non-empty, read once; the file opens on first use and a file that cannot be opened turns its
// trace off for the rest of the run.
struct TraceFile {
    EnvSwitch* path_switch;
    const char* mode;
    int state = -1;   // -1 unknown, 0 off, 1 on
    FILE* file = nullptr;
};

bool trace_file_open(TraceFile& t) {
    if (t.state < 0) {
        const char* path = env_switch_value(t.path_switch);
        t.state = (path && path[0]) ? 1 : 0;
        if (t.state) {
            t.file = platform_create_stream(path, t.mode[0] == 'a' ? PlatformCreate::append : PlatformCreate::replace);
            if (!t.file) t.state = 0;
        }
    }
    return t.state == 1;
}

void trace_file_close(TraceFile& t) {
    if (t.file) std::fclose(t.file);
    t.file = nullptr;
    t.state = -1;
}

// One byte-change trace: the first traced frame writes every byte, later frames only the bytes
// that changed since the snapshot. N is the file's own traced-frame number, from 1.
template <uint32_t Size>
struct ByteTrace {
    TraceFile out;
    bool first_written = false;
    uint32_t traced_frames = 0;
    uint8_t snapshot[Size] = {};
};

EnvSwitch g_apuram_trace_switch{"VELKOR_APURAM_TRACE_FILE"};
EnvSwitch g_dspreg_trace_switch{"VELKOR_DSPREG_TRACE_FILE"};
EnvSwitch g_dspout_switch{"VELKOR_DSPOUT"};
ByteTrace<8192> g_wram_trace{{&g_wram_trace_switch, "a"}};
ByteTrace<65536> g_apuram_trace{{&g_apuram_trace_switch, "a"}};
ByteTrace<128> g_dspreg_trace{{&g_dspreg_trace_switch, "a"}};

template <uint32_t Size>
void trace_bytes(ByteTrace<Size>& t, const uint8_t* bytes) {
    if (t.out.state == 0 || !bytes || !trace_file_open(t.out)) return;
    FILE* f = t.out.file;
    uint32_t n = ++t.traced_frames;
    for (uint32_t i = 0; i < Size; i++) {
        if (!t.first_written) {
            std::fprintf(f, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", n, i, bytes[i]);
        } else if (bytes[i] != t.snapshot[i]) {
            std::fprintf(f, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", n, i,
                         t.snapshot[i], bytes[i]);
        }
    }
    std::memcpy(t.snapshot, bytes, Size);
    t.first_written = true;
    if (n % 30 == 0) std::fflush(f);
}

template <uint32_t Size>
void trace_bytes_forget(ByteTrace<Size>& t) {
    trace_file_close(t.out);
    t.first_written = false;
    t.traced_frames = 0;
}

// The S-DSP output dump: raw little-endian s16 stereo frames as the ring received them. The
// first frame only notes the ring's write index; every later frame appends the ring frames
// from the noted index up to the current one (ring slots, indices masked to the ring).
struct DspOutDump {
    TraceFile out{&g_dspout_switch, "wb"};
    bool started = false;
    uint32_t last = 0;
};
DspOutDump g_dspout;

void dump_dsp_output(const SDsp* dsp) {
    if (g_dspout.out.state == 0 || !dsp || !trace_file_open(g_dspout.out)) return;
    constexpr uint32_t kMask = kSDspRingFrames - 1;
    uint32_t now = dsp->ring_write & kMask;
    if (g_dspout.started) {
        uint8_t bytes[256];
        uint32_t fill = 0;
        for (uint32_t i = g_dspout.last; i != now; i = (i + 1) & kMask) {
            const SDspFrame& fr = dsp->ring[i];
            bytes[fill++] = uint8_t(uint16_t(fr.left));
            bytes[fill++] = uint8_t(uint16_t(fr.left) >> 8);
            bytes[fill++] = uint8_t(uint16_t(fr.right));
            bytes[fill++] = uint8_t(uint16_t(fr.right) >> 8);
            if (fill == sizeof bytes) {
                std::fwrite(bytes, 1, fill, g_dspout.out.file);
                fill = 0;
            }
        }
        if (fill) std::fwrite(bytes, 1, fill, g_dspout.out.file);
    }
    g_dspout.started = true;
    g_dspout.last = now;
}

// The title's run hook on the runtime's part of the machine (the watchdog hands it on).
void run_frame_hook(void* runtime) {
    const GameInfo* info = runtime_game_info();
    if (info && info->run_frame) info->run_frame(static_cast<RuntimeMachine*>(runtime));
}

inline uint32_t socd_clean(uint32_t w) {
    static const int pairs[4] = {4, 6, 16, 18};
    for (int bit : pairs) {
        uint32_t mask = 3u << bit;
        if ((w & mask) == mask) w &= ~mask;
    }
    return w;
}
}  // namespace

void runtime_trace_files_reset() {
    trace_bytes_forget(g_wram_trace);
    trace_bytes_forget(g_apuram_trace);
    trace_bytes_forget(g_dspreg_trace);
    trace_file_close(g_dspout.out);
    g_dspout.started = false;
    g_dspout.last = 0;
}

uint32_t runtime_frame_counter() { return machine()->runner.frame_counter; }
void runtime_set_frame_counter(uint32_t frame_counter) { machine()->runner.frame_counter = frame_counter; }
bool runtime_fast_forward() { return machine()->runner.fast_forward; }
void runtime_set_post_frame_hook(RuntimePostFrameHook hook) { g_post_frame_hook = hook; }

void runtime_set_fast_forward(Machine* m, bool on) {
    Snes* s = m->console;
    if (s && s->apu) {
        base_audio_lock();
        m->runner.fast_forward = on;
        if (s->apu->dsp) s->apu->dsp->ring_muted = on ? 1 : 0;
        base_audio_unlock();
    } else {
        m->runner.fast_forward = on;
    }
}

bool runtime_run_frame(Machine* m, uint32_t w) {
    const GameInfo* info = runtime_game_info();
    if (info && info->input_filter && !info->input_filter(&w)) return false;
    w = socd_clean(w);
    FrameRunner& runner = m->runner;
    if (!runner.multitap_read) {
        runner.multitap_read = true;
        const char* value = env_switch_value(&g_multitap_switch);
        if (value && value[0]) input_apply_multitap_setting(m->input, value);
    }
    Snes* s = m->console;
    if (s) {
        s->input1 = uint16_t(w & 0xFFF);
        s->input2 = uint16_t((w >> 12) & 0xFFF);
    }
    input_set_pad_state(m->input, 0, uint16_t(w & 0xFFF));
    input_set_pad_state(m->input, 1, uint16_t((w >> 12) & 0xFFF));
    runtime_apu_frame_start(m, m->cpu->master);
    // The coprocessors meet the frame at its first cycle, so a chip whose clock reference a
    // state load or a reset left open takes it here, where the loaded machine stands.
    if (s) cart_catch_up(s->cart, m->cpu->master);

    recomp_watchdog_arm();
    recomp_watchdog_run(run_frame_hook, m->runtime);

    uint8_t* wram = s ? s->wram : m->wram;
    if (g_post_frame_hook) g_post_frame_hook(runner.frame_counter, wram);
    trace_bytes(g_wram_trace, wram);
    Apu* apu = s ? s->apu : nullptr;
    if (apu) trace_bytes(g_apuram_trace, apu->ram);
    if (apu && apu->dsp) {
        trace_bytes(g_dspreg_trace, apu->dsp->regs);
        dump_dsp_output(apu->dsp);
    }

    runner.frame_counter++;
    coverage_tick();
    if (!runner.fast_forward) {
        // Under the audio lock: the APU runs to this frame's target, its cycles are counted as
        // frame-boundary cycles and a timeout is reported.
        runtime_apu_frame_end(m, m->cpu->master, runner.frame_counter);
        runtime_mod_frame_tick();
    }
    if (env_switch_present(&g_fps_switch)) {
        long long now = static_cast<long long>(platform_monotonic_ns() / 1000000000ull);
        if (runner.fps_second < 0) {
            runner.fps_second = now;
        } else {
            runner.fps_count++;
            if (now != runner.fps_second) {
                log_info("runtime_frame", "[fps] %d fps (frame=%d)\n", runner.fps_count, int(runner.frame_counter));
                runner.fps_count = 0;
                runner.fps_second = now;
            }
        }
    }
    if (info && info->end_of_frame) info->end_of_frame();
    return false;
}
