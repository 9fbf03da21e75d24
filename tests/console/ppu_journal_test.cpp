// The register-write journal: writes made while the frame ran reach the registers just before
// the line after theirs is drawn; the write history keeps every write with its frame and line.
#include "console/ppu_journal.h"
#include "console/machine.h"
#include "console/support/ppu_fixture.h"
#include "base/savestate_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint16_t g_beam_line = 0;
uint32_t g_frame = 0;
void fake_beam(uint16_t* line, uint16_t* h) {
    *line = g_beam_line;
    *h = 0;
}
uint32_t fake_frame() { return g_frame; }

struct JournalTest : ::testing::Test {
    void SetUp() override {
        ppu_set_console_sources(fake_beam, fake_frame);
        machine_reset(machine());
        g_beam_line = 230;
        g_frame = 0;
    }
    void TearDown() override {
        ppu_journal_reset(*machine()->journal);
        ppu_set_console_sources(nullptr, nullptr);
    }
};

// Mode 1, BG1 shows column x's value (x + HOFS) & 7 + 1 through a solid palette: the scroll
// of a line can be read back from its first pixel.
void scroll_scene(PpuFixture& f) {
    f.reg(0x00, 0x0F);
    f.reg(0x05, 0x01);
    f.reg(0x0B, 0x02);
    f.reg(0x2C, 0x01);
    uint8_t px[64];
    for (int i = 0; i < 64; i++) px[i] = (uint8_t)((i & 7) + 1);
    f.tile(0x2000 + 16, 4, px);
    f.fill_map(0x0000, 1024, 1);
    for (int i = 1; i <= 8; i++) f.color(i, (uint16_t)(i * 3));
}

int scroll_of_line(const PpuFixture& f, int line) {
    for (int i = 1; i <= 8; i++)
        if (f.px(0, line) == expect_rgb((uint16_t)(i * 3))) return i - 1;
    return -1;
}

void draw(PpuFixture& f, std::vector<int>* hdmaen_lines = nullptr) {
    ppu_journal_frame_begin(*machine()->journal, f.ppu);
    ppu_journal_replay_to_line(*machine()->journal, f.ppu, 0);
    ppu_run_line(f.ppu, 0);
    for (int l = 1; l <= 224; l++) {
        ppu_journal_replay_to_line(*machine()->journal, f.ppu, l - 1);
        uint8_t v;
        if (ppu_journal_take_hdmaen(*machine()->journal, &v) && hdmaen_lines) hdmaen_lines->push_back(l);
        ppu_run_line(f.ppu, l);
    }
    ppu_journal_frame_end(*machine()->journal, f.ppu);
}

void hofs_at(PpuFixture& f, uint16_t line, uint8_t value) {
    g_beam_line = line;
    f.reg(0x0D, value);
    f.reg(0x0D, 0);
}

TEST_F(JournalTest, WritesReachTheLineAfterTheirs) {
    PpuFixture f;
    scroll_scene(f);
    ppu_journal_begin(machine(), f.ppu);
    hofs_at(f, 100, 4);
    hofs_at(f, 224, 5);
    ppu_journal_swap(machine());
    hofs_at(f, 230, 6);   // after the swap: the next frame's capture
    draw(f);
    for (int l = 1; l <= 224; l++) ASSERT_EQ(scroll_of_line(f, l), l <= 100 ? 0 : 4) << l;
    // After the draw the live registers hold everything the game wrote.
    EXPECT_EQ(f.ppu->regs.hofs[0], 6);

    // The next frame starts from the registers at the end of line 224 (5), then its V-blank
    // write (6) lands before line 1.
    ppu_journal_begin(machine(), f.ppu);
    hofs_at(f, 30, 7);
    g_beam_line = 224;
    ppu_journal_swap(machine());
    draw(f);
    for (int l = 1; l <= 224; l++) ASSERT_EQ(scroll_of_line(f, l), l <= 30 ? 6 : 7) << l;
}

TEST_F(JournalTest, VramAndOamPortsStayLiveCgramPortsAreJournaled) {
    PpuFixture f;
    scroll_scene(f);
    ppu_journal_begin(machine(), f.ppu);
    g_beam_line = 10;
    int before = ppu_journal_count(*machine()->journal);
    for (uint32_t r : {0x04u, 0x15u, 0x16u, 0x17u, 0x18u, 0x19u}) f.reg(r, 0x01);
    EXPECT_EQ(ppu_journal_count(*machine()->journal), before);
    for (uint32_t r : {0x21u, 0x22u, 0x2Cu}) f.reg(r, 0x01);
    EXPECT_EQ(ppu_journal_count(*machine()->journal), before + 3);
    // A different record is never journaled.
    PpuFixture other;
    other.reg(0x2C, 0x00);
    EXPECT_EQ(ppu_journal_count(*machine()->journal), before + 3);
}

