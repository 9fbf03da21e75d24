// The OpenGL output on an offscreen context: the viewport table, the plain quad and its
// screenshot, texture re-allocation, screenshot names and failures, swap intervals.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "host/gl_output.h"
#include "host/host_config.h"
#include "host/host_output.h"
#include "support/gl_fixture.h"

namespace {

void plain_settings() {
    g_host_settings.display_aspect = 1;
    g_host_settings.ignore_aspect_ratio = 0;
    g_host_settings.linear_filtering = 0;
    g_host_settings.shader = nullptr;
    gl_set_frame_hook(nullptr);
    gl_reload_shader_preset();
}

// Nearest sampling: the texel a pixel centre falls in, along one axis. Centres that land on a
// texel edge (within rounding) may take either side.
bool texel_matches(int got, int pixel, int rect_start, int rect_size, int texels) {
    double u = (pixel - rect_start + 0.5) * texels / rect_size;
    int t = static_cast<int>(std::floor(u));
    double f = u - t;
    return got == t || (f < 1e-3 && got == t - 1) || (f > 1 - 1e-3 && got == t + 1);
}

// Every pixel of the screenshot: black outside the rectangle, inside it the frame texel its
// centre samples (the coordinate frame names each texel by its red and green).
void expect_letterboxed(const Bmp& shot, OutputRect r, int fw, int fh) {
    int wrong = 0;
    for (int y = 0; y < shot.height && wrong < 5; ++y)
        for (int x = 0; x < shot.width && wrong < 5; ++x) {
            uint32_t p = shot.rgb(x, y);
            bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            bool ok = inside ? texel_matches(static_cast<int>(p >> 16), x, r.x, r.w, fw) &&
                                   texel_matches(static_cast<int>((p >> 8) & 0xFF), y, r.y, r.h, fh) && (p & 0xFF) == 0x40
                             : p == 0;
            if (!ok) {
                ++wrong;
                ADD_FAILURE() << "pixel " << x << "," << y << " = " << std::hex << p << (inside ? " inside" : " outside");
            }
        }
}

}  // namespace

// The letterbox rule, worked by hand: display width = frame width x 7/6 (mode 0), 1/1 (modes
// 1, 2), 7/8 (mode 3); the largest scale that fits; a gap of at most one frame pixel's worth
// is filled. The SDL renderer's rectangle follows the same rule.
TEST(GlOutput, ViewportTable) {
    struct Row {
        int a, b, c, d, mode;
        bool stretch, integer;
        OutputRect want;
    };
    const Row rows[] = {
        {256, 224, 1280, 720, 0, false, false, {160, 0, 960, 720}},    // g 298.67, s 3.214
        {256, 224, 1280, 720, 3, false, false, {280, 0, 720, 720}},    // g 224
        {256, 224, 1280, 720, 0, true, false, {0, 0, 1280, 720}},
        {256, 224, 961, 720, 0, false, false, {0, 0, 961, 720}},       // 1 pixel over: filled
        {256, 224, 966, 720, 0, false, false, {3, 0, 960, 720}},       // 6 over, ceil(966/256) = 4: kept
        {256, 224, 1024, 768, 0, false, false, {0, 0, 1024, 768}},
        {256, 224, 1920, 1080, 0, false, false, {240, 0, 1440, 1080}},
        {256, 224, 1920, 1080, 1, false, false, {343, 0, 1234, 1080}}, // s 4.82
        {256, 224, 1920, 1080, 2, false, false, {343, 0, 1234, 1080}},
        {256, 224, 1920, 1080, 9, false, false, {240, 0, 1440, 1080}}, // unknown modes count as 0
        {256, 224, 1280, 720, 1, false, true, {256, 24, 768, 672}},    // s 3.21 -> 3
        {256, 224, 200, 150, 1, false, true, {14, 0, 171, 150}},       // s 0.67 < 1: not floored; no filling
        {256, 224, 0, 720, 0, false, false, {0, 0, 1, 720}},
        {0, 224, 640, 480, 0, false, false, {0, 0, 640, 480}},
        {512, 448, 512, 448, 1, false, false, {0, 0, 512, 448}},
    };
    for (const Row& r : rows) {
        OutputRect got = gl_compute_viewport(r.a, r.b, r.c, r.d, r.mode, r.stretch, r.integer);
        SCOPED_TRACE(testing::Message() << r.a << "x" << r.b << " in " << r.c << "x" << r.d << " mode " << r.mode);
        EXPECT_EQ(got.x, r.want.x);
        EXPECT_EQ(got.y, r.want.y);
        EXPECT_EQ(got.w, r.want.w);
        EXPECT_EQ(got.h, r.want.h);
    }
    // The SDL renderer's rectangle is the same rule read from the settings.
    g_host_settings.display_aspect = 0;
    g_host_settings.ignore_aspect_ratio = 0;
    OutputRect sdl = output_sdl_dest_rect(256, 224, 1280, 720);
    EXPECT_EQ(sdl.x, 160);
    EXPECT_EQ(sdl.w, 960);
}

