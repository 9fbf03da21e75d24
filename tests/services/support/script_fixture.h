// The input-script tests' fixture: a fresh script file per test, the script's work RAM
// cleared around each test, and helpers that load a script and step it, keeping what it said.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/machine.h"
#include "console/runtime_init.h"
#include "services/input_script.h"
#include "services/save_files.h"
#include "services/support/dump_fixture.h"

namespace {

constexpr uint32_t A = 0x100, B = 0x001, X = 0x200, Y = 0x002;
constexpr uint32_t UP = 0x010, RIGHT = 0x080, SELECT = 0x004, START = 0x008;

class Script : public ::testing::Test {
protected:
    void SetUp() override {
        script_reset(player);
        player.files = &files;
        memset(runtime_wram(), 0, kScriptWramSize);
        dir_ = services_scratch_dir((std::string("script_") + testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
    }
    void TearDown() override {
        script_reset(player);
        memset(runtime_wram(), 0, kScriptWramSize);
    }
    // Loads the text as a script file; returns what the load printed on stderr.
    std::string load(const std::string& text) {
        std::string path = dir_ + "/s.txt";
        services_write_text(path, text);
        log_capture_begin();
        script_load(player, path.c_str());
        return log_capture_end();
    }
    std::vector<uint32_t> steps(int n, std::string* err = nullptr) {
        std::vector<uint32_t> words;
        log_capture_begin();
        for (int i = 0; i < n; ++i) words.push_back(script_step(player, *machine()));
        std::string e = log_capture_end();
        if (err) *err = e;
        return words;
    }
    std::string dir_;
    SaveFiles files;       // the save-file record the host would own: a "loadstate" loads through it
    ScriptPlayer player;   // the record the host would own
};

}  // namespace
