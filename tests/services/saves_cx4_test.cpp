// Save states of a CX4 cartridge taken while the chip runs a long program (cx4_program.s, its
// second stage): a load must bring back the chip's registers, cache, data RAM and timing so that
// the frames after it repeat those of the first run, and the program ends with the same result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cart.h"
#include "console/machine.h"
#include "console/snes.h"
#include "coprocessors/cx4.h"
#include "game/savestate_run_state.h"
#include "runtime/game_info.h"
#include "runtime/frame_driver.h"
#include "services/savestate_file.h"
#include "base/savestate_stream.h"
#include "services/support/saves_machine.h"

namespace {

constexpr uint32_t kLongPasses = 200000;   // the ROM's count

std::vector<uint8_t> chip_block(Cx4* x) {
    std::vector<uint8_t> bytes(kCx4StateSize);
    StateStream out = savestate_stream_for_memory_write(bytes.data(), bytes.size());
    cx4_serialize(x, &out);
    return bytes;
}

Snes* boot(const GameInfo* info) {
    const std::vector<uint8_t> rom = saves_read_rom(std::string(KESTRAVA_ROM_DIR) + "/cx4_program.sfc");
    if (rom.empty()) return nullptr;
    Snes* s = saves_machine_boot(rom, info);
    return s && s->cart->cx4 ? s : nullptr;
}

uint32_t long_hash() {
    uint32_t h = 0;
    for (uint32_t c = kLongPasses; c >= 1; c--) h = (c ^ (h << 1)) & 0xFFFFFF;
    return h;
}

TEST(SaveStateCx4, LoadWhileTheChipRunsRepeatsTheFrames) {
    for (int before : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "saved after " << before << " frames");
        const GameInfo info = saves_machine_title("cx4", "cx4", true);
        Snes* s = boot(&info);
        ASSERT_NE(s, nullptr) << "cx4_program.sfc was not built, or its board got no CX4";
        Cx4* x = s->cart->cx4;
        saves_machine_frames(before);
        ASSERT_EQ(s->wram[0x200], 0xA5) << "the first program is done";
        ASSERT_EQ(x->halt, 0) << "the long program runs";
        const std::vector<uint8_t> state = saves_machine_state();
        const std::vector<uint8_t> chip_at_save = chip_block(x);

        // The chip's whole block after every frame: a load that lost or gained even one
        // master cycle shows in its PC, budget or remainder while the program runs.
        std::vector<SavesFrame> first;
        std::vector<std::vector<uint8_t>> chip_first;
        for (int f = 0; f < 7; f++) {
            first.push_back(saves_machine_frame());
            chip_first.push_back(chip_block(x));
        }
        ASSERT_EQ(s->wram[0x250], 0x5A) << "the long program ended within the frames";
        EXPECT_EQ(uint32_t(s->wram[0x251] | s->wram[0x252] << 8 | s->wram[0x253] << 16), long_hash());

        ASSERT_TRUE(savestate_load_buffer(saves_files(), *machine(), state.data(), state.size())) << savestate_last_error(saves_files());
        EXPECT_EQ(chip_block(x), chip_at_save) << "the chip is back where it was";
        EXPECT_EQ(s->wram[0x250], 0);
        for (size_t f = 0; f < first.size(); f++) {
            const SavesFrame frame = saves_machine_frame();
            EXPECT_EQ(frame.wram_crc, first[f].wram_crc) << "frame " << f;
            EXPECT_EQ(chip_block(x), chip_first[f]) << "the chip after frame " << f;
        }
    }
}

TEST(SaveStateCx4, PayloadLoadedBesideALaterMasterClockDoesNotCatchUpTheGap) {
    // Without the program block the master clock stays where the live machine is, many frames
    // past the state. The chip carries on from there instead of running all those frames of
    // work at its first catch-up (which would end the long program at once).
    const GameInfo info = saves_machine_title("cx4", "cx4", false);
    Snes* s = boot(&info);
    ASSERT_NE(s, nullptr);
    saves_machine_frames(2);
    Cx4* x = s->cart->cx4;
    ASSERT_EQ(x->halt, 0);
    const std::vector<uint8_t> state = saves_machine_state();
    saves_machine_frames(10);
    ASSERT_EQ(s->wram[0x250], 0x5A);

    ASSERT_TRUE(savestate_load_buffer(saves_files(), *machine(), state.data(), state.size())) << savestate_last_error(saves_files());
    saves_machine_frames(1);
    EXPECT_EQ(x->halt, 0) << "one frame of chip time, not ten";
    EXPECT_EQ(s->wram[0x250], 0);
    // The S-CPU was not put back (it idles past its copy loop), but the chip finishes its work.
    saves_machine_frames(6);
    EXPECT_EQ(x->halt, 1);
    EXPECT_EQ(x->gpr[2], long_hash());
}

}  // namespace
