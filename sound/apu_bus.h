// The SPC700's view of the APU bus, inlined for the core: plain RAM except the register page
// $F0-$FF and the boot ROM overlay, which go through apu_read/apu_write. `cycle` is the cycle
// of the running instruction the access falls on; the timers are brought up to it before a
// timer register is touched (a read of an output $FD-$FF, a write of $F1 or a target $FA-$FC).
#pragma once

#include "sound/apu.h"

inline uint8_t apu_bus_read(Apu* apu, uint16_t address, uint8_t cycle) {
    if ((address & 0xFFF0) == 0x00F0) {
        if (address >= 0x00FD) apu_timers_to_cycle(apu, cycle);
        return apu_read(apu, address);
    }
    if (address >= 0xFFC0 && apu->ipl_enabled) return apu_read(apu, address);
    return apu->ram[address];
}

inline void apu_bus_write(Apu* apu, uint16_t address, uint8_t value, uint8_t cycle) {
    if ((address & 0xFFF0) == 0x00F0) {
        if (address == 0x00F1 || (address >= 0x00FA && address <= 0x00FC)) apu_timers_to_cycle(apu, cycle);
        apu_write(apu, address, value);
        return;
    }
    apu->ram[address] = value;
}
