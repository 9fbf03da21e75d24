// A small stand-in for the console behind the CPU-side bus: it records every I/O and
// cartridge call, answers I/O reads with (low byte of the address ^ $A5), cartridge reads
// with (offset & $FF) ^ $3C, and serves ROM from a flat image (LoROM-style pointer
// arithmetic with one byte of padding after the image). The fake is its table's context; an
// operation handed any other context records "foreign context".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/cpu_state.h"

struct CpuFakeConsole {
    std::vector<std::string> calls;
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000 + 1, 0);
    std::vector<uint32_t> rom_requests;
};

// Installs the fake (and returns it, cleared); `cpu_fake_console_remove` restores the real
// console table and clears the bus's cartridge and save RAM.
CpuFakeConsole* cpu_fake_console_install();
void cpu_fake_console_remove();
