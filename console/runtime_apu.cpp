// Keeps the APU in step with the CPU: the APU clock and its debt, the audio clock and
// resampler, catch-up before port accesses, and the links the runtime hands it.
#include "console/runtime_apu.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "console/machine.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "base/base_hooks.h"
#include "platform/platform.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "base/switches.h"
#include "sound/apu.h"
#include "sound/apu_log.h"
#include "sound/msu1.h"
#include "sound/sdsp.h"
#include "sound/sfx_mixer.h"
#include "base/log.h"

namespace {

// Advances the APU to match CPU time and turns its sample ring into output blocks. Between frame
// start and clear, port accesses run the APU to a target derived from the CPU's master clock;
// otherwise they build up a debt of cycles that is then run off. Frame end brings the APU to the
// frame's target. On the output side, the mixer resamples the ring, lets the other sound sources
// work on the block and applies a crossfade. Clock and resampler state live in the Machine, while
// outside values come through one replaceable table of links.
Apu* default_apu() {
    Snes* s = snes_console();
    return s ? s->apu : nullptr;
}
// Hands out the address, so charging and paying off work on the console's own debt.
double* default_debt() {
    Snes* s = snes_console();
    return s ? &s->apu_debt : nullptr;
}
uint64_t default_cpu_master() { return g_cpu.master; }
uint64_t default_port_count() { return cpu_apu_port_access_count; }
bool default_interpreting() { return bridge_interpreter_running() != 0; }
uint64_t default_now_ms() { return platform_ticks_ms(); }

// Entries are positional and must stay in the order of the fields of ApuSyncLinks.
const ApuSyncLinks kDefaultLinks = {
    default_apu,           default_debt,         default_cpu_master,    default_port_count,
    runtime_frame_counter, default_interpreting, runtime_runahead_active,       runtime_fast_forward,
    default_now_ms,
};

const ApuSyncLinks* g_links = &kDefaultLinks;
RuntimeHostCallback g_host_callback = nullptr;
// Per thread, so a callback running on one thread doesn't block a call from another.
thread_local bool t_in_host_callback = false;

// Catch-up budget: a first chunk of one frame, 60 more, and a last one of 6208 (2^20 in all).
constexpr uint32_t kCatchUpChunk = 17088;
constexpr int kCatchUpMoreChunks = 60;
constexpr uint32_t kCatchUpLastChunk = 6208;

double touch_factor() {
    static double factor = [] {
        static EnvSwitch sw{"VELKOR_APU_TOUCH_CYCLES"};
        const char* v = env_switch_value(&sw);
        // The setting is in 256ths: 512 doubles the charge. Unset, non-numeric, zero or negative
        // values give 1.0.
        if (!v || !*v) return 1.0;
        double f = atof(v) / 256.0;
        return f > 0 ? f : 1.0;
    }();
    return factor;
}

}  // namespace

// Null restores the defaults, so g_links is never null. Only the pointer is kept: the table must
// outlive its use.
void apu_sync_set_links(const ApuSyncLinks* links) { g_links = links ? links : &kDefaultLinks; }

ApuClockSync* runtime_apu_clock(Machine* m) { return &m->apu_sync; }
AudioResampler* runtime_audio_resampler(Machine* m) { return &m->resampler; }

void runtime_enable_audio_clock(Machine* m) { m->apu_sync.audio_clocked = 1; }
bool runtime_audio_clock_enabled(const Machine* m) { return m->apu_sync.audio_clocked != 0; }
bool runtime_frame_sync_active(const Machine* m) { return m->apu_sync.frame_sync_active != 0; }

