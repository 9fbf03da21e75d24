// Run-ahead: the depth switches, the trailer's stored layout, refused snapshots, the title's
// miss cut-off, and real frames: a run with hidden frames leaves the console, the picture
// drawn from the real frame's successors aside, and the sound exactly as a plain run does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/machine.h"
#include "console/runtime_apu.h"
#include "console/dma.h"
#include "console/runtime_io.h"
#include "console/ppu.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "runtime/cpu_bus.h"
#include "runtime/game_info.h"
#include "runtime/bridge_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_driver.h"
#include "base/hash.h"
#include "services/runahead.h"
#include "services/savestate_file.h"
#include "services/support/saves_machine.h"
#include "sound/apu.h"
#include "sound/sdsp.h"

namespace {

std::string demo_rom() { return std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc"; }
std::string busy_rom() { return std::string(KESTRAVA_ROM_DIR) + "/saves_busy.sfc"; }
std::string obj_overflow_rom() { return std::string(KESTRAVA_ROM_DIR) + "/obj_overflow_poll.sfc"; }

GameInfo title() { return saves_machine_title("runahead", "save", true); }

// The run-ahead frame callback of the desktop host: the title's draw for the real frame and
// for the frame shown.
int g_draws = 0;
void draw_callback(void*, bool) {
    const GameInfo* info = runtime_game_info();
    if (info && info->draw) info->draw();
    ++g_draws;
}

struct RunaheadFixture : testing::Test {
    void SetUp() override {
        runahead_reset(saves_runahead());
        unsetenv("VELKOR_RUNAHEAD");
    }
    void TearDown() override {
        runahead_reset(saves_runahead());
        unsetenv("VELKOR_RUNAHEAD");
        runtime_set_game_info(nullptr);
    }
};

// What run-ahead must give back after each frame: the memories of the console and the sound.
struct FrameMemories {
    uint32_t wram, vram, cgram, oam, apu_ram;
    uint32_t frame;
    std::vector<int16_t> sound;
    bool operator==(const FrameMemories&) const = default;
};

FrameMemories machine_after(const SavesFrame& f) {
    const Ppu* p = snes_console()->ppu;
    return {crc32_compute(snes_console()->wram, kSnesWramSize),
            crc32_compute(p->vram, sizeof p->vram),
            crc32_compute(p->cgram, sizeof p->cgram),
            crc32_compute(p->oam, sizeof p->oam),
            crc32_compute(snes_console()->apu->ram, sizeof snes_console()->apu->ram),
            runtime_frame_counter(),
            f.sound};
}

// The pad changes every few frames, through every direction and some buttons, so the game's
// answer to the input is different from frame to frame.
uint32_t pad_at(int frame) {
    static const uint32_t kWords[] = {0x000, 0x080, 0x080 | 0x100, 0x040, 0x010, 0x020 | 0x800, 0x000, 0x090};
    return kWords[(frame / 7) % 8];
}

std::vector<FrameMemories> run(const std::vector<uint8_t>& rom, int depth, int frames, uint64_t* loads_moved) {
    const GameInfo info = title();
    Snes* s = saves_machine_boot(rom, &info);
    EXPECT_NE(s, nullptr);
    runtime_enable_audio_clock(machine());   // as the desktop start-up leaves it
    runahead_set_depth(saves_runahead(), depth);
    runahead_set_frame_callback(saves_runahead(), draw_callback, nullptr);
    const uint64_t loads = runtime_state_load_count();
    std::vector<FrameMemories> out;
    for (int f = 0; f < frames; ++f) out.push_back(machine_after(saves_machine_frame_input(pad_at(f))));
    *loads_moved = runtime_state_load_count() - loads;
    runahead_set_depth(saves_runahead(), 0);
    return out;
}

std::string first_difference(const std::vector<FrameMemories>& a, const std::vector<FrameMemories>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        std::string what;
        if (a[i].wram != b[i].wram) what += " WRAM";
        if (a[i].vram != b[i].vram) what += " VRAM";
        if (a[i].cgram != b[i].cgram) what += " CGRAM";
        if (a[i].oam != b[i].oam) what += " OAM";
        if (a[i].apu_ram != b[i].apu_ram) what += " APU RAM";
        if (a[i].frame != b[i].frame) what += " frame number";
        if (a[i].sound != b[i].sound)
            what += " sound (" + std::to_string(a[i].sound.size() / 2) + " and " + std::to_string(b[i].sound.size() / 2) +
                    " ring frames)";
        if (!what.empty()) return "frame " + std::to_string(i) + ":" + what;
    }
    return a.size() == b.size() ? "" : "the runs have different lengths";
}

}  // namespace

