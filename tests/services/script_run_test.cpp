// The unattended run end to end: the built program plays the demo ROM under the dummy video
// and audio drivers, driven by a script that presses buttons, waits for the demo's frame
// counter in work RAM ($7E:0000, 16 bits, +1 at every NMI), dumps the state and quits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/platform.h"
#include "support/dump_fixture.h"

namespace {

struct ProgramRun {
    int code = -1;
    std::string err;
};

std::string program() { return std::string(KESTRAVA_BINARY_DIR) + "/kestrava"; }
std::string demo_rom() { return std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc"; }

// Runs the program in `dir` with the script text; the exit code and standard error come back.
// The program keeps its config beside its executable, so each run uses a private copy of it:
// runs in parallel never share config.ini, keybinds.ini or rom.cfg.
ProgramRun run_script(const std::string& dir, const std::string& script) {
    services_write_text(dir + "/s.txt", script);
    std::string command = "cp -f '" + program() + "' '" + dir + "/kestrava' && cd '" + dir +
                          "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELKOR_DUMP_DIR='" + dir +
                          "/dumps' timeout 120 ./kestrava --no-launcher --script '" + dir + "/s.txt' '" +
                          demo_rom() + "' >'" + dir + "/out.txt' 2>'" + dir + "/err.txt'; echo $? >'" + dir + "/rc.txt'";
    ProgramRun r;
    if (std::system(command.c_str()) != 0) return r;
    r.code = std::atoi(services_read_text(dir + "/rc.txt").c_str());
    r.err = services_read_text(dir + "/err.txt");
    return r;
}

// Empty when the program and the demo ROM are there, else what is missing.
std::string cannot_run(const std::string& dir) {
    (void)dir;
    if (!platform_is_regular_file(program())) return "the kestrava executable is not built";
    if (!platform_is_regular_file(demo_rom())) return "the demo ROM was not assembled";
    return "";
}

}  // namespace

TEST(ScriptRun, DemoPressWaitDumpQuit) {
    std::string dir = services_scratch_dir("run_ok");
    std::string why = cannot_run(dir);
    ASSERT_TRUE(why.empty()) << why;
    platform_make_dir(dir + "/dumps");
    ProgramRun r = run_script(dir,
                       "# drive the demo (wait lines are not entries: five in all)\n"
                       "press right 20\n"
                       "press p2:a+b 5\n"
                       "until16 0 != 0 600\n"
                       "wait 10\n"
                       "dump demo\n"
                       "quit\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("script: loaded 5 entries from '" + dir + "/s.txt'\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" until 00000 ok after "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" dump demo ok\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" quit\n"), std::string::npos) << r.err;

    std::string stem = dir + "/dumps/demo";
    std::vector<uint8_t> wram = services_read_bytes(stem + ".wram.bin");
    ASSERT_EQ(wram.size(), 131072u);
    EXPECT_NE(wram[0] | (wram[1] << 8), 0) << "the demo's frame counter";
    EXPECT_EQ(services_read_bytes(stem + ".apu_ram.bin").size(), 65536u);

    nlohmann::json info = nlohmann::json::parse(services_read_text(stem + ".info.json"));
    int width = info["fb_width"], height = info["fb_height"];
    EXPECT_GE(width, 256);
    EXPECT_GT(height, 0);
    EXPECT_EQ(info["pixel_format"], "BGRX8888");
    EXPECT_EQ(services_read_bytes(stem + ".fb.bgrx").size(), size_t(width) * height * 4);
    std::vector<uint8_t> bmp = services_read_bytes(stem + ".fb.bmp");
    size_t row = (size_t(width) * 3 + 3) / 4 * 4;
    ASSERT_EQ(bmp.size(), 54 + row * height);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(int(services_le32(&bmp[18])), width);
    EXPECT_EQ(int(services_le32(&bmp[22])), height);
    EXPECT_EQ(services_le16(&bmp[28]), 24);
    std::string regs = services_read_text(stem + ".regs.json");
    if (!regs.empty()) {
        nlohmann::json r2 = nlohmann::json::parse(regs);
        EXPECT_EQ(r2["dma"].size(), 8u);
        EXPECT_EQ(services_read_bytes(stem + ".vram.bin").size(), 65536u);
    }
}

TEST(ScriptRun, UntilThatNeverHoldsExitsThree) {
    std::string dir = services_scratch_dir("run_timeout");
    std::string why = cannot_run(dir);
    ASSERT_TRUE(why.empty()) << why;
    ProgramRun r = run_script(dir, "press a 2\nuntil 0 == 1FF 30\nquit\n");
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find(" until 00000 timed out after 30 frames\n"), std::string::npos) << r.err;
}