// VRAM written in forced blank during the picture (line 50, BG1's tile 1 made solid colour 5)
// shows from the next line on; the lines above it show the tile as the picture found it. A
// capture with more such bytes than it keeps draws every line from VRAM as the frame left it.
// Either way VRAM ends as the program left it.
TEST_F(JournalTest, VramWrittenInForcedBlankShowsFromTheNextLine) {
    const struct {
        const char* what;
        int tiles;   // 32 bytes each
        bool kept;
    } cases[] = {{"one tile", 1, true}, {"more than the capture keeps", kPpuJournalVramCapacity / 32 + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PpuFixture f;
        scroll_scene(f);
        ppu_journal_begin(machine(), f.ppu);
        g_beam_line = 50;
        f.reg(0x00, 0x8F);
        f.reg(0x15, 0x80);
        for (int t = 0; t < c.tiles; t++) {
            f.reg(0x16, 0x10);
            f.reg(0x17, 0x20);
            for (int w = 0; w < 16; w++) {   // planes 0 and 2 set: colour 5
                f.reg(0x18, 0xFF);
                f.reg(0x19, 0x00);
            }
        }
        f.reg(0x00, 0x0F);
        g_beam_line = 224;
        ppu_journal_swap(machine());
        draw(f);
        for (int l = 1; l <= 224; l++) {
            const bool new_tile = !c.kept || l > 50;
            ASSERT_EQ(f.px(0, l), expect_rgb(new_tile ? 15 : 3)) << l;
        }
        EXPECT_EQ(f.ppu->vram[0x2010], 0x00FF);
        EXPECT_EQ(f.ppu->vram[0x2018], 0x00FF);
        ppu_journal_reset(*machine()->journal);
    }
}

// The backdrop (colour 0) shows the CGRAM of each line: nothing but the backdrop is on.
void backdrop_scene(PpuFixture& f, uint16_t colour) {
    f.reg(0x00, 0x0F);
    f.reg(0x2C, 0x00);
    f.color(0, colour);
}

void colour_at(PpuFixture& f, uint16_t line, int index, uint16_t colour) {
    g_beam_line = line;
    f.color(index, colour);
}

TEST_F(JournalTest, CgramWritesChangeTheColoursFromTheNextLine) {
    const uint16_t kHead = 0x001F, kVblank = 0x03E0, kLine50 = 0x7C00, kLine100 = 0x7FFF, kSplit = 0x0421;
    PpuFixture f;
    backdrop_scene(f, kHead);
    ppu_journal_begin(machine(), f.ppu);
    colour_at(f, 230, 0, kVblank);   // V-blank before the picture: from line 1
    colour_at(f, 50, 0, kLine50);
    colour_at(f, 100, 0, kLine100);
    g_beam_line = 120;
    f.reg(0x21, 0x00);
    f.reg(0x22, (uint8_t)kSplit);   // the low byte only: the colour changes with the high byte
    g_beam_line = 224;
    ppu_journal_swap(machine());
    draw(f);
    for (int l = 1; l <= 224; l++) {
        uint16_t want = l <= 50 ? kVblank : l <= 100 ? kLine50 : kLine100;
        ASSERT_EQ(f.px(0, l), expect_rgb(want)) << l;
    }
    // After the draw CGRAM and its ports are where the program left them.
    EXPECT_EQ(f.ppu->cgram[0], kLine100);
    EXPECT_EQ(f.ppu->cgram_addr, 0);
    EXPECT_EQ(f.ppu->cgram_flip, 1);
    EXPECT_EQ(f.ppu->cgram_latch, (uint8_t)kSplit);

    // The next frame completes the word on line 10: lines 1-10 still show the old colour.
    ppu_journal_begin(machine(), f.ppu);
    g_beam_line = 10;
    f.reg(0x22, (uint8_t)(kSplit >> 8));
    g_beam_line = 224;
    ppu_journal_swap(machine());
    draw(f);
    for (int l = 1; l <= 224; l++) ASSERT_EQ(f.px(0, l), expect_rgb(l <= 10 ? kLine100 : kSplit)) << l;
    EXPECT_EQ(f.ppu->cgram[0], kSplit);
    EXPECT_EQ(f.ppu->cgram_addr, 1);
    EXPECT_EQ(f.ppu->cgram_flip, 0);
}

// $213B reads move the palette address and the byte toggle that $2122 writes use. The draw
// must end with the CGRAM the program's own writes made (kept here from the live writes before
// the draw), and show each colour from the line after its write.
TEST_F(JournalTest, CgramReadsDoNotSendReplayedWritesAstray) {
    const uint16_t kA = 0x1111, kB = 0x2222, kC = 0x3333, kD = 0x0C63;
    PpuFixture f;
    backdrop_scene(f, 0x0000);
    ppu_journal_begin(machine(), f.ppu);
    g_beam_line = 230;   // V-blank: colours 0 and 1, then two reads, then colour 1 again
    f.color(0, kA);
    f.color(1, kB);
    f.reg(0x21, 0x00);
    ppu_read_reg(f.ppu, 0x3B);
    ppu_read_reg(f.ppu, 0x3B);
    f.reg(0x22, (uint8_t)kC);
    f.reg(0x22, (uint8_t)(kC >> 8));
    // Line 100: three reads leave the toggle on the high byte at colour 1; the first $2122
    // byte then completes colour 1 with the low byte latched in V-blank (kC's), the second
    // only latches.
    g_beam_line = 100;
    f.reg(0x21, 0x00);
    for (int i = 0; i < 3; i++) ppu_read_reg(f.ppu, 0x3B);
    f.reg(0x22, (uint8_t)(kD >> 8));
    f.reg(0x22, 0x5A);
    const std::vector<uint16_t> live(f.ppu->cgram, f.ppu->cgram + 256);
    const uint8_t live_addr = f.ppu->cgram_addr, live_flip = f.ppu->cgram_flip, live_latch = f.ppu->cgram_latch;
    ASSERT_EQ(live[0], kA);
    ASSERT_EQ(live[1], (uint16_t)((kD >> 8) << 8 | (kC & 0xFF)));
    g_beam_line = 224;
    ppu_journal_swap(machine());
    draw(f);
    for (int l = 1; l <= 224; l++) ASSERT_EQ(f.px(0, l), expect_rgb(kA)) << l;
    EXPECT_EQ(std::vector<uint16_t>(f.ppu->cgram, f.ppu->cgram + 256), live);
    EXPECT_EQ(f.ppu->cgram_addr, live_addr);
    EXPECT_EQ(f.ppu->cgram_flip, live_flip);
    EXPECT_EQ(f.ppu->cgram_latch, live_latch);

    // And the next frame's draw, which starts from this one's end, keeps them.
    ppu_journal_begin(machine(), f.ppu);
    g_beam_line = 224;
    ppu_journal_swap(machine());
    draw(f);
    EXPECT_EQ(std::vector<uint16_t>(f.ppu->cgram, f.ppu->cgram + 256), live);
}

TEST_F(JournalTest, AFrameThatOverflowsIsDrawnWithTheLiveCgram) {
    const uint16_t kHead = 0x001F, kLate = 0x7C00;
    PpuFixture f;
    backdrop_scene(f, kHead);
    ppu_journal_begin(machine(), f.ppu);
    g_beam_line = 5;
    for (int i = 0; i < kPpuJournalCapacity; i++) f.reg(0x2C, 0x00);
    colour_at(f, 100, 0, kLate);   // not journaled any more
    f.reg(0x2C, 0x10);             // nor this
    EXPECT_GT(ppu_journal_overflow(*machine()->journal), 0);
    g_beam_line = 224;
    ppu_journal_swap(machine());
    draw(f);
    for (int l = 1; l <= 224; l++) ASSERT_EQ(f.px(0, l), expect_rgb(kLate)) << l;
    // What the journal dropped is not lost: the registers and CGRAM are the program's again.
    EXPECT_EQ(f.ppu->cgram[0], kLate);
    EXPECT_EQ(f.ppu->cgram_addr, 1);
    EXPECT_EQ(f.ppu->regs.tm, 0x10);
}

TEST_F(JournalTest, HdmaEnableReplaysBeforeTheNextLine) {
    PpuFixture f;
    scroll_scene(f);
    ppu_journal_begin(machine(), f.ppu);
    ppu_journal_record(*machine()->journal, 0x420C, 240, 0, 0x01);   // V-blank (comes first in the frame): before line 1
    ppu_journal_record(*machine()->journal, 0x420C, 50, 0, 0x03);
    g_beam_line = 224;
    ppu_journal_swap(machine());
    std::vector<int> lines;
    draw(f, &lines);
    EXPECT_EQ(lines, (std::vector<int>{1, 51}));
}

TEST_F(JournalTest, FullBufferCountsOverflow) {
    PpuFixture f;
    ppu_journal_begin(machine(), f.ppu);
    g_beam_line = 5;
    for (int i = 0; i < kPpuJournalCapacity + 3; i++) f.reg(0x2C, (uint8_t)i);
    EXPECT_EQ(ppu_journal_count(*machine()->journal), kPpuJournalCapacity);
    EXPECT_EQ(ppu_journal_overflow(*machine()->journal), 3);
}

TEST_F(JournalTest, StateLoadRestartsFromTheLoadedRegisters) {
    PpuFixture f;
    scroll_scene(f);
    ppu_journal_begin(machine(), f.ppu);
    hofs_at(f, 224, 2);
    ppu_journal_swap(machine());
    draw(f);
    // Save with HOFS 2 in the live registers.
    std::vector<uint8_t> state(kPpuStateSize);
    StateStream w = savestate_stream_for_memory_write(state.data(), state.size());
    ppu_serialize(f.ppu, &w);
    // The game goes on and scrolls; then the player loads the state.
    ppu_journal_begin(machine(), f.ppu);
    hofs_at(f, 10, 5);
    StateStream r = savestate_stream_for_memory_read(state.data(), state.size());
    ppu_serialize(f.ppu, &r);
    EXPECT_EQ(f.ppu->regs.hofs[0], 2);
    // The frame after the load runs without scroll writes.
    ppu_journal_begin(machine(), f.ppu);
    g_beam_line = 224;
    ppu_journal_swap(machine());
    draw(f);
    for (int l = 1; l <= 224; l++) ASSERT_EQ(scroll_of_line(f, l), 2) << l;
    EXPECT_EQ(f.ppu->regs.hofs[0], 2);
}

TEST_F(JournalTest, WriteHistoryQueryAndOrigins) {
    PpuFixture f;
    machine_reset(machine());   // an empty history
    f.ppu->machine = machine();   // the PPU's writes go to the process machine's history
    g_frame = 4;
    ppu_write_log_set_line(*machine()->write_log, 4, 226);
    f.reg(0x2C, 0x11);                 // frame 4, line 226: belongs to frame 5's V-blank
    ppu_write_log_set_line(*machine()->write_log, 4, 100);
    f.reg(0x2C, 0x12);                 // frame 4, line 100: not frame 5's
    g_frame = 5;
    f.reg(0x2C, 0x13);                 // line set under another frame: line 0
    ppu_write_log_set_line(*machine()->write_log, 5, 50);
    f.reg(0x22, 0x77);                 // CGRAM data: not in the history
    g_ppu_write_origin = kPpuOriginHdma;
    f.reg(0x2D, 0x14);
    g_ppu_write_origin = kPpuOriginCpu;
    ppu_write_log_record(*machine()->write_log, 0x420C, 0x15);
    ppu_write_log_set_line(*machine()->write_log, 5, 230);
    f.reg(0x2C, 0x16);                 // frame 5, line 230: the next frame's
    PpuWriteLogEntry out[8];
    int incomplete = -1;
    uint32_t n = ppu_write_log_query(*machine()->write_log, 5, out, 8, &incomplete);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(incomplete, 0);
    EXPECT_EQ(out[0].value, 0x11);
    EXPECT_EQ(out[0].frame, 5u);
    EXPECT_EQ(out[0].line, -1);
    EXPECT_EQ(out[1].value, 0x13);
    EXPECT_EQ(out[1].line, 0);
    EXPECT_EQ(out[2].value, 0x14);
    EXPECT_EQ(out[2].line, 50);
    EXPECT_EQ(out[2].origin, kPpuOriginHdma);
    EXPECT_EQ(out[2].address, 0x212D);
    EXPECT_EQ(out[3].address, 0x420C);
    EXPECT_EQ(ppu_write_log_query(*machine()->write_log, 5, out, 1, nullptr), 1u);
    EXPECT_EQ(out[0].value, 0x11);

    // Replayed writes are logged with origin 3.
    machine_reset(machine());   // an empty history
    ppu_write_log_set_line(*machine()->write_log, 5, 10);
    ppu_journal_begin(machine(), f.ppu);
    g_beam_line = 20;
    f.reg(0x2C, 0x01);
    g_beam_line = 224;
    ppu_journal_swap(machine());
    draw(f);
    n = ppu_write_log_query(*machine()->write_log, 5, out, 8, nullptr);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(out[0].origin, kPpuOriginCpu);
    EXPECT_EQ(out[1].origin, kPpuOriginReplay);
    EXPECT_EQ(out[1].line, 21);   // replayed before line 21 was drawn (line 20 + 1)
}

}  // namespace
