// Weak stand-ins for the sound area until it lands: no APU runs, the ports read 0 and the
// APU block of a save state is carried as opaque bytes of its fixed size.
#include "console/pending_sound.h"

#include <cstdlib>

#include "services/savestate_stream.h"

#define WEAK __attribute__((weak))

namespace {
// A save state carries image alone; to_cpu lies after it and is left out.
struct StandInApu {
    uint8_t image[kApuStateSize];
    uint8_t to_cpu[4];
};
uint64_t g_last_target;
bool g_sync_active;
}

WEAK Apu* apu_new() { return reinterpret_cast<Apu*>(std::calloc(1, sizeof(StandInApu))); }
WEAK void apu_reset(Apu*) {}
WEAK void apu_serialize(Apu* apu, StateStream* stream) {
    if (apu) state_transfer(stream, reinterpret_cast<StandInApu*>(apu)->image, kApuStateSize);
}
// The mask wraps the port into the four bytes: port 5 reads entry 1. A null APU reads 0.
WEAK uint8_t apu_port_to_cpu(const Apu* apu, int port) {
    return apu ? reinterpret_cast<const StandInApu*>(apu)->to_cpu[port & 3] : 0;
}
WEAK void apu_write_port_now(Apu*, int, uint8_t) {}
// Drops the byte but reports it queued, so a caller never sees a full queue.
WEAK bool apu_queue_port_write(Apu*, int, uint8_t, uint64_t) { return true; }
WEAK void apu_cycle(Apu*) {}
WEAK void apu_set_ring_mute(Apu*, uint8_t) {}
WEAK void apulog_cpu_read(uint16_t, uint8_t) {}
WEAK void apulog_cpu_write(uint16_t, uint8_t) {}
WEAK void apulog_set_hv_source(ApulogHvSource) {}
WEAK bool runtime_frame_sync_active() { return g_sync_active; }
WEAK uint64_t runtime_guest_apu_time() { return 0; }
WEAK bool runtime_apu_catch_up(uint64_t) { return true; }
WEAK void runtime_apu_sync_for_port_access() {}
WEAK void runtime_apu_touch_budget() {}
WEAK void snes_catch_up_apu(Snes*) {}
WEAK bool runtime_audio_clock_enabled() { return false; }
// Sync counts as active from the first frame begun until runtime_apu_reset_sync.
WEAK void runtime_apu_begin_frame(uint64_t) { g_sync_active = true; }
// The target depends on the frame counter alone: frame 2 gives 34176. Widening before the multiply
// matters, as a 32-bit product would wrap from frame 251345.
WEAK uint64_t runtime_apu_frame_end_target(uint64_t, uint32_t frame_counter) {
    g_last_target = uint64_t(frame_counter) * 17088;
    return g_last_target;
}
// Ends the active state that runtime_apu_begin_frame set, so sync reads inactive until the next
// frame begins.
WEAK void runtime_apu_reset_sync(uint64_t) {
    g_sync_active = false;
    g_last_target = 0;
}
WEAK void runtime_audio_reset_output() {}
WEAK void sfx_clear_voices() {}
WEAK void msu1_init() {}
WEAK bool msu1_is_active() { return false; }
WEAK uint8_t msu1_read(uint16_t) { return 0; }
WEAK void msu1_write(uint16_t, uint8_t) {}
