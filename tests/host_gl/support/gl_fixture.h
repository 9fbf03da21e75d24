// Shared pieces of the OpenGL output tests: one hidden window on SDL's offscreen video driver
// (a real OpenGL 3.3 core context through Mesa) with the output initialised on it, kept for
// the whole test program, and helpers to present a frame and read the screenshot back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kGlWindowWidth = 512;
constexpr int kGlWindowHeight = 448;

// The window with the OpenGL output running on it; false (with a reason) when the machine
// cannot give a context.
bool gl_test_output_ready(std::string* why);
// Keeps the system's EGL library and Mesa's GL driver loaded until the process ends.
// SDL unloads it when it quits, after which the leak checker counts the driver's own state,
// still referenced from the unloaded library, as leaked.
void gl_test_keep_driver_loaded();
// Skips the test (inside a gtest body) when there is no OpenGL output.
#define REQUIRE_GL()                                                           \
    do {                                                                       \
        std::string why;                                                       \
        if (!gl_test_output_ready(&why)) GTEST_SKIP() << "no OpenGL: " << why; \
    } while (0)

std::string gl_test_scratch_dir(const char* name);   // fresh, empty, and the working directory
void gl_test_write(const std::string& path, const std::string& text);
std::string gl_test_read(const std::string& path);

// A BMP file taken apart: the header fields and the pixels as top-down rows of B, G, R, A.
struct Bmp {
    std::string magic;
    uint32_t file_size = 0, reserved = 0, pixel_offset = 0, header_size = 0;
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bits = 0;
    uint32_t compression = 0, image_size = 0;
    uint32_t tail[4] = {};
    std::vector<uint8_t> bgra;   // top row first
    uint32_t rgb(int x, int y) const {
        const uint8_t* p = &bgra[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
        return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
};
bool gl_test_parse_bmp(const std::string& bytes, Bmp* out);

// Presents one frame (0xAARRGGBB rows) through the output with a screenshot requested, and
// returns the screenshot (removed from screenshots/ again). Empty width when none was written.
Bmp gl_test_present(const std::vector<uint32_t>& frame, int width, int height);
// Presents without a screenshot.
void gl_test_present_only(const std::vector<uint32_t>& frame, int width, int height);

// A frame whose every pixel names itself: red = x, green = y (both below 256).
std::vector<uint32_t> gl_test_coordinate_frame(int width, int height);
std::vector<uint32_t> gl_test_flat_frame(int width, int height, uint32_t argb);
