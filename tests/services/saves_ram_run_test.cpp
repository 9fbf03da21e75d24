// Save RAM across runs of the built program: the start-up reads the save RAM file into the
// cartridge's battery RAM, the shutdown writes it back (the previous file kept as ".bak").
// The test ROM is not the title's dump, so its file is "saves/rom-saves_sram.srm" and the
// title's "saves/save.srm" is never touched.
// The ROM (saves_sram) leaves a mark of every run in its battery RAM: the counter at $0000
// becomes the value found plus one, $0001 the value found, $0002-$0101 the bytes 0-255 and
// $1FFF $5A; every other byte stays as it was found. So the file after a run tells what the
// run found at power-on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr size_t kSramSize = 8192;

std::string program() { return std::string(KESTRAVA_BINARY_DIR) + "/kestrava"; }
std::string rom() { return std::string(KESTRAVA_ROM_DIR) + "/saves_sram.sfc"; }

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (!platform_read_file(path, &out)) out.clear();
    return out;
}

std::string read_text(const std::string& path) {
    std::vector<uint8_t> bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct ProgramRun {
    int code = -1;
    std::string err;
};

// One run of the program in `dir` for a few frames, headless. "--config" keeps the working
// directory as the config directory, so the saves folder is `dir`/saves.
ProgramRun run_program(const std::string& dir) {
    const std::string command = "cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELKOR_RUN_FRAMES=8 timeout 60 '" +
                                program() + "' --config '" + dir + "/config.ini' --no-launcher '" + rom() + "' >'" + dir +
                                "/out.txt' 2>'" + dir + "/err.txt'; echo $? >'" + dir + "/rc.txt'";
    ProgramRun r;
    if (std::system(command.c_str()) != 0) return r;
    r.code = std::atoi(read_text(dir + "/rc.txt").c_str());
    r.err = read_text(dir + "/err.txt");
    return r;
}

// The battery RAM a run leaves when it found `found` at power-on.
std::vector<uint8_t> after_run(std::vector<uint8_t> found) {
    found[1] = found[0];
    found[0] = uint8_t(found[0] + 1);
    for (int i = 0; i < 256; i++) found[2 + i] = uint8_t(i);
    found[kSramSize - 1] = 0x5A;
    return found;
}

TEST(SaveRamRun, WrittenAtShutdownReadAtStart) {
    ASSERT_TRUE(platform_is_regular_file(program())) << "the kestrava executable is not built: " << program();
    ASSERT_TRUE(platform_is_regular_file(rom())) << "the test ROM was not assembled: " << rom();
    const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/saves_tests/ram_run";
    const std::string file = dir + "/saves/rom-saves_sram.srm";
    const std::string titles = dir + "/saves/save.srm";
    platform_run_process({"rm", "-rf", dir}, nullptr);
    ASSERT_TRUE(platform_make_dirs(dir + "/saves"));
    const std::string config = "[General]\n";
    ASSERT_TRUE(platform_write_file_atomic(dir + "/config.ini", config.data(), config.size()));

    // A file from an earlier session: a counter of $30 and $EE everywhere else.
    std::vector<uint8_t> seed(kSramSize, 0xEE);
    seed[0] = 0x30;
    ASSERT_TRUE(platform_write_file_atomic(file, seed.data(), seed.size()));
    // The player's own save of the title, which no other ROM may read or replace.
    const std::vector<uint8_t> player(kSramSize, 0x42);
    ASSERT_TRUE(platform_write_file_atomic(titles, player.data(), player.size()));

    struct Step {
        const char* what;
        bool remove_file_first;   // only the backup is left for the start-up
    };
    const Step steps[] = {
        {"first run over the earlier file", false},
        {"second run over the first run's file", false},
        {"a run that finds only the backup", true},
    };
    std::vector<uint8_t> on_disk = seed;      // what save.srm holds before the step
    std::vector<uint8_t> previous = seed;     // what save.srm held before that
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<uint8_t> found = on_disk;
        if (step.remove_file_first) {
            ASSERT_TRUE(platform_remove(file));
            found = previous;   // the backup holds the file before the last one
        }
        const ProgramRun r = run_program(dir);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<uint8_t> want = after_run(found);
        const std::vector<uint8_t> got = read_bytes(file);
        ASSERT_EQ(got.size(), kSramSize);
        EXPECT_EQ(got[0], want[0]) << "the run counter";
        EXPECT_EQ(got[1], want[1]) << "what the run found at power-on";
        EXPECT_TRUE(got == want) << "the whole battery RAM, untouched bytes included";
        if (step.remove_file_first) {
            EXPECT_NE(r.err.find("[saves] saves/rom-saves_sram.srm is missing; loaded the backup "
                                 "saves/rom-saves_sram.srm.bak"),
                      std::string::npos)
                << r.err;
        } else {
            EXPECT_TRUE(read_bytes(file + ".bak") == on_disk) << "the file before this run is the backup";
        }
        EXPECT_FALSE(platform_file_exists(file + ".tmp"));
        EXPECT_TRUE(read_bytes(titles) == player) << "the title's save is left alone";
        EXPECT_FALSE(platform_file_exists(titles + ".bak"));
        previous = step.remove_file_first ? found : on_disk;
        on_disk = got;
    }
}

}  // namespace
