// The S-DSP: BRR decoding, envelopes, voices and echo per sample, its registers, the
// output ring the host reads, and its state block.
#include "sound/sdsp.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "base/savestate_stream.h"
#include "sound/apu_log.h"
#include "sound/shadow_mixer.h"
#include "sound/sdsp_gauss.h"

constexpr uint16_t kSDspRateTable[32] = {
    0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64,  48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};
constexpr uint16_t kSDspRateOffset[32] = {
    0,   0,    1040, 536,  0,    1040, 536, 0,   1040, 536, 0,   1040, 536, 0,   1040, 536,
    0,   1040, 536,  0,    1040, 536,  0,   1040, 536, 0,   1040, 536, 0,   1040, 0,   0,
};

namespace {

// For each rate, floor(2^32 / period) + 1: with it x / period is (x * m) >> 32 exactly for
// every x below 2^21 (the error m * period - 2^32 is below period, and x * error stays under
// 2^32), which covers counter + offset (< 32768). Spares a division per voice and sample.
constexpr auto kRateReciprocal = [] {
    std::array<uint64_t, 32> m{};
    for (int r = 1; r < 32; r++) m[r] = (((uint64_t)1 << 32) / kSDspRateTable[r]) + 1;
    return m;
}();

[[gnu::always_inline]] inline bool rate_fires(uint16_t counter, int rate) {
    if (rate == 0) return false;
    const uint32_t x = counter + kSDspRateOffset[rate];
    const uint32_t quotient = (uint32_t)((x * kRateReciprocal[rate]) >> 32);
    return quotient * kSDspRateTable[rate] == x;
}

}  // namespace

bool sdsp_rate_fires(uint16_t counter, int rate) { return rate_fires(counter, rate & 31); }

namespace {

constexpr uint8_t kRegKon = 0x4C;
constexpr uint8_t kRegKoff = 0x5C;
constexpr uint8_t kRegFlg = 0x6C;
constexpr uint8_t kRegEndx = 0x7C;

// Saturates to 16 bits. A value in range passes one test, which is told to be nearly always
// true so that it stays a (well-predicted) branch; one past either end becomes 32767 or
// -32768 by its sign.
[[gnu::always_inline]] inline int clamp16(int v) {
    if (__builtin_expect_with_probability((int16_t)v != v, 0, 0.999)) v = (v >> 31) ^ 0x7FFF;
    return v;
}

inline uint16_t read_word(const uint8_t* ram, uint16_t address) {
    return (uint16_t)(ram[address] | (ram[(uint16_t)(address + 1)] << 8));
}

// A block's 16 samples from its nibbles (already scaled by the block's range), through the
// block's filter. The filter is fixed for the block, so each gets a loop of its own.
template <int kFilter>
[[gnu::always_inline]] inline void brr_filter(const int* scaled, int16_t* out, int* prev1, int* prev2) {
    int p1 = *prev1, p2 = *prev2;
    for (int k = 0; k < 16; k++) {
        int d = scaled[k];
        if constexpr (kFilter == 1) d += p1 + ((-p1) >> 4);
        if constexpr (kFilter == 2) d += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4);
        if constexpr (kFilter == 3) d += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4);
        d = clamp16(d);
        d = (int16_t)(uint16_t)(d << 1) >> 1;  // keep 15 bits, sign from bit 14
        out[k] = (int16_t)d;
        p2 = p1;
        p1 = d;
    }
    *prev1 = p1;
    *prev2 = p2;
}

