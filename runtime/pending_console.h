// Console functions the CPU-side bus calls, declared here until the console's own headers
// land (then this file goes and the bus includes console/cart.h and console/io_dispatch.h).
#pragma once

#include <cstdint>

struct Cart;

void cart_set_last_address(Cart* cart, uint8_t bank, uint16_t offset);
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset);
void cart_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);

uint8_t runtime_io_read8(uint16_t addr, uint8_t open_bus);
uint16_t runtime_io_read16(uint16_t addr);
void runtime_io_write8(uint16_t addr, uint8_t value);
void runtime_io_write16(uint16_t addr, uint16_t value);
const uint8_t* runtime_offrails_rom_pointer(uint32_t address);
