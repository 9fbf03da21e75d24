// Functions of the PPU area that the console calls, until that code lands.
#pragma once

#include <cstdint>

struct Ppu;
struct StateStream;

Ppu* ppu_new();
void ppu_reset(Ppu* ppu);
void ppu_write_reg(Ppu* ppu, uint8_t reg, uint8_t value);
uint8_t ppu_read_reg(Ppu* ppu, uint8_t reg);
void ppu_serialize(Ppu* ppu, StateStream* stream);
void ppu_set_pal(Ppu* ppu, uint8_t flag);
uint16_t ppu_vram_address(const Ppu* ppu);
void ppu_journal_reset();
void ppu_journal_swap();
void ppu_journal_record(uint16_t address, int line, uint8_t value);
void ppu_write_log_record(uint16_t address, uint8_t value);
constexpr uint32_t kPpuStateBodySize = 66656;
