// The DSP-1 chip: firmware images and their search, the clock conversion and catch-up, the
// S-CPU ports, the state block, and the project's own firmware run through the ports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/support/dsp1_host.h"
#include "platform/platform.h"
#include "base/switches.h"
#include "base/savestate_stream.h"

namespace {

using ChipPtr = std::unique_ptr<Dsp1, void (*)(Dsp1*)>;
ChipPtr new_chip() { return ChipPtr(dsp1_create(), dsp1_destroy); }

// A chip with firmware that never stops: every program word a no-op, so PC walks round.
ChipPtr idle_chip() {
    ChipPtr d = new_chip();
    // The first byte is below $C0, so the image reads as native order; being all zeros, it would
    // unpack the same way in either order.
    std::vector<uint8_t> image(kDsp1FirmwareBytes, 0);
    dsp1_unpack_firmware(d.get(), image.data());
    return d;
}

// Loads one of the built test images. The load message is captured here so that it stays out of
// the output. A failed load is reported but the chip is still returned, without firmware, so the
// checks that follow in the test fail as well.
ChipPtr chip_with(const std::string& firmware, bool big_endian = false) {
    ChipPtr d = new_chip();
    const std::string path = dsp1_test_firmware_path(firmware, big_endian);
    log_capture_begin();
    const int loaded = dsp1_read_firmware_file(d.get(), path.c_str());
    log_capture_end();
    EXPECT_EQ(loaded, 1) << path << " was not built";
    return d;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // A failed ASSERT in a helper returns only from the helper; the calling test is marked as
    // failed but runs on.
    ASSERT_TRUE(platform_write_file_atomic(path, bytes.data(), bytes.size())) << path;
}

std::vector<uint8_t> save_block(Dsp1* d) {
    // The first pass only measures, and its position gives the buffer size for the second pass,
    // which writes. No size is fixed here, so the block can grow without a change to this helper.
    StateStream m = savestate_stream_for_measure();
    dsp1_serialize(d, &m);
    std::vector<uint8_t> bytes(m.position);
    StateStream w = savestate_stream_for_memory_write(bytes.data(), bytes.size());
    dsp1_serialize(d, &w);
    EXPECT_FALSE(w.error);
    return bytes;
}

void load_block(Dsp1* d, const std::vector<uint8_t>& bytes) {
    StateStream r = savestate_stream_for_memory_read(bytes.data(), bytes.size());
    dsp1_serialize(d, &r);
    EXPECT_FALSE(r.error);
    // A reader that took fewer bytes than the writer put out would set no error, so the end
    // position is compared as well.
    EXPECT_EQ(r.position, bytes.size());
}

// ---- Firmware ---------------------------------------------------------------------------------

TEST(Dsp1Firmware, OnlyAnExact8192ByteFileLoads) {
    const std::string dir = dsp1_test_scratch_dir("firmware_sizes");
    struct Case {
        uint32_t size;
        int loaded;
        const char* message;
    };
    // A longer file is read one byte past the image, so it reports 8193 whatever its size.
    const Case cases[] = {
        {8191, 0, "is 8191 bytes, expected 8192 - ignoring\n"},
        {9000, 0, "is 8193 bytes, expected 8192 - ignoring\n"},
        {8193, 0, "is 8193 bytes, expected 8192 - ignoring\n"},
        {0, 0, "is 0 bytes, expected 8192 - ignoring\n"},
        {8192, 1, "(native firmware byte order)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = dir + "/fw" + std::to_string(c.size) + ".rom";
        // The filler 0x11 is below $C0 as a first byte, which is why the one image of the right
        // size reports native order.
        write_file(path, std::vector<uint8_t>(c.size, 0x11));
        ChipPtr d = new_chip();
        log_capture_begin();
        EXPECT_EQ(dsp1_read_firmware_file(d.get(), path.c_str()), c.loaded);
        const std::string err = log_capture_end();
        // The whole log is compared, so an additional line would fail too. A good load reads
        // "loaded", path, message; a refused one has the path and message alone.
        EXPECT_EQ(err, std::string("[dsp1] ") + (c.loaded ? "loaded " : "") + path + " " + c.message);
        EXPECT_EQ(d->firmware_present, uint32_t(c.loaded));
    }
    ChipPtr d = new_chip();
    log_capture_begin();
    EXPECT_EQ(dsp1_read_firmware_file(d.get(), (dir + "/missing.rom").c_str()), 0);
    EXPECT_EQ(log_capture_end(), "") << "a file that cannot be opened is skipped silently";
}

TEST(Dsp1Firmware, BothByteOrdersUnpackToTheSameRoms) {
    for (const char* name : {"dsp1_mul", "dsp1_walk"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> little = dsp1_test_file(dsp1_test_firmware_path(name, false));
        const std::vector<uint8_t> big = dsp1_test_file(dsp1_test_firmware_path(name, true));
        ASSERT_EQ(little.size(), kDsp1FirmwareBytes);
        ASSERT_EQ(big.size(), kDsp1FirmwareBytes);
        ChipPtr a = new_chip(), b = new_chip();
        EXPECT_EQ(dsp1_unpack_firmware(a.get(), little.data()), 0);
        EXPECT_EQ(dsp1_unpack_firmware(b.get(), big.data()), 1);
        // Both test images start with the mark word, which is what tells the two byte orders
        // apart.
        EXPECT_EQ(a->program_rom[0], kDsp1FirstWordMark);
        EXPECT_EQ(std::memcmp(a->program_rom, b->program_rom, sizeof a->program_rom), 0);
        EXPECT_EQ(std::memcmp(a->data_rom, b->data_rom, sizeof a->data_rom), 0);
        // Word i of the program ROM is bytes 3i..3i+2, low byte first in the native order.
        EXPECT_EQ(a->program_rom[5], uint32_t(little[15] | little[16] << 8 | little[17] << 16));
    }
    // The walker's data ROM holds 1, 4, 7 and so on: word 15 is 1 + 3 x 15 = 46. The last word
    // breaks that pattern with 0x5A3C, so checking it shows that unpacking reaches the end of the
    // ROM.
    ChipPtr walk = chip_with("dsp1_walk", true);
    EXPECT_EQ(walk->data_rom[0], 1);
    EXPECT_EQ(walk->data_rom[15], 46);
    EXPECT_EQ(walk->data_rom[1023], 0x5A3C);

    log_capture_begin();
    ChipPtr d = new_chip();
    const std::string path = dsp1_test_firmware_path("dsp1_mul", true);
    EXPECT_EQ(dsp1_read_firmware_file(d.get(), path.c_str()), 1);
    EXPECT_EQ(log_capture_end(), "[dsp1] loaded " + path + " (reversed firmware byte order)\n");
}

TEST(Dsp1Firmware, ByteOrderFromTheFirstWord) {
    struct Case {
        uint8_t b0, b1, b2;
        int big;
        uint32_t word0;
    };
    const Case cases[] = {
        {0x00, 0xC0, 0x97, 0, 0x97C000},   // the mark, native
        {0x97, 0xC0, 0x00, 1, 0x97C000},   // the mark, reversed
        {0x41, 0x00, 0xC0, 0, 0xC00041},   // an LD word, native: its top bits are 11
        {0xC1, 0x23, 0x45, 1, 0xC12345},   // an LD word reversed: first byte >= $C0
        {0x12, 0x34, 0x56, 0, 0x563412},   // a first byte below $C0 reads as native
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(kDsp1FirmwareBytes, 0);
        image[0] = c.b0;
        image[1] = c.b1;
        image[2] = c.b2;
        // The data ROM follows the program in the image. These two bytes make 0x1234 in native
        // order and 0x3412 reversed, which shows that the order found from the first program word
        // governs the data words too.
        image[kDsp1ProgramBytes] = 0x34;
        image[kDsp1ProgramBytes + 1] = 0x12;
        ChipPtr d = new_chip();
        // Non-zero values go in first, so that the checks below can tell a cleared register from
        // one that was left alone.
        d->pc = 0x123;
        d->data_ram[7] = 0x7777;
        EXPECT_EQ(dsp1_unpack_firmware(d.get(), image.data()), c.big) << std::hex << int(c.b0);
        EXPECT_EQ(d->program_rom[0], c.word0);
        EXPECT_EQ(d->data_rom[0], c.big ? 0x3412 : 0x1234);
        EXPECT_EQ(d->firmware_present, 1u);
        EXPECT_EQ(d->pc, 0) << "unpacking resets the chip";
        EXPECT_EQ(d->data_ram[7], 0x7777) << "but keeps its data RAM";
    }
}

TEST(Dsp1Firmware, SearchOrderAndTheNoticeWithoutFirmware) {
    const std::string dir = dsp1_test_scratch_dir("firmware_search");
    // The search tries names relative to the working directory, so the test works in a scratch
    // folder where it decides which files exist.
    ScopedWorkingDir cwd(dir);
    const std::vector<uint8_t> image = dsp1_test_file(dsp1_test_firmware_path("dsp1_mul"));
    ASSERT_EQ(image.size(), kDsp1FirmwareBytes);
    std::vector<uint8_t> short_image(100, 0);

    {
        // Nothing anywhere: the chip stays without firmware.
        ScopedEnv env("VELKOR_DSP1_ROM", nullptr);
        ChipPtr d = new_chip();
        log_capture_begin();
        EXPECT_EQ(dsp1_load_firmware(d.get(), nullptr), 0);
        const std::string err = log_capture_end();
        EXPECT_EQ(err,
                  "[dsp1] implementation=LLE (build-fixed)\n"
                  "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set VELKOR_DSP1_ROM or place "
                  "dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n");
        EXPECT_EQ(d->high_level_mode, 0u);

        // Every catch-up drops what it owes; the notice prints at the first one only.
        log_capture_begin();
        // Three separate catch-ups raise the counter to 3 but print one notice. What each one owes
        // is dropped, so firmware loaded later would not face a backlog.
        dsp1_run_to(d.get(), 1000000);
        dsp1_run_to(d.get(), 2000000);
        dsp1_run_to(d.get(), 3000000);
        EXPECT_EQ(log_capture_end(),
                  "[dsp1] firmware missing; DSP-1 will not execute. Set VELKOR_DSP1_ROM or place "
                  "dsp1b.rom/dsp1.rom nearby.\n");
        EXPECT_EQ(d->missing_firmware_notices, 3u);
        EXPECT_EQ(d->owed_cycles, 0);
        EXPECT_EQ(d->instruction_count, 0u);
        // The ports still move DR and DRS; RQM stays 0.
        dsp1_write(d.get(), 0, 0x34);
        // The status port gives the high byte of the status word, so 0x10 is DRS with RQM clear.
        // DRS says that the next access takes the high half of DR.
        EXPECT_EQ(dsp1_read(d.get(), 1), 0x10) << "DRS after the low byte";
        dsp1_write(d.get(), 0, 0x12);
        EXPECT_EQ(d->dr, 0x1234);
        EXPECT_EQ(dsp1_read(d.get(), 1), 0x00);
        // The reads return the word just written, low half first, since no program is running that
        // could replace DR.
        EXPECT_EQ(dsp1_read(d.get(), 0), 0x34);
        EXPECT_EQ(dsp1_read(d.get(), 0), 0x12);
    }

    // The names in order: a wrong-sized "dsp1b.rom" is passed over for "dsp1.rom"; the
    // folder "firmware/" comes after the working directory; the variable comes first.
    write_file(dir + "/dsp1b.rom", short_image);
    platform_make_dirs(dir + "/firmware");
    write_file(dir + "/firmware/dsp1.bin", image);
    {
        ScopedEnv env("VELKOR_DSP1_ROM", "");
        ChipPtr d = new_chip();
        log_capture_begin();
        EXPECT_EQ(dsp1_load_firmware(d.get(), nullptr), 1);
        const std::string err = log_capture_end();
        // No dsp1.rom exists yet, so after refusing the short file the search goes on to the
        // folder. A file of the wrong size does not end the search.
        EXPECT_NE(err.find("[dsp1] dsp1b.rom is 100 bytes, expected 8192 - ignoring\n"), std::string::npos) << err;
        EXPECT_NE(err.find("[dsp1] loaded firmware/dsp1.bin (native firmware byte order)\n"), std::string::npos) << err;
    }
    // The copy in firmware/ is still there, so loading this one proves that the working directory
    // is tried first.
    write_file(dir + "/dsp1.rom", image);
    {
        ScopedEnv env("VELKOR_DSP1_ROM", nullptr);
        ChipPtr d = new_chip();
        log_capture_begin();
        EXPECT_EQ(dsp1_load_firmware(d.get(), nullptr), 1);
        EXPECT_NE(log_capture_end().find("[dsp1] loaded dsp1.rom "), std::string::npos);
    }
    const std::string named = dsp1_test_firmware_path("dsp1_walk", true);
    {
        // The walker image differs from the multiplier image in the other places, so the data ROM
        // shows which file was loaded and not just that one was.
        ScopedEnv env("VELKOR_DSP1_ROM", named.c_str());
        ChipPtr d = new_chip();
        log_capture_begin();
        EXPECT_EQ(dsp1_load_firmware(d.get(), nullptr), 1);
        EXPECT_NE(log_capture_end().find("[dsp1] loaded " + named + " (reversed"), std::string::npos);
        EXPECT_EQ(d->data_rom[1023], 0x5A3C) << "the variable's file won";
    }
    // Beside the ROM path hint, after everything else.
    platform_remove(dir + "/dsp1.rom");
    // With both good images gone, only the 100-byte dsp1b.rom is left in the working directory,
    // and it is refused. A load from here on must come from the hint.
    platform_remove(dir + "/firmware/dsp1.bin");
    const std::string beside = dsp1_test_scratch_dir("firmware_beside");
    write_file(beside + "/dsp1.bin", image);
    {
        ScopedEnv env("VELKOR_DSP1_ROM", nullptr);
        ChipPtr d = new_chip();
        log_capture_begin();
        // The hint names a ROM that is never created; only its folder matters to the search.
        EXPECT_EQ(dsp1_load_firmware(d.get(), (beside + "/game.sfc").c_str()), 1);
        EXPECT_NE(log_capture_end().find("[dsp1] loaded " + beside + "/dsp1.bin"), std::string::npos);
        ChipPtr none = new_chip();
        log_capture_begin();
        EXPECT_EQ(dsp1_load_firmware(none.get(), (std::string(1100, 'x') + "/game.sfc").c_str()), 0)
            << "an overlong hint is not used";
        log_capture_end();
    }
}

// ---- Clock ------------------------------------------------------------------------------------

TEST(Dsp1Clock, OneSecondOfMasterTimeIsSevenPointSixMillionInstructions) {
    ChipPtr d = idle_chip();
    // 21477272 is the master clock's rate per second and the divisor of the conversion, so this
    // span leaves no remainder.
    dsp1_run_to(d.get(), 21477272);
    EXPECT_EQ(d->instruction_count, 7600000u);
    EXPECT_EQ(d->clock_remainder, 0u);
    EXPECT_EQ(d->owed_cycles, 0);

    // The same second in one-cycle steps reaches the same total through the remainder.
    ChipPtr s = idle_chip();
    // Each step adds 7600000 to the remainder, and an instruction falls due once it reaches
    // 21477272. Steps one to three give 7600000, 15200000 and 22800000, so the third runs one
    // instruction and carries 1322728 on. A lost carry would make the total fall short.
    for (uint64_t t = 1; t <= 21477272; t++) dsp1_run_to(s.get(), t);
    EXPECT_EQ(s->instruction_count, 7600000u);
    EXPECT_EQ(s->clock_remainder, 0u);
}

TEST(Dsp1Clock, ConversionIsExactForAnySpan) {
    // Independently: floor((span x 7600000 + remainder) / 21477272) in 128-bit arithmetic.
    struct Case {
        uint64_t span;
        uint32_t remainder;
    };
    const Case cases[] = {
        {0, 0},
        {1, 0},
        {2, 21477271},
        {21477272, 0},
        {357368, 123},
        {2427000000000ull, 0},          // the span where a 64-bit product first overflows
        {3000000000000ull, 21477271},   // about 39 hours
        {0x8000000000000000ull, 5},
        {0xFFFFFFFFFFFFFFFFull, 21477271},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.span);
        // For a span of 2 with remainder 21477271 the total is 36677271, which is one cycle with
        // 15199999 left over. The largest spans need the 128-bit type, as their product does not
        // fit in 64 bits.
        const unsigned __int128 total = (unsigned __int128)c.span * 7600000u + c.remainder;
        uint32_t remainder = c.remainder;
        // The remainder goes in and out through the pointer, so it has to start from the case's
        // value for each call.
        const uint64_t cycles = dsp1_master_to_dsp_cycles(c.span, &remainder);
        EXPECT_EQ(cycles, uint64_t(total / 21477272u));
        EXPECT_EQ(remainder, uint32_t(total % 21477272u));
    }
}

TEST(Dsp1Clock, CatchUpFollowsTheReferenceAndTheDeferredReference) {
    ChipPtr d = idle_chip();
    dsp1_run_to(d.get(), 21477272);   // 7,600,000
    dsp1_run_to(d.get(), 10000);      // back: nothing runs, only the reference moves
    EXPECT_EQ(d->instruction_count, 7600000u);
    EXPECT_EQ(d->owed_cycles, 0);
    dsp1_run_to(d.get(), 10000 + 21477272);
    EXPECT_EQ(d->instruction_count, 15200000u) << "counted from the earlier clock";

    // Reset, then a deferred reference: the next catch-up owes nothing for the time before.
    dsp1_reset(d.get());
    // A reset puts last_master at 0. Without the deferral the next catch-up would owe all the time
    // since then, about 1.77 million million instructions; with it, that call only sets the
    // starting point.
    dsp1_defer_clock_reference(d.get());
    // The count is taken after the reset, so the checks hold whether or not a reset clears it.
    const uint64_t before = d->instruction_count;
    dsp1_run_to(d.get(), 5000000000000ull);
    EXPECT_EQ(d->instruction_count, before);
    dsp1_run_to(d.get(), 5000000000000ull + 21477272);
    EXPECT_EQ(d->instruction_count, before + 7600000u);

    // Re-entry while a catch-up runs is refused.
    d->catching_up = 1;
    dsp1_run_to(d.get(), 6000000000000ull);
    EXPECT_EQ(d->instruction_count, before + 7600000u);
    EXPECT_EQ(d->last_master, 5000000000000ull + 21477272);
}

// ---- Ports ------------------------------------------------------------------------------------

TEST(Dsp1Ports, DataPortInBothModes) {
    // This chip has no firmware, so no program touches DR or RQM between accesses. The test sets
    // RQM itself where a program would have asked for a transfer.
    ChipPtr d = new_chip();
    d->dr = 0xA55A;
    // 16-bit mode: low byte, then high byte; the transfer completes (RQM 0) with the second.
    d->sr.rqm = 1;
    EXPECT_EQ(dsp1_read(d.get(), 0), 0x5A);
    EXPECT_EQ(d->sr.rqm, 1);
    // 0x90 is RQM (0x80) with DRS (0x10): the first half has been read, but the transfer is still
    // open.
    EXPECT_EQ(dsp1_read(d.get(), 1), 0x90) << "RQM and DRS";
    EXPECT_EQ(dsp1_read(d.get(), 0), 0xA5);
    EXPECT_EQ(d->sr.rqm, 0);
    EXPECT_EQ(d->sr.drs, 0);
    d->sr.rqm = 1;
    dsp1_write(d.get(), 0, 0x21);
    EXPECT_EQ(d->sr.rqm, 1);
    EXPECT_EQ(d->sr.drs, 1);
    dsp1_write(d.get(), 0, 0x43);
    EXPECT_EQ(d->dr, 0x4321);
    EXPECT_EQ(d->sr.rqm, 0);
    EXPECT_EQ(d->sr.drs, 0);

    // 8-bit mode: every byte completes a transfer and only the low half of DR moves.
    d->sr.drc = 1;
    d->sr.rqm = 1;
    EXPECT_EQ(dsp1_read(d.get(), 0), 0x21);
    EXPECT_EQ(d->sr.rqm, 0);
    d->sr.rqm = 1;
    EXPECT_EQ(dsp1_read(d.get(), 0), 0x21);
    EXPECT_EQ(d->sr.rqm, 0);
    d->sr.rqm = 1;
    dsp1_write(d.get(), 0, 0x99);
    EXPECT_EQ(d->dr, 0x4399);
    EXPECT_EQ(d->sr.rqm, 0);
    EXPECT_EQ(d->sr.drs, 0);
    d->sr.drs = 1;
    EXPECT_EQ(dsp1_read(d.get(), 1), 0x04) << "DRC; DRS reads 0 in 8-bit mode";

    // The status port is read-only and its read changes nothing.
    dsp1_write(d.get(), 1, 0xFF);
    EXPECT_EQ(d->dr, 0x4399);
    EXPECT_EQ(dsp1_status_word(d->sr), 0x0400);
    // Both port functions accept a null chip: the read returns 0 and the write does nothing.
    EXPECT_EQ(dsp1_read(nullptr, 0), 0);
    dsp1_write(nullptr, 0, 1);
}

TEST(Dsp1Ports, StatusWordBits) {
    struct Case {
        Dsp1Status s;
        uint16_t word;
    };
    // The initialisers are positional, so they depend on the order of the fields in Dsp1Status.
    // The row for 0x0400 sets two flags but gives one bit, since DRC hides DRS. The last row sets
    // five flags and gives three bits: two of them have no place in the word.
    const Case cases[] = {
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x0001},
        {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x0002},
        {{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x0080},
        {{0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0x0300},
        {{0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}, 0x1800},
        {{0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0}, 0x0400},
        {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, 0xE000},
    };
    for (const Case& c : cases) EXPECT_EQ(dsp1_status_word(c.s), c.word);
}

// ---- State ------------------------------------------------------------------------------------

TEST(Dsp1State, BlockRoundTripsAndLeavesFirmwareAndClockAlone) {
    ChipPtr d = chip_with("dsp1_walk");
    // Multiplying by 257 puts the index in both bytes of a word, so each word is different and
    // byte 2 of the block, the low half of word 1, is 0x01.
    for (int i = 0; i < 256; i++) d->data_ram[i] = uint16_t(i * 257);
    for (int i = 0; i < 16; i++) d->stack[i] = uint16_t(0x700 + i);
    // These values lie near the top of their ranges but inside them, so the masking on load cannot
    // alter them and the round trip has to be exact.
    d->pc = 0x7FE, d->rp = 0x3FD, d->dp = 0xFC, d->sp = 15;
    // Each register gets a different number, so two fields swapped in the block would show.
    d->si = 1, d->so = 2, d->k = 3, d->l = 4, d->m = 5, d->n = 6, d->a = 7, d->b = 8, d->tr = 9, d->trb = 10, d->dr = 11;
    d->sr = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    d->flags_a = {1, 0, 1, 0, 1, 0};
    d->flags_b = {0, 1, 0, 1, 0, 1};
    d->owed_cycles = -3;
    d->clock_remainder = 1234567;
    d->last_master = 999;
    const std::vector<uint8_t> saved = save_block(d.get());
    ASSERT_EQ(saved.size(), kDsp1StateBytes);
    // The layout: data RAM first, PC at 544, DR at 572, the status flags at 574, owed at 600.
    EXPECT_EQ(saved[2], 0x01);
    // The data RAM takes 512 bytes and the sixteen stack words 32 more, which puts PC at 544.
    EXPECT_EQ(saved[544] | saved[545] << 8, 0x7FE);
    EXPECT_EQ(saved[550], 15);
    EXPECT_EQ(saved[572], 11);
    EXPECT_EQ(saved[574], 1);
    EXPECT_EQ(saved[586], 1) << "SOACK";
    // The owed count is signed: -3 is stored in two's complement, with 0xFD as its low byte.
    EXPECT_EQ(saved[600], 0xFD);
    EXPECT_EQ(saved[608] | saved[609] << 8 | saved[610] << 16, 1234567);
    for (size_t i = 612; i < saved.size(); i++) ASSERT_EQ(saved[i], 0) << "the high-level block at " << i;

    // The target holds other firmware and another clock, so anything the load wrongly replaced
    // would be seen.
    ChipPtr e = chip_with("dsp1_mul");
    e->last_master = 555;
    load_block(e.get(), saved);
    EXPECT_EQ(save_block(e.get()), saved);
    // Word 1 is compared because word 0 is the same mark in both images and would prove nothing.
    EXPECT_EQ(e->program_rom[1], chip_with("dsp1_mul")->program_rom[1]) << "the firmware is not in the block";
    EXPECT_EQ(e->last_master, 555u);
    // With the reference pending, the next catch-up takes its own clock as the start and does not
    // count from the old 555.
    EXPECT_EQ(e->clock_reference_pending, 1) << "the loaded chip stands at the loaded machine's time";
}

TEST(Dsp1State, LoadedPointersAreMaskedAndCountsBounded) {
    ChipPtr d = chip_with("dsp1_mul");
    std::vector<uint8_t> bad = save_block(d.get());
    auto put16 = [&](size_t at, uint16_t v) {
        bad[at] = uint8_t(v);
        bad[at + 1] = uint8_t(v >> 8);
    };
    put16(544, 0xFFFF);   // PC
    put16(546, 0xFFFF);   // RP
    put16(548, 0xFFFF);   // DP
    bad[550] = 0xFF;      // SP
    bad[551] = 0x77;
    // The flag becomes 1 for any non-zero byte; keeping just the lowest bit of 0x80 would have
    // made it 0.
    bad[574 + 10] = 0x80;   // RQM as a non-0/1 byte
    // The top byte 0x3F keeps the number positive. Without the limit on load, the next catch-up
    // would try to run all of these instructions.
    for (int i = 0; i < 8; i++) bad[600 + i] = i == 7 ? 0x3F : 0xFF;   // owed: about 2^62
    for (int i = 0; i < 4; i++) bad[608 + i] = 0xFF;                    // remainder
    // The high-level block starts at 612. A phase of 9 is out of range and is loaded as 0, the
    // phase that waits for a command.
    bad[612 + 38 + 14 + 8] = 9;                                          // high-level phase
    load_block(d.get(), bad);
    EXPECT_EQ(d->pc, 0x7FF);
    EXPECT_EQ(d->rp, 0x3FF);
    EXPECT_EQ(d->dp, 0xFF);
    EXPECT_EQ(d->sp, 15);
    EXPECT_EQ(d->sr.rqm, 1);
    EXPECT_EQ(dsp1_status_word(d->sr), 0x8000);
    EXPECT_EQ(d->owed_cycles, kDsp1OwedLimit);
    EXPECT_LT(d->clock_remainder, 21477272u);
    EXPECT_EQ(d->hle.phase, 0);
    // The chip runs on from the masked state: the stack index and the fetch stay in range.
    d->clock_reference_pending = 0;
    d->last_master = 0;
    dsp1_run_to(d.get(), 1000);
    // 1000 master cycles are about 354 instructions, so 400 above the owed limit leaves a small
    // margin.
    EXPECT_LE(d->instruction_count, uint64_t(kDsp1OwedLimit) + 400);
    EXPECT_LT(d->pc, 2048);
    EXPECT_LT(d->sp, 16);
}

TEST(Dsp1State, ResetKeepsDataRamAndFirmware) {
    ChipPtr d = chip_with("dsp1_walk");
    d->data_ram[3] = 0x3333;
    // Everything a reset should clear is made non-zero first, so that a field it missed would
    // show.
    d->a = 1, d->pc = 9, d->sp = 4, d->sr.drc = 1, d->sr.rqm = 1, d->flags_b.c = 1;
    d->owed_cycles = 5, d->clock_remainder = 6, d->last_master = 7;
    dsp1_reset(d.get());
    EXPECT_EQ(d->a, 0);
    EXPECT_EQ(d->pc, 0);
    EXPECT_EQ(d->sp, 0);
    EXPECT_EQ(dsp1_status_word(d->sr), 0) << "16-bit mode, RQM 0";
    EXPECT_EQ(d->flags_b.c, 0);
    EXPECT_EQ(d->owed_cycles, 0);
    EXPECT_EQ(d->clock_remainder, 0u);
    EXPECT_EQ(d->last_master, 0u);
    EXPECT_EQ(d->data_ram[3], 0x3333);
    EXPECT_EQ(d->firmware_present, 1u);
    EXPECT_EQ(d->data_rom[1023], 0x5A3C);
}

// ---- The project's firmware through the ports ---------------------------------------------------

TEST(Dsp1Firmware, MultiplierAnswersInSixteenAndEightBitModes) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "byte-reversed image" : "native image");
        ChipPtr d = chip_with("dsp1_mul", big);
        // One host serves the whole series, so each exchange must leave the chip ready for the
        // next command, with the 16-bit commands followed by the 8-bit ones.
        Dsp1Host host(d.get());
        const int16_t pairs[][2] = {{0x1234, 0x0567}, {-32768, -32768}, {-1, 1}, {32767, -32767}, {0, 12345}, {-300, -400}};
        for (const auto& p : pairs) {
            ASSERT_TRUE(host.write8(0x00));
            ASSERT_TRUE(host.write16(uint16_t(p[0])));
            ASSERT_TRUE(host.write16(uint16_t(p[1])));
            uint16_t m = 0, n = 0;
            ASSERT_TRUE(host.read16(&m));
            ASSERT_TRUE(host.read16(&n));
            // The product is doubled in 64 bits, because -32768 x -32768 x 2 is 0x80000000, too
            // large for a signed 32-bit number. The firmware sends the high word first: -1 x 1
            // gives 0xFFFF, then 0xFFFE.
            const uint32_t twice = uint32_t(int64_t(p[0]) * p[1] * 2);
            EXPECT_EQ(uint32_t(m) << 16 | n, twice) << p[0] << " x " << p[1];
        }
        const uint8_t bytes[][2] = {{200, 150}, {255, 255}, {0, 7}, {1, 1}};
        for (const auto& p : bytes) {
            ASSERT_TRUE(host.write8(0x01));
            ASSERT_TRUE(host.write8(p[0]));
            ASSERT_TRUE(host.write8(p[1]));
            uint8_t out[4];
            for (uint8_t& b : out) ASSERT_TRUE(host.read8(&b));
            // Here the bytes count as unsigned and the result comes low byte first: 255 x 255 x 2
            // is 0x1FC02, sent as 02, FC, 01, 00.
            const uint32_t twice = uint32_t(p[0]) * p[1] * 2;
            EXPECT_EQ(uint32_t(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24), twice) << int(p[0]) << " x " << int(p[1]);
        }
        // An unknown command is ignored: the chip asks for the next one.
        ASSERT_TRUE(host.write8(0x7F));
        ASSERT_TRUE(host.wait_request());
        EXPECT_EQ(d->sr.drc, 1);
    }
}

