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
    sdsp_write_reg(f.dsp, 0x07, 0x7F);  // direct GAIN: envelope $7F x 16 = 2032 every sample
    int g255 = kSDspGaussTable[255], g256 = kSDspGaussTable[256], g511 = kSDspGaussTable[511];
    ASSERT_EQ(g511, 1305);
    int expect = ((1000 * g255 >> 10) + (2000 * g511 >> 10) + (3000 * g256 >> 10)) >> 1;
    sdsp_run_sample(f.dsp);
    EXPECT_EQ(v.output, (int16_t)((expect * 2032) >> 11));
    // Phase 128 at index 1: weights G[127], G[383], G[384], G[128] over samples 1..4.
    v.samples[4] = 5000;
    v.position = 0x1800;
    sdsp_run_sample(f.dsp);
    int e2 = (2000 * kSDspGaussTable[127] >> 10) + (3000 * kSDspGaussTable[383] >> 10) +
             (4000 * kSDspGaussTable[384] >> 10) + (5000 * kSDspGaussTable[128] >> 10);
    EXPECT_EQ(v.output, (int16_t)(((e2 >> 1) * 2032) >> 11));
}

TEST(SDspEnvelope, AdsrAndGainSteps) {
    {
        Fixture f;  // AR = 15: +1024 per sample; the second step passes $7FF, clamps and ends the attack
        sdsp_write_reg(f.dsp, 0x05, 0x8F);
        sdsp_write_reg(f.dsp, 0x06, 0xE0);  // SL = 7, SR = 0 (never)
        SDspVoice& v = f.dsp->voices[0];
        sdsp_run_sample(f.dsp);
        EXPECT_EQ(v.envelope, 1024);
        EXPECT_EQ(v.env_state, 0);
        sdsp_run_sample(f.dsp);
        EXPECT_EQ(v.envelope, 2047);
        EXPECT_EQ(v.env_state, 1);
        // The first decay sample works out 2047 - 7 - 1 = 2039, whose top bits (7) are SL:
        // sustain at once, before DR's rate (64 samples) ever steps; SR = 0 then holds it.
        sdsp_run_sample(f.dsp);
        EXPECT_EQ(v.env_state, 2);
        for (int i = 0; i < 200; i++) sdsp_run_sample(f.dsp);
        EXPECT_EQ(v.envelope, 2047);
        EXPECT_EQ(f.dsp->regs[0x08], 2047 >> 4);
    }
    {
        Fixture f;  // SL = 5: decay (DR = 7, every 2 samples) runs until level >> 8 is 5
        sdsp_write_reg(f.dsp, 0x05, 0xFF);
        sdsp_write_reg(f.dsp, 0x06, 0xA0);
        SDspVoice& v = f.dsp->voices[0];
        sdsp_run_sample(f.dsp);
        sdsp_run_sample(f.dsp);
        ASSERT_EQ(v.env_state, 1);
        int samples = 2;
        while (v.env_state == 1 && samples < 4096) {
            sdsp_run_sample(f.dsp);
            samples++;
        }
        // Worked out by the rule: each sample computes level - ((level - 1) >> 8) - 1 from the
        // level held; rate 30 (period 2, offset 0) takes it on even samples only. The state
        // turns on the first sample whose computed level has top bits 5, taken or not; SR = 0
        // then never steps again.
        int level = 2047, turned = 0;
        for (int n = 3; n < 4096 && !turned; n++) {
            const int next = level - ((level - 1) >> 8) - 1;
            if ((next >> 8) == 5) turned = n;
            if (n % 2 == 0) level = next;
        }
        EXPECT_EQ(v.env_state, 2);
        EXPECT_EQ(samples, turned);
        for (int i = 0; i < 100; i++) sdsp_run_sample(f.dsp);
        EXPECT_EQ(v.envelope, level);
    }
    struct Case { uint8_t gain; uint16_t start; uint16_t want; };
    const Case cases[] = {
        {0x9F, 1000, 968},    // linear down
        {0x9F, 20, 0},        // floor 0
        {0xBF, 1000, 996},    // exponential down: 1000 - (999 >> 8) - 1
        {0xDF, 1000, 1032},   // linear up
        {0xDF, 2040, 2047},   // ceiling
        {0xFF, 1500, 1532},   // bent up: +32 while the level last worked out is below $600
        {0xFF, 1600, 1608},   // then +8
        {0x40, 5, 1024},      // direct: value * 16
    };
    for (const Case& c : cases) {
        Fixture f;
        sdsp_write_reg(f.dsp, 0x05, 0x00);  // GAIN mode
        sdsp_write_reg(f.dsp, 0x07, c.gain);
        SDspVoice& v = f.dsp->voices[0];
        v.envelope = c.start;
        v.hidden_envelope = (int16_t)c.start;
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

// The envelope clock: one counter for all voices, counting down once per sample from $77FF
// after a reset (so on sample n it reads 30720 - n), and each rate steps where counter +
// offset is a multiple of its period. The chip's periods and offsets, written out here.
TEST(SDspEnvelope, RatesStepOnTheOneClockWithTheirOffsets) {
    struct Rate { int rate; int period; int offset; };
    const Rate rates[] = {
        {1, 2048, 0},  {2, 1536, 1040}, {3, 1280, 536}, {4, 1024, 0}, {5, 768, 1040}, {6, 640, 536},
        {7, 512, 0},   {8, 384, 1040},  {9, 320, 536},  {10, 256, 0}, {11, 192, 1040}, {12, 160, 536},
        {13, 128, 0},  {14, 96, 1040},  {15, 80, 536},  {16, 64, 0},  {17, 48, 1040}, {18, 40, 536},
        {19, 32, 0},   {20, 24, 1040},  {21, 20, 536},  {22, 16, 0},  {23, 12, 1040}, {24, 10, 536},
        {25, 8, 0},    {26, 6, 1040},   {27, 5, 536},   {28, 4, 0},   {29, 3, 1040},  {30, 2, 0},
        {31, 1, 0},
    };
    for (const Rate& r : rates) {
        Fixture f;
        sdsp_write_reg(f.dsp, 0x05, 0x00);
        sdsp_write_reg(f.dsp, 0x07, uint8_t(0xC0 | r.rate));  // linear up at this rate
        const SDspVoice& v = f.dsp->voices[0];
        // Samples from the reset: the Fixture's FLG write ran none.
        std::vector<int> stepped;
        uint16_t last = v.envelope;
        const int horizon = 2 * r.period + (r.offset % r.period) + 1;
        for (int n = 1; n <= horizon && stepped.size() < 3; n++) {
            sdsp_run_sample(f.dsp);
            if (v.envelope != last) stepped.push_back(n);
            last = v.envelope;
        }
        // (30720 - n + offset) % period == 0, and 30720 is a multiple of every period.
        const int first = r.offset % r.period ? r.offset % r.period : r.period;
        ASSERT_GE(stepped.size(), 2u) << "rate " << r.rate;
        EXPECT_EQ(stepped[0], first) << "rate " << r.rate;
        EXPECT_EQ(stepped[1], first + r.period) << "rate " << r.rate;
        EXPECT_EQ(v.envelope, 32 * stepped.size()) << "rate " << r.rate;
    }
    {
        // Rate 0 never steps.
        Fixture f;
        sdsp_write_reg(f.dsp, 0x05, 0x00);
        sdsp_write_reg(f.dsp, 0x07, 0xC0);
        for (int n = 0; n < 40000; n++) sdsp_run_sample(f.dsp);
        EXPECT_EQ(f.dsp->voices[0].envelope, 0);
    }
    {
        // Two voices at rate 10 (256 samples, offset 0), the second set going 100 samples
        // later: it steps on the clock's samples 256, 512, not 256 samples after its start.
        Fixture f;
        sdsp_write_reg(f.dsp, 0x05, 0x00);
        sdsp_write_reg(f.dsp, 0x15, 0x00);
        sdsp_write_reg(f.dsp, 0x07, 0xCA);
        std::vector<int> steps0, steps1;
        uint16_t last0 = 0, last1 = 0;
        for (int n = 1; n <= 600; n++) {
            if (n == 101) sdsp_write_reg(f.dsp, 0x17, 0xCA);
            sdsp_run_sample(f.dsp);
            if (f.dsp->voices[0].envelope != last0) steps0.push_back(n);
            if (f.dsp->voices[1].envelope != last1) steps1.push_back(n);
            last0 = f.dsp->voices[0].envelope;
            last1 = f.dsp->voices[1].envelope;
        }
        EXPECT_EQ(steps0, (std::vector<int>{256, 512}));
        EXPECT_EQ(steps1, (std::vector<int>{256, 512}));
    }
}

// GAIN also ends the attack: a rising GAIN that passes $7FF clamps, and the voice is in decay
// when ADSR takes over (it decays at DR's rate instead of attacking at AR's). The chip tests
// the level as unsigned, so a falling GAIN below 0 (clamped to 0) ends the attack as well.
TEST(SDspEnvelope, GainPastTheTopEndsTheAttack) {
    Fixture f;
    sdsp_write_reg(f.dsp, 0x05, 0x70);  // GAIN mode; DR = 7 for later, AR = 0
    sdsp_write_reg(f.dsp, 0x06, 0x00);  // SL = 0, SR = 0
    sdsp_write_reg(f.dsp, 0x07, 0xDF);  // linear up every sample
    SDspVoice& v = f.dsp->voices[0];
    for (int n = 1; n <= 63; n++) sdsp_run_sample(f.dsp);
    EXPECT_EQ(v.envelope, 63 * 32);
    EXPECT_EQ(v.env_state, 0) << "2016 + 32 has not passed $7FF yet";
    sdsp_run_sample(f.dsp);   // 2016 + 32 = 2048: clamped to 2047, the attack is over
    EXPECT_EQ(v.envelope, 2047);
    EXPECT_EQ(v.env_state, 1);
    sdsp_write_reg(f.dsp, 0x05, 0xF0);   // ADSR: AR = 0 (2048 samples per step), DR = 7 (2)
    int level = 2047;
    for (int n = 65; n <= 96; n++) {
        sdsp_run_sample(f.dsp);
        // Rate 30 (period 2, offset 0) steps on even samples.
        if (n % 2 == 0) level -= ((level - 1) >> 8) + 1;
    }
    EXPECT_EQ(v.env_state, 1);
    EXPECT_EQ(v.envelope, level);
    EXPECT_LT(v.envelope, 2047);

    Fixture g;
    sdsp_write_reg(g.dsp, 0x05, 0x00);
    sdsp_write_reg(g.dsp, 0x07, 0x9F);  // linear down every sample
    g.dsp->voices[0].envelope = 20;
    g.dsp->voices[0].hidden_envelope = 20;
    sdsp_run_sample(g.dsp);
    EXPECT_EQ(g.dsp->voices[0].envelope, 0);
    EXPECT_EQ(g.dsp->voices[0].env_state, 1);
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
    // The noise runs on the envelope clock: rate 2 (1536 samples, offset 1040) first shifts
    // on sample 1040 after a reset, then on 2576, whenever FLG was written.
    Fixture g;
    for (int n = 1; n <= 500; n++) sdsp_run_sample(g.dsp);
    sdsp_write_reg(g.dsp, 0x6C, 0x02);
    std::vector<int> shifts;
    int16_t last = g.dsp->noise;
    for (int n = 501; n <= 3000; n++) {
        sdsp_run_sample(g.dsp);
        if (g.dsp->noise != last) shifts.push_back(n);
        last = g.dsp->noise;
    }
    EXPECT_EQ(shifts, (std::vector<int>{1040, 2576}));
}

// A voice's output is its interpolated sample times its envelope, so it is 0 on every sample
// its envelope is 0, and the sample is the one of the decoded samples before a key-on clears
// them. Voice 0 plays a constant level (every decoded sample 2048, pitch $1000 keeps the phase
// at 0), so its interpolated sample is the sum of the four phase-0 weights; echo is on for it,
// and voice 1 is pitch-modulated by it. Each row changes registers before given samples and
// gives voice 0's outputs from sample 40 on; the echo frame, the mixed frame and voice 1's
// step follow from those by the mixer's, the echo's and the modulation's rules.
TEST(SDspVoice, OutputAroundTheEnvelopesZeroAndKeyOn) {
    const int level = kSDspGaussTable[255] + kSDspGaussTable[511] + kSDspGaussTable[256] +
                      kSDspGaussTable[0];
    auto at = [&](int envelope) { return (level * envelope) >> 11; };
    struct Write { int sample; uint8_t reg, value; };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        std::vector<int> outputs;   // voice 0 on samples 40, 41, ...
    };
    // Samples 40, 42, ... handle no key-on or key-off; 41, 43, ... do.
    const Case cases[] = {
        {"steady", {}, {at(2032), at(2032), at(2032)}},
        {"key-on again: the new note's first sample is the old samples' at the new envelope",
         {{40, 0x4C, 0x01}}, {at(2032), at(2032), 0, 0}},
        {"key-on with an attack: the level starts from 0 with one step of 1024",
         {{40, 0x05, 0x8F}, {40, 0x4C, 0x01}}, {at(2047), at(1024), 0}},
        {"key-off: the release falls by 8 a sample and is silent from the sample it reaches 0",
         {{40, 0x07, 0x01}, {41, 0x5C, 0x01}}, {at(16), at(8), 0, 0}},
        {"a direct GAIN of 0 silences at once, and raises the level on the sample it is set",
         {{40, 0x07, 0x00}, {41, 0x07, 0x7F}}, {0, at(2032), at(2032)}},
        {"a key-on held back by the key-off stays silent, then sounds when the key-off clears",
         {{40, 0x07, 0x00}, {40, 0x5C, 0x01}, {40, 0x4C, 0x01}, {42, 0x07, 0x7F},
          {42, 0x5C, 0x00}},
         {0, 0, 0, at(2032), 0}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.ram[0x0200] = 0x00; f.ram[0x0201] = 0x03;   // source 0: $0300, looping to itself
        f.ram[0x0202] = 0x00; f.ram[0x0203] = 0x03;
        f.ram[0x0300] = 0xC3;                          // shift 12, filter 0, end + loop
        for (int i = 1; i <= 8; i++) f.ram[0x0300 + i] = 0x11;   // every sample (1 << 12) >> 1
        sdsp_write_reg(f.dsp, 0x5D, 0x02);
        sdsp_write_reg(f.dsp, 0x0C, 64);               // main volume: half
        sdsp_write_reg(f.dsp, 0x00, 64);               // voice 0 at full volume left and right
        sdsp_write_reg(f.dsp, 0x01, 64);
        sdsp_write_reg(f.dsp, 0x03, 0x10);             // pitch $1000
        sdsp_write_reg(f.dsp, 0x07, 0x7F);             // direct GAIN: 2032
        sdsp_write_reg(f.dsp, 0x13, 0x04);             // voice 1: pitch $0400, modulated by voice 0
        sdsp_write_reg(f.dsp, 0x2D, 0x02);
        sdsp_write_reg(f.dsp, 0x4D, 0x01);             // echo on for voice 0, one frame at $4000
        sdsp_write_reg(f.dsp, 0x6D, 0x40);
        sdsp_write_reg(f.dsp, 0x4C, 0x01);
        for (int n = 0; n < 40; n++) sdsp_run_sample(f.dsp);   // two blocks decoded: all 2048
        for (size_t k = 0; k < c.outputs.size(); k++) {
            const int n = 40 + int(k);
            for (const Write& w : c.writes)
                if (w.sample == n) sdsp_write_reg(f.dsp, w.reg, w.value);
            const uint16_t before = f.dsp->voices[1].position;
            sdsp_run_sample(f.dsp);
            const int out = c.outputs[k];
            EXPECT_EQ(f.dsp->voices[0].output, out) << c.what << ", sample " << n;
            EXPECT_EQ(f.dsp->regs[0x09], uint8_t(out >> 7)) << c.what << ", sample " << n;
            EXPECT_EQ(int16_t(f.ram[0x4000] | f.ram[0x4001] << 8), out & ~1) << c.what << ", sample " << n;
            int16_t left = 0, right = 0;
            sdsp_ring_peek(f.dsp, sdsp_ring_available(f.dsp) - 1, &left, &right);
            EXPECT_EQ(left, (out * 64) >> 7) << c.what << ", sample " << n;
            EXPECT_EQ(right, 0) << c.what << ", sample " << n;
            EXPECT_EQ(uint16_t(f.dsp->voices[1].position - before), (((out >> 4) + 1024) * 0x400) >> 10)
                << c.what << ", sample " << n;
        }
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