// The plain quad: the frame's top row at the top, nearest texels at 2x, and black bars around
// a letterboxed picture. The screenshot is a bottom-up 32-bit BMP of the whole drawable.
TEST(GlOutput, PlainQuadAndScreenshotFile) {
    REQUIRE_GL();
    gl_test_scratch_dir("plain_quad");
    plain_settings();
    std::vector<uint32_t> frame = gl_test_coordinate_frame(256, 224);
    Bmp shot = gl_test_present(frame, 256, 224);
    ASSERT_EQ(shot.width, kGlWindowWidth);
    const uint32_t image = kGlWindowWidth * kGlWindowHeight * 4;
    EXPECT_EQ(shot.magic, "BM");
    EXPECT_EQ(shot.file_size, image + 54);
    EXPECT_EQ(shot.reserved, 0u);
    EXPECT_EQ(shot.pixel_offset, 54u);
    EXPECT_EQ(shot.header_size, 40u);
    EXPECT_EQ(shot.height, kGlWindowHeight);
    EXPECT_EQ(shot.planes, 1);
    EXPECT_EQ(shot.bits, 32);
    EXPECT_EQ(shot.compression, 0u);
    EXPECT_EQ(shot.image_size, image);
    for (uint32_t v : shot.tail) EXPECT_EQ(v, 0u);
    expect_letterboxed(shot, {0, 0, 512, 448}, 256, 224);

    // 7/6 pixels: 512 x 384 with bars above and below. 7/8: 448 x 448 with bars at the sides.
    g_host_settings.display_aspect = 0;
    expect_letterboxed(gl_test_present(frame, 256, 224), {0, 32, 512, 384}, 256, 224);
    g_host_settings.display_aspect = 3;
    expect_letterboxed(gl_test_present(frame, 256, 224), {32, 0, 448, 448}, 256, 224);
    g_host_settings.ignore_aspect_ratio = 1;
    expect_letterboxed(gl_test_present(frame, 256, 224), {0, 0, 512, 448}, 256, 224);
}

// The frame texture is made again only when the frame size changes; a wider frame then shows
// its own texels.
TEST(GlOutput, FrameSizeChangeRespecifiesTheTextureOnce) {
    REQUIRE_GL();
    gl_test_scratch_dir("respecify");
    plain_settings();
    gl_test_present_only(gl_test_coordinate_frame(256, 224), 256, 224);
    uint32_t before = gl_output_state()->texture_respecified;
    gl_test_present_only(gl_test_coordinate_frame(256, 224), 256, 224);
    EXPECT_EQ(gl_output_state()->texture_respecified, before);
    g_host_settings.ignore_aspect_ratio = 1;
    Bmp wide = gl_test_present(gl_test_coordinate_frame(128, 224), 128, 224);
    EXPECT_EQ(gl_output_state()->texture_respecified, before + 1);
    gl_test_present_only(gl_test_coordinate_frame(128, 224), 128, 224);
    EXPECT_EQ(gl_output_state()->texture_respecified, before + 1);
    expect_letterboxed(wide, {0, 0, 512, 448}, 128, 224);
    gl_test_present_only(gl_test_coordinate_frame(256, 224), 256, 224);
    EXPECT_EQ(gl_output_state()->texture_respecified, before + 2);
}