TEST(Dsp1Firmware, WalkerSumsTheDataRomAndUsesEveryStackLevel) {
    ChipPtr d = chip_with("dsp1_walk");
    Dsp1Host host(d.get());
    // The walker uses one stack level per word summed, so 16 is the largest count that fits the
    // sixteen-entry stack.
    for (uint16_t n : {1, 2, 5, 15, 16}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(host.write16(n));
        uint16_t sum = 0, depth = 0;
        ASSERT_TRUE(host.read16(&sum));
        ASSERT_TRUE(host.read16(&depth));
        // For n = 5 the formula gives 30 + 5 = 35, which is 1 + 4 + 7 + 10 + 13.
        EXPECT_EQ(sum, 3 * n * (n - 1) / 2 + n) << "words 1, 4, 7, ...";
        EXPECT_EQ(depth, n);
        EXPECT_EQ(d->sp, 0) << "every call returned";
    }
    // Seventeen levels wrap the stack: the outermost return address is lost and the chip
    // never answers.
    ASSERT_TRUE(host.write16(17));
    uint16_t sum = 0;
    ASSERT_TRUE(host.read16(&sum));
    EXPECT_FALSE(host.wait_request(2000));
}

TEST(Dsp1Trace, StagesAndTheComputeLine) {
    ScopedEnv on("VELKOR_DSP1_TIMING_TRACE", "1");
    // Remembered switch values are dropped once the variable is set, so the trace does not depend
    // on what an earlier test left behind.
    env_switch_forget_all();
    ChipPtr d = chip_with("dsp1_mul");
    Dsp1Host host(d.get());
    log_capture_begin();
    ASSERT_TRUE(host.write8(0x00));
    ASSERT_TRUE(host.write16(0x1234));
    ASSERT_TRUE(host.write16(0x0567));
    uint16_t m = 0;
    ASSERT_TRUE(host.read16(&m));
    const std::string err = log_capture_end();
    env_switch_forget_all();
    // The search text stops at the equals sign, so the test does not fix the cycle counts, which
    // change with the firmware and the host's timing.
    EXPECT_NE(err.find("[dsp1-timing] command=00 stage=1 dsp_cycles="), std::string::npos) << err;
    EXPECT_NE(err.find("[dsp1-timing] command=00 stage=3 dsp_cycles="), std::string::npos) << err;
    // The compute line lists the parameters as hex words in the order they were written.
    EXPECT_NE(err.find("[dsp1-compute] command=00 input=1234,0567 dsp_cycles="), std::string::npos) << err;
}

}  // namespace
