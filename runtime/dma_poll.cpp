// Interrupt polling around a general DMA: which exits the bridge holds, and for how long.
#include "runtime/dma_poll.h"

#include "runtime/bridge_bus.h"
#include "runtime/runtime_machine.h"

namespace {
// Whether the store `opcode` wrote single bytes: STX and STY follow the index width, MVN and
// MVP move bytes, everything else that writes follows the accumulator width.
bool writes_bytes(uint8_t opcode, bool m, bool x) {
    switch (opcode) {
    case 0x86: case 0x8E: case 0x96: case 0x84: case 0x8C: case 0x94: return x;
    case 0x44: case 0x54: return true;
    default: return m;
    }
}
}  // namespace

uint64_t dma_poll_write_master(uint64_t instruction_master) {
    return instruction_master + (bridge_bus_sampling_on(bridge_bus_progress()) ? bridge_bus_progress().sample_sum : 0);
}

void dma_poll_note_start(uint64_t master_at_write, bool irq_pending) {
    // A DMA is charged in pieces (it pauses at HDMA points), each through the cost hook; the
    // write's poll happened once, before the first of them. Later pieces of the same step
    // would see an IRQ that rose during the DMA as pending at the write.
    if (dma_poll_state().started) return;
    dma_poll_state().started = 1;
    dma_poll_state().irq_at_write = irq_pending ? 1 : 0;
    dma_poll_state().master_at_write = master_at_write;
}

void dma_poll_after_step(uint8_t opcode, bool m, bool x, bool irq_pending, uint64_t master, uint64_t deadline,
                         int cycles) {
    DmaPoll& p = dma_poll_state();
    if (p.started) {
        p.started = 0;
        // Pending only since the write's poll: the DMA ran through it.
        p.hold_irq = irq_pending && !p.irq_at_write;
        p.hold_deadline = deadline != 0 && p.master_at_write < deadline && deadline <= master;
        p.instructions = (p.hold_irq || p.hold_deadline) ? 1 : 0;
        p.eight_bit_write = writes_bytes(opcode, m, x) ? 1 : 0;
        p.first_held = 1;
        return;
    }
    if (p.instructions == 0) return;
    // The first instruction after an 8-bit $420B write polls before the pending interrupt
    // reaches the core when it takes only 2 cycles: one more instruction runs.
    if (p.first_held && p.eight_bit_write && cycles == 2) {
        p.first_held = 0;
        return;
    }
    p.first_held = 0;
    p.instructions--;
    if (p.instructions == 0) p.hold_irq = p.hold_deadline = 0;
}

void dma_poll_reset(DmaPoll* poll) { *poll = DmaPoll{}; }
