// The host test helpers: fresh scratch folders, whole-file writes and reads, the fake
// clock installed in the host's clock operations, and a PPM reader for screenshots.
#include "host_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host_clock.h"

// Wipes what an earlier call with the same name left, so tests that need two folders at once must
// pass different names.
std::string host_test_scratch_dir(const char* name) {
    std::filesystem::path dir = std::filesystem::path(KESTRAVA_BINARY_DIR) / "host_test_scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

void host_test_write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string host_test_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint64_t FakeClock::now_ns = 1000000000ull;
uint32_t FakeClock::sleeps = 0;

static uint64_t fake_counter() { return FakeClock::now_ns; }
// One tick per nanosecond, so counter differences are nanoseconds and match now_ns.
static uint64_t fake_frequency() { return 1000000000ull; }
static uint32_t fake_ticks() { return static_cast<uint32_t>(FakeClock::now_ns / 1000000ull); }
// Moves the clock instead of waiting: 5 ms adds 5,000,000 ns. Zero delays count as sleeps too.
static void fake_delay(uint32_t ms) {
    ++FakeClock::sleeps;
    // A zero delay still lets a little time pass, as a real spin does.
    FakeClock::now_ns += ms ? ms * 1000000ull : 100000ull;
}
static const HostClockOps kFake = {fake_counter, fake_frequency, fake_ticks, fake_delay};

// The clock is shared static state, so each install rewinds it to 1 s (1000 ticks) and clears the
// sleep count.
void FakeClock::install() {
    now_ns = 1000000000ull;
    sleeps = 0;
    host_set_clock_ops(&kFake);
}

// Leaves now_ns and sleeps alone, so a test can still read them afterwards.
void FakeClock::uninstall() { host_set_clock_ops(nullptr); }

uint32_t HostPpm::at(int x, int y) const {
    // Rows run top to bottom, three bytes a pixel: with w = 256, (2, 1) starts at byte 774. x and
    // y must lie inside the picture.
    size_t i = (static_cast<size_t>(y) * w + x) * 3;
    // The uint8_t casts come first because a signed char of 0xFF would otherwise spill ones into
    // the higher bits.
    return static_cast<uint32_t>(static_cast<uint8_t>(rgb[i])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(rgb[i + 1])) << 8 |
           static_cast<uint8_t>(rgb[i + 2]);
}

bool host_test_read_ppm(const std::string& text, HostPpm* out) {
    int w = 0, h = 0, max = 0, used = 0;
    // %n stores the header length but is not counted in the result, hence 3.
    if (sscanf(text.c_str(), "P6\n%d %d\n%d\n%n", &w, &h, &max, &used) != 3 || max != 255) return false;
    // The size must match exactly: 256x224 with a 15-byte header needs 172047 bytes. On failure
    // out stays untouched.
    if (text.size() != static_cast<size_t>(used) + static_cast<size_t>(w) * h * 3) return false;
    out->w = w;
    out->h = h;
    out->rgb = text.substr(static_cast<size_t>(used));
    return true;
}

std::string host_test_homebrew_image(size_t size, char fill) {
    std::string image(size, fill);
    // The header writes below reach index 0x7FFD, so a smaller image is returned as plain fill.
    if (size < 0x8000) return image;
    image[0x7FD5] = 0x20;   // LoROM, slow
    image[0x7FD7] = 0x08;   // 256 KiB
    // The vector is little-endian, low byte first.
    image[0x7FFC] = 0x00;   // reset at $8000
    image[0x7FFD] = static_cast<char>(0x80);
    return image;
}
