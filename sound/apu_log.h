// Two process-wide diagnostics of the sound unit, always collected:
// - the APU port event log: a 65536-entry ring of S-CPU/SPC700 port traffic (the state dump
//   writes it out), and
// - the audio statistics: production into the S-DSP ring against the host's consumption,
//   drops, underruns and priming, printed once per second when "VELKOR_AUDIO_STATS" asks.
// Every caller holds the audio lock; apulog_copy_events takes it itself.
#pragma once

#include <cstdint>

constexpr uint32_t kApuLogCapacity = 65536;
constexpr uint32_t kAudioEventCapacity = 16384;

enum ApuPortEventKind : uint8_t {
    kApuEventCpuWrite = 4,
    kApuEventSpcRead = 5,
    kApuEventSpcWrite = 6,
    kApuEventCpuRead = 7,
    kApuEventCpuApplied = 8,
};

struct ApuPortEvent {
    uint64_t sample;    // S-DSP samples produced so far
    uint32_t frame;     // guest frame number
    uint16_t line;
    uint16_t hclock;
    uint8_t kind;
    uint8_t port;
    uint8_t value;
    uint8_t reserved;
};

// Audio event ring record (16 bytes).
struct AudioEvent {
    uint64_t produced;
    uint32_t value;
    uint8_t kind;       // 1 DSP register write, 2 drop run, 3 consumption, 4-8 port events
    uint8_t port;       // port or register
    uint8_t data;
    uint8_t context;
};

// Names of PPU write origins (0-3) and port event kinds (k + 4), shared with the PPU dump.
extern const char* const kApuEventKindNames[13];
const char* apulog_kind_name(uint8_t kind);

void apulog_cpu_write(uint8_t port, uint8_t value);
void apulog_port_applied(uint8_t port, uint8_t value);
void apulog_spc_read(uint8_t port, uint8_t value);
void apulog_spc_write(uint8_t port, uint8_t value);
void apulog_cpu_read(uint8_t port, uint8_t value);
void apulog_record_event(uint8_t kind, uint8_t port, uint8_t value);
using ApuLogHvSource = void (*)(uint16_t* line, uint16_t* hclock);
void apulog_set_hv_source(ApuLogHvSource source);
uint32_t apulog_copy_events(uint64_t since, uint32_t max, ApuPortEvent* out, uint64_t* first,
                            uint64_t* total);
int dma_log_copy_events(uint32_t frame, void* records, int max, int* truncated);

struct AudioStats {
    uint64_t produced, consumed, dropped, dropped_audible, drop_runs, underflows, consume_calls;
    uint32_t hiwater;
    uint64_t prod_cpu, prod_audio, missing_frames, priming;
    uint64_t key_ons;               // S-DSP KON writes with a non-zero value
    uint64_t touch_calls, touch_units;
    uint8_t touch_last_normal;
    uint64_t apu_cycles_port, apu_cycles_frame;
    uint32_t sync_context;          // 0 none, 1 inside a CPU-side APU sync
};

void audio_stats_sample(int16_t left, int16_t right, bool dropped, uint32_t fill);
void audio_stats_consume(uint32_t old_read_index, uint32_t frames, uint32_t frames_left);
void audio_stats_priming(uint32_t occupancy);
void audio_stats_underrun(uint32_t occupancy, uint32_t missing_frames);
void audio_stats_dsp_write(uint8_t reg, uint8_t value);
void audio_stats_touch(bool normal, uint32_t units);
void audio_stats_add_apu_cycles(int which, uint64_t cycles);
void audio_stats_set_sync_context(uint32_t context);
uint64_t audio_stats_now_ms();

// Read access for tests and the state dump.
const AudioStats* audio_stats_get();
const AudioEvent* audio_event_at(uint64_t index);   // null once overwritten or not yet written
// Guest frame number source for port events (the per-frame runner's counter).
void apulog_set_frame_source(uint32_t (*source)());
// The log back to its state at start-up: the event ring, the counters and the output state
// cleared, its file closed; the H/V and frame sources stay installed.
void apulog_reset();
