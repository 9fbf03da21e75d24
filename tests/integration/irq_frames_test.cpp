// H/V IRQs through the whole runtime: a program that reprograms HTIME, VTIME and the IRQ
// enables from its NMI handler runs frames through start-up, the per-frame runner, the frame
// driver and the bridge with an empty entry table; its IRQ handler counts what the console
// raised and where.
#include <gtest/gtest.h>

#include <vector>

#include "console/snes.h"
#include "integration/support/int_harness.h"
#include "runtime/frame_driver.h"
#include "runtime/runtime_machine.h"

namespace {

// The programmes of int_irq.s, in order; each one is held for three NMI entries.
struct Programme {
    uint8_t enables;   // $4200
    uint16_t htime, vtime;
    const char* what;
};
const Programme kProgrammes[] = {
    {0xA0, 0x1FF, 100, "V-IRQ on line 100"},
    {0x90, 128, 0x1FF, "H-IRQ at dot 128"},
    {0xB0, 200, 20, "H and V: line 20, dot 200"},
    {0xA0, 0x1FF, 300, "V-IRQ beyond the last line"},
    {0x90, 341, 0x1FF, "H-IRQ beyond the line end"},
    {0x90, 340, 0x1FF, "H-IRQ at the last dot"},
    {0x80, 100, 100, "no IRQ kind enabled"},
    {0xA0, 0x1FF, 261, "V-IRQ on the last line"},
    {0xA0, 0x1FF, 0, "V-IRQ on line 0"},
    {0xB0, 0, 150, "H and V at dot 0"},
    {0xA0, 0x1FF, 225, "V-IRQ on the first V-blank line"},
};
constexpr int kProgrammeCount = int(sizeof kProgrammes / sizeof kProgrammes[0]);
constexpr int kHold = 3;
constexpr int kLines = 262;          // lines of an NTSC frame
constexpr int kDotsPerLine = 341;    // HTIME positions at 4 master cycles each: 1364 per line

// IRQs one whole frame raises under a programme, from the hardware's rules: H-IRQ alone
// matches once on every line, V-IRQ (alone or with H) once on line VTIME; a position beyond
// the line or a line beyond the frame never matches.
int irqs_per_frame(const Programme& p) {
    const bool h = p.enables & 0x10, v = p.enables & 0x20;
    if (!h && !v) return 0;
    if (h && p.htime >= kDotsPerLine) return 0;
    if (v && p.vtime >= kLines) return 0;
    return v ? 1 : kLines;
}

struct IrqRun {
    std::vector<uint16_t> count_at_entry;   // index k: IRQ count when NMI entry k began
    std::vector<uint16_t> line_at_entry;    // index k: line of the last IRQ before entry k
    uint32_t wram_sum = 0;
    bool waiting = false;
};

uint16_t wram16(const Snes* s, uint32_t at) { return uint16_t(s->wram[at] | s->wram[at + 1] << 8); }

// Runs enough frames that every window k = 1 .. rows has its closing entry k + 1.
bool run_irq_rom(IrqRun* out) {
    std::vector<uint8_t> rom = int_read_rom("int_irq.sfc");
    if (rom.empty()) return false;
    Snes* s = int_boot(rom, int_test_title());
    if (!s) return false;
    const int rows = kProgrammeCount * kHold;
    const int frames = rows + 2;   // the first frame enters no NMI
    int_run_frames(frames);
    if (wram16(s, 0x0000) != frames - 1) return false;
    out->count_at_entry.assign(rows + 2, 0);
    out->line_at_entry.assign(rows + 2, 0);
    for (int k = 1; k <= rows + 1; k++) {
        out->count_at_entry[k] = wram16(s, 0x0200 + 2 * k);
        out->line_at_entry[k] = wram16(s, 0x0300 + 2 * k);
    }
    out->wram_sum = int_fnv(s->wram, kSnesWramSize);
    out->waiting = frame_driver_waiting(runtime_machine());
    return true;
}

// Window k runs from NMI entry k, which programs row k, to entry k + 1. The first window of a
// programme began under the previous one's programming, so only the later two are judged.
TEST(IrqFrames, HandlerCountsWhatTheProgrammingRaises) {
    IrqRun run;
    ASSERT_TRUE(run_irq_rom(&run)) << "int_irq.sfc missing, or the NMI count is off";
    EXPECT_TRUE(run.waiting) << "the main loop idles in WAI";
    for (int p = 0; p < kProgrammeCount; p++) {
        const Programme& prog = kProgrammes[p];
        for (int j = 1; j < kHold; j++) {
            const int k = p * kHold + j + 1;
            const int raised = run.count_at_entry[k + 1] - run.count_at_entry[k];
            EXPECT_EQ(raised, irqs_per_frame(prog)) << prog.what << ", window " << k;
            if (prog.enables & 0x20 && irqs_per_frame(prog) == 1) {
                EXPECT_EQ(run.line_at_entry[k + 1], prog.vtime) << prog.what << ", window " << k;
            }
        }
    }
}

// IRQ timing is part of the machine: two runs from start-up see the same counts and positions
// and end with the same WRAM.
TEST(IrqFrames, RunsAreRepeatable) {
    IrqRun a, b;
    ASSERT_TRUE(run_irq_rom(&a));
    ASSERT_TRUE(run_irq_rom(&b));
    EXPECT_EQ(a.count_at_entry, b.count_at_entry);
    EXPECT_EQ(a.line_at_entry, b.line_at_entry);
    EXPECT_EQ(a.wram_sum, b.wram_sum);
}

}  // namespace
