// The integration harness: test ROMs read from the build, the console booted and run to a
// WRAM value or for frames, picture hashes, the still-picture colours and PPM output.
#include "console/machine.h"
#include "integration/support/int_harness.h"

#include <cstdio>

#include "common/console_boot.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "runtime/bridge_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_driver.h"
#include "base/savestate_stream.h"
#include "runtime/runtime_machine.h"
#include "sound/apu.h"

namespace {
uint32_t g_frame_buffer[kIntWidth * kIntHeight];

// The initialisers are positional and the names beside them are only comments, so the order must
// follow the members of GameInfo. Two neighbouring hooks of the same type could be swapped without
// a compile error.
const GameInfo kTestTitle = {
    /* id */ "integration",
    /* init */ nullptr,
    /* run_frame */ frame_driver_run,
    /* draw */ frame_driver_draw,
    /* slot_prefix */ "int",
    /* state_extra_write */ nullptr,
    /* state_extra_read */ nullptr,
    /* after_load */ nullptr,
    /* reset */ frame_driver_reset,
    /* on_reset */ frame_driver_console_reset,
    /* capture_by_default */ 0,
    /* min_state_version */ 0,
    /* snapshot_extra_size */ nullptr,
    /* snapshot_extra_write */ nullptr,
    /* snapshot_extra_read */ nullptr,
    /* state_identity */ nullptr,
    /* state_validate */ nullptr,
    /* state_gate */ nullptr,
    /* input_filter */ nullptr,
    /* end_of_frame */ nullptr,
};
}  // namespace

std::vector<uint8_t> int_read_rom(const std::string& name) {
    std::vector<uint8_t> out;
    platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/" + name, &out);
    return out;
}

const GameInfo* int_test_title() { return &kTestTitle; }
uint32_t* int_frame_buffer() { return g_frame_buffer; }

Snes* int_boot(const std::vector<uint8_t>& image, const GameInfo* info) {
    return test_console_boot(image, info, g_frame_buffer, kIntWidth, kIntHeight);
}

Snes* int_boot_as_program(const std::vector<uint8_t>& image, const GameInfo* info) {
    return test_console_boot(image, info, g_frame_buffer, kIntWidth, kIntHeight, true);
}

Snes* int_boot_until(const std::string& rom_name, const GameInfo* info, uint32_t address, uint8_t value, int max_frames) {
    std::vector<uint8_t> rom = int_read_rom(rom_name);
    if (rom.empty()) return nullptr;
    Snes* s = int_boot(rom, info);
    if (!s) return nullptr;
    // WRAM is looked at before each frame, so a value already there after boot costs no frame, and
    // a max_frames of 0 only checks. The address indexes WRAM directly and must be below
    // kSnesWramSize.
    for (int frame = 0; frame < max_frames && s->wram[address] != value; frame++) int_run_frames(1);
    // Looks once more because the loop also ends when the frames run out, and the last frame may
    // have just written the value.
    return s->wram[address] == value ? s : nullptr;
}

void int_run_frames(int count) {
    for (int i = 0; i < count; i++) {
        runtime_run_frame(machine(), 0);
        // Asks for the installed title on each frame, as a test may boot with another title than
        // kTestTitle or with none.
        const GameInfo* info = runtime_game_info();
        if (info && info->draw) info->draw();
    }
}

// The product wraps modulo 2^32 by unsigned arithmetic. An empty range gives the start value
// 2166136261, and the single byte 0x61 gives 0xE40C292C.
uint32_t int_fnv(const void* bytes, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

uint32_t int_fold_frame(uint32_t h, const Snes* s) {
    const BridgeBusCounters& c = bridge_bus_counters();
    // Every entry is 64 bits wide, so the array has no padding and hashing its raw bytes is
    // repeatable. The registers are widened before the shift, since shifting a narrower int by 32
    // or more is undefined. A, X, Y and S take 16 bits each of one word; D, DB, PB, P and E share
    // the next, starting at bits 0, 16, 24, 32 and 40. A console without an APU folds 0 for its
    // sound RAM.
    const uint64_t words[] = {
        int_fnv(g_frame_buffer, sizeof g_frame_buffer),
        int_fnv(s->wram, kSnesWramSize),
        s->apu ? int_fnv(s->apu->ram, sizeof s->apu->ram) : 0,
        g_cpu.master,
        g_cpu.cycles,
        s->master_clock,
        uint64_t(g_cpu.A) | uint64_t(g_cpu.X) << 16 | uint64_t(g_cpu.Y) << 32 | uint64_t(g_cpu.S) << 48,
        uint64_t(g_cpu.D) | uint64_t(g_cpu.DB) << 16 | uint64_t(g_cpu.PB) << 24 | uint64_t(g_cpu.P) << 32 |
            uint64_t(g_cpu.E) << 40,
        c.bus_writes,
        c.poll_reads,
        c.changed_polls,
        c.other_io,
        c.pending_apu_cycles,
    };
    // The running fold is hashed together with this frame's words, so the result depends on the
    // order of the frames as well as on their contents.
    const uint32_t mixed[2] = {h, int_fnv(words, sizeof words)};
    return int_fnv(mixed, sizeof mixed);
}

// The same serialiser runs twice, first to count bytes and then to write them. Nothing may run the
// console in between, or the two passes could disagree in length.
std::vector<uint8_t> int_console_state(Snes* s) {
    StateStream measure = savestate_stream_for_measure();
    snes_serialize(s, &measure);
    std::vector<uint8_t> bytes(measure.position);
    StateStream out = savestate_stream_for_memory_write(bytes.data(), bytes.size());
    snes_serialize(s, &out);
    // A write that stops short sets no error by itself, so the end position is compared as well.
    if (out.error || out.position != bytes.size()) bytes.clear();
    return bytes;
}

uint16_t int_still_picture_colour(int x, int y) {
    static const uint16_t cgram[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
    // At (9, 2) the tile column is 1 and the row 0, so the parity differs and tile 1 is chosen;
    // its colour is (1 + 2) & 3 = 3, which gives 0x7FFF. At (0, 0) the parity is equal, so tile 2
    // gives colour 1, 0x03E0.
    int tile = (((x >> 3) ^ (y >> 3)) & 1) ? 1 : 2;
    int colour = tile == 1 ? ((x & 7) + (y & 7)) & 3 : 1;
    return cgram[colour];
}

std::string int_write_ppm(const std::string& name) {
    std::string path = std::string(KESTRAVA_BINARY_DIR) + "/" + name;
    // Binary mode matters: in text mode Windows would turn each 0x0A byte of pixel data into two
    // bytes.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::fprintf(f, "P6\n%d %d\n255\n", kIntWidth, kIntHeight);
    for (int i = 0; i < kIntWidth * kIntHeight; i++) {
        uint32_t p = g_frame_buffer[i];
        // The pixel is 0x00RRGGBB and PPM wants red first, so the bytes are taken by shifts and do
        // not depend on the host's byte order.
        uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    // fclose writes out what stdio still holds, so a full disk may show only here.
    bool ok = std::fclose(f) == 0;
    return ok ? path : "";
}
