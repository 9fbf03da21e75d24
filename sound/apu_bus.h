// The SPC700's view of the APU bus, inlined for the core: plain RAM except the register page
// $F0-$FF and the boot ROM overlay. `at` is the APU cycle the access falls on; the timers are
// brought up to it before a timer register is touched (a read of an output $FD-$FF, a write of
// $F1 or a target $FA-$FC).
#pragma once

#include "sound/apu.h"

[[gnu::always_inline]] inline void apu_timers_to(Apu* apu, uint64_t at) {
    if (at > apu->timers_clock) apu_timers_run_to(apu, at);
}

[[gnu::always_inline]] inline uint8_t apu_bus_read(Apu* apu, uint16_t address, uint64_t at) {
    if ((address & 0xFFF0) == 0x00F0) {
        if (address >= 0x00FD) apu_timers_to(apu, at);
        return apu_io_read(apu, address);
    }
    if (address >= 0xFFC0 && apu->ipl_enabled) return kApuBootRom[address - 0xFFC0];
    return apu->ram[address];
}

[[gnu::always_inline]] inline void apu_bus_write(Apu* apu, uint16_t address, uint8_t value, uint64_t at) {
    if ((address & 0xFFF0) == 0x00F0) {
        if (address == 0x00F1 || (address >= 0x00FA && address <= 0x00FC)) apu_timers_to(apu, at);
        apu_io_write(apu, address, value);
        return;
    }
    apu->ram[address] = value;
}
