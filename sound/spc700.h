// The sound unit's 8-bit CPU. It reaches memory only through the APU bus (sound/apu_bus.h:
// RAM, the boot ROM, and apu_io_read/apu_io_write for the register page), so register side
// effects ($F3, $F4-$F7, $FD-$FF) happen exactly as often as an instruction touches them.
#pragma once

#include <cstdint>

struct Apu;
struct StateStream;

constexpr uint32_t kSpcBlockSize = 15;

struct Spc700 {
    Apu* apu;
    uint8_t a, x, y;
    uint8_t sp;                 // stack in page 1
    uint16_t pc;
    uint8_t flag_c, flag_z, flag_v, flag_n, flag_i, flag_h, flag_p, flag_b;
    uint8_t halted;             // 1 after SLEEP or STOP, until reset
    uint8_t step_cycles;        // cycles of the instruction being executed
};

Spc700* spc_new(Apu* apu);
void spc_free(Spc700* spc);
void spc_reset(Spc700* spc);
uint8_t spc_step(Spc700* spc);
// Runs the instructions that begin before APU cycle `stop`, the first on cycle `start`, on the
// APU's bus inside an APU run (the timers follow `timers_clock`). Returns the cycle the next
// instruction begins on; a halted core passes the time without running and returns `stop`.
uint64_t spc_run(Spc700* spc, uint64_t start, uint64_t stop);
void spc_serialize(Spc700* spc, StateStream* s);

// Status byte N V P B H I Z C (bit 7 .. bit 0).
uint8_t spc_pack_psw(const Spc700* spc);
void spc_unpack_psw(Spc700* spc, uint8_t psw);

// Base cycles of each opcode (a taken branch adds 2 on top). The core counts its own cycles
// as it walks an instruction's schedule; this table is what that count must come to.
extern const uint8_t kSpcBaseCycles[256];

// Runs one instruction on a bus other than the APU's (the per-instruction vectors use flat
// 64 KB RAM); same core, same timing, every access through the two hooks. `cycle` is the
// cycle of the instruction the access falls on (0 is the opcode fetch).
struct SpcBusHooks {
    uint8_t (*read)(void* ctx, uint16_t address, uint8_t cycle);
    void (*write)(void* ctx, uint16_t address, uint8_t value, uint8_t cycle);
    void* ctx;
};
uint8_t spc_step_on_bus(Spc700* spc, const SpcBusHooks* bus);

// The halt trace ("VELKOR_SPC_TRACE") reads its switch with the first instruction and keeps
// its ring for the process; this forgets both, so the next instruction reads the switch again
// (tests only; pair it with env_switch_forget_all).
void spc_trace_forget();
