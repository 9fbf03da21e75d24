// The 65816 interpreter core.
//
// A plain 65816 that reaches memory only through its owner's callbacks and knows nothing of
// the console, `CpuState` or timing beyond the CPU cycles of each step. The interpreter bridge
// builds one per run (all four callbacks); the SA-1 keeps one for the cartridge's life (byte
// callbacks only). Everything process-wide (instruction and cycle counts, the opcode address,
// the profiling tables) is shared by every record and lives on the main thread. The functions
// here run the core over the record's callbacks; its body is interp65816_core.h, a template on
// the bus, which the SA-1 also instantiates over its own bus for its run loop.
//
// Memory callback contract:
//   read8(ctx, addr24)                       one byte
//   write8(ctx, addr24, value)               one byte
//   read16(ctx, lo24, hi24, &out) -> bool    may claim a 16-bit data, pointer or vector read;
//                                            `out` is zeroed by the core first; false (or a
//                                            null callback) means "do two byte reads"
//   write16(ctx, lo24, hi24, v, rmw) -> bool may claim a 16-bit store (rmw 0) or the write-back
//                                            of a 16-bit read-modify-write (rmw 1)
// Opcode and operand bytes, the reset vector, every stack access and all 8-bit data always go
// through read8/write8, one byte at a time. Without a claiming write16 a store writes low then
// high; a read-modify-write writes high then low (as the processor does).
#pragma once

#include <cstdint>

struct StateStream;
struct InterpCpu;

typedef uint8_t (*InterpRead8Fn)(void* context, uint32_t address);
typedef void (*InterpWrite8Fn)(void* context, uint32_t address, uint8_t value);
typedef bool (*InterpRead16Fn)(void* context, uint32_t address_lo, uint32_t address_hi, uint16_t* result);
typedef bool (*InterpWrite16Fn)(void* context, uint32_t address_lo, uint32_t address_hi, uint16_t value,
                                uint8_t read_modify_write);
// Called by PEA with its operand before the push. Null (the default) means a plain PEA; a
// title that needs a workaround at a PEA installs one on the records it owns.
typedef void (*InterpPeaHookFn)(InterpCpu* cpu, uint16_t operand);

// An owner's short path for opcode and operand bytes. While the byte at PB:PC lies in the
// window, the core reads it from `bytes` instead of calling read8, and does there what the
// owner's read8 would have done for such a byte besides reading it: one access of `cost` added
// to *access_count and *cost_sum, the address stored in *last_address and the byte in
// *last_byte (the bus's last address and open-bus byte). Only fetches take it: data, pointer,
// vector and stack accesses always go through the callbacks, and the owner's read16 never
// claims a word inside the window (a 16-bit immediate there is two window bytes). size 0 (the
// default): no window.
// The owner keeps the window true to its bus for as long as it is set; in particular no
// instruction fetches after a write, so a write that changes the cost of the following
// fetches is seen by the owner before the next instruction.
struct InterpFetchWindow {
    const uint8_t* bytes;   // the byte at `base`
    uint32_t base;          // 24-bit address of bytes[0]
    uint32_t size;          // bytes in the window; it never crosses a bank
    uint32_t cost;
    uint32_t* access_count;
    uint64_t* cost_sum;
    uint32_t* last_address;
    uint8_t* last_byte;
};

// A second window, for memory the owner shares with another processor that keeps a record of
// where the owner's bus is. A fetch inside `own` does what a fetch inside `fetch` does, and
// besides, where *peer_bus is not `peer_memory` (the window's memory in that record), calls
// peer_note(peer_context, address, peer_memory) before it returns. The interpreter over the
// callbacks looks at it only for a byte fetch outside `fetch`: 16-bit immediate data there is
// offered to read16 as without it (a core over an owner's own bus may fetch that data through
// the window, with the same result). The owner keeps it true to its bus as it keeps `fetch`.
// size 0 (the default): no window.
struct InterpSharedFetchWindow {
    InterpFetchWindow own;
    const uint8_t* peer_bus;
    uint8_t peer_memory;
    void (*peer_note)(void* peer_context, uint32_t address, uint8_t memory);
    void* peer_context;
};

struct InterpCpu {
    void* context;
    InterpRead8Fn read8;
    InterpWrite8Fn write8;
    InterpRead16Fn read16;     // may be null
    InterpWrite16Fn write16;   // may be null

