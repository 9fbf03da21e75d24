// The shadow mixer: mixes the voices a second way and compares windows of both by
// correlation, keeping a verdict on whether they agree.
#include "sound/shadow_mixer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/switches.h"
#include "sound/sdsp.h"
#include "base/log.h"

namespace {

EnvSwitch g_shadow_switch{"VELKOR_AUDIO_SHADOW"};

// Share of the remaining gap the envelope followers close per sample, a time constant of about 133
// samples.
constexpr float kFollowRate = 0.0075f;
constexpr float kSilentLevel = 0.002f;       // hardware level below which a window says nothing
constexpr double kFlatVariance = 1e-10;      // per point, both hardware channels together
constexpr double kMinSumSquares = 1e-12;     // a channel this still does not take part

// Pearson correlation of hw[n] and shadow[n - lag] over n = kShadowMaxLag .. end, one channel.
// False when either series is too still to say anything.
bool lag_correlation(const ShadowPoint* hw, const ShadowPoint* sh, uint32_t lag, bool right,
                     double* out) {
    // Starting at the largest lag keeps n - lag from going below zero and gives every lag the same
    // number of points.
    const uint32_t first = kShadowMaxLag;
    const uint32_t count = kShadowWindowPoints - first;
    double mean_h = 0, mean_s = 0;
    for (uint32_t n = first; n < kShadowWindowPoints; ++n) {
        mean_h += right ? hw[n].right : hw[n].left;
        mean_s += right ? sh[n - lag].right : sh[n - lag].left;
    }
    mean_h /= count;
    mean_s /= count;
    double sum_hs = 0, sum_hh = 0, sum_ss = 0;
    for (uint32_t n = first; n < kShadowWindowPoints; ++n) {
        double h = (right ? hw[n].right : hw[n].left) - mean_h;
        double s = (right ? sh[n - lag].right : sh[n - lag].left) - mean_s;
        sum_hs += h * s;
        sum_hh += h * h;
        sum_ss += s * s;
    }
    // Keeps the division below away from zero; written as a negated test so that NaN sums are
    // rejected too. On false, out is left untouched.
    if (!(sum_hh > kMinSumSquares && sum_ss > kMinSumSquares)) return false;
    *out = sum_hs / std::sqrt(sum_hh * sum_ss);
    return true;
}

// Returns the best correlation over the even lags, each averaged over the channels that move
// enough to compare. Only lags where the hardware trails the shadow are tried.
double window_correlation(const ShadowMixer* m) {
    double mean_l = 0, mean_r = 0;
    for (uint32_t n = 0; n < kShadowWindowPoints; ++n) {
        mean_l += m->hw_window[n].left;
        mean_r += m->hw_window[n].right;
    }
    mean_l /= kShadowWindowPoints;
    mean_r /= kShadowWindowPoints;
    double dev = 0;
    for (uint32_t n = 0; n < kShadowWindowPoints; ++n) {
        double dl = m->hw_window[n].left - mean_l, dr = m->hw_window[n].right - mean_r;
        dev += dl * dl + dr * dr;
    }
    // A hardware envelope that does not move cannot be compared; it counts as a match.
    if (dev / kShadowWindowPoints <= kFlatVariance) return 1.0;

    bool any = false;
    double best = 0;
    for (uint32_t lag = 0; lag <= kShadowMaxLag; lag += 2) {
        double sum = 0, value = 0;
        int channels = 0;
        for (int ch = 0; ch < 2; ++ch) {
            if (lag_correlation(m->hw_window, m->shadow_window, lag, ch == 1, &value)) {
                sum += value;
                ++channels;
            }
        }
        // A lag with no usable channel is skipped. If none has one, the result is 0.0, which
        // counts as a mismatch: the hardware moved but no channel could be matched.
        if (!channels) continue;
        double lag_value = sum / channels;
        // The any flag lets a negative first value become the best; starting from 0 alone would
        // hide it.
        if (!any || lag_value > best) best = lag_value;
        any = true;
    }
    return any ? best : 0.0;
}

}  // namespace

// Returns null when the switch is unset or "0", or when allocation fails; shadow_process_sample
// then passes the hardware mix through.
ShadowMixer* shadow_new() {
    const char* v = env_switch_value(&g_shadow_switch);
    if (!v || std::strcmp(v, "0") == 0) return nullptr;
    ShadowMixer* m = static_cast<ShadowMixer*>(std::calloc(1, sizeof(ShadowMixer)));
    if (!m) return nullptr;
    shadow_clear(m);
    m->armed = 1;
    log_info("shadow_mixer", "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to "
             "hardware mix on divergence)\n");
    return m;
}