void decode_brr_block(SDsp* dsp, int v) {
    SDspVoice& vc = dsp->voices[v];
    vc.samples[0] = vc.samples[16];
    vc.samples[1] = vc.samples[17];
    vc.samples[2] = vc.samples[18];
    const uint8_t* ram = dsp->ram;
    if (vc.block_flags & 1) {  // the finished block was an end block: go to the loop point
        vc.brr_address = read_word(ram, (uint16_t)(dsp->dir_base + vc.source * 4 + 2));
        if (vc.block_flags == 1) {
            vc.env_state = 4;
            vc.envelope = 0;
        }
        dsp->regs[kRegEndx] |= (uint8_t)(1 << v);
    }
    const uint16_t at = vc.brr_address;
    const uint8_t header = ram[at];
    vc.brr_address = (uint16_t)(at + 9);
    const int shift = header >> 4;
    vc.block_flags = header & 3;
    // Each nibble is signed 4-bit; ranges 0-12 shift it (then halve it), 13-15 keep only its
    // sign, as -2048 or 0.
    int scaled[16];
    for (int i = 0; i < 8; i++) {
        const uint8_t byte = ram[(uint16_t)(at + 1 + i)];
        const int high = ((byte >> 4) ^ 8) - 8, low = ((byte & 15) ^ 8) - 8;
        if (shift <= 12) {
            scaled[2 * i] = (high * (1 << shift)) >> 1;
            scaled[2 * i + 1] = (low * (1 << shift)) >> 1;
        } else {
            scaled[2 * i] = high < 0 ? -2048 : 0;
            scaled[2 * i + 1] = low < 0 ? -2048 : 0;
        }
    }
    int p1 = vc.prev1, p2 = vc.prev2;
    int16_t* out = &vc.samples[3];
    switch ((header >> 2) & 3) {
    case 0: brr_filter<0>(scaled, out, &p1, &p2); break;
    case 1: brr_filter<1>(scaled, out, &p1, &p2); break;
    case 2: brr_filter<2>(scaled, out, &p1, &p2); break;
    default: brr_filter<3>(scaled, out, &p1, &p2); break;
    }
    vc.prev1 = (int16_t)p1;
    vc.prev2 = (int16_t)p2;
}

// One sample of a voice's envelope, by the chip's rule. Release falls by 8 every sample.
// Otherwise the voice's registers give a rate and the level this sample works out; the state
// follows that level on every sample (decay becomes sustain when level >> 8 equals ADSR2's
// top three bits; a level past $7FF, in ADSR or GAIN mode alike, ends the attack), while the
// level itself is only taken on the samples where the rate fires on the envelope clock.
[[gnu::always_inline]] inline void envelope_run(SDspVoice& vc, const uint8_t* vregs, uint16_t counter) {
    int env = vc.envelope;
    if (vc.env_state == 4) {
        env -= 8;
        vc.envelope = (uint16_t)(env < 0 ? 0 : env);
        return;
    }
    const uint8_t adsr1 = vregs[5], adsr2 = vregs[6], gain = vregs[7];
    int rate;
    if (adsr1 & 0x80) {
        if (vc.env_state == 0) {
            rate = (adsr1 & 15) * 2 + 1;
            env += rate == 31 ? 1024 : 32;
        } else {
            rate = vc.env_state == 1 ? ((adsr1 >> 4) & 7) * 2 + 16 : adsr2 & 31;
            env -= ((env - 1) >> 8) + 1;
        }
    } else if (!(gain & 0x80)) {
        rate = 31;   // direct: the level every sample
        env = (gain & 0x7F) * 16;
    } else {
        rate = gain & 31;
        switch ((gain >> 5) & 3) {
        case 0: env -= 32; break;                                   // linear down
        case 1: env -= ((env - 1) >> 8) + 1; break;                 // exponential down
        case 2: env += 32; break;                                   // linear up
        default: env += vc.hidden_envelope < 0x600 ? 32 : 8; break;  // bent up
        }
    }
    if (vc.env_state == 1 && (env >> 8) == (adsr2 >> 5)) vc.env_state = 2;
    vc.hidden_envelope = (int16_t)env;
    if (env < 0 || env > 0x7FF) {
        env = env < 0 ? 0 : 0x7FF;
        if (vc.env_state == 0) vc.env_state = 1;
    }
    if (rate_fires(counter, rate)) vc.envelope = (uint16_t)env;
}