TEST_F(RunaheadFixture, DepthIsClampedAndTheSwitchWins) {
    struct Case {
        int set;
        int want;
        const char* printed;
    } cases[] = {
        {7, 4, "[runahead] 4 frame(s)\n"},
        {4, 4, ""},   // the same depth again prints nothing
        {-2, 0, "[runahead] 0 frame(s) (off)\n"},
        {1, 1, "[runahead] 1 frame(s)\n"},
    };
    for (const Case& c : cases) {
        log_capture_begin();
        runahead_set_depth(saves_runahead(), c.set);
        EXPECT_EQ(log_capture_end(), c.printed) << c.set;
        EXPECT_EQ(runahead_depth(saves_runahead()), c.want) << c.set;
    }
    setenv("VELKOR_RUNAHEAD", "", 1);
    runahead_read_env(saves_runahead());
    EXPECT_EQ(runahead_depth(saves_runahead()), 1) << "an empty switch changes nothing";
    setenv("VELKOR_RUNAHEAD", "3", 1);
    runahead_read_env(saves_runahead());
    EXPECT_EQ(runahead_depth(saves_runahead()), 3);
    setenv("VELKOR_RUNAHEAD", "9", 1);
    runahead_read_env(saves_runahead());
    EXPECT_EQ(runahead_depth(saves_runahead()), 4);
}

TEST_F(RunaheadFixture, TrailerLayoutIsByteExactAndRoundTrips) {
    const std::vector<uint8_t> rom = saves_read_rom(demo_rom());
    ASSERT_FALSE(rom.empty());
    const GameInfo info = title();
    Snes* s = saves_machine_boot(rom, &info);
    ASSERT_NE(s, nullptr);
    saves_machine_frames(3);

    // Distinct values in every source the trailer reads.
    g_cpu.A = 0x1234;
    g_cpu.cycles = 0x0102030405060708ull;
    s->master_clock = 0x1111222233334444ull;
    cpu_apu_port_access_count = 0x5555;
    ApuClockSync* sync = runtime_apu_clock(machine());
    sync->last_seen_port_count = 0x6666;
    sync->touch_anchor = 0x7777;
    sync->frame_start_master = 0x8888;
    sync->frame_sync_active = 1;
    sync->frame_anchor_master = 0x9999;
    sync->frame_base_apu = 0xAAAA;
    sync->last_apu_target = 0xBBBB;
    sync->last_advance = 0xCCCC;
    runtime_set_frame_counter(0xDDDD);
    runtime_set_last_hdmaen(machine(), 0x5A);
    runtime_set_refresh_state(machine(), 77, 0xEEEE);
    dma_set_hdma_reload_mask(s->dma, 0xA5);
    s->apu->queue_read = 3;
    s->apu->queue_write = 5;
    s->apu->queue[4] = {0x123456, 2, 0x99};

    RunaheadTrailer t;
    runahead_capture_trailer(*machine(), &t);
    uint8_t bytes[sizeof t];
    std::memcpy(bytes, &t, sizeof t);
    auto u64_at = [&bytes](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | bytes[at + i];
        return v;
    };
    auto u32_at = [&bytes](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24); };
    EXPECT_EQ(std::memcmp(bytes, "RBRS", 4), 0);
    EXPECT_EQ(u32_at(4), 7u);
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 0x1234) << "CpuState begins with A";
    EXPECT_EQ(u64_at(8 + 32), 0x0102030405060708ull) << "the CPU-cycle count in CpuState";
    EXPECT_EQ(u32_at(64 + 1024 * 16), 3u) << "queue read index after the 1024 queue entries";
    EXPECT_EQ(u32_at(64 + 1024 * 16 + 4), 5u);
    EXPECT_EQ(u64_at(64 + 4 * 16), 0x123456u);
    EXPECT_EQ(bytes[64 + 4 * 16 + 8], 2);
    EXPECT_EQ(bytes[64 + 4 * 16 + 9], 0x99);
    const struct {
        size_t at;
        uint64_t want;
        const char* what;
    } fields[] = {
        {16504, 0x1111222233334444ull, "console master clock"},
        {16512, 0x5555, "APU-port access count"},
        {16520, 0x6666, "count at the touch budget"},
        {16528, 0x7777, "master clock at the touch budget"},
        {16536, 0x8888, "frame anchor"},
        {16544, 0x0102030405060708ull, "main cycles"},
        {17592, 77, "refresh remainder"},
        {17600, 0xEEEE, "refresh anchor"},
        {18536, 0x9999, "audio-clocked frame anchor"},
        {18544, 0xAAAA, "audio-clocked frame base"},
        {18552, 0xBBBB, "last APU target"},
        {18560, 0xCCCC, "APU cycles of the last frame"},
    };
    for (const auto& f : fields) EXPECT_EQ(u64_at(f.at), f.want) << f.what;
    EXPECT_EQ(u32_at(16552), 0xDDDDu);
    EXPECT_EQ(bytes[16556], 1);
    EXPECT_EQ(std::memcmp(bytes + 16560, "SRBI", 4), 0);
    for (size_t i = 16560 + kBridgeBlockSize; i < 17584; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[17585], 0x5A);
    EXPECT_EQ(bytes[17608], 0xA5);
    PpuObjSnapshot obj;
    ppu_get_obj_snapshot(s->ppu, &obj);
    EXPECT_EQ(std::memcmp(bytes + 17616, &obj, sizeof obj), 0);

    // Restored over a machine moved elsewhere, the trailer brings every field back, and the
    // WRAM pointer stays this run's.
    uint8_t* wram = g_cpu.wram;
    g_cpu.A = 0;
    g_cpu.cycles = 1;
    g_cpu.wram = nullptr;
    s->master_clock = 2;
    cpu_apu_port_access_count = 3;
    *sync = ApuClockSync{};
    runtime_set_frame_counter(4);
    runtime_set_last_hdmaen(machine(), 0);
    runtime_set_refresh_state(machine(), 0, 0);
    dma_set_hdma_reload_mask(s->dma, 0);
    s->apu->queue_read = s->apu->queue_write = 0;
    g_cpu.wram = wram;
    runahead_restore_trailer(*machine(), &t);
    EXPECT_EQ(g_cpu.wram, wram);
    RunaheadTrailer again;
    runahead_capture_trailer(*machine(), &again);
    EXPECT_EQ(std::memcmp(&again, &t, sizeof t), 0);
    runtime_set_refresh_state(machine(), 0, 0);
}

