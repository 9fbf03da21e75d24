// The S-DSP: eight BRR voices with Gaussian interpolation and ADSR/GAIN envelopes, noise,
// pitch modulation, an 8-tap echo with its buffer in audio RAM, and an 8192-frame stereo
// output ring drained by the host's audio path.
//
// Voice-path samples are kept at 15-bit scale (decoded BRR, the interpolated sample, each
// voice's output); voice volumes multiply with a shift of 6 and everything from the main mix
// on is at 16-bit scale.
//
// Ring: free-running 32-bit indices, pending = write - read. The S-DSP (main thread) is the
// only writer of `ring_write`, the audio mixer the only writer of `ring_read`; both hold the
// audio lock.
#pragma once

#include <cstdint>

struct StateStream;
struct ShadowMixer;
struct VoiceMaskMix;

constexpr uint32_t kSDspRingFrames = 8192;
constexpr uint32_t kSDspBlockSize = 33664;
constexpr uint32_t kSDspRingSnapshotSize = 32776;

struct SDspVoice {
    uint16_t pitch;             // 14 bits
    uint16_t position;          // bits 12-15 sample in block, bits 4-11 Gaussian phase
    uint8_t pitch_mod;
    int16_t samples[19];        // last three of the previous block, then the 16 of this one
    uint8_t source;
    uint16_t brr_address;
    uint8_t block_flags;        // end and loop bits of the block being played
    int16_t prev1, prev2;
    uint8_t noise_on;
    // The envelope takes its parameters from the voice's ADSR1, ADSR2 and GAIN registers in
    // `regs` at every sample, as the chip reads them.
    int16_t hidden_envelope;    // the level the last sample worked out, before the 0-2047 clamp
    uint8_t env_state;          // 0 attack, 1 decay, 2 sustain, 4 release
    uint16_t envelope;          // 0-2047
    uint8_t kon_pending;
    uint8_t key_off;
    int16_t output;             // 15-bit scale
    int8_t vol_l, vol_r;
    uint8_t echo_on;
};

struct SDspFrame {
    int16_t left, right;
};

struct SDsp {
    uint8_t* ram;               // the APU's audio RAM, not owned
    uint8_t ring_muted;         // fast-forward: nothing reaches the ring
    ShadowMixer* shadow;        // owned, or null
    VoiceMaskMix* voice_mask_mix;   // always null in this program
    uint8_t regs[128];
    SDspVoice voices[8];
    uint16_t dir_base;
    uint8_t kon_phase;
    uint8_t mute;
    uint8_t soft_reset;
    int8_t main_vol_l, main_vol_r;
    int16_t noise;              // 15-bit LFSR, sign-extended from bit 14
    // The one clock of every voice's envelope and of the noise (its rate is FLG's low five
    // bits): counts down once per sample from $77FF, wrapping after 0 (30720 samples, a
    // multiple of every rate's period). A rate steps on the samples where counter + its offset
    // is a multiple of its period.
    uint16_t rate_counter;
    uint8_t echo_write;
    int8_t echo_vol_l, echo_vol_r;
    int8_t echo_feedback;
    uint16_t echo_base;
    uint16_t echo_length;       // 4-byte frames, from EDL (EDL x 512, 1 for EDL 0)
    uint16_t echo_remaining;    // frames left in this pass; taken from echo_length at offset 0
    uint16_t echo_pos;
    uint8_t echo_hist_pos;
    int8_t fir[8];
    int16_t echo_hist_l[8], echo_hist_r[8];
    SDspFrame ring[kSDspRingFrames];   // `SDspRing`
    uint32_t ring_write;
    uint32_t ring_read;
};

struct SDspRingSnapshot {
    SDspFrame ring[kSDspRingFrames];
    uint32_t ring_write;
    uint32_t ring_read;
};
static_assert(sizeof(SDspRingSnapshot) == kSDspRingSnapshotSize, "ring snapshot layout");

// Samples per envelope/noise step for rate index 0-31 (0 = never), and each rate's offset on
// the envelope clock (`rate_counter`): rates 1-29 repeat 0, 1040, 536; rates 30 and 31 have 0.
extern const uint16_t kSDspRateTable[32];
extern const uint16_t kSDspRateOffset[32];
constexpr uint16_t kSDspRateCounterPeriod = 0x7800;
// Whether `rate` steps on the sample whose envelope clock reads `counter`.
bool sdsp_rate_fires(uint16_t counter, int rate);

SDsp* sdsp_new(uint8_t* ram);
void sdsp_free(SDsp* dsp);
void sdsp_reset(SDsp* dsp);
uint8_t sdsp_read_reg(const SDsp* dsp, uint8_t address);
void sdsp_write_reg(SDsp* dsp, uint8_t address, uint8_t value);
void sdsp_run_sample(SDsp* dsp);
void sdsp_serialize(SDsp* dsp, StateStream* s);

uint32_t sdsp_ring_available(const SDsp* dsp);
void sdsp_ring_peek(const SDsp* dsp, uint32_t offset, int16_t* left, int16_t* right);
void sdsp_ring_consume(SDsp* dsp, uint32_t n);
uint32_t sdsp_ring_write_index(const SDsp* dsp);
void sdsp_ring_set_write_index(SDsp* dsp, uint32_t w);
void sdsp_ring_store(const SDsp* dsp, SDspRingSnapshot* out);
void sdsp_ring_restore(SDsp* dsp, const SDspRingSnapshot* in);
