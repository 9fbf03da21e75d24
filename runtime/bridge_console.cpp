// The table through which the bridge and the frame driver reach the console: the one in use,
// the console's own (attached when a console is made) and the answers of a machine without one.
#include "runtime/bridge_console.h"

#include "base/base_hooks.h"

// One audio lock serves every console: the base layer's.
void bridge_audio_lock(void*) { base_audio_lock(); }
void bridge_audio_unlock(void*) { base_audio_unlock(); }

namespace {

// A machine without a console: nothing to catch up, no interrupt sources, no cartridge.
bool none_present(void*) { return false; }
bool none_has_apu(void*) { return false; }
int none_cart_kind(void*) { return -1; }
bool none_sa1_chip_present(void*) { return false; }
const uint8_t* none_cart_rom_pointer(void*, uint32_t) { return nullptr; }
uint64_t none_master_clock(void*) { return 0; }
void none_catch_up(void*, uint64_t) {}
void none_advance(void*, uint32_t) {}
uint32_t none_cycles_until_line(void*, int) { return 0; }
uint32_t none_cycles_until_irq(void*) { return 0; }
uint8_t none_bus_read(void*, uint32_t) { return 0; }
void none_nothing(void*) {}
bool none_false(void*) { return false; }
void none_set_flag(void*, bool) {}
uint16_t none_vtime(void*) { return 0x1FF; }
// No APU to run; the lock is taken and given back all the same, as around any APU catch-up.
void none_apu_run_owed(void* context, uint64_t, uint64_t) {
    bridge_audio_lock(context);
    bridge_audio_unlock(context);
}
int32_t none_frame_number(void*) { return 0; }

const BridgeConsole kNoConsole = {
    none_present,
    none_has_apu,
    none_cart_kind,
    none_sa1_chip_present,
    none_cart_rom_pointer,
    none_master_clock,
    none_catch_up,
    none_catch_up,
    none_advance,
    none_cycles_until_line,
    none_cycles_until_irq,
    none_bus_read,
    none_nothing,
    none_nothing,
    none_false,
    none_false,
    none_false,
    none_set_flag,
    none_false,
    none_vtime,
    none_set_flag,
    none_set_flag,
    none_set_flag,
    none_nothing,
    none_false,
    none_false,
    none_apu_run_owed,
    none_nothing,
    bridge_audio_lock,
    bridge_audio_unlock,
    none_frame_number,
    nullptr,   // no S-DD1: the bank registers read as $FF
    nullptr,   // no cartridge: no ROM page table
    nullptr,   // nothing to catch up
    nullptr,
    nullptr,   // the catch-up's lock is taken and given back all the same
    nullptr,
    nullptr,
    nullptr,
};

const BridgeConsole* g_real = &kNoConsole;
const BridgeConsole* g_console = &kNoConsole;

}  // namespace

const BridgeConsole* bridge_console() { return g_console; }
int32_t bridge_frame_number() { return g_console->frame_number(g_console->context); }
const BridgeConsole* bridge_console_real() { return g_real; }
const BridgeConsole* bridge_console_install(const BridgeConsole* table) {
    const BridgeConsole* previous = g_console;
    g_console = table ? table : g_real;
    return previous;
}

void bridge_console_attach(const BridgeConsole* table) {
    const BridgeConsole* real = table ? table : &kNoConsole;
    if (g_console == g_real) g_console = real;
    g_real = real;
}
