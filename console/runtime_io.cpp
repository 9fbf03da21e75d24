// I/O register dispatch for generated code and the interpreter: CPU, PPU and APU-port
// reads and writes with the console caught up first, and the APU-port hooks.
#include "console/runtime_io.h"

#include <cstdio>

#include "console/runtime_apu.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/machine.h"
#include "console/ppu.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "coprocessors/cx4.h"
#include "coprocessors/sa1.h"
#include "base/base_hooks.h"
#include "runtime/bridge_bus.h"
#include "runtime/cpu_bus.h"
#include "runtime/recomp_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/interp65816.h"
#include "runtime/interp_bridge.h"
#include "base/switches.h"
#include "sound/apu.h"
#include "sound/apu_log.h"
#include "sound/msu1.h"
#include "base/log.h"

namespace {
constexpr int kMaxApuHooks = 8;
ApuPortWriteHook g_write_hooks[kMaxApuHooks];
int g_write_hook_count = 0;
ApuPortReadFilter g_read_filters[kMaxApuHooks];
int g_read_filter_count = 0;
EnvSwitch g_offrails_stderr{"VELKOR_OFFRAILS_STDERR"};

// The SA-1's register and I-RAM windows, on an SA-1 cartridge with its chip.
inline bool sa1_window(const Cart* cart, uint16_t address) {
    return cart && cart->kind == CART_SA1 && cart->sa1 &&
           ((address >= 0x2200 && address <= 0x23FF) || (address >= 0x3000 && address <= 0x37FF));
}
inline void catch_up(Snes* s, const CpuState* cpu) { snes_catch_up(s, cpu->master); }

// The APU port write after the mod runtime's filter: hooks, lock, touch budget, log, then
// queue at the guest APU time (frame sync) or write at once.
void apu_port_write_core(Machine* m, Snes* s, uint16_t address, uint8_t value) {
    bool consumed = false;
    for (int i = 0; i < g_write_hook_count; i++)
        if (g_write_hooks[i](address, value)) consumed = true;
    if (consumed) return;
    base_audio_lock();
    bool sync = runtime_frame_sync_active(m);
    if (!sync) {
        runtime_apu_touch_budget(m);
        snes_catch_up_apu(s);
    }
    apulog_cpu_write(uint8_t(address & 3), value);
    Apu* apu = s ? s->apu : nullptr;
    uint8_t port = uint8_t(address & 3);
    if (sync) {
        while (!apu_queue_port_write(apu, port, value, runtime_guest_apu_time(m))) apu_cycle(apu);
    } else {
        apu_write_port_now(apu, port, value);
    }
    base_audio_unlock();
}

// $4210, $4211 and $4212 drive only some of their bits ($4210: 7 and 0-3, $4211: 7, $4212: 7,
// 6 and 0); the others read back as the last byte on the data bus. The interpreter fetches
// operands over the bus, so for it that byte is `open_bus`; a generated body fetched nothing,
// and the absolute operand it stands for would have left the address's high byte there.
uint8_t status_register_read(Snes* s, uint16_t address, uint8_t open_bus) {
    static const uint8_t kUndriven[3] = {0x70, 0x7F, 0x3E};
    const uint8_t undriven = kUndriven[address - 0x4210];
    const uint8_t bus = bridge_interpreter_running() ? open_bus : uint8_t(address >> 8);
    return uint8_t((snes_read_cpu_register(s, address) & ~undriven) | (bus & undriven));
}
}  // namespace

uint8_t runtime_last_hdmaen(const Machine* m) { return m->io.last_hdmaen; }
void runtime_set_last_hdmaen(Machine* m, uint8_t value) { m->io.last_hdmaen = value; }
uint8_t runtime_fastrom(const Machine* m) { return m->io.fastrom; }

