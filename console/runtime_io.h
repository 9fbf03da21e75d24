// I/O register dispatch for generated code and the interpreter: the CPU-side bus hands every
// access to $2000-$5FFF of a system bank here. Writes catch the console up to the CPU's master
// clock first so PPU and timer writes land on the right line.
#pragma once

#include <cstdint>

// Each answers for the console of machine `m`, at the clock of its CPU (without a console: a
// machine whose I/O reads give the open-bus byte and whose writes are dropped).
struct Machine;
struct Snes;
uint8_t runtime_io_read8(Machine* m, uint16_t address, uint8_t open_bus);
uint16_t runtime_io_read16(Machine* m, uint16_t address);
void runtime_io_write8(Machine* m, uint16_t address, uint8_t value);
void runtime_io_write16(Machine* m, uint16_t address, uint16_t value);
// A write to an APU port on the B bus of console `snes` (a DMA's): the port hooks and the
// queue as for the CPU's writes, without the mod runtime's filter.
void runtime_apu_port_write(Snes* snes, uint16_t address, uint8_t value);
uint8_t runtime_filter_apu_port_read(uint16_t address, uint8_t value);
const uint8_t* runtime_offrails_rom_pointer(Machine* m, uint32_t address);

// Last value written to $420C through the dispatch of `m`; FastROM is bit 0 of the last $420D.
uint8_t runtime_last_hdmaen(const Machine* m);
void runtime_set_last_hdmaen(Machine* m, uint8_t value);
uint8_t runtime_fastrom(const Machine* m);

// Hooks: a non-zero result of a write hook consumes the write; a read filter may change the
// byte and a non-zero result stops the list. Fixed capacity; adding beyond it is refused. A
// machine reset clears both lists: a run adds its own.
using ApuPortWriteHook = int (*)(uint16_t address, uint8_t value);
using ApuPortReadFilter = int (*)(uint16_t address, uint8_t* value);
bool runtime_add_apu_port_write_hook(ApuPortWriteHook hook);
bool runtime_add_apu_port_read_filter(ApuPortReadFilter filter);
void runtime_clear_apu_port_hooks();
