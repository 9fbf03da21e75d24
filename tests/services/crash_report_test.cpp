// The post-mortem report and its crash dump, written in this process: the report must parse
// as JSON whatever the texts in it hold, carry the fault and the machine state, and the dump
// must read back with the frames and memory it was written from.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "platform/crash_posix.h"
#include "platform/platform.h"
#include "runtime/recomp_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime_machine.h"
#include "services/crash_dump.h"
#include "services/crash_handlers.h"
#include "services/crash_report.h"
#include "services/host_log.h"
#include "support/dump_fixture.h"

using nlohmann::json;

namespace {

// Runs in a scratch folder: the report and its copies are written to the working directory.
struct InScratchDir {
    std::string saved = platform_working_dir();
    std::string dir;
    explicit InScratchDir(const char* name) : dir(services_scratch_dir(name)) { platform_set_working_dir(dir); }
    ~InScratchDir() { platform_set_working_dir(saved); }
    std::vector<std::string> files_starting(const char* prefix) const {
        std::vector<PlatformDirEntry> entries;
        platform_list_dir(dir, &entries);
        std::vector<std::string> out;
        for (const auto& e : entries)
            if (e.name.rfind(prefix, 0) == 0) out.push_back(e.name);
        return out;
    }
};

json write_and_parse(const char* reason, const PlatformCrashContext* context) {
    testing::internal::CaptureStderr();
    post_mortem(reason, context);
    testing::internal::GetCapturedStderr();
    return json::parse(services_read_text(kPostMortemReportPath));
}

// A name no JSON text may carry unescaped.
const char kOddName[] = "odd \"body\"\\\t\x01";

}  // namespace

// A function of the test program's own: the walked frames name it from the program's symbol table.
__attribute__((noinline)) void crash_report_test_capture(PlatformCrashContext* out) {
    platform_crash_capture_self(out);
    asm volatile("" ::: "memory");   // keep the call from becoming a tail call
}

