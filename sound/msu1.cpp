// The MSU-1: its data file and audio tracks beside the ROM, the status byte, register
// reads and writes, and mixing the track's frames into the output.
#include "sound/msu1.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base_hooks.h"
#include "base/switches.h"
#include "platform/platform.h"
#include "base/log.h"

namespace {

Msu1 g_msu = [] {
    Msu1 m{};
    m.track_file = m.data_file = -1;
    return m;
}();

// The data port reads one byte at a time: the bytes around the read position are kept.
struct DataCache {
    uint8_t bytes[4096];
    uint64_t start = 0;    // file offset of bytes[0]
    size_t length = 0;     // bytes held
};
DataCache g_data_cache;

// Resampler state kept across mix calls. The source frames of one block overlap the next by
// one or two frames (the interpolation reads one frame ahead), so those already-read frames
// are carried instead of being read again.
struct Msu1Mixer {
    int16_t* frames = nullptr;      // interleaved stereo source frames of the current block
    size_t capacity = 0;            // in frames
    int16_t carry[kMsu1MaxCarry * 2] = {};
    uint32_t carry_count = 0;
    double position = 0.0;          // fractional read position into the next block's frame 0
};
Msu1Mixer g_mixer;
// The device rate the mix produces (the S-DSP rate until the host opens a device).
double g_output_rate = 32040.0;

DiagLimiter g_bad_header_limiter;

void mixer_restart() {
    g_mixer.carry_count = 0;
    g_mixer.position = 0.0;
}

void close_file(int* handle) {
    if (*handle >= 0) platform_close(*handle);
    *handle = -1;
}

bool equals_ignore_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z') ca = char(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = char(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return *a == *b;
}

void set_base(const std::string& text) {
    size_t n = text.size() < kMsu1PathCapacity - 1 ? text.size() : kMsu1PathCapacity - 1;
    std::memcpy(g_msu.base_path, text.data(), n);
    g_msu.base_path[n] = 0;
}

bool chip_ready() { return g_msu.enabled && g_msu.base_ready; }

void open_data_file() {
    if (g_msu.data_tried) return;
    g_msu.data_tried = 1;
    std::string path = std::string(g_msu.base_path) + ".msu";
    g_msu.data_file = platform_open_read(path.c_str());
    g_msu.data_position = 0;
    g_data_cache.length = 0;
}

// The data byte at the read position, which then moves on; 0 at the end of the file (or
// without one), where the position stays.
uint8_t read_data_byte() {
    if (g_msu.data_file < 0) return 0;
    const uint64_t at = g_msu.data_position;
    DataCache& c = g_data_cache;
    if (at < c.start || at >= c.start + c.length) {
        long long n = platform_read_at(g_msu.data_file, at, c.bytes, sizeof c.bytes);
        c.start = at;
        c.length = n > 0 ? size_t(n) : 0;
        if (c.length == 0) return 0;
    }
    g_msu.data_position = at + 1;
    return c.bytes[at - c.start];
}

uint8_t status_byte() {
    return uint8_t(kMsu1Revision | (g_msu.missing ? 0x08 : 0) | (g_msu.playing ? 0x10 : 0) |
                   (g_msu.repeat ? 0x20 : 0));
}

void select_track(unsigned track) {
    close_file(&g_msu.track_file);
    g_msu.playing = 0;
    g_msu.missing = 0;
    g_msu.loop_sample = 0;
    g_msu.header_size = 0;
    mixer_restart();

    char path[kMsu1PathCapacity + 16];
    std::snprintf(path, sizeof path, "%s-%u.pcm", g_msu.base_path, track);
    int f = platform_open_read(path);
    if (f < 0) {
        g_msu.missing = 1;
        return;
    }
    uint8_t head[8];
    long long read = platform_read_at(f, 0, head, sizeof head);
    size_t got = read > 0 ? size_t(read) : 0;
    if (got >= 4 && std::memcmp(head, "MSU1", 4) == 0) {
        if (got < 8) {
            // The signature promises a loop point that is not there: the file is cut short
            // inside its header and holds no frames, so it is refused like a missing track.
            if (diag_limit_should_print(&g_bad_header_limiter))
                log_error("msu1", "[MSU-1] track %u: truncated header, refused\n", track);
            platform_close(f);
            g_msu.missing = 1;
            return;
        }
        g_msu.header_size = 8;
        g_msu.loop_sample = uint32_t(head[4]) | uint32_t(head[5]) << 8 |
                            uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
    }
    g_msu.track_file = f;
    g_msu.track_position = g_msu.header_size;
}

