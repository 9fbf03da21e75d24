// The shadow mixer and the MSU-1 mix, until their owner lands sound/shadow_mixer.h and
// sound/msu1.h; weak stand-ins in pending_msu.cpp.
#pragma once

#include <cstdint>

struct ShadowMixer;
struct SDsp;

ShadowMixer* shadow_new();
void shadow_free(ShadowMixer* mixer);
void shadow_process_sample(ShadowMixer* mixer, SDsp* dsp, int hw_left, int hw_right,
                           int* out_left, int* out_right);
void msu1_mix_audio(int16_t* block, int frames);