TEST_F(RunaheadFixture, ForeignSnapshotsAreRefusedWithTheConsoleUntouched) {
    const std::vector<uint8_t> rom = saves_read_rom(demo_rom());
    ASSERT_FALSE(rom.empty());
    const GameInfo info = title();
    ASSERT_NE(saves_machine_boot(rom, &info), nullptr);
    saves_machine_frames(5);
    std::vector<uint8_t> snapshot(runahead_snapshot_size());
    const size_t length = runahead_save_snapshot(*machine(), snapshot.data(), snapshot.size());
    ASSERT_GT(length, kRunaheadTailBytes);
    saves_machine_frames(3);
    const uint32_t wram = crc32_compute(snes_console()->wram, kSnesWramSize);
    const uint32_t frame = runtime_frame_counter();
    const uint64_t loads = runtime_state_load_count();

    auto with = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b(snapshot.begin(), snapshot.begin() + long(length));
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    const size_t trailer_at = length - kRunaheadTrailerBytes;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"version 6", with(trailer_at + 4, 6)},
        {"wrong magic", with(trailer_at, 0x53524253)},
        {"title block longer than the state", with(trailer_at - 4, uint32_t(length))},
        {"only the tail", std::vector<uint8_t>(snapshot.begin() + long(trailer_at - 4), snapshot.begin() + long(length))},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(runahead_load_snapshot(saves_files(), *machine(), c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(crc32_compute(snes_console()->wram, kSnesWramSize), wram) << c.what;
        EXPECT_EQ(runtime_frame_counter(), frame) << c.what;
    }
    EXPECT_FALSE(runahead_load_snapshot(saves_files(), *machine(), nullptr, length));
    // The real one rolls back and is not counted as a load.
    EXPECT_TRUE(runahead_load_snapshot(saves_files(), *machine(), snapshot.data(), length));
    EXPECT_EQ(runtime_frame_counter(), frame - 3);
    EXPECT_EQ(runtime_state_load_count(), loads);
    EXPECT_FALSE(savestate_keep_audio(saves_files()));
}

