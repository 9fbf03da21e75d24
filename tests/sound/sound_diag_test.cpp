// The sound unit's printed diagnostics: the once-per-second audio statistics line and where it
// goes ("VELKOR_AUDIO_STATS"), and the SPC700 halt trace ("VELKOR_SPC_TRACE").
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "platform/platform.h"
#include "base/switches.h"
#include "sound/apu.h"
#include "sound/apu_log.h"
#include "sound/spc700.h"

namespace {

const char kStatsHeader[] =
    "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
    "occupancy hiwater prod_cpu prod_audio missing_frames priming\n";

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A report line without its leading millisecond stamp (the system tick is not ours to fix).
std::string without_stamp(const std::string& line) {
    size_t space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

std::string read_text(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) return {};
    return std::string(bytes.begin(), bytes.end());
}

void set_switch(const char* name, const char* value) {
    if (value)
        platform_setenv(name, value);
    else
        platform_unsetenv(name);
    env_switch_forget_all();
}

// Three samples in quick succession: the first one reports at once, the other two fall inside
// the same second. The first is produced inside a CPU-side sync, one is an audible drop.
void feed_samples() {
    audio_stats_set_sync_context(1);
    audio_stats_sample(100, -100, false, 700);
    audio_stats_set_sync_context(0);
    audio_stats_sample(5000, 0, true, 8192);
    audio_stats_sample(0, 0, false, 300);
}

struct StatsOutputTest : ::testing::Test {
    void SetUp() override { apulog_reset(); }
    void TearDown() override {
        set_switch("VELKOR_AUDIO_STATS", nullptr);
        apulog_reset();   // closes a report file
    }
};

// The first report carries the counters after the first sample: produced 1, nothing consumed,
// occupancy and high-water 700, one sample produced in sync context 1.
const char kFirstReport[] = "1 0 0 0 0 0 0 700 700 1 0 0 0";

TEST_F(StatsOutputTest, OffWhenUnsetEmptyOrZero) {
    const char* values[] = {nullptr, "", "0"};
    for (const char* v : values) {
        SCOPED_TRACE(v ? v : "(unset)");
        apulog_reset();
        set_switch("VELKOR_AUDIO_STATS", v);
        log_capture_begin();
        feed_samples();
        EXPECT_EQ(log_capture_end(), "");
        EXPECT_EQ(audio_stats_get()->produced, 3u) << "counting goes on with the printing off";
    }
}

TEST_F(StatsOutputTest, OnePrintsOnStandardError) {
    set_switch("VELKOR_AUDIO_STATS", "1");
    // The statistics are a stream of their own (a file, or standard error), not log lines.
    testing::internal::CaptureStderr();
    feed_samples();
    std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0] + "\n", kStatsHeader);
    EXPECT_EQ(without_stamp(lines[1]), kFirstReport);
}

