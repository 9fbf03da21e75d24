// The small files the host writes for the player (keybinds.ini in both of its forms, rom.cfg
// and the default config.ini) are replaced whole: a process killed in the middle of the write
// leaves the previous file, never a short one.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/log_capture.h"
#include "host/host_config.h"
#include "host/host_keybinds.h"
#include "host/rom_select.h"
#include "platform/platform.h"
#include "support/host_fixture.h"

namespace {

// The kill point: the data write of the file layer. What the target holds at that instant is
// what a process killed there would leave; the write then fails, as the dead process's would.
std::string g_target;
std::string g_seen_at_kill;
bool g_killed = false;
const PlatformFileOps* g_real = nullptr;

long long killed_write(int handle, const void* data, size_t size) {
    g_killed = true;
    g_seen_at_kill = host_test_read(g_target);
    g_real->write(handle, data, size / 2);
    return static_cast<long long>(size / 2);
}

struct PlayerFiles : testing::Test {
    std::string saved_cwd;
    void SetUp() override { saved_cwd = platform_working_dir(); }
    void TearDown() override {
        platform_set_file_ops(nullptr);
        platform_set_working_dir(saved_cwd);
        platform_override_executable_path(nullptr);
        rom_cfg_set_dir(nullptr);
    }
};

}  // namespace

TEST_F(PlayerFiles, AKillDuringTheWriteLeavesThePreviousFile) {
    struct Case {
        const char* name;
        const char* file;
        const char* previous;  // null: the file does not exist yet
        std::function<void(const std::string& dir)> write;
    };
    const Case cases[] = {
        {"keybinds.ini", "keybinds.ini", "[player1]\nA = X\n",
         [](const std::string& dir) { keybinds_write((dir + "/keybinds.ini").c_str()); }},
        {"the launcher's keybinds.ini", "keybinds.ini", "[player1]\nA = X\n",
         [](const std::string& dir) { keybinds_launcher_write((dir + "/keybinds.ini").c_str()); }},
        {"rom.cfg", "rom.cfg", "/games/old.sfc\n",
         [](const std::string& dir) {
             rom_cfg_set_dir(dir.c_str());
             rom_cfg_write("/games/new.sfc");
         }},
        {"the default config.ini", "config.ini", nullptr,
         [](const std::string& dir) {
             platform_override_executable_path((dir + "/kestrava").c_str());
             log_capture_begin();
             log_capture_begin();
             host_config_dir_setup((dir + "/kestrava").c_str());
             log_capture_end();
             log_capture_end();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = host_test_scratch_dir("player_files");
        g_target = dir + "/" + c.file;
        if (c.previous) host_test_write(g_target, c.previous);
        const std::string before = host_test_read(g_target);

        g_real = platform_file_ops();
        PlatformFileOps killing = *g_real;
        killing.write = killed_write;
        g_killed = false;
        platform_set_file_ops(&killing);
        c.write(dir);
        platform_set_file_ops(nullptr);
        ASSERT_TRUE(g_killed) << "the file was written around the platform's file layer";
        EXPECT_EQ(g_seen_at_kill, before) << "the file was cut open before its new text was complete";
        EXPECT_EQ(host_test_read(g_target), before);

        // Without the kill the new text arrives whole, and nothing is left beside it.
        c.write(dir);
        EXPECT_NE(host_test_read(g_target), before);
        EXPECT_FALSE(platform_file_exists(g_target + ".tmp"));
        platform_set_working_dir(saved_cwd);
    }
}
