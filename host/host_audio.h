// The audio device and the audio lock.
//
// Everything that touches the sound unit (APU, S-DSP ring, MSU-1, sample voices) runs under
// the audio lock. The main thread takes it recursively (a per-thread depth); SDL's audio
// thread takes the mutex directly in the device callback. When the main thread's outermost
// release happens inside a paced guest frame (the thread's throttle flag), the runtime's host
// callback runs the back-pressure wait, which keeps emulation from running ahead of the
// sound card.
#pragma once

#include <cstdint>

// Safe to call before the mutex exists (then only the depth is counted): tests and tools
// that run the console without a host still nest the lock normally.
void host_audio_lock();
void host_audio_unlock();

// Creates and destroys the audio mutex (start-up and shutdown). False when SDL refuses.
bool host_audio_mutex_create();
void host_audio_mutex_destroy();

// Opens the default playback device (signed 16-bit, stereo, `rate` Hz), paused. False on
// failure with SDL's error logged. host_audio_close pauses and closes it.
// The rate the device is asked for with AudioFreq at `configured`: outside 11025..48000 Hz,
// 44100 Hz. The device is always 16-bit stereo.
int host_audio_request_rate(int configured);
bool host_audio_open(int rate);
void host_audio_close();
bool host_audio_device_open();
void host_audio_pause(bool paused);

// SDL's pull callback: fills `len` bytes on SDL's audio thread.
void host_audio_callback(void* context, uint8_t* stream, int len);
// The deferred wait: at most 250 ms in 1 ms steps while more than 4096 frames are pending.
void host_audio_backpressure(int thread_index);
// Drops the unsent block and restarts priming (after overlays, state loads and resets).
void host_audio_flush();
// Clamps Volume to 0..100 and recomputes the master gain.
void host_volume_update();
int host_audio_gain();

// The calling thread's throttle flag: set by the main loop around a paced guest frame while
// a device is open.
void host_audio_set_throttle(bool on);
int host_audio_depth();

// Frames per device block for an output rate: 534 x rate / 32040, rounded to nearest.
int host_audio_frames_per_block(int rate);

// Where the callback and the wait read the S-DSP output ring. The default reads the running
// console; tests install their own.
struct HostAudioRingOps {
    bool (*has_sound)();
    uint32_t (*pending)();                          // frames written and not yet read
    uint32_t (*read_index)();                       // free-running read index
    void (*mix)(int16_t* block, int frames, int channels);   // the runtime's output mix
    void (*underrun)(uint32_t pending, int frames);           // statistics hook
    // The free-running write index, moved by the main thread only. Without it every wait
    // takes the lock and reads the pending count.
    uint32_t (*write_index)();
};
void host_audio_set_ring_ops(const HostAudioRingOps* ops);   // nullptr restores the default
// The wait skips the locked read while the ring's write index and the console's reset and
// state-load count stay where they were when it last found room. Forgetting that makes the
// next wait read the ring again: done on a flush, a device open or close, new ring
// operations and the run record's reset.
void host_audio_forget_room();
// What the audio side holds, given back before the run record forgets it: the device closed,
// the lock's mutex destroyed, the calling thread's lock nesting and throttle cleared.
void host_audio_release();
bool host_audio_primed();