// Reads up to `count` whole frames into dst. A trailing partial frame (a file whose data
// length is not a multiple of 4) counts as the end of the track.
size_t read_frames(int16_t* dst, size_t count) {
    if (count == 0) return 0;
    uint8_t* raw = reinterpret_cast<uint8_t*>(dst);
    size_t bytes_read = 0;
    while (bytes_read < count * 4) {
        long long n = platform_read_at(g_msu.track_file, g_msu.track_position + bytes_read, raw + bytes_read,
                                       count * 4 - bytes_read);
        if (n <= 0) break;
        bytes_read += size_t(n);
    }
    const size_t got = bytes_read / 4;
    g_msu.track_position += got * 4;
    // Frames are little-endian on disk whatever the host order.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dst);
    for (size_t i = 0; i < got * 2; ++i) {
        uint16_t v = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        int16_t s;
        std::memcpy(&s, &v, 2);
        dst[i] = s;
    }
    return got;
}

bool grow_buffer(size_t frames) {
    if (frames <= g_mixer.capacity) return true;
    size_t want = g_mixer.capacity ? g_mixer.capacity : 1024;
    while (want < frames) want *= 2;
    void* p = std::realloc(g_mixer.frames, want * 2 * sizeof(int16_t));
    if (!p) return false;
    g_mixer.frames = static_cast<int16_t*>(p);
    g_mixer.capacity = want;
    return true;
}

