// The desktop program's start-up end to end: exit codes, ROM refusals that touch no save,
// the remembered ROM, coverage capture settings, the headless demo run and paused starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_main.h"
#include "host/host_run.h"
#include "runtime/game_info.h"
#include "mods/mods_services.h"
#include "runtime/coverage.h"
#include "platform/platform.h"
#include "common/demo_picture.h"
#include "support/host_fixture.h"

namespace {

const GameInfo kInfo = {};

int run(const GameDescriptor* d, std::vector<std::string> args, std::string* err, std::string* out = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // What the terminal shows: the log's lines on standard error, the usage asked for with
    // --help on standard output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = velkor_desktop_main(d, static_cast<int>(args.size()), argv.data());
    *err = testing::internal::GetCapturedStderr();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    // The descriptors here live on the test's stack: no later test may reach them.
    host_set_descriptor(nullptr);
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
    platform_override_executable_path((dir + "/kestrava").c_str());
    // Nobody is looking: no file chooser may open and wait.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    struct Case {
        const GameDescriptor* d;
        std::vector<std::string> args;
        int code;
        const char* err_has;
        bool usage_on_stderr, usage_on_stdout;
    };
    // The usage follows a command-line error on standard error; "--help" asks for it and gets it
    // on standard output; a refused ROM is no command-line error.
    const Case cases[] = {
        {&nameless, {"kestrava"}, 2, "velkor_desktop_main: descriptor needs display_name and game_info\n", false, false},
        {nullptr, {"kestrava"}, 2, "velkor_desktop_main: descriptor needs display_name and game_info\n", false, false},
        {&good, {"kestrava", "--help"}, 0, "", false, true},
        {&good, {"kestrava", "--bogus"}, 2, "unknown option: --bogus\n", true, false},
        {&good, {"kestrava", "--launcher", "--no-launcher"}, 2, "mutually exclusive", true, false},
        {&good, {"kestrava", "--config", dir + "/config.ini", "--no-launcher"}, 1, "You must legally own a copy of Kestrava.",
         false, false},
    };
    const std::string usage = "usage: kestrava [options] [<rom>]\n";
    for (const Case& c : cases) {
        std::string err, out;
        // A run on --config stays in the working directory, which is then its folder: its own.
        platform_set_working_dir(dir);
        EXPECT_EQ(run(c.d, c.args, &err, &out), c.code) << c.args.back();
        EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
        EXPECT_EQ(err.find(usage) != std::string::npos, c.usage_on_stderr) << c.args.back() << ": " << err;
        EXPECT_EQ(out.find(usage) != std::string::npos, c.usage_on_stdout) << c.args.back() << ": " << out;
        platform_set_working_dir(saved);
    }
    platform_override_executable_path(nullptr);
}

// A second copy started on a folder that a running copy holds says so and exits with 1 before
// it reads or writes anything there (it never reaches the ROM check, which would also end it
// with 1); started on another folder it runs. The folder is the one config.ini is in, whatever
// the working directory, and the working directory too (the saves are below it). The lock is
// the kernel's: the first copy is stood for here by a lock this test takes itself.
TEST(DesktopMain, ASecondCopyOnTheSameFolderSaysSoAndExits) {
    GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &kInfo;
    const std::string saved = platform_working_dir();
    const std::string dir = host_test_scratch_dir("main_second_copy");
    const std::string other = host_test_scratch_dir("main_second_copy_other");
    platform_override_executable_path((dir + "/kestrava").c_str());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    int first = -1;
    ASSERT_EQ(platform_lock_folder(dir, "instance.lock", &first), PlatformLockResult::acquired);
    const std::string refused = "Kestrava is already running in " + dir + " (process " +
                                std::to_string(platform_process_id()) +
                                "); close that copy first, or start this one in another folder.\n";
    const std::string rom_check = "You must legally own a copy of Kestrava.";

    struct Start {
        const char* what;
        std::string working_dir;
        std::vector<std::string> args;
    };
    const Start starts[] = {
        {"--config in the folder, started there", dir, {"kestrava", "--config", dir + "/config.ini", "--no-launcher"}},
        {"--config in the folder, started elsewhere", other,
         {"kestrava", "--config", dir + "/config.ini", "--no-launcher"}},
        {"--config elsewhere, started in the folder", dir,
         {"kestrava", "--config", other + "/config.ini", "--no-launcher"}},
        // Without --config the program's own folder is the one it anchors to.
        {"no --config", other, {"kestrava", "--no-launcher"}},
    };
    for (const Start& start : starts) {
        std::string err;
        platform_set_working_dir(start.working_dir);
        EXPECT_EQ(run(&d, start.args, &err), 1) << start.what;
        EXPECT_NE(err.find(refused), std::string::npos) << start.what << ": " << err;
        EXPECT_EQ(err.find(rom_check), std::string::npos) << start.what << ": the second copy ran on: " << err;
        // (Without --config the anchoring makes a missing config.ini before the lock is asked.)
        if (start.args.size() > 2) {
            EXPECT_FALSE(platform_file_exists(dir + "/config.ini")) << start.what << ": nothing is written in the folder";
        }
    }

    // Another folder runs (to the ROM check), and so does this one once the first copy is gone.
    std::string err;
    platform_set_working_dir(other);
    EXPECT_EQ(run(&d, {"kestrava", "--config", other + "/config.ini", "--no-launcher"}, &err), 1);
    EXPECT_EQ(err.find("already running"), std::string::npos) << err;
    EXPECT_NE(err.find(rom_check), std::string::npos) << err;
    platform_unlock_file(first);
    platform_set_working_dir(dir);
    EXPECT_EQ(run(&d, {"kestrava", "--config", dir + "/config.ini", "--no-launcher"}, &err), 1);
    EXPECT_EQ(err.find("already running"), std::string::npos) << err;
    EXPECT_NE(err.find(rom_check), std::string::npos) << err;
    // The run gave the folder up when it returned.
    ASSERT_EQ(platform_lock_folder(dir, "instance.lock", &first), PlatformLockResult::acquired);
    platform_unlock_file(first);
    platform_set_working_dir(saved);
    platform_override_executable_path(nullptr);
}

