// The CPU-side bus's state as the other folders use it: FastROM, the I/O access counts, the
// access-speed rule that reads FastROM, and the clock of the bus access in progress. They are
// members of the runtime's machine kept under the names the I/O dispatch, the state transfers,
// the APU clock sync and the generated bodies use, reached at a constant address (one static
// machine), so this header needs the whole machine record; the bus's functions are in
// runtime/cpu_state.h.
#pragma once

#include <cstdint>

#include <cstring>

#include "runtime/bridge_cpu.h"
#include "runtime/runtime_machine.h"
#include "runtime/write_log.h"

// Bit 0 of the last $420D write (the I/O dispatch sets it); 6-cycle ROM access in banks
// $80-$FF when set. A member of the runtime's machine under the name the I/O dispatch, the
// state transfers and the generated bodies use.
inline constexpr uint8_t& cpu_fastrom = runtime_detail::the_runtime.bus.fastrom;

// Master cycles of a WRAM access: banks $7E-$7F and the low mirror of every system bank.
constexpr int kCpuWramAccessCycles = 8;

inline int cpu_access_cycles(uint32_t address) {
    const uint8_t bank = static_cast<uint8_t>(address >> 16);
    const uint16_t addr = static_cast<uint16_t>(address);
    if (bank >= 0x40 && bank <= 0x7F) return 8;
    if (bank >= 0xC0) return cpu_fastrom ? 6 : 8;
    if (addr >= 0x8000) return (bank & 0x80) && cpu_fastrom ? 6 : 8;
    if (addr < 0x2000) return kCpuWramAccessCycles;
    if (addr < 0x4000) return 6;
    if (addr < 0x4200) return 12;   // the slow joypad/serial registers
    if (addr < 0x6000) return 6;
    return 8;
}

// I/O touches in units of 1/256 access: every access to $2000-$5FFF of a system bank adds 256
// to the first, one to $2140-$217F adds 256 to the second as well; a word access counts once.
// Members of the runtime's machine, under the names the APU clock sync reads them by.
inline constexpr uint64_t& cpu_io_access_count = runtime_detail::the_runtime.bus.io_access_count;
inline constexpr uint64_t& cpu_apu_port_access_count = runtime_detail::the_runtime.bus.apu_port_access_count;

// The master clock at which the CPU's bus access in progress ends: the CPU clock plus, while an
// interpreted instruction runs, the accesses it has made so far (this one included). A general
// DMA started by the instruction has its charged time in the CPU clock already, so its bytes,
// moved after their time was charged, end at this clock too; outside an instruction it is the
// CPU clock.
inline uint64_t bridge_bus_clock() { return bridge_bus_clock(runtime_detail::the_runtime.bridge_bus.progress); }

// ---- WRAM in line ------------------------------------------------------------------------------
// A WRAM byte (cpu_wram_class) read or written where the caller stands, doing what cpu_read8 and
// cpu_write8 do there: the bridge's bus, on which WRAM is most of the data. They serve only while
// the bus can notice the address itself (its view has the cartridge's last-address record, or
// there is no cartridge), and writes only while nothing looks at WRAM writes: neither write log
// is on or still to be set up, and no WRAM watch is installed. Otherwise the caller takes the call.
inline bool cpu_bus_wram_reads_direct() {
    const CpuBus& b = runtime_detail::the_runtime.bus;
    return b.view.last_address || !b.cart;
}
inline bool cpu_bus_wram_writes_direct() {
    static_assert(sizeof(WlogFlags) == 2, "both write logs' flags are read as one word");
    uint16_t logs;
    std::memcpy(&logs, &g_wlog_flags, sizeof logs);   // 0: the address log set up and off, no call scope logging
    return logs == 0 && !g_cpu_wram_watch && cpu_bus_wram_reads_direct();
}
// `address` is a 24-bit WRAM-class address; the caller has checked the rule above.
inline uint8_t cpu_bus_wram_read8(CpuState* cpu, uint32_t address) {
    const CpuBusCartView& v = runtime_detail::the_runtime.bus.view;
    if (v.last_address) cpu_bus_notice_in_view(v, address);
    return cpu->open_bus = cpu->wram[cpu_wram_index(static_cast<uint8_t>(address >> 16), static_cast<uint16_t>(address))];
}
inline void cpu_bus_wram_write8(CpuState* cpu, uint32_t address, uint8_t value) {
    const CpuBusCartView& v = runtime_detail::the_runtime.bus.view;
    if (v.last_address) cpu_bus_notice_in_view(v, address);
    cpu->open_bus = value;
    cpu->wram[cpu_wram_index(static_cast<uint8_t>(address >> 16), static_cast<uint16_t>(address))] = value;
}
