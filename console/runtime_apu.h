// APU clock sync and the audio output mix.
//
// The S-CPU side runs ahead of the sound unit and pulls the APU forward only when it must: at
// every CPU access of an APU port and at the end of every frame. The guest's APU time is the
// APU cycle the CPU is "at": 17088 APU cycles per 357368-master-cycle frame, measured from
// anchors the per-frame runner sets at each frame start. On the audio thread the mix turns
// the S-DSP's 32040 Hz ring into the device rate with an adaptive resampler and adds the
// MSU-1 and the sample voices on top.
#pragma once

#include <cstdint>

#include "base/base_limits.h"

struct Machine;
struct SDsp;
struct Snes;

constexpr uint32_t kSDspRate = 32040;
constexpr uint32_t kResampleTargetFill = 2136;
constexpr uint32_t kAudioRampFrames = 64;

// The values of the sync, the machine's (console/machine.h). The per-frame runner sets the
// frame anchors at each frame start (runtime_apu_frame_start) and the target at the frame end
// (runtime_apu_frame_target); the resets clear them (runtime_apu_sync_clear).
struct ApuClockSync {
    uint8_t audio_clocked = 0;
    uint8_t frame_sync_active = 0;
    uint64_t frame_start_master = 0;
    uint64_t frame_anchor_master = 0;
    uint64_t frame_base_apu = 0;
    uint64_t last_apu_target = 0;
    uint64_t last_advance = 0;
    uint64_t last_seen_port_count = 0;
    uint64_t touch_anchor = 0;
    // stall watch
    uint32_t stall_last_read_index = 0;
    uint8_t stall_seen_change = 0;
    uint64_t stall_change_tick = 0;
    uint8_t stall_have_touch = 0;
    uint64_t stall_last_touch_tick = 0;
    double output_rate = kSDspRate;
};

// The output resampler, primed as the machine starts.
struct AudioResampler {
    uint8_t priming = 1;
    double average = -1.0;          // EMA of available frames; < 0 = none
    double fraction = 0;            // fractional read position
    uint8_t ramp_in = 1;
    uint32_t ramp_count = 0;
    uint32_t fade_count = kAudioRampFrames;
    int16_t last_left = 0, last_right = 0;
    // crossfade (nothing sets its counter, so it never acts)
    uint32_t cross_count = 0;
    int16_t cross_left = 0, cross_right = 0;
    int16_t block_last_left = 0, block_last_right = 0;
};

// Each acts on the sync and the resampler of machine `m`; what they need of the console, the
// CPU and the bridge comes through the links below.
ApuClockSync* runtime_apu_clock(Machine* m);
AudioResampler* runtime_audio_resampler(Machine* m);

void runtime_enable_audio_clock(Machine* m);
bool runtime_audio_clock_enabled(const Machine* m);
bool runtime_frame_sync_active(const Machine* m);
uint64_t runtime_guest_apu_time(const Machine* m);
bool runtime_apu_catch_up(uint64_t target);
void runtime_apu_sync_for_port_access(Machine* m);
void runtime_apu_touch_budget(Machine* m);
void snes_catch_up_apu(Snes* snes);
double runtime_audio_speed_ratio(const Machine* m);
double runtime_output_rate(const Machine* m);
void runtime_set_output_rate(Machine* m, double hz);

void runtime_audio_mix(Machine* m, int16_t* block, int frames, int channels);
void runtime_audio_resample(Machine* m, SDsp* dsp, int16_t* block, int frames);
void runtime_audio_fade_out(AudioResampler* resampler, int16_t* block, int frames);

uint32_t runtime_audio_ring_write_index();
void runtime_set_audio_ring_write_index(uint32_t w);

using RuntimeHostCallback = void (*)();
void runtime_set_host_callback(RuntimeHostCallback callback);
void runtime_run_host_callback();

// Frame anchors for the per-frame runner. At the frame start, with the CPU master clock:
// frame-start and anchor clocks = it, frame base = last target, frame sync on. At the frame
// end (after the frame counter advanced): the frame's APU target, which also becomes the last
// target (audio-clocked: base + max(17088, elapsed * 17088 / 357368); otherwise
// frame counter * 17088).
void runtime_apu_frame_start(Machine* m, uint64_t cpu_master);
uint64_t runtime_apu_frame_target(Machine* m, uint64_t cpu_master, uint32_t frame_counter);
// The whole frame-end run: under the audio lock, catch the APU up to the frame target, count
// the cycles as frame-boundary cycles, and report a timeout. Does nothing while fast-forward.
void runtime_apu_frame_end(Machine* m, uint64_t cpu_master, uint32_t frame_counter);
// Clears the anchors, counters and frame sync (the sync part of runtime_reset_sync_state).
void runtime_apu_sync_clear(Machine* m, uint64_t cpu_master);
// Returns the resampler and crossfade to priming (console reset, state loads that are not a
// run-ahead rollback).
void runtime_audio_reprime(Machine* m);

// What the sync needs from the rest of the program, as one table so a test can stand in for
// the console. The defaults reach the console, the CPU-side bus, the bridge and run-ahead.
struct Apu;
struct ApuSyncLinks {
    Apu* (*apu)();                      // the console's APU, or null
    double* (*apu_debt)();              // the console's APU debt, or null
    uint64_t (*cpu_master)();           // CPU master clock
    uint64_t (*apu_port_count)();       // APU-port access counter (units of 1/256 access)
    uint32_t (*frame_counter)();        // guest frames since reset
    bool (*interpreter_running)();      // the interpreter bridge is interpreting
    bool (*runahead_active)();
    bool (*fast_forward)();
    uint64_t (*now_ms)();
};
void apu_sync_set_links(const ApuSyncLinks* links);    // null restores the defaults
