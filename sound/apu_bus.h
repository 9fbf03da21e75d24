// The SPC700's view of the APU bus, inlined for the core: plain RAM except the register page
// $F0-$FF and the boot ROM overlay, which go through apu_read/apu_write.
#pragma once

#include "sound/apu.h"

inline uint8_t apu_bus_read(Apu* apu, uint16_t address) {
    if ((address & 0xFFF0) == 0x00F0 || (address >= 0xFFC0 && apu->ipl_enabled))
        return apu_read(apu, address);
    return apu->ram[address];
}

inline void apu_bus_write(Apu* apu, uint16_t address, uint8_t value) {
    if ((address & 0xFFF0) == 0x00F0) {
        apu_write(apu, address, value);
        return;
    }
    apu->ram[address] = value;
}
