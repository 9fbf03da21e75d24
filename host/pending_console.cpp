// Weak stand-ins for the console runtime until it is on main: without a console nothing runs,
// nothing is drawn and no sound is produced.
#include "host/pending_console.h"

// Gives the linker neutral answers for calls that nothing else defines; a strong definition of the
// same function replaces the weak one. Start-up and frame calls report failure, the speed ratio
// stays at 1.0 and settings are dropped. The host callback is the exception: it is stored when
// registered and called from runtime_run_host_callback.
#define KESTRAVA_WEAK __attribute__((weak))

KESTRAVA_WEAK void runtime_set_game_info(const GameInfo*) {}
KESTRAVA_WEAK bool SnesInit(const uint8_t*, size_t) { return false; }
KESTRAVA_WEAK bool runtime_run_frame(uint32_t) { return false; }
KESTRAVA_WEAK void runtime_set_joypad(int, uint16_t) {}
KESTRAVA_WEAK uint64_t runtime_state_load_count() { return 0; }
KESTRAVA_WEAK void runtime_enable_audio_clock() {}
KESTRAVA_WEAK double runtime_audio_speed_ratio() { return 1.0; }
KESTRAVA_WEAK void runtime_set_output_rate(int) {}
// A null block or a count of zero or less writes nothing; otherwise the whole block becomes
// silence.
KESTRAVA_WEAK void runtime_audio_mix(int16_t* block, int frames, int channels) {
    for (int i = 0; block && i < frames * channels; ++i) block[i] = 0;
}
namespace {
void (*g_pending_host_callback)(int) = nullptr;
thread_local bool t_inside_host_callback = false;
}  // namespace
KESTRAVA_WEAK void runtime_set_host_callback(void (*callback)(int)) { g_pending_host_callback = callback; }
KESTRAVA_WEAK void runtime_run_host_callback() {
    // The flag is per thread: a callback that comes back here returns at once instead of
    // recursing.
    if (!g_pending_host_callback || t_inside_host_callback) return;
    t_inside_host_callback = true;
    g_pending_host_callback(0);
    t_inside_host_callback = false;
}
KESTRAVA_WEAK void runtime_console_reset(int) {}
KESTRAVA_WEAK int runtime_multitap_seats() { return 2; }
KESTRAVA_WEAK uint32_t runtime_frame_counter() { return 0; }
KESTRAVA_WEAK void ppu_begin_drawing(Ppu*, uint32_t*, int, int) {}
KESTRAVA_WEAK void ppu_set_extra_width(Ppu*, uint16_t) {}
KESTRAVA_WEAK void msu1_set_rom_path(const char*) {}
KESTRAVA_WEAK void audio_stats_underrun(uint32_t, int) {}
