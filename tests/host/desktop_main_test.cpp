#include <gtest/gtest.h>

#include <cstdlib>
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
