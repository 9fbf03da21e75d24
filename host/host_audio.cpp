// The desktop audio device: the lock shared with the mixer, block refill from the DSP
// ring, throttling and back-pressure on the emulation thread, and underrun counts.
#include "host/host_audio.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "console/machine.h"
#include "console/runtime_apu.h"
#include "console/runtime_init.h"
#include "host/host_config.h"
#include "host/host_console_link.h"
#include "host/host_clock.h"
#include "host/host_limits.h"
#include "host/host_audio_run.h"
#include "services/host_log.h"
#include "sound/apu.h"
#include "sound/apu_log.h"
#include "sound/sdsp.h"
#include "base/log.h"

namespace {

struct AudioThreadState {
    int32_t depth = 0;
    bool throttle = false;
    bool gave_up = false;
    uint32_t last_read_index = 0;
    // The ring's write index and the console's reset-and-load count at the last wait that
    // found room. Only this thread writes into the ring, so while neither has moved the
    // pending count can only have fallen since, and the wait would find room again.
    bool room_known = false;
    uint32_t room_write_index = 0;
    uint64_t room_loads = 0;
};
thread_local AudioThreadState t_audio;

// The audio thread may still be inside the callback when a fatal error ends the process
// through exit(): the buffers the callback reads live in the run record, which is never
// destroyed, so exit's destructors cannot free them from under it.

// The running console's S-DSP output ring; none before the start-up made the console.
SDsp* console_dsp() { return host_console_dsp(); }
bool default_has_sound() { return console_dsp() != nullptr; }
uint32_t default_pending() { return sdsp_ring_available(console_dsp()); }
uint32_t default_read_index() {
    SDsp* dsp = console_dsp();
    return dsp ? dsp->ring_read : 0;
}
uint32_t default_write_index() { return sdsp_ring_write_index(console_dsp()); }
void default_mix(int16_t* block, int frames, int channels) { runtime_audio_mix(machine(), block, frames, channels); }
void default_underrun(uint32_t pending, int frames) {
    audio_stats_underrun(pending, frames > 0 ? uint32_t(frames) : 0);
}
// The runtime's host callback has no arguments; the wait runs on the calling thread.
void backpressure_on_this_thread() { host_audio_backpressure(0); }

const HostAudioRingOps kDefaultRing = {default_has_sound, default_pending,  default_read_index,
                                       default_mix,       default_underrun, default_write_index};
const HostAudioRingOps* g_ring = &kDefaultRing;

void mutex_lock() {
    if (SDL_mutex* mutex = audio_run().mutex) SDL_LockMutex(mutex);
}
void mutex_unlock() {
    if (SDL_mutex* mutex = audio_run().mutex) SDL_UnlockMutex(mutex);
}

void refill_block(AudioRun& a) {
    uint32_t pending = g_ring->pending();
    int samples = a.frames_per_block * a.channels;
    if (a.primed || pending > kAudioPrimeFrames) {
        a.primed = true;
        g_ring->mix(a.block.data(), a.frames_per_block, a.channels);
    } else {
        std::fill(a.block.begin(), a.block.begin() + samples, int16_t{0});
        g_ring->underrun(pending, a.frames_per_block);
    }
    a.block_read = 0;
    a.block_end = static_cast<size_t>(samples) * sizeof(int16_t);
}

}  // namespace

int host_audio_frames_per_block(int rate) { return (rate * 534 + 16020) / 32040; }

void host_audio_lock() {
    mutex_lock();
    ++t_audio.depth;
}

void host_audio_unlock() {
    --t_audio.depth;
    mutex_unlock();
    if (t_audio.depth == 0 && t_audio.throttle) runtime_run_host_callback();
}

int host_audio_depth() { return t_audio.depth; }
void host_audio_set_throttle(bool on) { t_audio.throttle = on; }

bool host_audio_mutex_create() {
    SDL_mutex*& mutex = audio_run().mutex;
    if (!mutex) mutex = SDL_CreateMutex();
    return mutex != nullptr;
}

void host_audio_mutex_destroy() {
    SDL_mutex*& mutex = audio_run().mutex;
    if (mutex) SDL_DestroyMutex(mutex);
    mutex = nullptr;
}

void host_audio_set_ring_ops(const HostAudioRingOps* ops) {
    g_ring = ops ? ops : &kDefaultRing;
    host_audio_forget_room();
}

void host_audio_forget_room() { t_audio.room_known = false; }

namespace {
// An empty, unprimed block for a stereo device at `rate`.
void reset_block(int rate) {
    AudioRun& a = audio_run();
    a.channels = 2;
    a.frames_per_block = host_audio_frames_per_block(rate);
    a.block.assign(static_cast<size_t>(a.frames_per_block) * a.channels, 0);
    a.block_read = a.block_end = 0;
    a.primed = false;
}
}  // namespace

void host_audio_release() {
    host_audio_close();
    host_audio_mutex_destroy();
    t_audio = AudioThreadState{};
}

bool host_audio_primed() { return audio_run().primed; }

void host_volume_update() {
    if (g_host_settings.volume < 0) g_host_settings.volume = 0;
    if (g_host_settings.volume > 100) g_host_settings.volume = 100;
    audio_run().gain = (g_host_settings.volume * 128 + 50) / 100;
}

int host_audio_gain() { return audio_run().gain; }