// Over 600 frames of a game that reads the pad every frame, and a busy program that no frame
// boundary finds idle: depth 2 gives, after every frame, the console and the sound of depth 0.
TEST_F(RunaheadFixture, HiddenFramesLeaveTheMachineAsAPlainRun) {
    const std::vector<uint8_t> demo = saves_read_rom(demo_rom());
    const std::vector<uint8_t> busy = saves_read_rom(busy_rom());
    ASSERT_FALSE(demo.empty());
    ASSERT_FALSE(busy.empty());
    const struct {
        const char* what;
        const std::vector<uint8_t>& rom;
        int frames;
    } cases[] = {{"demo", demo, 600}, {"busy", busy, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t plain_loads = 0, ahead_loads = 0;
        const std::vector<FrameMemories> plain = run(c.rom, 0, c.frames, &plain_loads);
        g_draws = 0;
        const std::vector<FrameMemories> ahead = run(c.rom, 2, c.frames, &ahead_loads);
        EXPECT_EQ(first_difference(plain, ahead), "");
        EXPECT_EQ(ahead_loads, 0u) << "a rollback is not a load";
        EXPECT_EQ(g_draws, 2 * c.frames) << "the real frame and the shown one are drawn, once each";
        // The comparison means something: the machine moves and the tone plays.
        EXPECT_NE(plain.front().wram, plain.back().wram);
        bool sound = false;
        for (const FrameMemories& m : plain)
            for (int16_t v : m.sound) sound |= v != 0;
        EXPECT_TRUE(sound);
    }
}

namespace {

// One host frame of a run: the picture it left in the host frame buffer and the whole console
// after it (the save state and the run-ahead trailer, which between them hold everything a
// draw changes: PPU registers and palette, DMA channels, the OBJ flags and caches).
struct Shown {
    uint32_t picture;
    uint32_t console;
};

std::vector<Shown> shown_frames(const std::vector<uint8_t>& rom, int depth, int frames) {
    const GameInfo info = title();
    EXPECT_NE(saves_machine_boot(rom, &info), nullptr);
    runtime_enable_audio_clock(machine());
    runahead_set_depth(saves_runahead(), depth);
    runahead_set_frame_callback(saves_runahead(), draw_callback, nullptr);
    std::vector<Shown> out;
    std::vector<uint8_t> console(runahead_snapshot_size());
    for (int f = 0; f < frames; ++f) {
        const SavesFrame frame = saves_machine_frame_input(pad_at(f));
        const size_t length = runahead_save_snapshot(*machine(), console.data(), console.size());
        EXPECT_GT(length, kRunaheadTailBytes);
        out.push_back({frame.picture_crc, crc32_compute(console.data(), length)});
    }
    runahead_set_depth(saves_runahead(), 0);
    return out;
}

}  // namespace

// Run-ahead shows the frame the game will draw `depth` frames later for the pad held now: with
// the same pad over those frames it is the picture a plain run shows then, and the console
// behind it is the plain run's of now. The real frame is drawn without its picture, so a draw
// that left the machine out would show here in the console or in the frames after it: the
// OBJ overflow program paints each frame from the flags the draw before it left.
TEST_F(RunaheadFixture, TheShownFrameIsThePlainRunsFrameAhead) {
    const std::vector<uint8_t> demo = saves_read_rom(demo_rom());
    const std::vector<uint8_t> busy = saves_read_rom(busy_rom());
    const std::vector<uint8_t> overflow = saves_read_rom(obj_overflow_rom());
    ASSERT_FALSE(demo.empty());
    ASSERT_FALSE(busy.empty());
    ASSERT_FALSE(overflow.empty());
    const struct {
        const char* what;
        const std::vector<uint8_t>& rom;
        int depth;
        int frames;
    } cases[] = {
        {"demo, 1 frame ahead", demo, 1, 300},
        {"busy, 1 frame ahead", busy, 1, 120},
        {"demo, 2 frames ahead", demo, 2, 180},
        {"OBJ overflow, 1 frame ahead", overflow, 1, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Shown> plain = shown_frames(c.rom, 0, c.frames + c.depth);
        const std::vector<Shown> ahead = shown_frames(c.rom, c.depth, c.frames);
        int compared = 0, moved = 0;
        for (int f = 0; f < c.frames; ++f) {
            ASSERT_EQ(ahead[size_t(f)].console, plain[size_t(f)].console) << "the console after frame " << f;
            bool same_pad = true;
            for (int k = 1; k <= c.depth; ++k) same_pad &= pad_at(f + k) == pad_at(f);
            if (!same_pad) continue;
            ASSERT_EQ(ahead[size_t(f)].picture, plain[size_t(f + c.depth)].picture) << "the picture shown at frame " << f;
            ++compared;
            moved += plain[size_t(f + c.depth)].picture != plain[size_t(f)].picture;
        }
        // The comparison means something: most frames count, and the picture moves.
        EXPECT_GT(compared, c.frames / 2);
        EXPECT_GT(moved, 0);
    }
    EXPECT_EQ(snes_console()->wram[1] & 0x40, 0x40) << "the overflow program read the range-over flag set";
}

TEST_F(RunaheadFixture, WithoutACallbackOrASnapshotItStepsAside) {
    const std::vector<uint8_t> rom = saves_read_rom(demo_rom());
    ASSERT_FALSE(rom.empty());
    GameInfo info = title();
    ASSERT_NE(saves_machine_boot(rom, &info), nullptr);
    runahead_set_depth(saves_runahead(), 2);
    log_capture_begin();
    EXPECT_EQ(runahead_run_frame(saves_runahead(), *machine(), 0), 0);
    EXPECT_EQ(runahead_depth(saves_runahead()), 0);
    std::string err = log_capture_end();
    EXPECT_NE(err.find("[runahead] host provided no frame capture; disabling run-ahead\n"), std::string::npos) << err;

    // A title that cannot be snapshotted: each frame is shown plainly; 120 in a row turn
    // run-ahead off, and one success in between starts the count again.
    static bool refuse;
    refuse = true;
    info.snapshot_extra_size = [] { return refuse ? size_t(0) : size_t(16); };
    info.snapshot_extra_write = [](uint8_t* b, size_t room) {
        if (room < 16) return size_t(0);
        std::memset(b, 0xAB, 16);
        return size_t(16);
    };
    info.snapshot_extra_read = [](const uint8_t* b, size_t size) { return size == 16 && b[0] == 0xAB; };
    runtime_set_game_info(&info);
    runahead_set_frame_callback(saves_runahead(), draw_callback, nullptr);
    runahead_set_depth(saves_runahead(), 1);
    log_capture_begin();
    for (int i = 0; i < 119; ++i) {
        const uint32_t frame = runtime_frame_counter();
        ASSERT_EQ(runahead_run_frame(saves_runahead(), *machine(), 0), 1);
        ASSERT_EQ(runtime_frame_counter(), frame + 1);
    }
    refuse = false;
    EXPECT_EQ(runahead_run_frame(saves_runahead(), *machine(), 0), 1);
    refuse = true;
    for (int i = 0; i < 119; ++i) ASSERT_EQ(runahead_run_frame(saves_runahead(), *machine(), 0), 1);
    EXPECT_EQ(runahead_depth(saves_runahead()), 1);
    EXPECT_EQ(runahead_run_frame(saves_runahead(), *machine(), 0), 1);
    EXPECT_EQ(runahead_depth(saves_runahead()), 0);
    err = log_capture_end();
    EXPECT_NE(err.find("[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(runahead_run_frame(saves_runahead(), *machine(), 0), 0) << "off now: the caller runs the frame";
}

TEST_F(RunaheadFixture, ItServesTheMachineItIsHanded) {
    const std::vector<uint8_t> rom = saves_read_rom(demo_rom());
    ASSERT_FALSE(rom.empty());
    GameInfo info = title();
    ASSERT_NE(saves_machine_boot(rom, &info), nullptr);
    runahead_set_frame_callback(saves_runahead(), draw_callback, nullptr);
    runahead_set_depth(saves_runahead(), 2);
    ASSERT_TRUE(runahead_active(saves_runahead(), *machine()));

    // Another machine, without a console: nothing to run ahead of, snapshot or roll back,
    // whatever the process's own machine holds.
    ::Machine idle;
    EXPECT_FALSE(runahead_active(saves_runahead(), idle));
    const uint32_t frame = runtime_frame_counter();
    EXPECT_EQ(runahead_run_frame(saves_runahead(), idle, 0), 0) << "the caller runs the frame";
    EXPECT_EQ(runtime_frame_counter(), frame);
    std::vector<uint8_t> snapshot(runahead_snapshot_size());
    EXPECT_EQ(runahead_save_snapshot(idle, snapshot.data(), snapshot.size()), 0u);
    const size_t length = runahead_save_snapshot(*machine(), snapshot.data(), snapshot.size());
    ASSERT_GT(length, 0u);
    EXPECT_FALSE(runahead_load_snapshot(saves_files(), idle, snapshot.data(), length));
    EXPECT_TRUE(runahead_load_snapshot(saves_files(), *machine(), snapshot.data(), length));
    EXPECT_EQ(runahead_depth(saves_runahead()), 2);
}