// The Gaussian weights of each phase g in the order the four samples take them, oldest first.
constexpr auto kGaussRows = [] {
    std::array<std::array<int16_t, 4>, 256> rows{};
    for (int g = 0; g < 256; g++)
        rows[g] = {kSDspGaussTable[255 - g], kSDspGaussTable[511 - g], kSDspGaussTable[256 + g],
                   kSDspGaussTable[g]};
    return rows;
}();

// The voice's sample at its position: the noise, or the Gaussian interpolation of the four
// decoded samples around it. Depends on nothing but the samples, the position and the noise.
[[gnu::always_inline]] inline int voice_sample(const SDspVoice& vc, int noise) {
    if (vc.noise_on) return noise;
    const int16_t* sm = &vc.samples[vc.position >> 12];
    const int16_t* w = kGaussRows[(vc.position >> 4) & 255].data();
    int sum = (sm[0] * w[0]) >> 10;
    sum += (sm[1] * w[1]) >> 10;
    sum += (sm[2] * w[2]) >> 10;
    sum = (int16_t)(uint16_t)sum;  // the first three wrap at 16 bits
    sum += (sm[3] * w[3]) >> 10;
    return clamp16(sum) >> 1;
}

// The main and the echo input sums of the voices' outputs at their volumes, clamped after each
// voice as the chip's mixer does; the echo sums take only the voices with echo on.
struct VoiceSums {
    int left = 0, right = 0;
    int echo_left = 0, echo_right = 0;
};

// What the voices of one sample read of the chip besides their own registers. None of it
// changes while they step, so it is read once per sample rather than once per voice (the
// voices' stores to the register file would otherwise make the compiler read it again).
struct SampleShared {
    const uint8_t* ram;
    uint16_t dir_base;
    uint16_t counter;       // the envelope clock
    int noise;
    bool kon_phase;         // key-on and key-off act on every other sample
    bool soft_reset;
};

// One voice's sample, added to the sums; `v` is known at compile time so the eight voices are
// laid out one after another.
template <int v>
[[gnu::always_inline]] inline void voice_step(SDsp* dsp, const SampleShared& sh, VoiceSums* sums) {
    SDspVoice& vc = dsp->voices[v];
    uint32_t step = vc.pitch;
    if (v > 0 && vc.pitch_mod) {
        int factor = (dsp->voices[v - 1].output >> 4) + 1024;
        uint32_t m = (uint32_t)((factor * (int)vc.pitch) >> 10);
        step = m > 0x3FFF ? 0x3FFF : m;
    }
    if (vc.position + step > 0xFFFF) decode_brr_block(dsp, v);
    vc.position = (uint16_t)(vc.position + step);

    // The sample is taken before a key-on clears the decoded samples. Otherwise it is only
    // worked out once the envelope is known, and not at all when the envelope is 0, where the
    // output is 0 whatever the sample: most silent voices cost no interpolation.
    int s = 0;
    bool sampled = false;
    if (sh.kon_phase) {
        if (vc.key_off) {
            vc.env_state = 4;
        } else if (vc.kon_pending) {
            s = voice_sample(vc, sh.noise);
            sampled = true;
            vc.kon_pending = 0;
            vc.block_flags = 0;
            vc.brr_address = read_word(sh.ram, (uint16_t)(sh.dir_base + vc.source * 4));
            memset(vc.samples, 0, sizeof(vc.samples));
            vc.envelope = 0;
            vc.hidden_envelope = 0;
            vc.env_state = 0;
        }
    }
    if (sh.soft_reset) {
        vc.env_state = 4;
        vc.envelope = 0;
    }

    uint8_t* vregs = &dsp->regs[v << 4];
    envelope_run(vc, vregs, sh.counter);
    vregs[8] = (uint8_t)(vc.envelope >> 4);
    if (vc.envelope == 0) {
        vc.output = 0;   // adds nothing to the sums, which are clamped already
        vregs[9] = 0;
        return;
    }
    if (!sampled) s = voice_sample(vc, sh.noise);
    const int out = (s * (int)vc.envelope) >> 11;
    vc.output = (int16_t)out;
    vregs[9] = (uint8_t)(out >> 7);
    const int l = (out * vc.vol_l) >> 6, r = (out * vc.vol_r) >> 6;
    sums->left = clamp16(sums->left + l);
    sums->right = clamp16(sums->right + r);
    if (vc.echo_on) {
        sums->echo_left = clamp16(sums->echo_left + l);
        sums->echo_right = clamp16(sums->echo_right + r);
    }
}

