// The save-test console: a blank-cartridge console on a reset machine and its scratch folder,
// disturbing its state from a seed, a fingerprint of that state and file byte helpers.
#include "console/machine.h"
#include "services/support/saves_fixture.h"

#include <cstring>

#include "console/runtime_init.h"
#include "console/snes.h"
#include "platform/platform.h"
#include "runtime/cpu_state.h"
#include "services/savestate_file.h"
#include "game/savestate_run_state.h"
#include "services/savestate_slots.h"
#include "base/savestate_stream.h"
#include "sound/apu.h"

SaveFiles& saves_files() {
    static SaveFiles* const files = new SaveFiles();   // never freed, like the host's record
    return *files;
}

SavesFixture::SavesFixture(const char* name) {
    info = GameInfo{};
    info.id = "quellmoor";
    info.slot_prefix = "save";
    info.state_extra_write = savestate_run_state_write;
    info.state_extra_read = savestate_run_state_read;
    // The title table first, as the desktop start-up installs it: the start-up runs its hooks.
    runtime_set_game_info(&info);
    snes = SnesInit(nullptr, 0);
    savestate_set_save_dir(saves_files(), "saves");
    savestate_set_title_dir(saves_files(), "");
    savestate_set_keep_audio(saves_files(), false);
    savestate_set_rom_identity(nullptr);
    savestate_set_file_stem(saves_files(), "");
    platform_set_file_ops(nullptr);
    old_dir = platform_working_dir();
    // An absolute name is the folder itself (the fuzz targets keep to their temporary folder).
    dir = name[0] == '/' ? std::string(name) : std::string(KESTRAVA_BINARY_DIR) + "/saves_tests/" + name;
    platform_run_process({"rm", "-rf", dir}, nullptr);
    platform_make_dirs(dir);
    platform_set_working_dir(dir);
    // A fresh S-DSP holds an echo length of 0, which every load turns into 1; one round trip
    // first puts the machine in the form a load leaves it in, so fingerprints compare exactly.
    std::vector<uint8_t> settle(savestate_write_buffer(*machine(), nullptr, 0));
    savestate_write_buffer(*machine(), settle.data(), settle.size());
    savestate_load_buffer(saves_files(), *machine(), settle.data(), settle.size());
}

SavesFixture::~SavesFixture() {
    platform_set_file_ops(nullptr);
    savestate_set_rom_identity(nullptr);
    savestate_set_file_stem(saves_files(), "");
    runtime_set_game_info(nullptr);
    platform_set_working_dir(old_dir);
}

void saves_disturb(int seed) {
    Snes* s = snes_console();
    for (int i = 0; i < 256; i++) s->wram[(seed * 7919 + i * 131) & 0x1FFFF] = uint8_t(seed * 3 + i);
    uint8_t* sram = runtime_sram();
    for (uint32_t i = 0; i < runtime_sram_size(); i += 97) sram[i] = uint8_t(seed + i);
    for (int i = 0; i < 64; i++) s->apu->ram[(seed * 301 + i) & 0xFFFF] = uint8_t(seed ^ i);
    snes_write(s, 0x4302, uint8_t(seed * 5));
    snes_run_cycles(s, 1000 + uint64_t(seed) * 313, true);
    g_cpu.A = uint16_t(0x1111 * seed);
    g_cpu.X = uint16_t(seed & 0xFF);
    g_cpu.Y = uint16_t(seed * 3 & 0xFF);
    g_cpu.master += 4000 + uint64_t(seed);
    g_cpu.master_at_instruction_start = g_cpu.master - 6;
    g_cpu.cycles += uint64_t(seed) * 11;
    g_cpu.C = uint8_t(seed & 1);
    cpu_pack_p(&g_cpu);
}

std::vector<uint8_t> saves_fingerprint() {
    snes_set_state_version(machine(), 0);
    StateStream m = savestate_stream_for_measure();
    snes_serialize(snes_console(), &m);
    savestate_run_state_write(&m);
    std::vector<uint8_t> out(m.position);
    StateStream w = savestate_stream_for_memory_write(out.data(), out.size());
    snes_serialize(snes_console(), &w);
    savestate_run_state_write(&w);
    // The APU's place on the guest clock is kept relative to today's clock, not byte for byte:
    // leave that tail of the program block out.
    out.resize(out.size() - (savestate_run_state_size() - 648));
    return out;
}

std::vector<uint8_t> saves_file_bytes(const std::string& path) {
    std::vector<uint8_t> out;
    platform_read_file(path, &out);
    return out;
}

void saves_write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    platform_write_file_atomic(path, bytes.data(), bytes.size());
}
