// 65816 rules through the whole runtime: test ROMs run on the console through start-up, the
// per-frame runner, the frame driver and the interpreter bridge, and leave what they saw in
// WRAM; the expected values follow from the processor's and the console's rules.
#include <gtest/gtest.h>

#include <cstdlib>

#include "console/snes.h"
#include "integration/support/int_harness.h"

namespace {

uint16_t wram16(const Snes* s, uint32_t at) { return uint16_t(s->wram[at] | s->wram[at + 1] << 8); }

// Boots a built test ROM with the test title and runs `frames` frames; null (with a failure)
// when the ROM was not built or the console refused it.
Snes* run_rom(const char* name, int frames) {
    std::vector<uint8_t> rom = int_read_rom(name);
    if (rom.empty()) {
        ADD_FAILURE() << name << " was not built";
        return nullptr;
    }
    Snes* s = int_boot(rom, int_test_title());
    if (!s) {
        ADD_FAILURE() << name << " was refused";
        return nullptr;
    }
    int_run_frames(frames);
    return s;
}

// A byte the program left in WRAM, compared in the bits of `mask`.
struct ByteCheck {
    const char* what;
    uint16_t at;
    uint8_t mask, want;
};
template <size_t N>
void expect_bytes(const Snes* s, const ByteCheck (&checks)[N]) {
    for (const ByteCheck& c : checks) EXPECT_EQ(s->wram[c.at] & c.mask, c.want) << c.what;
}

// A program that stays in emulation mode: its NMIs enter through $FFFA with the break bit
// of the pushed P clear, and its direct page and stack follow the 6502's rules where the
// 6502 had them.
TEST(CpuRules, EmulationModeProgramRunsItsNmiHandlerAndKeepsThePageRules) {
    constexpr int kFrames = 6;
    Snes* s = run_rom("int_emulation.sfc", kFrames);
    ASSERT_NE(s, nullptr);
    const ByteCheck checks[] = {
        {"dp,X wraps in the direct page", 0x0200, 0xFF, 0x5A},
        {"(dp,X) takes both pointer bytes from D's page", 0x0201, 0xFF, 0x77},
        {"PEA from $0100 leaves S in page 1", 0x0202, 0xFF, 0xFE},
        {"PEA's low byte went to $00FF", 0x0203, 0xFF, 0xEF},
        {"PEA's high byte went to $0100", 0x0204, 0xFF, 0xBE},
        {"TXS keeps S's high byte $01", 0x0205, 0xFF, 0x01},
        {"PHA wraps inside page 1", 0x0206, 0xFF, 0xC4},
        {"S after the two pushes", 0x0207, 0xFF, 0xFE},
    };
    expect_bytes(s, checks);
    EXPECT_EQ(wram16(s, 0x0210), kFrames - 1) << "$FFFA entries: one per frame after the first";
    EXPECT_EQ(s->wram[0x0212] & 0x10, 0) << "the break bit of the pushed P";
    EXPECT_EQ(s->wram[0x0212] & 0x24, 0x24) << "M (always set in emulation mode) and I as interrupted";
    EXPECT_EQ(wram16(s, 0x0214), 0) << "the native NMI vector is never taken";
}

// The bits $4210-$4212 do not drive come from the data bus: after an absolute operand its
// high byte ($42), after a long one its bank byte, after an indirect one the pointer's high
// byte, and for the second byte of a word read the first byte.
TEST(CpuRules, StatusRegistersReadTheOpenBusInTheirUndrivenBits) {
    Snes* s = run_rom("int_open_bus.sfc", 1);
    ASSERT_NE(s, nullptr);
    const ByteCheck checks[] = {
        {"LDA $4210", 0x0200, 0x7F, 0x42},
        {"LDA $004210", 0x0201, 0x7F, 0x02},
        {"BIT $4210 sets V from bit 6 of $42, N clear", 0x0202, 0xC0, 0x40},
        {"LDA $4211", 0x0203, 0x7F, 0x42},
        {"LDA $4212", 0x0204, 0x3E, 0x02},
        {"LDA $0000,X", 0x0205, 0x7F, 0x02},
        {"LDA ($10)", 0x0206, 0x7F, 0x42},
        {"16-bit LDA $4210, low byte", 0x0208, 0x7F, 0x42},
        {"16-bit LDA $4210, high byte ($4211)", 0x0209, 0x7F, 0x42},
    };
    expect_bytes(s, checks);
}

// An IRQ or NMI that becomes pending during a $420B DMA is seen by the poll at the end of the
// next instruction (the write polled before its DMA ran), or of the one after it when the write
// was an 8-bit one and the next instruction takes 2 cycles. The counts are what the
// instructions after the write had done when the handler ran.
TEST(CpuRules, InterruptsRaisedDuringADmaWaitForTheNextInstructionsPoll) {
    Snes* s = run_rom("int_dma_irq.sfc", 8);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->wram[0x0100], 0xA5) << "the program did not reach its end";
    const ByteCheck checks[] = {
        {"8-bit write, then INX: two INX ran", 0x0200, 0xFF, 2},
        {"8-bit write, then INC dp: the INC ran", 0x0201, 0xFF, 1},
        {"8-bit write, then INC dp: no INX ran", 0x0202, 0xFF, 0},
        {"16-bit write, then INX: one INX ran", 0x0203, 0xFF, 1},
        {"NMI during the DMA, 8-bit write, then INX: two INX ran", 0x0204, 0xFF, 2},
    };
    expect_bytes(s, checks);
    // An IRQ already pending when the write polled is no news to the instructions after the
    // DMA: it is taken where it would have been without the DMA.
    EXPECT_EQ(s->wram[0x0206], s->wram[0x0205]) << "IRQ pending at the write: the INX that ran after the CLI";
}

