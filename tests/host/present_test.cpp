// Presenting frames: the blend's per-byte floor average, the aspect-keeping destination,
// the renderer list without GL drivers, the present log and screenshot file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/log_capture.h"
#include "host/host_config.h"
#include "host/host_picture.h"
#include "host/host_output.h"
#include "host/host_present.h"
#include "host/host_run.h"
#include "platform/platform.h"
#include "support/host_fixture.h"

TEST(FrameBlend, PixelFormulaIsAPerByteFloorAverage) {
    struct Case { uint32_t a, b, expect; };
    const Case cases[] = {{0xFF000000u, 0xFFFFFFFFu, 0xFF7F7F7Fu}, {0x01010101u, 0u, 0u}, {0x10203040u, 0x30405060u, 0x20304050u}};
    for (const Case& c : cases) {
        EXPECT_EQ(frame_blend_pixel(c.a, c.b), c.expect);
        EXPECT_EQ(frame_blend_pixel(c.b, c.a), c.expect);
    }
}

TEST(FrameBlend, ApplyStoresUnblendedFramesAndMixLeavesTheStore) {
    FrameBlendBuffer* b = frame_blend_create();
    uint32_t f1[4] = {0x00000000, 0x00000000, 0x00FFFFFF, 0x00FFFFFF};
    uint32_t f2[4] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
    EXPECT_FALSE(frame_blend_apply(b, f1, 2, 2, 8));   // first: stored only
    EXPECT_EQ(f1[0], 0u);
    EXPECT_TRUE(frame_blend_apply(b, f2, 2, 2, 8));
    EXPECT_EQ(f2[0], 0x007F7F7Fu);
    EXPECT_EQ(f2[3], 0x00FFFFFFu);
    // The store now holds the unblended second frame: presenting it again shows it unchanged.
    uint32_t again[4] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
    EXPECT_TRUE(frame_blend_mix(b, again, 2, 2, 8));
    EXPECT_EQ(again[0], 0x00FFFFFFu);
    frame_blend_reset(b);
    EXPECT_FALSE(frame_blend_mix(b, again, 2, 2, 8));
    EXPECT_FALSE(frame_blend_apply(b, again, 2, 2, 4));   // pitch below w x 4
    frame_blend_destroy(b);
}

TEST(SdlOutput, DestinationRectangleKeepsTheAspect) {
    struct Case { int aspect; bool ignore; int ow, oh; OutputRect expect; };
    const Case cases[] = {
        {0, false, 1024, 768, {0, 0, 1024, 768}},
        {0, false, 1920, 1080, {240, 0, 1440, 1080}},
        {1, false, 1920, 1080, {343, 0, 1234, 1080}},
        {0, true, 1920, 1080, {0, 0, 1920, 1080}},
        {7, false, 1024, 768, {0, 0, 1024, 768}},   // out of range counts as 0
    };
    for (const Case& c : cases) {
        g_host_settings.display_aspect = static_cast<uint8_t>(c.aspect);
        g_host_settings.ignore_aspect_ratio = c.ignore;
        OutputRect r = output_sdl_dest_rect(256, 224, c.ow, c.oh);
        EXPECT_EQ(r.x, c.expect.x) << c.ow << " " << c.aspect;
        EXPECT_EQ(r.y, c.expect.y);
        EXPECT_EQ(r.w, c.expect.w);
        EXPECT_EQ(r.h, c.expect.h);
    }
    g_host_settings.display_aspect = 0;
    g_host_settings.ignore_aspect_ratio = 0;
}

