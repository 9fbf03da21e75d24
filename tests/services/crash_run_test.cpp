// The post-mortem report of the built program, run headless: every way a run can end leaves
// "last_run_report.json"; a crash also leaves the report's time-stamped copy and a crash dump
// whose frames the dump reader prints, and ends with the signal's usual status.
//
// The sanitizer build catches SIGSEGV itself unless told not to; these runs tell it
// (handle_segv=0 and its companions in ASAN_OPTIONS), so the program's own handlers report
// there as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/platform.h"

using nlohmann::json;

namespace {

std::string program() { return std::string(KESTRAVA_BINARY_DIR) + "/kestrava"; }
std::string reader() { return std::string(KESTRAVA_BINARY_DIR) + "/tools/crash_dump_read"; }
std::string rom() { return std::string(KESTRAVA_ROM_DIR) + "/demo.sfc"; }

std::string read_text(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) return "";
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> files_starting(const std::string& dir, const char* prefix) {
    std::vector<PlatformDirEntry> entries;
    platform_list_dir(dir, &entries);
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (e.name.rfind(prefix, 0) == 0) out.push_back(dir + "/" + e.name);
    return out;
}

struct RunCase {
    const char* name;
    const char* crash_test;   // VELKOR_CRASH_TEST, or null
    int frames;               // VELKOR_RUN_FRAMES: ends a run whose drill did not fire
    int status;               // the shell's status: 128 + signal for a death by signal
    const char* reason;
    bool crash;               // a dump is left, and "seh" is filled
    bool copy;                // the report's time-stamped copy is left
    const char* frame_name;   // a function the dump's frames must name
};

const RunCase kRuns[] = {
    {"normal_exit", nullptr, 5, 0, "atexit", false, false, nullptr},
    {"access_fault", "1", 600, 139, "seh", true, true, "platform_crash_drill_access_fault"},
    {"stack_overflow", "stack", 600, 139, "seh", true, true, "platform_crash_drill_recurse"},
    {"fatal_error", "die", 600, 1, "atexit", false, true, nullptr},
};

class CrashRun : public testing::TestWithParam<RunCase> {};

TEST_P(CrashRun, LeavesTheReportsOfItsEnd) {
    const RunCase& c = GetParam();
    ASSERT_TRUE(platform_is_regular_file(program())) << "the kestrava executable is not built";
    ASSERT_TRUE(platform_is_regular_file(rom())) << rom();
    const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/crash_tests/" + c.name;
    platform_remove_tree(dir);
    ASSERT_TRUE(platform_make_dirs(dir));
    const std::string config = "[General]\n";
    ASSERT_TRUE(platform_write_file_atomic(dir + "/config.ini", config.data(), config.size()));

    const char* asan = platform_getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan ? asan : "") +
                               ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
    std::string command = "cd '" + dir + "' && ulimit -c 0; ASAN_OPTIONS='" + asan_options +
                          "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELKOR_RUN_FRAMES=" + std::to_string(c.frames);
    if (c.crash_test) command += std::string(" VELKOR_CRASH_TEST=") + c.crash_test;
    command += " timeout 120 '" + program() + "' --config '" + dir + "/config.ini' --no-launcher '" + rom() + "' >'" +
               dir + "/out.txt' 2>'" + dir + "/err.txt'; echo $? >'" + dir + "/rc.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string err = read_text(dir + "/err.txt");
    ASSERT_EQ(std::atoi(read_text(dir + "/rc.txt").c_str()), c.status) << err;

    json report = json::parse(read_text(dir + "/last_run_report.json"));
    EXPECT_EQ(report["reason"], c.reason);
    EXPECT_EQ(report["build"]["game"], "Kestrava");
    EXPECT_FALSE(report["threads"].empty());
    EXPECT_EQ(report["sdl"]["video_driver"].is_string(), true);

    std::vector<std::string> copies = files_starting(dir, "crash_report_");
    EXPECT_EQ(copies.size(), c.copy ? 1u : 0u);
    if (!copies.empty()) {
        EXPECT_EQ(read_text(copies[0]), read_text(dir + "/last_run_report.json"));
    }
    std::vector<std::string> dumps = files_starting(dir, "crash_minidump_");
    EXPECT_EQ(dumps.size(), c.crash ? 1u : 0u);

