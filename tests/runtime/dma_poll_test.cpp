// Interrupt polling after a general DMA: an IRQ or NMI (the frame's deadline) that became
// pending during the DMA is held for one instruction, or for two when the $420B write was an
// 8-bit one and the first held instruction takes 2 cycles; one pending at the write's poll is
// not held.
#include <gtest/gtest.h>

#include "runtime/dma_poll.h"
#include "runtime/runtime_machine.h"

namespace {

constexpr uint64_t kWrite = 10000;   // master clock of the $420B write

struct Case {
    const char* what;
    bool irq_at_write, irq_after;
    uint64_t deadline;        // 0: none
    uint8_t opcode;           // the writing instruction
    bool m, x;
    int next_cycles[3];       // the instructions after it
    int held_steps;           // how many of them run with the exit held
    bool irq_held, deadline_held;
};

TEST(DmaPoll, HoldsWhatBecamePendingDuringTheDma) {
    const Case cases[] = {
        {"IRQ, 8-bit STA abs, then a 2-cycle one", false, true, 0, 0x8D, true, true, {2, 2, 2}, 2, true, false},
        {"IRQ, 8-bit STA abs, then a 3-cycle one", false, true, 0, 0x8D, true, true, {3, 2, 2}, 1, true, false},
        {"IRQ, 16-bit STA abs, then a 2-cycle one", false, true, 0, 0x8D, false, true, {2, 2, 2}, 1, true, false},
        {"IRQ, STX abs with 8-bit index and 16-bit A", false, true, 0, 0x8E, false, true, {2, 2, 2}, 2, true, false},
        {"IRQ, STX abs with 16-bit index and 8-bit A", false, true, 0, 0x8E, true, false, {2, 2, 2}, 1, true, false},
        {"IRQ already pending at the write", true, true, 0, 0x8D, true, true, {2, 2, 2}, 0, false, false},
        {"no IRQ", false, false, 0, 0x8D, true, true, {2, 2, 2}, 0, false, false},
        {"deadline inside the DMA", false, false, kWrite + 500, 0x8D, true, true, {2, 2, 2}, 2, false, true},
        {"deadline reached before the write", false, false, kWrite, 0x8D, true, true, {2, 2, 2}, 0, false, false},
        {"deadline after the instruction", false, false, kWrite + 5000, 0x8D, true, true, {2, 2, 2}, 0, false, false},
        {"both", false, true, kWrite + 1, 0x9C, true, true, {4, 2, 2}, 1, true, true},
    };
    for (const Case& c : cases) {
        dma_poll_reset(&runtime_machine()->dma_poll);
        dma_poll_note_start(kWrite, c.irq_at_write);
        // The DMA's later pieces (it pauses at HDMA points) come past the deadline, with the IRQ
        // as it is after the DMA: the write's poll stays what the first piece saw.
        dma_poll_note_start(kWrite + 2000, c.irq_after);
        dma_poll_note_start(kWrite + 3000, c.irq_after);
        dma_poll_after_step(c.opcode, c.m, c.x, c.irq_after, kWrite + 4000, c.deadline, 4);
        int held = 0;
        for (int i = 0; i < 3; i++) {
            if (!dma_poll_holds_irq(dma_poll_state()) && !dma_poll_holds_deadline(dma_poll_state())) break;
            EXPECT_EQ(dma_poll_holds_irq(dma_poll_state()), c.irq_held) << c.what;
            EXPECT_EQ(dma_poll_holds_deadline(dma_poll_state()), c.deadline_held) << c.what;
            held++;
            dma_poll_after_step(0xE8, c.m, c.x, c.irq_after, kWrite + 4000 + 20 * i, c.deadline, c.next_cycles[i]);
        }
        EXPECT_EQ(held, c.held_steps) << c.what;
        EXPECT_FALSE(dma_poll_active(dma_poll_state())) << c.what;
    }
    dma_poll_reset(&runtime_machine()->dma_poll);
}

}  // namespace
