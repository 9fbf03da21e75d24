// The DSP-1 and the S-DD1 through the whole console: test ROMs that talk to the chips the way a
// game does, save states taken in the middle of their work, and a console reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/cart.h"
#include "console/machine.h"
#include "console/ppu.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/sdd1.h"
#include "integration/support/coproc_machine.h"
#include "coprocessors/support/dsp1_host.h"
#include "coprocessors/support/sdd1_encoder.h"
#include "runtime/cpu_state.h"
#include "platform/platform.h"
#include "services/savestate_file.h"
#include "services/savestate_slots.h"

namespace {

// Words in WRAM are little-endian: the byte at `at` is the low half, so the bytes 34 12 read as
// 0x1234.
uint16_t wram16(const Snes* s, uint32_t at) { return uint16_t(s->wram[at] | s->wram[at + 1] << 8); }

// ---- DSP-1 ------------------------------------------------------------------------------------

Snes* boot_dsp1() {
    const std::vector<uint8_t> rom = coproc_read_rom("dsp1_mul.sfc");
    EXPECT_FALSE(rom.empty()) << "dsp1_mul.sfc was not built";
    const std::string firmware = dsp1_test_firmware_path("dsp1_mul");
    // The variable has to be set before the boot and stay in scope across it, because the
    // cartridge looks for its firmware while it is being set up. The log line checked below names
    // the whole path, which proves that this file was the one loaded.
    ScopedEnv env("VELKOR_DSP1_ROM", firmware.c_str());
    log_capture_begin();
    Snes* s = coproc_boot(rom);
    const std::string err = log_capture_end();
    EXPECT_NE(err.find("[dsp1] loaded " + firmware), std::string::npos) << err;
    return s;
}

// The products the ROM's round stored at `base`, each checked against K and L as stored.
void expect_round(const Snes* s, uint32_t base, uint16_t pass) {
    // K rises and L falls by one with each pass. Both are compared as 16-bit values, so for pass 1
    // the first pair is 0x1235 and 0x0566, and K 0xFFFF wraps to 0.
    const uint16_t k_words[4] = {0x1234, 0x8000, 0xFFFF, 0x7FFF};
    const uint16_t l_words[4] = {0x0567, 0x8000, 0x0001, 0x8001};
    for (uint32_t i = 0; i < 4; i++) {
        // A word pair takes 8 bytes: K, L, the high word of the product, then the low word. With
        // base 0x100, pair 1 has K at 0x108, L at 0x10A and its product at 0x10C and 0x10E.
        const uint32_t at = base + 8 * i;
        const int16_t k = int16_t(wram16(s, at)), l = int16_t(wram16(s, at + 2));
        EXPECT_EQ(uint16_t(k), uint16_t(k_words[i] + pass));
        EXPECT_EQ(uint16_t(l), uint16_t(l_words[i] - pass));
        // The expected value is the signed product doubled. It is worked out in 64 bits because
        // -32768 x -32768 x 2 is 2^31, one more than a signed 32-bit integer holds; the cast keeps
        // it as 0x80000000.
        const uint32_t twice = uint32_t(int64_t(k) * l * 2);
        EXPECT_EQ(uint32_t(wram16(s, at + 4)) << 16 | wram16(s, at + 6), twice) << "pair " << i << ": " << k << " x " << l;
    }
    const uint8_t k_bytes[2] = {200, 255}, l_bytes[2] = {150, 255};
    for (uint32_t j = 0; j < 2; j++) {
        // The byte pairs follow the four word pairs, hence the 32, and take 6 bytes: K, L, and a
        // product stored low word first, the opposite order to the word pairs.
        const uint32_t at = base + 32 + 6 * j;
        const uint8_t k = s->wram[at], l = s->wram[at + 1];
        // Here K alone moves with the pass, wrapping from 255 to 0, while L stays fixed.
        EXPECT_EQ(k, uint8_t(k_bytes[j] + pass));
        EXPECT_EQ(l, l_bytes[j]);
        const uint32_t got = uint32_t(wram16(s, at + 4)) << 16 | wram16(s, at + 2);
        // These factors are unsigned: 200 x 150 x 2 is 60000, which fits the low word, while 255 x
        // 255 x 2 is 130050 (0x1FC02) and needs a 1 in the high word.
        EXPECT_EQ(got, uint32_t(k) * l * 2) << "byte pair " << j;
    }
}

TEST(Dsp1Console, TestRomGetsTheFirmwareAnswers) {
    Snes* s = boot_dsp1();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->cart->kind, CART_DSP1);
    ASSERT_NE(s->cart->dsp1, nullptr);
    ASSERT_EQ(s->cart->dsp1->firmware_present, 1u);
    int frames = 0;
    // The program sets $10 to $A5 when its first round is stored. The frame limit turns a chip
    // that never answers into a failed check instead of an endless loop.
    while (s->wram[0x10] != 0xA5 && frames < 30) {
        coproc_frame();
        frames++;
    }
    ASSERT_EQ(s->wram[0x10], 0xA5) << "round 0 never finished";
    expect_round(s, 0x100, 0);
    coproc_frames(3);
    EXPECT_GT(wram16(s, 0x12), 2) << "the endless rounds go on";
    EXPECT_GT(s->cart->dsp1->instruction_count, 100000u);
}

