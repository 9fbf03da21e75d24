// The OpenGL test helpers: the shared offscreen window and output, scratch files, a BMP
// reader for screenshots, presenting a frame, and coordinate and flat test frames.
#include "gl_fixture.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/gl_output.h"
#include "host/host_config.h"
#include "host/host_output.h"
#include "platform/platform.h"

// Drives the real output with a frame made in memory and reads the result back as pixels. A frame
// is copied into the output's buffer, ends up as a screenshot file under the working folder, and
// is parsed into a Bmp with its top row first. The output has to be set up once before a frame is
// presented, and the scratch folder chosen first, since it becomes the working folder that the
// relative screenshot path resolves against.
void gl_test_keep_driver_loaded() {
    // The handle is dropped on purpose: RTLD_NODELETE keeps the library mapped even after later
    // dlclose calls.
    dlopen("libEGL.so.1", RTLD_NOW | RTLD_NODELETE);
    // Mesa's software driver, which EGL loads and unloads on its own.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib64/dri/swrast_dri.so",
                               "/usr/lib/dri/swrast_dri.so"})
        if (dlopen(driver, RTLD_NOW | RTLD_NODELETE)) break;
}

bool gl_test_output_ready(std::string* why) {
    // The static initialiser runs on the first call, so the window and output are made once per
    // process. A failure is kept too: later calls report the same text without retrying, and an
    // empty string means ready.
    static std::string failure = [] {
        gl_test_keep_driver_loaded();
        // SDL picks its video driver during SDL_Init, so the hint has to come first.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("SDL video: ") + SDL_GetError();
        gl_output_install(&g_output_ops);
        SDL_Window* window = SDL_CreateWindow("gl output test", 0, 0, kGlWindowWidth, kGlWindowHeight,
                                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return std::string("window: ") + SDL_GetError();
        g_host_settings.shader = nullptr;
        if (!g_output_ops.init(window)) return std::string("output: ") + gl_output_failure();
        return std::string();
    }();
    if (why) *why = failure;
    return failure.empty();
}

std::string gl_test_scratch_dir(const char* name) {
    std::filesystem::path dir = std::filesystem::path(KESTRAVA_BINARY_DIR) / "host_gl_scratch" / name;
    // Files from an earlier run must not leak into this one, so the folder starts empty each time.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    platform_set_working_dir(dir.string());
    return dir.string();
}

void gl_test_write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string gl_test_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads little-endian, last byte first: 00 01 00 00 gives 256. The cast to uint8_t stops bytes
// above 0x7F from sign-extending. The caller checks the bounds.
static uint32_t le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

bool gl_test_parse_bmp(const std::string& b, Bmp* out) {
    // 54 bytes are the 14-byte file header plus the 40-byte info header, which covers the fixed
    // offsets read below.
    if (b.size() < 54) return false;
    out->magic = b.substr(0, 2);
    out->file_size = le(b, 2, 4);
    out->reserved = le(b, 6, 4);
    out->pixel_offset = le(b, 10, 4);
    out->header_size = le(b, 14, 4);
    out->width = static_cast<int32_t>(le(b, 18, 4));
    out->height = static_cast<int32_t>(le(b, 22, 4));
    out->planes = static_cast<uint16_t>(le(b, 26, 2));
    out->bits = static_cast<uint16_t>(le(b, 28, 2));
    out->compression = le(b, 30, 4);
    out->image_size = le(b, 34, 4);
    for (int i = 0; i < 4; ++i) out->tail[i] = le(b, 38 + 4 * static_cast<size_t>(i), 4);
    // Top-down files, which have a negative height, are refused here as well. The header fields
    // are already filled in by then.
    if (out->width < 1 || out->height < 1 || out->bits != 32) return false;
    size_t row = static_cast<size_t>(out->width) * 4;
    if (b.size() < out->pixel_offset + row * static_cast<size_t>(out->height)) return false;
    out->bgra.resize(row * static_cast<size_t>(out->height));
    // Positive height: the file keeps the bottom row first.
    for (int y = 0; y < out->height; ++y)
        memcpy(&out->bgra[row * static_cast<size_t>(y)],
               b.data() + out->pixel_offset + row * static_cast<size_t>(out->height - 1 - y), row);
    return true;
}

void gl_test_present_only(const std::vector<uint32_t>& frame, int width, int height) {
    uint32_t* pixels = nullptr;
    int pitch = 0;
    // The pitch is in bytes and may exceed width * 4, hence the copy row by row.
    gl_output_begin_frame(width, height, &pixels, &pitch);
    if (pixels)
        for (int y = 0; y < height; ++y)
            memcpy(reinterpret_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                   &frame[static_cast<size_t>(y) * static_cast<size_t>(width)], static_cast<size_t>(width) * 4);
    gl_output_end_frame();
}

Bmp gl_test_present(const std::vector<uint32_t>& frame, int width, int height) {
    // Clearing old screenshots first means that the file found afterwards belongs to this frame.
    std::filesystem::remove_all("screenshots");
    gl_request_screenshot();
    gl_test_present_only(frame, width, height);
    Bmp bmp;
    if (!std::filesystem::is_directory("screenshots")) return bmp;
    for (const auto& entry : std::filesystem::directory_iterator("screenshots")) {
        gl_test_parse_bmp(gl_test_read(entry.path().string()), &bmp);
        break;
    }
    std::filesystem::remove_all("screenshots");
    return bmp;
}

// Texel (3, 5) is 0xFF030540. Coordinates stay distinct up to 256 by 256; a larger y would spill
// into red.
std::vector<uint32_t> gl_test_coordinate_frame(int width, int height) {
    std::vector<uint32_t> frame(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                0xFF000000u | (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) << 8) | 0x40u;
    return frame;
}

std::vector<uint32_t> gl_test_flat_frame(int width, int height, uint32_t argb) {
    return std::vector<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height), argb);
}