TEST(PostMortem, ExitReportParsesAndKeepsEveryTextEscaped) {
    InScratchDir scratch("post_mortem_exit");
    recomp_call_stack_clear(&runtime_machine()->stack.calls);
    recomp_enter_function("outer");
    recomp_enter_function(kOddName);
    json report = write_and_parse("atexit", nullptr);
    recomp_call_stack_clear(&runtime_machine()->stack.calls);

    EXPECT_EQ(report["reason"], "atexit");
    EXPECT_TRUE(report["seh"].is_null());
    EXPECT_EQ(report["recomp_stack"]["top"], 2);
    EXPECT_EQ(report["recomp_stack"]["last_func"], kOddName);
    EXPECT_EQ(report["recomp_stack"]["frames"], json::array({kOddName, "outer"}));
    // The members the report is made of, in their order; "threads" closes the object.
    std::vector<std::string> keys;
    for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
    for (const char* key : {"timestamp", "build", "os", "sdl", "modules", "breadcrumbs", "status", "cpu", "wram",
                            "stack_balance", "unresolved_abandons", "dispatch_log", "ppu_frames", "wram_probes",
                            "dma_events", "trace_recent", "px_tripwire", "threads"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    std::string text = services_read_text(kPostMortemReportPath);
    EXPECT_LT(text.find("\"seh\""), text.find("\"status\""));
    EXPECT_LT(text.find("\"dma_events\""), text.find("\"trace_recent\""));
    EXPECT_EQ(text.substr(text.size() - 7), "\n  ]\n}\n");

    // The calling thread is listed with its own frames.
    bool found_self = false;
    for (const json& t : report["threads"])
        if (t["tid"] == platform_current_tid()) found_self = !t["frames"].empty();
    EXPECT_TRUE(found_self);
    EXPECT_TRUE(report["modules"].size() >= 2u);   // the program and the C library at least
    // No crash: no dump; and no copy unless a fatal error was recorded in this process.
    EXPECT_TRUE(scratch.files_starting("crash_minidump_").empty());
    if (!crash_fatal_recorded()) {
        EXPECT_TRUE(scratch.files_starting("crash_report_").empty());
    }
}

// A process with no file descriptor to spare cannot take its thread snapshot: the report says
// so in its last member and is still one well-formed object. The report itself gets the lowest
// free descriptor; with the limit just above it every later open fails, the snapshot's too.
TEST(PostMortem, FailedThreadSnapshotIsTheReportsLastMember) {
    InScratchDir scratch("post_mortem_no_threads");
    testing::internal::CaptureStderr();
    FILE* probe = std::fopen("/dev/null", "r");
    ASSERT_NE(probe, nullptr);
    const int lowest_free = fileno(probe);
    std::fclose(probe);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowest_free + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    post_mortem("atexit", nullptr);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    testing::internal::GetCapturedStderr();

    const std::string text = services_read_text(kPostMortemReportPath);
    json report = json::parse(text, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << text;
    EXPECT_EQ(report["reason"], "atexit");
    EXPECT_EQ(report["threads"], json::array());
    EXPECT_EQ(report["threads_error"], "snapshot_failed");
    const std::string ending = "\"threads_error\": \"snapshot_failed\"\n}\n";
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
}

// The "sdl" section says what the host's source reports, escaped, and stays well-formed with no
// source installed (a report written before the host is up, or by a tool without a window).
TEST(PostMortem, SdlSectionComesFromTheHostsSource) {
    InScratchDir scratch("post_mortem_sdl");
    crash_set_sdl_info_source(nullptr);
    json bare = write_and_parse("atexit", nullptr)["sdl"];
    EXPECT_EQ(bare["compiled"], "0.0.0");
    EXPECT_EQ(bare["linked"], "0.0.0");
    EXPECT_EQ(bare["video_driver"], "(none)");
    EXPECT_EQ(bare["audio_driver"], "(none)");

    crash_set_sdl_info_source([](CrashSdlInfo* info) {
        *info = CrashSdlInfo{{2, 26, 5}, {2, 26, 6}, "off\"screen", nullptr};
    });
    json given = write_and_parse("atexit", nullptr)["sdl"];
    crash_set_sdl_info_source(nullptr);
    EXPECT_EQ(given["compiled"], "2.26.5");
    EXPECT_EQ(given["linked"], "2.26.6");
    EXPECT_EQ(given["video_driver"], "off\"screen");
    EXPECT_EQ(given["audio_driver"], "(none)");
}

TEST(PostMortem, FaultReportCarriesTheAccessAndLeavesCopyAndDump) {
    InScratchDir scratch("post_mortem_fault");
    PlatformCrashContext fault{};
    crash_report_test_capture(&fault);
    fault.kind = kCrashFault;
    fault.signal = 11;
    fault.access = kFaultAccessWrite;
    fault.fault_address = 0x1234;
    recomp_call_stack_clear(&runtime_machine()->stack.calls);
    recomp_enter_function(kOddName);
    json report = write_and_parse("seh", &fault);
    recomp_call_stack_clear(&runtime_machine()->stack.calls);

    EXPECT_EQ(report["reason"], "seh");
    const json& seh = report["seh"];
    EXPECT_EQ(seh["code"], 11);
    EXPECT_EQ(seh["address"], fault.pc);
    EXPECT_EQ(seh["last_recomp_func"], kOddName);
    EXPECT_EQ(seh["access"], "write");
    EXPECT_EQ(seh["fault_addr"], 0x1234);

    std::vector<std::string> copies = scratch.files_starting("crash_report_");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(services_read_text(scratch.dir + "/" + copies[0]), services_read_text(kPostMortemReportPath));
    EXPECT_EQ(scratch.files_starting("crash_minidump_").size(), 1u);

    // A fault without a memory access (SIGILL, SIGFPE) has no access member.
    fault.access = kFaultAccessUnknown;
    fault.signal = 4;
    report = write_and_parse("seh", &fault);
    EXPECT_FALSE(report["seh"].contains("access"));
    EXPECT_FALSE(report["seh"].contains("fault_addr"));
}

TEST(PostMortem, DeepRecompStackShowsTrueDepthAndRecordedFrames) {
    InScratchDir scratch("post_mortem_deep");
    recomp_call_stack_clear(&runtime_machine()->stack.calls);
    static char names[70][16];
    for (int i = 0; i < 70; ++i) {
        snprintf(names[i], sizeof names[i], "body%d", i);
        recomp_enter_function(names[i]);
    }
    json report = write_and_parse("atexit", nullptr);
    recomp_call_stack_clear(&runtime_machine()->stack.calls);
    const json& stack = report["recomp_stack"];
    EXPECT_EQ(stack["top"], 70);
    EXPECT_EQ(stack["last_func"], "body69");
    // The stack records its bottom 64 frames; they are listed from the innermost down.
    ASSERT_EQ(stack["frames"].size(), 64u);
    EXPECT_EQ(stack["frames"][0], "body63");
    EXPECT_EQ(stack["frames"][63], "body0");
}

TEST(PostMortem, CpuRegistersAndWramProbes) {
    InScratchDir scratch("post_mortem_cpu");
    static uint8_t wram[0x20000];
    for (size_t i = 0; i < sizeof wram; ++i) wram[i] = static_cast<uint8_t>(i * 7 + 3);
    CpuState saved = g_cpu;
    g_cpu.wram = wram;
    g_cpu.A = 0x1234;
    g_cpu.X = 0xBEEF;
    g_cpu.S = 0x01F0;
    g_cpu.DB = 0x7E;
    g_cpu.PB = 0x80;
    g_cpu.P = 0x30;
    g_cpu.M = 1;
    g_cpu.X_flag = 1;
    g_cpu.E = 0;
    json report = write_and_parse("atexit", nullptr);
    g_cpu = saved;

    const json& cpu = report["cpu"];
    EXPECT_EQ(cpu["A"], 0x1234);
    EXPECT_EQ(cpu["X"], 0xBEEF);
    EXPECT_EQ(cpu["S"], 0x01F0);
    EXPECT_EQ(cpu["DB"], 0x7E);
    EXPECT_EQ(cpu["PB"], 0x80);
    EXPECT_EQ(cpu["P"], 0x30);
    EXPECT_EQ(cpu["m_flag"], 1);
    EXPECT_EQ(cpu["emulation"], 0);
    struct Probe {
        const char* key;
        uint32_t offset, bytes;
    };
    const Probe probes[] = {{"wram_0100", 0x0100, 16}, {"DP_0080", 0x0080, 32},   {"DP_low_0000", 0x0000, 32},
                            {"wram_009E", 0x009E, 12}, {"wram_14C8", 0x14C8, 12}, {"wram_1925", 0x1925, 32},
                            {"wram_7F8000", 0x18000, 4}};
    ASSERT_EQ(report["wram"].size(), 7u);
    for (const Probe& p : probes) {
        std::vector<int> expected;
        for (uint32_t i = 0; i < p.bytes; ++i) expected.push_back(static_cast<uint8_t>((p.offset + i) * 7 + 3));
        EXPECT_EQ(report["wram"][p.key].get<std::vector<int>>(), expected) << p.key;
    }
}

TEST(CrashReport, PublishCopiesTheReportAndLeavesNothingHalfWritten) {
    InScratchDir scratch("crash_publish");
    const std::string body = "{\n  \"reason\": \"seh\"\n}\n" + std::string(10000, ' ');
    services_write_text("report.json", body);
    const char* copy = crash_report_publish("report.json");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy).rfind("./crash_report_", 0), 0u) << copy;
    EXPECT_EQ(services_read_text(copy), body);
    platform_remove(copy);

    EXPECT_EQ(crash_report_publish("missing.json"), nullptr);

    // A copy whose write fails is removed, not left cut short.
    static const PlatformFileOps* real = platform_file_ops();
    PlatformFileOps failing = *real;
    failing.write = [](int, const void*, size_t) -> long long { return -1; };
    platform_set_file_ops(&failing);
    EXPECT_EQ(crash_report_publish("report.json"), nullptr);
    EXPECT_EQ(crash_write_minidump(nullptr), nullptr);
    platform_set_file_ops(nullptr);
    EXPECT_TRUE(scratch.files_starting("crash_report_").empty());
    EXPECT_TRUE(scratch.files_starting("crash_minidump_").empty());
}

TEST(CrashDump, ReadsBackWhatWasWritten) {
    InScratchDir scratch("crash_dump_roundtrip");
    // The fault address points into a pattern the dump must carry byte for byte.
    static uint8_t pattern[1024];
    for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = static_cast<uint8_t>(i ^ 0x5A);
    PlatformCrashContext ctx{};
    crash_report_test_capture(&ctx);
    ctx.kind = kCrashFault;
    ctx.signal = 7;
    ctx.code = 2;
    ctx.access = kFaultAccessRead;
    ctx.fault_address = reinterpret_cast<uintptr_t>(pattern + 512);
    CrashDumpIdentity id{"seh", "Kestrava", "1.2", "abcdef", "20240102_030405"};
    ASSERT_TRUE(crash_dump_write("test.dmp", &ctx, id));

    std::vector<uint8_t> bytes = services_read_bytes("test.dmp");
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(memcmp(bytes.data(), "KSCRDMP\0", 8), 0);
    EXPECT_EQ(services_le32(bytes.data() + 8), 1u);
    CrashDump dump;
    std::string error;
    ASSERT_TRUE(crash_dump_parse(bytes.data(), bytes.size(), &dump, &error)) << error;
    EXPECT_EQ(dump.reason, "seh");
    EXPECT_EQ(dump.game, "Kestrava");
    EXPECT_EQ(dump.game_version, "1.2");
    EXPECT_EQ(dump.build_id, "abcdef");
    EXPECT_EQ(dump.utc_time, "20240102_030405");
    EXPECT_TRUE(dump.has_fault);
    EXPECT_EQ(dump.signal, 7u);
    EXPECT_EQ(dump.code, 2);
    EXPECT_EQ(dump.access, kFaultAccessRead);
    EXPECT_EQ(dump.tid, static_cast<uint32_t>(platform_current_tid()));
    EXPECT_EQ(dump.fault_address, ctx.fault_address);
    EXPECT_EQ(dump.sp, ctx.sp);
    EXPECT_EQ(dump.registers.size(), static_cast<size_t>(ctx.register_count));

    ASSERT_EQ(dump.frames.size(), static_cast<size_t>(ctx.frame_count));
    ASSERT_FALSE(dump.frames.empty());
    EXPECT_NE(dump.frames[0].name.find("crash_report_test_capture"), std::string::npos) << dump.frames[0].name;
    EXPECT_EQ(dump.frames[0].pc, ctx.frames[0]);
    EXPECT_FALSE(dump.frames[0].module.empty());

    // The fault's neighbourhood: 256 bytes on each side, whatever pages it spans.
    std::vector<uint8_t> around;
    uint64_t start = 0;
    for (const CrashDumpMemory& m : dump.memory) {
        if (m.role != kDumpMemoryFault) continue;
        if (around.empty()) start = m.address;
        EXPECT_EQ(m.address, start + around.size());
        around.insert(around.end(), m.bytes.begin(), m.bytes.end());
    }
    EXPECT_EQ(start, ctx.fault_address - 256);
    ASSERT_EQ(around.size(), 512u);
    EXPECT_EQ(memcmp(around.data(), pattern + 256, 512), 0);
    bool has_stack = false;
    for (const CrashDumpMemory& m : dump.memory)
        if (m.role == kDumpMemoryStack && m.address <= ctx.sp && ctx.sp < m.address + m.bytes.size()) has_stack = true;
    EXPECT_TRUE(has_stack);

    // An unmapped fault address leaves its memory out instead of failing the dump.
    ctx.fault_address = 8;
    ASSERT_TRUE(crash_dump_write("low.dmp", &ctx, id));
    bytes = services_read_bytes("low.dmp");
    ASSERT_TRUE(crash_dump_parse(bytes.data(), bytes.size(), &dump, &error)) << error;
    for (const CrashDumpMemory& m : dump.memory) EXPECT_NE(m.role, kDumpMemoryFault);
}

TEST(CrashDump, RejectsFilesThatAreNotWholeDumps) {
    auto header = [](const char* magic, uint32_t version, uint32_t records) {
        std::vector<uint8_t> b(magic, magic + 8);
        for (uint32_t v : {version, records})
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return b;
    };
    auto add32 = [](std::vector<uint8_t> b, std::initializer_list<uint32_t> words) {
        for (uint32_t v : words)
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return b;
    };
    const char magic[] = "KSCRDMP";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"short header", std::vector<uint8_t>(magic, magic + 8), "too short"},
        {"wrong magic", header("KSCRDMQ", 1, 0), "wrong magic"},
        {"later version", header(magic, 2, 0), "version 2"},
        {"missing record", header(magic, 1, 1), "past the end"},
        {"record past the end", add32(header(magic, 1, 1), {kDumpMemory, 100, 0}), "past the end"},
        {"frame count beyond record", add32(header(magic, 1, 1), {kDumpFrames, 4, 1000}), "frame count"},
        {"register count beyond record", add32(header(magic, 1, 1), {kDumpRegisters, 4, 2}), "register count"},
        {"text beyond record", add32(header(magic, 1, 1), {kDumpProcess, 4, 0x00000009}), "truncated"},
        {"fault record too short", add32(header(magic, 1, 1), {kDumpFault, 8, 11, 0}), "truncated"},
    };
    for (const Case& c : cases) {
        CrashDump dump;
        std::string error;
        EXPECT_FALSE(crash_dump_parse(c.bytes.data(), c.bytes.size(), &dump, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    // A record of a later kind is skipped.
    std::vector<uint8_t> later = add32(header(magic, 1, 1), {99, 4, 0xFFFFFFFF});
    CrashDump dump;
    std::string error;
    EXPECT_TRUE(crash_dump_parse(later.data(), later.size(), &dump, &error)) << error;
}

// A thread parked on a condition variable, to be captured from another thread.
std::mutex g_park_lock;
std::condition_variable g_park_wake;
bool g_park_release = false;
bool g_parked = false;

__attribute__((noinline)) void crash_report_test_parked_thread() {
    std::unique_lock<std::mutex> hold(g_park_lock);
    g_parked = true;
    g_park_wake.notify_all();
    g_park_wake.wait(hold, [] { return g_park_release; });
}

TEST(CrashThreads, AnotherThreadIsCapturedWithItsOwnFrames) {
    ASSERT_TRUE(platform_crash_install(nullptr, nullptr));
    int parked_tid = 0;
    std::thread parked([&] {
        parked_tid = platform_current_tid();
        crash_report_test_parked_thread();
    });
    {
        std::unique_lock<std::mutex> hold(g_park_lock);
        g_park_wake.wait(hold, [] { return g_parked; });
    }
    int tids[kCrashMaxThreads];
    int count = platform_crash_list_threads(tids, kCrashMaxThreads);
    EXPECT_NE(std::find(tids, tids + count, parked_tid), tids + count);
    EXPECT_NE(std::find(tids, tids + count, platform_current_tid()), tids + count);

    // The time-out only bounds a thread that never answers; this one answers.
    PlatformCrashContext ctx{};
    ASSERT_TRUE(platform_crash_capture_thread(parked_tid, &ctx, 60000));
    EXPECT_EQ(ctx.tid, parked_tid);
    EXPECT_NE(ctx.sp, 0u);
    bool named = false;
    for (int i = 0; i < ctx.frame_count; ++i) {
        PlatformSymbol symbol;
        if (platform_crash_symbolize(ctx.frames[i] - (i ? 1 : 0), &symbol) &&
            strstr(symbol.name, "crash_report_test_parked_thread"))
            named = true;
    }
    EXPECT_TRUE(named);

    {
        std::lock_guard<std::mutex> hold(g_park_lock);
        g_park_release = true;
    }
    g_park_wake.notify_all();
    parked.join();
}

// SIGABRT: the crash line on standard error, the report "signal" with the copy and the dump,
// and the process ends with the signal itself.
[[noreturn]] void abort_with_handlers(const std::string& dir) {
    platform_set_working_dir(dir);
    crash_handlers_install();
    abort();
}

TEST(CrashHandlersDeathTest, AbortReportsAndEndsWithTheSignal) {
    const std::string dir = services_scratch_dir("crash_abort");
    EXPECT_EXIT(abort_with_handlers(dir), testing::KilledBySignal(SIGABRT),
                "\\*\\*\\* CRASH \\(signal 6\\) in recomp func: .* \\*\\*\\*\n  CpuState: A=");
    json report = json::parse(services_read_text(dir + "/" + kPostMortemReportPath));
    EXPECT_EQ(report["reason"], "signal");
    EXPECT_TRUE(report["seh"].is_null());
    std::vector<PlatformDirEntry> entries;
    ASSERT_TRUE(platform_list_dir(dir, &entries));
    int copies = 0, dumps = 0;
    for (const auto& e : entries) {
        copies += e.name.rfind("crash_report_", 0) == 0;
        dumps += e.name.rfind("crash_minidump_", 0) == 0;
    }
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(dumps, 1);
}
