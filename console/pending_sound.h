// Functions of the sound area (APU, port log, APU clock sync, sample voices, MSU-1) that the
// console calls, until that code lands.
#pragma once

#include <cstdint>

struct Apu;
struct Snes;
struct StateStream;

Apu* apu_new();
void apu_reset(Apu* apu);
void apu_serialize(Apu* apu, StateStream* stream);
constexpr uint32_t kApuStateSize = 99255;
// The byte the APU last wrote to port 0-3 (what the S-CPU reads at $2140 + port).
uint8_t apu_port_to_cpu(const Apu* apu, int port);
void apu_write_port_now(Apu* apu, int port, uint8_t value);
// Queues a CPU write at the given APU time; false while the queue is full.
bool apu_queue_port_write(Apu* apu, int port, uint8_t value, uint64_t apu_time);
void apu_cycle(Apu* apu);
void apu_set_ring_mute(Apu* apu, uint8_t mute);

void apulog_cpu_read(uint16_t address, uint8_t value);
void apulog_cpu_write(uint16_t address, uint8_t value);
using ApulogHvSource = void (*)(uint16_t* line, uint16_t* h);
void apulog_set_hv_source(ApulogHvSource source);

// APU clock sync.
bool runtime_frame_sync_active();
uint64_t runtime_guest_apu_time();
bool runtime_apu_catch_up(uint64_t target);
void runtime_apu_sync_for_port_access();
void runtime_apu_touch_budget();
void snes_catch_up_apu(Snes* snes);
bool runtime_audio_clock_enabled();
// Frame anchors: set at frame start from the CPU's master clock; the frame-end target
// (audio-clocked: base + max(17088, elapsed * 17088 / 357368), else frame counter * 17088),
// which also becomes the last target; and the clearing of a reset.
void runtime_apu_begin_frame(uint64_t cpu_master_clock);
uint64_t runtime_apu_frame_end_target(uint64_t cpu_master_clock, uint32_t frame_counter);
void runtime_apu_reset_sync(uint64_t cpu_master_clock);
// Resampler back to priming and the crossfade cleared (console reset).
void runtime_audio_reset_output();
void sfx_clear_voices();

// MSU-1.
void msu1_init();
bool msu1_is_active();
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