// Each save point gets a fresh boot. Six frames are run and recorded after the save, the state is
// loaded back, and six more frames must give the same WRAM checksums and the same number of chip
// instructions.
TEST(Dsp1Console, StatesTakenMidCommandResumeExactly) {
    for (int before : {3, 6, 9}) {
        SCOPED_TRACE(before);
        Snes* s = boot_dsp1();
        ASSERT_NE(s, nullptr);
        coproc_frames(before);
        // This is a copy, not a reference, since the live chip changes as soon as the next frame
        // runs.
        const Dsp1 at_save = *s->cart->dsp1;
        // The firmware waits for its next command at word 4; anywhere else it is inside one.
        EXPECT_NE(at_save.pc, 4) << "the frame boundary found the chip between commands";
        const std::vector<uint8_t> state = coproc_save_state();
        ASSERT_GE(state.size(), 8u);
        EXPECT_EQ(std::memcmp(state.data(), "SLP1", 4), 0) << "a DSP-1 cartridge's states say so";
        const CpuState cpu_at_save = g_cpu;

        const std::vector<CoprocFrame> first = coproc_frames(6);
        // If WRAM did not change over these frames, equal checksums after the load would prove
        // nothing.
        ASSERT_NE(first.front().wram_crc, first.back().wram_crc);
        const uint64_t ran_first = s->cart->dsp1->instruction_count - at_save.instruction_count;
        ASSERT_TRUE(coproc_load_state(state)) << savestate_last_error(coproc_saves());
        EXPECT_EQ(g_cpu.master, cpu_at_save.master);
        // The registers are compared before another frame runs, while the chip still stands where
        // the load put it.
        const Dsp1& now = *s->cart->dsp1;
        EXPECT_EQ(now.pc, at_save.pc);
        EXPECT_EQ(now.dr, at_save.dr);
        EXPECT_EQ(std::memcmp(&now.sr, &at_save.sr, sizeof now.sr), 0);
        // The counter is read again after the load, so the comparison of the two runs holds
        // whether or not a state carries the counter.
        const uint64_t at_load = s->cart->dsp1->instruction_count;
        const std::vector<CoprocFrame> second = coproc_frames(6);
        for (size_t i = 0; i < first.size(); i++) {
            EXPECT_EQ(second[i].wram_crc, first[i].wram_crc) << "frame " << i << " after the load";
        }
        EXPECT_EQ(s->cart->dsp1->instruction_count - at_load, ran_first) << "the chip ran the same cycles again";
    }
}

TEST(Dsp1Console, SlotFileOfADsp1BoardSaysSlp1AndLoadsBack) {
    // The working directory is changed first because the save directory set next is a relative
    // path.
    ScopedWorkingDir cwd(dsp1_test_scratch_dir("slots"));
    savestate_set_save_dir(coproc_saves(), "saves");
    savestate_set_title_dir(coproc_saves(), "");
    Snes* s = boot_dsp1();
    ASSERT_NE(s, nullptr);
    coproc_frames(3);
    savestate_slot_op(coproc_saves(), *machine(), kSlotOpSave, 4);
    char path[kSlotPathCapacity];
    savestate_slot_path(coproc_saves(), 4, path, sizeof path);
    std::vector<uint8_t> file;
    ASSERT_TRUE(platform_read_file(path, &file)) << path;
    ASSERT_GE(file.size(), 8u);
    // The version is a 32-bit little-endian number after the four magic letters. The length is
    // given explicitly because the literal contains zero bytes.
    EXPECT_EQ(std::memcmp(file.data(), "SLP1\x0A\0\0\0", 8), 0) << "magic and version 10";
    const std::vector<CoprocFrame> first = coproc_frames(4);
    // The slot operation's outcome is judged by this counter, which must go up by exactly one when
    // the load succeeds.
    const uint64_t loads = runtime_state_load_count();
    savestate_slot_op(coproc_saves(), *machine(), kSlotOpLoad, 4);
    ASSERT_EQ(runtime_state_load_count(), loads + 1) << savestate_last_error(coproc_saves());
    EXPECT_TRUE(coproc_frames(4) == first);
}