void echo_step(SDsp* dsp, const VoiceSums& sums, int* left, int* right) {
    uint8_t* ram = dsp->ram;
    // The offset moves one frame per sample. On the sample where it is 0 the pass length is
    // taken fresh from EDL; the offset wraps when it reaches that length. With EDL 0 (one
    // frame) every sample is at offset 0, so a new EDL takes hold on the very next sample.
    if (dsp->echo_pos == 0) dsp->echo_remaining = dsp->echo_length;
    uint16_t e = (uint16_t)(dsp->echo_base + dsp->echo_pos * 4);
    int pos = dsp->echo_hist_pos;
    dsp->echo_hist_l[pos] = (int16_t)((int16_t)read_word(ram, e) >> 1);
    dsp->echo_hist_r[pos] = (int16_t)((int16_t)read_word(ram, (uint16_t)(e + 2)) >> 1);

    // With echo writes off and both echo volumes 0 the filter's result goes nowhere: the
    // history above still takes the buffer's frame, the rest is skipped.
    if (dsp->echo_write || dsp->echo_vol_l || dsp->echo_vol_r) {
        int fir_l = 0, fir_r = 0;
        for (int k = 0; k < 7; k++) {
            int h = (pos + k + 1) & 7;
            fir_l += (dsp->fir[k] * dsp->echo_hist_l[h]) >> 6;
            fir_r += (dsp->fir[k] * dsp->echo_hist_r[h]) >> 6;
        }
        fir_l = (int16_t)(uint16_t)fir_l;
        fir_r = (int16_t)(uint16_t)fir_r;
        fir_l += (dsp->fir[7] * dsp->echo_hist_l[pos]) >> 6;
        fir_r += (dsp->fir[7] * dsp->echo_hist_r[pos]) >> 6;
        fir_l = clamp16(fir_l) & ~1;
        fir_r = clamp16(fir_r) & ~1;

        *left = clamp16(*left + ((dsp->echo_vol_l * fir_l) >> 7));
        *right = clamp16(*right + ((dsp->echo_vol_r * fir_r) >> 7));

        if (dsp->echo_write) {
            const int in_l = clamp16(sums.echo_left + ((fir_l * dsp->echo_feedback) >> 7));
            const int in_r = clamp16(sums.echo_right + ((fir_r * dsp->echo_feedback) >> 7));
            ram[e] = (uint8_t)(in_l & 0xFE);
            ram[(uint16_t)(e + 1)] = (uint8_t)(in_l >> 8);
            ram[(uint16_t)(e + 2)] = (uint8_t)(in_r & 0xFE);
            ram[(uint16_t)(e + 3)] = (uint8_t)(in_r >> 8);
        }
    }

    dsp->echo_pos++;
    dsp->echo_hist_pos = (uint8_t)((pos + 1) & 7);
    dsp->echo_remaining--;
    if (dsp->echo_remaining == 0) dsp->echo_pos = 0;
}

}  // namespace

SDsp* sdsp_new(uint8_t* ram) {
    SDsp* dsp = new (std::nothrow) SDsp;
    if (!dsp) return nullptr;
    memset(dsp, 0, sizeof(SDsp));
    dsp->ram = ram;
    dsp->shadow = shadow_new();
    return dsp;
}

void sdsp_free(SDsp* dsp) {
    if (!dsp) return;
    shadow_free(dsp->shadow);
    delete dsp;
}

