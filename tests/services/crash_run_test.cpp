// The post-mortem report of the built program, run headless: every way a run can end leaves
// "last_run_report.json"; a crash also leaves the report's time-stamped copy and a crash dump
// whose frames the dump reader prints, and ends with the signal's usual status.
//
// The sanitizer build catches SIGSEGV itself unless told not to; these runs tell it
// (handle_segv=0 and its companions in ASAN_OPTIONS), so the program's own handlers report
// there as well.
#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace
