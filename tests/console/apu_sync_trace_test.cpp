// The sound trace files the per-frame runner writes after each frame: audio RAM and S-DSP
// register changes (one JSON object per changed byte and line) and the raw S-DSP output dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "console/machine.h"
#include "console/runtime_apu.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "console/support/console_fixture.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "base/switches.h"
#include "sound/apu.h"
#include "sound/sdsp.h"

namespace {

Apu* g_test_apu = nullptr;
int g_hook_frame = 0;

// What each test frame changes, applied by the run-frame hook.
struct FrameChange {
    std::vector<std::pair<uint16_t, uint8_t>> ram;
    std::vector<std::pair<uint8_t, uint8_t>> regs;
    std::vector<SDspFrame> ring;
};
std::vector<FrameChange> g_changes;

void hook_run_frame(RuntimeMachine*) {
    if (g_hook_frame >= int(g_changes.size())) return;
    const FrameChange& c = g_changes[size_t(g_hook_frame++)];
    for (auto [a, v] : c.ram) g_test_apu->ram[a] = v;
    for (auto [r, v] : c.regs) g_test_apu->dsp->regs[r] = v;
    SDsp* d = g_test_apu->dsp;
    for (const SDspFrame& f : c.ring) d->ring[d->ring_write++ & (kSDspRingFrames - 1)] = f;
}

// The frame-end catch-up finds no APU here, so only the hook changes the traced bytes.
const ApuSyncLinks kNoApuLinks = {
    [] { return static_cast<Apu*>(nullptr); },
    [] { return static_cast<double*>(nullptr); },
    [] { return uint64_t(0); },
    [] { return uint64_t(0); },
    [] { return uint32_t(0); },
    [] { return false; },
    [] { return false; },
    [] { return false; },
    [] { return uint64_t(0); },
};

std::string read_text(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) return {};
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string record(unsigned f, unsigned adr, unsigned old, unsigned val) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}",
                  f, adr, old, val);
    return buf;
}

struct TraceRun : ::testing::Test {
    ConsoleFixture console;
    Apu* saved_apu = nullptr;
    GameInfo info{};
    std::string dir;

    void SetUp() override {
        dir = std::string(KESTRAVA_BINARY_DIR) + "/apu_sync_trace_test";
        ASSERT_TRUE(platform_make_dirs(dir));
        g_test_apu = apu_new();
        apu_reset(g_test_apu);
        saved_apu = console.snes->apu;
        console.snes->apu = g_test_apu;
        apu_sync_set_links(&kNoApuLinks);
        info.run_frame = hook_run_frame;
        runtime_set_game_info(&info);
        g_hook_frame = 0;
        runtime_trace_files_reset();
    }
    void TearDown() override {
        runtime_trace_files_reset();   // closes (and so flushes) the files
        for (const char* v : {"VELKOR_APURAM_TRACE_FILE", "VELKOR_DSPREG_TRACE_FILE", "VELKOR_DSPOUT"})
            platform_unsetenv(v);
        env_switch_forget_all();
        runtime_set_game_info(nullptr);
        apu_sync_set_links(nullptr);
        console.snes->apu = saved_apu;
        apu_free(g_test_apu);
        g_test_apu = nullptr;
    }
    void run_frames(int n) {
        for (int i = 0; i < n; i++) runtime_run_frame(machine(), 0);
        runtime_trace_files_reset();
    }
    std::string path(const char* name) { return dir + "/" + name; }
};

