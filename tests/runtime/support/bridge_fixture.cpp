// The bridge test fixture: the scripted console's clock, bus and cartridge callbacks, and
// reading the bridge_protocol test ROM from the build.
#include "bridge_fixture.h"

#include <cstring>

#include "platform/platform.h"
#include "runtime/dispatch.h"
#include "runtime/interp_bridge.h"
#include "runtime/runtime_machine.h"

// The console callbacks reach this through their context, while the ROM lookup and the bus
// operations use it directly, so there can be only one fake console at a time.
FakeConsole g_fake;
uint8_t g_test_wram[0x20000];

namespace {

// The scripted console the table was handed as its context.
FakeConsole* fake(void* context) { return static_cast<FakeConsole*>(context); }
bool f_present(void* context) { return fake(context)->present; }
bool f_false(void*) { return false; }
int f_cart_kind(void* context) { return fake(context)->present ? 1 : -1; }
// Maps an address to the LoROM image, 32 KB per bank: $01:8000 gives offset 0x8000, and $81:8000
// the same byte. Null means no ROM there: banks $7E and $7F, and the lower half of banks without
// bit $40. The check for an empty image also keeps the modulo from dividing by zero.
const uint8_t* rom_byte(uint32_t address) {
    if (g_fake.rom.empty()) return nullptr;
    uint8_t bank = (uint8_t)(address >> 16);
    uint16_t off = (uint16_t)address;
    if (bank == 0x7E || bank == 0x7F) return nullptr;
    if (!(bank & 0x40) && off < 0x8000) return nullptr;
    uint32_t offset = (((uint32_t)(bank & 0x7F) << 15) | (off & 0x7FFF)) % g_fake.rom.size();
    return &g_fake.rom[offset];
}
const uint8_t* f_rom_pointer(void*, uint32_t address) { return rom_byte(address); }
uint64_t f_master(void* context) { return fake(context)->master; }
// The clock jumps straight to the target; the counter lets a test see how often the bridge asked
// for it.
void f_catch_up(void* context, uint64_t target) {
    fake(context)->master = target;
    fake(context)->catch_ups++;
}
void f_cart_catch_up(void*, uint64_t) {}
void f_advance(void* context, uint32_t cycles) { fake(context)->master += cycles; }
uint32_t f_until_line(void* context, int) { return fake(context)->cycles_until_line; }
uint32_t f_until_irq(void* context) { return fake(context)->cycles_until_irq; }
uint8_t f_bus_read(void*, uint32_t address) {
    const uint8_t* p = rom_byte(address);
    return p ? *p : 0;
}
void f_nothing(void*) {}
bool f_irq_line(void* context) { return fake(context)->irq_line; }
bool f_nmi_enabled(void* context) { return fake(context)->nmi_enabled; }
// Only switching the flag on counts as an NMI entry; switching it off leaves no trace.
void f_set_in_nmi(void* context, bool on) {
    if (on) fake(context)->nmi_entries++;
}
uint16_t f_vtime(void* context) { return fake(context)->vtime; }
bool f_virq_enabled(void* context) { return fake(context)->virq_enabled; }
void f_bool(void*, bool) {}
void f_frame_begin(void* context, bool) { fake(context)->frame_begins++; }
void f_apu_run_owed(void*, uint64_t, uint64_t) {}
int32_t f_frame(void* context) { return fake(context)->frame; }

// The entries are matched by position, so their order must follow the members of BridgeConsole.
// Several share a signature, and swapping those would still compile. The last entry is the context
// the callbacks receive.
const BridgeConsole kFake = {
    f_present,  f_false,     f_cart_kind,  f_false,      f_rom_pointer, f_master,      f_catch_up,
    f_cart_catch_up, f_advance, f_until_line, f_until_irq, f_bus_read,  f_nothing,     f_nothing,
    f_irq_line, f_false,     f_nmi_enabled, f_set_in_nmi, f_virq_enabled, f_vtime,     f_bool,
    f_bool,     f_frame_begin, f_nothing,  f_false,      f_false,       f_apu_run_owed, f_nothing,
    f_nothing,  f_nothing,   f_frame,      nullptr,      nullptr,       nullptr,       nullptr,
    nullptr,    nullptr,     nullptr,       nullptr,       &g_fake,
};

void b_last_address(Cart*, uint8_t, uint16_t) {}
uint8_t b_cart_read(Cart*, uint8_t, uint16_t) { return 0; }
void b_cart_write(Cart*, uint8_t, uint16_t, uint8_t) {}
// Bit 7 of $4211 reports the IRQ line and the other bits come from the open bus. With the line
// raised and 0x42 on the bus, the first read gives 0xC2 and the next 0x42. Unhandled addresses
// return the open bus unchanged.
uint8_t b_io_read8(void*, uint16_t address, uint8_t open_bus) {
    if (address == 0x4211) {
        bool was = g_fake.irq_line;
        g_fake.irq_line = false;
        return (uint8_t)((was ? 0x80 : 0x00) | (open_bus & 0x7F));
    }
    if (address == 0x4218 || address == 0x4219) return g_fake.joypad[address - 0x4218];
    return open_bus;
}
uint16_t b_io_read16(void*, uint16_t) { return 0; }
void b_io_write8(void*, uint16_t, uint8_t) {}
void b_io_write16(void*, uint16_t, uint16_t) {}
uint8_t g_zero = 0;
// Never returns null: an address without ROM gets a pointer to a single zero byte, so only one
// byte may be read through it.
const uint8_t* b_offrails(void*, uint32_t address) {
    const uint8_t* p = rom_byte(address);
    return p ? p : &g_zero;
}
const CpuBusConsoleOps kBusOps = {b_last_address, b_cart_read, b_cart_write, b_io_read8,
                                  b_io_read16,    b_io_write8, b_io_write16, b_offrails};

}  // namespace

