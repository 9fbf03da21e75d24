// General DMA patterns and cost, HDMA tables. Transfers aim at the APU ports ($2140-$2143),
// whose write hook records every B-bus byte in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "console/machine.h"
#include "console/ppu_journal.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/support/console_fixture.h"
#include "runtime/bridge_console.h"

namespace {

void setup_channel(Snes* s, int ch, uint8_t control, uint8_t b, uint32_t a, uint16_t size) {
    uint16_t base = uint16_t(0x4300 + ch * 0x10);
    snes_write(s, base + 0, control);
    snes_write(s, base + 1, b);
    snes_write(s, base + 2, uint8_t(a));
    snes_write(s, base + 3, uint8_t(a >> 8));
    snes_write(s, base + 4, uint8_t(a >> 16));
    snes_write(s, base + 5, uint8_t(size));
    snes_write(s, base + 6, uint8_t(size >> 8));
}

// Each charge: the time charged before it and the bytes that had moved by then.
struct Charge {
    uint64_t charged_before;
    size_t bytes_moved;
};
uint64_t g_charged = 0;
std::vector<Charge> g_charges;
void cost_hook(Snes*, uint64_t cycles) {
    g_charges.push_back({g_charged, recorded_port_writes().size()});
    g_charged += cycles;
}

TEST(ConsoleDma, TransferPatternsToTheBBus) {
    for (uint8_t mode = 0; mode < 8; mode++) {
        SCOPED_TRACE(int(mode));
        ConsoleFixture f;
        Snes* s = f.snes;
        for (int i = 0; i < 16; i++) s->wram[0x100 + i] = uint8_t(0xA0 + i);
        record_port_writes();
        setup_channel(s, 0, mode, 0x40, 0x7E0100, 9);
        snes_write(s, 0x420B, 0x01);
        // Expected: byte i goes to $2140 + the i-th offset of the mode's four-entry row.
        static const int rows[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                       {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};
        std::vector<PortWrite> expect;
        for (int i = 0; i < 9; i++) expect.push_back({uint16_t(0x2140 + rows[mode][i % 4]), uint8_t(0xA0 + i)});
        EXPECT_EQ(recorded_port_writes(), expect);
        EXPECT_EQ(s->dma->channels[0].a_address, 0x0109);
        EXPECT_EQ(s->dma->channels[0].size, 0);
        EXPECT_EQ(s->dma->channels[0].dma_active, 0);
    }
}

TEST(ConsoleDma, FixedDecrementingAndBankWrap) {
    struct Case {
        uint8_t control;
        uint16_t start;
        std::vector<uint8_t> sources;   // WRAM offsets read, in order
        uint16_t end;
    } cases[] = {
        {0x08, 0x0200, {0x00, 0x00, 0x00}, 0x0200},    // fixed
        {0x10, 0x0002, {0x02, 0x01, 0x00}, 0xFFFF},    // decrement, wraps inside the bank
        {0x00, 0xFFFE, {0xFE, 0xFF, 0x00}, 0x0001},    // increment wraps to $0000 of the same bank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.control));
        ConsoleFixture f;
        Snes* s = f.snes;
        for (int i = 0; i < 0x10000; i++) s->wram[0x10000 + i] = uint8_t(i);   // bank $7F: byte = low offset
        s->wram[0x10200] = 0x77;
        record_port_writes();
        setup_channel(s, 2, c.control, 0x41, 0x7F0000 | c.start, 3);
        snes_write(s, 0x420B, 0x04);
        ASSERT_EQ(recorded_port_writes().size(), 3u);
        for (size_t i = 0; i < 3; i++) {
            uint8_t want = c.control == 0x08 ? 0x77 : uint8_t(c.start + (c.control == 0x10 ? -int(i) : int(i)));
            EXPECT_EQ(recorded_port_writes()[i].value, want);
            EXPECT_EQ(recorded_port_writes()[i].address, 0x2141);
        }
        EXPECT_EQ(s->dma->channels[2].a_address, c.end);
        EXPECT_EQ(s->dma->channels[2].a_bank, 0x7F);
    }
}

TEST(ConsoleDma, FromBBusIntoWram) {
    ConsoleFixture f;
    Snes* s = f.snes;
    for (int i = 0; i < 4; i++) s->wram[0x3000 + i] = uint8_t(0x10 + i);
    snes_write(s, 0x2181, 0x00);
    snes_write(s, 0x2182, 0x30);
    snes_write(s, 0x2183, 0x00);
    setup_channel(s, 1, 0x80, 0x80, 0x7E5000, 4);   // B -> A from WMDATA
    snes_write(s, 0x420B, 0x02);
    for (int i = 0; i < 4; i++) EXPECT_EQ(s->wram[0x5000 + i], 0x10 + i);
    EXPECT_EQ(s->wram_port_address, 0x3004u);
}

TEST(ConsoleDma, EachByteMovesAfterItsTimeWasCharged) {
    ConsoleFixture f;
    Snes* s = f.snes;
    record_port_writes();
    setup_channel(s, 0, 0x00, 0x40, 0x7E0000, 1);
    setup_channel(s, 1, 0x08, 0x40, 0x7E0000, 0);   // size 0 = 65536
    g_charged = 0;
    g_charges.clear();
    snes_set_dma_cost_hook(cost_hook);
    snes_write(s, 0x420B, 0x03);
    snes_set_dma_cost_hook(nullptr);
    EXPECT_EQ(g_charged, 12u + (8 + 8 * 1) + (8 + 8 * 65536ull));
    EXPECT_EQ(recorded_port_writes().size(), 1u + 65536u);
    // Byte n completes at: the set-up (12), channel 0's start (8) and byte (8), then channel
    // 1's start (8) and its bytes at 8 each. No byte may move before its completion was charged.
    auto done_by = [](uint64_t t) -> uint64_t {
        if (t < 28) return 0;
        if (t < 36) return 1;
        return 1 + std::min<uint64_t>((t - 36) / 8, 65536);
    };
    ASSERT_FALSE(g_charges.empty());
    EXPECT_EQ(g_charges[0].bytes_moved, 0u);
    for (const Charge& c : g_charges) ASSERT_LE(c.bytes_moved, done_by(c.charged_before)) << c.charged_before;
    // Without a hook the console runs the cost itself and adds it to its clock.
    uint64_t clock = s->master_clock;
    snes_write(s, 0x420B, 0x00);
    EXPECT_EQ(s->master_clock, clock + 12);
}

// HDMA takes the bus at the HDMA point of lines 0-224 (the start of H-blank, 1024 cycles into
// the line) and at the frame's HDMA set-up (the start of line 0). A general DMA pauses there
// and goes on, except on a channel whose HDMA starts at that point: its general DMA ends
// with the bytes it moved, and only those are charged. Channel 0 sends to $2141, channel 1
// (the HDMA channel, its table at $7E:1000) to $2140; the console runs the cost itself.
TEST(ConsoleDma, GeneralDmaOnAnHdmaChannelEndsWhenItsHdmaStarts) {
    struct Case {
        const char* what;
        uint16_t v, h;
        uint8_t arm;
        uint16_t size0, size1;
        bool table_ends_at_line_20;
        bool started1;   // channel 1 began (its 8 cycles) before its HDMA could end it
        size_t moved1;   // channel 1's bytes that moved
    } cases[] = {
        {"its HDMA starts while channel 0 runs", 50, 100, 0x03, 200, 16, false, false, 0},
        {"its table ended on line 20: no HDMA starts", 50, 100, 0x03, 200, 16, true, true, 16},
        {"V-blank: no HDMA point on the way", 230, 100, 0x03, 200, 16, false, true, 16},
        {"the frame's HDMA set-up on the way", 261, 1300, 0x03, 200, 16, false, false, 0},
        {"alone, its first byte would run past the point", 50, 1000, 0x02, 0, 16, false, true, 0},
        {"alone, after the point and done before the next", 50, 1030, 0x02, 0, 16, false, true, 16},
        {"alone, cut at the point after some bytes", 50, 800, 0x02, 0, 64, false, true, (1024 - 800 - 12 - 8) / 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleFixture f;
        Snes* s = f.snes;
        snes_set_line_work_enabled(s, false);   // as while the frame runs: HDMA moves nothing live
        uint32_t at = 0x1000;
        if (c.table_ends_at_line_20) {
            s->wram[at++] = 20;
            s->wram[at++] = 0x11;
        } else {
            for (int k = 0; k < 2; k++) {
                s->wram[at++] = 0x7F;   // 127 lines, one byte
                s->wram[at++] = 0x11;
            }
        }
        s->wram[at] = 0x00;
        setup_channel(s, 0, 0x08, 0x41, 0x7E2000, c.size0);
        setup_channel(s, 1, 0x00, 0x40, 0x7E1000, c.size1);
        snes_write(s, 0x420C, 0x02);
        s->v = c.v;
        s->h = c.h;
        record_port_writes();
        const uint64_t clock = s->master_clock;
        snes_write(s, 0x420B, c.arm);
        size_t moved0 = 0, moved1 = 0;
        for (const PortWrite& w : recorded_port_writes()) (w.address == 0x2141 ? moved0 : moved1)++;
        const size_t want0 = c.arm & 1 ? c.size0 : 0;
        EXPECT_EQ(moved0, want0);
        EXPECT_EQ(moved1, c.moved1);
        EXPECT_EQ(s->dma->channels[1].dma_active, 0);
        EXPECT_EQ(s->dma->channels[1].size, uint16_t(c.size1 - c.moved1)) << "the count left";
        EXPECT_EQ(s->dma->channels[1].a_address, uint16_t(0x1000 + c.moved1));
        EXPECT_EQ(s->master_clock - clock, 12 + (c.arm & 1 ? 8 + 8 * want0 : 0) + (c.started1 ? 8 : 0) + 8 * c.moved1);
    }
}

// HDMA: the draw starts the frame, then runs one line step after each rendered line. Each
// rendered line L sees what the steps before it wrote; `lines[L]` collects that.
std::vector<std::vector<PortWrite>> run_hdma_frame(Snes* s, int visible_lines) {
    std::vector<std::vector<PortWrite>> lines(visible_lines + 1);
    record_port_writes();
    dma_hdma_start_frame(s->dma);
    for (int line = 1; line <= visible_lines; line++) {
        lines[line] = recorded_port_writes();
        recorded_port_writes().clear();
        dma_hdma_run_line(s->dma);
    }
    return lines;
}

TEST(ConsoleHdma, EachLineGetsItsOwnEntryFromLineOne) {
    ConsoleFixture f;
    Snes* s = f.snes;
    // Direct table at $7E:1000, mode 0 to $2140: three one-line entries, then the end.
    const uint8_t table[] = {0x01, 0x11, 0x01, 0x22, 0x01, 0x33, 0x00};
    for (size_t i = 0; i < sizeof(table); i++) s->wram[0x1000 + i] = table[i];
    setup_channel(s, 0, 0x00, 0x40, 0x7E1000, 0);
    snes_write(s, 0x420C, 0x01);
    auto lines = run_hdma_frame(s, 5);
    EXPECT_EQ(lines[1], (std::vector<PortWrite>{{0x2140, 0x11}}));
    EXPECT_EQ(lines[2], (std::vector<PortWrite>{{0x2140, 0x22}}));
    EXPECT_EQ(lines[3], (std::vector<PortWrite>{{0x2140, 0x33}}));
    EXPECT_TRUE(lines[4].empty());
    EXPECT_EQ(s->dma->channels[0].terminated, 1);
}

TEST(ConsoleHdma, LineCountsAndRepeatMode) {
    struct Case {
        const char* what;
        uint8_t line_byte;
        std::vector<int> transfer_steps;   // step numbers (0 = frame start) that move the unit
        int next_entry_step;               // the step at which the next entry's data moves
    } cases[] = {
        {"$05 once then waits", 0x05, {0}, 5},
        {"$82 two lines", 0x82, {0, 1}, 2},
        {"$80 once then 127 lines", 0x80, {0}, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleFixture f;
        Snes* s = f.snes;
        // Entry 1: data bytes $AA (one for non-repeat; one per line for repeat); entry 2: $BB once.
        std::vector<uint8_t> table = {c.line_byte};
        size_t data = c.transfer_steps.size();
        for (size_t i = 0; i < data; i++) table.push_back(0xAA);
        table.push_back(0x01);
        table.push_back(0xBB);
        table.push_back(0x00);
        for (size_t i = 0; i < table.size(); i++) s->wram[0x2000 + i] = table[i];
        setup_channel(s, 3, 0x00, 0x42, 0x7E2000, 0);
        snes_write(s, 0x420C, 0x08);
        auto lines = run_hdma_frame(s, 200);
        // Step k's writes are what line k + 1 sees.
        for (int k = 0; k < 199; k++) {
            bool expect_aa = std::find(c.transfer_steps.begin(), c.transfer_steps.end(), k) != c.transfer_steps.end();
            bool expect_bb = k == c.next_entry_step;
            std::vector<PortWrite> want;
            if (expect_aa) want.push_back({0x2142, 0xAA});
            if (expect_bb) want.push_back({0x2142, 0xBB});
            ASSERT_EQ(lines[k + 1], want) << "step " << k;
        }
    }
}

TEST(ConsoleHdma, IndirectTablesAndModeUnits) {
    ConsoleFixture f;
    Snes* s = f.snes;
    // Indirect, mode 1 (two bytes per line), one entry of two lines in repeat mode whose data
    // lives at $7E:4000, then an entry whose line byte 0 ends the channel.
    const uint8_t table[] = {0x82, 0x00, 0x40, 0x00};
    for (size_t i = 0; i < sizeof(table); i++) s->wram[0x3000 + i] = table[i];
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04};
    for (size_t i = 0; i < sizeof(data); i++) s->wram[0x4000 + i] = data[i];
    setup_channel(s, 5, 0x41, 0x40, 0x7E3000, 0);
    snes_write(s, 0x4357, 0x7E);   // indirect bank
    snes_write(s, 0x420C, 0x20);
    auto lines = run_hdma_frame(s, 4);
    EXPECT_EQ(lines[1], (std::vector<PortWrite>{{0x2140, 0x01}, {0x2141, 0x02}}));
    EXPECT_EQ(lines[2], (std::vector<PortWrite>{{0x2140, 0x03}, {0x2141, 0x04}}));
    EXPECT_TRUE(lines[3].empty());
    EXPECT_EQ(s->dma->channels[5].terminated, 1);
    EXPECT_EQ(s->dma->channels[5].size, 0x4004) << "an end entry reads no indirect address";
}

TEST(ConsoleHdma, EnabledMidFrameReloadsOnItsNextLineWithoutTransferring) {
    ConsoleFixture f;
    Snes* s = f.snes;
    const uint8_t table[] = {0x01, 0x55, 0x01, 0x66, 0x00};
    for (size_t i = 0; i < sizeof(table); i++) s->wram[0x1800 + i] = table[i];
    setup_channel(s, 1, 0x00, 0x43, 0x7E1800, 0);
    record_port_writes();
    dma_hdma_start_frame(s->dma);   // channel not enabled yet
    snes_write(s, 0x420C, 0x02);
    EXPECT_EQ(dma_get_hdma_reload_mask(s->dma), 0x02);
    dma_hdma_run_line(s->dma);
    EXPECT_TRUE(recorded_port_writes().empty()) << "the reload line moves nothing";
    EXPECT_EQ(dma_get_hdma_reload_mask(s->dma), 0);
    dma_hdma_run_line(s->dma);
    EXPECT_EQ(recorded_port_writes(), (std::vector<PortWrite>{{0x2143, 0x55}}));
    // Re-enabling an active channel sets no reload; disabling clears a pending one.
    snes_write(s, 0x420C, 0x02);
    EXPECT_EQ(dma_get_hdma_reload_mask(s->dma), 0);
    snes_write(s, 0x420C, 0x00);
    snes_write(s, 0x420C, 0x02);
    snes_write(s, 0x420C, 0x00);
    EXPECT_EQ(dma_get_hdma_reload_mask(s->dma), 0);
}

TEST(ConsoleHdma, TransferAloneChangesNoChannelState) {
    ConsoleFixture f;
    Snes* s = f.snes;
    const uint8_t table[] = {0x03, 0x12, 0x00};
    for (size_t i = 0; i < sizeof(table); i++) s->wram[0x1C00 + i] = table[i];
    setup_channel(s, 0, 0x00, 0x40, 0x7E1C00, 0);
    snes_write(s, 0x420C, 0x01);
    dma_hdma_init_frame(s->dma);
    DmaChannel before = s->dma->channels[0];
    record_port_writes();
    dma_hdma_transfer(s->dma);
    EXPECT_EQ(recorded_port_writes(), (std::vector<PortWrite>{{0x2140, 0x12}}));
    EXPECT_EQ(std::memcmp(&before, &s->dma->channels[0], sizeof(before)), 0);
}

// HDMA's time: the timing walk at the frame's set-up and at each line's HDMA point gives the
// master cycles HDMA holds the bus: 18 once any channel works, and for each working channel 8,
// 8 for each byte it moves, and for a new entry 8 for its line-count byte and 16 for an
// indirect address. The walk moves no byte (the channels send to the APU ports, where every
// byte is recorded) and leaves the channels' own table state, the draw's, as it was.
TEST(ConsoleHdma, TimeOfTheSetUpAndOfEachLine) {
    struct Channel {
        int ch;
        uint8_t control;   // $43x0: bit 6 indirect, bits 0-2 the mode
        std::vector<uint8_t> table;
    };
    const std::vector<uint8_t> one_line_entries = {0x01, 0x11, 0x01, 0x22, 0x01, 0x33, 0x00};
    const std::vector<uint8_t> indirect_two_lines = {0x02, 0x00, 0x40, 0x00};
    const struct Case {
        const char* what;
        std::vector<Channel> channels;
        bool enable_after_setup;
        uint32_t setup;
        std::vector<uint32_t> lines;
    } cases[] = {
        {"no channel", {}, false, 0, {0, 0}},
        {"direct, mode 0, an entry a line", {{0, 0x00, one_line_entries}}, false,
         18 + 8, {18 + 8 + 8 + 8, 18 + 8 + 8 + 8, 18 + 8 + 8 + 8, 0}},
        {"direct, mode 3, one entry repeated over 3 lines",
         {{2, 0x03, {0x83, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x00}}}, false,
         18 + 8, {18 + 8 + 32, 18 + 8 + 32, 18 + 8 + 32 + 8, 0}},
        {"indirect, mode 1, one entry of 2 lines without repeat", {{5, 0x41, indirect_two_lines}}, false,
         18 + 8 + 16, {18 + 8 + 16, 18 + 8 + 8, 0}},
        {"both together: the overhead once", {{0, 0x00, one_line_entries}, {5, 0x41, indirect_two_lines}}, false,
         18 + 8 + (8 + 16), {18 + (8 + 8 + 8) + (8 + 16), 18 + (8 + 8 + 8) + (8 + 8), 18 + (8 + 8 + 8), 0}},
        {"indirect, a table that ends at once: no address read", {{7, 0x44, {0x00}}}, false, 18 + 8, {0}},
        {"enabled after the set-up: reloads on its next line, moving nothing", {{5, 0x41, indirect_two_lines}}, true,
         0, {18 + 8 + 8 + 16, 18 + 8 + 16, 18 + 8 + 8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleFixture f;
        Snes* s = f.snes;
        for (int i = 0; i < 4; i++) s->wram[0x4000 + i] = uint8_t(0xA0 + i);   // indirect data
        uint8_t enables = 0;
        for (const Channel& ch : c.channels) {
            const uint32_t table = 0x1000 + 0x100 * uint32_t(ch.ch);
            for (size_t i = 0; i < ch.table.size(); i++) s->wram[table + i] = ch.table[i];
            setup_channel(s, ch.ch, ch.control, 0x40, 0x7E0000 | table, 0);
            snes_write(s, uint16_t(0x4307 + 0x10 * ch.ch), 0x7E);
            enables = uint8_t(enables | 1 << ch.ch);
        }
        if (!c.enable_after_setup) snes_write(s, 0x420C, enables);
        DmaChannel before[8];
        std::memcpy(before, s->dma->channels, sizeof before);
        record_port_writes();
        EXPECT_EQ(dma_hdma_time_setup(s->dma), c.setup);
        if (c.enable_after_setup) {
            snes_write(s, 0x420C, enables);
            std::memcpy(before, s->dma->channels, sizeof before);
        }
        for (size_t line = 0; line < c.lines.size(); line++)
            EXPECT_EQ(dma_hdma_time_line(s->dma), c.lines[line]) << "line " << line;
        EXPECT_TRUE(recorded_port_writes().empty());
        EXPECT_EQ(std::memcmp(before, s->dma->channels, sizeof before), 0);
    }
}

// The console clock walks HDMA's time as the beam passes its points and hands each one's time
// to the hook: the set-up at the start of line 0, then the HDMA point (H 1024) of lines 0-224,
// none in V-blank. One channel repeats an entry of 127 lines twice, a byte a line.
std::vector<std::array<uint32_t, 3>> g_hdma_times;   // line, H, cycles
void hdma_time_hook(Snes* s, uint32_t cycles) { g_hdma_times.push_back({s->v, s->h, cycles}); }

TEST(ConsoleHdma, TheClockHandsEachPointsTimeToTheHook) {
    ConsoleFixture f;
    Snes* s = f.snes;
    uint32_t at = 0x1000;
    for (int k = 0; k < 2; k++) {
        s->wram[at++] = 0xFF;
        for (int i = 0; i < 127; i++) s->wram[at++] = uint8_t(i);
    }
    s->wram[at] = 0x00;
    setup_channel(s, 3, 0x00, 0x40, 0x7E1000, 0);
    snes_set_line_work_enabled(s, false);
    snes_set_hdma_time_hook(hdma_time_hook);
    g_hdma_times.clear();
    s->v = 225;
    s->h = 0;
    const uint64_t start = s->master_clock;
    EXPECT_EQ(snes_next_event_clock(s), start + kSnesLineCycles) << "in V-blank the line's end is next";
    snes_write(s, 0x420C, 0x08);
    snes_catch_up(s, start + 37 * uint64_t(kSnesLineCycles) + 100);
    EXPECT_EQ(snes_next_event_clock(s), start + 37 * uint64_t(kSnesLineCycles) + kSnesHblankStart)
        << "with a channel enabled, line 0's HDMA point";
    snes_catch_up(s, start + kSnesFrameCycles);
    snes_set_hdma_time_hook(nullptr);
    ASSERT_EQ(g_hdma_times.size(), 1u + 225u);
    EXPECT_EQ(g_hdma_times[0], (std::array<uint32_t, 3>{0, 0, 18 + 8}));
    for (uint32_t line = 0; line < 225; line++)
        EXPECT_EQ(g_hdma_times[1 + line], (std::array<uint32_t, 3>{line, kSnesHblankStart, 18u + 8 + 8 + (line == 126 ? 8 : 0)}))
            << line;
    snes_write(s, 0x420C, 0x00);
    s->v = 10;
    s->h = 0;
    EXPECT_EQ(snes_next_event_clock(s), s->master_clock + kSnesLineCycles) << "no channel: no HDMA point";
}

// The draw of a journaled frame: HDMA to INIDISP changes the brightness of a white backdrop
// line by line. The table at $7E:1000 gives line k (from 1) brightness byte k - 1, with
// byte i = i % 15 + 1; the CPU's own INIDISP is full brightness.
struct HdmaDrawScene {
    ConsoleFixture f;
    std::vector<uint32_t> fb = std::vector<uint32_t>(256 * 224, 0);
    HdmaDrawScene() {
        Snes* s = f.snes;
        ppu_begin_drawing(s->ppu, fb.data(), 256 * 4, kPpuRenderLayered);
        snes_write(s, 0x2121, 0x00);
        snes_write(s, 0x2122, 0xFF);
        snes_write(s, 0x2122, 0x7F);
        snes_write(s, 0x2100, 0x0F);
        uint32_t at = 0x1000;
        for (int first = 0; first < 224; first += 112) {
            s->wram[at++] = 0x80 | 112;   // 112 lines, one byte each
            for (int i = first; i < first + 112; i++) s->wram[at++] = uint8_t(i % 15 + 1);
        }
        s->wram[at] = 0x00;
        setup_channel(s, 0, 0x00, 0x00, 0x7E1000, 0);
        ppu_journal_begin(machine(), s->ppu);
    }
    static uint8_t table_byte(int i) { return uint8_t(i % 15 + 1); }
    // White at brightness b: each component 255 * (b + 1) / 16.
    static uint32_t white(int b) {
        uint32_t c = 255u * uint32_t(b + 1) / 16;
        return c << 16 | c << 8 | c;
    }
    // A $420C write with the beam at (line, h).
    void enable_at(uint16_t line, uint8_t value, uint16_t h = 0) {
        f.snes->v = line;
        f.snes->h = h;
        snes_write(f.snes, 0x420C, value);
        f.snes->h = 0;
    }
    void end_frame_and_draw() {
        f.snes->v = 224;
        ppu_journal_swap(machine());
        const BridgeConsole* con = bridge_console_real();
        con->draw_frame(con->context);
    }
    uint32_t px(int line) const { return fb[size_t(line - 1) * 256]; }
};

TEST(ConsoleHdma, TheDrawStartsFromTheEnablesOfTheFrameStart) {
    // Enabled in V-blank, disabled on line 150 in H-blank (after the line's HDMA point): line
    // 1 shows the first byte; line 150's transfer has run, so line 151 still gets its byte and
    // the lines below keep it.
    HdmaDrawScene a;
    a.enable_at(240, 0x01);
    a.enable_at(150, 0x00, 1100);
    a.end_frame_and_draw();
    for (int l = 1; l <= 224; l++)
        ASSERT_EQ(a.px(l), HdmaDrawScene::white(HdmaDrawScene::table_byte(l <= 151 ? l - 1 : 150))) << l;
    EXPECT_EQ(dma_hdma_enables(a.f.snes->dma), 0x00) << "the enables the program left";

    // Enabled on line 100 before its HDMA point: nothing moves before it; the channel reloads
    // at that point and transfers its first byte in line 101's H-blank, for line 102.
    HdmaDrawScene b;
    b.enable_at(100, 0x01);
    b.end_frame_and_draw();
    for (int l = 1; l <= 224; l++) {
        uint32_t want = l <= 101 ? HdmaDrawScene::white(15) : HdmaDrawScene::white(HdmaDrawScene::table_byte(l - 102));
        ASSERT_EQ(b.px(l), want) << l;
    }
    EXPECT_EQ(dma_hdma_enables(b.f.snes->dma), 0x01);

    // The next frame of b starts with the channel on (the head's enables): line 1 has byte 0.
    b.end_frame_and_draw();
    for (int l = 1; l <= 224; l++) ASSERT_EQ(b.px(l), HdmaDrawScene::white(HdmaDrawScene::table_byte(l - 1))) << l;
}

// A general DMA's register writes are journaled when each byte completes, on its side of the
// line's HDMA point, so the draw splits the transfer around that line's HDMA. 64 bytes of
// brightness 3 to INIDISP from line 10, 900 cycles in (12 + 8 cycles of set-up, 8 a byte):
// bytes 1-12 complete before line 10's point, 13-55 after it, the rest on line 11 before its
// point. Line 11 shows brightness 3; line 11's HDMA byte wins for line 12.
TEST(ConsoleHdma, AGeneralDmaAcrossAnHdmaPointIsSplitThere) {
    HdmaDrawScene a;
    Snes* s = a.f.snes;
    a.enable_at(240, 0x01);
    s->wram[0x3000] = 0x03;
    setup_channel(s, 2, 0x08, 0x00, 0x7E3000, 64);
    s->v = 10;
    s->h = 900;
    snes_write(s, 0x420B, 0x04);
    ASSERT_EQ(s->v, 11);
    ASSERT_EQ(s->h, 900 + 12 + 8 + 8 * 64 - 1364);
    s->h = 0;
    a.end_frame_and_draw();
    for (int l = 1; l <= 224; l++)
        ASSERT_EQ(a.px(l), HdmaDrawScene::white(l == 11 ? 3 : HdmaDrawScene::table_byte(l - 1))) << l;
}

// The enables a line's HDMA sees are those in force at its HDMA point (the start of H-blank):
// a disable written on line L before that point (a V-IRQ at dot 0) stops line L's transfer,
// one written at the point or after it lets it run. Line L + 1 shows the last byte moved.
TEST(ConsoleHdma, ADisableEarlyInALineStopsThatLinesTransfer) {
    const struct {
        uint16_t h;
        int last_line;   // the last line whose transfer ran
    } cases[] = {{0, 149}, {2, 149}, {1023, 149}, {1024, 150}, {1300, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        HdmaDrawScene a;
        a.enable_at(240, 0x01);
        a.enable_at(150, 0x00, c.h);
        a.end_frame_and_draw();
        for (int l = 1; l <= 224; l++)
            ASSERT_EQ(a.px(l), HdmaDrawScene::white(HdmaDrawScene::table_byte(std::min(l - 1, c.last_line)))) << l;
    }
}

// HDMA that writes CGRAM during the draw (mode 3 to $2121, $2121, $2122, $2122: colour 0 each
// line) still shows, now that the draw also rebuilds CGRAM from the journal.
TEST(ConsoleHdma, CgramWrittenByHdmaShowsOnItsLine) {
    HdmaDrawScene a;
    Snes* s = a.f.snes;
    uint32_t at = 0x4000;
    auto colour = [](int i) { return uint16_t((i & 31) | ((31 - (i & 31)) << 10)); };
    for (int first = 0; first < 224; first += 112) {
        s->wram[at++] = 0x80 | 112;
        for (int i = first; i < first + 112; i++) {
            s->wram[at++] = 0x00;
            s->wram[at++] = 0x00;
            s->wram[at++] = uint8_t(colour(i));
            s->wram[at++] = uint8_t(colour(i) >> 8);
        }
    }
    s->wram[at] = 0x00;
    setup_channel(s, 1, 0x03, 0x21, 0x7E4000, 0);
    a.enable_at(240, 0x02);
    a.end_frame_and_draw();
    auto expand = [](unsigned c) { return (c << 3) | (c >> 2); };
    for (int l = 1; l <= 224; l++) {
        uint16_t c = colour(l - 1);
        uint32_t want = expand(c & 31) << 16 | expand((c >> 5) & 31) << 8 | expand((c >> 10) & 31);
        ASSERT_EQ(a.px(l), want) << l;
    }
}

TEST(ConsoleDma, RegistersReadBackAndReset) {
    ConsoleFixture f;
    Snes* s = f.snes;
    EXPECT_EQ(snes_read(s, 0x4300), 0xFF) << "reset: mode 7 and every bit set";
    EXPECT_EQ(snes_read(s, 0x437A), 0xFF);
    snes_write(s, 0x4370, 0xA5);
    EXPECT_EQ(snes_read(s, 0x4370), 0xA5);
    snes_write(s, 0x437B, 0x3C);
    EXPECT_EQ(snes_read(s, 0x437F), 0x3C) << "$xB and $xF are one spare byte";
    EXPECT_EQ(snes_read(s, 0x437C), 0x00);
}

}  // namespace