// With the folders held, the start-up removes what killed writes of the player's files left
// (the temporary of config.ini, rom.cfg, a state, a picture, the save RAM, whether plain or
// named for a process that has ended) and nothing else: not a temporary of a file the program
// does not write, not one of a process still running, not the files themselves.
TEST(DesktopMain, LeftOverTemporariesAreClearedAtStart) {
    GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &kInfo;
    const std::string saved = platform_working_dir();
    const std::string dir = host_test_scratch_dir("main_temporaries");
    platform_override_executable_path((dir + "/kestrava").c_str());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(static_cast<long>(gone));
    const std::string alive = std::to_string(static_cast<long>(getppid()));
    std::filesystem::create_directories(dir + "/saves");
    struct Entry {
        std::string name;
        bool removed;
    };
    const Entry entries[] = {
        {"config.ini.tmp", true},
        {"rom.cfg.tmp-" + dead + "-4", true},
        {"keybinds.ini.tmp", true},
        {"saves/save3.sav.tmp", true},
        {"saves/save3.sav.thumb.tmp-" + dead + "-1", true},
        {"saves/kestrava.srm.tmp", true},
        {"saves/save3.sav", false},
        {"saves/save4.sav.tmp-" + alive + "-2", false},
        {"notes.txt.tmp", false},
        {"saves/readme.tmp", false},
    };
    for (const Entry& e : entries) host_test_write(dir + "/" + e.name, "x");
    std::string err;
    platform_set_working_dir(dir);
    EXPECT_EQ(run(&d, {"kestrava", "--config", dir + "/config.ini", "--no-launcher"}, &err), 1);
    for (const Entry& e : entries) EXPECT_EQ(platform_file_exists(dir + "/" + e.name), !e.removed) << e.name;
    platform_set_working_dir(saved);
    platform_override_executable_path(nullptr);
}

