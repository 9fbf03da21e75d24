// Stand-ins for the console functions the bus calls, used only while the console is not
// linked in: no cartridge, unmapped I/O (open bus, writes dropped), and a ROM of zero bytes.
#include "runtime/pending_console.h"

#include "runtime/cpu_state.h"

__attribute__((weak)) void cart_set_last_address(Cart*, uint8_t, uint16_t) {}
__attribute__((weak)) uint8_t cart_read(Cart*, uint8_t, uint16_t) { return 0; }
__attribute__((weak)) void cart_write(Cart*, uint8_t, uint16_t, uint8_t) {}

__attribute__((weak)) uint8_t runtime_io_read8(uint16_t, uint8_t open_bus) { return open_bus; }
__attribute__((weak)) uint16_t runtime_io_read16(uint16_t) {
    return static_cast<uint16_t>(g_cpu.open_bus | g_cpu.open_bus << 8);
}
__attribute__((weak)) void runtime_io_write8(uint16_t, uint8_t) {}
__attribute__((weak)) void runtime_io_write16(uint16_t, uint16_t) {}
__attribute__((weak)) const uint8_t* runtime_offrails_rom_pointer(uint32_t) {
    static const uint8_t no_rom[2] = {0, 0};
    return no_rom;
}
