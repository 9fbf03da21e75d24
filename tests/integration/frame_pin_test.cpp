// Regression pin: a digest of every frame of the project's test ROMs, as the runtime produced
// them when the pin was taken. This is not an independent truth; the other tests check what
// the frames must hold. It guards determinism across work on the hot path (the bus, the
// interpreter bridge, the cartridge's ROM lookups): the same program must give the same
// frames, the same clocks and the same bridge counters, instruction for instruction. A
// difference here means the timing or the protocol moved, even when every behaviour test
// still passes. Only a deliberate change of behaviour may re-take the pin, and says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/snes.h"
#include "game/aot_module.h"
#include "game/title.h"
#include "integration/support/int_harness.h"
#include "runtime/bridge_bus.h"
#include "runtime/bridge_console.h"
#include "runtime/interp_bridge.h"

namespace {

struct PinCase {
    const char* rom;
    bool title;   // the desktop title with its generated handler bodies, else the plain driver
    int frames;
    uint32_t digest;
};

// `every_instruction`: the console's table without `next_event_clock`, made once the console
// is booted, for the table carries the console it was made for as its context.
uint32_t run_pin(const PinCase& pin, bool every_instruction = false) {
    std::vector<uint8_t> rom = int_read_rom(pin.rom);
    if (rom.empty()) return 0;
    // Cached switches start from nothing, so a case does not depend on the ones that ran
    // before it in the same program (the boot's machine reset takes care of the rest).
    bridge_forget_switches();
    const GameInfo* info = int_test_title();
    if (pin.title) {
        aot_register_main_module();
        info = &kKestravaGameInfo;
    }
    Snes* s = int_boot(rom, info);
    if (!s) return 0;
    BridgeConsole caught_up = *bridge_console_real();
    caught_up.next_event_clock = nullptr;
    if (every_instruction) bridge_console_install(&caught_up);
    uint32_t h = kIntFoldStart;
    for (int f = 0; f < pin.frames; ++f) {
        int_run_frames(1);
        h = int_fold_frame(h, s);
    }
    if (every_instruction) bridge_console_install(nullptr);
    return h;
}

void PrintTo(const PinCase& pin, std::ostream* os) { *os << pin.rom; }

class FramePin : public testing::TestWithParam<PinCase> {};

TEST_P(FramePin, RegressionPinOfEveryFrame) {
    const PinCase& pin = GetParam();
    ASSERT_FALSE(int_read_rom(pin.rom).empty()) << pin.rom << " was not built";
    const uint32_t digest = run_pin(pin);
    EXPECT_EQ(digest, pin.digest) << pin.rom << ": got 0x" << std::hex << digest;
}

// The bridge owes the console its catch-up between console events on a board without a chip
// clock and on the SA-1's, and pays before any I/O access: the frames must be those of a bridge
// that catches the console up after every instruction, as a console table without
// `next_event_clock` asks. The other chip boards are caught up after every instruction
// whatever the table says; they are run too, so that a board that comes to owe its catch-up
// keeps the frames of one caught up after every instruction, even once its pin is re-taken.
TEST_P(FramePin, SameWhenTheConsoleIsCaughtUpAfterEveryInstruction) {
    const PinCase& pin = GetParam();
    ASSERT_FALSE(int_read_rom(pin.rom).empty()) << pin.rom << " was not built";
    const uint32_t digest = run_pin(pin, true);
    EXPECT_EQ(digest, pin.digest) << pin.rom << ": got 0x" << std::hex << digest;
}

const PinCase kPins[] = {
    // re-taken: the boot program copies the command byte into X before its indexed jump (two
    // more cycles on every command), so the sound upload's handshakes fall later
    {"saves_busy.sfc", false, 90, 0x19368C92u},
    // re-taken: the SA-1 waits while the S-CPU shares its ROM and I-RAM; re-taken again when the
    // general DMA's pauses at HDMA points met the DRAM refresh at H 538
    {"sa1_busy.sfc", false, 60, 0xF51BBB20u},
    {"cpu_checksum.sfc", false, 20, 0x9F34AA9Cu},
    {"int_frames.sfc", false, 30, 0x6FCC9115u},
    // re-taken: an IRQ handler still running when V-blank starts is interrupted there by the NMI
    // (and goes on after it) instead of holding the NMI back until its RTI
    {"int_irq.sfc", false, 30, 0x7AEDDDEBu},
    {"int_hirq_palette.sfc", false, 30, 0x1824D375u},
    {"int_emulation.sfc", false, 30, 0x2E218A33u},
    {"int_muldiv.sfc", false, 30, 0x75DA3CBFu},
    {"int_open_bus.sfc", false, 30, 0xDF3F5B52u},
    {"int_moving.sfc", false, 30, 0x3A283F15u},
    {"int_sprites.sfc", false, 30, 0x4C746AC0u},
    {"console_lorom.sfc", false, 30, 0x38A1A7D0u},
    {"console_hirom.sfc", false, 30, 0xB8542038u},
    {"saves_sram.sfc", false, 30, 0x48242A89u},
    // re-taken: the boot program's command phase sets X from the command byte
    {"sound_tone.sfc", false, 60, 0x18681643u},
    // re-taken: an IRQ pending at a CLI is taken after the instruction that follows it (the
    // wait routine's "WAI, CLI, NOP, SEI" enters the handler after the NOP)
    {"gsu_compute.sfc", false, 30, 0x5C950E6Cu},
    {"gsu_plot.sfc", false, 30, 0xE1B39594u},
    {"cx4_program.sfc", false, 30, 0x86CEA16Du},
    {"dsp1_mul.sfc", false, 30, 0x36D748A0u},
    {"sdd1_dma.sfc", false, 30, 0xCDBBD66Du},
    {"sa1_signature.sfc", false, 30, 0x61E9F575u},
    {"bridge_resume.sfc", true, 30, 0x1F523457u},
    // re-taken: the boot program's command phase sets X from the command byte
    {"demo.sfc", true, 120, 0xE04A5425u},
};

std::string pin_name(const testing::TestParamInfo<PinCase>& info) {
    std::string name = info.param.rom;
    name = name.substr(0, name.find('.'));
    return name + (info.param.title ? "_title" : "");
}

INSTANTIATE_TEST_SUITE_P(TestRoms, FramePin, testing::ValuesIn(kPins), pin_name);

}  // namespace