void shadow_free(ShadowMixer* mixer) { std::free(mixer); }

// Forgets the windows, calibration and verdict but stays armed. Gain must be 1 because zero would
// mute the shadow mix, and backoff must be 1 because doubling zero would never raise it.
void shadow_clear(ShadowMixer* mixer) {
    if (!mixer) return;
    uint32_t armed = mixer->armed;
    std::memset(mixer, 0, sizeof *mixer);
    mixer->armed = armed;
    mixer->gain = 1.0f;
    mixer->backoff = 1;
}

// Computes one stereo sample from the current voice state, without echo, at 16-bit scale. A null
// mixer or dsp yields silence.
void shadow_mix_voices(ShadowMixer* mixer, const SDsp* dsp, float* out_left, float* out_right) {
    float left = 0, right = 0;
    if (mixer && dsp) {
        for (const SDspVoice& v : dsp->voices) {
            float x;
            if (v.noise_on) {
                x = float(dsp->noise);
            } else {
                // Three-point cubic through samples i+1 .. i+3 (the Gaussian window's middle
                // three), at 15-bit scale like the hardware voice path.
                uint32_t i = v.position >> 12;
                float t = float((v.position >> 4) & 255) / 256.0f;
                // The index i is at most 15, so i + 3 reaches at most 18, the last entry of
                // samples.
                float a = v.samples[i + 1], b = v.samples[i + 2], c = v.samples[i + 3];
                x = 0.25f * (2 * b + (c - a) * t + (2 * a - 5 * b + 3 * c) * t * t +
                             (3 * b - a - 2 * c) * t * t * t);
            }
            // For example, x = 8000 with envelope 1024 gives 4000; voice volume 64 keeps 4000, and
            // main volume 64 with gain 1 halves it to 2000.
            float level = x * (float(v.envelope) / 2048.0f);
            left += level * (float(v.vol_l) / 64.0f);
            right += level * (float(v.vol_r) / 64.0f);
        }
        left *= float(dsp->main_vol_l) / 128.0f * mixer->gain;
        right *= float(dsp->main_vol_r) / 128.0f * mixer->gain;
    }
    if (out_left) *out_left = left;
    if (out_right) *out_right = right;
}

// Call once per sample. It returns true only on the sample that completes a window, and only if
// the hardware was loud enough; otherwise the outputs are not written.
bool shadow_measure_window(ShadowMixer* m, float hw_left, float hw_right, float shadow_left,
                           float shadow_right, float* correlation, float* level_ratio) {
    if (!m) return false;
    const float in[4] = {hw_left, hw_right, shadow_left, shadow_right};
    // Rectifying and smoothing compares loudness envelopes rather than waveforms, so small phase
    // differences between the two mixes matter little. The followers carry over from window to
    // window.
    for (int k = 0; k < 4; ++k) m->follow[k] += (std::fabs(in[k]) - m->follow[k]) * kFollowRate;

    if (++m->decimate < kShadowDecimation) return false;
    m->decimate = 0;
    m->hw_window[m->window_fill] = {m->follow[0], m->follow[1]};
    m->shadow_window[m->window_fill] = {m->follow[2], m->follow[3]};
    if (++m->window_fill < kShadowWindowPoints) return false;
    // Reset before the level test, so a silent window is dropped whole and the next one starts
    // filling from entry 0.
    m->window_fill = 0;

    double sums[4] = {};
    for (uint32_t n = 0; n < kShadowWindowPoints; ++n) {
        sums[0] += m->hw_window[n].left;
        sums[1] += m->hw_window[n].right;
        sums[2] += m->shadow_window[n].left;
        sums[3] += m->shadow_window[n].right;
    }
    double hw_level = (sums[0] + sums[1]) / 2 / kShadowWindowPoints;
    double shadow_level = (sums[2] + sums[3]) / 2 / kShadowWindowPoints;
    // Also keeps the ratio below from dividing by zero. A ratio above 1 means the shadow is
    // louder.
    if (hw_level < kSilentLevel) return false;
    if (level_ratio) *level_ratio = float(shadow_level / hw_level);
    if (correlation) *correlation = float(window_correlation(m));
    return true;
}