// cpu_timing.s times eight copies of each instruction between two latches of the H/V counters,
// away from the line's DRAM refresh. From slow ROM with data in WRAM each case costs its
// overhead (the first latch, the counter stores and the REP: 354 master cycles) plus eight
// times the instruction's accesses at their region's speed and 6 per internal cycle. The
// counters resolve whole dots of 4 master cycles.
TEST(CpuRules, InstructionCostsMeasuredWithTheHvCounters) {
    Snes* s = run_rom("cpu_timing.sfc", 2);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->wram[0x0100], 0xA5) << "the program did not reach its end";
    constexpr int kOverhead = 30 + 22 + 4 * (30 + 40) + 22;
    struct Case {
        const char* what;
        int cost;   // one instruction, master cycles
    };
    const Case cases[] = {
        {"NOP", 8 + 6},
        {"LDA abs", 4 * 8},
        {"CMP abs", 4 * 8},
        {"SBC abs", 4 * 8},
        {"AND abs", 4 * 8},
        {"BIT abs", 4 * 8},
        {"ADC abs", 4 * 8},
        {"LDA abs, 16-bit A", 5 * 8},
        {"CMP abs, 16-bit A", 5 * 8},
        {"SBC abs, 16-bit A", 5 * 8},
        {"AND abs, 16-bit A", 5 * 8},
        {"BIT abs, 16-bit A", 5 * 8},
        {"ADC abs, 16-bit A", 5 * 8},
        {"LDX abs, 16-bit index", 5 * 8},
        {"CPX abs, 16-bit index", 5 * 8},
        {"LDA $2100", 3 * 8 + 6},
        {"LDA $2100, 16-bit A", 3 * 8 + 2 * 6},
        {"LDA $4016", 3 * 8 + 12},
        {"INC abs", 5 * 8 + 6},
        {"INC abs, 16-bit A", 7 * 8 + 6},
        {"STA abs", 4 * 8},
        {"STA abs, 16-bit A", 5 * 8},
        {"LDA #, 16-bit A", 3 * 8},
        {"LDA dp", 3 * 8},
        {"LDA dp, 16-bit A", 4 * 8},
        {"LDA long", 5 * 8},
        {"LDA long, 16-bit A", 6 * 8},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
        const uint8_t* b = &s->wram[0x2000 + 8 * k];
        const int h1 = b[0] | (b[1] & 1) << 8, v1 = b[2] | (b[3] & 1) << 8;
        const int h2 = b[4] | (b[5] & 1) << 8, v2 = b[6] | (b[7] & 1) << 8;
        const int measured = (v2 - v1) * 1364 + (h2 - h1) * 4;
        const int want = kOverhead + 8 * cases[k].cost;
        EXPECT_LE(std::abs(measured - want), 2) << cases[k].what << ": measured " << measured << ", the rule gives "
                                                << want << " (line " << v1 << ", dot " << h1 << ")";
    }
}

// The CPU polls its interrupt lines in an instruction's last cycle, and CLI, SEI, PLP, REP and
// SEP change I there, after the poll; RTI restores I before it. The counts are what the
// instructions after the one that changed I had done when the IRQ handler ran; the last row
// counts the handler's entries in a case whose IRQ stays pending after its RTI.
TEST(CpuRules, IFlagChangesLandAfterTheInterruptPoll) {
    Snes* s = run_rom("int_cli_irq.sfc", 8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->wram[0x0100], 0xA5) << "the program did not reach its end";
    struct Case {
        const char* what;
        uint16_t at;
        uint16_t want;
    };
    const Case cases[] = {
        {"CLI, then an 8-bit INC: the INC ran first", 0x0200, 1},
        {"CLI, then a 16-bit INC", 0x0202, 1},
        {"PLP clearing I", 0x0204, 1},
        {"REP #$04", 0x0206, 1},
        {"RTI restoring I = 0: taken at once", 0x0208, 0},
        {"SEI as the IRQ comes up: still taken", 0x020A, 0},
        {"SEP #$04 as the IRQ comes up: still taken", 0x020C, 0},
        {"the IRQ still pending after the SEI case's RTI is not taken again", 0x020E, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wram16(s, c.at), c.want) << c.what << (wram16(s, c.at) == 0xFFFF ? " (the case never ran)" : "");
}

}  // namespace
