// Which output the player's settings start: OutputMethod chooses between OpenGL and the SDL
// renderers, Renderer picks among the SDL renderers; an OpenGL output that could not be had
// presents through the SDL renderer without rewriting the player's choice; and the launcher's
// CRT filter leads to the output that can show it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/log_capture.h"
#include "host/config_writer.h"
#include "host/gl_output.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_launcher.h"
#include "host/host_output.h"
#include "host/launcher_window.h"
#include "host/host_run.h"
#include "launcher/launcher_records.h"
#include "runtime/game_info.h"
#include "support/host_fixture.h"

namespace {

const GameInfo kInfo = {};

struct OutputChoiceTest : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = host_test_scratch_dir(
            (std::string("output_") + testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        start_run();
    }
    void TearDown() override {
        host_set_descriptor(nullptr);
        host_run_reset();
    }
    // A fresh run whose SDL offers the OpenGL, software and Direct3D 11 renderers.
    static void start_run() {
        host_run_reset();
        const char* const drivers[] = {"opengl", "software", "direct3d11"};
        host_list_renderers_from(drivers, 3);
    }
    std::string config() const { return dir + "/config.ini"; }
    void load(const std::string& text) {
        host_test_write(config(), text);
        start_run();
        config_load(config().c_str());
    }
};

}  // namespace

TEST_F(OutputChoiceTest, OutputMethodChoosesTheOutputAndRendererOnlyAnSdlRenderer) {
    struct Row {
        const char* graphics;
        int method;            // the output the start-up installs
        const char* entry;     // the launcher's renderer entry
    };
    const Row rows[] = {
        {"OutputMethod = OpenGL\nRenderer = auto\n", 2, "opengl"},
        {"OutputMethod = OpenGL\n", 2, "opengl"},
        {"OutputMethod = OpenGL\nRenderer = direct3d11\n", 2, "opengl"},
        {"OutputMethod = SDL\nRenderer = opengl\n", 0, "auto"},
        {"OutputMethod = SDL\nRenderer = direct3d11\n", 0, "direct3d11"},
        {"OutputMethod = SDL-Software\n", 1, "software"},
        {"OutputMethod = SDL\nRenderer = software\n", 1, "software"},
        {"", 0, "auto"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.graphics);
        load(std::string("[Graphics]\n") + r.graphics);
        const std::string renderer = g_host_settings.renderer;
        const int method = g_host_settings.output_method;
        EXPECT_EQ(host_output_method_wanted(), r.method);
        EXPECT_STREQ(host_renderer_entry(host_renderer_index())->id, r.entry);
        host_prepare_output();
        EXPECT_EQ(g_host_settings.output_method, method) << "the start-up changes no setting";
        EXPECT_EQ(g_host_settings.renderer, renderer);
    }
}

// One run on a machine without OpenGL presents through the SDL renderer; config.ini, written
// when any setting changed, still holds the player's OpenGL choice.
TEST_F(OutputChoiceTest, AFallbackToTheSdlRendererKeepsThePlayersChoice) {
    load("[Graphics]\nOutputMethod = OpenGL\nRenderer = auto\n");
    host_run().output.installed = host_output_method_wanted();
    OutputOps ops{};
    log_capture_begin();
    gl_output_fall_back(&ops, "no context");
    EXPECT_NE(log_capture_end().find("OpenGL output unavailable (no context)"), std::string::npos);
    EXPECT_EQ(host_run().output.installed, 0);
    EXPECT_EQ(ops.init, kOutputSdl.init);
    g_host_settings.volume = 55;   // a volume key
    ASSERT_TRUE(WriteConfigFile(config().c_str()));
    const std::string written = host_test_read(config());
    EXPECT_NE(written.find("OutputMethod = OpenGL\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Renderer = auto\n"), std::string::npos) << written;
    load(written);
    EXPECT_EQ(host_output_method_wanted(), 2);
}

// The CRT filter of the launcher window is a shader preset: the game it starts uses the
// OpenGL output, the one that runs shaders; leaving the filter keeps the output chosen.
TEST_F(OutputChoiceTest, TheCrtFilterStartsTheOpenGlOutput) {
    GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &kInfo;
    d.shader_presets = 1;
    host_set_descriptor(&d);
    struct Row {
        int filter;
        const char* graphics;
        int method;
        bool crt;
    };
    const Row rows[] = {
        {2, "OutputMethod = SDL\n", 2, true},
        {2, "OutputMethod = SDL\nRenderer = direct3d11\n", 2, true},
        {1, "OutputMethod = SDL\nShader = assets/shaders/crt-soft.glslp\n", 0, false},
        {0, "OutputMethod = OpenGL\n", 2, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.graphics << "filter " << r.filter);
        load(std::string("[Graphics]\n") + r.graphics);
        static LauncherSettings settings;
        static LauncherGameInfo info;
        launcher_fill_records(&settings, &info, config().c_str(), 0);
        LauncherChoices c{};
        c.filter = r.filter;
        c.window_scale = 3;
        c.volume = 100;
        c.vsync = 1;
        launcher_store_choices(&c, &settings);
        testing::internal::CaptureStderr();
        launcher_apply_settings(&settings, config().c_str());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(host_output_method_wanted(), r.method);
        EXPECT_EQ(g_host_settings.shader != nullptr && std::strstr(g_host_settings.shader, "crt-soft") != nullptr, r.crt);
        load(host_test_read(config()));
        EXPECT_EQ(host_output_method_wanted(), r.method) << "as config.ini now says";
    }
}