// Turns each finished window into at most one step of the engage/degrade state. Calibration
// windows return early and leave that state alone, except that a successful calibration clears
// bad_count.
int shadow_update_verdict(ShadowMixer* m, float hw_left, float hw_right, float shadow_left,
                          float shadow_right) {
    float g = 0, r = 0;
    if (!shadow_measure_window(m, hw_left, hw_right, shadow_left, shadow_right, &g, &r))
        return kShadowNoVerdict;

    // A steady level offset (a driver mixing its voices hotter or cooler than the hardware
    // path assumes) is calibrated away once, from three windows that agree.
    if (!m->calibrated && g >= 0.7f && (r < 0.85f || r > 1.15f) && r >= 0.2f && r <= 5.0f &&
        m->cal_count < kShadowCalibrationWindows) {
        // Keeps the latest three ratios, so once three are in, each further window tries again
        // until they agree or the window limit is reached.
        m->cal_ratio[m->cal_count % 3] = r;
        ++m->cal_count;
        if (m->cal_count >= 3) {
            float mean = (m->cal_ratio[0] + m->cal_ratio[1] + m->cal_ratio[2]) / 3.0f;
            bool agree = true;
            for (float ratio : m->cal_ratio) agree = agree && std::fabs(ratio / mean - 1.0f) < 0.1f;
            if (agree) {
                // Ratios 1.9, 2.0 and 2.1 average 2.0 and lie within 10 percent of it, so a gain
                // of 1 becomes 0.5 and the next ratio should be near 1.
                float gain = m->gain / mean;
                // Even when the clamp bites, the result stays usable: a ratio of 5 wants gain 0.2,
                // gets 0.25, and leaves about 1.25, inside the good range below.
                m->gain = gain < 0.25f ? 0.25f : gain > 4.0f ? 4.0f : gain;
                m->calibrated = 1;
                m->bad_count = 0;
            }
        }
        return kShadowNoVerdict;
    }

    bool good = g >= 0.5f && r >= 0.55f && r <= 1.6f;
    if (m->engaged) {
        if (good) {
            // A good window takes back one bad one, so isolated misses are forgiven: bad, bad,
            // good, bad counts 1, 2, 1, 2 and stays engaged, while one more bad window reaches 3
            // and degrades.
            if (m->bad_count > 0) --m->bad_count;
        } else if (++m->bad_count > 2) {
            std::snprintf(m->message, sizeof m->message,
                          "shadow/canon correlation %.2f, level ratio %.2f (driver variant or "
                          "unsupported feature)",
                          double(g), double(r));
            m->engaged = 0;
            m->good_streak = 0;
            m->bad_count = 0;
            // Each degrade doubles the run of good windows needed to engage again, up to the cap.
            // Engaging does not lower it; only shadow_clear does.
            m->backoff = m->backoff * 2 < kShadowMaxBackoff ? m->backoff * 2 : kShadowMaxBackoff;
        }
    } else if (good) {
        if (++m->good_streak >= m->backoff) {
            m->engaged = 1;
            m->bad_count = 0;
        }
    } else {
        // The run must be unbroken, so one bad window starts the count over.
        m->good_streak = 0;
    }
    return good ? kShadowGoodWindow : kShadowBadWindow;
}

// Outputs the hardware sample unless the shadow is engaged. The comparison runs on every sample
// while armed, engaged or not, since that is how a divergence is noticed.
void shadow_process_sample(ShadowMixer* m, SDsp* dsp, int hw_left, int hw_right, int* out_left,
                           int* out_right) {
    int l = hw_left, r = hw_right;
    if (m && m->armed) {
        float sl = 0, sr = 0;
        shadow_mix_voices(m, dsp, &sl, &sr);
        constexpr float kUnit = 1.0f / 32768.0f;
        // Scaled to about -1..1, the range the level thresholds expect; kSilentLevel is then about
        // 65 in 16-bit units. The verdict acts through engaged, so it must run before that is
        // tested: a degrade returns to the hardware mix on this very sample.
        shadow_update_verdict(m, float(hw_left) * kUnit, float(hw_right) * kUnit, sl * kUnit,
                              sr * kUnit);
        if (m->message[0]) {
            log_info("shadow_mixer", "[audio] SNES S-DSP shadow DEGRADED: %s\n", m->message);
            // Emptying the message makes each degrade log once.
            m->message[0] = 0;
        }
        if (m->engaged) {
            // Truncate toward zero, then clamp to the 16-bit range.
            auto to16 = [](float v) {
                // The negated comparison also sends NaN to -32768, since converting NaN to int is
                // undefined.
                if (!(v > -32768.0f)) return -32768;
                if (v >= 32767.0f) return 32767;
                return int(v);
            };
            l = to16(sl);
            r = to16(sr);
        }
    }
    if (out_left) *out_left = l;
    if (out_right) *out_right = r;
}