void host_audio_callback(void*, uint8_t* stream, int len) {
    if (len < 1 || !stream) return;
    AudioRun& a = audio_run();
    // SDL's buffer must always be filled: silence unless the mix below replaces it.
    if (a.scratch.size() < static_cast<size_t>(len)) a.scratch.resize(static_cast<size_t>(len));
    if (!a.first_callback.exchange(true)) host_log("first audio callback (len=%d)", len);

    mutex_lock();
    size_t produced = 0;
    size_t wanted = static_cast<size_t>(len);
    while (produced < wanted && a.frames_per_block > 0) {
        if (a.block_read >= a.block_end) refill_block(a);
        size_t chunk = std::min(wanted - produced, a.block_end - a.block_read);
        const uint8_t* source = reinterpret_cast<const uint8_t*>(a.block.data()) + a.block_read;
        if (a.gain == 128) {
            memcpy(a.scratch.data() + produced, source, chunk);
        } else {
            memset(a.scratch.data() + produced, 0, chunk);
            SDL_MixAudioFormat(a.scratch.data() + produced, source, AUDIO_S16LSB, static_cast<Uint32>(chunk), a.gain);
        }
        produced += chunk;
        a.block_read += chunk;
    }
    if (produced < wanted) memset(a.scratch.data() + produced, 0, wanted - produced);
    mutex_unlock();
    memcpy(stream, a.scratch.data(), wanted);
}

void host_audio_backpressure(int) {
    if (!t_audio.throttle) return;
    // Every outermost release of the audio lock makes a call, and between two S-DSP samples
    // nothing has been written: the ring then has at least the room the last call found, and
    // the call returns as it would (a ring gone returns at once too).
    uint32_t write_index = 0;
    uint64_t loads = 0;
    if (g_ring->write_index) {
        write_index = g_ring->write_index();
        loads = runtime_state_load_count();
        if (t_audio.room_known && write_index == t_audio.room_write_index && loads == t_audio.room_loads) return;
    }
    t_audio.room_known = false;
    if (!g_ring->has_sound()) return;
    // The clock is read once the ring is found too full: nearly every call finds room at once.
    bool timing = false;
    uint32_t start = 0;
    for (;;) {
        mutex_lock();
        ++t_audio.depth;
        uint32_t pending = g_ring->pending();
        --t_audio.depth;
        uint32_t read_index = g_ring->read_index();
        mutex_unlock();
        if (t_audio.depth == 0 && t_audio.throttle) runtime_run_host_callback();

        if (pending <= kAudioBackpressureFrames) {
            t_audio.gave_up = false;
            // The write index read before the lock is still the ring's: only this thread moves it.
            t_audio.room_known = g_ring->write_index != nullptr;
            t_audio.room_write_index = write_index;
            t_audio.room_loads = loads;
            return;
        }
        // After a time-out, wait again only once the audio thread has consumed something.
        if (t_audio.gave_up && read_index == t_audio.last_read_index) return;
        t_audio.gave_up = false;
        if (!timing) {
            timing = true;
            start = host_ticks_ms();
        }
        if (host_ticks_ms() - start > kAudioBackpressureGiveUpMs) {
            t_audio.gave_up = true;
            t_audio.last_read_index = read_index;
            return;
        }
        host_delay_ms(1);
    }
}

void host_audio_flush() {
    host_audio_forget_room();
    mutex_lock();
    audio_run().primed = false;
    audio_run().block_end = audio_run().block_read;
    mutex_unlock();
    if (t_audio.depth == 0 && t_audio.throttle) runtime_run_host_callback();
    // A pull device has no queue of its own to clear.
}

int host_audio_request_rate(int configured) { return configured < 11025 || configured > 48000 ? 44100 : configured; }

bool host_audio_open(int rate) {
    int count = SDL_GetNumAudioDevices(0);
    host_log("audio outputs: %d device(s)", count < 0 ? 0 : count);
    for (int i = 0; i < count && i < 8; ++i) host_log("audio output[%d]: %s", i, SDL_GetAudioDeviceName(i, 0));

    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = g_host_settings.audio_samples ? g_host_settings.audio_samples : 2048;
    want.callback = host_audio_callback;
    SDL_AudioDeviceID& device = audio_run().device;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0 || have.format != AUDIO_S16LSB || have.channels != 2) {
        if (device) SDL_CloseAudioDevice(device);
        device = 0;
        host_log("audio device open FAILED: %s", SDL_GetError());
        log_error("host_audio", "Failed to open audio device: %s\n", SDL_GetError());
        log_error("host_audio", "To run without sound, set EnableAudio = 0 in the [Sound] section of config.ini.\n");
        return false;
    }
    host_audio_forget_room();
    runtime_set_host_callback(backpressure_on_this_thread);
    runtime_set_output_rate(machine(), have.freq);
    mutex_lock();
    reset_block(have.freq);
    mutex_unlock();
    host_log("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", have.freq, rate,
             audio_run().channels, g_host_settings.audio_samples, audio_run().frames_per_block);
    return true;
}

void host_audio_close() {
    AudioRun& a = audio_run();
    host_audio_forget_room();
    if (!a.device) return;
    // Never while holding the audio lock: SDL's device lock is taken around our callback.
    SDL_PauseAudioDevice(a.device, 1);
    SDL_CloseAudioDevice(a.device);
    a.device = 0;
    a.block.clear();
    a.block.shrink_to_fit();
    a.frames_per_block = 0;
}

bool host_audio_device_open() { return audio_run().device != 0; }

void host_audio_pause(bool paused) {
    if (SDL_AudioDeviceID device = audio_run().device) SDL_PauseAudioDevice(device, paused ? 1 : 0);
}
