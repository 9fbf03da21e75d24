// Mixes the host's sound effects: a voice table over a slot table of samples, read
// with interpolation and freed when done.
#include "sound/sfx_mixer.h"

#include "base/base_hooks.h"

namespace {

// Voices index this table directly with their 1-based slot, hence the extra entry.
SfxSlot g_slots[kSfxSlots + 1];
SfxVoice g_voices[kSfxVoices];

// An all-zero voice has slot 0, which sfx_mix skips, so clearing the record frees it.
inline void free_voice(SfxVoice& v) { v = SfxVoice{}; }

inline int sample_at(const SfxSlot& s, uint64_t frame, uint32_t ch) {
    return s.pcm[frame * s.channels + ch];
}

// Linear interpolation between frame p and p + 1 (or p itself at the end) of one channel.
inline int interpolate(const SfxSlot& s, uint64_t p, uint32_t frac, uint32_t ch) {
    int64_t x0 = sample_at(s, p, ch);
    int64_t x1 = p + 1 < s.frames ? sample_at(s, p + 1, ch) : x0;
    // 64 bits are needed: a difference of up to 65535 times a 32-bit fraction overflows an int.
    int64_t d = (x1 - x0) * (int64_t)frac;
    // rounded toward zero
    int64_t q = d >= 0 ? (d >> 32) : -((-d) >> 32);
    return (int)(x0 + q);
}

}  // namespace

SfxSlot* sfx_slot_table() { return g_slots; }
SfxVoice* sfx_voice_table() { return g_voices; }

void sfx_mix(int16_t* block, int frames, uint32_t rate, uint32_t channels) {
    if (!block || frames <= 0 || rate < 8000 || rate > 192000 || (channels != 1 && channels != 2))
        return;
    for (int i = 0; i < frames; i++) {
        // Sums stay in int and are clamped once after all voices, so a loud partial sum is not
        // clipped early.
        int acc[2] = {block[i * channels], channels == 2 ? block[i * channels + 1] : 0};
        for (SfxVoice& v : g_voices) {
            if (v.slot == 0) continue;
            if (v.slot < 1 || v.slot > kSfxSlots) { free_voice(v); continue; }
            const SfxSlot& s = g_slots[v.slot];
            uint64_t p = v.position >> 32;
            // Checked before each read, so a voice whose sample was removed or shortened is freed
            // instead of reading past the data.
            if (!s.pcm || s.channels == 0 || p >= s.frames) { free_voice(v); continue; }
            uint32_t f = (uint32_t)v.position;
            for (uint32_t c = 0; c < channels; c++) {
                int smp;
                if (channels == 1 && s.channels == 2) {
                    int sum = interpolate(s, p, f, 0) + interpolate(s, p, f, 1);
                    smp = sum / 2;
                } else {
                    smp = interpolate(s, p, f, s.channels != 1 ? c : 0);
                }
                acc[c] += (int)((int64_t)smp * v.volume / 100);
            }
            int64_t speed = v.speed <= 0 ? 1024 : v.speed;
            // Source frames per output frame in 32.32: a 22050 Hz sample at 44100 Hz and speed
            // 1024 steps by 0x80000000, half a frame.
            uint64_t step = (uint64_t)speed * ((((uint64_t)s.rate) << 32) / rate) / 1024;
            if (v.position > UINT64_MAX - step) { free_voice(v); continue; }
            v.position += step;
            uint64_t ip = v.position >> 32;
            if (v.loop) {
                if (ip >= v.loop_end) {
                    // Subtracting the loop length keeps the overshoot: with loop 100-200, 200.25
                    // becomes 100.25. If one subtraction is not enough, as when 125 in loop
                    // 100-110 becomes 115, the voice restarts at loop_start.
                    v.position -= (uint64_t)(v.loop_end - v.loop_start) << 32;
                    ip = v.position >> 32;
                    if (ip < v.loop_start || ip >= v.loop_end)
                        v.position = (uint64_t)v.loop_start << 32;
                }
            } else if (ip >= s.frames) {
                free_voice(v);
            }
        }
        for (uint32_t c = 0; c < channels; c++) {
            int a = acc[c];
            block[i * channels + c] = (int16_t)(a < -32768 ? -32768 : (a > 32767 ? 32767 : a));
        }
    }
}

// Holds the audio lock across the whole sweep, so other holders never see a half-cleared table.
void sfx_clear_voices() {
    base_audio_lock();
    for (SfxVoice& v : g_voices) free_voice(v);
    base_audio_unlock();
}