// Three frames: the first writes every byte (old "0x00"), later ones only what changed, with
// the trace's own frame number; the audio RAM file keeps what an earlier run left in it.
TEST_F(TraceRun, AudioRamAndRegisterChangesOneLinePerByte) {
    const std::string ram_path = path("apuram.jsonl"), reg_path = path("dspreg.jsonl");
    ASSERT_TRUE(platform_write_file_atomic(ram_path, "earlier\n", 8));
    std::remove(reg_path.c_str());
    platform_setenv("VELKOR_APURAM_TRACE_FILE", ram_path.c_str());
    platform_setenv("VELKOR_DSPREG_TRACE_FILE", reg_path.c_str());
    env_switch_forget_all();
    g_changes = {
        {{{0x1234, 0x56}}, {{0x0C, 0x7F}}, {}},
        {{{0xFFFF, 0x01}, {0x0200, 0x00}}, {{0x7F, 0x80}}, {}},   // $0200 stays 0: no line
        {{{0x1234, 0x00}}, {{0x0C, 0x7F}, {0x5D, 0x02}}, {}},
    };
    run_frames(3);

    std::vector<std::string> ram = split_lines(read_text(ram_path));
    ASSERT_EQ(ram.size(), 1u + 65536u + 1u + 1u);
    EXPECT_EQ(ram[0], "earlier");
    EXPECT_EQ(ram[1], record(1, 0x0000, 0, 0));
    EXPECT_EQ(ram[1 + 0x1234], record(1, 0x1234, 0, 0x56));
    EXPECT_EQ(ram[1 + 0xFFFF], record(1, 0xFFFF, 0, 0));
    EXPECT_EQ(ram[65537], record(2, 0xFFFF, 0x00, 0x01));
    EXPECT_EQ(ram[65538], record(3, 0x1234, 0x56, 0x00));

    std::vector<std::string> reg = split_lines(read_text(reg_path));
    ASSERT_EQ(reg.size(), 128u + 1u + 1u);
    EXPECT_EQ(reg[0x0C], record(1, 0x0C, 0, 0x7F));
    EXPECT_EQ(reg[0x7F], record(1, 0x7F, 0, 0));
    EXPECT_EQ(reg[128], record(2, 0x7F, 0x00, 0x80));
    EXPECT_EQ(reg[129], record(3, 0x5D, 0x00, 0x02));
}

// The first frame only notes where the ring stands; later frames append the frames written
// since, across the ring's end; the file is rewritten, not appended to.
TEST_F(TraceRun, DspOutputDumpAppendsTheNewRingFrames) {
    const std::string out_path = path("dspout.raw");
    ASSERT_TRUE(platform_write_file_atomic(out_path, "stale bytes", 11));
    platform_setenv("VELKOR_DSPOUT", out_path.c_str());
    env_switch_forget_all();
    g_test_apu->dsp->ring_write = 0xFFFFFFFEu;   // two frames before the index wraps
    const std::vector<SDspFrame> second = {{1, -1}, {256, -256}, {32767, -32768}, {0, 0x1234}, {-2, 7}};
    const std::vector<SDspFrame> fourth = {{100, 200}};
    g_changes = {{{}, {}, {{9, 9}, {8, 8}, {7, 7}}}, {{}, {}, second}, {}, {{}, {}, fourth}};
    run_frames(4);

    std::vector<uint8_t> want;
    for (const std::vector<SDspFrame>* frames : {&second, &fourth}) {
        for (const SDspFrame& f : *frames) {
            for (int16_t v : {f.left, f.right}) {
                want.push_back(uint8_t(uint16_t(v) & 0xFF));
                want.push_back(uint8_t(uint16_t(v) >> 8));
            }
        }
    }
    std::vector<uint8_t> got;
    ASSERT_TRUE(platform_read_file(out_path, &got));
    EXPECT_EQ(got, want);
}

// Unset, empty, or a file that cannot be made: no trace and no trouble.
TEST_F(TraceRun, UnsetEmptyOrUnopenableWritesNothing) {
    const std::string missing = path("no/such/dir/file");
    struct Row {
        const char* value;
    } rows[] = {{nullptr}, {""}, {missing.c_str()}};
    for (const Row& r : rows) {
        for (const char* v : {"VELKOR_APURAM_TRACE_FILE", "VELKOR_DSPREG_TRACE_FILE", "VELKOR_DSPOUT"}) {
            if (r.value) platform_setenv(v, r.value);
            else platform_unsetenv(v);
        }
        env_switch_forget_all();
        runtime_trace_files_reset();
        g_hook_frame = 0;
        g_changes = {{{{0x10, 1}}, {{0x0C, 1}}, {{1, 1}}}, {{{0x10, 2}}, {}, {{2, 2}}}};
        run_frames(2);
        EXPECT_FALSE(platform_file_exists(missing));
    }
}

}  // namespace