// config.ini's Diagnostics keys reach the coverage capture before the ROM is chosen, under the
// command line's launch value; the mod system asks the capture itself.
TEST(DesktopMain, TheConfigAndTheCommandLineDecideTheCoverageCapture) {
    GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &kInfo;
    std::string saved = platform_working_dir();
    std::string dir = host_test_scratch_dir("main_coverage");
    platform_override_executable_path((dir + "/kestrava").c_str());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Whatever a switch-off would write stays in the scratch folder.
    host_run_reset();
    setenv("VELKOR_COVERAGE_DIR", dir.c_str(), 1);
    struct Case {
        const char* config;
        std::vector<std::string> extra;
        int on, exposed;
        const char* source;
    };
    const Case cases[] = {
        {"[Diagnostics]\nCoverageCapture = 1\n", {}, 1, 0, "config"},
        {"[Diagnostics]\nCoverageCapture = 1\nExposeCoverageMod = 1\n", {"--coverage-capture=off"}, 0, 1, "launch"},
        {"[Diagnostics]\nCoverageCapture = 0\n", {"--expose-coverage-mod"}, 0, 1, "config"},
        {"[Sound]\nEnableAudio = 0\n", {}, 0, 0, "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        host_test_write(dir + "/config.ini", c.config);
        std::vector<std::string> args = {"kestrava", "--config", dir + "/config.ini", "--no-launcher"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string err;
        platform_set_working_dir(dir);
        EXPECT_EQ(run(&d, args, &err), 1) << "no ROM to verify";
        EXPECT_EQ(coverage_enabled(), c.on);
        EXPECT_EQ(coverage_mod_exposed(), c.exposed);
        EXPECT_STREQ(coverage_enable_source(), c.source);
        EXPECT_EQ(mods_coverage_enabled(), c.on);
        EXPECT_STREQ(mods_coverage_enable_source(), c.source);
        platform_set_working_dir(saved);
    }
    host_run_reset();
    unsetenv("VELKOR_COVERAGE_DIR");
    mods_set_host_services(nullptr);
    platform_override_executable_path(nullptr);
}

// Files that cannot be a ROM image end the run before anything is loaded, even when named on
// the command line: the title's saves and rom.cfg are left as they were.
TEST(DesktopMain, FilesThatCannotBeARomEndTheRunAndTouchNoSave) {
    static const GameInfo info = {};
    GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &info;
    d.rom_sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    d.rom_crc32 = "89ABCDEF";
    std::string saved = platform_working_dir();
    std::string dir = host_test_scratch_dir("main_not_a_rom");
    platform_override_executable_path((dir + "/kestrava").c_str());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    host_test_write(dir + "/config.ini", "[Sound]\nEnableAudio = 0\n");
    std::filesystem::create_directories(dir + "/saves");
    const std::string save(8192, '\x42');
    host_test_write(dir + "/saves/save.srm", save);
    host_test_write(dir + "/rom.cfg", "/games/kestrava.sfc\n");
    host_test_write(dir + "/empty.sfc", "");
    host_test_write(dir + "/packed.zip", "PK\x03\x04" + std::string(40000, '\x11'));
    host_test_write(dir + "/one.sfc", "x");
    std::filesystem::create_directories(dir + "/folder.sfc");
    for (const char* name : {"empty.sfc", "packed.zip", "one.sfc", "folder.sfc", "missing.sfc"}) {
        SCOPED_TRACE(name);
        platform_set_working_dir(dir);
        std::string err;
        EXPECT_EQ(run(&d, {"kestrava", "--config", dir + "/config.ini", "--no-launcher", dir + "/" + name}, &err), 1);
        EXPECT_NE(err.find("[Launcher] This file cannot be a ROM image; it is not run.\n"), std::string::npos) << err;
        EXPECT_EQ(host_test_read(dir + "/saves/save.srm"), save);
        EXPECT_FALSE(platform_file_exists(dir + "/saves/save.srm.bak"));
        EXPECT_EQ(host_test_read(dir + "/rom.cfg"), "/games/kestrava.sfc\n");
    }
    platform_set_working_dir(saved);
    platform_override_executable_path(nullptr);
}

// The program started in `dir` with its config.ini and `rom` on the command line, past the
// launcher: its exit status; run_with_rom ends the (child) process with it.
int start_with_rom(const GameDescriptor* d, const std::string& dir, const std::string& rom) {
    platform_set_working_dir(dir);
    platform_override_executable_path((dir + "/kestrava").c_str());
    std::string a0 = "kestrava", a1 = "--config", a2 = dir + "/config.ini", a3 = "--no-launcher", a4 = rom;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    return velkor_desktop_main(d, 5, argv);
}
[[noreturn]] void run_with_rom(const GameDescriptor* d, const std::string& dir, const std::string& rom) {
    exit(start_with_rom(d, dir, rom));
}

// The title as the default build has it: no accepted dump, so any ROM is played, unverified.
const GameDescriptor* unverified_title() {
    static const GameInfo info = {};
    static GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &info;
    d.rom_sha256 = "0000000000000000000000000000000000000000000000000000000000000000";
    d.rom_crc32 = "00000000";
    return &d;
}

// A ROM that passes the first look but that the console's loader refuses (here its header
// asks for 2 GiB of save RAM) ends the run through the fatal path without replacing rom.cfg.
[[noreturn]] void run_bad_image(const GameDescriptor* d, const std::string& dir) { run_with_rom(d, dir, dir + "/bad.sfc"); }

TEST(DesktopMain, ARomThatFailsToLoadIsNotRemembered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const GameInfo info = {};
    static GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &info;
    static std::string dir = host_test_scratch_dir("main_bad_image");
    host_test_write(dir + "/config.ini", "[Sound]\nEnableAudio = 0\n");
    host_test_write(dir + "/rom.cfg", "/games/kestrava.sfc\n");
    // A LoROM header at $7FC0 with a good checksum pair and reset vector, chips 2 (ROM and
    // battery RAM) and a save RAM size byte of 21: 1 KB << 21.
    std::string image(0x8000, '\xEA');
    char* h = &image[0x7FC0];
    memcpy(h, "BAD SRAM HEADER      ", 21);
    h[0x15] = 0x20, h[0x16] = 0x02, h[0x17] = 0x05, h[0x18] = 0x15, h[0x19] = 0x01;
    h[0x1C] = '\xFF', h[0x1D] = '\xFF', h[0x1E] = 0, h[0x1F] = 0;
    h[0x3C] = 0x00, h[0x3D] = '\x80';
    host_test_write(dir + "/bad.sfc", image);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EXIT(run_bad_image(&d, dir), testing::ExitedWithCode(1), "Error: unable to load rom");
    EXPECT_EQ(host_test_read(dir + "/rom.cfg"), "/games/kestrava.sfc\n");
}

// The default build names no accepted dump: it says so once and plays the ROM that rom.cfg
// names, with the warning, instead of refusing it and opening the file dialog again and again.
[[noreturn]] void run_placeholder(const GameDescriptor* d, const std::string& dir) {
    platform_set_working_dir(dir);
    platform_override_executable_path((dir + "/kestrava").c_str());
    std::string a0 = "kestrava", a1 = "--config", a2 = dir + "/config.ini", a3 = "--no-launcher";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    exit(velkor_desktop_main(d, 4, argv));
}

TEST(DesktopMain, WithoutAnAcceptedDumpTheRememberedRomIsPlayed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static std::string dir = host_test_scratch_dir("main_placeholder");
    host_test_write(dir + "/config.ini", "[Sound]\nEnableAudio = 0\n");
    host_test_write(dir + "/homebrew.sfc", host_test_homebrew_image(0x8000, '\x5a'));
    host_test_write(dir + "/rom.cfg", dir + "/homebrew.sfc\n");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("VELKOR_RUN_FRAMES", "1", 1);
    EXPECT_EXIT(run_placeholder(unverified_title(), dir), testing::ExitedWithCode(0),
                "\\[Launcher\\] This build carries no accepted dump of Kestrava; the chosen ROM is played unverified.\n"
                "\\[Launcher\\] Warning: continuing anyway with an unverified ROM\n");
    unsetenv("VELKOR_RUN_FRAMES");
}

// A ROM path longer than the 1023 characters a command-line path buffer holds is played as
// given, and rom.cfg remembers it whole: a cut path would name no file at the next start.
TEST(DesktopMain, ALongRomPathIsPlayedAndRememberedWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static std::string dir = host_test_scratch_dir("main_long_path");
    std::string folder = dir;
    for (int i = 0; i < 6; ++i) folder += "/" + std::string(200, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    const std::string rom = folder + "/homebrew.sfc";
    ASSERT_GT(rom.size(), 1200u);
    host_test_write(dir + "/config.ini", "[Sound]\nEnableAudio = 0\n");
    host_test_write(rom, host_test_homebrew_image(0x8000, '\x5a'));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("VELKOR_RUN_FRAMES", "1", 1);
    EXPECT_EXIT(run_with_rom(unverified_title(), dir, rom), testing::ExitedWithCode(0), "continuing anyway with an unverified ROM");
    unsetenv("VELKOR_RUN_FRAMES");
    EXPECT_EQ(host_test_read(dir + "/rom.cfg"), rom + "\n");
}

// Runs as run_with_rom does; exits 0 only when the run ended well and the rewind ring never
// reported itself on standard error.
[[noreturn]] void run_without_rewind_report(const GameDescriptor* d, const std::string& dir, const std::string& rom) {
    // The rewind ring reports itself through the log; the rest of the run is only kept quiet.
    LogCapture log;
    testing::internal::CaptureStderr();
    int code = start_with_rom(d, dir, rom);
    testing::internal::GetCapturedStderr();
    exit(code == 0 && log.text().find("[snes_rewind]") == std::string::npos ? 0 : 7);
}

// config.ini's [Rewind] keys set the rewind ring in a title whose descriptor does not show
// them in the launcher.
TEST(DesktopMain, TheRewindKeysOfConfigIniAct) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const GameDescriptor* d = unverified_title();
    ASSERT_EQ(d->rewind_settings, 0u);
    struct Row {
        const char* rewind;
        const char* said;   // what the ring reports at set-up (a regular expression)
    };
    const Row rows[] = {
        {"[Rewind]\nDepth = 20\nInterval = 3\n", "\\[snes_rewind\\] 20 snapshots every 3 frames"},
        {"", "\\[snes_rewind\\] 60 snapshots every 6 frames"},
    };
    static std::string dir = host_test_scratch_dir("main_rewind_keys");
    host_test_write(dir + "/homebrew.sfc", host_test_homebrew_image(0x8000, '\x5a'));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("VELKOR_RUN_FRAMES", "1", 1);
    unsetenv("VELKOR_REWIND");
    unsetenv("VELKOR_REWIND_DEPTH");
    unsetenv("VELKOR_REWIND_INTERVAL");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rewind);
        host_test_write(dir + "/config.ini", std::string("[Sound]\nEnableAudio = 0\n") + r.rewind);
        EXPECT_EXIT(run_with_rom(d, dir, dir + "/homebrew.sfc"), testing::ExitedWithCode(0), r.said);
    }
    // Enabled = 0 turns it off: the ring never reports.
    host_test_write(dir + "/config.ini", "[Sound]\nEnableAudio = 0\n[Rewind]\nEnabled = 0\n");
    EXPECT_EXIT(run_without_rewind_report(d, dir, dir + "/homebrew.sfc"), testing::ExitedWithCode(0), "");
    unsetenv("VELKOR_RUN_FRAMES");
}