bool runtime_add_apu_port_write_hook(ApuPortWriteHook hook) {
    if (!hook || g_write_hook_count >= kMaxApuHooks) return false;
    g_write_hooks[g_write_hook_count++] = hook;
    return true;
}
bool runtime_add_apu_port_read_filter(ApuPortReadFilter filter) {
    if (!filter || g_read_filter_count >= kMaxApuHooks) return false;
    g_read_filters[g_read_filter_count++] = filter;
    return true;
}
void runtime_clear_apu_port_hooks() { g_write_hook_count = g_read_filter_count = 0; }

uint8_t runtime_filter_apu_port_read(uint16_t address, uint8_t value) {
    uint8_t buffer = value;
    for (int i = 0; i < g_read_filter_count; i++)
        if (g_read_filters[i](address, &buffer)) break;
    return buffer;
}

uint8_t runtime_io_read8(Machine* m, uint16_t address, uint8_t open_bus) {
    Snes* s = m->console;
    if (!s) return open_bus;
    Cart* cart = s->cart;
    // Coprocessor windows (SA-1 $2200-$23FF/$3000-$37FF, SuperFX $3000-$32FF, S-DD1
    // $4800-$4807) answer only with their chip present.
    if (sa1_window(cart, address)) {
        cart_sa1_meet(cart, Sa1Meeting::kAccess, address, bridge_bus_clock());
        return sa1_cpu_read(cart->sa1, 0, address, open_bus);
    }
    if (address >= 0x2000 && address <= 0x2007) return msu1_is_active() ? msu1_read(address) : open_bus;
    if (address == 0x2137) {
        catch_up(s, m->cpu);
        return ppu_read_reg(s->ppu, 0x37);
    }
    if (cart && cart->kind == CART_SUPERFX && address >= 0x3000 && address <= 0x32FF && cart->superfx) {
        cart_catch_up(cart, m->cpu->master);
        return cart_read(cart, 0, address);
    }
    if (address >= 0x2100 && address <= 0x213F) return ppu_read_reg(s->ppu, uint8_t(address));
    if (address >= 0x2140 && address <= 0x217F) return snes_read(s, address);
    if (address == 0x2180) return snes_read_bbus(s, 0x80);
    if (address == 0x4016 || address == 0x4017) return snes_read_cpu_register(s, address);
    if (address >= 0x4210 && address <= 0x4212) return status_register_read(s, address, open_bus);
    if (address >= 0x4200 && address <= 0x421F) return snes_read_cpu_register(s, address);
    if (address >= 0x4300 && address <= 0x437F) return dma_read_reg(s->dma, address);
    if (address >= 0x4800 && address <= 0x4807 && cart && cart->kind == CART_SDD1 && cart->sdd1) {
        cart_catch_up(cart, m->cpu->master);
        return cart_read(cart, 0, address);
    }
    return open_bus;
}

uint16_t runtime_io_read16(Machine* m, uint16_t address) {
    CpuState* cpu = m->cpu;
    if (address >= 0x2140 && address <= 0x217F) {
        Apu* apu = m->console ? m->console->apu : nullptr;
        base_audio_lock();
        runtime_apu_sync_for_port_access(m);
        uint8_t lo = apu ? apu->apu_to_cpu[address & 3] : 0;
        uint8_t hi = apu ? apu->apu_to_cpu[(address + 1) & 3] : 0;
        base_audio_unlock();
        lo = runtime_filter_apu_port_read(address, lo);
        hi = runtime_filter_apu_port_read(uint16_t(address + 1), hi);
        cpu->open_bus = hi;
        return uint16_t(lo | hi << 8);
    }
    uint8_t lo = runtime_io_read8(m, address, cpu->open_bus);
    uint8_t hi = runtime_io_read8(m, uint16_t(address + 1), lo);
    cpu->open_bus = hi;
    return uint16_t(lo | hi << 8);
}

