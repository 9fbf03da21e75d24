// The whole-machine coprocessor fixture: test ROMs read and given a correct checksum, booted
// as the desktop does, frames run with their pictures hashed, and save-state round trips.
#include "console/machine.h"
#include "integration/support/coproc_machine.h"

#include "common/console_boot.h"
#include "console/ppu.h"
#include "console/runtime_frame.h"
#include "console/snes.h"
#include "game/savestate_run_state.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "runtime/frame_driver.h"
#include "base/hash.h"
#include "services/savestate_file.h"

namespace {
constexpr int kWidth = 256;
constexpr int kHeight = 224;
// One buffer serves every boot here: coproc_boot hands it to the console and coproc_frame hashes
// it, so a later boot reuses the same pixels.
uint32_t g_frame_buffer[kWidth * kHeight];

// Members are set by name on a zeroed struct, so every hook not named here stays null.
GameInfo make_title() {
    GameInfo info{};
    info.id = "coprocessors";
    info.run_frame = frame_driver_run;
    info.draw = frame_driver_draw;
    info.slot_prefix = "coproc";
    info.state_extra_write = savestate_run_state_write;
    info.state_extra_read = savestate_run_state_read;
    info.reset = frame_driver_reset;
    info.on_reset = frame_driver_console_reset;
    return info;
}
const GameInfo g_title = make_title();
}  // namespace

std::vector<uint8_t> coproc_read_rom(const std::string& name) {
    std::vector<uint8_t> out;
    // A failed read may leave part of the file behind; clearing it lets callers test for empty
    // alone.
    if (!platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/" + name, &out)) out.clear();
    return out;
}

// The image must reach at least 0x7FE0 bytes, as the field is written without a size check. The
// placeholder bytes FF FF 00 00 add 510 to the sum, and so does any finished checksum and
// complement, since each complement byte and its checksum byte add up to 255. The stored sum
// therefore stays right for the finished image. A sum of 0x1234 is stored as CB ED 34 12.
void coproc_fix_checksum(std::vector<uint8_t>& image) {
    constexpr size_t kHeader = 0x7FC0;
    image[kHeader + 0x1C] = 0xFF;
    image[kHeader + 0x1D] = 0xFF;
    image[kHeader + 0x1E] = 0x00;
    image[kHeader + 0x1F] = 0x00;
    uint32_t sum = 0;
    for (uint8_t b : image) sum += b;
    const uint16_t checksum = uint16_t(sum), complement = uint16_t(~checksum);
    image[kHeader + 0x1C] = uint8_t(complement);
    image[kHeader + 0x1D] = uint8_t(complement >> 8);
    image[kHeader + 0x1E] = uint8_t(checksum);
    image[kHeader + 0x1F] = uint8_t(checksum >> 8);
}

Snes* coproc_boot(const std::vector<uint8_t>& image) {
    return test_console_boot(image, &g_title, g_frame_buffer, kWidth, kHeight);
}

// The draw hook runs before the hashes, so whatever it puts in the buffer counts towards this
// frame's picture_crc.
CoprocFrame coproc_frame() {
    runtime_run_frame(machine(), 0);
    if (g_title.draw) g_title.draw();
    CoprocFrame f;
    f.wram_crc = crc32_compute(snes_console()->wram, kSnesWramSize);
    f.vram_crc = crc32_compute(snes_console()->ppu->vram, sizeof snes_console()->ppu->vram);
    f.picture_crc = crc32_compute(g_frame_buffer, sizeof g_frame_buffer);
    return f;
}

std::vector<CoprocFrame> coproc_frames(int count) {
    std::vector<CoprocFrame> out;
    for (int i = 0; i < count; i++) out.push_back(coproc_frame());
    return out;
}

std::vector<uint8_t> coproc_save_state() {
    // The call with a null buffer only gives the size. The second call must fill exactly that many
    // bytes, otherwise the caller gets an empty vector and not a cut-off state.
    std::vector<uint8_t> out(savestate_write_buffer(*machine(), nullptr, 0));
    if (out.empty() || savestate_write_buffer(*machine(), out.data(), out.size()) != out.size()) out.clear();
    return out;
}

SaveFiles& coproc_saves() {
    // Made on first use and never deleted, so no destructor runs at exit while other statics may
    // still refer to it.
    static SaveFiles* const files = new SaveFiles();
    return *files;
}

bool coproc_load_state(const std::vector<uint8_t>& state) { return savestate_load_buffer(coproc_saves(), *machine(), state.data(), state.size()); }