void sdsp_reset(SDsp* dsp) {
    if (!dsp) return;
    dsp->ring_muted = 0;
    memset(dsp->regs, 0, sizeof(dsp->regs));
    dsp->regs[kRegEndx] = 0xFF;
    memset(dsp->voices, 0, sizeof(dsp->voices));
    dsp->dir_base = 0;
    dsp->kon_phase = 0;
    dsp->mute = 1;
    dsp->soft_reset = 1;
    dsp->main_vol_l = dsp->main_vol_r = 0;
    dsp->noise = -16384;
    dsp->rate_counter = 0;
    dsp->echo_write = 0;
    dsp->echo_vol_l = dsp->echo_vol_r = 0;
    dsp->echo_feedback = 0;
    dsp->echo_base = 0;
    dsp->echo_length = 1;
    dsp->echo_remaining = 1;
    dsp->echo_pos = 0;
    dsp->echo_hist_pos = 0;
    memset(dsp->fir, 0, sizeof(dsp->fir));
    memset(dsp->echo_hist_l, 0, sizeof(dsp->echo_hist_l));
    memset(dsp->echo_hist_r, 0, sizeof(dsp->echo_hist_r));
    memset(dsp->ring, 0, sizeof(dsp->ring));
    dsp->ring_write = dsp->ring_read = 0;
}

uint8_t sdsp_read_reg(const SDsp* dsp, uint8_t address) {
    if (!dsp) return 0;
    address &= 0x7F;
    if (address == kRegKon) return 0;
    return dsp->regs[address];
}

void sdsp_write_reg(SDsp* dsp, uint8_t address, uint8_t value) {
    if (!dsp) return;
    address &= 0x7F;
    dsp->regs[address] = address == kRegEndx ? 0 : value;   // any write of ENDX clears it
    const int v = address >> 4;
    SDspVoice& vc = dsp->voices[v];
    switch (address & 15) {
    case 0x0: vc.vol_l = (int8_t)value; break;
    case 0x1: vc.vol_r = (int8_t)value; break;
    case 0x2: vc.pitch = (uint16_t)((vc.pitch & 0x3F00) | value); break;
    case 0x3: vc.pitch = (uint16_t)((vc.pitch & 0x00FF) | ((value & 0x3F) << 8)); break;
    case 0x4: vc.source = value; break;
    case 0xC:
        switch (address) {
        case 0x0C: dsp->main_vol_l = (int8_t)value; break;
        case 0x1C: dsp->main_vol_r = (int8_t)value; break;
        case 0x2C: dsp->echo_vol_l = (int8_t)value; break;
        case 0x3C: dsp->echo_vol_r = (int8_t)value; break;
        case kRegKon:
            for (int k = 0; k < 8; k++)
                if (value & (1 << k)) dsp->voices[k].kon_pending = 1;
            break;
        case kRegKoff:
            for (int k = 0; k < 8; k++) dsp->voices[k].key_off = (value >> k) & 1;
            break;
        case kRegFlg:
            dsp->soft_reset = value >> 7;
            dsp->mute = (value >> 6) & 1;
            dsp->echo_write = (value & 0x20) ? 0 : 1;   // the noise rate is read from `regs`
            break;
        default: break;  // ENDX: stored as 0 above
        }
        break;
    case 0xD:
        switch (address) {
        case 0x0D: dsp->echo_feedback = (int8_t)value; break;
        case 0x2D:
            for (int k = 0; k < 8; k++) dsp->voices[k].pitch_mod = (value >> k) & 1;
            break;
        case 0x3D:
            for (int k = 0; k < 8; k++) dsp->voices[k].noise_on = (value >> k) & 1;
            break;
        case 0x4D:
            for (int k = 0; k < 8; k++) dsp->voices[k].echo_on = (value >> k) & 1;
            break;
        case 0x5D: dsp->dir_base = (uint16_t)(value << 8); break;
        case 0x6D: dsp->echo_base = (uint16_t)(value << 8); break;
        case 0x7D: dsp->echo_length = (value & 15) ? (uint16_t)((value & 15) * 512) : 1; break;
        default: break;
        }
        break;
    case 0xF: dsp->fir[v] = (int8_t)value; break;
    default: break;  // ADSR1, ADSR2, GAIN (read by the envelope), ENVX, OUTX, $xA, $xB, $xE: stored only
    }
    audio_stats_dsp_write(address, value);   // last, so that the call ends the function
}

