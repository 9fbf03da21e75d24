// The code-generation driver against a project tree made here: a fake generator (a Python
// script kept in this file), a fake toolchain pack whose tools are shell scripts, archives and
// release files served from a local folder through curl's file:// addresses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/codegen.h"
#include "host/host_config.h"
#include "host/host_relaunch.h"
#include "host/toolchain.h"
#include "host/host_run.h"
#include "launcher/launcher_records.h"
#include "platform/platform.h"
#include "base/hash.h"
#include "support/host_fixture.h"

namespace {

// The generator: prints its arguments to args.txt, then the lines of the file its FAKE_LINES
// variable names, and exits with FAKE_EXIT.
const char* const kGenerator =
    "import os, sys\n"
    "open(os.path.join(os.getcwd(), 'args.txt'), 'w').write('\\n'.join(sys.argv[1:]))\n"
    "lines = os.environ.get('FAKE_LINES')\n"
    "if lines:\n"
    "    sys.stdout.write(open(lines).read())\n"
    "sys.exit(int(os.environ.get('FAKE_EXIT', '0')))\n";

// Writes a script and sets its execute bits; without them the system would refuse to start it as a
// program.
void executable(const std::string& path, const std::string& text) {
    host_test_write(path, text);
    chmod(path.c_str(), 0755);
}

// A pack: bin/cmake and bin/clang that log their arguments, a Python that is the system's.
void make_pack(const std::string& pack) {
    std::filesystem::create_directories(pack + "/bin");
    std::filesystem::create_directories(pack + "/python/bin");
    // Each call appends one line of arguments to cmake.log in the pack's root. In a configure
    // call, "-S source -B build", the fourth argument is the build folder, where the script leaves
    // a CMakeCache.txt as a real configure would. Each call also prints "built", which the rebuild
    // test later looks for in the log.
    executable(pack + "/bin/cmake",
               "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/../cmake.log\"\n"
               "case \"$1\" in -S) mkdir -p \"$4\" && touch \"$4/CMakeCache.txt\";; esac\necho built\n");
    executable(pack + "/bin/clang", "#!/bin/sh\nexit 0\n");
    // The wrapper hands over to the system's Python with its arguments unchanged, so the fake
    // generator really runs although the pack holds no interpreter of its own.
    std::string python = platform_find_program_path("python3");
    executable(pack + "/python/bin/python3", "#!/bin/sh\nexec '" + python + "' \"$@\"\n");
}

// Keeps the progress calls in order. The recorder is static so that it fits a plain function
// pointer, and finds its object through the user pointer. A null text is stored as "(none)", since
// a std::string must not be built from null.
struct Progress {
    std::vector<std::pair<float, std::string>> calls;
    static void record(void* user, float fraction, const char* text) {
        static_cast<Progress*>(user)->calls.emplace_back(fraction, text ? text : "(none)");
    }
};

// Gives each test its own scratch project, with the pack beside the generator and the working
// directory two folders below the root, so the tree has to be found by climbing. Working
// directory, PATH and program path belong to the whole process, so TearDown puts them back for the
// tests that follow.
struct CodegenTest : testing::Test {
    std::string dir, root, saved_cwd, saved_path;
    LauncherGameInfo info{};
    void SetUp() override {
        dir = host_test_scratch_dir((std::string("codegen_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        root = dir + "/project";
        std::filesystem::create_directories(root + "/velkor");
        std::filesystem::create_directories(root + "/recomp");
        std::filesystem::create_directories(root + "/work/deeper");
        host_test_write(root + "/velkor/velkor_cli.py", kGenerator);
        host_test_write(root + "/recomp/bank00.cfg", "");
        make_pack(root + "/toolchain");
        saved_cwd = platform_working_dir();
        saved_path = platform_getenv("PATH") ? platform_getenv("PATH") : "";
        platform_set_working_dir(root + "/work/deeper");
        // This program path lies beside the project, not inside it, so none of its parent folders
        // is the project root.
        platform_override_executable_path((dir + "/bin/kestrava").c_str());
        // Values from the developer's own shell would otherwise steer the search for the tree or
        // the pack, or change how the fake generator ends.
        for (const char* v : {"VELKOR_PROJECT_ROOT", "VELKOR_BUILD_DIR", "VELKOR_FORCE_SETUP", "OMBRIVAN_TOOLCHAIN_DIR",
                              "FAKE_EXIT", "FAKE_LINES"})
            platform_unsetenv(v);
        // Keeps downloaded packs inside the scratch folder, and a pack already in the user's real
        // cache out of the tests.
        platform_setenv("OMBRIVAN_TOOLCHAIN_CACHE", (dir + "/cache").c_str());
        host_run_reset();
    }
    void TearDown() override {
        host_run_reset();
        toolchain_set_release(nullptr);
        platform_set_working_dir(saved_cwd);
        platform_setenv("PATH", saved_path.c_str());
        platform_override_executable_path(nullptr);
        // CC is among the variables that attaching sets for the pack; left in place, it would
        // point later tests at a compiler in this test's scratch folder.
        for (const char* v : {"OMBRIVAN_TOOLCHAIN_CACHE", "OMBRIVAN_TOOLCHAIN_DIR", "CC", "CXX", "PYTHONNOUSERSITE",
                              "FAKE_EXIT", "FAKE_LINES", "VELKOR_FORCE_SETUP"})
            platform_unsetenv(v);
    }
    // Runs one generate job with chosen output and exit code. Both reach the fake generator
    // through the environment, which the child process inherits. The return value is the job's
    // own, 1 or 0, and its message goes to error in either case. Standard error is captured only
    // to keep the test output quiet.
    int generate(const std::string& lines, int exit_code, Progress* progress, std::string* error) {
        host_test_write(dir + "/lines.txt", lines);
        platform_setenv("FAKE_LINES", (dir + "/lines.txt").c_str());
        platform_setenv("FAKE_EXIT", std::to_string(exit_code).c_str());
        char result[256] = "", message[1024] = "";
        testing::internal::CaptureStderr();
        int ok = codegen_job_generate("/games/kestrava.sfc", result, sizeof result, message, sizeof message,
                                      Progress::record, progress);
        testing::internal::GetCapturedStderr();
        *error = message;
        return ok;
    }
};

}  // namespace

TEST_F(CodegenTest, AttachFindsTheTreeAndFillsTheStep) {
    codegen_attach(&info, "Kestrava");
    ASSERT_TRUE(codegen_configured());
    EXPECT_EQ(info.setup_present, 1);
    // The launcher reaches the driver only through these function pointers, so the test compares
    // them with the real functions instead of calling them.
    EXPECT_EQ(info.generate_job, codegen_job_generate);
    EXPECT_EQ(info.rebuild_job, codegen_job_rebuild);
    EXPECT_EQ(info.toolchain_available, toolchain_available);
    EXPECT_EQ(info.toolchain_ensure_job, toolchain_ensure);
    EXPECT_EQ(info.update_check_job, toolchain_update_available);
    EXPECT_STREQ(info.setup_button_label, "Generate & rebuild…");
    EXPECT_EQ(info.setup_flag_c, 1);
    EXPECT_EQ(info.rebuild_flag_a, 1);
    EXPECT_EQ(info.setup_needed, 1) << "no generated sources yet";
    // The pack beside the project was found and exported.
    EXPECT_STREQ(toolchain_pack_dir(), (root + "/toolchain").c_str());
    EXPECT_STREQ(toolchain_cmake_path(), (root + "/toolchain/bin/cmake").c_str());
    std::string path = platform_getenv("PATH");
    // The pack's folders must stand at the very front of PATH, or a tool of the same name
    // installed on the system would be found first.
    EXPECT_EQ(path.rfind(root + "/toolchain/python:" + root + "/toolchain/python/bin:" + root + "/toolchain/bin:", 0), 0u)
        << path;
    EXPECT_STREQ(platform_getenv("CC"), (root + "/toolchain/bin/clang").c_str());

    std::filesystem::create_directories(root + "/src/gen");
    // Once this generated source exists the step is no longer needed, so in the rows below only
    // the variable can ask for it.
    host_test_write(root + "/src/gen/dispatch_v2.c", "");
    struct Force {
        const char* value;
        int needed;
    };
    // The first character decides: unset, empty or starting with 0 does not force the step, so
    // "0yes" counts as off, while "1" and "yes" turn it on.
    for (Force f : {Force{nullptr, 0}, Force{"", 0}, Force{"0", 0}, Force{"0yes", 0}, Force{"1", 1}, Force{"yes", 1}}) {
        SCOPED_TRACE(f.value ? f.value : "(unset)");
        if (f.value) platform_setenv("VELKOR_FORCE_SETUP", f.value);
        else platform_unsetenv("VELKOR_FORCE_SETUP");
        // Starting from an empty record keeps the answer of the row before from passing for this
        // one.
        info = LauncherGameInfo{};
        codegen_attach(&info, "Kestrava");
        EXPECT_EQ(info.setup_needed, f.needed);
        EXPECT_EQ(info.setup_needed_b, f.needed);
    }
}

TEST_F(CodegenTest, NoTreeLeavesTheStepEmpty) {
    // Nine folders down: the climb of eight from the working directory does not reach the root.
    std::string deep = root + "/work/deeper/a/b/c/d/e/f/g";
    std::filesystem::create_directories(deep);
    platform_set_working_dir(deep);
    codegen_attach(&info, "Kestrava");
    EXPECT_FALSE(codegen_configured());
    LauncherGameInfo empty{};
    // Compares the whole record byte by byte: without a tree, attaching must not fill in even one
    // field, or the launcher could show half a step.
    EXPECT_EQ(std::memcmp(&info, &empty, sizeof info), 0);
    // The variable's folder wins when it is a real tree.
    platform_setenv("VELKOR_PROJECT_ROOT", root.c_str());
    codegen_attach(&info, "Kestrava");
    EXPECT_TRUE(codegen_configured());
    platform_unsetenv("VELKOR_PROJECT_ROOT");
    // The project's own source tree holds no generator marker files.
    host_run_reset();
    // Both starting points, working directory and program path, now lie in the real source tree,
    // so the scratch project cannot be found by way of either.
    platform_set_working_dir(KESTRAVA_SOURCE_DIR);
    platform_override_executable_path((std::string(KESTRAVA_SOURCE_DIR) + "/kestrava").c_str());
    info = LauncherGameInfo{};
    codegen_attach(&info, "Kestrava");
    EXPECT_FALSE(codegen_configured()) << "a marker file in the repository would offer the developer's step to players";
}

TEST_F(CodegenTest, TheGeneratorsLinesReachTheProgress) {
    codegen_attach(&info, "Kestrava");
    ASSERT_TRUE(codegen_configured());
    Progress progress;
    std::string error;
    // The lines cover the forms the reader must accept: a blank before the number, a carriage
    // return before the line feed, and a last line without a line feed. An empty message falls
    // back to the phase name, and with both empty the text is null. The unknown event and the
    // plain line cause no call.
    const std::string lines =
        "{\"event\":\"phase\",\"phase\":\"scan\",\"message\":\"\",\"pct\": 0.5}\n"
        "{\"event\":\"phase\",\"phase\":\"emit\",\"message\":\"Writing C\",\"pct\":0.75}\r\n"
        "{\"event\":\"phase\",\"phase\":\"\",\"message\":\"\"}\n"
        "{\"event\":\"log\",\"message\":\"bank 00 done\"}\n"
        "{\"event\":\"error\",\"message\":\"tab\\there \\u0041\\u00e9\"}\n"
        "{\"event\":\"other\",\"message\":\"ignored\"}\n"
        "a plain line\n"
        // A fraction that is no number the bar can show is left unknown.
        "{\"event\":\"phase\",\"phase\":\"huge\",\"pct\":1e999}\n"
        "{\"event\":\"phase\",\"phase\":\"nan\",\"pct\":nan}\n"
        "{\"event\":\"phase\",\"phase\":\"last\",\"pct\":1}";   // no line feed at the end
    ASSERT_EQ(generate(lines, 0, &progress, &error), 1) << error;
    std::vector<std::pair<float, std::string>> want = {
        {0.02f, "Starting velkor generate…"},
        {0.5f, "scan"},
        {0.75f, "Writing C"},
        {-1.0f, "(none)"},
        {-1.0f, "bank 00 done"},
        {-1.0f, "tab\there A?"},
        {-1.0f, "huge"},
        {-1.0f, "nan"},
        {1.0f, "last"},
        {1.0f, "Generate complete"},
    };
    // Comparing floats for equality works here because 0.5, 0.75, 1 and -1 are exact in binary and
    // 0.02f is the same constant on both sides.
    EXPECT_EQ(progress.calls, want);
    // The command line, one argument each, run in the project root.
    std::string args = host_test_read(root + "/args.txt");
    // The generator writes args.txt into its current folder, so finding it in the root also proves
    // where it ran. The relative paths recomp and src/gen depend on that.
    EXPECT_EQ(args, "generate\n--project-root\n" + root +
                        "\n--rom\n/games/kestrava.sfc\n--cfg-dir\nrecomp\n--out-dir\nsrc/gen\n--funcs-h\nrecomp/funcs.h\n"
                        "--cfg-roots\n--json-progress");
    EXPECT_NE(host_test_read(root + "/build/velkor_rebuild.log").find("==== velkor generate ===="), std::string::npos);
}

TEST_F(CodegenTest, FailuresAndTheErrorLinesKept) {
    codegen_attach(&info, "Kestrava");
    Progress progress;
    std::string error;
    // Exit code 3 has a fixed message of its own, which replaces whatever the generator printed.
    EXPECT_EQ(generate("error: whatever it printed\n", 3, &progress, &error), 0);
    EXPECT_EQ(error, "ROM verification failed (wrong dump).");

    std::string lines;
    // Eight matching lines go in and the list holds six, so the oldest two fall out and steps 3 to
    // 8 remain. The line about dirty files is not kept as an error, but it brings the hint checked
    // below.
    for (int i = 1; i <= 8; ++i) lines += "step " + std::to_string(i) + ": error in bank\n";
    lines += "all fine here\nfiles still dirty after 100 tries\n";
    EXPECT_EQ(generate(lines, 2, &progress, &error), 0);
    std::vector<std::string> kept = codegen_error_lines();
    ASSERT_EQ(kept.size(), 6u);
    EXPECT_EQ(kept.front(), "step 3: error in bank");
    EXPECT_EQ(kept.back(), "step 8: error in bank");
    EXPECT_EQ(error.rfind("velkor generate failed (exit 2).\n", 0), 0u) << error;
    EXPECT_NE(error.find(codegen_hint()), std::string::npos) << "the future-dated files hint";
    // The message quotes only the last two kept lines, with step 8 before step 7, so the latest
    // failure is read first.
    EXPECT_LT(error.find("step 8: error in bank"), error.find("step 7: error in bank")) << "newest first";
    EXPECT_EQ(error.find("step 6:"), std::string::npos) << "two lines only";
    EXPECT_NE(error.find("\nLog: " + root + "/build/velkor_rebuild.log"), std::string::npos) << error;

    // Not configured, or no ROM: the job says so and starts nothing.
    char message[256];
    // Here the driver is still configured, so the empty ROM path alone stops the job. The result
    // buffer and the progress function are null, which the job has to accept.
    EXPECT_EQ(codegen_job_generate("", nullptr, 0, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "No ROM selected.");
    // The reset drops the attached project, so even with a ROM named the job now refuses.
    host_run_reset();
    EXPECT_EQ(codegen_job_generate("x.sfc", nullptr, 0, message, sizeof message, nullptr, nullptr), 0);
    EXPECT_STREQ(message, "Local codegen tools are not available.");
}

TEST(Codegen, VersionsAndJsonStrings) {
    struct Version {
        const char* current;
        const char* latest;
        int newer;
    };
    // Parts are compared as numbers: 10 is more than 2, so 1.10 is newer than v1.2, though as text
    // it would sort before it. A leading v or V is skipped, and a missing part counts as zero, so
    // 1.2.0 and 1.2 are equal. An empty latest version is not newer than anything.
    const Version versions[] = {
        {"v1.2", "1.10", 1}, {"1.2.0", "1.2", 0}, {"1.2", "1.2.1", 1}, {"1.2", "1.2", 0}, {"V2.0", "v1.9.9", 0},
        {"1.9", "2", 1},     {"", "1", 1},        {"1", "", 0},        {"1.x", "1.5", 0},
    };
    for (const Version& v : versions)
        EXPECT_EQ(toolchain_version_newer(v.current, v.latest), v.newer) << v.current << " vs " << v.latest;

    struct Json {
        const char* json;
        const char* key;
        const char* want;
        bool found;
    };
    const Json rows[] = {
        {"{\"tag_name\":\"v1.4.2\",\"x\":1}", "tag_name", "v1.4.2", true},
        {"{\"tag_name\": \"v1\"}", "tag_name", "", false},   // a blank after the colon is not the form
        {"{\"m\":\"a\\\"b\\\\c\\/d\\n\"}", "m", "a\"b\\c/d\n", true},
        {"{\"m\":\"\\u0041\\u0007\\uZZ12\"}", "m", "A??ZZ12", true},
        {"{\"m\":\"\"}", "m", "", false},
        {"{\"other\":\"x\"}", "m", "", false},
    };
    for (const Json& r : rows) {
        // Filled beforehand so that the rows with found false prove that a failed lookup empties
        // the buffer and does not leave old text in it.
        char out[64] = "junk";
        EXPECT_EQ(codegen_json_get_string(r.json, r.key, out, sizeof out), r.found) << r.json;
        EXPECT_STREQ(out, r.want) << r.json;
    }
    // Room for three characters and the closing null: a longer value is cut to "abc" and still
    // reported as found.
    char small[4];
    EXPECT_TRUE(codegen_json_get_string("{\"k\":\"abcdef\"}", "k", small, sizeof small));
    EXPECT_STREQ(small, "abc");
}

namespace {

// Writes each byte as two lowercase hex digits, high half first, so 0x3f becomes "3f" and the 32
// bytes make 64 characters.
std::string sha256_hex_of(const std::string& bytes) {
    uint8_t digest[32];
    sha256_digest(bytes.data(), bytes.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) hex += {kHex[b >> 4], kHex[b & 15]};
    return hex;
}

}  // namespace

// The pack from a local release folder: the built-in digest decides, the archive is unpacked
// into the cache and the tools are found there; the update check reads the release file.
TEST_F(CodegenTest, TheToolchainFromALocalRelease) {
    // No pack anywhere (the one beside the project is moved out of reach), and a PATH with the
    // archive tools but no cmake.
    std::filesystem::rename(root + "/toolchain", dir + "/staging");
    std::filesystem::create_directories(dir + "/sysbin");
    // Links only the tools needed for download and unpacking into an otherwise empty folder. A
    // system cmake is then out of sight, while a tool this machine lacks is passed over.
    for (const char* tool : {"sh", "tar", "gzip", "curl", "unzip", "dirname", "mkdir", "touch"}) {
        std::string found = platform_find_program_path(tool);
        if (!found.empty()) std::filesystem::create_symlink(found, dir + "/sysbin/" + tool);
    }
    platform_setenv("PATH", (dir + "/sysbin").c_str());
    char error[512] = "";
    // The first argument picks the source. With 0 nothing is downloaded and a missing pack is an
    // error; further down, 1 fetches the release and 2 unpacks an archive given by path.
    EXPECT_EQ(toolchain_ensure(0, nullptr, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_NE(std::string(error).find("No portable toolchain found"), std::string::npos) << error;

    std::string server = dir + "/server";
    std::filesystem::create_directories(server + "/releases/download/v1.3.0");
    std::string archive = server + "/releases/download/v1.3.0/pack.tar.gz";
    // The pack names itself v1.2 although its release tag is v1.3.0. The update check below
    // reports v1.2, which shows that the installed version comes from this file and not from the
    // tag.
    host_test_write(dir + "/staging/ombrivan-toolchain.json", "{\"version\":\"v1.2\"}");
    // Packing "." from inside the staging folder puts bin and python at the top of the archive,
    // with no enclosing folder.
    ASSERT_EQ(platform_run_process({"tar", "-czf", archive, "-C", dir + "/staging", "."}, nullptr), 0);
    std::string bytes = host_test_read(archive);
    std::string good = sha256_hex_of(bytes);
    std::string bad = good;
    // Changes one hex digit, so the digest keeps its length and alphabet and can fail only in the
    // comparison.
    bad[0] = bad[0] == '0' ? '1' : '0';

    std::string base = "file://" + server;
    ToolchainRelease wrong = {base.c_str(), base.c_str(), "v1.3.0", "pack.tar.gz", bad.c_str()};
    toolchain_set_release(&wrong);
    Progress progress;
    EXPECT_EQ(toolchain_ensure(1, nullptr, error, sizeof error, Progress::record, &progress), 0);
    EXPECT_NE(std::string(error).find("SHA-256 mismatch"), std::string::npos) << error;
    EXPECT_FALSE(platform_file_exists(dir + "/cache/dl/pack.tar.gz")) << "a refused download is deleted";
    // The refusal comes before anything is installed: no pack appears in the cache, so the next
    // attempt starts clean.
    EXPECT_FALSE(platform_file_exists(dir + "/cache/latest"));

    ToolchainRelease right = {base.c_str(), base.c_str(), "v1.3.0", "pack.tar.gz", good.c_str()};
    toolchain_set_release(&right);
    // Drops the calls of the refused attempt, so the last entry checked below belongs to this run.
    progress.calls.clear();
    ASSERT_EQ(toolchain_ensure(1, nullptr, error, sizeof error, Progress::record, &progress), 1) << error;
    EXPECT_STREQ(toolchain_pack_dir(), (dir + "/cache/latest").c_str());
    EXPECT_FALSE(platform_file_exists(dir + "/cache/dl/pack.tar.gz"));
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.back(), (std::pair<float, std::string>{1.0f, "Toolchain ready"}));

    // The release file offers 1.10 against the installed 1.2.
    std::filesystem::create_directories(server + "/releases");
    // The tag is deliberately not the first key, and 1.10 against 1.2 again needs a comparison by
    // number.
    host_test_write(server + "/releases/latest", "{\"url\":\"x\",\"tag_name\":\"v1.10\"}");
    char current[32], latest[32];
    EXPECT_EQ(toolchain_update_available(current, sizeof current, latest, sizeof latest), 1);
    EXPECT_STREQ(current, "v1.2");
    EXPECT_STREQ(latest, "v1.10");
    host_test_write(server + "/releases/latest", "{\"tag_name\":\"1.2\"}");
    EXPECT_EQ(toolchain_update_available(current, sizeof current, latest, sizeof latest), 0);
    std::filesystem::remove(server + "/releases/latest");
    // An update check that cannot read the release answers "no update", the same as for an equal
    // version, and not an error.
    EXPECT_EQ(toolchain_update_available(current, sizeof current, latest, sizeof latest), 0) << "no release file";

    // An archive the player picked, without a pack in it.
    std::filesystem::create_directories(dir + "/empty");
    // The archive itself is sound and unpacks; only the search for the tools inside it can fail.
    host_test_write(dir + "/empty/readme.txt", "");
    ASSERT_EQ(platform_run_process({"tar", "-czf", dir + "/empty.tar.gz", "-C", dir + "/empty", "."}, nullptr), 0);
    EXPECT_EQ(toolchain_ensure(2, (dir + "/empty.tar.gz").c_str(), error, sizeof error, nullptr, nullptr), 0);
    EXPECT_NE(std::string(error).find("no bin/cmake"), std::string::npos) << error;
}

// The deferred rebuild: a shell script that waits for the program, configures and builds with
// the pack's cmake, logs, and starts the program with "--launcher". Values with quotes and
// dollars stay plain text.
TEST_F(CodegenTest, TheDeferredRebuildScript) {
    // The title holds a single quote, a command substitution and double quotes. It ends up in the
    // generated script, where wrong quoting would either break the syntax or create a file named
    // pwned.
    codegen_attach(&info, "Kes'trava $(touch pwned) \"x\"");
    char result[1024] = "", error[512] = "";
    Progress progress;
    // A rebuild needs no ROM, so null is passed. On success the result buffer carries the path of
    // the script that was written, not yet run.
    ASSERT_EQ(codegen_job_rebuild(nullptr, result, sizeof result, error, sizeof error, Progress::record, &progress), 1)
        << error;
    ASSERT_TRUE(codegen_rebuild_scheduled());
    std::string script = result;
    EXPECT_EQ(script, root + "/build/recomp_deferred_rebuild.sh");
    std::vector<std::string> argv;
    std::string folder;
    ASSERT_TRUE(codegen_exit_command(&argv, &folder));
    EXPECT_EQ(argv, (std::vector<std::string>{"sh", script}));
    EXPECT_EQ(folder, root);

    // Run a copy that does not wait for this test process; the program it starts is a script
    // that notes its arguments.
    std::string text = host_test_read(script);
    size_t pid_line = text.find("PARENT_PID=");
    ASSERT_NE(pid_line, std::string::npos);
    // Replaces the line up to its line feed with a number above Linux's highest process id. With
    // this test's own id the script would wait for the very process that is waiting for it.
    text.replace(pid_line, text.find('\n', pid_line) - pid_line, "PARENT_PID=999999999");
    host_test_write(dir + "/rebuild.sh", text);
    std::filesystem::create_directories(root + "/build");
    executable(root + "/build/kestrava", "#!/bin/sh\necho \"$@\" > started.txt\n");
    std::string out;
    ASSERT_EQ(platform_run_process({"sh", dir + "/rebuild.sh"}, &out), 0) << out;
    EXPECT_NE(out.find("Waiting for Kes'trava $(touch pwned) \"x\" to exit..."), std::string::npos) << out;
    // The script runs in the project root, so a title executed as a command would have left its
    // file here.
    EXPECT_FALSE(platform_file_exists(root + "/pwned"));
    std::string cmake_log = host_test_read(root + "/toolchain/cmake.log");
    EXPECT_NE(cmake_log.find("-S " + root + " -B " + root + "/build -G Ninja -DCMAKE_BUILD_TYPE=Release"), std::string::npos)
        << cmake_log;
    EXPECT_NE(cmake_log.find("--build " + root + "/build --parallel --target kestrava"), std::string::npos) << cmake_log;
    EXPECT_NE(host_test_read(root + "/build/velkor_rebuild.log").find("built"), std::string::npos);
    EXPECT_EQ(host_test_read(root + "/started.txt"), "--launcher\n");

    // Without a scheduled rebuild the program starts itself again with "--launcher".
    codegen_attach(&info, "Kestrava");
    ASSERT_TRUE(codegen_exit_command(&argv, &folder));
    EXPECT_EQ(argv, (std::vector<std::string>{dir + "/bin/kestrava", "--launcher"}));
}

// The restart the in-game launcher asks for: the program starts again, detached, with the
// run's own options and the resume state, every argument passed as it is.
TEST(Relaunch, TheProgramStartsAgainWithItsArguments) {
    std::string dir = host_test_scratch_dir("relaunch");
    // The blank in the name fails the test if the path is ever split into words on the way to the
    // new process.
    std::string exe = dir + "/kest rava";
    // Writes one argument per line to a temporary name and renames it at the end. The test waits
    // for args.txt to appear, and the rename keeps it from reading a half-written file.
    executable(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                    "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    platform_override_executable_path(exe.c_str());
    host_run_reset();
    host_run().restart.restart = true;
    host_run().restart.resume = true;
    // Quotes, a dollar sign and a final backslash would each be changed or swallowed if the
    // arguments passed through a shell.
    snprintf(host_run().restart.rom, sizeof host_run().restart.rom, "%s", "/games/My \"Kes\" $HOME\\");
    snprintf(host_run().restart.resume_state, sizeof host_run().restart.resume_state, "%s", "/tmp/saves/resume.sav");
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_restart_if_requested("/cfg dir/config.ini"), 0);
    testing::internal::GetCapturedStderr();
    std::string args;
    // The new process is detached, so there is nothing to wait on but its file: up to 3000 checks
    // 10 ms apart, about 30 seconds, before the comparison fails.
    for (int i = 0; i < 3000 && !platform_file_exists(dir + "/args.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    args = host_test_read(dir + "/args.txt");
    EXPECT_EQ(args, "--no-launcher\n--config\n/cfg dir/config.ini\n--resume-state\n/tmp/saves/resume.sav\n--rom\n"
                    "/games/My \"Kes\" $HOME\\\n");

    host_run().restart.reopen_launcher = true;
    host_run().restart.resume = false;
    // Reopening the launcher turns --no-launcher into --launcher. The resume path is still filled
    // in, but its flag is off, so it is left out, as is --config for a null path.
    EXPECT_EQ(host_restart_arguments(nullptr),
              (std::vector<std::string>{"--launcher", "--rom", "/games/My \"Kes\" $HOME\\"}));

    // A program that cannot start is a failed restart.
    platform_override_executable_path((dir + "/missing").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_restart_if_requested(nullptr), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[relaunch] could not start"), std::string::npos) << err;
    host_run_reset();
    // Zero stands for "nothing went wrong", both after a restart that worked and when none was
    // asked for; only a failed start gives 1.
    EXPECT_EQ(host_restart_if_requested(nullptr), 0) << "nothing requested";
    platform_override_executable_path(nullptr);
}