    if (c.crash) {
        const json& seh = report["seh"];
        EXPECT_EQ(seh["code"], 11);   // SIGSEGV
        EXPECT_EQ(seh["access"], "write");
        EXPECT_NE(seh["fault_addr"].get<uint64_t>(), 0u);
        EXPECT_NE(err.find("*** SEH CRASH code=0x0000000B"), std::string::npos) << err;
        EXPECT_NE(err.find("    access violation: write at 0x"), std::string::npos) << err;
        EXPECT_NE(err.find("[post_mortem] crash report preserved: ./crash_report_"), std::string::npos) << err;
        // The crashing thread's frames name the faulting function, in the report and the dump.
        bool in_report = false;
        for (const json& t : report["threads"])
            for (const json& f : t["frames"])
                if (f["name"].get<std::string>().find(c.frame_name) != std::string::npos) in_report = true;
        EXPECT_TRUE(in_report) << c.frame_name;
        if (!dumps.empty()) {
            if (!platform_is_regular_file(reader())) GTEST_FAIL() << "the dump reader is not built: " << reader();
            std::string printed;
            ASSERT_EQ(platform_run_process({reader(), dumps[0]}, &printed), 0);
            EXPECT_NE(printed.find("reason: seh"), std::string::npos) << printed;
            EXPECT_NE(printed.find("signal 11"), std::string::npos) << printed;
            EXPECT_NE(printed.find("access: write"), std::string::npos) << printed;
            std::string frames = printed.substr(printed.find("frames:"));
            EXPECT_NE(frames.find(std::string(c.frame_name) + "("), std::string::npos) << printed;
        }
    } else {
        EXPECT_TRUE(report["seh"].is_null());
    }
    if (std::string(c.name) == "fatal_error") {
        EXPECT_EQ(report["fatal"], "VELKOR_CRASH_TEST=die drill");
    } else {
        EXPECT_FALSE(report.contains("fatal"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, CrashRun, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Runs the program headless in `dir` with the arguments (a shell fragment); the exit status.
int run_in(const std::string& dir, const std::string& arguments, const char* crash_test = nullptr, int frames = 5) {
    const char* asan = platform_getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan ? asan : "") +
                               ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
    std::string command = "cd '" + dir + "' && ulimit -c 0; ASAN_OPTIONS='" + asan_options +
                          "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELKOR_RUN_FRAMES=" + std::to_string(frames);
    if (crash_test) command += std::string(" VELKOR_CRASH_TEST=") + crash_test;
    command += " timeout 120 '" + program() + "' " + arguments + " >'" + dir + "/out.txt' 2>'" + dir +
               "/err.txt'; echo $? >'" + dir + "/rc.txt'";
    if (std::system(command.c_str()) != 0) return -1;
    return std::atoi(read_text(dir + "/rc.txt").c_str());
}

std::string fresh_dir(const char* name) {
    const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/crash_tests/" + name;
    platform_remove_tree(dir);
    platform_make_dirs(dir);
    const std::string config = "[General]\n";
    platform_write_file_atomic(dir + "/config.ini", config.data(), config.size());
    return dir;
}

// A refusal is not a crash: a refused ROM, a command-line error and --help end without a run,
// and leave neither the exit report nor a copy of it.
TEST(CrashRunRefusals, ARefusedStartLeavesNoReport) {
    ASSERT_TRUE(platform_is_regular_file(program())) << "the kestrava executable is not built";
    struct Case {
        const char* name;
        std::string arguments;   // after --config
        int status;
    };
    const Case cases[] = {
        {"refused_rom", "--no-launcher not_a_rom.sfc", 1},
        {"missing_rom", "--no-launcher no_such_rom.sfc", 1},
        {"bad_option", "--no-such-option", 2},
        {"help", "--help", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = fresh_dir(c.name);
        const std::string junk(4096, 'j');
        ASSERT_TRUE(platform_write_file_atomic(dir + "/not_a_rom.sfc", junk.data(), junk.size()));
        EXPECT_EQ(run_in(dir, "--config '" + dir + "/config.ini' " + c.arguments), c.status) << read_text(dir + "/err.txt");
        EXPECT_FALSE(platform_file_exists(dir + "/last_run_report.json"));
        EXPECT_TRUE(files_starting(dir, "crash_report_").empty());
        EXPECT_TRUE(files_starting(dir, "crash_minidump_").empty());
    }
}

// The exit report, its copy and the dump are new files: links planted at their names (for the
// copy and the dump, at the names of the coming minute's stamps) are not written through, and
// the files they name keep their bytes. The copy and the dump take the next free name (a run
// slower than the minute only meets no planted name).
TEST(CrashRunRefusals, NoReportIsWrittenThroughALink) {
    ASSERT_TRUE(platform_is_regular_file(program())) << "the kestrava executable is not built";
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard links" : "symbolic links");
        const std::string dir = fresh_dir(hard ? "planted_hard" : "planted_symbolic");
        const std::string victim = dir + "/victim.txt";
        ASSERT_TRUE(platform_write_file_atomic(victim, "keep", 4));
        auto plant = [&](const std::string& name) {
            const std::string path = dir + "/" + name;
            const std::string command =
                std::string(hard ? "ln '" : "ln -s '") + victim + "' '" + path + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << name;
        };
        plant("last_run_report.json");
        const int64_t now = platform_unix_seconds();
        for (int64_t t = now; t < now + 60; ++t) {
            char text[32];
            const time_t when = static_cast<time_t>(t);
            std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", std::gmtime(&when));
            plant(std::string("crash_report_") + text + ".json");
            plant(std::string("crash_minidump_") + text + ".dmp");
        }
        EXPECT_EQ(run_in(dir, "--config '" + dir + "/config.ini' --no-launcher '" + rom() + "'", "1", 600), 139)
            << read_text(dir + "/err.txt");
        EXPECT_EQ(read_text(victim), "keep");
        EXPECT_FALSE(platform_is_symlink(dir + "/last_run_report.json"));
        json report = json::parse(read_text(dir + "/last_run_report.json"));
        EXPECT_EQ(report["reason"], "seh");
        // One copy and one dump of this crash beside the planted names.
        std::vector<std::string> copies, dumps;
        for (const std::string& f : files_starting(dir, "crash_report_"))
            if (!platform_is_symlink(f) && read_text(f) != "keep") copies.push_back(f);
        for (const std::string& f : files_starting(dir, "crash_minidump_"))
            if (!platform_is_symlink(f) && read_text(f) != "keep") dumps.push_back(f);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(dumps.size(), 1u);
        EXPECT_EQ(read_text(copies[0]), read_text(dir + "/last_run_report.json"));
    }
}

}  // namespace
