#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "game/game_info.h"
#include "platform/platform.h"
#include "support/host_fixture.h"

namespace {

const GameInfo kInfo = {};

int run(const GameDescriptor* d, std::vector<std::string> args, std::string* err) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int code = velkor_desktop_main(d, static_cast<int>(args.size()), argv.data());
    testing::internal::GetCapturedStdout();
    *err = testing::internal::GetCapturedStderr();
    return code;
}

}  // namespace

TEST(DesktopMain, ExitCodesBeforeStartUp) {
    GameDescriptor nameless{};
    nameless.game_info = &kInfo;
    GameDescriptor good{};
    good.display_name = "Kestrava";
    good.game_info = &kInfo;
    std::string saved = platform_working_dir();
    std::string dir = host_test_scratch_dir("main_codes");
    // Nobody is looking: no file chooser may open and wait.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    struct Case {
        const GameDescriptor* d;
        std::vector<std::string> args;
        int code;
        const char* err_has;
    };
    const Case cases[] = {
        {&nameless, {"kestrava"}, 2, "velkor_desktop_main: descriptor needs display_name and game_info\n"},
        {nullptr, {"kestrava"}, 2, "velkor_desktop_main: descriptor needs display_name and game_info\n"},
        {&good, {"kestrava", "--help"}, 0, "usage: kestrava [options] [<rom>]\n"},
        {&good, {"kestrava", "--bogus"}, 2, "unknown option: --bogus\n"},
        {&good, {"kestrava", "--launcher", "--no-launcher"}, 2, "mutually exclusive"},
        {&good, {"kestrava", "--config", dir + "/config.ini", "--no-launcher"}, 1, "You must legally own a copy of Kestrava."},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run(c.d, c.args, &err), c.code) << c.args.back();
        EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
        platform_set_working_dir(saved);
    }
}

// The whole road: the demo ROM under the dummy drivers. It needs the console, PPU and sound
// unit linked in; until they are, the run has no picture to check.
TEST(DesktopMain, HeadlessDemoRunEndToEnd) {
    GTEST_SKIP() << "needs the console runtime, PPU and sound unit on main (SnesInit is a stand-in here)";
}

[[noreturn]] void run_unverified(const GameDescriptor* d, const std::string& dir) {
    platform_set_working_dir(dir);
    std::string a0 = "kestrava", a1 = "--config", a2 = dir + "/config.ini", a3 = "--no-launcher", a4 = "homebrew.sfc";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    exit(velkor_desktop_main(d, 5, argv));
}

// A ROM named on the command line that does not verify is taken anyway, with the warning;
// the run then goes on to load it (here as far as the console start-up allows).
TEST(DesktopMain, CommandLineRomThatDoesNotVerifyGoesAhead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const GameInfo info = {};
    static GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &info;
    d.rom_sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    d.rom_crc32 = "89ABCDEF";
    static std::string dir = host_test_scratch_dir("main_unverified");
    host_test_write(dir + "/config.ini", "[Sound]\nEnableAudio = 0\n");
    host_test_write(dir + "/homebrew.sfc", std::string(0x8000, '\x5a'));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("VELKOR_RUN_FRAMES", "1", 1);
    auto exits_0_or_1 = [](int status) { return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1); };
    EXPECT_EXIT(run_unverified(&d, dir),
        exits_0_or_1,
        "\\[Launcher\\] ROM not recognized: '.*homebrew.sfc'\n"
        "\\[Launcher\\] This file does not match any known dump .*\n"
        "\\[Launcher\\] Warning: continuing anyway with an unverified ROM\n");
    unsetenv("VELKOR_RUN_FRAMES");
    // The accepted path is remembered where the next run reads it.
    EXPECT_EQ(host_test_read(dir + "/rom.cfg"), dir + "/homebrew.sfc\n");
}