void sdsp_run_sample(SDsp* dsp) {
    if (!dsp || !dsp->ram) return;
    dsp->rate_counter = dsp->rate_counter == 0 ? kSDspRateCounterPeriod - 1 : dsp->rate_counter - 1;
    const SampleShared shared{dsp->ram, dsp->dir_base, dsp->rate_counter, dsp->noise,
                              dsp->kon_phase != 0, dsp->soft_reset != 0};
    VoiceSums sums;
    [&]<int... v>(std::integer_sequence<int, v...>) {
        (voice_step<v>(dsp, shared, &sums), ...);
    }(std::make_integer_sequence<int, 8>{});
    int left = clamp16((sums.left * dsp->main_vol_l) >> 7);
    int right = clamp16((sums.right * dsp->main_vol_r) >> 7);
    if (dsp->shadow) {
        int out_l = left, out_r = right;
        shadow_process_sample(dsp->shadow, dsp, left, right, &out_l, &out_r);
        left = out_l;
        right = out_r;
    }
    // The voice-mask mix would act here; nothing in the program creates one.
    echo_step(dsp, sums, &left, &right);
    if (dsp->mute) left = right = 0;

    if (rate_fires(dsp->rate_counter, dsp->regs[kRegFlg] & 31)) {
        int n = dsp->noise;
        int bit = (n ^ (n >> 1)) & 1;
        n = ((n >> 1) & 0x3FFF) | (bit << 14);
        dsp->noise = (int16_t)(uint16_t)(n << 1) >> 1;
    }

    if (!dsp->ring_muted) {
        uint32_t pending = dsp->ring_write - dsp->ring_read;
        bool dropped = pending >= kSDspRingFrames;
        if (!dropped) {
            SDspFrame& f = dsp->ring[dsp->ring_write & (kSDspRingFrames - 1)];
            f.left = (int16_t)left;
            f.right = (int16_t)right;
            dsp->ring_write++;
            pending++;
        }
        audio_stats_sample((int16_t)left, (int16_t)right, dropped, pending);
    }
    dsp->kon_phase ^= 1;
}

namespace {

void pad(StateStream* s, uint64_t n) {
    uint8_t zero[8] = {};
    state_transfer(s, zero, n);
}

void voice_serialize(SDspVoice& v, StateStream* s) {
    state_field(s, v.pitch);
    state_field(s, v.position);
    state_field(s, v.pitch_mod);
    pad(s, 1);
    state_transfer(s, v.samples, sizeof(v.samples));
    state_field(s, v.source);
    pad(s, 1);
    state_field(s, v.brr_address);
    state_field(s, v.block_flags);
    pad(s, 1);
    state_field(s, v.prev1);
    state_field(s, v.prev2);
    state_field(s, v.noise_on);
    pad(s, 1);
    // Where the envelope's rates and levels were once kept: it reads the registers now.
    pad(s, 8);
    state_field(s, v.hidden_envelope);
    state_field(s, v.env_state);
    pad(s, 1);
    pad(s, 8);
    state_field(s, v.envelope);
    state_field(s, v.kon_pending);
    state_field(s, v.key_off);
    state_field(s, v.output);
    state_field(s, v.vol_l);
    state_field(s, v.vol_r);
    state_field(s, v.echo_on);
    pad(s, 1);
    if (state_loading(s)) {
        // Keep loaded values inside the ranges the sample code relies on.
        v.envelope &= 0x7FF;
        v.pitch &= 0x3FFF;
    }
}

}  // namespace

