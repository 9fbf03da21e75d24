// Save states of an SA-1 cartridge over real frames. sa1_busy keeps both processors busy (the
// SA-1 multiplies into BW-RAM tiles that the S-CPU copies to VRAM at every NMI, interrupts
// flow both ways), so a state taken mid-frame must bring back the SA-1's registers, I-RAM,
// BW-RAM and clock exactly for the pictures after a load to repeat those of the first run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cart.h"
#include "console/machine.h"
#include "console/snes.h"
#include "coprocessors/sa1.h"
#include "runtime/game_info.h"
#include "runtime/frame_driver.h"
#include "runtime/interp65816.h"
#include "runtime/runtime_machine.h"
#include "services/savestate_file.h"
#include "game/savestate_run_state.h"
#include "services/support/saves_machine.h"

namespace {

constexpr uint64_t kFrame = 1364ull * 262;

Snes* boot_busy(const GameInfo* info) {
    const std::vector<uint8_t> rom = saves_read_rom(std::string(KESTRAVA_ROM_DIR) + "/sa1_busy.sfc");
    if (rom.empty()) return nullptr;
    Snes* s = saves_machine_boot(rom, info);
    return s && s->cart->sa1 ? s : nullptr;
}

TEST(SaveStateSa1, LoadInTheMiddleOfSa1WorkRepeatsTheFrames) {
    for (int before : {1, 7}) {
        SCOPED_TRACE(testing::Message() << "saved after " << before << " frames");
        const GameInfo info = saves_machine_title("sa1", "sa1", true);
        Snes* s = boot_busy(&info);
        ASSERT_NE(s, nullptr) << "sa1_busy.sfc was not built, or its board got no SA-1";
        saves_machine_frames(before);
        Sa1* sa1 = s->cart->sa1;
        ASSERT_FALSE(frame_driver_waiting(runtime_machine())) << "the S-CPU never waits";
        ASSERT_FALSE(sa1->core->waiting);
        const std::vector<uint8_t> state = saves_machine_state();
        const uint64_t instructions_at_save = sa1->instructions;

        const std::vector<SavesFrame> first = saves_machine_frames(8);
        const std::vector<uint8_t> bwram_first(s->cart->sram, s->cart->sram + s->cart->sram_size);
        const uint64_t instructions_first = sa1->instructions;
        EXPECT_GT(instructions_first - instructions_at_save, 8 * 10000u) << "the SA-1 works all the time";
        EXPECT_NE(first.front().picture_crc, first.back().picture_crc) << "the picture follows the SA-1's work";
        EXPECT_GT(s->wram[0x12], 0) << "the SA-1 interrupted the S-CPU";

        ASSERT_TRUE(savestate_load_buffer(saves_files(), *machine(), state.data(), state.size())) << savestate_last_error(saves_files());
        EXPECT_EQ(sa1->instructions, instructions_at_save);
        const std::vector<SavesFrame> second = saves_machine_frames(8);
        for (size_t i = 0; i < first.size(); i++) {
            EXPECT_EQ(second[i].picture_crc, first[i].picture_crc) << "frame " << i;
            EXPECT_EQ(second[i].wram_crc, first[i].wram_crc) << "frame " << i;
        }
        EXPECT_EQ(sa1->instructions, instructions_first);
        EXPECT_EQ(std::vector<uint8_t>(s->cart->sram, s->cart->sram + s->cart->sram_size), bwram_first);
    }
}

TEST(SaveStateSa1, PayloadLoadedBesideALaterMasterClockDoesNotCatchUpTheGap) {
    // Without the program block the master clock is not restored: it stays where the live
    // machine is, twelve frames past the state's SA-1 clock. The SA-1 carries on from there
    // instead of running those twelve frames of work inside the next frame.
    const GameInfo info = saves_machine_title("sa1", "sa1", false);
    Snes* s = boot_busy(&info);
    ASSERT_NE(s, nullptr);
    saves_machine_frames(3);
    Sa1* sa1 = s->cart->sa1;
    const std::vector<uint8_t> state = saves_machine_state();
    const uint64_t a = sa1->instructions;
    saves_machine_frames(1);
    const uint64_t per_frame = sa1->instructions - a;
    saves_machine_frames(11);

    ASSERT_TRUE(savestate_load_buffer(saves_files(), *machine(), state.data(), state.size())) << savestate_last_error(saves_files());
    const uint64_t at_load = sa1->instructions;
    saves_machine_frames(1);
    EXPECT_LT(sa1->instructions - at_load, per_frame * 3 / 2);
    const int64_t lead = int64_t(sa1->clock - s->master_clock);
    EXPECT_LT(lead < 0 ? -lead : lead, int64_t(kFrame)) << "the SA-1 keeps up with the master clock";
}

}  // namespace
