// The title's save states resume the running program: a state file written through the
// title's hook table and loaded again puts the CPU registers, the clock and the frame driver's
// resume point back, so the frames after a load repeat the frames after the save. The program
// keeps its state in registers mid-loop, where a state without them would go wrong.
#include <gtest/gtest.h>

#include <string>

#include "console/machine.h"
#include "console/snes.h"
#include "game/title.h"
#include "integration/support/int_harness.h"
#include "platform/platform.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_driver.h"
#include "runtime/runtime_machine.h"
#include "services/savestate_file.h"
#include "game/savestate_run_state.h"

namespace {

uint16_t wram16(const Snes* s, uint32_t at) { return uint16_t(s->wram[at] | s->wram[at + 1] << 8); }

struct Point {
    uint32_t wram;
    uint16_t a, x, y, s;
    uint64_t master;
    uint32_t resume_pc;
    bool operator==(const Point&) const = default;
};

Point point(const Snes* s) {
    return {int_fnv(s->wram, kSnesWramSize), g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.master, frame_driver_resume_pc(runtime_machine())};
}

TEST(TitleState, LoadedStateResumesWhereItWasSaved) {
    EXPECT_EQ(kKestravaGameInfo.state_extra_write, savestate_run_state_write);
    EXPECT_EQ(kKestravaGameInfo.state_extra_read, savestate_run_state_read);

    std::vector<uint8_t> rom = int_read_rom("bridge_resume.sfc");
    ASSERT_FALSE(rom.empty()) << "bridge_resume.sfc was not built";
    Snes* s = int_boot(rom, &kKestravaGameInfo);
    ASSERT_NE(s, nullptr);
    int_run_frames(5);
    ASSERT_EQ(wram16(s, 0x00), 4) << "NMI entries";
    const std::string path = std::string(KESTRAVA_BINARY_DIR) + "/title_state_resume.sav";
    SaveFiles files;
    ASSERT_TRUE(savestate_write_file(files, *machine(), path.c_str()));
    const Point saved = point(s);
    ASSERT_NE(saved.resume_pc, 0u);

    int_run_frames(3);
    const Point first = point(s);
    ASSERT_NE(first.x, saved.x) << "the loop's registers move between frames";

    ASSERT_TRUE(savestate_load_file(files, *machine(), path.c_str())) << savestate_last_error(files);
    EXPECT_EQ(point(s), saved) << "registers, clock and resume point as they were saved";
    EXPECT_EQ(wram16(s, 0x00), 4);

    int_run_frames(3);
    EXPECT_EQ(point(s), first) << "the frames after the load repeat the frames after the save, to the clock";
    EXPECT_EQ(wram16(s, 0x00), 7);
    platform_remove(path);
}

}  // namespace
