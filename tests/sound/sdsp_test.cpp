// S-DSP known answers: expected values worked out by hand from the hardware rules.
// BRR filters, the Gaussian table, envelopes, noise, pitch modulation, echo, key-on, ring.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sound/sdsp.h"
#include "sound/sdsp_gauss.h"

namespace {

struct Fixture {
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    SDsp* dsp;
    Fixture() {
        dsp = sdsp_new(ram.data());
        sdsp_reset(dsp);
        sdsp_write_reg(dsp, 0x6C, 0x00);  // FLG: out of soft reset, unmuted, echo writes on
    }
    ~Fixture() { sdsp_free(dsp); }
};

TEST(SDspTables, GaussTableMatchesTheHardwareData) {
    std::ifstream in(std::string(KESTRAVA_SHARED_DIR) + "/data/sdsp_gauss_table.txt");
    ASSERT_TRUE(in.good());
    std::vector<int> values;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') values.push_back(std::stoi(line));
    ASSERT_EQ(values.size(), 512u);
    for (int i = 0; i < 512; i++) EXPECT_EQ(kSDspGaussTable[i], values[i]) << i;
}

TEST(SDspBrr, EachFilterAndRange) {
    struct Case {
        uint8_t header, byte0;
        int16_t p1, p2;
        int16_t want0, want1;
    };
    const Case cases[] = {
        {0xC0, 0x78, 0, 0, 14336, -16384},       // filter 0, shift 12: (7 << 12) >> 1, (-8 << 12) >> 1
        {0x00, 0x31, 0, 0, 1, 0},                // shift 0: 3 >> 1, 1 >> 1
        {0xD0, 0xF1, 0, 0, -2048, 0},            // shift 13+: negative nibble -2048, else 0
        {0xC4, 0x00, 14336, 0, 13440, 12600},    // filter 1: p1 - p1/16
        {0xC8, 0x00, 13440, 14336, 12180, 10618},   // filter 2
        {0xCC, 0x00, 12180, 13440, 10965, 9805},     // filter 3
        {0xC4, 0x70, 16000, 0, -3432, -3218},    // 29336 keeps 15 bits: wraps negative
    };
    for (const Case& c : cases) {
        Fixture f;
        f.ram[0x0300] = c.header;
        f.ram[0x0301] = c.byte0;
        SDspVoice& v = f.dsp->voices[0];
        v.brr_address = 0x0300;
        v.prev1 = c.p1;
        v.prev2 = c.p2;
        v.position = 0xF000;
        v.pitch = 0x1000;  // the next sample crosses $FFFF and decodes the block
        sdsp_run_sample(f.dsp);
        EXPECT_EQ(v.samples[3], c.want0) << std::hex << int(c.header);
        EXPECT_EQ(v.samples[4], c.want1) << std::hex << int(c.header);
        EXPECT_EQ(v.brr_address, 0x0309);
    }
}

TEST(SDspVoice, GaussianSumOfFourSamples) {
    // Phase g = 0 at sample index 0: weights G[255], G[511], G[256], G[0].
    Fixture f;
    SDspVoice& v = f.dsp->voices[0];
    const int16_t s[4] = {1000, 2000, 3000, 4000};
    for (int i = 0; i < 4; i++) v.samples[i] = s[i];
    v.use_gain = 1;
    v.gain_direct = 1;
    v.gain_value = 2047;
    int g255 = kSDspGaussTable[255], g256 = kSDspGaussTable[256], g511 = kSDspGaussTable[511];
    ASSERT_EQ(g511, 1305);
    int expect = ((1000 * g255 >> 10) + (2000 * g511 >> 10) + (3000 * g256 >> 10)) >> 1;
    sdsp_run_sample(f.dsp);
    EXPECT_EQ(v.output, (int16_t)((expect * 2047) >> 11));
    // Phase 128 at index 1: weights G[127], G[383], G[384], G[128] over samples 1..4.
    v.samples[4] = 5000;
    v.position = 0x1800;
    sdsp_run_sample(f.dsp);
    int e2 = (2000 * kSDspGaussTable[127] >> 10) + (3000 * kSDspGaussTable[383] >> 10) +
             (4000 * kSDspGaussTable[384] >> 10) + (5000 * kSDspGaussTable[128] >> 10);
    EXPECT_EQ(v.output, (int16_t)(((e2 >> 1) * 2047) >> 11));
}

TEST(SDspEnvelope, AdsrAndGainSteps) {
    {
        Fixture f;  // AR = 15: +1024 per sample; ceiling 2047 reaches decay in two steps
        sdsp_write_reg(f.dsp, 0x05, 0x8F);
        sdsp_write_reg(f.dsp, 0x06, 0xE0);  // SL = 7 (level 2048), SR = 0
        SDspVoice& v = f.dsp->voices[0];
        sdsp_run_sample(f.dsp);
        EXPECT_EQ(v.envelope, 1024);
        EXPECT_EQ(v.env_state, 0);
        sdsp_run_sample(f.dsp);
        EXPECT_EQ(v.envelope, 2047);
        EXPECT_EQ(v.env_state, 1);
        for (int i = 0; i < 64; i++) sdsp_run_sample(f.dsp);  // DR = 0: one step per 64
        EXPECT_EQ(v.envelope, 2047 - 8);
        EXPECT_EQ(v.env_state, 2);  // below the sustain level
        EXPECT_EQ(f.dsp->regs[0x08], (2047 - 8) >> 4);
    }
    struct Case { uint8_t gain; uint16_t start; uint16_t want; };
    const Case cases[] = {
        {0x9F, 1000, 968},    // linear down
        {0x9F, 20, 0},        // floor 0
        {0xBF, 1000, 996},    // exponential down: 1000 - (999 >> 8) - 1
        {0xDF, 1000, 1032},   // linear up
        {0xDF, 2040, 2047},   // ceiling
        {0xFF, 1500, 1532},   // bent up below 1536
        {0xFF, 1600, 1608},   // then +8
        {0x40, 5, 1024},      // direct: value * 16
    };
    for (const Case& c : cases) {
        Fixture f;
        sdsp_write_reg(f.dsp, 0x05, 0x00);  // GAIN mode
        sdsp_write_reg(f.dsp, 0x07, c.gain);
        SDspVoice& v = f.dsp->voices[0];
        v.envelope = c.start;
        sdsp_run_sample(f.dsp);
        EXPECT_EQ(v.envelope, c.want) << std::hex << int(c.gain) << " from " << std::dec << c.start;
    }
    {
        Fixture f;  // release: -8 per sample, also over direct GAIN
        sdsp_write_reg(f.dsp, 0x05, 0x00);
        sdsp_write_reg(f.dsp, 0x07, 0x7F);
        sdsp_run_sample(f.dsp);
        EXPECT_EQ(f.dsp->voices[0].envelope, 2032);
        sdsp_write_reg(f.dsp, 0x5C, 0x01);
        sdsp_run_sample(f.dsp);  // kon_phase 1: key-off handled, release steps the same sample
        EXPECT_EQ(f.dsp->voices[0].env_state, 4);
        EXPECT_EQ(f.dsp->voices[0].envelope, 2024);
    }
}

TEST(SDspNoise, ShiftRegisterSequence) {
    Fixture f;
    sdsp_write_reg(f.dsp, 0x6C, 0x1F);  // noise every sample
    // From $4000: thirteen shifts to 2, then the feedback bit enters at bit 14.
    const int16_t want[] = {8192, 4096, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2,
                            -16383, -8192};
    for (int16_t w : want) {
        sdsp_run_sample(f.dsp);
        EXPECT_EQ(f.dsp->noise, w);
    }
}

TEST(SDspVoice, PitchModulationScalesByPreviousVoice) {
    struct Case { int16_t noise; uint16_t pitch; uint16_t want_step; };
    const Case cases[] = {
        {-16384, 0x1000, 32},     // voice 0 output -16256: factor 8
        {16383, 0x1000, 8156},    // output 16255: factor 2039
        {16383, 0x3FFF, 0x3FFF},  // clamped to 14 bits
    };
    for (const Case& c : cases) {
        Fixture f;
        f.dsp->noise = c.noise;
        sdsp_write_reg(f.dsp, 0x3D, 0x01);   // voice 0 plays noise
        sdsp_write_reg(f.dsp, 0x05, 0x00);
        sdsp_write_reg(f.dsp, 0x07, 0x7F);   // direct 2032
        sdsp_write_reg(f.dsp, 0x2D, 0x02);   // voice 1 modulated by voice 0
        sdsp_write_reg(f.dsp, 0x12, (uint8_t)c.pitch);
        sdsp_write_reg(f.dsp, 0x13, (uint8_t)(c.pitch >> 8));
        sdsp_run_sample(f.dsp);
        uint16_t p0 = f.dsp->voices[1].position;
        sdsp_run_sample(f.dsp);
        EXPECT_EQ((uint16_t)(f.dsp->voices[1].position - p0), c.want_step) << c.noise;
    }
}

TEST(SDspEcho, FirAndFeedback) {
    Fixture f;
    sdsp_write_reg(f.dsp, 0x6D, 0x40);  // ESA $4000, EDL 0: one 4-byte frame
    sdsp_write_reg(f.dsp, 0x7D, 0x00);
    sdsp_write_reg(f.dsp, 0x7F, 64);    // C7 (newest) = 64: passes the sample through
    sdsp_write_reg(f.dsp, 0x2C, 64);
    sdsp_write_reg(f.dsp, 0x3C, 64);
    sdsp_write_reg(f.dsp, 0x0D, 64);    // EFB
    f.ram[0x4000] = 0x00; f.ram[0x4001] = 0x10;  // left 4096
    f.ram[0x4002] = 0x00; f.ram[0x4003] = 0x20;  // right 8192
    sdsp_run_sample(f.dsp);
    // fir = 4096/2 = 2048 -> out (64 * 2048) >> 7 = 1024; input (2048 * 64) >> 7 = 1024
    int16_t l, r;
    sdsp_ring_peek(f.dsp, 0, &l, &r);
    EXPECT_EQ(l, 1024);
    EXPECT_EQ(r, 2048);
    EXPECT_EQ(f.ram[0x4000] | (f.ram[0x4001] << 8), 1024);
    EXPECT_EQ(f.ram[0x4002] | (f.ram[0x4003] << 8), 2048);
    sdsp_run_sample(f.dsp);
    sdsp_ring_peek(f.dsp, 1, &l, &r);
    EXPECT_EQ(l, 256);
    EXPECT_EQ(r, 512);

    Fixture g;  // all eight taps over a steady history
    sdsp_write_reg(g.dsp, 0x6C, 0x20);  // echo writes off
    sdsp_write_reg(g.dsp, 0x6D, 0x40);
    for (int k = 0; k < 8; k++) sdsp_write_reg(g.dsp, (uint8_t)(k << 4 | 0x0F), 16);
    sdsp_write_reg(g.dsp, 0x2C, 127);
    g.ram[0x4001] = 0x10;
    for (int i = 0; i < 8; i++) sdsp_run_sample(g.dsp);
    sdsp_ring_peek(g.dsp, 7, &l, &r);
    EXPECT_EQ(l, (127 * 4096) >> 7);    // 8 taps of (16 * 2048) >> 6
    EXPECT_EQ(r, 0);
}

// The echo frame each of the next `n` samples writes, found in RAM: the buffer at $8000 is
// filled with $FF and, with no voices and no FIR, every sample writes its frame as zeros.
std::vector<int> echo_offsets(Fixture& f, int n) {
    std::vector<int> out;
    uint8_t* buf = f.ram.data() + 0x8000;
    memset(buf, 0xFF, 0x2000);
    for (int i = 0; i < n; i++) {
        sdsp_run_sample(f.dsp);
        int found = -1;
        for (int frame = 0; frame < 0x800; frame++) {
            if (buf[frame * 4] == 0xFF) continue;
            found = frame;
            memset(buf + frame * 4, 0xFF, 4);
        }
        out.push_back(found);
    }
    return out;
}

// A stretch of expected offsets: `count` samples from `first`, counting up or staying put.
struct OffsetRun {
    int first;
    int count;
    bool counting;
};

std::vector<int> expand(const std::vector<OffsetRun>& runs) {
    std::vector<int> out;
    for (const OffsetRun& r : runs)
        for (int i = 0; i < r.count; i++) out.push_back(r.counting ? r.first + i : r.first);
    return out;
}

// The offset moves a frame per sample; the length of a pass (EDL x 512 frames, one frame for
// EDL 0) is read on the sample where the offset is 0.
TEST(SDspEcho, OffsetFollowsEdlReadAtOffsetZero) {
    struct Case {
        const char* what;
        uint8_t edl;
        std::vector<OffsetRun> before;   // with `edl`
        uint8_t new_edl;
        std::vector<OffsetRun> after;    // once `new_edl` is written
    };
    const Case cases[] = {
        {"EDL 0, then 1: the new length counts from the next sample", 0, {{0, 3, false}}, 1, {{0, 4, true}}},
        {"EDL 1 wraps after 512 frames", 1, {}, 1, {{0, 512, true}, {0, 512, true}, {0, 6, true}}},
        {"EDL 1 -> 0 mid-pass: the pass runs out, then every sample is at 0", 1, {{0, 5, true}}, 0,
         {{5, 507, true}, {0, 3, false}}},
        {"EDL 2 -> 1 mid-pass: 1024 frames, then passes of 512", 2, {{0, 3, true}}, 1,
         {{3, 1021, true}, {0, 512, true}, {0, 1, false}}},
        {"EDL 1 -> 2 before the offset-0 sample sets that very pass", 1, {{0, 512, true}}, 2,
         {{0, 1024, true}, {0, 1, false}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        sdsp_write_reg(f.dsp, 0x6D, 0x80);
        sdsp_write_reg(f.dsp, 0x7D, c.edl);
        const std::vector<int> before = expand(c.before), after = expand(c.after);
        EXPECT_EQ(echo_offsets(f, int(before.size())), before) << c.what;
        sdsp_write_reg(f.dsp, 0x7D, c.new_edl);
        EXPECT_EQ(echo_offsets(f, int(after.size())), after) << c.what;
    }
}

TEST(SDspKeyOn, TimingEndFlagsAndEndx) {
    Fixture f;
    // Directory at $0200: source 0 starts at $0300 and loops to $0310.
    f.ram[0x0200] = 0x00; f.ram[0x0201] = 0x03;
    f.ram[0x0202] = 0x10; f.ram[0x0203] = 0x03;
    f.ram[0x0300] = 0xC1;  // end without loop
    f.ram[0x0310] = 0xC3;  // end with loop
    sdsp_write_reg(f.dsp, 0x5D, 0x02);
    sdsp_write_reg(f.dsp, 0x05, 0x8F);
    sdsp_write_reg(f.dsp, 0x03, 0x10);  // pitch $1000: a block every 16 samples
    EXPECT_EQ(sdsp_read_reg(f.dsp, 0x7C), 0xFF);
    sdsp_write_reg(f.dsp, 0x7C, 0x12);  // any ENDX write clears it
    EXPECT_EQ(sdsp_read_reg(f.dsp, 0x7C), 0x00);

    sdsp_write_reg(f.dsp, 0x4C, 0x01);
    EXPECT_EQ(sdsp_read_reg(f.dsp, 0x4C), 0x00);
    SDspVoice& v = f.dsp->voices[0];
    sdsp_run_sample(f.dsp);  // kon_phase 0: not yet
    EXPECT_EQ(v.kon_pending, 1);
    sdsp_run_sample(f.dsp);
    EXPECT_EQ(v.kon_pending, 0);
    EXPECT_EQ(v.brr_address, 0x0300);

    // KOFF holds a key-on pending until it clears.
    sdsp_write_reg(f.dsp, 0x5C, 0x02);
    sdsp_write_reg(f.dsp, 0x4C, 0x02);
    sdsp_run_sample(f.dsp);
    sdsp_run_sample(f.dsp);
    EXPECT_EQ(f.dsp->voices[1].kon_pending, 1);
    sdsp_write_reg(f.dsp, 0x5C, 0x00);
    sdsp_run_sample(f.dsp);
    sdsp_run_sample(f.dsp);
    EXPECT_EQ(f.dsp->voices[1].kon_pending, 0);

    // Run until the end block has played; its successor decode sets ENDX and releases.
    for (int i = 0; i < 64 && !(sdsp_read_reg(f.dsp, 0x7C) & 1); i++) sdsp_run_sample(f.dsp);
    EXPECT_EQ(sdsp_read_reg(f.dsp, 0x7C) & 1, 1);
    EXPECT_EQ(v.env_state, 4);
    EXPECT_EQ(v.envelope, 0);
    EXPECT_EQ(v.brr_address, 0x0319);   // decoded the block at the loop address $0310
    EXPECT_EQ(v.block_flags, 3);
    sdsp_write_reg(f.dsp, 0x7C, 0);
    for (int i = 0; i < 16; i++) sdsp_run_sample(f.dsp);
    EXPECT_EQ(sdsp_read_reg(f.dsp, 0x7C) & 1, 1);  // a looping end also flags ENDX
    EXPECT_EQ(v.brr_address, 0x0319);
}

TEST(SDspRing, DropsWhenFullAndWritesNothingWhileMuted) {
    Fixture f;
    for (uint32_t i = 0; i < kSDspRingFrames; i++) sdsp_run_sample(f.dsp);
    EXPECT_EQ(sdsp_ring_available(f.dsp), kSDspRingFrames);
    sdsp_run_sample(f.dsp);
    EXPECT_EQ(sdsp_ring_write_index(f.dsp), kSDspRingFrames);
    sdsp_ring_consume(f.dsp, 100);
    EXPECT_EQ(sdsp_ring_available(f.dsp), kSDspRingFrames - 100);
    sdsp_ring_consume(f.dsp, 100000);  // clamps to what is pending
    EXPECT_EQ(sdsp_ring_available(f.dsp), 0u);
    f.dsp->ring_muted = 1;
    sdsp_run_sample(f.dsp);
    EXPECT_EQ(sdsp_ring_available(f.dsp), 0u);
    sdsp_ring_set_write_index(f.dsp, f.dsp->ring_read - 5);  // never below the read index
    EXPECT_EQ(f.dsp->ring_write, f.dsp->ring_read);
    EXPECT_EQ(sdsp_ring_write_index(nullptr), 0u);
}

}  // namespace
