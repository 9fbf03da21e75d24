// The SA-1 cartridge through the whole console: the S-CPU program releases the SA-1 through
// $2200, the SA-1 program (in the same ROM, through its own mapper) leaves a signature in
// I-RAM and BW-RAM and interrupts the S-CPU, whose IRQ handler reads both back through the
// cartridge windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/machine.h"
#include "console/cart.h"
#include "console/snes.h"
#include "coprocessors/sa1.h"
#include "integration/support/int_harness.h"
#include "runtime/bridge_bus.h"
#include "runtime/bridge_cpu.h"
#include "runtime/cpu_state.h"
#include "runtime/interp65816.h"
#include "runtime/frame_driver.h"
#include "base/savestate_stream.h"
#include "runtime/runtime_machine.h"

namespace {

std::string text(const uint8_t* bytes, size_t n) { return std::string(reinterpret_cast<const char*>(bytes), n); }

TEST(Sa1Console, SignatureHandshakeThroughTheConsole) {
    std::vector<uint8_t> rom = int_read_rom("sa1_signature.sfc");
    ASSERT_FALSE(rom.empty()) << "sa1_signature.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->cart->kind, CART_SA1);
    ASSERT_NE(s->cart->sa1, nullptr) << "an SA-1 board gets its chip";
    EXPECT_EQ(s->cart->sram_size, 8192u) << "BW-RAM is the header's 8 KB of save RAM";

    int_run_frames(3);
    const uint8_t* w = s->wram;
    EXPECT_EQ(w[0x200], 0xA5) << "the S-CPU took the SA-1's IRQ";
    EXPECT_EQ(w[0x201], 1) << "one request, acknowledged once through SIC";
    EXPECT_EQ(text(w + 0x202, 4), "IRAM");
    EXPECT_EQ(text(w + 0x206, 4), "BWRM");
    // SFR: the IRQ flag (bit 7), no vector replacement, no conversion IRQ, message 5.
    EXPECT_EQ(w[0x20A], 0x85);
    EXPECT_EQ(text(s->cart->sram, 4), "BWRM") << "BW-RAM is the cartridge's save RAM";
    EXPECT_FALSE(cart_coprocessor_irq(s->cart)) << "acknowledged";
    EXPECT_GT(s->cart->sa1->instructions, 20u);
    // Both processors wait at the end; the SA-1's clock keeps up with the master clock.
    EXPECT_TRUE(frame_driver_waiting(runtime_machine()));
    EXPECT_TRUE(s->cart->sa1->core->waiting);
}

TEST(Sa1Console, CartridgeBlockCarriesTheChip) {
    std::vector<uint8_t> rom = int_read_rom("sa1_signature.sfc");
    ASSERT_FALSE(rom.empty());
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    int_run_frames(2);
    // SRAM, then the 4-byte last S-CPU address, then the chip's 2238 bytes.
    StateStream m = savestate_stream_for_measure();
    cart_serialize(s->cart, &m, snes_state_version(machine()));
    EXPECT_EQ(m.position, 8192u + 4 + kSa1StateSize);
}

// Speed loops of both processors (sa1_speed.s): for each case the S-CPU's 5000 turns of DEX/BNE
// (36 master cycles a turn from WRAM, ROM or BW-RAM, 30 from I-RAM) are timed with the PPU's V
// counter, and the SA-1 counts turns of INX/BNE over the same stretch: 5 cycles, 3 of them
// fetches. Alone on its memory the SA-1's turn is 5 cycles, 6 from ROM (the branch loses the
// fetch ahead), 8 from BW-RAM (its three fetches wait). Where the S-CPU's bus is on the same
// memory (it keeps it through its internal cycles and the DRAM refresh), every SA-1 fetch there
// waits: one cycle more on ROM, where the branch then loses nothing, two on I-RAM and BW-RAM.
// Measured in whole lines, the stretch is known to under 1 %.
TEST(Sa1Console, SpeedLoopsShareTheBuses) {
    std::vector<uint8_t> rom = int_read_rom("sa1_speed.sfc");
    ASSERT_FALSE(rom.empty()) << "sa1_speed.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    for (int f = 0; f < 30 && s->wram[0x2FF] != 0xA5; f++) int_run_frames(1);
    ASSERT_EQ(s->wram[0x2FF], 0xA5) << "every case ran";
    constexpr double kBusy = 1.0 - 40.0 / 1364;   // the share of time the S-CPU runs (DRAM refresh)
    struct Case {
        const char* what;
        double cpu_master;    // per turn, before refresh
        double sa1_cycles;    // per turn
    };
    const Case cases[] = {
        {"S-CPU in WRAM, SA-1 in ROM", 36, 6},
        {"S-CPU in I-RAM, SA-1 in ROM", 30, 6},
        {"both in ROM", 36, 5 + 3},
        {"both in I-RAM", 30, 5 + 3 * 2},
        {"both in BW-RAM", 36, 8 + 3 * 2},
        {"S-CPU in WRAM, SA-1 in I-RAM", 36, 5},
        {"S-CPU in WRAM, SA-1 in BW-RAM", 36, 8},
    };
    for (int c = 0; c < 7; c++) {
        SCOPED_TRACE(cases[c].what);
        const uint8_t* r = s->wram + 0x300 + 8 * c;
        const int before = r[0] | r[1] << 8, after = r[2] | r[3] << 8;
        const uint32_t count = uint32_t(r[4] | r[5] << 8) + 65536u * uint32_t(r[6] | r[7] << 8);
        const double master = ((after - before + 262) % 262) * double(kSnesLineCycles);
        ASSERT_GT(count, 0u);
        EXPECT_NEAR(master / 5000, cases[c].cpu_master / kBusy, cases[c].cpu_master * 0.015);
        EXPECT_NEAR(master / 2 / count, cases[c].sa1_cycles, cases[c].sa1_cycles * 0.03);
    }
}

// The SA-1 beside an S-CPU on the same memory (sa1_bus_speed.s): its loop is 15 cycles, every
// one a fetch, with a JMP back; it counts its turns while the S-CPU runs 5000 turns of DEX/BNE
// or a 32 KB DMA from ROM, timed with the PPU's V counter. ROM and BW-RAM have one 16-bit bus at
// half the SA-1's clock: alone on ROM a fetch is a cycle and the JMP loses the fetch ahead (one
// more); on BW-RAM every fetch takes a whole slot (2 cycles). With the S-CPU's bus on the same
// memory the two take the slots in turn: every fetch on ROM costs 2 cycles and the JMP nothing
// more, on BW-RAM 4; on I-RAM the S-CPU goes first and each SA-1 fetch waits out its 6-cycle
// access (3 cycles). In the SA-1's terms, 15 cycles of work a turn run at 10.74 MHz * 15 / cycles:
// 10.07 MHz for the JMP loop alone in ROM, 5.37 with the S-CPU in ROM or its DMA reading ROM,
// 3.58 both in I-RAM, 2.69 both in BW-RAM.
TEST(Sa1Console, SharedMemorySlowsTheSa1) {
    std::vector<uint8_t> rom = int_read_rom("sa1_bus_speed.sfc");
    ASSERT_FALSE(rom.empty()) << "sa1_bus_speed.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    for (int f = 0; f < 30 && s->wram[0x2FF] != 0xA5; f++) int_run_frames(1);
    ASSERT_EQ(s->wram[0x2FF], 0xA5) << "every case ran";
    EXPECT_EQ(s->wram[0x2FE], kSa1ChipVersion) << "the S-CPU reads the chip's version at $230E";
    struct Case {
        const char* what;
        double sa1_cycles;   // per turn
    };
    const Case cases[] = {
        {"S-CPU in WRAM, SA-1 in ROM", 15 + 1},
        {"both in ROM", 15 * 2},
        {"both in I-RAM", 15 * 3},
        {"both in BW-RAM", 15 * 4},
        {"S-CPU's DMA from ROM, SA-1 in ROM", 15 * 2},
        {"S-CPU in WRAM, SA-1 in I-RAM", 15},
        {"S-CPU in WRAM, SA-1 in BW-RAM", 15 * 2},
        {"S-CPU in I-RAM, SA-1 in ROM", 15 + 1},
    };
    for (int c = 0; c < 8; c++) {
        SCOPED_TRACE(cases[c].what);
        const uint8_t* r = s->wram + 0x300 + 8 * c;
        const int before = r[0] | r[1] << 8, after = r[2] | r[3] << 8;
        const uint32_t count = uint32_t(r[4] | r[5] << 8);
        const double master = ((after - before + 262) % 262) * double(kSnesLineCycles);
        ASSERT_GT(count, 500u);
        EXPECT_NEAR(master / 2 / count, cases[c].sa1_cycles, cases[c].sa1_cycles * 0.015);
    }
}

// HDMA stops the S-CPU and reads its tables over the S-CPU's bus (sa1_hdma_bus.s): with the
// table in ROM, the SA-1's loop in ROM shares the bus for that time as with the S-CPU's own
// accesses or a DMA's, one fetch a slot (15 * 2 cycles a turn instead of 15 + 1); with the same
// table in WRAM nothing of the SA-1's waits. Each channel of four bytes a line holds the bus for
// 8 + 4 * 8 master cycles of each 1364-cycle line the pair runs over (all of them visible), the
// line's HDMA 18 more, and the loop's turns share time in that proportion; so too while a
// general DMA from WRAM waits for HDMA on the other seven channels.
TEST(Sa1Console, HdmaFromRomSlowsTheSa1) {
    std::vector<uint8_t> rom = int_read_rom("sa1_hdma_bus.sfc");
    ASSERT_FALSE(rom.empty()) << "sa1_hdma_bus.sfc was not built";
    Snes* s = int_boot(rom, int_test_title());
    ASSERT_NE(s, nullptr);
    for (int f = 0; f < 30 && s->wram[0x2FF] != 0xA5; f++) int_run_frames(1);
    ASSERT_EQ(s->wram[0x2FF], 0xA5) << "every case ran";
    // SA-1 cycles a turn with `channels` reading ROM on every line.
    auto turn_beside_hdma = [](int channels) {
        const double share = (18.0 + channels * (8 + 4 * 8)) / double(kSnesLineCycles);
        return 1 / (share / (15 * 2) + (1 - share) / (15 + 1));
    };
    const struct {
        const char* what;
        double sa1_cycles;   // per turn
    } cases[] = {
        {"no HDMA", 15 + 1},
        {"HDMA from ROM", turn_beside_hdma(8)},
        {"HDMA from WRAM", 15 + 1},
        {"DMA from WRAM, HDMA from ROM", turn_beside_hdma(7)},
    };
    for (int c = 0; c < 4; c++) {
        SCOPED_TRACE(cases[c].what);
        const uint8_t* r = s->wram + 0x300 + 8 * c;
        const int before = r[0] | r[1] << 8, after = r[2] | r[3] << 8;
        ASSERT_GE(before, 8);
        ASSERT_LT(after, int(kSnesVblankLine)) << "the pair ran on visible lines only";
        const uint32_t count = uint32_t(r[4] | r[5] << 8);
        ASSERT_GT(count, 500u);
        const double master = (after - before) * double(kSnesLineCycles);
        EXPECT_NEAR(master / 2 / count, cases[c].sa1_cycles, cases[c].sa1_cycles * 0.015);
    }
}

// Speed loops measured frame by frame in an interrupt handler of the S-CPU (sa1_speed_nmi.s),
// as programs on the console measure them: the SA-1 counts INC dp / BRA turns from ROM (11
// cycles a turn, the taken branch from ROM included; its direct page is I-RAM) while the S-CPU
// spins on a BRA to itself, counts INC dp / BRA turns (76 master cycles a turn from WRAM, 60
// from I-RAM) or waits in WAI. While the S-CPU is on I-RAM, each of the SA-1's four I-RAM
// accesses a turn waits 2 cycles more. The handler (NMI, or a V-IRQ at line 100) leaves by RTI
// or, never returning, resets the stack and jumps back into the loop: on the console there is
// one interrupt a frame either way, and neither processor's speed depends on how the handler
// leaves.
TEST(Sa1Console, SpeedLoopsMeasuredInAnInterruptHandler) {
    std::vector<uint8_t> rom = int_read_rom("sa1_speed_nmi.sfc");
    ASSERT_FALSE(rom.empty()) << "sa1_speed_nmi.sfc was not built";
    constexpr double kBusy = 1.0 - 40.0 / 1364;   // the share of time the S-CPU is on its bus
    constexpr int kFrames = 3;                     // from the handler of frame 3 to that of frame 6
    struct Loop {
        const char* what;
        uint8_t kind;          // bits 1-3 of the case
        double cpu_master;     // per turn of the S-CPU's counting loop, before refresh; 0: it does not count
        bool on_iram;          // the S-CPU runs from I-RAM
    };
    const Loop loops[] = {
        {"S-CPU spins in WRAM", 0, 0, false},
        {"S-CPU counts in WRAM", 1, 76, false},
        {"S-CPU counts in I-RAM", 2, 60, true},
        {"S-CPU spins in I-RAM", 3, 0, true},
        {"S-CPU waits in WAI in WRAM", 4, 0, false},
    };
    for (const Loop& loop : loops) {
        for (const bool irq : {false, true}) {
            for (const bool jml : {false, true}) {
                SCOPED_TRACE(testing::Message() << loop.what << (irq ? ", V-IRQ handler" : ", NMI handler")
                                                << (jml ? " leaving by JML" : " leaving by RTI"));
                Snes* s = int_boot(rom, int_test_title());
                ASSERT_NE(s, nullptr);
                s->wram[0x1F00] = uint8_t(loop.kind << 1 | (irq ? 0x10 : 0) | (jml ? 1 : 0));
                int frames = 0;
                for (; frames < 20 && s->wram[0x2FF] != 0xA5; frames++) int_run_frames(1);
                ASSERT_EQ(s->wram[0x2FF], 0xA5) << "the handler counted its frames";
                // The first frame starts at line 0 with the reset: its V-IRQ is the first; the
                // first NMI is the second frame's.
                EXPECT_EQ(frames, irq ? 6 : 7) << "one interrupt a frame";
                const uint8_t* r = s->wram + 0x300;
                auto word = [&](int at) { return uint32_t(r[at] | r[at + 1] << 8); };
                const double cpu_turns = double((word(4) - word(0)) & 0xFFFF) / kFrames;
                const double sa1_turns = double((word(6) - word(2)) & 0xFFFF) / kFrames;
                const double cpu_want = loop.cpu_master > 0 ? kSnesFrameCycles * kBusy / loop.cpu_master : 0;
                EXPECT_NEAR(cpu_turns, cpu_want, cpu_want * 0.02);
                const double sa1_cycles = loop.on_iram ? 11 + 4 * 2 * kBusy : 11;
                const double sa1_want = kSnesFrameCycles / 2 / sa1_cycles;
                EXPECT_NEAR(sa1_turns, sa1_want, sa1_want * 0.02);
            }
        }
    }
}

// The bus's table of the booted console with every cartridge and I/O read counted and, for the
// run without the interpreter's shared fetch window, a view that leaves out the SA-1's ROM pages:
// then every program fetch goes the whole way to the chip, as it did before there was a window.
// Without the chip's memory blocks every access to I-RAM and BW-RAM goes the console's way (its
// catch-up paid, each byte through the I/O dispatch or the cartridge), as before the bus knew them.
const CpuBusConsoleOps* g_console_ops = nullptr;
uint64_t g_cart_reads = 0;
uint64_t g_io_reads = 0;
uint8_t counted_cart_read(Cart* cart, uint8_t bank, uint16_t offset) {
    g_cart_reads++;
    return g_console_ops->cart_read(cart, bank, offset);
}
uint8_t counted_io_read8(void* context, uint16_t addr, uint8_t open_bus) {
    g_io_reads++;
    return g_console_ops->io_read8(context, addr, open_bus);
}
enum class ChipView { kWhole, kNoChipRom, kNoChipMemory };
ChipView g_chip_view = ChipView::kWhole;
void view_leaving_out(void* context, Cart* cart, uint8_t kind, const uint8_t* sram, uint32_t sram_size,
                      CpuBusCartView* out) {
    g_console_ops->cart_view(context, cart, kind, sram, sram_size, out);
    if (g_chip_view == ChipView::kNoChipRom) out->chip_rom_pages = nullptr;
    if (g_chip_view == ChipView::kNoChipMemory) {
        out->chip_memory_blocks = 0;
        out->chip_io_read16 = nullptr;
    }
}

// What an S-CPU program's fetches leave in the SA-1 and on the bus, after each frame.
struct ChipRecords {
    uint32_t fold;   // the frame, the CPU's registers and clocks (the sampled costs), the progress counters
    uint8_t cpu_bus, cpu_bus_at_clock;
    uint16_t cpu_bus_pending;
    uint64_t cpu_bus_latest;
    uint32_t last_cpu_address;
    uint8_t sa1_open_bus;
    uint64_t sa1_clock, sa1_instructions;
    uint32_t cart_last_address;
    uint8_t cpu_open_bus;
    uint32_t sample_accesses;
    uint64_t sample_sum;
    bool operator==(const ChipRecords&) const = default;
};

std::vector<ChipRecords> run_with_table(const std::vector<uint8_t>& rom, ChipView view, int frames,
                                       uint64_t* cart_reads, uint64_t* io_reads = nullptr) {
    Snes* s = int_boot(rom, int_test_title());
    if (!s || !s->cart || !s->cart->sa1) return {};
    g_console_ops = cpu_bus_set_console_ops(nullptr);
    CpuBusConsoleOps table = *g_console_ops;
    table.cart_read = counted_cart_read;
    table.io_read8 = counted_io_read8;
    g_chip_view = view;
    table.cart_view = view_leaving_out;
    cpu_bus_set_console_ops(&table);
    g_cart_reads = 0;
    g_io_reads = 0;
    std::vector<ChipRecords> out;
    for (int f = 0; f < frames; f++) {
        int_run_frames(1);
        const Sa1* a = s->cart->sa1;
        ChipRecords r{};
        r.fold = int_fold_frame(kIntFoldStart, s);
        r.cpu_bus = a->cpu_bus;
        r.cpu_bus_at_clock = a->cpu_bus_at_clock;
        r.cpu_bus_pending = a->cpu_bus_pending;
        r.cpu_bus_latest = a->cpu_bus_latest;
        r.last_cpu_address = a->last_cpu_address;
        r.sa1_open_bus = a->open_bus;
        r.sa1_clock = a->clock;
        r.sa1_instructions = a->instructions;
        r.cart_last_address = s->cart->last_address;
        r.cpu_open_bus = bridge_cpu_state()->open_bus;
        r.sample_accesses = bridge_bus_progress().sample_accesses;
        r.sample_sum = bridge_bus_progress().sample_sum;
        out.push_back(r);
    }
    cpu_bus_set_console_ops(nullptr);
    *cart_reads = g_cart_reads;
    if (io_reads) *io_reads = g_io_reads;
    return out;
}

// The ROMs both tests run: the busy ROM (I-RAM words in its main loop, BW-RAM by DMA), the
// speed ROM (the S-CPU from ROM, WRAM and the chip's memories against the SA-1 on each memory)
// and the signature ROM (I-RAM and BW-RAM bytewise in its IRQ handler).
struct ViewCase {
    const char* rom;
    int frames;
};
constexpr ViewCase kViewCases[] = {{"sa1_busy.sfc", 8}, {"sa1_speed.sfc", 14}, {"sa1_signature.sfc", 4}};

// A case run with the whole view and with `other`, compared frame by frame; the reads that
// reached the cartridge and the I/O dispatch in each run.
struct ViewRuns {
    std::vector<ChipRecords> whole, other;
    uint64_t cart_reads_whole = 0, cart_reads_other = 0, io_reads_whole = 0, io_reads_other = 0;
};
ViewRuns run_both_views(const ViewCase& c, ChipView other) {
    ViewRuns runs;
    const std::vector<uint8_t> rom = int_read_rom(c.rom);
    EXPECT_FALSE(rom.empty()) << c.rom << " was not built";
    if (rom.empty()) return runs;
    runs.whole = run_with_table(rom, ChipView::kWhole, c.frames, &runs.cart_reads_whole, &runs.io_reads_whole);
    runs.other = run_with_table(rom, other, c.frames, &runs.cart_reads_other, &runs.io_reads_other);
    EXPECT_EQ(runs.whole.size(), size_t(c.frames));
    EXPECT_EQ(runs.other.size(), size_t(c.frames));
    for (size_t f = 0; f < runs.whole.size() && f < runs.other.size(); f++)
        EXPECT_TRUE(runs.whole[f] == runs.other[f]) << "frame " << f;
    return runs;
}

// The S-CPU's fetches from the SA-1's ROM pages through the interpreter's shared window leave
// what they leave through the cartridge: the same frames, clocks and sampled costs, the SA-1's
// record of the S-CPU's bus, the open-bus bytes of both sides.
TEST(Sa1Console, ProgramFetchesThroughTheWindowLeaveWhatTheCartridgeLeaves) {
    for (const ViewCase& c : kViewCases) {
        SCOPED_TRACE(c.rom);
        const ViewRuns runs = run_both_views(c, ChipView::kNoChipRom);
        if (runs.whole.empty()) continue;
        EXPECT_GT(runs.whole.back().sa1_instructions, 1000u);
        // The window took the fetches: far fewer reads reach the cartridge.
        EXPECT_LT(runs.cart_reads_whole * 2, runs.cart_reads_other);
    }
}

// The S-CPU's accesses to I-RAM and BW-RAM leave what the console's way leaves: the chip is
// caught up to the CPU's clock at each access whether or not the console's own catch-up is paid
// first, and a word read of I-RAM meets the chip once for what its two byte reads gave. The
// same frames, clocks and counters, the chip's record and open-bus byte, the same picture.
TEST(Sa1Console, ChipMemoryAccessesLeaveWhatTheConsoleWayLeaves) {
    for (const ViewCase& c : kViewCases) {
        SCOPED_TRACE(c.rom);
        const ViewRuns runs = run_both_views(c, ChipView::kNoChipMemory);
        // The busy ROM's word reads of I-RAM no longer go byte by byte through the I/O dispatch.
        if (std::string(c.rom) == "sa1_busy.sfc") {
            EXPECT_LT(runs.io_reads_whole * 2, runs.io_reads_other);
        }
    }
}

}  // namespace
