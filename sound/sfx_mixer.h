// Host-side sample voices: up to eight voices playing 16-bit PCM from 64 slots (1-64) at their
// own rate, speed and volume, mixed into the output blocks after the S-DSP and MSU-1 audio.
#pragma once

#include <cstdint>

constexpr int kSfxSlots = 64;
constexpr int kSfxVoices = 8;

struct SfxSlot {
    const int16_t* pcm;     // interleaved frames
    uint32_t frames;
    uint32_t rate;
    uint32_t channels;
};

struct SfxVoice {
    int32_t slot;           // 1-64; 0 = free
    uint64_t position;      // frames, 32.32 fixed point
    int32_t volume;         // percent
    int32_t speed;          // 1024 = normal; <= 0 counts as 1024
    uint32_t loop;
    uint32_t loop_start;
    uint32_t loop_end;
};

void sfx_mix(int16_t* block, int frames, uint32_t output_rate, uint32_t channels);
void sfx_clear_voices();

// The process-wide tables (entry 0 of the slot table is never used).
SfxSlot* sfx_slot_table();      // 65 entries
SfxVoice* sfx_voice_table();    // 8 entries
