// The whole sound road on a test ROM: the 65816 program uploads an SPC700 program through the
// boot program's protocol, the SPC700 program keys a looping BRR sine on voice 0, and the
// frames the console runs fill the S-DSP ring with that tone. The capture is written as a WAV
// file into the build directory, for a person to listen to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "console/machine.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "host/host_audio.h"
#include "platform/platform.h"
#include "runtime/frame_driver.h"
#include "sound/apu.h"
#include "sound/sdsp.h"

namespace {

// What the ROM programs (see tests/roms/sound_tone.s): pitch $0800 plays the 32-sample sine
// period at half a source sample per output sample.
constexpr int kPeriodSamples = 32 * 0x1000 / 0x0800;
// The level, from the signal path's own rules: nibble 7 at range 12 decodes to 7 << 12 >> 1 =
// 14336; GAIN $7F is an envelope of 127 * 16 = 2032 of 2048; voice volume $40 with the voice
// path's shift of 6 and main volume $40 with the mix's shift of 7.
constexpr double kExpectedPeak = 14336.0 * 2032 / 2048 * 0x40 / 64 * 0x40 / 128;
constexpr int kFrames = 90;
constexpr uint32_t kSDspRate = 32040;

// Takes every sample the S-DSP's ring holds, the way the audio thread would, so nothing is
// dropped.
void drain_ring(SDsp* dsp, std::vector<SDspFrame>* captured) {
    const uint32_t n = sdsp_ring_available(dsp);
    for (uint32_t i = 0; i < n; i++) {
        SDspFrame fr;
        sdsp_ring_peek(dsp, i, &fr.left, &fr.right);
        captured->push_back(fr);
    }
    sdsp_ring_consume(dsp, n);
}

void write_wav(const std::string& path, const std::vector<SDspFrame>& frames) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    const uint32_t data_bytes = uint32_t(frames.size()) * 4;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(36 + data_bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);                 // PCM
    u16(2);                 // stereo
    u32(kSDspRate);
    u32(kSDspRate * 4);     // bytes per second
    u16(4);                 // bytes per frame
    u16(16);                // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(data_bytes);
    for (const SDspFrame& f : frames) {
        u16(uint16_t(f.left));
        u16(uint16_t(f.right));
    }
    ASSERT_TRUE(platform_write_file_atomic(path, out.data(), out.size())) << path;
}

// Normalised autocorrelation of the left channel at a lag, over the whole series.
double autocorrelation(const std::vector<double>& x, int lag) {
    double num = 0, a = 0, b = 0;
    for (size_t i = 0; i + size_t(lag) < x.size(); i++) {
        num += x[i] * x[i + size_t(lag)];
        a += x[i] * x[i];
        b += x[i + size_t(lag)] * x[i + size_t(lag)];
    }
    return (a > 0 && b > 0) ? num / std::sqrt(a * b) : 0.0;
}

// The tone's level and period over the last 16384 samples of a capture (the tone starts when
// the program keys the voice on, within the first frames).
void expect_programmed_tone(const std::vector<SDspFrame>& captured) {
    ASSERT_GT(captured.size(), size_t(16384));
    std::vector<double> left;
    int peak = 0;
    double energy = 0;
    bool same_channels = true;
    for (size_t i = captured.size() - 16384; i < captured.size(); i++) {
        left.push_back(captured[i].left);
        peak = std::max(peak, std::abs(int(captured[i].left)));
        energy += double(captured[i].left) * captured[i].left;
        same_channels = same_channels && captured[i].left == captured[i].right;
    }
    const double rms = std::sqrt(energy / double(left.size()));
    EXPECT_TRUE(same_channels) << "equal voice and main volumes on both sides";
    EXPECT_NEAR(double(peak), kExpectedPeak, kExpectedPeak * 0.1);
    EXPECT_GT(rms, kExpectedPeak * 0.5) << "a sine's RMS is 0.71 of its peak";

    // The period: the strongest autocorrelation between half and one and a half periods lies
    // exactly at the programmed period, and rising zero crossings come once per period.
    int best_lag = 0;
    double best = -2;
    for (int lag = kPeriodSamples / 2; lag <= kPeriodSamples * 3 / 2; lag++) {
        double r = autocorrelation(left, lag);
        if (r > best) best = r, best_lag = lag;
    }
    EXPECT_EQ(best_lag, kPeriodSamples);
    EXPECT_GT(best, 0.99);
    std::vector<size_t> rising;
    for (size_t i = 1; i < left.size(); i++)
        if (left[i - 1] < 0 && left[i] >= 0) rising.push_back(i);
    ASSERT_GE(rising.size(), size_t(100));
    const double mean_period = double(rising.back() - rising.front()) / double(rising.size() - 1);
    EXPECT_NEAR(mean_period, double(kPeriodSamples), 0.05);
}

