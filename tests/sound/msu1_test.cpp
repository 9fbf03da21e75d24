// The MSU-1: finding the data and track files, the identification and status ports, data
// reads, resampling to the output rate, volume, pause, track ends and loops, bad tracks.
#include "common/log_capture.h"
#include "sound/msu1.h"

#include <gtest/gtest.h>

#include "sound/support/msu1_fixture.h"

namespace {

TEST_F(Msu1Test, BaseFromSwitchAndRomPath) {
    struct Row {
        const char* value;       // VELKOR_MSU1, nullptr = unset
        const char* rom;         // ROM path given afterwards, nullptr = none
        bool enabled;
        bool active;
        const char* base;        // expected base when active
    };
    const Row rows[] = {
        {nullptr, "C:\\games\\title.sfc", false, false, ""},
        {"", "C:\\games\\title.sfc", false, false, ""},
        {"AUTO", "C:\\games\\title.sfc", true, true, "C:\\games\\title"},
        {"On", "dir.v2\\rom", true, true, "dir.v2\\rom"},
        {"true", "/packs/a.b/rom.smc", true, true, "/packs/a.b/rom"},
        {"1", "", true, false, ""},
        {"1", nullptr, true, false, ""},
        {"yes", "/x/rom.sfc", true, true, "yes"},   // not an auto word: a base path
        {"/no/such/pack", "/x/rom.sfc", true, true, "/no/such/pack"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        log_capture_begin();
        start_msu(row.value);
        std::string said = log_capture_end();
        if (row.rom) msu1_set_rom_path(row.rom);
        EXPECT_EQ(msu1_state()->enabled != 0, row.enabled);
        EXPECT_EQ(msu1_is_active(), row.active);
        if (row.active) {
            EXPECT_STREQ(msu1_state()->base_path, row.base);
        }
        if (!row.enabled) {
            EXPECT_EQ(said, "");
        } else if (!msu1_state()->auto_base) {
            EXPECT_EQ(said, std::string("[MSU-1] enabled: base='") + row.value + "'\n");
        } else {
            EXPECT_EQ(said, "[MSU-1] enabled: base='(awaiting ROM path)'\n");
        }
        if (!row.active) {
            // Inactive: reads give 0 and writes change nothing.
            EXPECT_EQ(reg(2), 0);
            reg_w(6, 12);
            EXPECT_EQ(msu1_state()->volume, 255);
        }
    }
    // Once the base is known a later ROM path does not move it.
    start_msu("auto");
    msu1_set_rom_path("/a/first.sfc");
    msu1_set_rom_path("/b/second.sfc");
    EXPECT_STREQ(msu1_state()->base_path, "/a/first");
    // An over-long value is cut to 1023 characters.
    std::string longest(1500, 'p');
    start_msu(longest.c_str());
    EXPECT_EQ(std::strlen(msu1_state()->base_path), 1023u);
}

TEST_F(Msu1Test, FolderBecomesMostCommonStem) {
    for (const char* name : {"a-1.pcm", "a-2.pcm", "b-1.pcm", "b.pcm", "c-x1.pcm", "-1.pcm",
                             "notes.txt", "a-3.wav"})
        write_bytes(folder.file(name), {0});
    fs::create_directories(folder.file("z-1.pcm"));   // a folder, not a track
    fs::create_directories(folder.file("z-2.pcm"));
    log_capture_begin();
    start_msu((folder.str() + "//").c_str());
    std::string said = log_capture_end();
    std::string want = folder.str() + "/a";
    EXPECT_STREQ(msu1_state()->base_path, want.c_str());
    EXPECT_EQ(said, "[MSU-1] pack base auto-detected: " + want + " (2 tracks)\n" +
                        "[MSU-1] enabled: base='" + want + "'\n");

    // Upper-case extensions count; on a tie the first stem found wins.
    TempFolder other;
    for (const char* name : {"m-10.PCM", "k-2.pcm", "m-1.pcm", "k-7.Pcm"}) write_bytes(other.file(name), {0});
    log_capture_begin();
    start_msu(other.str().c_str());
    log_capture_end();
    EXPECT_STREQ(msu1_state()->base_path, (other.str() + "/k").c_str());

    // A folder without tracks stays the base.
    TempFolder empty;
    log_capture_begin();
    start_msu(empty.str().c_str());
    log_capture_end();
    EXPECT_STREQ(msu1_state()->base_path, empty.str().c_str());
}

TEST_F(Msu1Test, StemTableKeepsSixteenStems) {
    // Sixteen stems with one track each, then a seventeenth stem with three: it is ignored.
    for (int i = 0; i < 16; ++i) write_bytes(folder.file("s" + std::string(1, char('a' + i)) + "-1.pcm"), {0});
    for (int t = 1; t <= 3; ++t) write_bytes(folder.file("zz-" + std::to_string(t) + ".pcm"), {0});
    write_bytes(folder.file("sp-2.pcm"), {0});   // a known stem still counts
    log_capture_begin();
    start_msu(folder.str().c_str());
    log_capture_end();
    EXPECT_STREQ(msu1_state()->base_path, (folder.str() + "/sp").c_str());
}

TEST_F(Msu1Test, IdentificationStatusAndData) {
    make_pack();
    log_capture_begin();
    start_msu(base.c_str());
    log_capture_end();
    ASSERT_TRUE(msu1_is_active());

    std::string id;
    for (unsigned i = 2; i < 8; ++i) id += char(reg(i));
    EXPECT_EQ(id, "S-MSU1");
    EXPECT_EQ(msu1_read(uint16_t(0x200A)), 'S');   // only address & 7 matters

    struct StatusRow {
        const char* what;
        unsigned track;      // selected track, 0 = keep
        uint8_t control;     // written to $2007
        uint8_t status;
    };
    const StatusRow rows[] = {
        {"idle", 0, 0x00, 0x01},
        {"repeat, nothing playing", 0, 0x02, 0x21},
        {"play with repeat", 1, 0x03, 0x31},
        {"play", 1, 0x01, 0x11},
        {"missing track", 9, 0x00, 0x09},
        {"missing track ignores play", 9, 0x03, 0x29},
        {"found again", 2, 0x01, 0x11},
    };
    for (const StatusRow& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.track) select_track(row.track);
        reg_w(7, row.control);
        EXPECT_EQ(reg(0), row.status);
    }

    // Data: sequential bytes from the seek offset; past the end reads 0.
    auto expect_data = [](uint32_t offset, int count) {
        reg_w(0, uint8_t(offset));
        reg_w(1, uint8_t(offset >> 8));
        reg_w(2, uint8_t(offset >> 16));
        reg_w(3, uint8_t(offset >> 24));
        for (int i = 0; i < count; ++i) {
            uint32_t at = offset + uint32_t(i);
            uint8_t want = at < 300 ? uint8_t(at * 37 + 5) : 0;
            EXPECT_EQ(reg(1), want) << "offset " << at;
        }
    };
    expect_data(0, 4);
    expect_data(0x102, 3);
    expect_data(297, 6);
    expect_data(0x01000000, 2);
    expect_data(5, 2);
}

TEST_F(Msu1Test, MissingDataFileReadsZero) {
    log_capture_begin();
    start_msu(folder.file("nothing").c_str());
    log_capture_end();
    reg_w(3, 0);
    EXPECT_EQ(reg(1), 0);
    EXPECT_EQ(reg(1), 0);
    select_track(1);
    reg_w(7, 1);
    EXPECT_EQ(reg(0), 0x09);
    std::vector<int16_t> block(2 * 64, 5);
    msu1_mix_audio(block.data(), 64);
    EXPECT_EQ(block, std::vector<int16_t>(2 * 64, 5));
}

TEST_F(Msu1Test, PlayResamplesToOutputRateAcrossBlocks) {
    make_pack();
    log_capture_begin();
    start_msu(base.c_str());
    log_capture_end();
    select_track(1);
    // Nothing plays before $2007 bit 0.
    std::vector<int16_t> silent(2 * 32, 0);
    msu1_mix_audio(silent.data(), 32);
    EXPECT_EQ(silent, std::vector<int16_t>(2 * 32, 0));
    reg_w(7, 1);

    ReferenceResampler ref{44100.0 / 48000.0};
    auto source = [&](long long k) { return k < (long long)track1.size() ? track1[size_t(k)] : Frame{0, 0}; };
    const int sizes[] = {800, 333, 1, 2, 800, 57};
    for (int frames : sizes) {
        std::vector<int16_t> block(2 * size_t(frames), 0);
        std::vector<int16_t> want = ref.mix(block, frames, 255, source);
        msu1_mix_audio(block.data(), frames);
        ASSERT_EQ(block, want) << "block of " << frames;
    }

    // Spot checks from the exact position j * 441 / 480 of output frame j (800 frames in):
    // frame 800 sits exactly on source frame 735, frame 801 at 735 + 441/480.
    ReferenceResampler probe{44100.0 / 48000.0};
    probe.mix(std::vector<int16_t>(1600, 0), 800, 255, source);
    std::vector<int16_t> two = probe.mix(std::vector<int16_t>(4, 0), 2, 255, source);
    EXPECT_EQ(two[0], track1[735].l);
    EXPECT_EQ(two[1], track1[735].r);
    // 735 + 441/480 between frames 735 and 736: left rises by 7, right falls by 11.
    EXPECT_EQ(two[2], int(track1[735].l + 7.0 * 441 / 480));
    EXPECT_EQ(two[3], int(track1[735].r - 11.0 * 441 / 480));
}

TEST_F(Msu1Test, VolumePauseAndClamp) {
    make_pack();
    log_capture_begin();
    start_msu(base.c_str());
    log_capture_end();
    select_track(1);
    reg_w(7, 1);
    ReferenceResampler ref{44100.0 / 48000.0};
    auto source = [&](long long k) { return track1[size_t(k)]; };

    struct Step {
        const char* what;
        int volume;
        uint8_t control;   // $2007 before the block
        bool plays;
        int16_t fill;      // block content before the mix
    };
    const Step steps[] = {
        {"full", 255, 1, true, 0},
        {"half", 128, 1, true, 0},
        {"zero volume still consumes", 0, 1, true, 0},
        {"after zero volume", 255, 1, true, 0},
        {"paused keeps position", 255, 0, false, 100},
        {"resumed", 200, 1, true, 100},
        {"clamps high", 255, 1, true, 32000},
        {"clamps low", 255, 1, true, -32000},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        reg_w(6, uint8_t(s.volume));
        reg_w(7, s.control);
        std::vector<int16_t> block(2 * 100, s.fill);
        std::vector<int16_t> want = block;
        if (s.plays) want = ref.mix(block, 100, s.volume, source);
        msu1_mix_audio(block.data(), 100);
        ASSERT_EQ(block, want);
    }
}

TEST_F(Msu1Test, TrackEndStopsOrLoops) {
    make_pack();
    log_capture_begin();
    start_msu(base.c_str());
    log_capture_end();
    const long long length = (long long)track2.size();   // 300 frames, loop point 100

    for (bool repeat : {true, false}) {
        SCOPED_TRACE(repeat ? "repeat" : "once");
        select_track(2);
        reg_w(7, repeat ? 3 : 1);
        ReferenceResampler ref{44100.0 / 48000.0};
        auto source = [&](long long k) {
            if (k < length) return track2[size_t(k)];
            if (!repeat) return Frame{0, 0};
            return track2[size_t(100 + (k - length) % (length - 100))];
        };
        bool stopped = false;
        for (int b = 0; b < 12; ++b) {
            // The block reads source frames up to floor(89 * step + p) + 1 past its first.
            long long need_end = ref.base + (long long)std::floor(89 * ref.step + ref.position) + 2;
            bool runs_out = !stopped && !repeat && need_end > length;
            std::vector<int16_t> block(2 * 90, 0);
            std::vector<int16_t> want = stopped ? block : ref.mix(block, 90, 255, source);
            msu1_mix_audio(block.data(), 90);
            ASSERT_EQ(block, want) << "block " << b;
            // Without repeat the block that reads past the end stops the track.
            bool was_stopped = stopped;
            stopped = (reg(0) & 0x10) == 0;
            EXPECT_EQ(stopped, was_stopped || runs_out);
        }
        EXPECT_EQ(stopped, !repeat);
    }
}

TEST_F(Msu1Test, MalformedTracksAreRefusedOrPlayedAsFarAsValid) {
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool refused;            // status bit 3 after selecting
        int valid_frames;        // whole frames of audio the file holds
        std::vector<Frame> frames;
        uint32_t loop;           // loop point in frames
    };
    std::vector<Frame> five = ramp_track(5, 300);
    std::vector<uint8_t> odd_raw = track_bytes(five, false, 0);
    odd_raw.push_back(0x7F);                              // one stray byte
    std::vector<uint8_t> partial = track_bytes(five, true, 0);
    partial.push_back(0x11);
    partial.push_back(0x22);
    partial.push_back(0x33);                              // three bytes of a sixth frame
    std::vector<uint8_t> far_loop = track_bytes(five, true, 1000000);
    std::vector<uint8_t> huge_loop = track_bytes(five, true, 0xFFFFFFFF);
    const Row rows[] = {
        {"empty file", {}, false, 0, {}, 0},
        {"three bytes, no signature", {1, 2, 3}, false, 0, {}, 0},
        {"signature only", {'M', 'S', 'U', '1'}, true, 0, {}, 0},
        {"signature and half a loop point", {'M', 'S', 'U', '1', 9, 0}, true, 0, {}, 0},
        {"header, no frames", {'M', 'S', 'U', '1', 0, 0, 0, 0}, false, 0, {}, 0},
        {"raw frames, odd length", odd_raw, false, 5, five, 0},
        {"header, partial last frame", partial, false, 5, five, 0},
        {"loop point inside", track_bytes(five, true, 3), false, 5, five, 3},
        {"loop point past the end", far_loop, false, 5, five, 1000000},
        {"largest loop point", huge_loop, false, 5, five, 0xFFFFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder pack;
        write_bytes(pack.file("bad-7.pcm"), row.bytes);
        log_capture_begin();
        start_msu(pack.file("bad").c_str());
        log_capture_end();
        log_capture_begin();
        select_track(7);
        log_capture_end();
        EXPECT_EQ((reg(0) & 0x08) != 0, row.refused);
        reg_w(7, 3);   // play with repeat: the loop must not run off the end either
        EXPECT_EQ((reg(0) & 0x10) != 0, !row.refused);

        ReferenceResampler ref{44100.0 / 48000.0};
        // The block needs about 60 source frames: the track, then (repeat) one more pass
        // from the loop point, which also runs short, so playback stops with silence after.
        long long second = row.loop < uint32_t(row.valid_frames) ? row.valid_frames - row.loop : 0;
        auto source = [&](long long k) {
            if (k < row.valid_frames) return row.frames[size_t(k)];
            k -= row.valid_frames;
            if (k < second) return row.frames[size_t(row.loop + k)];
            return Frame{0, 0};
        };
        std::vector<int16_t> block(2 * 64, 0);
        std::vector<int16_t> want = row.refused ? block : ref.mix(block, 64, 255, source);
        msu1_mix_audio(block.data(), 64);
        EXPECT_EQ(block, want);
        EXPECT_EQ(reg(0) & 0x10, 0);   // ran out of valid frames: stopped
        msu1_mix_audio(block.data(), 64);
        EXPECT_EQ(block, want);        // nothing more is added
    }
}

TEST_F(Msu1Test, SelectingATrackRestartsTheResampler) {
    make_pack();
    log_capture_begin();
    start_msu(base.c_str());
    log_capture_end();
    auto source = [&](long long k) { return track1[size_t(k)]; };
    select_track(1);
    reg_w(7, 1);
    std::vector<int16_t> block(2 * 77, 0);
    msu1_mix_audio(block.data(), 77);   // leaves a fraction and carried frames behind
    select_track(1);
    reg_w(7, 1);
    ReferenceResampler ref{44100.0 / 48000.0};
    std::vector<int16_t> fresh(2 * 50, 0);
    std::vector<int16_t> want = ref.mix(fresh, 50, 255, source);
    msu1_mix_audio(fresh.data(), 50);
    EXPECT_EQ(fresh, want);
}


}  // namespace
