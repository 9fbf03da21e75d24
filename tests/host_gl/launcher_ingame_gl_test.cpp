// The in-game launcher with a title descriptor that enables it, on SDL's offscreen driver: the
// self-test switch opens it at frame 10 while the demo ROM runs. A change a running game can
// take applies at once; one it cannot take restarts the program from "saves/resume.sav", and
// the restarted run goes on exactly where the first one was.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "game/aot_module.h"
#include "runtime/game_info.h"
#include "game/title.h"
#include "host/host_config.h"
#include "host/host_main.h"
#include "host/launcher_window.h"
#include "platform/platform.h"
#include "support/gl_fixture.h"

namespace {

const std::string kDemoRom = std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc";

// In the launcher window: the volume set to 42 at its third frame, Return at its fifth.
void change_volume_and_play(LauncherChoices* c, int frame, void*) {
    if (frame == 3) c->volume = 42;
    if (frame == 5) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        e.key.keysym.sym = SDLK_RETURN;
        SDL_PushEvent(&e);
    }
    if (frame > 300) c->running = false;   // never reached when the key works
}

struct GameRun {
    std::vector<std::string> args;          // after the program name
    std::vector<std::pair<const char*, const char*>> env;
    std::string exe;                        // the program's own path
};

[[noreturn]] void run_game(const std::string& dir, const GameRun& run) {
    platform_set_working_dir(dir);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const char* v : {"VELKOR_INGAME_LAUNCHER_SELFTEST", "VELKOR_INGAME_LAUNCHER_SELFTEST_RESTART",
                          "VELKOR_STATE_TRACE", "VELKOR_NO_LAUNCHER"})
        unsetenv(v);
    for (const auto& [name, value] : run.env) setenv(name, value, 1);
    if (!freopen((dir + "/err.txt").c_str(), "a", stderr)) exit(90);
    gl_test_keep_driver_loaded();
    aot_register_main_module();
    platform_override_executable_path(run.exe.c_str());
    static LauncherWindowWatch watch{change_volume_and_play, nullptr, nullptr};
    launcher_set_window_watch(&watch);
    static GameDescriptor d = kKestravaDescriptor;
    d.ingame_launcher = 1;
    std::vector<std::string> args = {"kestrava"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = velkor_desktop_main(&d, static_cast<int>(args.size()), argv.data());
    fflush(stderr);
    exit(code);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A STATE_TRACE line without its frame number: the WRAM checksum and the CPU registers.
std::string machine_of(const std::string& line) { return line.substr(line.find(',')); }

// A death test's child runs the test body again up to its own statement: the folders the
// earlier stages filled are made fresh only in the parent, so the child finds their files.
std::string stage_dir(const char* name) {
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) return gl_test_scratch_dir(name);
    return std::string(KESTRAVA_BINARY_DIR) + "/host_gl_scratch/" + name;
}

const char* const kConfig = "[Sound]\nEnableAudio = 0\nVolume = 80\n[KeyMap]\nPause = p\n";

}  // namespace

TEST(InGameLauncher, ALiveChangeAppliesWithoutARestart) {
    std::string why;
    if (!gl_test_output_ready(&why)) GTEST_SKIP() << "no OpenGL: " << why;
    if (!platform_is_regular_file(kDemoRom)) GTEST_SKIP() << "the demo ROM is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = gl_test_scratch_dir("ingame_live");
    gl_test_write(dir + "/config.ini", kConfig);
    GameRun run{{"--config", dir + "/config.ini", "--no-launcher", kDemoRom},
            {{"VELKOR_INGAME_LAUNCHER_SELFTEST", "10"}, {"VELKOR_RUN_FRAMES", "20"}},
            dir + "/kestrava"};
    EXPECT_EXIT(run_game(dir, run), testing::ExitedWithCode(0), "");
    std::string said = gl_test_read(dir + "/err.txt");
    EXPECT_NE(said.find("[ingame_launcher_selftest] opening the launcher at frame 10"), std::string::npos) << said;
    EXPECT_NE(said.find("in-game launcher OPEN - guest frozen"), std::string::npos) << said;
    EXPECT_NE(said.find("in-game launcher: action=0"), std::string::npos) << said;
    EXPECT_NE(said.find("in-game launcher CLOSED - settings applied, guest resuming"), std::string::npos) << said;
    EXPECT_NE(said.find("exit: RUN_FRAMES reached after 20 frames"), std::string::npos) << said;
    EXPECT_EQ(said.find("restarting"), std::string::npos) << said;
    std::string config = gl_test_read(dir + "/config.ini");
    EXPECT_NE(config.find("Volume = 42\n"), std::string::npos) << config;
    EXPECT_NE(config.find("Pause = p\n"), std::string::npos) << config;
}