TEST(SdlOutput, RendererListSkipsTheGlDrivers) {
    const char* drivers[] = {"direct3d11", "opengl", "opengles2", "software"};
    host_list_renderers_from(drivers, 4);
    ASSERT_EQ(host_renderer_count(), 4);
    const char* names[] = {"Auto", "OpenGL", "Direct3D 11", "Software"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(host_renderer_entry(i)->name, names[i]);
}

namespace {
uint32_t g_out[256 * 224];
void begin(int, int, uint32_t** p, int* pitch) { *p = g_out; *pitch = 256 * 4; }
void end() {}
}  // namespace

// The log, the series and the single picture are written as new files: links planted at their
// names (a symbolic one at the picture and a shot, a hard one at the log) are not written
// through, and the files they name keep their bytes.
TEST(Presenter, PresentLogAndScreenshotsInRange) {
    std::string dir = host_test_scratch_dir("present_series");
    const std::string victim = dir + "/victim.txt";
    host_test_write(victim, "keep");
    ASSERT_TRUE(std::filesystem::exists(victim));
    std::filesystem::create_symlink(victim, dir + "/shot.ppm");
    std::filesystem::create_symlink(victim, dir + "/present_000001.ppm");
    std::filesystem::create_hard_link(victim, dir + "/presents.csv");
    setenv("VELKOR_SCREENSHOT_DIR", dir.c_str(), 1);
    setenv("VELKOR_SCREENSHOT_FROM", "10", 1);
    setenv("VELKOR_SCREENSHOT_TO", "12", 1);
    setenv("VELKOR_SCREENSHOT", (dir + "/shot.ppm").c_str(), 1);
    setenv("VELKOR_SCREENSHOT_FRAME", "0x0b", 1);
    host_run_reset();
    g_output_ops = OutputOps{nullptr, nullptr, nullptr, begin, end, nullptr};
    // A picture of one colour: R=0x30, G=0x60, B=0x90 in every pixel.
    for (int i = 0; i < 256 * 224; ++i) host_picture()[i] = 0x00306090u;
    log_capture_begin();
    for (uint32_t frame = 8; frame <= 14; ++frame) {
        host_present_set_frame(frame, 1.0);
        host_present_frame();
    }
    log_capture_end();
    std::string log = host_test_read(dir + "/presents.csv");
    // luma = (0x30 + 0x60 + 0x90) / 3 = 96.
    std::string lines[3];
    size_t pos = log.find('\n');
    EXPECT_EQ(log.substr(0, pos), "present,frame,alpha,crc32,luma");
    int count = 0;
    for (size_t at = pos + 1; at < log.size(); ++count) {
        size_t nl = log.find('\n', at);
        std::string line = log.substr(at, nl - at);
        EXPECT_EQ(line.rfind(std::to_string(count) + "," + std::to_string(10 + count) + ",1.0000,", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 7), ",96.000");
        at = nl + 1;
    }
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(std::filesystem::exists(dir + "/present_000002.ppm"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/present_000003.ppm"));
    std::string ppm = host_test_read(dir + "/shot.ppm");
    ASSERT_EQ(ppm.size(), std::string("P6\n256 224\n255\n").size() + 256 * 224 * 3);
    EXPECT_EQ(ppm.substr(15, 3), std::string("\x30\x60\x90", 3));
    EXPECT_EQ(host_test_read(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "/shot.ppm"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "/present_000001.ppm"));
    EXPECT_EQ(std::filesystem::hard_link_count(dir + "/presents.csv"), 1u);
    for (const char* v : {"VELKOR_SCREENSHOT_DIR", "VELKOR_SCREENSHOT_FROM", "VELKOR_SCREENSHOT_TO", "VELKOR_SCREENSHOT",
                          "VELKOR_SCREENSHOT_FRAME"})
        unsetenv(v);
    host_run_reset();
    g_output_ops = OutputOps{};
}

TEST(Screenshots, ShotsOfOneSecondGetACounter) {
    std::string saved = platform_working_dir();
    ASSERT_TRUE(platform_set_working_dir(host_test_scratch_dir("screenshot_names")));
    const char* expected[] = {"screenshots/screenshot_20240102_030405.bmp", "screenshots/screenshot_20240102_030405_2.bmp",
                              "screenshots/screenshot_20240102_030405_3.bmp"};
    char path[256];
    for (const char* name : expected) {
        ASSERT_EQ(host_screenshot_path_at("20240102_030405", path, sizeof path), 1);
        EXPECT_STREQ(path, name);
        host_test_write(path, "BM");   // the shot is taken before the next key press
    }
    // Another second starts without a counter; a name that does not fit is refused.
    ASSERT_EQ(host_screenshot_path_at("20240102_030406", path, sizeof path), 1);
    EXPECT_STREQ(path, "screenshots/screenshot_20240102_030406.bmp");
    EXPECT_EQ(host_screenshot_path_at("20240102_030406", path, 20), 0);
    platform_set_working_dir(saved);
}
