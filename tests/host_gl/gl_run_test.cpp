// The whole program through OpenGL: the demo with a preset showing the picture, the shipped
// preset beside the program, and the SDL renderer taking over without OpenGL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/demo_picture.h"
#include "game/aot_module.h"
#include "runtime/game_info.h"
#include "game/title.h"
#include "host/config_writer.h"
#include "host/host_config.h"
#include "host/host_main.h"
#include "host/host_present.h"
#include "platform/platform.h"
#include "support/gl_fixture.h"

namespace {

const std::string kDemoRom = std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc";
const std::string kProgram = std::string(KESTRAVA_BINARY_DIR) + "/kestrava";

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The title's own rectangle, and a screenshot key press at the 30th present.
int g_presents = 0;
void rect_and_shot(int fw, int fh, int ow, int oh, TitleRect* rect) {
    kKestravaDescriptor.display_rect(fw, fh, ow, oh, rect);
    if (++g_presents == 30) host_request_screenshot();
}

// Runs the desktop program in this (child) process on the demo ROM; its standard error goes to
// err.txt in the folder. After the run, config.ini is written as at a shutdown with changes.
[[noreturn]] void run_demo(const std::string& dir, const char* video, bool shoot) {
    platform_set_working_dir(dir);
    setenv("SDL_VIDEODRIVER", video, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VELKOR_RUN_FRAMES", "40", 1);
    if (!freopen((dir + "/err.txt").c_str(), "w", stderr)) exit(90);
    gl_test_keep_driver_loaded();
    aot_register_main_module();
    platform_override_executable_path((dir + "/kestrava").c_str());
    static GameDescriptor d = kKestravaDescriptor;
    if (shoot) d.display_rect = rect_and_shot;
    std::string a0 = "kestrava", a1 = "--config", a2 = dir + "/config.ini", a3 = "--no-launcher", a4 = kDemoRom;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    int code = velkor_desktop_main(&d, 5, argv);
    WriteConfigFile((dir + "/config.ini").c_str());
    fflush(stderr);
    exit(code);
}

const char* const kConfig =
    "[Graphics]\nOutputMethod = OpenGL\nRenderer = opengl\nShader = copy.glslp\nWindowSize = 512x448\n"
    "DisplayAspect = 1:1\nLinearFiltering = 0\n[Sound]\nEnableAudio = 0\n";

}  // namespace

// The demo ROM through the OpenGL output and a preset of two copy passes: the screenshot key's
// BMP holds the demo's picture at twice its size, the ball included.
TEST(GlRun, DemoThroughOpenGLAndAPresetShowsThePicture) {
    using namespace demo_picture;
    ASSERT_TRUE(platform_is_regular_file(kDemoRom)) << "the demo ROM is not built";
    std::string dir = gl_test_scratch_dir("demo_gl");
    const std::string copy =
        "#ifdef VERTEX\nin vec4 VertexCoord;\nin vec4 TexCoord;\nout vec2 uv;\nuniform mat4 MVPMatrix;\n"
        "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n#endif\n"
        "#ifdef FRAGMENT\nin vec2 uv;\nout vec4 FragColor;\nuniform sampler2D Texture;\n"
        "void main() { FragColor = vec4(texture(Texture, uv).rgb, 1.0); }\n#endif\n";
    gl_test_write(dir + "/copy.glsl", copy);
    gl_test_write(dir + "/copy.glslp", "shaders = 2\nshader0 = copy.glsl\nshader1 = copy.glsl\n");
    gl_test_write(dir + "/config.ini", kConfig);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_demo(dir, "offscreen", true), testing::ExitedWithCode(0), "");
    std::string said = gl_test_read(dir + "/err.txt");
    EXPECT_NE(said.find("renderer initialized: opengl"), std::string::npos) << said;
    EXPECT_NE(said.find("exit: RUN_FRAMES reached after 40 frames"), std::string::npos) << said;
    EXPECT_EQ(said.find("Unable"), std::string::npos) << said;
    EXPECT_EQ(said.find("compiling"), std::string::npos) << said;

