// The master clock, the beam, IRQ positions, the S-CPU registers and the console bus.
// NMI and IRQ timing, beam-moving status reads, WRAM mirrors and bank $7F write-through.
#include <gtest/gtest.h>

#include "console/cart.h"
#include "console/snes.h"
#include "console/support/console_fixture.h"

namespace {

struct BeamCase {
    const char* what;
    uint16_t h, v;
    uint8_t hirq, virq;
    uint16_t htime, vtime;
    uint8_t irq_this_frame;
    uint64_t run;
    uint64_t expect_consumed;
    uint16_t expect_h, expect_v;
    uint8_t expect_irq_line;
    uint32_t expect_late;
};

TEST(ConsoleClock, BeamAndIrqPositions) {
    const BeamCase cases[] = {
        // A whole frame from the origin comes back to it.
        {"full frame", 0, 0, 0, 0, 0x1FF, 0x1FF, 0, 357368, 357368, 0, 0, 0, 0},
        // HTIME 341: position 1364 is off the line and never fires.
        {"htime 341 never fires", 0, 10, 1, 0, 341, 0, 0, 5000, 5000, 5000 - 3 * 1364, 13, 0, 0},
        // HTIME 100: position 400, the beam stops one cycle past it.
        {"h-irq stops at 401", 0, 10, 1, 0, 100, 0, 0, 1000, 401, 401, 10, 1, 0},
        // Starting past the position on the line: late, then fires on the next line at 401.
        {"late start then next line", 500, 10, 1, 0, 100, 0, 0, 5000, (1364 - 500) + 401, 401, 11, 1, 1},
        // Already raised this frame: a late start is not counted.
        {"late start not counted after irq", 500, 10, 1, 0, 100, 0, 1, 100, 100, 600, 10, 0, 0},
        // V-IRQ alone fires at H 0 of line VTIME (position 0, stop at 1).
        {"v-irq at line start", 0, 3, 0, 1, 0, 5, 0, 100000, 2 * 1364 + 1, 1, 5, 1, 0},
        // H and V together: only on line VTIME.
        {"h+v irq", 0, 3, 1, 1, 10, 5, 0, 100000, 2 * 1364 + 41, 41, 5, 1, 0},
        // VTIME past the frame never fires.
        {"vtime 300 never", 0, 0, 0, 1, 0, 300, 0, 357368, 357368, 0, 0, 0, 0},
    };
    for (const BeamCase& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleFixture f;
        Snes* s = f.snes;
        s->h = c.h;
        s->v = c.v;
        s->hirq_enabled = c.hirq;
        s->virq_enabled = c.virq;
        s->htime = c.htime;
        s->vtime = c.vtime;
        s->irq_this_frame = c.irq_this_frame;
        s->line_work_off = 1;
        uint64_t before = s->master_clock;
        EXPECT_EQ(snes_run_cycles(s, c.run, true), c.expect_consumed);
        EXPECT_EQ(s->h, c.expect_h);
        EXPECT_EQ(s->v, c.expect_v);
        EXPECT_EQ(s->irq_line, c.expect_irq_line);
        EXPECT_EQ(s->late_irq_count, c.expect_late);
        EXPECT_EQ(s->master_clock, before) << "running the beam leaves the master clock alone";
    }
}

TEST(ConsoleClock, NmiFlagRisesAtLine225AndFallsAtFrameEnd) {
    ConsoleFixture f;
    Snes* s = f.snes;
    snes_run_cycles(s, 224 * 1364 + 1363, true);
    EXPECT_EQ(s->nmi_flag, 0);
    snes_run_cycles(s, 1, true);
    EXPECT_EQ(s->v, 225);
    EXPECT_EQ(s->nmi_flag, 1);
    EXPECT_EQ(s->in_vblank, 1);
    snes_run_cycles(s, 37 * 1364, true);   // lines 225-261
    EXPECT_EQ(s->v, 0);
    EXPECT_EQ(s->nmi_flag, 0);
    EXPECT_EQ(s->in_vblank, 0);
}

TEST(ConsoleClock, CatchUpRaisesAndLowersTheClock) {
    ConsoleFixture f;
    Snes* s = f.snes;
    snes_catch_up(s, 5000);
    EXPECT_EQ(s->master_clock, 5000u);
    EXPECT_EQ(s->v, 3);
    EXPECT_EQ(s->h, 5000 - 3 * 1364);
    snes_catch_up(s, 100);   // lower target: the clock follows, the beam stays
    EXPECT_EQ(s->master_clock, 100u);
    EXPECT_EQ(s->v, 3);
    EXPECT_EQ(s->h, 5000 - 3 * 1364);
    // An IRQ position stops the catch-up short of its target.
    s->hirq_enabled = 1;
    s->htime = 300;   // position 1200 of every line
    snes_catch_up(s, 100 + 10000);
    EXPECT_EQ(s->h, 1201);
    EXPECT_EQ(s->irq_line, 1);
    EXPECT_EQ(s->master_clock, 100u + (1201 - (5000 - 3 * 1364)));
}

// Until its next event (the H-blank start of a visible line with line work on, the line's end,
// this line's IRQ position still ahead) a catch-up only counts the beam forward: a catch-up
// split anywhere before the event leaves the console as one catch-up does, byte for byte.
TEST(ConsoleClock, NextEventClockAndSplitCatchUps) {
    struct Case {
        const char* what;
        uint16_t h, v;
        uint8_t line_work_off, hirq, virq;
        uint16_t htime, vtime;
        bool irq_events_off;
        uint64_t expect_distance;
    } cases[] = {
        {"visible line, line work on: the HDMA point", 100, 10, 0, 0, 0, 0, 0, false, 1024 - 100},
        {"visible line, line work off: the line end", 100, 10, 1, 0, 0, 0, 0, false, 1364 - 100},
        {"past the H-blank start", 1100, 10, 0, 0, 0, 0, 0, false, 1364 - 1100},
        {"V-blank line", 100, 230, 0, 0, 0, 0, 0, false, 1364 - 100},
        {"H-IRQ ahead on the line", 100, 10, 1, 1, 0, 100, 0, false, 400 - 100 + 1},
        {"H-IRQ ahead of the HDMA point", 100, 10, 0, 1, 0, 200, 0, false, 800 - 100 + 1},
        {"H-IRQ at the beam", 400, 10, 1, 1, 0, 100, 0, false, 1},
        {"H-IRQ passed: late, the line end", 500, 10, 1, 1, 0, 100, 0, false, 1364 - 500},
        {"V-IRQ of a later line", 100, 10, 1, 0, 1, 0, 12, false, 1364 - 100},
        {"H+V IRQ of this line", 100, 12, 1, 1, 1, 300, 12, false, 1200 - 100 + 1},
        {"IRQ events off", 100, 10, 1, 1, 0, 100, 0, true, 1364 - 100},
    };
    EXPECT_EQ(snes_next_event_clock(nullptr), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto set_up = [&c](Snes* s) {
            s->master_clock = 1000000;
            s->h = c.h;
            s->v = c.v;
            s->line_work_off = c.line_work_off;
            s->hirq_enabled = c.hirq;
            s->virq_enabled = c.virq;
            s->htime = c.htime;
            s->vtime = c.vtime;
            snes_set_irq_events_enabled(!c.irq_events_off);
        };
        ConsoleFixture whole;
        set_up(whole.snes);
        const uint64_t event = snes_next_event_clock(whole.snes);
        EXPECT_EQ(event - whole.snes->master_clock, c.expect_distance);
        const uint64_t end = event + 3000;
        snes_catch_up(whole.snes, end);
        const std::vector<uint8_t> expected = console_save(whole.snes);

        ConsoleFixture split;
        set_up(split.snes);
        for (uint64_t target : {event - 1 - (event - 1 - 1000000) / 2, event - 1}) {
            snes_catch_up(split.snes, target);
            EXPECT_EQ(split.snes->irq_line, 0) << "no event before the event clock";
            EXPECT_EQ(split.snes->v, c.v);
        }
        snes_catch_up(split.snes, end);
        EXPECT_EQ(console_save(split.snes), expected);
        snes_set_irq_events_enabled(true);
    }
}

TEST(ConsoleClock, DistanceQueries) {
    ConsoleFixture f;
    Snes* s = f.snes;
    EXPECT_EQ(snes_cycles_until_irq(nullptr), 0u);
    EXPECT_EQ(snes_cycles_until_irq(s), 0u) << "nothing enabled";
    s->h = 500;
    s->v = 10;
    s->hirq_enabled = 1;
    s->htime = 100;
    EXPECT_EQ(snes_cycles_until_irq(s), 400u - 500u + 1364u);
    s->htime = 200;
    EXPECT_EQ(snes_cycles_until_irq(s), 300u);
    s->htime = 341;
    EXPECT_EQ(snes_cycles_until_irq(s), 0u);
    s->htime = 200;
    s->virq_enabled = 1;
    s->vtime = 12;
    EXPECT_EQ(snes_cycles_until_irq(s), 2u * 1364 - 500 + 800);
    s->vtime = 10;
    EXPECT_EQ(snes_cycles_until_irq(s), 300u) << "this line, position ahead";
    s->vtime = 5;
    EXPECT_EQ(snes_cycles_until_irq(s), (5u - 10 + 262) * 1364 - 500 + 800);
    s->irq_line = 1;
    EXPECT_EQ(snes_cycles_until_irq(s), 0u);
    EXPECT_EQ(snes_cycles_until_line(s, 12), 2u * 1364 - 500);
    EXPECT_EQ(snes_cycles_until_line(s, 10), 262u * 1364 - 500);
    EXPECT_EQ(snes_cycles_until_line(s, 262), 0u);
}

TEST(ConsoleRegisters, MultiplyDivideAndStatus) {
    struct Case {
        uint8_t a;
        uint8_t b;
        uint16_t dividend;
        uint8_t divisor;
    } cases[] = {{0xFF, 0xFF, 0xFFFF, 0}, {12, 34, 1000, 7}, {0, 200, 65535, 255}, {3, 0, 5, 10}};
    for (const Case& c : cases) {
        ConsoleFixture f;
        Snes* s = f.snes;
        snes_write(s, 0x4202, c.a);
        snes_write(s, 0x4203, c.b);
        uint16_t product = uint16_t(c.a * c.b);
        EXPECT_EQ(snes_read(s, 0x4216), uint8_t(product));
        EXPECT_EQ(snes_read(s, 0x4217), uint8_t(product >> 8));
        snes_write(s, 0x4204, uint8_t(c.dividend));
        snes_write(s, 0x4205, uint8_t(c.dividend >> 8));
        snes_write(s, 0x4206, c.divisor);
        uint16_t q = c.divisor ? uint16_t(c.dividend / c.divisor) : 0xFFFF;
        uint16_t r = c.divisor ? uint16_t(c.dividend % c.divisor) : c.dividend;
        EXPECT_EQ(snes_read(s, 0x4214) | snes_read(s, 0x4215) << 8, q);
        EXPECT_EQ(snes_read(s, 0x4216) | snes_read(s, 0x4217) << 8, r);
    }
}

TEST(ConsoleRegisters, StatusReadsMoveTheBeamOutsideTheBridge) {
    ConsoleFixture f;
    Snes* s = f.snes;
    s->h = 1000;
    s->v = 20;
    uint64_t clock = s->master_clock;
    uint8_t first = snes_read(s, 0x4212);
    EXPECT_EQ(s->h, 1064);
    EXPECT_EQ(first & 0x40, 0x40) << "H 1064 is in H-blank";
    snes_read(s, 0x4212);
    EXPECT_EQ(s->h, 1128);
    EXPECT_EQ(s->master_clock, clock);
    s->v = 230;
    EXPECT_EQ(snes_read(s, 0x4212) & 0x80, 0x80);
    s->auto_joypad_busy = 100;
    EXPECT_EQ(snes_read(s, 0x4212) & 0x01, 0x01);
}

TEST(ConsoleRegisters, NmiAndIrqAcknowledge) {
    ConsoleFixture f;
    Snes* s = f.snes;
    s->nmi_flag = 1;
    EXPECT_EQ(snes_read(s, 0x4210), 0x82);
    EXPECT_EQ(snes_read(s, 0x4210), 0x02);
    s->in_nmi = 1;
    EXPECT_EQ(snes_read(s, 0x4210), 0x82);
    EXPECT_EQ(s->in_nmi, 0);
    s->irq_line = 1;
    EXPECT_EQ(snes_read(s, 0x4211), 0x80);
    EXPECT_EQ(snes_read(s, 0x4211), 0x00);
    s->irq_line = 1;
    snes_write(s, 0x4200, 0x81);   // both IRQ kinds off: the line drops
    EXPECT_EQ(s->irq_line, 0);
    EXPECT_EQ(s->nmi_enabled, 1);
    EXPECT_EQ(s->auto_joypad_enabled, 1);
    // VTIME written behind the beam while V-IRQ is on is counted.
    snes_write(s, 0x4200, 0x20);
    s->v = 100;
    snes_write(s, 0x420A, 0);
    snes_write(s, 0x4209, 50);
    EXPECT_EQ(s->vtime_behind_count, 1u);
    EXPECT_EQ(s->vtime_behind_value, 50);
    EXPECT_EQ(s->vtime_behind_line, 100);
}

TEST(ConsoleBus, WramMirrorsPortAndCartridgeFallThrough) {
    ConsoleFixture f;
    Snes* s = f.snes;
    snes_write(s, 0x001234, 0x11);
    EXPECT_EQ(s->wram[0x1234], 0x11);
    EXPECT_EQ(snes_read(s, 0x7E1234), 0x11);
    EXPECT_EQ(snes_read(s, 0x801234), 0x11) << "the low mirror in bank $80";
    snes_write(s, 0x7F0002, 0x22);
    EXPECT_EQ(s->wram[0x10002], 0x22);
    // WRAM data port: address $1FFFF then wrap to 0.
    snes_write(s, 0x002181, 0xFF);
    snes_write(s, 0x002182, 0xFF);
    snes_write(s, 0x002183, 0x01);
    snes_write(s, 0x002180, 0x33);
    EXPECT_EQ(s->wram[0x1FFFF], 0x33);
    EXPECT_EQ(s->wram_port_address, 0u);
    s->wram[0] = 0x44;
    EXPECT_EQ(snes_read(s, 0x002180), 0x44);
    EXPECT_EQ(s->wram_port_address, 1u);
    EXPECT_EQ(snes_read(s, 0x002181), 0) << "$2181-$21FF read 0";
}

TEST(ConsoleBus, BankSevenFWritesReachTheCartridgeToo) {
    ConsoleFixture f;
    HeaderSpec spec;
    spec.type = 0x02;
    spec.ram_size = 0x03;
    ASSERT_TRUE(f.load(make_image(0x20000, spec)));
    Snes* s = f.snes;
    ASSERT_EQ(s->cart->sram_size, 8192u);
    // $7F is WRAM for the console and outside every LoROM SRAM window: SRAM stays zero.
    snes_write(s, 0x7F0010, 0x99);
    EXPECT_EQ(s->wram[0x10010], 0x99);
    for (uint32_t i = 0; i < s->cart->sram_size; i++) ASSERT_EQ(s->cart->sram[i], 0) << i;
    snes_write(s, 0x700010, 0x77);
    EXPECT_EQ(s->cart->sram[0x10], 0x77);
    EXPECT_EQ(snes_read(s, 0xF00010), 0x77);
}

}  // namespace