uint64_t runtime_guest_apu_time(const Machine* machine_record) {
    const ApuClockSync& sync = machine_record->apu_sync;
    uint64_t m = g_links->cpu_master();
    if (sync.audio_clocked) {
        // Unsigned subtraction would wrap to a huge time if the master clock were behind the
        // anchor, so that case counts as 0.
        uint64_t elapsed = m > sync.frame_anchor_master ? m - sync.frame_anchor_master : 0;
        // Multiplying before dividing keeps the fraction of a frame; dividing first would give 0
        // for any part of a frame.
        return sync.frame_base_apu + elapsed * kApuCyclesPerFrame / kSnesFrameCycles;
    }
    uint64_t in_frame = m > sync.frame_start_master ? m - sync.frame_start_master : 0;
    // Without audio clocking the time stops just short of the next frame, whose start is the next
    // multiple from the frame counter.
    if (in_frame > kSnesFrameCycles - 1) in_frame = kSnesFrameCycles - 1;
    return (uint64_t)g_links->frame_counter() * kApuCyclesPerFrame +
           in_frame * kApuCyclesPerFrame / kSnesFrameCycles;
}

namespace {
// The caller must hold the audio lock, because the loop releases and retakes it. Returns false
// when the whole budget is spent before the target; having no APU counts as done.
bool catch_up_apu_to(Apu* apu, uint64_t target) {
    if (!apu) return true;
    if (apu_sync_to(apu, target, kCatchUpChunk)) return true;
    for (int i = 0; i <= kCatchUpMoreChunks; i++) {
        // Let the audio thread drain the ring between chunks.
        base_audio_unlock();
        base_audio_lock();
        uint32_t budget = i < kCatchUpMoreChunks ? kCatchUpChunk : kCatchUpLastChunk;
        if (apu_sync_to(apu, target, budget)) return true;
    }
    return false;
}
}  // namespace

bool runtime_apu_catch_up(uint64_t target) { return catch_up_apu_to(g_links->apu(), target); }

// Without frame sync the order matters: the budget call adds the debt that the catch-up then
// spends. With it, the APU runs straight to the present guest time, and a timeout is only logged.
void runtime_apu_sync_for_port_access(Machine* m) {
    if (!m->apu_sync.frame_sync_active) {
        runtime_apu_touch_budget(m);
        snes_catch_up_apu(nullptr);
        return;
    }
    Apu* apu = g_links->apu();
    uint64_t before = apu ? apu->cycles : 0;
    audio_stats_set_sync_context(1);
    bool ok = catch_up_apu_to(apu, runtime_guest_apu_time(m));
    audio_stats_set_sync_context(0);
    if (apu) audio_stats_add_apu_cycles(0, apu->cycles - before);
    if (!ok) log_warn("runtime_apu", "%s", "[apu] CPU-port guest-clock sync timed out\n");
}

void runtime_apu_touch_budget(Machine* m) {
    // Returns before the port count is stored, so accesses made meanwhile are charged by the next
    // call that gets past this test.
    if (g_links->interpreter_running()) return;
    ApuClockSync& sync = m->apu_sync;
    double* debt = g_links->apu_debt();
    uint64_t count = g_links->apu_port_count();
    uint64_t delta = count - sync.last_seen_port_count;
    // At the default factor 7 accesses add 2 cycles. The truncation applies to the scaled count,
    // not to the result, so fractions of a cycle stay in the debt.
    double add = std::trunc((double)delta * touch_factor()) * 2.0 / 7.0;
    if (debt) *debt += add;
    sync.last_seen_port_count = count;
    sync.touch_anchor = g_links->cpu_master();

    bool normal = true;
    uint32_t units = 0;
    if (!g_links->runahead_active()) {
        uint64_t now = g_links->now_ms();
        Apu* apu = g_links->apu();
        uint32_t read_index = apu && apu->dsp ? apu->dsp->ring_read : 0;
        // The ring's read position moves only when audio is consumed; an unchanged position is the
        // sign of a stalled consumer.
        if (read_index != sync.stall_last_read_index) {
            sync.stall_last_read_index = read_index;
            sync.stall_seen_change = 1;
            sync.stall_change_tick = now;
        }
        bool stalled = !sync.stall_seen_change || now - sync.stall_change_tick >= 250;
        // The top-up is measured from the previous touch, so the first touch can only record its
        // time.
        if (stalled && sync.stall_have_touch) {
            uint64_t ms = now - sync.stall_last_touch_tick;
            // Caps a long pause at 32 ms, which is 32768 cycles.
            if (ms > 32) ms = 32;
            units = (uint32_t)(ms * 1024);
            if (debt) *debt += (double)units;
            normal = false;
        }
        sync.stall_have_touch = 1;
        sync.stall_last_touch_tick = now;
    }
    audio_stats_touch(normal, units);
}

