// The SDL output on SDL's software renderer scales a picture smaller than its rectangle
// itself when filtering is nearest. Every window pixel must still be the one SDL's own
// stretch shows: each case draws a pattern through the output and the same pattern through
// SDL directly, on the dummy video driver, and compares the two windows read back.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "host/host_config.h"
#include "host/host_output.h"
#include "host/host_run.h"

namespace {

// A pattern with no two neighbouring pixels alike, so a source pixel taken one off shows.
uint32_t pattern(int x, int y, uint32_t salt) {
    uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ salt;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return 0xFF000000u | (v & 0xFFFFFFu);
}

void fill(uint32_t* pixels, int pitch, int w, int h, uint32_t salt) {
    for (int y = 0; y < h; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + static_cast<long>(y) * pitch);
        for (int x = 0; x < w; ++x) row[x] = pattern(x, y, salt);
    }
}

std::vector<uint32_t> read_window(SDL_Renderer* renderer, int ow, int oh) {
    std::vector<uint32_t> out(static_cast<size_t>(ow) * oh);
    EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, out.data(), ow * 4), 0) << SDL_GetError();
    for (uint32_t& p : out) p &= 0xFFFFFFu;
    return out;
}

// The window as SDL shows the picture stretched to the output's rectangle by itself.
std::vector<uint32_t> sdl_stretched(int w, int h, int ow, int oh, uint32_t salt) {
    SDL_Renderer* renderer = output_sdl_renderer();
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, host_run().output.texture_format, SDL_TEXTUREACCESS_STREAMING, w, h);
    EXPECT_NE(texture, nullptr) << SDL_GetError();
    if (!texture) return {};
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(texture, g_host_settings.linear_filtering ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    void* pixels = nullptr;
    int pitch = 0;
    SDL_LockTexture(texture, nullptr, &pixels, &pitch);
    fill(static_cast<uint32_t*>(pixels), pitch, w, h, salt);
    SDL_UnlockTexture(texture);
    OutputRect r = output_sdl_dest_rect(w, h, ow, oh);
    SDL_FRect dst{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w), static_cast<float>(r.h)};
    SDL_RenderClear(renderer);
    SDL_RenderCopyF(renderer, texture, nullptr, &dst);
    std::vector<uint32_t> out = read_window(renderer, ow, oh);
    SDL_DestroyTexture(texture);
    return out;
}

// The window after the output presented the picture over a window of another colour, so
// margins left uncleared show.
std::vector<uint32_t> presented(int w, int h, int ow, int oh, uint32_t salt) {
    SDL_Renderer* renderer = output_sdl_renderer();
    SDL_SetRenderDrawColor(renderer, 200, 30, 90, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    uint32_t* pixels = nullptr;
    int pitch = 0;
    output_sdl_begin_frame(w, h, &pixels, &pitch);
    EXPECT_NE(pixels, nullptr);
    if (!pixels) return {};
    fill(pixels, pitch, w, h, salt);
    output_sdl_end_frame();
    return read_window(output_sdl_renderer(), ow, oh);
}

// The first window pixel that differs, as text, or "" when none does.
std::string first_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int ow) {
    if (a.size() != b.size()) return "sizes differ";
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "pixel (" + std::to_string(i % static_cast<size_t>(ow)) + ", " + std::to_string(i / static_cast<size_t>(ow)) +
                   ")";
    return "";
}

struct SoftwareOutput : testing::Test {
    SDL_Window* window = nullptr;
    void SetUp() override {
        host_run_reset();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        close();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        host_run_reset();
    }
    void open(int ow, int oh) {
        close();
        window = SDL_CreateWindow("scale", 0, 0, ow, oh, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        host_run().output.window = window;
        ASSERT_TRUE(output_sdl_init(window));
    }
    void close() {
        if (!window) return;
        output_sdl_destroy();
        SDL_DestroyWindow(window);
        host_run().output.window = nullptr;
        window = nullptr;
    }
};

}  // namespace

TEST_F(SoftwareOutput, ScaledPictureShowsTheRenderersOwnStretch) {
    struct Case {
        int w, h, ow, oh;
        int aspect;
        bool ignore_aspect, linear;
        bool scaled;   // the output scales it itself
    };
    const Case cases[] = {
        {256, 224, 960, 720, 0, false, false, true},     // the default window
        {256, 224, 1920, 1080, 1, false, false, true},   // pillarboxed
        {256, 224, 1000, 700, 0, false, false, true},
        {256, 239, 1001, 703, 0, true, false, true},     // stretched over the whole window
        {400, 224, 1280, 720, 0, false, false, true},    // a widescreen picture
        {256, 224, 257, 225, 0, true, false, true},      // one pixel more each way
        {256, 224, 256, 500, 0, true, false, true},      // taller only
        {256, 224, 2100, 1700, 0, true, false, true},    // over eight times as wide
        {1, 1, 640, 480, 0, true, false, true},
        {256, 224, 960, 720, 0, false, true, false},     // linear filtering: SDL's own
        {256, 224, 256, 224, 0, false, false, false},    // 1:1
        {256, 224, 200, 150, 0, false, false, false},    // shrunk
        {256, 224, 300, 200, 0, true, false, false},     // wider, shorter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.ow << "x" << c.oh << " aspect " << c.aspect
                                        << (c.ignore_aspect ? " stretched" : "") << (c.linear ? " linear" : ""));
        g_host_settings.display_aspect = static_cast<uint8_t>(c.aspect);
        g_host_settings.ignore_aspect_ratio = c.ignore_aspect;
        g_host_settings.linear_filtering = c.linear;
        open(c.ow, c.oh);
        if (HasFatalFailure()) return;
        // Two frames: the second reuses the tables and the texture of the first.
        for (uint32_t salt : {1u, 2u}) {
            std::vector<uint32_t> expected = sdl_stretched(c.w, c.h, c.ow, c.oh, salt);
            std::vector<uint32_t> shown = presented(c.w, c.h, c.ow, c.oh, salt);
            EXPECT_EQ(output_sdl_scaling(), c.scaled);
            EXPECT_EQ(first_difference(shown, expected, c.ow), "") << "frame " << salt;
        }
    }
}

// A picture that changes size in one window gets tables of its own size.
TEST_F(SoftwareOutput, PictureSizeChangesInOneWindow) {
    g_host_settings.linear_filtering = 0;
    g_host_settings.ignore_aspect_ratio = 1;
    open(1100, 800);
    if (HasFatalFailure()) return;
    const int sizes[][2] = {{256, 224}, {400, 224}, {400, 239}, {256, 224}};
    uint32_t salt = 10;
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        std::vector<uint32_t> expected = sdl_stretched(s[0], s[1], 1100, 800, salt);
        std::vector<uint32_t> shown = presented(s[0], s[1], 1100, 800, salt);
        EXPECT_TRUE(output_sdl_scaling());
        EXPECT_EQ(first_difference(shown, expected, 1100), "");
        ++salt;
    }
}
