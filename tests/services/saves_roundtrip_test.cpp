// Save states over real frames: a ROM runs N frames, is saved through a slot, runs M frames, is
// loaded and runs the same M frames again. A state that resumes the machine and the running
// program exactly gives, frame for frame, the same picture, the same WRAM and the same sound as
// the first time. Two ROMs: the demo (a drifting sprite, a frame counter, a steady tone; its
// main program waits for NMI at every frame boundary) and saves_busy (a main program that
// never waits: every boundary finds it mid-loop, with mid-picture colour changes, APU port
// traffic both ways and a tone whose pitch follows the CPU).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/machine.h"
#include "console/runtime_apu.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_driver.h"
#include "runtime/runtime_machine.h"
#include "services/savestate_file.h"
#include "game/savestate_run_state.h"
#include "services/savestate_slots.h"
#include "services/support/saves_machine.h"

namespace {

constexpr int kAfter = 16;   // M

const char* test_identity() { return "kestrava-roundtrip"; }

GameInfo title(bool identity, bool program_block) {
    GameInfo info = saves_machine_title("roundtrip", "save", program_block);
    if (identity) info.state_identity = test_identity;
    return info;
}

std::string demo_rom() { return std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc"; }
std::string busy_rom() { return std::string(KESTRAVA_ROM_DIR) + "/saves_busy.sfc"; }

// A scratch working directory, so the slot files land in its "saves".
struct ScratchDir {
    std::string old_dir = platform_working_dir();
    explicit ScratchDir(const std::string& name) {
        const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/saves_tests/" + name;
        platform_run_process({"rm", "-rf", dir}, nullptr);
        platform_make_dirs(dir);
        platform_set_working_dir(dir);
        savestate_set_save_dir(saves_files(), "saves");
        savestate_set_title_dir(saves_files(), "");
    }
    ~ScratchDir() {
        runtime_set_game_info(nullptr);
        platform_set_working_dir(old_dir);
    }
};

// The registers of the running program that a resumed state must bring back.
struct ProgramPoint {
    uint16_t a, x, y, s, d;
    uint8_t db, pb, p, e;
    uint64_t master;
    uint32_t resume_pc;
    bool waiting;
    bool operator==(const ProgramPoint&) const = default;
};

ProgramPoint program_point() {
    const CpuState& c = g_cpu;
    return {c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P, c.E, c.master, frame_driver_resume_pc(runtime_machine()), frame_driver_waiting(runtime_machine())};
}

// The first frame at which two runs part, with what differs; "" when they agree throughout.
std::string first_difference(const std::vector<SavesFrame>& a, const std::vector<SavesFrame>& b) {
    if (a.size() != b.size()) return "the runs have different lengths";
    for (size_t i = 0; i < a.size(); i++) {
        std::string what;
        if (a[i].picture_crc != b[i].picture_crc) what += " picture";
        if (a[i].wram_crc != b[i].wram_crc) what += " WRAM";
        if (a[i].sound != b[i].sound)
            what += " sound (" + std::to_string(a[i].sound.size() / 2) + " and " + std::to_string(b[i].sound.size() / 2) +
                    " ring frames)";
        if (!what.empty()) return "frame " + std::to_string(i) + " after the save point:" + what;
    }
    return "";
}

bool any_sound(const std::vector<SavesFrame>& run) {
    for (const SavesFrame& f : run)
        for (int16_t v : f.sound)
            if (v != 0) return true;
    return false;
}

enum class Via { SlotFile, QuickSlot, GuardedSlot };

enum class Rom { Demo, Busy };

struct Case {
    const char* what;
    Rom rom;
    Via via;
    int before;   // N
};

int slot_of(Via via) { return via == Via::QuickSlot ? kQuickSlot : 5; }

// Both ROMs are through their set-up (picture, sound program upload) within the first frame.
constexpr uint16_t kDemoState = 0x0008;
constexpr uint8_t kDemoRunning = 0x5A;
constexpr uint16_t kBusyPasses = 0x0010;

TEST(SaveStateRoundTrip, ResumesFrameForFrameThroughEverySlotKind) {
    const std::vector<uint8_t> demo = saves_read_rom(demo_rom());
    const std::vector<uint8_t> busy = saves_read_rom(busy_rom());
    ASSERT_FALSE(demo.empty()) << "the demo ROM was not assembled: " << demo_rom();
    ASSERT_FALSE(busy.empty()) << "the test ROM was not assembled: " << busy_rom();
    const Case cases[] = {
        {"demo, slot file", Rom::Demo, Via::SlotFile, 12},
        {"demo, quick slot", Rom::Demo, Via::QuickSlot, 7},
        {"demo, RSGUARD slot file", Rom::Demo, Via::GuardedSlot, 17},
        {"busy, slot file, right after the set-up", Rom::Busy, Via::SlotFile, 1},
        {"busy, slot file", Rom::Busy, Via::SlotFile, 9},
        {"busy, quick slot", Rom::Busy, Via::QuickSlot, 11},
        {"busy, RSGUARD slot file", Rom::Busy, Via::GuardedSlot, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir(std::string("roundtrip_") + std::to_string(int(c.rom)) + std::to_string(int(c.via)) + "_" +
                       std::to_string(c.before));
        const GameInfo info = title(c.via == Via::GuardedSlot, true);
        Snes* s = saves_machine_boot(c.rom == Rom::Demo ? demo : busy, &info);
        ASSERT_NE(s, nullptr);
        runtime_enable_audio_clock(machine());   // as the desktop start-up leaves it
        saves_machine_frames(c.before);
        if (c.rom == Rom::Demo) {
            ASSERT_EQ(s->wram[kDemoState], kDemoRunning);
        } else {
            ASSERT_FALSE(frame_driver_waiting(runtime_machine())) << "the busy program never waits";
        }
        const uint8_t passes_at_save = s->wram[kBusyPasses];

        const int slot = slot_of(c.via);
        savestate_slot_op(saves_files(), *machine(), kSlotOpSave, slot);
        ASSERT_EQ(savestate_slot_exists(saves_files(), slot), 1);
        char path[kSlotPathCapacity];
        savestate_slot_path(saves_files(), slot, path, sizeof path);
        std::vector<uint8_t> file;
        ASSERT_TRUE(platform_read_file(path, &file));
        ASSERT_GE(file.size(), 8u);
        EXPECT_EQ(std::memcmp(file.data(), c.via == Via::GuardedSlot ? "RSGUARD\x01" : "SLTR", c.via == Via::GuardedSlot ? 8 : 4), 0);
        const ProgramPoint at_save = program_point();

        const std::vector<SavesFrame> first = saves_machine_frames(kAfter);
        EXPECT_NE(first.front().picture_crc, first.back().picture_crc) << "the sprite drifts";
        EXPECT_NE(first.front().wram_crc, first.back().wram_crc);
        EXPECT_TRUE(any_sound(first)) << "the tone plays";
        if (c.rom == Rom::Busy) {
            EXPECT_NE(s->wram[kBusyPasses], passes_at_save) << "the APU port traffic goes on";
        }
        ASSERT_NE(program_point(), at_save);

        const uint64_t loads = runtime_state_load_count();
        savestate_slot_op(saves_files(), *machine(), kSlotOpLoad, slot);
        ASSERT_EQ(runtime_state_load_count(), loads + 1) << "the load was refused: " << savestate_last_error(saves_files());
        const ProgramPoint at_load = program_point();
        EXPECT_TRUE(at_load == at_save) << "the program resumes where it was saved: PC $" << std::hex
                                        << at_load.resume_pc << " (saved $" << at_save.resume_pc << "), A $" << at_load.a
                                        << " (saved $" << at_save.a << ")";

        const std::vector<SavesFrame> second = saves_machine_frames(kAfter);
        EXPECT_EQ(first_difference(first, second), "");
    }
}

}  // namespace