void sdsp_serialize(SDsp* dsp, StateStream* s) {
    if (!dsp || !s) return;
    state_transfer(s, dsp->regs, sizeof(dsp->regs));
    for (SDspVoice& v : dsp->voices) voice_serialize(v, s);
    state_field(s, dsp->dir_base);
    state_field(s, dsp->kon_phase);
    state_field(s, dsp->mute);
    state_field(s, dsp->soft_reset);
    state_field(s, dsp->main_vol_l);
    state_field(s, dsp->main_vol_r);
    pad(s, 1);
    state_field(s, dsp->noise);
    pad(s, 2);   // where the noise kept a period of its own
    state_field(s, dsp->rate_counter);
    state_field(s, dsp->echo_write);
    state_field(s, dsp->echo_vol_l);
    state_field(s, dsp->echo_vol_r);
    state_field(s, dsp->echo_feedback);
    state_field(s, dsp->echo_base);
    state_field(s, dsp->echo_length);
    state_field(s, dsp->echo_remaining);
    state_field(s, dsp->echo_pos);
    state_field(s, dsp->echo_hist_pos);
    state_transfer(s, dsp->fir, sizeof(dsp->fir));
    pad(s, 1);
    state_transfer(s, dsp->echo_hist_l, sizeof(dsp->echo_hist_l));
    state_transfer(s, dsp->echo_hist_r, sizeof(dsp->echo_hist_r));
    state_transfer(s, dsp->ring, sizeof(dsp->ring));
    state_field(s, dsp->ring_write);
    state_field(s, dsp->ring_read);
    pad(s, 4);
    if (state_loading(s)) {
        dsp->rate_counter %= kSDspRateCounterPeriod;
        dsp->echo_hist_pos &= 7;
        if (dsp->echo_length == 0) dsp->echo_length = 1;
        // A pass is over when nothing remains of it: the next sample starts one at offset 0.
        if (dsp->echo_remaining == 0) dsp->echo_pos = 0;
        if (dsp->ring_write - dsp->ring_read > kSDspRingFrames)
            dsp->ring_write = dsp->ring_read + kSDspRingFrames;
    }
}

uint32_t sdsp_ring_available(const SDsp* dsp) {
    return dsp ? dsp->ring_write - dsp->ring_read : 0;
}

void sdsp_ring_peek(const SDsp* dsp, uint32_t offset, int16_t* left, int16_t* right) {
    if (!dsp) {
        if (left) *left = 0;
        if (right) *right = 0;
        return;
    }
    const SDspFrame& f = dsp->ring[(dsp->ring_read + offset) & (kSDspRingFrames - 1)];
    if (left) *left = f.left;
    if (right) *right = f.right;
}

void sdsp_ring_consume(SDsp* dsp, uint32_t n) {
    if (!dsp) return;
    uint32_t pending = dsp->ring_write - dsp->ring_read;
    uint32_t k = n < pending ? n : pending;
    if (k == 0) return;
    uint32_t old = dsp->ring_read;
    dsp->ring_read += k;
    audio_stats_consume(old, k, pending - k);
}

uint32_t sdsp_ring_write_index(const SDsp* dsp) { return dsp ? dsp->ring_write : 0; }

void sdsp_ring_set_write_index(SDsp* dsp, uint32_t w) {
    if (!dsp) return;
    dsp->ring_write = (int32_t)(w - dsp->ring_read) < 0 ? dsp->ring_read : w;
}

void sdsp_ring_store(const SDsp* dsp, SDspRingSnapshot* out) {
    if (!dsp || !out) return;
    memcpy(out->ring, dsp->ring, sizeof(out->ring));
    out->ring_write = dsp->ring_write;
    out->ring_read = dsp->ring_read;
}

void sdsp_ring_restore(SDsp* dsp, const SDspRingSnapshot* in) {
    if (!dsp || !in) return;
    memcpy(dsp->ring, in->ring, sizeof(dsp->ring));
    dsp->ring_write = in->ring_write;
    dsp->ring_read = in->ring_read;
}