TEST(Dsp1Console, StatesOfOtherBoardsAreRefused) {
    // A state of the S-DD1 board ("SLTR") does not load into the DSP-1 board, and the other way.
    std::vector<uint8_t> rom = coproc_read_rom("sdd1_dma.sfc");
    ASSERT_FALSE(rom.empty());
    Snes* plain = coproc_boot(rom);
    ASSERT_NE(plain, nullptr);
    coproc_frames(1);
    const std::vector<uint8_t> sltr = coproc_save_state();
    ASSERT_EQ(std::memcmp(sltr.data(), "SLTR", 4), 0);

    Snes* s = boot_dsp1();
    ASSERT_NE(s, nullptr);
    coproc_frames(2);
    const std::vector<uint8_t> slp1 = coproc_save_state();
    // The copy is taken before the refused load, to show afterwards that the chip's data RAM was
    // not touched.
    const Dsp1 chip = *s->cart->dsp1;
    EXPECT_FALSE(coproc_load_state(sltr));
    EXPECT_STREQ(savestate_last_error(coproc_saves()), "the state is of a cartridge without a DSP-1");
    EXPECT_EQ(std::memcmp(s->cart->dsp1->data_ram, chip.data_ram, sizeof chip.data_ram), 0);
    EXPECT_EQ(s->cart->dsp1->clock_reference_pending, 0) << "a refused load leaves the chip as it was";

    Snes* again = coproc_boot(rom);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(coproc_load_state(slp1));
    EXPECT_STREQ(savestate_last_error(coproc_saves()), "the state is of a DSP-1 cartridge");
}

TEST(Dsp1Console, ConsoleResetRestartsTheChipWithoutReplayingTheTimeBefore) {
    Snes* s = boot_dsp1();
    ASSERT_NE(s, nullptr);
    coproc_frames(60);   // a second of master time
    // The pointer is used on both sides of the reset, so the test relies on the reset keeping the
    // same chip object.
    Dsp1* d = s->cart->dsp1;
    d->data_ram[200] = 0xBEEF;
    runtime_console_reset(machine(), 0);
    EXPECT_EQ(d->pc, 0);
    EXPECT_EQ(d->data_ram[200], 0xBEEF) << "a reset keeps the data RAM";
    // Counting starts after the reset, so the next frame's work is measured alone.
    const uint64_t before = d->instruction_count;
    coproc_frame();
    // One frame is 357368 master cycles, 126461 DSP cycles; the second before the reset would
    // be 7.6 million more.
    EXPECT_LE(d->instruction_count - before, 126462u + 2 * kDsp1SyncGuardSlack);
    // The lower bound catches a chip that stays stopped after the reset, which the upper bound
    // alone would let through.
    EXPECT_GT(d->instruction_count - before, 1000u);
    while (s->wram[0x10] != 0xA5) coproc_frame();
    expect_round(s, 0x100, 0);
}

// ---- S-DD1 ------------------------------------------------------------------------------------

constexpr uint32_t kBlockBytes = 4096;
// Both are offsets into the ROM image. They leave 0x8000 bytes for the first block, and as many
// for the second up to the end of the 0x20000-byte image.
constexpr uint32_t kBlock1 = 0x010000;
constexpr uint32_t kBlock2 = 0x018000;

std::vector<uint8_t> pattern(uint32_t seed) {
    std::vector<uint8_t> out(kBlockBytes);
    for (uint32_t i = 0; i < kBlockBytes; i++) {
        // The generator advances for every byte, noise or not, and wraps at 32 bits, so a seed
        // gives the same data on every run.
        seed = seed * 1664525u + 1013904223u;
        const uint32_t row = (i >> 1) & 7, tile = i >> 5;
        // Mostly tile-like planes with some noise, as graphics are.
        out[i] = (seed >> 28) == 0 ? uint8_t(seed >> 8) : uint8_t((0xF0 >> (row & 3)) ^ (tile * 0x1B) ^ (i & 1 ? 0x0F : 0));
    }
    return out;
}

std::vector<uint8_t> sdd1_image(const std::vector<uint8_t>& data1, uint8_t header1, const std::vector<uint8_t>& data2,
                                uint8_t header2) {
    std::vector<uint8_t> rom = coproc_read_rom("sdd1_dma.sfc");
    EXPECT_EQ(rom.size(), 0x20000u) << "sdd1_dma.sfc was not built";
    // A failed EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
    // value. The empty result lets callers stop before they boot.
    if (rom.size() != 0x20000u) return {};
    const std::vector<uint8_t> block1 = sdd1_test_encode(data1, header1);
    const std::vector<uint8_t> block2 = sdd1_test_encode(data2, header2);
    EXPECT_LE(block1.size(), kBlock2 - kBlock1);
    EXPECT_LE(block2.size(), 0x8000u);
    std::memcpy(&rom[kBlock1], block1.data(), block1.size());
    std::memcpy(&rom[kBlock2], block2.data(), block2.size());
    // The checksum covers the image's bytes, so it is set after both blocks are in place.
    coproc_fix_checksum(rom);
    return rom;
}

