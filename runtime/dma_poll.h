// Interrupt polling around a general DMA.
//
// The 65816 polls its interrupt lines near the end of each instruction, and a general DMA
// started by a $420B write runs after that write's poll. An IRQ or NMI that becomes pending
// during the DMA is therefore first seen by the poll of the next instruction and taken after
// it; when the $420B write was an 8-bit write and that next instruction takes 2 cycles, its
// poll comes too early as well and the interrupt waits for one instruction more.
//
// The console's DMA-cost hook reports each DMA as it starts (`dma_poll_note_start`); the
// interpreter bridge asks after the step that wrote $420B (`dma_poll_after_step`) and holds
// its IRQ and deadline (NMI) exits while `dma_poll_holds_irq`/`dma_poll_holds_deadline` say so.
#pragma once

#include <cstdint>


// ---- State: the runtime machine's `dma_poll` ----------------------------------------------------
struct DmaPoll {
    uint8_t started;          // a DMA started during the step in progress
    uint8_t irq_at_write;     // an IRQ was pending at the $420B write's poll
    uint8_t hold_irq;         // the IRQ exit waits
    uint8_t hold_deadline;    // the deadline exit waits
    uint8_t instructions;     // instructions still to run before the held exits count again
    uint8_t eight_bit_write;  // the $420B write was an 8-bit write
    uint8_t first_held;       // the next step is the first held instruction
    uint64_t master_at_write; // master clock at the $420B write
};

// The master clock of the $420B write within the interpreted instruction that began at
// `instruction_master`: the bus accesses it has made so far, this write's included.
uint64_t dma_poll_write_master(uint64_t instruction_master);
// The $420B write's poll: called before each piece of the DMA's cost is charged, with the
// master clock where the piece starts and whether an IRQ is pending there. Only the first call
// of a step counts (the write itself); the later pieces of the same DMA are ignored.
void dma_poll_note_start(uint64_t master_at_write, bool irq_pending);

// After an interpreted step of `opcode` (flags M and X as it left them): `irq_pending` and
// `master` are as the step left them, `deadline` is the run's deadline (0: none), `cycles` the
// step's CPU cycles.
void dma_poll_after_step(uint8_t opcode, bool m, bool x, bool irq_pending, uint64_t master, uint64_t deadline,
                         int cycles);

// `poll` is the runtime machine's `dma_poll`, handed in by the bridge's step.
inline bool dma_poll_holds_irq(const DmaPoll& poll) { return poll.hold_irq && poll.instructions != 0; }
inline bool dma_poll_holds_deadline(const DmaPoll& poll) { return poll.hold_deadline && poll.instructions != 0; }
// Whether the bridge has anything to do after a step: a DMA started in it, or a hold runs.
inline bool dma_poll_active(const DmaPoll& poll) { return poll.started || poll.instructions != 0; }

// Forgets any hold of `poll`, the runtime machine's `dma_poll` (a console reset).
void dma_poll_reset(DmaPoll* poll);
