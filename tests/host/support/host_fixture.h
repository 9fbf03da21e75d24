// Shared helpers of the host tests: a scratch directory and a fake clock.
// Also declares a PPM picture reader for the tests that check screenshots.
#pragma once

#include <cstdint>
#include <string>

std::string host_test_scratch_dir(const char* name);   // fresh, empty directory
void host_test_write(const std::string& path, const std::string& text);
std::string host_test_read(const std::string& path);
// A LoROM image of `size` bytes of `fill` with a bare header, as homebrew often has one: the
// map byte, the ROM size byte and a reset vector into the ROM, no checksum.
std::string host_test_homebrew_image(size_t size, char fill);

// A clock that only moves when the code under test sleeps (or the test advances it).
struct FakeClock {
    static uint64_t now_ns;
    static uint32_t sleeps;
    static void install();
    static void uninstall();
    static void advance_ms(double ms) { now_ns += static_cast<uint64_t>(ms * 1e6); }
};

// A raw (P6) PPM picture: width, height and the RGB bytes. False when the text is not one.
struct HostPpm {
    int w = 0, h = 0;
    std::string rgb;
    // 0xRRGGBB of a pixel.
    uint32_t at(int x, int y) const;
};
bool host_test_read_ppm(const std::string& text, HostPpm* out);