// Ignores its argument and works through the links, which is why null can be passed.
void snes_catch_up_apu(Snes*) {
    double* debt = g_links->apu_debt();
    if (!debt) return;
    // Bounds the work of one access; debt above 10000 is dropped, not postponed.
    if (*debt > 10000.0) *debt = 10000.0;
    // Only whole cycles run: a debt of 2.57 runs 2 and leaves 0.57 for later.
    int n = *debt > 0 ? (int)*debt : 0;
    if (n > 0)
        if (Apu* apu = g_links->apu()) apu_run(apu, n);
    *debt -= n;
    if (*debt < 0) *debt = 0;
}

// Reports 1.0 until an audio-clocked frame target has been computed.
double runtime_audio_speed_ratio(const Machine* m) {
    const ApuClockSync& sync = m->apu_sync;
    if (sync.audio_clocked && sync.last_advance != 0)
        return (double)sync.last_advance / (double)kApuCyclesPerFrame;
    return 1.0;
}

double runtime_output_rate(const Machine* m) { return m->apu_sync.output_rate; }
// Device rates outside 8000..192000 Hz are refused: the resampler's ratio and the sample
// voices' step are only meaningful inside that range.
void runtime_set_output_rate(Machine* m, double hz) {
    if (hz < 8000.0 || hz > 192000.0) return;
    m->apu_sync.output_rate = hz;
    msu1_set_output_rate(hz);
}

// Continues the last sample at falling volume to avoid a click. The count drops before use, so
// from 64 the first frame gets 63/64. It may span several blocks, and at 0 the held sample is
// cleared.
void runtime_audio_fade_out(AudioResampler* resampler, int16_t* block, int frames) {
    if (!block) return;
    AudioResampler& rs = *resampler;
    for (int i = 0; i < frames; i++) {
        if (rs.fade_count > 0) rs.fade_count--;
        int f = (int)rs.fade_count;
        block[2 * i] = (int16_t)(rs.last_left * f / 64);
        block[2 * i + 1] = (int16_t)(rs.last_right * f / 64);
        if (f == 0) rs.last_left = rs.last_right = 0;
    }
}