bool fake_load_rom(const std::string& name) {
    return platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/" + name + ".sfc", &g_fake.rom);
}

void fake_install() {
    // The image is moved out and back because assigning a fresh FakeConsole would discard it. One
    // fake_load_rom therefore serves many installs.
    std::vector<uint8_t> rom = std::move(g_fake.rom);
    g_fake = FakeConsole{};
    g_fake.rom = std::move(rom);
    memset(g_test_wram, 0, sizeof g_test_wram);
    runtime_machine_reset(runtime_machine());
    bridge_console_install(&kFake);
    cpu_bus_set_console_ops(&kBusOps);
    cpu_state_init(&g_cpu, g_test_wram);
    // Empties the dispatch tables, so a test that wants the hand-written bodies must install them
    // after this call.
    dispatch_install_tables(nullptr, 0, nullptr, 0);
    bridge_forget_switches();
}

void fake_uninstall() {
    dispatch_install_tables(nullptr, 0, nullptr, 0);
    bridge_console_install(nullptr);
    cpu_bus_set_console_ops(nullptr);
    runtime_machine_reset(runtime_machine());
}

// $00:8000 is offset 0 of the image and words are little-endian, so index 2 reads bytes 4 and 5.
// The ROM must already be loaded, as the index is not checked.
uint16_t fake_rom_table(int index) {
    uint32_t off = (uint32_t)index * 2;
    return (uint16_t)(g_fake.rom[off] | (g_fake.rom[off + 1] << 8));
}

MachineSnapshot snapshot_machine() {
    // The flags live in separate fields; without packing them first, the P stored below could be
    // out of date.
    cpu_pack_p(&g_cpu);
    MachineSnapshot s{g_cpu.A, g_cpu.X,  g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P,
                      g_cpu.cycles, std::vector<uint8_t>(g_test_wram, g_test_wram + sizeof g_test_wram)};
    return s;
}