TEST(InGameLauncher, ARestartResumesWhereTheGameWas) {
    std::string why;
    if (!gl_test_output_ready(&why)) GTEST_SKIP() << "no OpenGL: " << why;
    if (!platform_is_regular_file(kDemoRom)) GTEST_SKIP() << "the demo ROM is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    // The reference: twelve frames without the launcher.
    std::string dir = stage_dir("ingame_restart");
    gl_test_write(dir + "/config.ini", kConfig);
    std::string ref_trace = dir + "/reference.csv";
    GameRun reference{{"--config", dir + "/config.ini", "--no-launcher", kDemoRom},
                  {{"VELKOR_RUN_FRAMES", "12"}, {"VELKOR_STATE_TRACE", ref_trace.c_str()}},
                  dir + "/kestrava"};
    EXPECT_EXIT(run_game(dir, reference), testing::ExitedWithCode(0), "");
    std::vector<std::string> ref = lines_of(gl_test_read(ref_trace));
    ASSERT_EQ(ref.size(), 12u);

    // The restart: the program "started again" is a script that notes its arguments.
    std::string exe = dir + "/kestrava";
    gl_test_write(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                       "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    chmod(exe.c_str(), 0755);
    GameRun first{{"--config", dir + "/config.ini", "--no-launcher", kDemoRom},
              {{"VELKOR_INGAME_LAUNCHER_SELFTEST", "10"},
               {"VELKOR_INGAME_LAUNCHER_SELFTEST_RESTART", "1"},
               {"VELKOR_RUN_FRAMES", "50"}},
              exe};
    EXPECT_EXIT(run_game(dir, first), testing::ExitedWithCode(0), "");
    std::string said = gl_test_read(dir + "/err.txt");
    EXPECT_NE(said.find("in-game launcher: the self-test changed, which a running game cannot take; restarting from "
                        "this moment"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("exit: in-game launcher: restarting to apply a setting after 10 frames"), std::string::npos)
        << said;
    EXPECT_NE(said.find("in-game launcher: restarted"), std::string::npos) << said;
    std::string resume = dir + "/saves/resume.sav";
    ASSERT_TRUE(platform_is_regular_file(resume));
    std::string args;
    for (int i = 0; i < 3000 && !platform_file_exists(dir + "/args.txt"); ++i) SDL_Delay(10);
    args = gl_test_read(dir + "/args.txt");
    EXPECT_EQ(args, "--no-launcher\n--config\n" + dir + "/config.ini\n--resume-state\n" + resume + "\n--rom\n" +
                        kDemoRom + "\n");

    // The restarted run, with those arguments: its first two frames are the reference's 11th
    // and 12th.
    std::string resumed_trace = dir + "/resumed.csv";
    std::vector<std::string> restart_args = lines_of(args);
    GameRun second{restart_args, {{"VELKOR_RUN_FRAMES", "2"}, {"VELKOR_STATE_TRACE", resumed_trace.c_str()}}, exe};
    EXPECT_EXIT(run_game(dir, second), testing::ExitedWithCode(0), "");
    said = gl_test_read(dir + "/err.txt");
    EXPECT_NE(said.find("resume state loaded: " + resume), std::string::npos) << said;
    EXPECT_FALSE(platform_file_exists(resume)) << "the resume state is used once";
    std::vector<std::string> resumed = lines_of(gl_test_read(resumed_trace));
    ASSERT_EQ(resumed.size(), 2u);
    EXPECT_EQ(machine_of(resumed[0]), machine_of(ref[10]));
    EXPECT_EQ(machine_of(resumed[1]), machine_of(ref[11]));
}
