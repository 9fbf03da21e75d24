#include "sound/pending_msu.h"

// Without the shadow mixer the hardware pair stands; without the MSU-1 nothing is added.
__attribute__((weak)) ShadowMixer* shadow_new() { return nullptr; }
__attribute__((weak)) void shadow_free(ShadowMixer*) {}
__attribute__((weak)) void shadow_process_sample(ShadowMixer*, SDsp*, int hw_left, int hw_right,
                                                 int* out_left, int* out_right) {
    *out_left = hw_left;
    *out_right = hw_right;
}
__attribute__((weak)) void msu1_mix_audio(int16_t*, int) {}