// VRAM words from `word` on, as the byte stream a mode-1 DMA to $2118/$2119 wrote.
std::vector<uint8_t> vram_bytes(const Snes* s, uint32_t word, uint32_t count) {
    std::vector<uint8_t> out;
    // The count is in bytes and `word` is a word address: 4096 bytes are 2048 words, so the block
    // at word 0x1000 does not overlap the one at word 0.
    for (uint32_t i = 0; i < count / 2; i++) {
        out.push_back(uint8_t(s->ppu->vram[word + i]));
        out.push_back(uint8_t(s->ppu->vram[word + i] >> 8));
    }
    return out;
}

TEST(Sdd1Console, DmaFromCompressedBlocksFillsVram) {
    struct Case {
        uint8_t header1, header2;
    };
    const Case cases[] = {{0x00, 0xC0}, {0x40, 0x10}, {0x80, 0x20}, {0xC0, 0x30}, {0x30, 0x70}, {0xB0, 0xE0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "headers $" << int(c.header1) << ", $" << int(c.header2));
        // The seeds within a case differ, so the two blocks carry different noise and a swapped
        // transfer would show.
        const std::vector<uint8_t> data1 = pattern(c.header1 + 1), data2 = pattern(c.header2 + 77);
        const std::vector<uint8_t> rom = sdd1_image(data1, c.header1, data2, c.header2);
        ASSERT_FALSE(rom.empty());
        Snes* s = coproc_boot(rom);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->cart->kind, CART_SDD1);
        ASSERT_NE(s->cart->sdd1, nullptr);
        coproc_frames(8);
        ASSERT_EQ(s->wram[0x10], 0xA5) << "the program did not finish";
        EXPECT_EQ(s->wram[0x11], 0x02) << "channel 0's bit cleared after its block";
        // After the second block channel 1's bit is cleared too.
        EXPECT_EQ(s->wram[0x12], 0x00);
        EXPECT_EQ(vram_bytes(s, 0x0000, kBlockBytes), data1);
        EXPECT_EQ(vram_bytes(s, 0x1000, kBlockBytes), data2);
        uint8_t banks[4];
        cart_sdd1_bank_registers(s->cart, banks);
        EXPECT_EQ(banks[0], 0);
        EXPECT_EQ(banks[1], 0) << "the program mapped $D0-$DF onto page 0";
        EXPECT_EQ(banks[3], 3);
    }
}

TEST(Sdd1Console, StateBetweenTheTwoTransfersResumesExactly) {
    const std::vector<uint8_t> data1 = pattern(5), data2 = pattern(6);
    const std::vector<uint8_t> rom = sdd1_image(data1, 0x10, data2, 0x90);
    ASSERT_FALSE(rom.empty());
    Snes* s = coproc_boot(rom);
    ASSERT_NE(s, nullptr);
    // Two frames are meant to stop between the transfers. The two checks that follow fail if a
    // change in timing moves that point.
    coproc_frames(2);
    ASSERT_EQ(s->wram[0x11], 0x02) << "the first transfer is done";
    ASSERT_NE(s->wram[0x10], 0xA5) << "the second is still to come";
    const std::vector<uint8_t> state = coproc_save_state();
    ASSERT_EQ(std::memcmp(state.data(), "SLTR", 4), 0);

    const std::vector<CoprocFrame> first = coproc_frames(6);
    ASSERT_EQ(s->wram[0x10], 0xA5);
    // The enable register has dropped to 0 by now, so the 0x02 read after the load can only come
    // from the state.
    ASSERT_EQ(sdd1_read_register(s->cart->sdd1, 0x4801), 0x00);
    // What the load must bring back: channel 1 still enabled and $D0-$DF on page 0.
    sdd1_reset(s->cart->sdd1);
    // VRAM is cleared so that the final comparison cannot pass on what the first run left there.
    std::memset(s->ppu->vram, 0, sizeof s->ppu->vram);
    ASSERT_TRUE(coproc_load_state(state)) << savestate_last_error(coproc_saves());
    EXPECT_EQ(sdd1_read_register(s->cart->sdd1, 0x4801), 0x02);
    EXPECT_EQ(sdd1_read_register(s->cart->sdd1, 0x4805), 0x00);
    const std::vector<CoprocFrame> second = coproc_frames(6);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(vram_bytes(s, 0x1000, kBlockBytes), data2);
}

}  // namespace