// A saves folder that takes no file (read-only or full): the failed autosave is reported and the
// run's exit status says saves were lost.
const PlatformFileOps* g_real_ops = nullptr;
[[noreturn]] void run_with_unwritable_saves(const GameDescriptor* d, const std::string& dir, const std::string& rom) {
    static PlatformFileOps failing;
    g_real_ops = platform_file_ops();
    failing = *g_real_ops;
    failing.rename = [](const char* from, const char* to) {
        if (std::strstr(to, ".sav")) {
            errno = EROFS;
            return false;
        }
        return g_real_ops->rename(from, to);
    };
    platform_set_file_ops(&failing);
    run_with_rom(d, dir, rom);
}

TEST(DesktopMain, ALostSaveMakesTheExitStatusAFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const GameDescriptor* d = unverified_title();
    static std::string dir = host_test_scratch_dir("main_lost_save");
    host_test_write(dir + "/config.ini", "[General]\nAutosave = 1\n[Sound]\nEnableAudio = 0\n");
    host_test_write(dir + "/homebrew.sfc", host_test_homebrew_image(0x8000, '\x5a'));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("VELKOR_RUN_FRAMES", "2", 1);
    EXPECT_EXIT(run_with_unwritable_saves(d, dir, dir + "/homebrew.sfc"), testing::ExitedWithCode(1),
                "Save write error: saves/rom-homebrew-0.sav: (.|\n)*\\[saves\\] 1 save\\(s\\) could not be written");
    // The same run with a folder that takes the file ends well.
    EXPECT_EXIT(run_with_rom(d, dir, dir + "/homebrew.sfc"), testing::ExitedWithCode(0), "");
    unsetenv("VELKOR_RUN_FRAMES");
}