    uint16_t A, X, Y, S, PC, D;
    uint8_t PB, DB;
    // One byte per flag, each 0 or 1, in this order. D_flag is decimal, X_flag and M the
    // register widths, E emulation. P is never stored: see interp_cpu_get_p.
    uint8_t C, Z, V, N, I, D_flag, X_flag, M, E;

    uint8_t irq_wanted;   // set by the owner; cleared when the IRQ is taken
    uint8_t nmi_wanted;   // set by the owner; cleared when the NMI is taken
    uint8_t waiting;      // WAI
    uint8_t stopped;      // STP (only a reset clears it)
    uint8_t brk_warning;  // 1: report BRK on stderr (process-wide budget of 8 lines)
    uint8_t cycles;       // CPU cycles of the step in progress

    InterpPeaHookFn pea_hook;   // null by default
    InterpFetchWindow fetch;    // no window by default
    InterpSharedFetchWindow shared_fetch;   // no window by default

    // The I flag the interrupt poll before the next instruction sees, when the instruction just
    // run changed I after the processor polled: CLI, SEI, PLP, REP and SEP move I in their last
    // cycle, after the poll, so for one instruction an IRQ is taken or held as the old I says
    // (an IRQ pending at a CLI waits for the instruction after it; one pending at a SEI is still
    // taken). kInterpPollSeesI when the poll sees I as it stands (RTI restores I at once).
    uint8_t poll_i;
};

constexpr uint8_t kInterpPollSeesI = 0;
constexpr uint8_t kInterpPollSawClear = 1;   // the poll saw I = 0
constexpr uint8_t kInterpPollSawSet = 2;     // the poll saw I = 1

// The I flag the interrupt poll before the next step sees (see InterpCpu::poll_i).
inline uint8_t interp_cpu_irq_masked(const InterpCpu* c) {
    return c->poll_i == kInterpPollSeesI ? c->I : static_cast<uint8_t>(c->poll_i == kInterpPollSawSet);
}

// A new heap record: callbacks set, word callbacks null, registers and flags zero, BRK
// warning on, not reset. Null when memory cannot be had.
InterpCpu* interp_cpu_create(void* context, InterpRead8Fn read8, InterpWrite8Fn write8);
void interp_cpu_destroy(InterpCpu* cpu);

// Power-on state (S = $0100, E = M = X = I = 1, ...) and PC from the reset vector $00FFFC.
// The BRK warning flag and the callbacks are kept.
void interp_cpu_reset(InterpCpu* cpu);

// One instruction or one interrupt entry; returns its CPU cycles (1 while stopped or waiting).
int interp_cpu_step(InterpCpu* cpu);
// The interrupt entry the step uses (is_irq 0: NMI). Pushes the frame of the current mode and
// loads PC from the mode's vector.
void interp_cpu_interrupt(InterpCpu* cpu, bool is_irq);
// Executes one opcode whose byte has already been fetched (PC points after it).
void interp_cpu_execute(InterpCpu* cpu, uint8_t opcode);

// Packs N V M X D I Z C (bit 7..0) from the flag bytes.
uint8_t interp_cpu_get_p(const InterpCpu* cpu);
// Unpacks P with the width rules: in emulation mode M = X = 1, S in page 1 and the index high
// bytes cleared; in native mode with X = 1 the index high bytes cleared.
void interp_cpu_set_p(InterpCpu* cpu, uint8_t value);

void interp_cpu_set_brk_warning(InterpCpu* cpu, bool on);
void interp_cpu_set_pea_hook(InterpCpu* cpu, InterpPeaHookFn hook);

// The 28-byte register block (A X Y S PC D, PB, DB, C Z V N I D X M E, irq, nmi, waiting,
// stopped, brk warning); the stream's direction decides save or load.
void interp_cpu_serialize(InterpCpu* cpu, StateStream* stream);

// Process-wide counts over every record (the SA-1's included).
uint64_t interp_total_instructions();
uint64_t interp_total_cycles();

// PB:PC of the S-CPU's opcode being executed, written at every fetch (the WRAM watch reports it;
// the SA-1, which may run in the middle of an S-CPU instruction, leaves it as it finds it).
extern uint32_t interp_current_opcode_address;

// Monotonic nanoseconds from the high-resolution counter; 0 when it cannot be read.
uint64_t clock_now_ns();
