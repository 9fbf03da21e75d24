// Bounded, seeded mutation loops over the files this folder reads from outside: save states
// (the whole file, its header, the console payload and the title's block), the RSGUARD
// container, the save RAM file with its backup, and input scripts. Each loop starts from a
// small valid seed; under the sanitizer build any out-of-bounds access or undefined behaviour
// fails it, and each checks what must hold for every input (a refused state changes nothing,
// a save never leaves a damaged file in a sound backup's place, a script stays in its work
// RAM and ends).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/fuzz_mutate.h"
#include "console/machine.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "platform/platform.h"
#include "services/input_script.h"
#include "services/rsguard.h"
#include "services/save_ram.h"
#include "services/savestate_file.h"
#include "game/savestate_run_state.h"
#include "services/savestate_slots.h"
#include "base/savestate_stream.h"
#include "services/support/dump_fixture.h"
#include "services/support/saves_fixture.h"

namespace {

std::vector<uint8_t> state_in_memory() {
    std::vector<uint8_t> out(savestate_write_buffer(*machine(), nullptr, 0));
    EXPECT_EQ(savestate_write_buffer(*machine(), out.data(), out.size()), out.size());
    return out;
}

// The files' durability is tested elsewhere: here a commit to disk only costs time.
bool no_sync(int) { return true; }

}  // namespace

TEST(FuzzReaders, SaveStatesAreRefusedWholeOrLoadIntoAWorkingMachine) {
    SavesFixture f("fuzz_states");
    uint8_t rom[32];
    for (int i = 0; i < 32; i++) rom[i] = uint8_t(0x40 + i);
    savestate_set_rom_identity(rom);
    saves_disturb(3);
    const std::vector<uint8_t> seed = state_in_memory();
    const size_t title_at = seed.size() - savestate_run_state_size() - savestate_rom_identity_block_size();
    struct Region {
        size_t from, to;
    };
    // The header, the console payload's first blocks (CPU, APU, DMA and the picture tag), the
    // rest of the payload, the title's block, anywhere.
    const Region regions[] = {{0, 16}, {8, 8 + 24 + 99255 + 230}, {8, title_at}, {title_at, seed.size()}, {0, 0}};
    int loaded = 0;
    for (uint64_t i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        FuzzRng rng(i);
        const Region& r = regions[i % 5];
        const std::vector<uint8_t> bytes = fuzz_mutate(seed, rng, seed.size() + 4096, {}, r.from, r.to);
        const std::vector<uint8_t> before = saves_fingerprint();
        const uint64_t loads = runtime_state_load_count();
        snes_set_state_version(machine(), 7);
        log_capture_begin();
        const bool ok = savestate_load_buffer(saves_files(), *machine(), bytes.data(), bytes.size());
        log_capture_end();
        if (!ok) {
            ASSERT_NE(savestate_last_error(saves_files())[0], 0);
            ASSERT_EQ(snes_state_version(machine()), 7u) << "a refusal leaves the state version";
            ASSERT_EQ(runtime_state_load_count(), loads);
            ASSERT_TRUE(saves_fingerprint() == before) << "refused, yet changed: " << savestate_last_error(saves_files());
            continue;
        }
        ++loaded;
        // What was loaded runs, and saves and loads again.
        snes_run_cycles(snes_console(), 5000, true);
        const std::vector<uint8_t> again = state_in_memory();
        ASSERT_FALSE(again.empty());
        ASSERT_TRUE(savestate_load_buffer(saves_files(), *machine(), again.data(), again.size())) << savestate_last_error(saves_files());
        // Back to the seed for the next round.
        ASSERT_TRUE(savestate_load_buffer(saves_files(), *machine(), seed.data(), seed.size())) << savestate_last_error(saves_files());
    }
    EXPECT_GT(loaded, 0) << "mutations inside memory contents load";
}

TEST(FuzzReaders, GuardedStatesAndContainers) {
    SavesFixture f("fuzz_guarded");
    f.info.state_identity = [] { return "fuzz-identity"; };
    saves_disturb(4);
    const std::vector<uint8_t> seed = state_in_memory();
    const std::vector<uint8_t> before = saves_fingerprint();
    for (uint64_t i = 0; i < 150; ++i) {
        FuzzRng rng(1000 + i);
        const std::vector<uint8_t> bytes = fuzz_mutate(seed, rng, seed.size() + 64, {}, 0, i % 2 ? 64 : 0);
        log_capture_begin();
        const bool ok = savestate_load_buffer(saves_files(), *machine(), bytes.data(), bytes.size());
        log_capture_end();
        if (ok) {
            ASSERT_EQ(bytes, seed) << i << ": only the sound container loads";
        }
        ASSERT_TRUE(saves_fingerprint() == before) << i;
    }
    // The container alone, small payloads, with and without an identity.
    std::vector<uint8_t> box(48 + 40 + 4);
    for (size_t k = 0; k < 40; k++) box[48 + k] = uint8_t(k * 13);
    ASSERT_EQ(rsguard_wrap(box.data(), box.size(), 40, "id"), box.size());
    for (uint64_t i = 0; i < 20000; ++i) {
        FuzzRng rng(5000 + i);
        const std::vector<uint8_t> bytes = fuzz_mutate(box, rng, 256);
        for (const char* identity : {"id", "other", static_cast<const char*>(nullptr)}) {
            const uint8_t* payload = nullptr;
            uint64_t length = 0;
            if (!rsguard_unwrap(bytes.data(), bytes.size(), identity, &payload, &length)) continue;
            ASSERT_GE(payload, bytes.data());
            ASSERT_LE(payload + length, bytes.data() + bytes.size()) << i;
        }
    }
}