// Boots a built test ROM under a title of the frame driver's hooks alone, from the ROM's RESET
// vector; null when the ROM is missing or refused. The program never tears a console down:
// every console made here, and the one before the first, stay reachable (plain storage, no
// destructor) for the leak check at exit.
Snes* boot_sound_rom(const std::string& name) {
    std::vector<uint8_t> rom;
    if (!platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/" + name, &rom)) return nullptr;
    static GameInfo info{};
    info.id = "sound_rom";
    info.run_frame = frame_driver_run;
    info.on_reset = frame_driver_console_reset;
    runtime_set_game_info(&info);
    static Snes* kept[8];
    static int count = 0;
    if (count == 8) return nullptr;
    kept[count++] = snes_console();
    Snes* snes = SnesInit(rom.data(), uint32_t(rom.size()));
    if (!snes || count == 8) return snes;
    kept[count++] = snes;
    snes = kept[count - 1];   // read back: the table is what keeps the consoles reachable
    return snes;
}

TEST(SoundRom, UploadedProgramPlaysTheProgrammedTone) {
    Snes* snes = boot_sound_rom("sound_tone.sfc");
    ASSERT_NE(snes, nullptr) << "sound_tone.sfc was not built or was refused";
    ASSERT_NE(snes->apu, nullptr);

    // Each frame the test drains the ring the way the audio thread would, so nothing is
    // dropped and the capture is every sample the S-DSP made.
    std::vector<SDspFrame> captured;
    auto nmi_count = [&] { return unsigned(snes->wram[0x10] | snes->wram[0x11] << 8); };
    const unsigned nmi_before = nmi_count();
    for (int f = 0; f < kFrames; f++) {
        runtime_run_frame(machine(), 0);
        host_audio_lock();
        drain_ring(snes->apu->dsp, &captured);
        host_audio_unlock();
    }
    runtime_set_game_info(nullptr);
    const unsigned nmis = nmi_count() - nmi_before;
    ASSERT_FALSE(nmis == 0 && snes->wram[0x12] == 0)
        << "guest frames do not run the ROM: its NMI counter at $7E:0010 and its state byte at $7E:0012 "
           "never moved in "
        << kFrames << " frames";
    write_wav(std::string(KESTRAVA_BINARY_DIR) + "/sound_tone.wav", captured);

    EXPECT_EQ(snes->wram[0x12], 0x5A) << "the SPC700 program never reported that it runs";
    EXPECT_GT(nmis, unsigned(kFrames / 2)) << "NMI on once the tone plays";
    // Every frame is 534 samples (17088 APU cycles / 32), give or take the first frame's
    // share of the catch-up before the frame sync starts.
    EXPECT_NEAR(double(captured.size()), 534.0 * kFrames, 534.0);

    expect_programmed_tone(captured);
}

// The SPC700 half of the same ROM on the APU alone: the image is taken from the built ROM and
// uploaded through the boot program with the host side of the protocol played here, so the
// sound program and the S-DSP path are checked even where the console does not run frames.
struct PortHost {
    Apu* apu;
    // A host poll: the APU runs a little while the host waits for the value.
    bool wait(int port, uint8_t value) {
        for (int i = 0; i < 4000; i++) {
            if (apu->apu_to_cpu[port] == value) return true;
            apu_run(apu, 16);
        }
        return false;
    }
    void write(int port, uint8_t value) { apu_write_port_now(apu, uint8_t(port), value); }
};

std::vector<uint8_t> find_bytes(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle,
                                size_t* at) {
    for (size_t i = 0; i + needle.size() <= hay.size(); i++) {
        if (std::equal(needle.begin(), needle.end(), hay.begin() + long(i))) {
            *at = i;
            return needle;
        }
    }
    *at = hay.size();
    return {};
}

TEST(SoundRom, SoundProgramAloneOnTheApu) {
    std::vector<uint8_t> rom;
    ASSERT_TRUE(platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/sound_tone.sfc", &rom))
        << "sound_tone.sfc was not built";
    // The image starts with the FLG write (mov $F2,#$6C; mov $F3,#$20) and ends with the sine's
    // second block; it is assembled for $0400.
    size_t begin = 0, tail = 0;
    find_bytes(rom, {0x8F, 0x6C, 0xF2, 0x8F, 0x20, 0xF3}, &begin);
    const std::vector<uint8_t> last_block = {0xC3, 0x0F, 0xDC, 0xBA, 0xA9, 0x99, 0xAA, 0xBC, 0xDF};
    find_bytes(rom, last_block, &tail);
    ASSERT_LT(begin, tail) << "the SPC700 image was not found in the ROM";
    const std::vector<uint8_t> image(rom.begin() + long(begin), rom.begin() + long(tail + last_block.size()));
    const uint16_t origin = 0x0400;

    Apu* apu = apu_new();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
    PortHost host{apu};
    ASSERT_TRUE(host.wait(0, 0xAA));
    ASSERT_EQ(apu->apu_to_cpu[1], 0xBB);
    host.write(2, uint8_t(origin));
    host.write(3, uint8_t(origin >> 8));
    host.write(1, 0x01);
    host.write(0, 0xCC);
    ASSERT_TRUE(host.wait(0, 0xCC));
    for (size_t k = 0; k < image.size(); k++) {
        host.write(1, image[k]);
        host.write(0, uint8_t(k));
        ASSERT_TRUE(host.wait(0, uint8_t(k))) << "byte " << k;
    }
    uint8_t kick = uint8_t(image.size() - 1 + 2);
    if (kick == 0) kick = 1;
    host.write(2, uint8_t(origin));
    host.write(3, uint8_t(origin >> 8));
    host.write(1, 0x00);
    host.write(0, kick);
    ASSERT_TRUE(host.wait(1, 0x3C)) << "the program's signature on port 1";

    std::vector<SDspFrame> captured;
    for (int f = 0; f < kFrames; f++) {
        apu_run(apu, 17088);
        drain_ring(apu->dsp, &captured);
    }
    const uint8_t count = apu->apu_to_cpu[2];
    apu_run(apu, 1000);
    EXPECT_NE(apu->apu_to_cpu[2], count) << "the program keeps counting on port 2";
    apu_free(apu);
    write_wav(std::string(KESTRAVA_BINARY_DIR) + "/sound_tone_apu.wav", captured);
    expect_programmed_tone(captured);
}

}  // namespace

// tests/roms/sound_gain_attack.s: its SPC700 program keys two voices on under GAIN and then
// hands them to ADSR with AR = 15. Voice 0's linear decrease works out a level below 0, which
// ends its attack (the level is tested unsigned, so it counts as past $7FF): under ADSR it is
// in decay from 0 and stays 0. Voice 1 under direct GAIN 0 is still in attack and goes to the
// top (1024, then 2047 clamped; DR = 0 steps once in 64 samples at most twice in the wait).
TEST(SoundRom, GainEndsTheAttackBeforeAdsrTakesOver) {
    Snes* snes = boot_sound_rom("sound_gain_attack.sfc");
    ASSERT_NE(snes, nullptr) << "sound_gain_attack.sfc was not built or was refused";
    for (int f = 0; f < 60 && snes->wram[0x12] != 0x5A; f++) runtime_run_frame(machine(), 0);
    ASSERT_EQ(snes->wram[0x12], 0x5A) << "the SPC700 program did not answer";
    EXPECT_EQ(snes->wram[0x14], 0x00) << "voice 0 attacked under ADSR: its attack had not ended under GAIN";
    EXPECT_GE(snes->wram[0x15], 0x7E) << "voice 1 should attack to the top under ADSR";
}

// tests/roms/sound_ipl_return.s: its first driver hands the unit back to the boot program as a
// widely used homebrew driver does (X = SP = $EF, then a jump to $FFC9); the 65816 side then
// uploads and starts a second driver, which reports the A, X and Y it was started with.
TEST(SoundRom, DriverHandedBackToTheBootProgramIsReplacedByTheNextUpload) {
    Snes* snes = boot_sound_rom("sound_ipl_return.sfc");
    ASSERT_NE(snes, nullptr) << "sound_ipl_return.sfc was not built or was refused";
    for (int f = 0; f < 60 && snes->wram[0x10] != 0x5A; f++) runtime_run_frame(machine(), 0);
    ASSERT_EQ(snes->wram[0x10], 0x5A) << "state " << int(snes->wram[0x10])
                                      << ": the second driver never reported that it runs";
    EXPECT_EQ(snes->wram[0x11], 0) << "A at the second driver's entry";
    EXPECT_EQ(snes->wram[0x12], 0) << "X";
    EXPECT_EQ(snes->wram[0x13], 0) << "Y";
}

// tests/roms/sound_ei_di.s: 32 rounds of eight EI (then DI) and a DBNZ timed on timer 0, whose
// output steps once per 128 cycles: 960 cycles (and the few around the loop) read 7 or 8.
TEST(SoundRom, EiAndDiTakeThreeCycles) {
    Snes* snes = boot_sound_rom("sound_ei_di.sfc");
    ASSERT_NE(snes, nullptr) << "sound_ei_di.sfc was not built or was refused";
    for (int f = 0; f < 60 && snes->wram[0x10] != 0x5A; f++) runtime_run_frame(machine(), 0);
    ASSERT_EQ(snes->wram[0x10], 0x5A) << "the SPC700 program did not answer";
    for (int at : {0x11, 0x12}) {
        SCOPED_TRACE(at == 0x11 ? "EI" : "DI");
        EXPECT_GE(snes->wram[at], 7);
        EXPECT_LE(snes->wram[at], 8);
    }
}