void runtime_io_write8(Machine* m, uint16_t address, uint8_t value) {
    Snes* s = m->console;
    if (!s) return;
    catch_up(s, m->cpu);
    Cart* cart = s->cart;
    if (sa1_window(cart, address)) {
        cart_write(cart, 0, address, value);   // the chip's meeting with the access
        return;
    }
    if (address >= 0x2000 && address <= 0x2007) {
        if (msu1_is_active()) msu1_write(address, value);
        return;
    }
    if (cart && cart->kind == CART_SUPERFX && address >= 0x3000 && address <= 0x32FF && cart->superfx) {
        cart_catch_up(cart, m->cpu->master);
        cart_write(cart, 0, address, value);
        return;
    }
    if (address >= 0x2100 && address <= 0x213F) {
        ppu_write_reg(s->ppu, uint8_t(address), value);
        return;
    }
    if (address >= 0x2140 && address <= 0x217F) {
        if (runtime_mod_filter_apu_write(address, value)) return;
        apu_port_write_core(m, s, address, value);
        return;
    }
    if (address >= 0x2180 && address <= 0x2183) {
        snes_write_bbus(s, uint8_t(address), value);
        return;
    }
    // The strobe reaches the controller ports from generated code too, so programs that read
    // the pads by hand through $4016/$4017 latch them.
    if (address == 0x4016) {
        snes_write_cpu_register(s, address, value);
        return;
    }
    if (address >= 0x4200 && address <= 0x421F) {
        if (address == 0x420C) m->io.last_hdmaen = value;
        if (address == 0x420D) {
            m->io.fastrom = value & 1;
            cpu_fastrom = value & 1;
        }
        snes_write_cpu_register(s, address, value);
        return;
    }
    if (address >= 0x4300 && address <= 0x437F) {
        dma_write_reg(s->dma, address, value);
        return;
    }
    if (address >= 0x4800 && address <= 0x4807 && cart && cart->kind == CART_SDD1) {
        cart_catch_up(cart, m->cpu->master);
        cart_write(cart, 0, address, value);
    }
}

// Reached from the console's B bus, which is handed only the console: its sync is the machine's
// whose console it is.
void runtime_apu_port_write(Snes* s, uint16_t address, uint8_t value) {
    apu_port_write_core(s->machine, s, address, value);
}

void runtime_io_write16(Machine* m, uint16_t address, uint16_t value) {
    if (address >= 0x2140 && address <= 0x217F) {
        // The higher port changes first, as the APU sees it on the console.
        runtime_io_write8(m, uint16_t(address + 1), uint8_t(value >> 8));
        runtime_io_write8(m, address, uint8_t(value));
        return;
    }
    // Everything else, $2118 included, is two byte writes through the register path, so
    // VMAIN's address remap and increment rule apply to word stores as to byte stores.
    runtime_io_write8(m, address, uint8_t(value));
    runtime_io_write8(m, uint16_t(address + 1), uint8_t(value >> 8));
}

const uint8_t* runtime_offrails_rom_pointer(Machine* m, uint32_t address) {
    Cart* cart = m->console ? m->console->cart : nullptr;
    uint8_t bank = uint8_t(address >> 16);
    uint16_t offset = uint16_t(address);
    // Generated code reading the CX4 window through a ROM pointer gets the data RAM itself.
    if (cart && cart->kind == CART_CX4 && cart->cx4 && offset >= 0x6000 && !(bank & 0x40))
        if (const uint8_t* ram = cx4_ram_pointer(cart->cx4, offset)) return ram;
    const uint8_t* p = cart_rom_pointer(cart, bank, offset);
    if (p && bank != 0x7E && bank != 0x7F) return p;
    if (bool& reported = m->io.offrails_reported; !reported) {
        reported = true;
        const char* v = env_switch_value(&g_offrails_stderr);
        if (v && v[0] && v[0] != '0') {
            log_debug("runtime_io", "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
                      address & 0xFFFFFF, m->cpu->PB, m->cpu->DB, m->cpu->S, recomp_current_function(),
                      interp_current_opcode_address & 0xFFFFFF);
        }
    }
    if (p) return p;
    if (cart && cart->rom) return cart->rom;
    // Two bytes: a word read takes the byte after the pointer too.
    static const uint8_t empty_rom[2] = {0, 0};
    return empty_rom;
}