void runtime_audio_resample(Machine* m, SDsp* dsp, int16_t* block, int n) {
    if (!block || n <= 0) return;
    AudioResampler& rs = m->resampler;
    uint32_t available = sdsp_ring_available(dsp);
    if (rs.priming) {
        // While priming, nothing is taken from the ring, so it can fill; output resumes only after
        // the previous fade has ended.
        if (!(available >= kResampleTargetFill && rs.fade_count == 0)) {
            runtime_audio_fade_out(&rs, block, n);
            audio_stats_priming(available);
            return;
        }
        rs.priming = 0;
        rs.ramp_in = 1;
        rs.ramp_count = 0;
        rs.average = (double)available;
    }
    // A negative average means no measurement yet; it starts from the current fill instead of
    // creeping up from a false value.
    if (rs.average < 0)
        rs.average = (double)available;
    else
        rs.average += ((double)available - rs.average) * 0.05;

    // A fuller ring is read slightly faster, an emptier one slower, which pulls the fill back to
    // the target. A deviation of 10% already reaches the 0.5% limit.
    double adj = 1.0 + (rs.average - kResampleTargetFill) / kResampleTargetFill * 0.05;
    if (adj < 0.995) adj = 0.995;
    if (adj > 1.005) adj = 1.005;
    double ratio = adj * kSDspRate / m->apu_sync.output_rate;

    int h;
    // Interpolation needs the frame after the last position: n = 4 and ratio 0.5 end at 1.5, so
    // frames 0, 1 and 2 are required.
    double need = std::trunc((double)(n - 1) * ratio + rs.fraction) + 2;
    if ((double)available >= need) {
        h = n;
    } else {
        double room = (double)available - 2.0 - rs.fraction;
        // The most output frames that still have both neighbours: 10 available at ratio 2 give 5,
        // the last at position 8 using frames 8 and 9.
        h = (available >= 2 && room > 0) ? (int)std::trunc(room / ratio) + 1 : 0;
        if (h > n) h = n;
    }
    for (int i = 0; i < h; i++) {
        double p = i * ratio + rs.fraction;
        uint32_t k = (uint32_t)p;
        double t = p - k;
        int16_t l0, r0, l1, r1;
        sdsp_ring_peek(dsp, k, &l0, &r0);
        sdsp_ring_peek(dsp, k + 1, &l1, &r1);
        int left = (int)std::trunc((l1 - l0) * t + l0);
        int right = (int)std::trunc((r1 - r0) * t + r0);
        if (rs.ramp_in) {
            // This m is the ramp step and hides the Machine parameter inside the block. The first
            // frame has volume 0.
            int m = (int)(rs.ramp_count < kAudioRampFrames ? rs.ramp_count : kAudioRampFrames);
            rs.ramp_count++;
            left = left * m / 64;
            right = right * m / 64;
            if (rs.ramp_count >= kAudioRampFrames) rs.ramp_in = 0;
        }
        block[2 * i] = (int16_t)left;
        block[2 * i + 1] = (int16_t)right;
    }
    if (h > 0) {
        rs.last_left = block[2 * (h - 1)];
        rs.last_right = block[2 * (h - 1) + 1];
    }
    // Steps to where the next block begins: 3 frames at ratio 0.75 from 0.5 reach 2.75, so 2
    // frames are consumed and 0.75 is carried over.
    double p = h * ratio + rs.fraction;
    uint32_t whole = (uint32_t)p;
    sdsp_ring_consume(dsp, whole);
    rs.fraction = p - whole;
    // The ring ran short. The fade must be armed before the rest of the block is filled, and
    // priming holds back output until the ring has refilled.
    if (h < n) {
        rs.fraction = 0;
        rs.ramp_in = 1;
        rs.ramp_count = 0;
        rs.priming = 1;
        rs.fade_count = kAudioRampFrames;
        audio_stats_underrun(available, (uint32_t)(n - h));
        runtime_audio_fade_out(&rs, block + 2 * h, n - h);
    }
}

void runtime_audio_mix(Machine* m, int16_t* block, int frames, int channels) {
    if (!block || frames <= 0) return;
    AudioResampler& rs = m->resampler;
    Apu* apu = g_links->apu();
    // Must come first: it writes the block, and the later stages work on its contents.
    runtime_audio_resample(m, apu ? apu->dsp : nullptr, block, frames);
    msu1_mix_audio(block, frames);
    sfx_mix(block, frames, (uint32_t)std::lround(m->apu_sync.output_rate), (uint32_t)channels);
    for (int i = 0; i < frames && rs.cross_count > 0; i++) {
        int n = (int)rs.cross_count;
        // The weights always add up to 128: a count of 128 mixes 127 parts of the held sample with
        // 1 of the new, and a count of 1 leaves only the new.
        block[2 * i] = (int16_t)((rs.cross_left * (n - 1) + block[2 * i] * (129 - n)) / 128);
        block[2 * i + 1] =
            (int16_t)((rs.cross_right * (n - 1) + block[2 * i + 1] * (129 - n)) / 128);
        rs.cross_count--;
    }
    // Taken after the crossfade, so these are the samples the block really ends with.
    rs.block_last_left = block[2 * (frames - 1)];
    rs.block_last_right = block[2 * (frames - 1) + 1];
}