int16_t clamp16(int v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

const Msu1* msu1_state() { return &g_msu; }

void msu1_init() {
    close_file(&g_msu.track_file);
    close_file(&g_msu.data_file);
    std::memset(&g_msu, 0, sizeof g_msu);
    g_msu.track_file = g_msu.data_file = -1;
    g_data_cache.length = 0;
    g_msu.volume = 255;
    mixer_restart();

    // Read on every init, not cached: the mod runtime sets it when it commits a plan, and a
    // new GameInfo installation must see the plan committed just before it.
    const char* value = platform_getenv("VELKOR_MSU1");
    if (!value || !*value) return;
    g_msu.enabled = 1;
    if (equals_ignore_case(value, "1") || equals_ignore_case(value, "on") ||
        equals_ignore_case(value, "auto") || equals_ignore_case(value, "true")) {
        g_msu.auto_base = 1;
    } else {
        set_base(value);
        g_msu.base_ready = 1;
        msu1_autodetect_pack();
    }
    log_info("msu1", "[MSU-1] enabled: base='%s'\n",
                g_msu.base_ready ? g_msu.base_path : "(awaiting ROM path)");
    std::fflush(stdout);
}

void msu1_set_rom_path(const char* rom_path) {
    if (!g_msu.enabled || !g_msu.auto_base || g_msu.base_ready) return;
    if (!rom_path || !*rom_path) return;
    set_base(rom_path);
    // The extension starts at the last dot of the file name; a dot in a folder name is not one.
    char* dot = std::strrchr(g_msu.base_path + platform_path_name_start(g_msu.base_path), '.');
    if (dot) *dot = 0;
    g_msu.base_ready = 1;
}

bool msu1_is_active() { return chip_ready(); }

void msu1_autodetect_pack() {
    std::string folder = g_msu.base_path;
    if (folder.empty() || !platform_is_dir(folder)) return;
    while (folder.size() > 1 && platform_is_path_separator(folder.back())) folder.pop_back();

    std::vector<PlatformDirEntry> entries;
    if (!platform_list_dir(folder, &entries)) return;

    std::string stems[kMsu1MaxStems];
    int counts[kMsu1MaxStems] = {};
    uint32_t known = 0;
    for (const PlatformDirEntry& e : entries) {
        const std::string& name = e.name;
        size_t len = name.size();
        if (e.is_dir || len < 7) continue;
        if (!equals_ignore_case(name.c_str() + len - 4, ".pcm")) continue;
        size_t i = len - 4;   // index of the dot
        if (name[i - 1] < '0' || name[i - 1] > '9') continue;
        while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
        if (i == 0 || name[i - 1] != '-') continue;
        std::string stem = name.substr(0, i - 1);
        uint32_t k = 0;
        while (k < known && stems[k] != stem) ++k;
        if (k == known) {
            if (known == kMsu1MaxStems) continue;   // table full: new stems are ignored
            stems[known++] = stem;
        }
        ++counts[k];
    }
    if (known == 0) return;
    uint32_t best = 0;
    for (uint32_t k = 1; k < known; ++k)
        if (counts[k] > counts[best]) best = k;
    set_base(folder + "/" + stems[best]);
    log_info("msu1", "[MSU-1] pack base auto-detected: %s (%d tracks)\n", g_msu.base_path, counts[best]);
    std::fflush(stdout);
}

uint8_t msu1_read(uint16_t address) {
    if (!chip_ready()) return 0;
    base_audio_lock();
    uint8_t v = 0;
    switch (address & 7) {
        case 0: v = status_byte(); break;
        case 1: {
            open_data_file();
            v = read_data_byte();
            break;
        }
        case 2: v = 'S'; break;
        case 3: v = '-'; break;
        case 4: v = 'M'; break;
        case 5: v = 'S'; break;
        case 6: v = 'U'; break;
        case 7: v = '1'; break;
    }
    base_audio_unlock();
    return v;
}

void msu1_write(uint16_t address, uint8_t value) {
    if (!chip_ready()) return;
    base_audio_lock();
    switch (address & 7) {
        case 0: case 1: case 2:
            g_msu.seek_bytes[address & 7] = value;
            break;
        case 3: {
            g_msu.seek_bytes[3] = value;
            open_data_file();
            if (g_msu.data_file >= 0) {
                uint32_t offset = uint32_t(g_msu.seek_bytes[0]) | uint32_t(g_msu.seek_bytes[1]) << 8 |
                                  uint32_t(g_msu.seek_bytes[2]) << 16 | uint32_t(value) << 24;
                g_msu.data_position = offset;
            }
            break;
        }
        case 4: g_msu.track_low = value; break;
        case 5: select_track(unsigned(value) * 256u + g_msu.track_low); break;
        case 6: g_msu.volume = value; break;
        case 7:
            g_msu.repeat = (value >> 1) & 1;
            g_msu.playing = (value & 1) && g_msu.track_file >= 0 && !g_msu.missing;
            break;
    }
    base_audio_unlock();
}

void msu1_set_output_rate(double hz) { g_output_rate = hz; }

void msu1_mix_audio(int16_t* block, int frames) {
    if (!chip_ready() || !g_msu.playing || g_msu.track_file < 0 || frames <= 0 || !block) return;
    double rate = g_output_rate;
    if (rate < 1.0) rate = kMsu1SourceRate;
    const double step = double(kMsu1SourceRate) / rate;
    const double p = g_mixer.position;

    // Output frame i interpolates source frames floor(i*step+p) and the one after; the last
    // output frame needs source frame c+1.
    const long long c = (long long)std::floor((frames - 1) * step + p);
    const long long n = c + 2;
    if (n <= 0 || !grow_buffer(size_t(n))) return;
    int16_t* src = g_mixer.frames;

    size_t have = g_mixer.carry_count < size_t(n) ? g_mixer.carry_count : size_t(n);
    std::memcpy(src, g_mixer.carry, have * 2 * sizeof(int16_t));
    have += read_frames(src + have * 2, size_t(n) - have);
    if (have < size_t(n)) {
        bool refilled = false;
        if (g_msu.repeat) {
            g_msu.track_position = uint64_t(g_msu.header_size) + uint64_t(g_msu.loop_sample) * 4;
            have += read_frames(src + have * 2, size_t(n) - have);
            refilled = have == size_t(n);
        }
        if (!refilled) {
            g_msu.playing = 0;
            std::memset(src + have * 2, 0, (size_t(n) - have) * 2 * sizeof(int16_t));
        }
    }

    if (g_msu.volume != 0) {
        const int vol = g_msu.volume;
        for (int i = 0; i < frames; ++i) {
            double x = i * step + p;
            long long g = (long long)std::floor(x);
            double f = x - double(g);
            long long ci = g < c + 1 ? g : c + 1;
            long long ni = g + 1 < c + 1 ? g + 1 : c + 1;
            for (int ch = 0; ch < 2; ++ch) {
                int cur = src[ci * 2 + ch];
                int next = src[ni * 2 + ch];
                int s = int((next - cur) * f + cur);
                block[i * 2 + ch] = clamp16(block[i * 2 + ch] + (vol * s) / 255);
            }
        }
    }

    const double end = frames * step + p;
    long long used = (long long)std::floor(end);
    if (used > n) used = n;
    long long left = n - used;
    if (left > (long long)kMsu1MaxCarry) left = kMsu1MaxCarry;
    if (left < 0) left = 0;
    std::memcpy(g_mixer.carry, src + used * 2, size_t(left) * 2 * sizeof(int16_t));
    g_mixer.carry_count = uint32_t(left);
    g_mixer.position = end - double(used);
}