// The whole road: the built program plays the demo ROM under the dummy video driver and the
// disk audio driver. Two runs start at once, each in a private directory holding its own copy
// of the executable (config, keybinds and saves land beside it).
namespace demo {

using namespace demo_picture;

// The fixture's picture reader, seen as the demo picture's colour triples.
struct Ppm : HostPpm {
    Rgb at(int x, int y) const {
        const uint32_t v = HostPpm::at(x, y);
        return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
};
bool read_ppm(const std::string& text, Ppm* out) { return host_test_read_ppm(text, out); }

uint32_t crc32_update(uint32_t crc, const uint8_t* p, size_t n) {
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> cells;
        std::string line = text.substr(start, end - start);
        size_t c = 0;
        for (;;) {
            size_t comma = line.find(',', c);
            cells.push_back(line.substr(c, comma == std::string::npos ? std::string::npos : comma - c));
            if (comma == std::string::npos) break;
            c = comma + 1;
        }
        rows.push_back(cells);
        start = end + 1;
    }
    return rows;
}

}  // namespace demo

TEST(DesktopMain, HeadlessDemoRunEndToEnd) {
    using namespace demo;
    const std::string program = std::string(KESTRAVA_BINARY_DIR) + "/kestrava";
    const std::string rom = std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc";
    ASSERT_TRUE(platform_is_regular_file(program) && platform_is_regular_file(rom))
        << "the program or the demo ROM is not built";
    const int kFrames = 300;
    const int kRate = 48000;
    const char* kRuns[2] = {"main_e2e_a", "main_e2e_b"};
    std::string dirs[2];
    std::string command;
    for (int i = 0; i < 2; ++i) {
        dirs[i] = host_test_scratch_dir(kRuns[i]);
        std::filesystem::copy_file(program, dirs[i] + "/kestrava");
        std::filesystem::permissions(dirs[i] + "/kestrava", std::filesystem::perms::owner_all);
        std::filesystem::copy_file(rom, dirs[i] + "/demo.sfc");
        // A device rate well away from the S-DSP's 32 kHz: the tone reaches the file through the resampler.
        host_test_write(dirs[i] + "/config.ini", "[Sound]\nEnableAudio = 1\nAudioFreq = " + std::to_string(kRate) +
                                                     "\nAudioSamples = 1024\n");
        const std::string& d = dirs[i];
        command += "(cd '" + d + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + d +
                   "/out.raw' VELKOR_RUN_FRAMES=" + std::to_string(kFrames) + " VELKOR_SCREENSHOT='" + d +
                   "/shot.ppm' VELKOR_SCREENSHOT_FRAME=" + std::to_string(kFrames) + " VELKOR_PRESENT_LOG='" + d +
                   "/presents.csv' timeout 500 ./kestrava --no-launcher demo.sfc >out.txt 2>err.txt; echo $? >rc.txt) & ";
    }
    command += "wait";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const std::string& d : dirs) {
        ASSERT_EQ(host_test_read(d + "/rc.txt"), "0\n") << host_test_read(d + "/err.txt");
        EXPECT_NE(host_test_read(d + "/err.txt").find("exit: RUN_FRAMES reached after 300 frames"), std::string::npos);
    }

    // The picture: every pixel is the background laid out from the map, except a 16x16 block
    // where the ball covers it. The ball starts at (120, 104) and drifts one pixel to the right
    // per frame from the first NMI on, so by frame 300 it has wrapped once.
    Ppm shot;
    ASSERT_TRUE(read_ppm(host_test_read(dirs[0] + "/shot.ppm"), &shot));
    ASSERT_EQ(shot.w, 256);
    ASSERT_EQ(shot.h, 224);
    int x0 = shot.w, y0 = shot.h, x1 = -1, y1 = -1;
    for (int y = 0; y < shot.h; ++y)
        for (int x = 0; x < shot.w; ++x)
            if (!(shot.at(x, y) == background(x, y))) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    ASSERT_EQ(x1 - x0, 15) << x0 << ".." << x1;
    ASSERT_EQ(y1 - y0, 15) << y0 << ".." << y1;
    EXPECT_EQ(y0, 104);  // OAM Y 104: the sprite starts one line lower, on picture line 105
    EXPECT_GE(x0, (120 + kFrames - 60) % 256);
    EXPECT_LE(x0, (120 + kFrames - 1) % 256);
    int orange = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int index = ball_index(x, y);
            Rgb want = index ? expand(kBallPalette[index]) : background(x0 + x, y0 + y);
            orange += index == 2;
            ASSERT_EQ(shot.at(x0 + x, y0 + y), want) << "ball pixel " << x << "," << y;
        }
    EXPECT_GT(orange, 100);

    // The present log: one line per frame, the same checksums in both runs, and its last line
    // describes the screenshot (rows of B, G, R, 0 bytes; luma the mean of R, G and B).
    auto log_a = csv_rows(host_test_read(dirs[0] + "/presents.csv"));
    auto log_b = csv_rows(host_test_read(dirs[1] + "/presents.csv"));
    ASSERT_EQ(log_a.size(), static_cast<size_t>(kFrames + 1));
    ASSERT_EQ(log_b.size(), log_a.size());
    EXPECT_EQ(log_a[0], (std::vector<std::string>{"present", "frame", "alpha", "crc32", "luma"}));
    for (size_t i = 1; i < log_a.size(); ++i) {
        ASSERT_EQ(log_a[i].size(), 5u);
        EXPECT_EQ(log_a[i][1], std::to_string(i));
        EXPECT_EQ(log_a[i][3], log_b[i][3]) << "frame " << i;
    }
    uint32_t crc = 0;
    uint64_t sum = 0;
    for (int y = 0; y < shot.h; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < shot.w; ++x) {
            Rgb p = shot.at(x, y);
            row.insert(row.end(), {static_cast<uint8_t>(p.b), static_cast<uint8_t>(p.g), static_cast<uint8_t>(p.r), 0});
            sum += static_cast<uint64_t>(p.r + p.g + p.b);
        }
        crc = crc32_update(crc, row.data(), row.size());
    }
    char crc_text[16], luma_text[32];
    snprintf(crc_text, sizeof crc_text, "%08x", crc);
    snprintf(luma_text, sizeof luma_text, "%.3f", static_cast<double>(sum) / (3.0 * shot.w * shot.h));
    EXPECT_EQ(log_a.back()[3], crc_text);
    EXPECT_EQ(log_a.back()[4], luma_text);

    // The sound: 16-bit stereo at the configured rate, carrying the demo's square wave: 32
    // samples per period at a pitch of 14080 * 4096 / 32000 (integer) in 1/4096 of 32000
    // samples per second. The disk driver plays in real time: where the program fell behind
    // (a loaded machine, the sanitizer build) the device played silence, so the tone is
    // looked for in the stretches that sound, however many gaps lie between them.
    std::string raw = host_test_read(dirs[0] + "/out.raw");
    size_t frames = raw.size() / 4;
    std::vector<int> left(frames);
    for (size_t i = 0; i < frames; ++i)
        left[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[4 * i]) | (static_cast<uint8_t>(raw[4 * i + 1]) << 8));
    size_t first = 0;
    while (first < frames && left[first] == 0) ++first;
    EXPECT_GT(first, 0u) << "the device plays silence while it primes";
    // Sounding stretches: split at 16 or more zero samples; the 64-sample fades at either end
    // of a stretch (and a little more) are left out.
    const size_t kGap = 16, kEdge = 128;
    double energy = 0;
    size_t sounding = 0;
    std::vector<int> intervals;
    size_t i = first;
    while (i < frames) {
        size_t begin = i, zeros = 0, end = i;
        while (end < frames && zeros < kGap) {
            zeros = left[end] == 0 ? zeros + 1 : 0;
            ++end;
        }
        size_t stop = end - zeros;   // the stretch without its trailing zeros
        i = end;
        while (i < frames && left[i] == 0) ++i;
        if (stop < begin + 2 * kEdge + 2) continue;
        size_t last_rise = 0;
        for (size_t k = begin + kEdge; k < stop - kEdge; ++k) {
            energy += static_cast<double>(left[k]) * left[k];
            ++sounding;
            if (left[k - 1] < 0 && left[k] >= 0) {
                if (last_rise) intervals.push_back(static_cast<int>(k - last_rise));
                last_rise = k;
            }
        }
    }
    ASSERT_GT(intervals.size(), 100u) << "sounding samples: " << sounding;
    std::sort(intervals.begin(), intervals.end());
    const double pitch = 14080 * 4096 / 32000;
    const double period = kRate / (pitch * 32000.0 / 4096.0 / 32.0);
    EXPECT_NEAR(intervals[intervals.size() / 2], period, period * 0.02);
    EXPECT_GT(std::sqrt(energy / static_cast<double>(sounding)), 2000.0);
}