TEST(FuzzReaders, SaveRamFilesAndBackups) {
    SavesFixture f("fuzz_sram");
    PlatformFileOps quick = *platform_file_ops();
    quick.sync = no_sync;
    platform_set_file_ops(&quick);
    platform_make_dirs("saves");
    const uint32_t size = runtime_sram_size();
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> seed(size);
    for (uint32_t i = 0; i < size; i++) seed[i] = uint8_t(i * 29 + 3);
    for (uint64_t i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        FuzzRng rng(7000 + i);
        const std::vector<uint8_t> file = fuzz_mutate(seed, rng, size * 2);
        const bool with_backup = rng.below(2) == 0;
        const std::vector<uint8_t> backup = with_backup ? fuzz_mutate(seed, rng, size * 2) : std::vector<uint8_t>{};
        platform_remove("saves/save.srm");
        platform_remove("saves/save.srm.bak");
        if (rng.below(8)) saves_write_bytes("saves/save.srm", file);
        if (with_backup) saves_write_bytes("saves/save.srm.bak", backup);
        log_capture_begin();
        sram_load(saves_files());
        const std::vector<uint8_t> loaded(runtime_sram(), runtime_sram() + size);
        const bool backup_sound = with_backup && backup.size() == size;
        const bool file_sound = platform_file_exists("saves/save.srm") && file.size() == size;
        if (file_sound) {
            ASSERT_EQ(loaded, file) << "a sound file is what loads";
        } else if (backup_sound) {
            ASSERT_EQ(loaded, backup) << "else a sound backup";
        }
        ASSERT_EQ(sram_save(saves_files()), 1);
        log_capture_end();
        ASSERT_EQ(saves_file_bytes("saves/save.srm"), loaded);
        ASSERT_FALSE(platform_file_exists("saves/save.srm.tmp"));
        if (!file_sound && backup_sound) {
            ASSERT_EQ(saves_file_bytes("saves/save.srm.bak"), backup);
        }
        if (file_sound) {
            ASSERT_EQ(saves_file_bytes("saves/save.srm.bak"), file);
        }
    }
}

TEST(FuzzReaders, InputScriptsStayInWorkRamAndEnd) {
    ScriptPlayer player;   // the record the host would own
    player.files = &saves_files();
    SavesFixture f("fuzz_script");
    PlatformFileOps quick = *platform_file_ops();
    quick.sync = no_sync;
    platform_set_file_ops(&quick);
    const std::string dir = services_scratch_dir("fuzz_script_files");
    platform_setenv("VELKOR_DUMP_DIR", dir.c_str());
    const std::string seed_text =
        "wait 3\npress a+b 2\npress p2:start,up|x 1\nturbo on\nturbo off\nrenderer toggle\nloadstate 4\nreset\n"
        "poke 100 0102\npokefor 1FFFE AABB 3\nforcepoke 200 FF\nuntil 10 == 0 5\nuntil16 1FFFE != 1 2\n"
        "dump snap\nwait -2\n# comment\nquit\n";
    const std::vector<std::string> dictionary = {"\n", " ", "+", ",", "|", "p2:", "#", "wait ", "press ", "poke ",
                                                 "until ", "until16 ", "==", "!=", "loadstate ", "dump ", "../",
                                                 "2147483647", "-2147483648", "99999999999", "1FFFF", "20000", "0x",
                                                 "turbo ", "quit\n", std::string(300, 'E')};
    const std::vector<uint8_t> seed = fuzz_bytes(seed_text);
    for (uint64_t i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        FuzzRng rng(9000 + i);
        const std::vector<uint8_t> bytes = fuzz_mutate(seed, rng, 2048, dictionary);
        const std::string path = dir + "/s.txt";
        saves_write_bytes(path, bytes);
        int pieces = 1;
        for (uint8_t b : bytes) pieces += b == '\n';
        pieces += static_cast<int>(bytes.size() / 255);
        script_reset(player);
        std::memset(runtime_wram(), 0, kScriptWramSize);
        log_capture_begin();
        log_capture_begin();
        script_load(player, path.c_str());
        // Every entry comes from one line piece; every forced poke from one entry.
        ASSERT_LE(script_entry_count(player), pieces);
        for (int step = 0; step < 80 && !script_ended(player); ++step) script_step(player, *machine());
        script_apply_forced_pokes(player);
        log_capture_end();
        log_capture_end();
        ASSERT_LE(script_forced_poke_count(player), script_entry_count(player));
        for (int e = 0; e < script_entry_count(player); ++e) {
            const ScriptEntry* entry = script_entry(player, e);
            ASSERT_LE(entry->wait, kScriptFrameLimit);
            ASSERT_GE(entry->wait, -kScriptFrameLimit);
            if (entry->kind & kScriptKindLoadState) {
                ASSERT_LT(int(entry->kind & kScriptSlotMask), kSlotCount);
            }
            if (entry->dump_name) {
                ASSERT_EQ(std::strpbrk(entry->dump_name, "/\\"), nullptr);
            }
        }
    }
    // Nothing was written outside the dump folder.
    EXPECT_FALSE(platform_file_exists(dir + "/../snap.wram.bin"));
    script_reset(player);
    platform_unsetenv("VELKOR_DUMP_DIR");
}
