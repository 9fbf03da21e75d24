// Master cycles of one interpreted instruction through the bridge, per instruction class: the
// hardware rule is each bus access at its region's speed (WRAM and slow ROM 8, I/O at
// $2100-$21FF and $4200-$5FFF 6, the joypad ports $4000-$41FF 12, FastROM 6 once MEMSEL is
// set) plus 6 for each internal cycle. The code runs from WRAM; the instruction under test is
// followed by an RTS that ends the run (the exit S lies below whatever the instruction pushed).
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "support/bridge_fixture.h"

namespace {

constexpr int W = 8;    // WRAM, slow ROM
constexpr int IO = 6;   // $2100-$21FF, $4200-$5FFF, FastROM
constexpr int J = 12;   // $4000-$41FF

struct CostCase {
    const char* what;
    std::vector<uint8_t> code;
    bool m8, x8;
    uint8_t db;
    uint16_t d;
    bool fastrom;
    std::vector<int> accesses;   // every bus access, opcode fetch first
    int internal;                // internal cycles
};

// The run's closing RTS: its fetch, two pulls from the stack and three internal cycles.
constexpr uint64_t kRtsCost = 3 * W + 3 * 6;

TEST(InterpCost, EachClassCostsItsAccessesAtTheirSpeedsAndSixPerInternalCycle) {
    const CostCase cases[] = {
        // The accumulator group, absolute: the same for every operation in each width.
        {"LDA abs", {0xAD, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"CMP abs", {0xCD, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"SBC abs", {0xED, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"ADC abs", {0x6D, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"AND abs", {0x2D, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"ORA abs", {0x0D, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"EOR abs", {0x4D, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"BIT abs", {0x2C, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"LDA abs, 16-bit A", {0xAD, 0x00, 0x02}, false, true, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"CMP abs, 16-bit A", {0xCD, 0x00, 0x02}, false, true, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"SBC abs, 16-bit A", {0xED, 0x00, 0x02}, false, true, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"ADC abs, 16-bit A", {0x6D, 0x00, 0x02}, false, true, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"AND abs, 16-bit A", {0x2D, 0x00, 0x02}, false, true, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"BIT abs, 16-bit A", {0x2C, 0x00, 0x02}, false, true, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"LDX abs, 16-bit index", {0xAE, 0x00, 0x02}, true, false, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"CPY abs, 16-bit index", {0xCC, 0x00, 0x02}, true, false, 0x7E, 0, false, {W, W, W, W, W}, 0},
        // Immediate, direct page, indexed, long and indirect forms.
        {"LDA #", {0xA9, 0x12}, true, true, 0x7E, 0, false, {W, W}, 0},
        {"SBC #, 16-bit A", {0xE9, 0x34, 0x12}, false, true, 0x7E, 0, false, {W, W, W}, 0},
        {"BIT #, 16-bit A", {0x89, 0x34, 0x12}, false, true, 0x7E, 0, false, {W, W, W}, 0},
        {"LDA dp", {0xA5, 0x10}, true, true, 0x7E, 0, false, {W, W, W}, 0},
        {"AND dp, 16-bit A", {0x25, 0x10}, false, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"LDA dp, D low byte not zero", {0xA5, 0x10}, true, true, 0x7E, 0x0001, false, {W, W, W}, 1},
        {"LDA dp,X", {0xB5, 0x10}, true, true, 0x7E, 0, false, {W, W, W}, 1},
        {"LDA abs,X, 8-bit index, same page", {0xBD, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"LDA abs,X, 16-bit index", {0xBD, 0x00, 0x02}, true, false, 0x7E, 0, false, {W, W, W, W}, 1},
        {"STA abs,X", {0x9D, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 1},
        {"LDA long", {0xAF, 0x00, 0x02, 0x7E}, true, true, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"SBC long, 16-bit A", {0xEF, 0x00, 0x02, 0x7E}, false, true, 0x7E, 0, false, {W, W, W, W, W, W}, 0},
        {"LDA (dp),Y", {0xB1, 0x10}, true, true, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"LDA (dp,X)", {0xA1, 0x10}, true, true, 0x7E, 0, false, {W, W, W, W, W}, 1},
        {"LDA [dp]", {0xA7, 0x10}, true, true, 0x7E, 0, false, {W, W, W, W, W, W}, 0},
        {"LDA sr,S", {0xA3, 0x01}, true, true, 0x7E, 0, false, {W, W, W}, 1},
        // Stores and read-modify-writes.
        {"STA abs", {0x8D, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W}, 0},
        {"STA abs, 16-bit A", {0x8D, 0x00, 0x02}, false, true, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"STZ dp", {0x64, 0x10}, true, true, 0x7E, 0, false, {W, W, W}, 0},
        {"INC abs", {0xEE, 0x00, 0x02}, true, true, 0x7E, 0, false, {W, W, W, W, W}, 1},
        {"INC abs, 16-bit A", {0xEE, 0x00, 0x02}, false, true, 0x7E, 0, false, {W, W, W, W, W, W, W}, 1},
        {"TSB dp", {0x04, 0x10}, true, true, 0x7E, 0, false, {W, W, W, W}, 1},
        {"ASL A", {0x0A}, true, true, 0x7E, 0, false, {W}, 1},
        // Implied, stack and flow.
        {"NOP", {0xEA}, true, true, 0x7E, 0, false, {W}, 1},
        {"XBA", {0xEB}, true, true, 0x7E, 0, false, {W}, 2},
        {"REP", {0xC2, 0x00}, true, true, 0x7E, 0, false, {W, W}, 1},
        {"PHA", {0x48}, true, true, 0x7E, 0, false, {W, W}, 1},
        {"PHA, 16-bit A", {0x48}, false, true, 0x7E, 0, false, {W, W, W}, 1},
        {"PLA", {0x68}, true, true, 0x7E, 0, false, {W, W}, 2},
        {"PEA", {0xF4, 0x34, 0x12}, true, true, 0x7E, 0, false, {W, W, W, W, W}, 0},
        {"BEQ not taken (Z clear)", {0xF0, 0x00}, true, true, 0x7E, 0, false, {W, W}, 0},
        {"BRA", {0x80, 0x00}, true, true, 0x7E, 0, false, {W, W}, 1},
        {"JMP abs", {0x4C, 0x03, 0x10}, true, true, 0x7E, 0, false, {W, W, W}, 0},
        // The speed of the data's region.
        {"LDA $2100", {0xAD, 0x00, 0x21}, true, true, 0x00, 0, false, {W, W, W, IO}, 0},
        {"SBC $2100, 16-bit A", {0xED, 0x00, 0x21}, false, true, 0x00, 0, false, {W, W, W, IO, IO}, 0},
        {"LDA $4016", {0xAD, 0x16, 0x40}, true, true, 0x00, 0, false, {W, W, W, J}, 0},
        {"LDA $4300", {0xAD, 0x00, 0x43}, true, true, 0x00, 0, false, {W, W, W, IO}, 0},
        {"LDA $6000", {0xAD, 0x00, 0x60}, true, true, 0x00, 0, false, {W, W, W, W}, 0},
        {"LDA $00:8000, slow ROM", {0xAD, 0x00, 0x80}, true, true, 0x00, 0, false, {W, W, W, W}, 0},
        {"LDA $80:8000 with MEMSEL", {0xAD, 0x00, 0x80}, true, true, 0x80, 0, true, {W, W, W, IO}, 0},
        {"LDA $00:8000 with MEMSEL", {0xAD, 0x00, 0x80}, true, true, 0x00, 0, true, {W, W, W, W}, 0},
        {"ADC $C0:0000 with MEMSEL, 16-bit A", {0x6D, 0x00, 0x00}, false, true, 0xC0, 0, true,
         {W, W, W, IO, IO}, 0},
    };
    fake_load_rom("bridge_protocol");
    for (const CostCase& c : cases) {
        fake_install();
        for (size_t i = 0; i < c.code.size(); i++) g_test_wram[0x1000 + i] = c.code[i];
        g_test_wram[0x1000 + c.code.size()] = 0x60;   // RTS
        g_cpu.S = 0x1F00;
        g_cpu.E = 0;
        g_cpu.M = c.m8;
        g_cpu.X_flag = c.x8;
        g_cpu.DB = c.db;
        g_cpu.D = c.d;
        g_cpu.X = g_cpu.Y = 0;
        g_cpu.Z = 0;
        cpu_pack_p(&g_cpu);
        cpu_fastrom = c.fastrom ? 1 : 0;
        const uint64_t start = g_cpu.master;
        bridge_enter(&g_cpu, 0x7E1000, 0x1E00, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
        cpu_fastrom = 0;
        const uint64_t want = uint64_t(std::accumulate(c.accesses.begin(), c.accesses.end(), 0)) + 6ull * c.internal;
        EXPECT_EQ(g_cpu.master - start - kRtsCost, want) << c.what;
        EXPECT_EQ(g_test_wram[0x1000 + c.code.size()], 0x60) << c.what << ": the code was overwritten";
        fake_uninstall();
    }
}

}  // namespace
