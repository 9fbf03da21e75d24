// MSU-1 packs (sound/msu1.h): the input is a track file (header, loop point, samples) and the
// data file, played, mixed in blocks of changing sizes and read after seeks anywhere. What
// must hold: no read outside the files' bytes or the mix block.
#include "fuzz/fuzz_support.h"

#include "console/machine.h"
#include "console/runtime_apu.h"
#include "platform/platform.h"
#include "sound/msu1.h"

namespace {

void reg_w(unsigned index, uint8_t v) { msu1_write(uint16_t(0x2000 + index), v); }
uint8_t reg(unsigned index) { return msu1_read(uint16_t(0x2000 + index)); }

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    std::vector<uint8_t> track = {'M', 'S', 'U', '1', 40, 0, 0, 0};
    for (int i = 0; i < 400; ++i) {
        const int16_t l = int16_t(i * 97 - 20000), r = int16_t(15000 - i * 53);
        for (int16_t v : {l, r}) {
            track.push_back(uint8_t(uint16_t(v) & 0xFF));
            track.push_back(uint8_t(uint16_t(v) >> 8));
        }
    }
    seeds->add("looping.pcm", track);
    seeds->add("header_only.pcm", {'M', 'S', 'U', '1', 0xFF, 0xFF, 0xFF, 0xFF});
}

void fuzz_one(const uint8_t* data, size_t size) {
    const std::string base = fuzz_dir() + "/pack";
    static bool once = [&] {
        platform_setenv("VELKOR_MSU1", base.c_str());
        runtime_set_output_rate(machine(), 48000.0);
        return true;
    }();
    (void)once;
    fuzz_write_file(base + "-1.pcm", data, size);
    fuzz_write_file(base + ".msu", data, size);
    msu1_init();
    static std::vector<int16_t> block(2 * 2048);
    // The register writes follow from the input's own bytes, so a finding replays.
    uint64_t state = size * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size && i < 64; ++i) state = (state ^ data[i]) * 0x100000001B3ull;
    auto next = [&state] {
        state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    };
    for (int round = 0; round < 4; ++round) {
        reg_w(4, uint8_t(1 + next() % 2));   // track 2 is missing
        reg_w(5, 0);
        reg_w(6, uint8_t(next()));
        reg_w(7, uint8_t(next() % 4));       // play, repeat, both or stop
        (void)reg(0);
        for (int k = 0; k < 3; ++k) msu1_mix_audio(block.data(), 1 + int(next() % 2048));
        uint32_t at = uint32_t(next());
        if (next() % 2) at %= uint32_t(size + 16);
        for (unsigned b = 0; b < 4; ++b) reg_w(b, uint8_t(at >> (8 * b)));
        for (int k = 0; k < 16; ++k) (void)reg(1);
    }
}
