// The sound unit as one record: SPC700 core, S-DSP with its output ring, 64 KB of audio RAM,
// the SPC700-side registers $F0-$FF with the three timers, the boot ROM overlay, and the bridge
// to the S-CPU (four ports each way plus a queue of timestamped CPU-to-APU writes).
//
// Time inside the APU is counted in APU cycles (one SPC700 clock). The S-DSP makes one sample
// every 32 cycles; one guest frame is 17088 cycles (534 samples). Timers 0 and 1 tick every
// 128 cycles, timer 2 every 16.
//
// Everything here runs on the main thread inside the audio lock; the audio thread only drains
// the S-DSP ring (sound/sdsp.h), also under the lock.
#pragma once

#include <cstdint>

#include "base/base_limits.h"   // kApuCyclesPerFrame

struct Spc700;
struct SDsp;
struct StateStream;

constexpr uint32_t kApuQueueCapacity = 1024;       // pending CPU-to-APU port writes
constexpr uint32_t kApuCyclesPerSample = 32;
constexpr uint32_t kApuBlockSize = 65576;          // state block: RAM + 40 register bytes
constexpr uint32_t kApuQueueSnapshotSize = 16440;

struct ApuTimer {
    uint8_t divider;    // cycles left until the next tick
    uint8_t counter;    // ticks since the last output step
    uint8_t target;     // $FA-$FC; 0 means 256
    uint8_t output;     // 4-bit, read (and cleared) at $FD-$FF
    uint8_t enabled;
};

struct ApuPortWrite {
    uint64_t time;      // APU cycle at which the write takes effect
    uint8_t port;       // 0-3
    uint8_t value;
};
static_assert(sizeof(ApuPortWrite) == 16, "queue entries are 16 bytes as stored in snapshots");

struct Apu {
    Spc700* spc;
    SDsp* dsp;
    uint8_t ram[65536];
    uint8_t ipl_enabled;
    uint8_t dsp_address;
    uint32_t cycle_phase;       // low 5 bits: position inside the current 32-cycle sample
    uint8_t cpu_to_apu[4];
    uint8_t aux[2];
    uint8_t apu_to_cpu[4];
    ApuTimer timers[3];
    uint8_t spc_wait;           // cycles left before the SPC700 runs its next instruction
    // Cycles past `cycles` the timers have already run: an instruction touching a timer
    // register on its cycle k brings the timers up to that cycle first, so a run that ends
    // inside the instruction leaves them ahead. Always below `spc_wait` when set.
    uint8_t timers_ahead;
    // While the APU runs: the APU cycle the timers have run to. They follow the clock lazily,
    // brought up to an access's cycle when an instruction touches a timer register and to
    // `cycles` when the run ends; between runs this is `cycles + timers_ahead`.
    uint64_t timers_clock;
    ApuPortWrite queue[kApuQueueCapacity];
    uint32_t queue_read;        // free-running; slot = index & 1023
    uint32_t queue_write;
    uint64_t cycles;            // APU cycles run since reset
    uint64_t anchor_guest;
    uint64_t anchor_apu;
    uint64_t last_guest;
    uint64_t last_queued;
    uint8_t synced;
};

// The queue part of a run-ahead snapshot, byte for byte as stored (16440 bytes).
struct ApuQueueSnapshot {
    ApuPortWrite queue[kApuQueueCapacity];
    uint32_t queue_read;
    uint32_t queue_write;
    uint64_t cycles;
    uint64_t anchor_guest;
    uint64_t anchor_apu;
    uint64_t last_guest;
    uint64_t last_queued;
    uint8_t synced;
    uint8_t padding[7];
};
static_assert(sizeof(ApuQueueSnapshot) == kApuQueueSnapshotSize, "run-ahead trailer layout");

// The project's own 64-byte boot program, mapped at $FFC0-$FFFF while `ipl_enabled`.
extern const uint8_t kApuBootRom[64];

Apu* apu_new();
void apu_free(Apu* apu);
void apu_reset(Apu* apu);

uint8_t apu_read(Apu* apu, uint16_t address);
void apu_write(Apu* apu, uint16_t address, uint8_t value);
// The register page alone: `address` is one of $F0-$FF.
uint8_t apu_io_read(Apu* apu, uint16_t address);
void apu_io_write(Apu* apu, uint16_t address, uint8_t value);

// Runs the timers from `timers_clock` up to APU cycle `at` (after `timers_clock`): the ticks
// of the cycles before `at` are counted, the tick of `at` itself is not.
void apu_timers_run_to(Apu* apu, uint64_t at);

void apu_cycle(Apu* apu);
void apu_run(Apu* apu, int n);
void apu_run_cycles(Apu* apu, int n);

void apu_apply_due_port_writes(Apu* apu);
bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t guest_time);
void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value);
bool apu_sync_to(Apu* apu, uint64_t guest_time, uint32_t budget);

// APU block (65576), then the S-DSP block (33664), then the SPC700 block (15). The APU block
// ends with `spc_wait` at 65569 and `timers_ahead` at 65570 (0 in states from before the timers
// followed the instruction's cycles), then 5 reserved bytes.
void apu_serialize(Apu* apu, StateStream* s);
void apu_capture_port_queue(const Apu* apu, ApuQueueSnapshot* out);
void apu_restore_port_queue(Apu* apu, const ApuQueueSnapshot* in);
