// The shadow mixer: an optional second mix of the eight S-DSP voices in floating point with a
// smoother three-point interpolation in place of the Gaussian one. It runs beside the hardware
// mix on every sample, keeps measuring how closely its level envelope follows the hardware
// one, and replaces the hardware pair only while the two agree. On divergence it falls back,
// reports it once, and needs a longer run of good windows before it engages again.
//
// Measuring: four envelope followers (hardware L/R, shadow L/R) are sampled every 64th
// sample into windows of 1024 points (65536 samples, about two seconds). Each full window
// gives a level ratio (shadow / hardware) and a correlation (the best Pearson correlation of
// the hardware and shadow series over shadow lags of 0-56 points).
//
// Switched on by VELKOR_AUDIO_SHADOW: on unless unset or exactly "0". Owned by its SDsp; not
// part of any save state.
#pragma once

#include <cstdint>

struct SDsp;

constexpr uint32_t kShadowWindowPoints = 1024;
constexpr uint32_t kShadowDecimation = 64;     // samples per stored point
constexpr uint32_t kShadowMaxLag = 56;         // points; lags 0, 2, ..., 56
constexpr uint32_t kShadowMaxBackoff = 16;
constexpr uint32_t kShadowCalibrationWindows = 6;
constexpr uint32_t kShadowMessageSize = 160;

struct ShadowPoint {
    float left, right;
};

struct ShadowMixer {
    float follow[4];                              // hw L, hw R, shadow L, shadow R magnitudes
    ShadowPoint hw_window[kShadowWindowPoints];
    ShadowPoint shadow_window[kShadowWindowPoints];
    uint32_t window_fill;                         // points stored in the current window
    uint32_t decimate;                            // samples since the last stored point
    uint32_t bad_count;                           // bad windows while engaged, net of good ones
    float gain;                                   // output gain of the shadow mix
    uint8_t calibrated;                           // the one-time gain calibration is done
    float cal_ratio[3];
    uint32_t cal_count;                           // calibration windows taken (at most 6)
    uint8_t engaged;                              // the shadow pair replaces the hardware pair
    uint32_t backoff;                             // good windows needed to engage: 1, 2, 4 .. 16
    uint32_t good_streak;                         // consecutive good windows while disengaged
    char message[kShadowMessageSize];             // pending degradation text
    uint32_t armed;                               // 1 once made
};

// Verdicts of shadow_update_verdict.
enum : int { kShadowNoVerdict = 0, kShadowGoodWindow = 1, kShadowBadWindow = 2 };

// Null unless VELKOR_AUDIO_SHADOW switches it on (or when memory runs out); otherwise a
// cleared, armed record, announced on standard error.
ShadowMixer* shadow_new();
void shadow_free(ShadowMixer* mixer);
// Every field 0 except `armed`; gain 1.0, backoff 1.
void shadow_clear(ShadowMixer* mixer);
// Per sample, after the main volume: out = the hardware pair, or the shadow pair while engaged.
void shadow_process_sample(ShadowMixer* mixer, SDsp* dsp, int hw_left, int hw_right,
                           int* out_left, int* out_right);
// The float re-mix of the voices as the last voice steps left them (16-bit scale).
void shadow_mix_voices(ShadowMixer* mixer, const SDsp* dsp, float* out_left, float* out_right);
// Feeds the followers (inputs at unit scale); true with a correlation and level ratio when a
// window completed with an audible hardware level.
bool shadow_measure_window(ShadowMixer* mixer, float hw_left, float hw_right, float shadow_left,
                           float shadow_right, float* correlation, float* level_ratio);
// Measures, then calibrates or decides: kShadowNoVerdict, kShadowGoodWindow or kShadowBadWindow.
int shadow_update_verdict(ShadowMixer* mixer, float hw_left, float hw_right, float shadow_left,
                          float shadow_right);
