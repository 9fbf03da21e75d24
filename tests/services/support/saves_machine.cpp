// The save-test machine: title tables with or without a program block, ROMs booted as the
// desktop does, frames run with given input, and save states taken in memory.
#include "console/machine.h"
#include "services/support/saves_machine.h"

#include <gtest/gtest.h>

#include "common/console_boot.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "base/base_hooks.h"
#include "platform/platform.h"
#include "runtime/frame_driver.h"
#include "game/savestate_run_state.h"
#include "services/savestate_file.h"
#include "base/hash.h"
#include "services/runahead.h"
#include "sound/apu.h"
#include "sound/sdsp.h"

namespace {
// Builds a title table, boots a ROM image into one shared frame buffer, then runs host frames and
// reduces each to checksums and sound samples that tests can compare. Booting hands this buffer to
// the console, and the frame step hashes it after the draw, so a boot has to come before any frame
// or state call. The buffer and the run-ahead record are shared by the whole program and carry
// over from one test to the next.
uint32_t g_frame_buffer[kSavesFrameWidth * kSavesFrameHeight];
}  // namespace

GameInfo saves_machine_title(const char* id, const char* slot_prefix, bool program_block) {
    GameInfo info{};
    info.id = id;
    info.run_frame = frame_driver_run;
    info.draw = frame_driver_draw;
    info.slot_prefix = slot_prefix;
    // Without the block both hooks stay null from the value-initialised table.
    if (program_block) {
        info.state_extra_write = savestate_run_state_write;
        info.state_extra_read = savestate_run_state_read;
    }
    info.reset = frame_driver_reset;
    info.on_reset = frame_driver_console_reset;
    return info;
}

std::vector<uint8_t> saves_machine_state() {
    // The null, zero-length call only measures; the second call fills the buffer and must report
    // the same size.
    std::vector<uint8_t> bytes(savestate_write_buffer(*machine(), nullptr, 0));
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(savestate_write_buffer(*machine(), bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

std::vector<uint8_t> saves_read_rom(const std::string& path) {
    std::vector<uint8_t> out;
    // Clearing drops anything a failed read left behind, so callers need only test for empty.
    if (!platform_read_file(path, &out)) out.clear();
    return out;
}

Snes* saves_machine_boot(const std::vector<uint8_t>& image, const GameInfo* info) {
    return test_console_boot(image, info, g_frame_buffer, kSavesFrameWidth, kSavesFrameHeight);
}

const uint32_t* saves_machine_picture() { return g_frame_buffer; }

Runahead& saves_runahead() {
    static Runahead record;
    record.files = &saves_files();   // as the host wires its own
    return record;
}

SavesFrame saves_machine_frame() { return saves_machine_frame_input(0); }

SavesFrame saves_machine_frame_input(uint32_t input) {
    // False means run-ahead left the frame alone, so it is run and drawn here; drawing after a
    // true result would repeat the callback's draw.
    if (!runahead_run_frame(saves_runahead(), *machine(), input)) {
        runtime_run_frame(machine(), input);
        const GameInfo* info = runtime_game_info();
        if (info && info->draw) info->draw();
    }
    SavesFrame out;
    out.picture_crc = crc32_compute(g_frame_buffer, sizeof g_frame_buffer);
    out.wram_crc = crc32_compute(snes_console()->wram, kSnesWramSize);
    SDsp* dsp = snes_console()->apu ? snes_console()->apu->dsp : nullptr;
    // Held from the count to the consume, so the frames dropped are exactly those copied.
    base_audio_lock();
    const uint32_t pending = sdsp_ring_available(dsp);
    // Two samples per ring frame: 500 pending frames give 1000 values.
    out.sound.reserve(size_t(pending) * 2);
    for (uint32_t i = 0; i < pending; i++) {
        int16_t left = 0, right = 0;
        sdsp_ring_peek(dsp, i, &left, &right);
        out.sound.push_back(left);
        out.sound.push_back(right);
    }
    sdsp_ring_consume(dsp, pending);
    base_audio_unlock();
    return out;
}

std::vector<SavesFrame> saves_machine_frames(int count) {
    std::vector<SavesFrame> out;
    for (int i = 0; i < count; i++) out.push_back(saves_machine_frame());
    return out;
}