TEST_F(StatsOutputTest, OtherValuesNameAFileThatIsAppendedTo) {
    const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/sound_diag_test";
    ASSERT_TRUE(platform_make_dirs(dir));
    const std::string path = dir + "/stats.txt";
    ASSERT_TRUE(platform_write_file_atomic(path, "earlier run\n", 12));
    set_switch("VELKOR_AUDIO_STATS", path.c_str());
    log_capture_begin();
    feed_samples();
    EXPECT_EQ(log_capture_end(), "");
    // The line is flushed as it is written, so the file holds it while still open.
    std::vector<std::string> lines = split_lines(read_text(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(lines[1] + "\n", kStatsHeader);
    EXPECT_EQ(without_stamp(lines[2]), kFirstReport);
}

TEST_F(StatsOutputTest, UnopenableFileTurnsTheOutputOff) {
    const std::string path = std::string(KESTRAVA_BINARY_DIR) + "/sound_diag_test/no/such/dir/s";
    set_switch("VELKOR_AUDIO_STATS", path.c_str());
    log_capture_begin();
    feed_samples();
    EXPECT_EQ(log_capture_end(), "");
    EXPECT_EQ(audio_stats_get()->produced, 3u);
}

// ---- SPC700 halt trace ----

struct FlatRam {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(65536, 0);
};
uint8_t flat_read(void* ctx, uint16_t a, uint8_t) { return static_cast<FlatRam*>(ctx)->bytes[a]; }
void flat_write(void* ctx, uint16_t a, uint8_t v, uint8_t) { static_cast<FlatRam*>(ctx)->bytes[a] = v; }

struct Traced {
    uint16_t address;
    uint8_t opcode;
};

// Runs a program on flat RAM from `pc` until the core halts (or the step limit), with the
// trace switch as given, and returns what the core printed on standard error.
std::string run_until_halt(FlatRam& ram, uint16_t pc, const char* trace, int limit) {
    set_switch("VELKOR_SPC_TRACE", trace);
    spc_trace_forget();
    Spc700 spc{};
    spc.pc = pc;
    SpcBusHooks bus{flat_read, flat_write, &ram};
    log_capture_begin();
    for (int i = 0; i < limit && !spc.halted; i++) spc_step_on_bus(&spc, &bus);
    // A halted core executes nothing more and prints nothing more.
    for (int i = 0; i < 3; i++) EXPECT_EQ(spc_step_on_bus(&spc, &bus), 1);
    std::string out = log_capture_end();
    EXPECT_TRUE(spc.halted);
    return out;
}

std::string expected_report(const std::vector<Traced>& executed, const char* name) {
    const size_t keep = executed.size() < 65536 ? executed.size() : 65536;
    const Traced& last = executed.back();
    char line[96];
    std::snprintf(line, sizeof line, "[spc] HALT at pc=%04x opcode=%02x (%s) after %zu traced insns\n",
                  last.address, last.opcode, name, keep);
    std::string want = line;
    for (size_t i = executed.size() - keep; i < executed.size(); i++) {
        std::snprintf(line, sizeof line, "[spc] %04x: %02x\n", executed[i].address, executed[i].opcode);
        want += line;
    }
    return want;
}

struct SpcTraceTest : ::testing::Test {
    void TearDown() override {
        set_switch("VELKOR_SPC_TRACE", nullptr);
        spc_trace_forget();
    }
};

// NOP, MOV A,#$12, then SLEEP or STOP: the report names the halting opcode and lists every
// instruction that ran, oldest first. The switch is on whenever the variable exists.
TEST_F(SpcTraceTest, HaltReportListsTheInstructionsThatRan) {
    struct Row {
        const char* value;
        uint8_t halt;
        const char* name;
    } rows[] = {{"1", 0xFF, "STOP"}, {"0", 0xEF, "SLEEP"}, {"", 0xFF, "STOP"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        FlatRam ram;
        ram.bytes[0x0200] = 0x00;
        ram.bytes[0x0201] = 0xE8;
        ram.bytes[0x0202] = 0x12;
        ram.bytes[0x0203] = r.halt;
        std::string out = run_until_halt(ram, 0x0200, r.value, 10);
        EXPECT_EQ(out, expected_report({{0x0200, 0x00}, {0x0201, 0xE8}, {0x0203, r.halt}}, r.name));
    }
}

TEST_F(SpcTraceTest, UnsetPrintsNothing) {
    FlatRam ram;
    ram.bytes[0x0300] = 0xFF;
    EXPECT_EQ(run_until_halt(ram, 0x0300, nullptr, 10), "");
}

// Two nested DBNZ loops run 256 x 257 instructions before the STOP: the ring keeps the newest
// 65536 entries and the count stops there.
TEST_F(SpcTraceTest, RingKeepsTheNewest65536) {
    FlatRam ram;
    const uint8_t program[] = {
        0xFE, 0xFE,         // $0000: DBNZ Y, $0000
        0x6E, 0x10, 0xFB,   // $0002: DBNZ $10, $0000
        0xFF,               // $0005: STOP
    };
    for (size_t i = 0; i < sizeof program; i++) ram.bytes[i] = program[i];
    std::vector<Traced> executed;
    for (int outer = 0; outer < 256; outer++) {
        for (int inner = 0; inner < 256; inner++) executed.push_back({0x0000, 0xFE});
        executed.push_back({0x0002, 0x6E});
    }
    executed.push_back({0x0005, 0xFF});
    ASSERT_GT(executed.size(), 65536u);
    std::string out = run_until_halt(ram, 0x0000, "1", 70000);
    EXPECT_TRUE(out == expected_report(executed, "STOP"))
        << "first line: " << out.substr(0, out.find('\n'));
}

// The APU runs the SPC700 a stretch of instructions at a time; traced, it still records every
// instruction, across the stretches a sample ends, and reports the SLEEP that halts it.
TEST_F(SpcTraceTest, ApuRunRecordsEveryInstructionOfItsStretches) {
    set_switch("VELKOR_SPC_TRACE", "1");
    spc_trace_forget();
    Apu* apu = apu_new();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
    const uint8_t program[] = {
        0x00,               // $0400: NOP
        0xE8, 0x12,         // $0401: MOV A, #$12
        0xCD, 0x05,         // $0403: MOV X, #5
        0x1D,               // $0405: DEC X
        0xD0, 0xFD,         // $0406: BNE $0405 (five times round: past the sample of cycle 32)
        0xEF,               // $0408: SLEEP
    };
    for (size_t i = 0; i < sizeof program; i++) apu->ram[0x0400 + i] = program[i];
    apu->ipl_enabled = 0;
    apu->spc->pc = 0x0400;
    std::vector<Traced> executed = {{0x0400, 0x00}, {0x0401, 0xE8}, {0x0403, 0xCD}};
    for (int i = 0; i < 5; i++) {
        executed.push_back({0x0405, 0x1D});
        executed.push_back({0x0406, 0xD0});
    }
    executed.push_back({0x0408, 0xEF});
    log_capture_begin();
    apu_run_cycles(apu, 200);
    const std::string out = log_capture_end();
    EXPECT_TRUE(apu->spc->halted);
    EXPECT_EQ(out, expected_report(executed, "SLEEP"));
    apu_free(apu);
}

}  // namespace
