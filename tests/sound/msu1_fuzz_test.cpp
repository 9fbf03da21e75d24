// A bounded, seeded mutation loop over MSU-1 packs: track files whose header, loop point and
// length are mutated (shorter than the header, an odd byte count, a loop point past the end)
// and a data file read after seeks anywhere, played and mixed in blocks of changing sizes.
// Under the sanitizer build any read outside the files' bytes or the mix block fails it.
#include "common/log_capture.h"
#include "sound/msu1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/fuzz_mutate.h"

namespace {

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void reg_w(unsigned index, uint8_t v) { msu1_write(uint16_t(0x2000 + index), v); }
uint8_t reg(unsigned index) { return msu1_read(uint16_t(0x2000 + index)); }

}  // namespace

TEST(FuzzReaders, Msu1TracksAndDataStayInTheirFiles) {
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("kestrava_msu1_fuzz_" + std::to_string(::getpid())))
                                .string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    msu1_set_output_rate(48000.0);
    // A looping track of a few hundred frames and a small data file.
    std::vector<uint8_t> track = {'M', 'S', 'U', '1', 40, 0, 0, 0};
    for (int i = 0; i < 400; ++i) {
        int16_t l = int16_t(i * 97 - 20000), r = int16_t(15000 - i * 53);
        for (int16_t v : {l, r}) {
            track.push_back(uint8_t(uint16_t(v) & 0xFF));
            track.push_back(uint8_t(uint16_t(v) >> 8));
        }
    }
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31);
    const std::string base = dir + "/pack";
    setenv("VELKOR_MSU1", base.c_str(), 1);
    log_capture_begin();
    msu1_init();
    log_capture_end();
    ASSERT_TRUE(msu1_is_active());
    std::vector<int16_t> block(2 * 2048);
    for (uint64_t i = 0; i < 250; ++i) {
        SCOPED_TRACE(i);
        FuzzRng rng(800 + i);
        // The header and loop point mostly, sometimes the length or anywhere.
        write_file(base + "-1.pcm", fuzz_mutate(track, rng, track.size() + 64, {}, 0, i % 2 ? 8 : 0));
        write_file(base + "-2.pcm", std::vector<uint8_t>(rng.below(12), 0x4D));   // at most a header, cut
        write_file(base + ".msu", fuzz_mutate(data, rng, 512));
        log_capture_begin();
        log_capture_begin();
        msu1_init();
        for (int round = 0; round < 6; ++round) {
            unsigned which = 1 + unsigned(rng.below(3));   // track 3 is missing
            reg_w(4, uint8_t(which));
            reg_w(5, 0);
            reg_w(6, uint8_t(rng.next()));
            reg_w(7, uint8_t(rng.below(4)));               // play, repeat, both or stop
            (void)reg(0);
            for (int k = 0; k < 4; ++k) {
                const int frames = 1 + int(rng.below(2048));
                msu1_mix_audio(block.data(), frames);
            }
            // Seek anywhere in 32 bits, then read past the data's end.
            uint32_t at = uint32_t(rng.next());
            if (rng.below(2)) at %= 300;
            for (unsigned b = 0; b < 4; ++b) reg_w(b, uint8_t(at >> (8 * b)));
            for (int k = 0; k < 16; ++k) (void)reg(1);
        }
        log_capture_end();
        log_capture_end();
    }
    unsetenv("VELKOR_MSU1");
    msu1_init();
    msu1_set_output_rate(32040.0);
    std::filesystem::remove_all(dir);
}