    std::vector<std::string> shots;
    if (std::filesystem::is_directory(dir + "/screenshots"))
        for (const auto& e : std::filesystem::directory_iterator(dir + "/screenshots")) shots.push_back(e.path().string());
    ASSERT_EQ(shots.size(), 1u) << said;
    Bmp shot;
    ASSERT_TRUE(gl_test_parse_bmp(gl_test_read(shots[0]), &shot));
    ASSERT_EQ(shot.width, 512);
    ASSERT_EQ(shot.height, 448);
    // Every pixel is the background at 2x, except a 32x32 block where the ball covers it.
    int x0 = shot.width, y0 = shot.height, x1 = -1, y1 = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            Rgb want = background(x / 2, y / 2);
            uint32_t p = shot.rgb(x, y);
            if (Rgb{static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)} == want)
                continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    EXPECT_EQ(x1 - x0, 31) << x0 << ".." << x1;
    EXPECT_EQ(y1 - y0, 31) << y0 << ".." << y1;
    EXPECT_EQ(y0, 2 * 104);
    uint32_t centre = shot.rgb(x0 + 16, y0 + 16);   // ball pixel (8, 8): colour 2, orange
    Rgb orange = expand(kBallPalette[ball_index(8, 8)]);
    EXPECT_EQ(static_cast<int>(centre >> 16), orange.r);
    EXPECT_EQ(static_cast<int>((centre >> 8) & 0xFF), orange.g);
    EXPECT_EQ(static_cast<int>(centre & 0xFF), orange.b);
}

// The built program with the preset it ships: the window is made for OpenGL, the start-up
// names the OpenGL output, and the preset is found beside the program and compiles cleanly.
TEST(GlRun, ProgramPlaysTheDemoThroughTheShippedPreset) {
    const std::string assets = std::string(KESTRAVA_BINARY_DIR) + "/assets";
    ASSERT_TRUE(platform_is_regular_file(kProgram) && platform_is_regular_file(kDemoRom) &&
                std::filesystem::is_directory(assets))
        << "the program, its assets or the demo ROM are not built";
    std::string dir = gl_test_scratch_dir("program_gl");
    std::filesystem::copy_file(kProgram, dir + "/kestrava");
    std::filesystem::permissions(dir + "/kestrava", std::filesystem::perms::owner_all);
    std::filesystem::copy(assets, dir + "/assets", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir + "/elsewhere");
    gl_test_write(dir + "/config.ini",
                  "[Graphics]\nOutputMethod = OpenGL\nShader = assets/shaders/crt-soft.glslp\n[Sound]\nEnableAudio = 0\n");
    // Started from another folder: the program anchors to its own, the preset sits beside it.
    // A sanitizer build's leak check would count the GL driver's state, which SDL unloads at
    // shutdown, as leaked (the in-process run above checks this program's own leaks).
    const std::string command = "cd '" + dir + "/elsewhere' && ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" "
                                "SDL_VIDEODRIVER=offscreen VELKOR_RUN_FRAMES=30 timeout 300 ../kestrava "
                                "--no-launcher '" + kDemoRom + "' >../out.txt 2>../err.txt; echo $? >../rc.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string said = gl_test_read(dir + "/out.txt") + gl_test_read(dir + "/err.txt");
    ASSERT_EQ(gl_test_read(dir + "/rc.txt"), "0\n") << said;
    EXPECT_NE(said.find("renderer initialized: opengl"), std::string::npos) << said;
    EXPECT_NE(said.find("flags=0x22"), std::string::npos) << said;   // resizable, OpenGL
    EXPECT_EQ(said.find("Unable"), std::string::npos) << said;
    EXPECT_EQ(said.find("compiling"), std::string::npos) << said;
    EXPECT_EQ(said.find("linking"), std::string::npos) << said;
    EXPECT_EQ(said.find("Warning: Shaders"), std::string::npos) << said;
}

// A video driver without OpenGL: the start-up says so once and presents through the SDL
// renderer, and the settings keep the OpenGL output the player chose.
TEST(GlRun, WithoutOpenGLTheSdlRendererTakesOver) {
    ASSERT_TRUE(platform_is_regular_file(kDemoRom)) << "the demo ROM is not built";
    std::string dir = gl_test_scratch_dir("fallback");
    gl_test_write(dir + "/copy.glslp", "shaders = 1\nshader0 = copy.glsl\n");
    gl_test_write(dir + "/config.ini", kConfig);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_demo(dir, "dummy", false), testing::ExitedWithCode(0), "");
    std::string said = gl_test_read(dir + "/err.txt");
    EXPECT_EQ(count_of(said, "OpenGL output unavailable ("), 1) << said;
    EXPECT_NE(said.find("; presenting through the SDL renderer\n"), std::string::npos) << said;
    EXPECT_NE(said.find("renderer initialized: sdl\n"), std::string::npos) << said;
    EXPECT_NE(said.find("exit: RUN_FRAMES reached after 40 frames"), std::string::npos) << said;
    // The settings written afterwards (as at an exit after a volume key) keep the player's
    // choice: the next start on a machine with OpenGL shows the OpenGL output again.
    std::string config = gl_test_read(dir + "/config.ini");
    EXPECT_NE(config.find("OutputMethod = OpenGL\n"), std::string::npos) << config;
    EXPECT_NE(config.find("Renderer = opengl\n"), std::string::npos) << config;
    EXPECT_NE(config.find("Shader = copy.glslp\n"), std::string::npos) << config;
}
