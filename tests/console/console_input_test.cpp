// Controller ports: serial reads, auto-joypad, the multitap and its setting.
// Also checks that opposing directions cancel and that the strobe latches through the I/O map.
#include <gtest/gtest.h>

#include "console/input_ports.h"
#include "console/machine.h"
#include "console/runtime_io.h"
#include "console/snes.h"
#include "console/support/console_fixture.h"

namespace {

// Bit n is the button that serial read n returns. Bits 12 to 15 belong to no button.
constexpr uint16_t B = 1 << 0, Y = 1 << 1, SELECT = 1 << 2, START = 1 << 3, UP = 1 << 4, DOWN = 1 << 5,
                   LEFT = 1 << 6, RIGHT = 1 << 7, A = 1 << 8, X = 1 << 9, L = 1 << 10, R = 1 << 11;

// The high write opens the latch and the low write closes it. Until the line drops, reads keep
// returning B and do not move on to the next button.
void strobe(Snes* s) {
    snes_write(s, 0x4016, 1);
    snes_write(s, 0x4016, 0);
}

TEST(ConsoleInput, SerialReadOrderWithoutMultitap) {
    ConsoleFixture f;
    Snes* s = f.snes;
    s->input1 = B | START | LEFT | X | R;
    s->input2 = Y | A;
    strobe(s);
    // Expected: button order B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R, then four 0s.
    const uint16_t order[12] = {B, Y, SELECT, START, UP, DOWN, LEFT, RIGHT, A, X, L, R};
    for (int i = 0; i < 16; i++) {
        // Reads 12 to 15 lie past the end of order[], so the bound check guards the index as well
        // as giving the expected 0.
        uint8_t want1 = i < 12 ? ((s->input1 & order[i]) ? 1 : 0) : 0;
        uint8_t want2 = i < 12 ? ((s->input2 & order[i]) ? 1 : 0) : 0;
        // The ports are read in turn, which also shows that each one counts its own reads.
        EXPECT_EQ(snes_read(s, 0x4016), want1) << i;
        EXPECT_EQ(snes_read(s, 0x4017), want2) << i;
    }
    for (int i = 0; i < 4; i++) EXPECT_EQ(snes_read(s, 0x4016), 1) << "past 16 bits every read is 1";
    // After twenty reads the counter still says 16: it stops there instead of wrapping, and later
    // reads keep giving 1. The latched word is not shifted away either, as the next check shows.
    EXPECT_EQ(s->serial_count1, 16);
    EXPECT_EQ(s->serial_word1, s->input1);
}

TEST(ConsoleInput, StrobeHeldHighReadsTheLiveB) {
    ConsoleFixture f;
    Snes* s = f.snes;
    // The strobe is left high on purpose, so changes to input1 show at once. The second read after
    // pressing B would give Y, a 0, if reads advanced.
    snes_write(s, 0x4016, 1);
    s->input1 = 0;
    EXPECT_EQ(snes_read(s, 0x4016), 0);
    s->input1 = B;
    EXPECT_EQ(snes_read(s, 0x4016), 1);
    EXPECT_EQ(snes_read(s, 0x4016), 1);
}

TEST(ConsoleInput, AutoJoypadAtVblank) {
    ConsoleFixture f;
    Snes* s = f.snes;
    // The result registers hold the pad word in reverse, bit n going to bit 15 - n. R is bit 11
    // and lands in bit 4, which with B makes 0x8010.
    s->input1 = B | R;       // bit-reversed: B in bit 15, R in bit 4
    s->input2 = UP | A;      // Up -> bit 11, A -> bit 7
    snes_write(s, 0x4200, 0x01);
    s->line_work_off = 1;
    snes_run_cycles(s, 225 * 1364 + 10, true);
    EXPECT_EQ(snes_read(s, 0x4212) & 1, 1) << "busy right after the read starts";
    EXPECT_EQ(snes_read(s, 0x4218) | snes_read(s, 0x4219) << 8, 0x8010);
    EXPECT_EQ(snes_read(s, 0x421A) | snes_read(s, 0x421B) << 8, 0x0880);
    // $421C belongs to the second data line of port 1, which has no pad without a multitap.
    EXPECT_EQ(snes_read(s, 0x421C), 0);
    // The automatic read uses up the same sixteen bits as reading by hand, so a manual read
    // without a new strobe finds only the trailing 1s.
    EXPECT_EQ(s->serial_count1, 16);
    EXPECT_EQ(snes_read(s, 0x4016), 1) << "the serial line is spent";
    // 4224 cycles is a little over three lines (3 * 1364 = 4092), and by then the busy flag must
    // have dropped.
    snes_run_cycles(s, 4224, true);
    EXPECT_EQ(snes_read(s, 0x4212) & 1, 0);
}

TEST(ConsoleInput, MultitapPadSelection) {
    // WRIO bit 6 chooses the pair for port 1 and bit 7 the pair for port 2: high gives the tap's
    // first two pads, low the other two. Pads are numbered through port 1 first, so a tap there
    // takes 0 to 3 and port 2 starts at 4; with a tap in port 2 alone, port 1 has pad 0 and the
    // tap has 1 to 4.
    struct Case {
        const char* what;
        bool tap1, tap2;
        uint8_t wrio;
        int count;
        int pads[2][2];   // [port][line] -> pad index, -1 none
    } cases[] = {
        {"none", false, false, 0xC0, 2, {{0, -1}, {1, -1}}},
        {"port 2, bit 7 high", false, true, 0xC0, 5, {{0, -1}, {1, 2}}},
        {"port 2, bit 7 low", false, true, 0x40, 5, {{0, -1}, {3, 4}}},
        {"port 1, bit 6 high", true, false, 0xC0, 5, {{0, 1}, {4, -1}}},
        {"port 1, bit 6 low", true, false, 0x80, 5, {{2, 3}, {4, -1}}},
        {"both, high", true, true, 0xC0, 8, {{0, 1}, {4, 5}}},
        {"both, low", true, true, 0x00, 8, {{2, 3}, {6, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleFixture f;
        Snes* s = f.snes;
        input_set_multitap(machine()->input, 0, c.tap1);
        input_set_multitap(machine()->input, 1, c.tap2);
        EXPECT_EQ(input_controller_count(machine()->input), c.count);
        for (int pad = 0; pad < 8; pad++) input_set_pad_state(machine()->input, pad, uint16_t(1u << pad));   // pad p holds bit p
        // Without a multitap the ports read input1 and input2, as in the tests above, so the
        // patterns of pads 0 and 1 are put there directly.
        if (!c.tap1 && !c.tap2) {
            s->input1 = 1 << 0;
            s->input2 = 1 << 1;
        }
        // The pair is chosen before the strobe, so the latch and the eight reads work with the
        // same pads.
        snes_write(s, 0x4201, c.wrio);
        strobe(s);
        for (int port = 0; port < 2; port++) {
            EXPECT_EQ(input_pad_index(machine()->input, port, 0), c.pads[port][0]);
            EXPECT_EQ(input_pad_index(machine()->input, port, 1), c.pads[port][1]);
        }
        // Eight reads: read k shows bit k of each line's pad word.
        for (int k = 0; k < 8; k++) {
            for (int port = 0; port < 2; port++) {
                uint8_t value = snes_read(s, uint32_t(0x4016 + port));
                int want = 0;
                for (int line = 0; line < 2; line++) {
                    int pad = c.pads[port][line];
                    if (pad >= 0 && pad == k) want |= 1 << line;
                }
                EXPECT_EQ(value, want) << "port " << port << " read " << k;
            }
        }
    }
}

TEST(ConsoleInput, MultitapPresenceBitAndAutoResults) {
    ConsoleFixture f;
    Snes* s = f.snes;
    input_set_multitap(machine()->input, 0, true);
    snes_write(s, 0x4201, 0xC0);
    for (int pad = 0; pad < 8; pad++) input_set_pad_state(machine()->input, pad, 0);
    input_set_pad_state(machine()->input, 1, B);
    strobe(s);
    // Sixteen reads use up both pads' words at once, since each read returns one bit from either
    // line.
    for (int i = 0; i < 16; i++) snes_read(s, 0x4016);
    EXPECT_EQ(snes_read(s, 0x4016), 0x03) << "read 17 gives each pad's present flag";
    EXPECT_EQ(snes_read(s, 0x4016), 0x03) << "and 1 after that";
    // Auto-joypad with a multitap: line 2 of port 1 is pad 1, result at $421C/$421D.
    EXPECT_EQ(snes_read(s, 0x421C), 0) << "before any auto read, 0";
    // Latching directly spares the test a run to V-blank. B, bit 0 of pad 1, comes out reversed in
    // bit 15, giving 0x8000.
    input_latch_auto_joypad(machine()->input, s);
    EXPECT_EQ(snes_read(s, 0x421C) | snes_read(s, 0x421D) << 8, 0x8000);
    EXPECT_EQ(snes_read(s, 0x4213), 0xC0);
}

TEST(ConsoleInput, MultitapSettingValues) {
    // A port without a tap seats one player and a tap seats four, hence 2, 5 or 8. The last two
    // rows are not understood: names are matched with their case, and 3 is no setting.
    struct Case {
        const char* value;
        bool understood;
        bool tap1, tap2;
        int seats;
    } cases[] = {
        {"off", true, false, false, 2}, {"none", true, false, false, 2}, {"0", true, false, false, 2},
        {"port1", true, true, false, 5}, {"1", true, true, false, 5},   {"port2", true, false, true, 5},
        {"2", true, false, true, 5},     {"both", true, true, true, 8}, {"8", true, true, true, 8},
        {"Both", false, true, false, 5}, {"3", false, true, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ConsoleFixture f;
        // Starting with a tap in port 1 also makes "off" and "port2" prove that they remove it.
        input_set_multitap(machine()->input, 0, true);   // a value not understood keeps this
        EXPECT_EQ(input_apply_multitap_setting(machine()->input, c.value), c.understood);
        EXPECT_EQ(input_multitap_enabled(machine()->input, 0), c.tap1);
        EXPECT_EQ(input_multitap_enabled(machine()->input, 1), c.tap2);
        EXPECT_EQ(runtime_multitap_seats(), c.seats);
    }
}

TEST(ConsoleInput, OpposingDirectionsCancel) {
    ConsoleFixture f;
    runtime_set_joypad(0, UP | DOWN | A);
    EXPECT_EQ(f.snes->input1, A);
    // Left and Right cancel, Up stays because Down is not held, and 0xF000 is dropped because
    // those bits are not buttons. The cleaned word must reach both the console and the input
    // record.
    runtime_set_joypad(1, LEFT | RIGHT | UP | 0xF000);
    EXPECT_EQ(f.snes->input2, UP);
    EXPECT_EQ(machine()->input.pad_words[1], UP);
}

// Programs that read the pads by hand strobe $4016 through the I/O dispatch; that strobe must
// latch the pads just as a console-bus write does.
TEST(ConsoleInput, StrobeThroughTheIoDispatchLatches) {
    ConsoleFixture f;
    Snes* s = f.snes;
    s->input1 = Y;
    runtime_io_write8(machine(), 0x4016, 1);
    runtime_io_write8(machine(), 0x4016, 0);
    // The last argument is the open-bus byte. With only Y held, a 0 followed by a 1 shows that the
    // word was latched and that the reads step through it.
    EXPECT_EQ(runtime_io_read8(machine(), 0x4016, 0), 0) << "B";
    EXPECT_EQ(runtime_io_read8(machine(), 0x4016, 0), 1) << "Y";
    EXPECT_EQ(s->serial_word1, Y);
}

}  // namespace
