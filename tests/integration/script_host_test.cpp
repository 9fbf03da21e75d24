// Input scripts that reach the host: turbo, a state load and dumps, the renderer toggle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/runtime_init.h"
#include "host/host_picture.h"
#include "host/host_hooks.h"
#include "host/host_main.h"
#include "host/host_run.h"
#include "platform/platform.h"
#include "services/support/script_fixture.h"
#include "common/log_capture.h"

namespace {

// The script's commands reach the host through the hooks the host installs.
class ScriptHost : public Script {
protected:
    void SetUp() override {
        Script::SetUp();
        host_run().commands.turbo = false;
        host_install_hooks();
        // Slot files are named by the running title; no title here: the default names.
        saved_info_ = runtime_game_info();
        runtime_set_game_info(nullptr);
    }
    void TearDown() override {
        host_remove_hooks();
        Script::TearDown();
        host_run().commands.turbo = false;
        runtime_set_game_info(saved_info_);
    }
    const GameInfo* saved_info_ = nullptr;
};

TEST_F(ScriptHost, TurboAndLoadStateAndDump) {
    std::string err;
    load("turbo on\nwait 1\nturbo off\n");
    steps(1, &err);
    EXPECT_TRUE(host_run().commands.turbo);
    EXPECT_NE(err.find(" turbo on\n"), std::string::npos);
    steps(1, &err);
    EXPECT_FALSE(host_run().commands.turbo);
    EXPECT_NE(err.find(" turbo off\n"), std::string::npos);

    script_reset(player);
    load("loadstate 17\n");
    std::string out;
    steps(1, &out);
    // The script names the slot's index (its file); the log line the player's number.
    EXPECT_NE(out.find("*** Slot 18 is empty: saves/save17.sav"), std::string::npos) << out;

    // A dump into a folder that cannot exist fails with messages; the script goes on.
    std::string blocker = dir_ + "/x.file";
    services_write_text(blocker, "not a folder");
    platform_setenv("VELKOR_DUMP_DIR", (blocker + "/sub").c_str());
    script_reset(player);
    load("dump snap\npress a\n");
    EXPECT_EQ(steps(1, &err), std::vector<uint32_t>{A});
    EXPECT_NE(err.find("state_dump: cannot open '" + blocker + "/sub/snap.wram.bin'\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" dump snap partial\n"), std::string::npos) << err;

    platform_setenv("VELKOR_DUMP_DIR", dir_.c_str());
    script_reset(player);
    load("dump snap\n");
    steps(1, &err);
    EXPECT_NE(err.find(" dump snap ok\n"), std::string::npos) << err;
    EXPECT_EQ(services_read_bytes(dir_ + "/snap.wram.bin").size(), 131072u);
    platform_unsetenv("VELKOR_DUMP_DIR");
}

TEST_F(ScriptHost, RendererToggleRunsTheHostCommand) {
    int before = host_run().picture.render_flags;
    load("renderer toggle\n");
    std::string err;
    steps(1, &err);
    const char* expected = (host_run().picture.render_flags & 1) ? "renderer=new\n" : "renderer=reference\n";
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    host_run().picture.render_flags = before;
}

}  // namespace
