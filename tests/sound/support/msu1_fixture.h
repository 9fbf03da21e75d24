// The MSU-1 tests' pack fixture: a fresh pack folder with a data file and two tracks, the
// chip's ports, and a reference resampler written from the interpolation rule.
#pragma once

#include "sound/msu1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>



namespace fs = std::filesystem;


// A pack folder made fresh for each test and removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("kestrava_msu1_" + std::to_string(rd()) + "_" +
                                             std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Frame {
    int16_t l, r;
};

inline void put16(std::vector<uint8_t>* out, int16_t v) {
    out->push_back(uint8_t(uint16_t(v) & 0xFF));
    out->push_back(uint8_t(uint16_t(v) >> 8));
}

// Track file bytes: optional "MSU1" + loop point, then the frames little-endian.
inline std::vector<uint8_t> track_bytes(const std::vector<Frame>& frames, bool header, uint32_t loop) {
    std::vector<uint8_t> out;
    if (header) {
        out = {'M', 'S', 'U', '1', uint8_t(loop), uint8_t(loop >> 8), uint8_t(loop >> 16),
               uint8_t(loop >> 24)};
    }
    for (const Frame& f : frames) {
        put16(&out, f.l);
        put16(&out, f.r);
    }
    return out;
}

// Ramps whose step (7 and -11) is coprime with 480, so between two source frames the exact
// interpolated value is never a whole number and truncation is well defined.
inline std::vector<Frame> ramp_track(int count, int base) {
    std::vector<Frame> t;
    for (int i = 0; i < count; ++i) t.push_back({int16_t(base + 7 * i), int16_t(-base - 11 * i)});
    return t;
}

inline void start_msu(const char* value) {
    if (value) setenv("VELKOR_MSU1", value, 1);
    else unsetenv("VELKOR_MSU1");
    msu1_init();
}

inline uint8_t reg(unsigned index) { return msu1_read(uint16_t(0x2000 + index)); }
inline void reg_w(unsigned index, uint8_t v) { msu1_write(uint16_t(0x2000 + index), v); }

inline void select_track(unsigned track) {
    reg_w(4, uint8_t(track & 0xFF));
    reg_w(5, uint8_t(track >> 8));
}

// Reference resampler over an endless source stream, written from the interpolation rule
// without the chip's carry buffer: the absolute index of each block's first source frame
// moves by the frames consumed, and source frames are looked up directly in the stream.
struct ReferenceResampler {
    double step;
    long long base = 0;        // absolute source index of this block's frame 0
    double position = 0.0;

    template <class Source>
    std::vector<int16_t> mix(std::vector<int16_t> block, int frames, int volume, Source source) {
        for (int i = 0; i < frames; ++i) {
            double x = i * step + position;
            long long g = (long long)std::floor(x);
            double f = x - double(g);
            Frame cur = source(base + g), next = source(base + g + 1);
            int sl = int((next.l - cur.l) * f + cur.l);
            int sr = int((next.r - cur.r) * f + cur.r);
            if (volume != 0) {
                int l = block[2 * i] + volume * sl / 255;
                int r = block[2 * i + 1] + volume * sr / 255;
                block[2 * i] = int16_t(std::clamp(l, -32768, 32767));
                block[2 * i + 1] = int16_t(std::clamp(r, -32768, 32767));
            }
        }
        double end = frames * step + position;
        long long used = (long long)std::floor(end);
        base += used;
        position = end - double(used);
        return block;
    }
};

class Msu1Test : public ::testing::Test {
protected:
    void SetUp() override { msu1_set_output_rate(48000.0); }
    void TearDown() override {
        unsetenv("VELKOR_MSU1");
        msu1_init();
        msu1_set_output_rate(32040.0);
    }
    // A pack "<folder>/game": a data file, a plain track 1 and a looping track 2.
    void make_pack() {
        std::vector<uint8_t> data(300);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 5);
        write_bytes(folder.file("game.msu"), data);
        track1 = ramp_track(2000, -5000);
        write_bytes(folder.file("game-1.pcm"), track_bytes(track1, true, 0));
        track2 = ramp_track(300, 1000);
        write_bytes(folder.file("game-2.pcm"), track_bytes(track2, true, 100));
        base = folder.file("game");
    }
    TempFolder folder;
    std::vector<Frame> track1, track2;
    std::string base;
};
