// AudioRun: the state host_audio.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <SDL.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// host_audio.cpp: the audio device, the lock's mutex and the block the device callback plays
// from. SDL's audio thread reads it inside the callback, under the mutex. The lock's nesting
// depth and throttle flag are the calling thread's own and stay beside the record.
struct AudioRun {
    SDL_mutex* mutex = nullptr;
    SDL_AudioDeviceID device = 0;
    int channels = 2;
    int frames_per_block = 0;
    std::vector<int16_t> block;
    size_t block_read = 0;   // bytes
    size_t block_end = 0;    // bytes
    bool primed = false;
    std::vector<uint8_t> scratch;
    std::atomic<bool> first_callback{false};
    int gain = 128;
};
AudioRun& audio_run();   // the run record's, host_run().audio
