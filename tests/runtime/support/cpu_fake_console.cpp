// The fake console behind the CPU bus: I/O and cartridge calls recorded as text, fixed read
// answers, a ROM pointer for the fast path, and installing and removing it.
#include "cpu_fake_console.h"
#include "runtime/cpu_bus.h"

#include <cstdio>

namespace {

// Answers the CPU bus's calls with fixed values and logs them in this one static object, so tests
// can compare the traffic. Installing clears the logs and the ROM image, then hands the bus a
// table whose context is this object's address. The two-argument handlers that take a Cart reach
// it directly. A second install returns the same pointer, so earlier records are lost.
CpuFakeConsole fake;

// The bus must hand back the table's context: a call with any other is recorded as such.
void check_context(void* context) {
    if (context != &fake) fake.calls.push_back("foreign context");
}

std::string format(const char* f, unsigned a, unsigned b, unsigned c = 0) {
    char text[64];
    std::snprintf(text, sizeof(text), f, a, b, c);
    return text;
}

void fake_last_address(Cart*, uint8_t bank, uint16_t offset) {
    fake.calls.push_back(format("last %02X:%04X", bank, offset));
}
uint8_t fake_cart_read(Cart*, uint8_t bank, uint16_t offset) {
    fake.calls.push_back(format("cart_read %02X:%04X", bank, offset));
    return static_cast<uint8_t>((offset & 0xFF) ^ 0x3C);
}
void fake_cart_write(Cart*, uint8_t bank, uint16_t offset, uint8_t value) {
    fake.calls.push_back(format("cart_write %02X:%04X=%02X", bank, offset, value));
}
uint8_t fake_io_read8(void* context, uint16_t addr, uint8_t open_bus) {
    check_context(context);
    fake.calls.push_back(format("io_read8 %04X ob=%02X", addr, open_bus));
    // Address $4210 answers $10 ^ $A5 = $B5.
    return static_cast<uint8_t>((addr & 0xFF) ^ 0xA5);
}
uint16_t fake_io_read16(void* context, uint16_t addr) {
    check_context(context);
    fake.calls.push_back(format("io_read16 %04X", addr, 0));
    // Leaves open bus at the high byte of the returned $7766.
    g_cpu.open_bus = 0x77;
    return 0x7766;
}
void fake_io_write8(void* context, uint16_t addr, uint8_t value) {
    check_context(context);
    fake.calls.push_back(format("io_write8 %04X=%02X", addr, value));
}
void fake_io_write16(void* context, uint16_t addr, uint16_t value) {
    check_context(context);
    fake.calls.push_back(format("io_write16 %04X=%04X", addr, value));
}
const uint8_t* fake_rom_pointer(void* context, uint32_t address) {
    check_context(context);
    // Pointer requests go here and not into `calls`, so an empty `calls` does not rule out ROM
    // lookups.
    fake.rom_requests.push_back(address);
    // Dropping bank bit 7 makes $80 mirror $00. The modulo is the image size without its padding
    // byte: $848001 gives $20001, which wraps to offset 1, and a two-byte read at the last offset
    // stays inside the vector.
    const uint32_t offset = ((address >> 16 & 0x7F) << 15 | (address & 0x7FFF)) % (fake.rom.size() - 1);
    return &fake.rom[offset];
}

const CpuBusConsoleOps fake_ops = {fake_last_address, fake_cart_read, fake_cart_write, fake_io_read8,
                                   fake_io_read16,    fake_io_write8, fake_io_write16, fake_rom_pointer,
                                   nullptr,           nullptr,        &fake};

}  // namespace

CpuFakeConsole* cpu_fake_console_install() {
    fake.calls.clear();
    fake.rom_requests.clear();
    std::fill(fake.rom.begin(), fake.rom.end(), 0);
    cpu_bus_set_console_ops(&fake_ops);
    return &fake;
}

// Install leaves the cartridge, save RAM and `cpu_fastrom` alone, so without this call one test's
// settings would reach the next.
void cpu_fake_console_remove() {
    cpu_bus_set_console_ops(nullptr);
    cpu_bus_set_cart(nullptr, 0);
    cpu_bus_set_sram(nullptr, 0);
    cpu_fastrom = 0;
}
