#include "runtime/bridge_console.h"

#include "runtime/bridge_pending_console.h"
#include "runtime/bridge_pending_host.h"

namespace {

// The real console. Until the console's record is reachable from here, every answer is that
// of a machine without a console: nothing to catch up, no interrupt sources, no cartridge.
Snes* snes() { return runtime_snes(); }

bool real_present() { return snes() != nullptr; }
bool real_has_apu() { return false; }
int real_cart_kind() { return -1; }
bool real_sa1_chip_present() { return false; }
const uint8_t* real_cart_rom_pointer(uint32_t) { return nullptr; }
uint64_t real_master_clock() { return 0; }
void real_catch_up(uint64_t target) {
    if (Snes* s = snes()) snes_catch_up(s, target);
}
void real_cart_catch_up(uint64_t) {}
void real_advance(uint32_t cycles) {
    if (Snes* s = snes()) snes_advance(s, cycles);
}
uint32_t real_cycles_until_line(int line) { return snes_cycles_until_line(snes(), line); }
uint32_t real_cycles_until_irq() { return snes_cycles_until_irq(snes()); }
uint8_t real_bus_read(uint32_t address) { return snes() ? snes_read(snes(), address) : 0; }
void real_apply_refresh_cycles() { runtime_apply_refresh_cycles(); }
void real_reset_refresh_anchor() { runtime_reset_refresh_anchor(); }
bool real_false() { return false; }
void real_set_in_nmi(bool) {}
uint16_t real_vtime() { return 0x1FF; }
void real_set_line_work_enabled(bool on) {
    if (Snes* s = snes()) snes_set_line_work_enabled(s, on);
}
void real_set_irq_events_enabled(bool on) {
    if (Snes* s = snes()) snes_set_irq_events_enabled(s, on);
}
void real_frame_begin(bool) {}
void real_draw_frame() {}
void real_apu_add_debt(double) {}
void real_apu_set_last_cpu_sync(uint64_t) {}
void real_apu_catch_up() {
    if (Snes* s = snes()) snes_catch_up_apu(s);
}
void real_apu_sync_for_port_access() { runtime_apu_sync_for_port_access(); }
int32_t real_frame_number() { return (int32_t)runtime_frame_counter(); }

const BridgeConsole kRealConsole = {
    real_present,
    real_has_apu,
    real_cart_kind,
    real_sa1_chip_present,
    real_cart_rom_pointer,
    real_master_clock,
    real_catch_up,
    real_cart_catch_up,
    real_advance,
    real_cycles_until_line,
    real_cycles_until_irq,
    real_bus_read,
    real_apply_refresh_cycles,
    real_reset_refresh_anchor,
    real_false,   // irq_line
    real_false,   // coprocessor_irq
    real_false,   // nmi_enabled
    real_set_in_nmi,
    real_false,   // virq_enabled
    real_vtime,
    real_set_line_work_enabled,
    real_set_irq_events_enabled,
    real_frame_begin,
    real_draw_frame,
    real_false,   // frame_sync_active
    real_false,   // audio_clocked
    real_false,   // apu_synced_to_guest
    real_apu_add_debt,
    real_apu_set_last_cpu_sync,
    real_apu_catch_up,
    real_apu_sync_for_port_access,
    host_audio_lock,
    host_audio_unlock,
    real_frame_number,
};

const BridgeConsole* g_console = &kRealConsole;

}  // namespace

const BridgeConsole* bridge_console() { return g_console; }
const BridgeConsole* bridge_console_real() { return &kRealConsole; }
const BridgeConsole* bridge_console_install(const BridgeConsole* table) {
    const BridgeConsole* previous = g_console;
    g_console = table ? table : &kRealConsole;
    return previous;
}