// The title's display-rectangle hook sees the frame, the drawable and the letterbox, and the
// rectangle it gives is where the picture goes (measured from the top).
TEST(GlOutput, FrameHookPlacesThePicture) {
    REQUIRE_GL();
    gl_test_scratch_dir("frame_hook");
    plain_settings();
    static int seen[4];
    static OutputRect seen_rect;
    gl_set_frame_hook([](int fw, int fh, int dw, int dh, TitleRect* r) {
        seen[0] = fw, seen[1] = fh, seen[2] = dw, seen[3] = dh;
        seen_rect = {r->x, r->y, r->width, r->height};
        *r = TitleRect{10, 20, 256, 224};
    });
    Bmp shot = gl_test_present(gl_test_coordinate_frame(256, 224), 256, 224);
    gl_set_frame_hook(nullptr);
    EXPECT_EQ(seen[0], 256);
    EXPECT_EQ(seen[1], 224);
    EXPECT_EQ(seen[2], kGlWindowWidth);
    EXPECT_EQ(seen[3], kGlWindowHeight);
    EXPECT_EQ(seen_rect.w, 512);
    EXPECT_EQ(seen_rect.h, 448);
    expect_letterboxed(shot, {10, 20, 256, 224}, 256, 224);
}

// A shot is read back before the flash is drawn: one taken while the previous shot's flash is
// still showing holds only the picture. The flash ends 0.15 s of host time after the shot.
TEST(GlOutput, ScreenshotsNeverHoldTheFlash) {
    REQUIRE_GL();
    gl_test_scratch_dir("flash");
    plain_settings();
    std::vector<uint32_t> frame = gl_test_coordinate_frame(256, 224);
    gl_test_present(frame, 256, 224);
    ASSERT_GE(gl_output_state()->flash_start, 0.0);
    Bmp during = gl_test_present(frame, 256, 224);
    ASSERT_EQ(during.width, kGlWindowWidth);
    expect_letterboxed(during, {0, 0, 512, 448}, 256, 224);
}

// Two shots within one second get names of their own.
TEST(GlOutput, ShotsOfOneSecondKeepSeparateFiles) {
    REQUIRE_GL();
    gl_test_scratch_dir("two_shots");
    plain_settings();
    std::vector<uint32_t> frame = gl_test_flat_frame(256, 224, 0xFF336699);
    std::vector<std::string> names;
    log_capture_begin();
    for (int i = 0; i < 3; ++i) {
        gl_request_screenshot();
        gl_test_present_only(frame, 256, 224);
    }
    std::string said = log_capture_end();
    size_t at = 0;
    while ((at = said.find("Screenshot saved: ", at)) != std::string::npos) {
        size_t end = said.find('\n', at);
        names.push_back(said.substr(at + 18, end - at - 18));
        at = end;
    }
    ASSERT_EQ(names.size(), 3u) << said;
    for (const std::string& name : names) {
        Bmp bmp;
        ASSERT_TRUE(gl_test_parse_bmp(gl_test_read(name), &bmp)) << name;
        EXPECT_EQ(bmp.rgb(100, 100), 0x336699u);
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
    EXPECT_NE(names[0], names[2]);
}

// A folder that cannot be written: the message, and no flash.
TEST(GlOutput, UnwritableScreenshotFolderIsReported) {
    REQUIRE_GL();
    std::string dir = gl_test_scratch_dir("unwritable");
    plain_settings();
    gl_test_write(dir + "/screenshots", "a file where the folder would be");
    log_capture_begin();
    gl_request_screenshot();
    gl_test_present_only(gl_test_flat_frame(256, 224, 0xFF000000), 256, 224);
    std::string said = log_capture_end();
    EXPECT_NE(said.find("Screenshot: couldn't open 'screenshots/screenshot_"), std::string::npos) << said;
    EXPECT_NE(said.find(".bmp' for writing\n"), std::string::npos) << said;
}

// The swap interval the host gives is applied on each settings change; adaptive sync, where
// the driver refuses it, becomes plain sync rather than none.
TEST(GlOutput, SwapIntervalWithTheAdaptiveFallback) {
    REQUIRE_GL();
    plain_settings();
    for (int interval : {0, 1, -1, 0}) {
        gl_set_swap_interval_override(interval);
        gl_output_apply_settings();
        int got = SDL_GL_GetSwapInterval();
        if (interval < 0) EXPECT_TRUE(got == -1 || got == 1) << got;
        else EXPECT_EQ(got, interval);
    }
}