uint32_t runtime_audio_ring_write_index() {
    Apu* apu = g_links->apu();
    if (!apu) return 0;
    base_audio_lock();
    uint32_t w = sdsp_ring_write_index(apu->dsp);
    base_audio_unlock();
    return w;
}

void runtime_set_audio_ring_write_index(uint32_t w) {
    Apu* apu = g_links->apu();
    if (!apu) return;
    base_audio_lock();
    sdsp_ring_set_write_index(apu->dsp, w);
    base_audio_unlock();
}

void runtime_set_host_callback(RuntimeHostCallback callback) { g_host_callback = callback; }

// The flag makes a nested call from inside the callback return at once.
void runtime_run_host_callback() {
    if (!g_host_callback || g_links->fast_forward() || t_in_host_callback) return;
    t_in_host_callback = true;
    g_host_callback();
    t_in_host_callback = false;
}

// The new frame's APU base is the previous target, so audio-clocked time continues without a gap.
// From here port accesses use the guest clock.
void runtime_apu_frame_start(Machine* m, uint64_t cpu_master) {
    ApuClockSync& sync = m->apu_sync;
    sync.frame_start_master = cpu_master;
    sync.frame_anchor_master = cpu_master;
    sync.frame_base_apu = sync.last_apu_target;
    sync.frame_sync_active = 1;
}

uint64_t runtime_apu_frame_target(Machine* m, uint64_t cpu_master, uint32_t frame_counter) {
    ApuClockSync& sync = m->apu_sync;
    if (sync.audio_clocked) {
        uint64_t elapsed =
            cpu_master > sync.frame_anchor_master ? cpu_master - sync.frame_anchor_master : 0;
        uint64_t advance = elapsed * kApuCyclesPerFrame / kSnesFrameCycles;
        // A short frame still advances the APU by a full frame: half a frame of CPU time gives
        // one, one and a half give one and a half.
        if (advance < kApuCyclesPerFrame) advance = kApuCyclesPerFrame;
        uint64_t target = sync.frame_base_apu + advance;
        sync.last_apu_target = target;
        sync.last_advance = advance;
        return target;
    }
    return (uint64_t)frame_counter * kApuCyclesPerFrame;
}

void runtime_apu_frame_end(Machine* m, uint64_t cpu_master, uint32_t frame_counter) {
    // Leaves before the target is computed, so fast-forwarded frames don't move last_apu_target
    // here.
    if (g_links->fast_forward()) return;
    // Held around the catch-up, which gives the lock up briefly between chunks and returns with it
    // held.
    base_audio_lock();
    uint64_t target = runtime_apu_frame_target(m, cpu_master, frame_counter);
    Apu* apu = g_links->apu();
    uint64_t before = apu ? apu->cycles : 0;
    bool ok = runtime_apu_catch_up(target);
    if (apu) audio_stats_add_apu_cycles(1, apu->cycles - before);
    if (!ok) log_warn("runtime_apu", "%s", "[apu] frame-boundary guest-clock sync timed out\n");
    base_audio_unlock();
}

// Sends port accesses back to the debt method until the next frame start. The audio-clock setting
// and output rate are left alone.
void runtime_apu_sync_clear(Machine* m, uint64_t cpu_master) {
    ApuClockSync& sync = m->apu_sync;
    sync.frame_sync_active = 0;
    sync.frame_anchor_master = 0;
    sync.frame_base_apu = 0;
    sync.last_apu_target = 0;
    sync.last_advance = 0;
    sync.frame_start_master = cpu_master;
    sync.last_seen_port_count = 0;
    sync.touch_anchor = cpu_master;
}

// Priming again, the crossfade at rest: the resampler's first values.
void runtime_audio_reprime(Machine* m) { m->resampler = AudioResampler{}; }