// Started by a relative path, the program moves to its own folder and still finds its files
// there: keybinds.ini is written beside it and read back by the next start. Where the files
// cannot be created, the start-up says so once. The demo is not the title's dump, so its
// saves are named after it.
TEST(DesktopMain, RelativeProgramPathFindsItsFilesBesideTheProgram) {
    const std::string program = std::string(KESTRAVA_BINARY_DIR) + "/kestrava";
    const std::string rom = std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc";
    ASSERT_TRUE(platform_is_regular_file(program) && platform_is_regular_file(rom))
        << "the program or the demo ROM is not built";
    const std::string root = host_test_scratch_dir("main_relative");
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::copy_file(program, root + "/bin/kestrava");
    std::filesystem::permissions(root + "/bin/kestrava", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(rom, root + "/demo.sfc");
    auto run_it = [&]() {
        const std::string command = "cd '" + root +
                                    "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELKOR_RUN_FRAMES=2 timeout 300 "
                                    "bin/kestrava --no-launcher demo.sfc >out.txt 2>err.txt; echo $? >rc.txt";
        EXPECT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(host_test_read(root + "/rc.txt"), "0\n") << host_test_read(root + "/err.txt");
        return host_test_read(root + "/out.txt") + host_test_read(root + "/err.txt");
    };
    std::string said = run_it();
    EXPECT_NE(said.find("[Keybinds] Wrote " + root + "/bin/keybinds.ini\n"), std::string::npos) << said;
    EXPECT_TRUE(platform_is_regular_file(root + "/bin/keybinds.ini"));
    EXPECT_TRUE(platform_is_regular_file(root + "/bin/config.ini"));
    EXPECT_NE(said.find("[saves] This ROM is not Kestrava's dump: its saves are kept apart, as saves/rom-demo.srm and "
                        "saves/rom-demo-N.sav\n"),
              std::string::npos)
        << said;
    said = run_it();
    EXPECT_NE(said.find("[Keybinds] Loaded " + root + "/bin/keybinds.ini\n"), std::string::npos) << said;

    // keybinds.ini is a folder, and "saves" is a file: neither can be made (as in a folder the
    // player may not write, which root here could write anyway).
    std::filesystem::remove(root + "/bin/keybinds.ini");
    std::filesystem::create_directories(root + "/bin/keybinds.ini");
    std::filesystem::remove_all(root + "/bin/saves");
    host_test_write(root + "/bin/saves", "a file where the folder would be");
    said = run_it();
    const std::string keys = "[Keybinds] Could not create " + root +
                             "/bin/keybinds.ini (Is a directory); the default keys are used and are not "
                             "saved.\n";
    const std::string saves = "[saves] Could not create the folder saves in " + root +
                              "/bin (File exists); save RAM and save states cannot be written.\n";
    ASSERT_NE(said.find(keys), std::string::npos) << said;
    EXPECT_EQ(said.find(keys, said.find(keys) + 1), std::string::npos) << "once";
    ASSERT_NE(said.find(saves), std::string::npos) << said;
    EXPECT_EQ(said.find(saves, said.find(saves) + 1), std::string::npos) << "once";
}

// Without a sound device the run ends with code 1, and says how to play without sound.
TEST(DesktopMain, WithoutASoundDeviceTheExitSaysHowToRunSilently) {
    const std::string program = std::string(KESTRAVA_BINARY_DIR) + "/kestrava";
    const std::string rom = std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc";
    ASSERT_TRUE(platform_is_regular_file(program) && platform_is_regular_file(rom))
        << "the program or the demo ROM is not built";
    const std::string dir = host_test_scratch_dir("main_no_sound");
    host_test_write(dir + "/config.ini", "[Sound]\nEnableAudio = 1\n");
    // The disk driver cannot open a file in a folder that does not exist: no device.
    const std::string command = "cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + dir +
                                "/none/out.raw' VELKOR_RUN_FRAMES=2 timeout 300 '" + program + "' --config '" + dir +
                                "/config.ini' --no-launcher '" + rom + "' >out.txt 2>err.txt; echo $? >rc.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(host_test_read(dir + "/rc.txt"), "1\n");
    // Through the log, on standard error, where the player reads it.
    const std::string out = host_test_read(dir + "/err.txt");
    EXPECT_NE(out.find("Failed to open audio device: "), std::string::npos) << out;
    EXPECT_NE(out.find("To run without sound, set EnableAudio = 0 in the [Sound] section of config.ini.\n"), std::string::npos)
        << out;
}

[[noreturn]] void run_unverified(const GameDescriptor* d, const std::string& dir) { run_with_rom(d, dir, "homebrew.sfc"); }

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
    host_test_write(dir + "/homebrew.sfc", host_test_homebrew_image(0x8000, '\x5a'));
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

// "--paused" holds the game from its first frame: no frame runs until the player unpauses, so
// only a quit (here SDL's own for a SIGTERM, sent once the loop is entered) ends the run.
[[noreturn]] void run_paused(const std::string& dir, const std::string& rom) {
    platform_set_working_dir(dir);
    platform_override_executable_path((dir + "/kestrava").c_str());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VELKOR_RUN_FRAMES", "1", 1);
    std::string log = dir + "/err.txt";
    if (!freopen(log.c_str(), "w", stderr)) exit(90);
    std::thread([log] {
        for (;;) {
            if (host_test_read(log).find("entering main loop") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(getpid(), SIGTERM);
    }).detach();
    static const GameInfo info = {};
    static GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &info;
    std::string a0 = "kestrava", a1 = "--config", a2 = dir + "/config.ini", a3 = "--paused", a4 = rom;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    int code = velkor_desktop_main(&d, 5, argv);
    fflush(stderr);
    exit(code);
}

TEST(DesktopMain, PausedStartsWithTheGameHeld) {
    const std::string rom = std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc";
    if (!platform_is_regular_file(rom)) GTEST_SKIP() << "the demo ROM is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = host_test_scratch_dir("main_paused");
    host_test_write(dir + "/config.ini", "[Sound]\nEnableAudio = 0\n");
    std::string saved = platform_working_dir();
    EXPECT_EXIT(run_paused(dir, rom), testing::ExitedWithCode(0), "");
    platform_set_working_dir(saved);
    std::string said = host_test_read(dir + "/err.txt");
    EXPECT_EQ(said.find("launcher: opening GUI"), std::string::npos) << said;
    EXPECT_NE(said.find("exit: SDL_QUIT event after 0 frames"), std::string::npos) << said;
}
