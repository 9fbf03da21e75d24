// Bounded, seeded mutation loops over the files the host reads from outside: config.ini with
// its includes (and the writer that merges settings back into it), keybinds.ini, and ROM
// images as the identification and the first look see them. Each loop starts from a small
// valid seed; under the sanitizer build any out-of-bounds access fails it, and each checks
// what must hold for every input: the start-up always finishes and says a bounded amount, a
// rewrite of a rewrite gives the same bytes, the key table holds only real scancodes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/fuzz_mutate.h"
#include "runtime/game_info.h"
#include "host/config_writer.h"
#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_keybinds.h"
#include "host/rom_select.h"
#include "host/host_run.h"
#include "platform/platform.h"
#include "base/hash.h"
#include "support/host_fixture.h"

namespace {

bool no_sync(int) { return true; }

struct QuickFiles {
    PlatformFileOps ops;
    QuickFiles() : ops(*platform_file_ops()) {
        ops.sync = no_sync;   // durability is tested elsewhere; here it only costs time
        platform_set_file_ops(&ops);
    }
    ~QuickFiles() { platform_set_file_ops(nullptr); }
};

void write_raw(const std::string& path, const std::vector<uint8_t>& bytes) {
    platform_write_file_atomic(path, bytes.data(), bytes.size());
}

}  // namespace

TEST(FuzzReaders, ConfigFilesWithIncludesAlwaysFinish) {
    QuickFiles quick;
    const std::string dir = host_test_scratch_dir("fuzz_config");
    std::filesystem::create_directories(dir + "/sub");
    const std::string names[3] = {"config.ini", "a.ini", "sub/b.ini"};
    const std::vector<uint8_t> seeds[3] = {
        fuzz_bytes("[Graphics]\nWindowSize = 640x480\nShader = presets/crt.glslp # c\n!include a.ini\n[Sound]\n"
                   "Volume = 70\r\n[KeyMap]\nLoad = F1,Shift+F2, Ctrl+Alt+x\nPause = Shift+p\n[GamepadMap]\n"
                   "Controls = DpadUp, DpadDown, Back+Start\nGamepadDeadzone = 10000\n[Controller]\nSourceP3 = 2\n"
                   "[Rewind]\nDepth = 5\n!include \"sub/b.ini\"\n"),
        fuzz_bytes("[General]\nRunAhead = 2\n!include sub/b.ini\n!include a.ini\n"),
        fuzz_bytes("[Diagnostics]\nCoverageCapture = on\r!include ../a.ini\n[Video]\nVsync = adaptive\n"),
    };
    const std::vector<std::string> dictionary = {"\n", "\r", "\r\n", std::string(1, '\0'), "[", "]", "=", "#", "\"",
                                                 "!include ", "!include a.ini\n", "!include config.ini\n",
                                                 "!include \"sub/b.ini\"\n", "!include ../sub/b.ini\n", "[KeyMap]\n",
                                                 "[Sound]\n", "Shift+", "Ctrl+", "Alt+", ",", "x", "2147483648", "-1",
                                                 "Volume = ", "WindowSize = ", "None", "(unbound)"};
    std::vector<uint8_t> files[3] = {seeds[0], seeds[1], seeds[2]};
    for (uint64_t i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        FuzzRng rng(100 + i);
        // One file changes per round; now and then all start again from their seeds.
        if (i % 25 == 0) {
            for (int k = 0; k < 3; ++k) files[k] = seeds[k];
        }
        const int which = static_cast<int>(i % 3);
        files[which] = fuzz_mutate(files[which], rng, 4096, dictionary);
        for (int k = 0; k < 3; ++k) write_raw(dir + "/" + names[k], files[k]);
        host_run_reset();
        log_capture_begin();
        config_load((dir + "/config.ini").c_str());
        const std::string said = log_capture_end();
        // Three files of at most 4 KB, each read at most once per include allowed.
        ASSERT_LT(said.size(), 1u << 20) << "the start-up's messages are bounded";
        ASSERT_LE(config_keymap_entry_count(), 10240);
        if (g_host_settings.shader) {
            ASSERT_LT(std::strlen(g_host_settings.shader), 4096u);
        }

        // The writer: refuses a file with a NUL byte, else a rewrite of its output is stable.
        const std::string copy = dir + "/written.ini";
        write_raw(copy, files[0]);
        log_capture_begin();
        const bool written = WriteConfigFile(copy.c_str());
        const std::string once = host_test_read(copy);
        const bool twice = WriteConfigFile(copy.c_str());
        log_capture_end();
        const bool has_nul = std::find(files[0].begin(), files[0].end(), 0) != files[0].end();
        ASSERT_EQ(written, !has_nul);
        if (written) {
            ASSERT_TRUE(twice);
            ASSERT_EQ(host_test_read(copy), once) << "a rewrite of an unchanged file gives the same bytes";
        } else {
            ASSERT_EQ(fuzz_bytes(once), files[0]) << "a file not read whole is left as it was";
        }
    }
    host_run_reset();
}

TEST(FuzzReaders, KeybindsFilesHoldOnlyRealKeys) {
    QuickFiles quick;
    const std::string dir = host_test_scratch_dir("fuzz_keybinds");
    const std::vector<uint8_t> seed = fuzz_bytes(
        "# comment\n[player1]\na       = X\nb = Z\nselect  = Right Shift\nup = Up\n[player2]\n  A = Space  \n"
        "start = enter\nx = None\ny = bogus\nl2 = Q\n[player5]\nr = Keypad +\n[Player1]\na = W\n; other\n");
    const std::vector<std::string> dictionary = {"\n", "\r", "[", "]", "=", "#", ";", "[player3]\n", "[player8]\n",
                                                 "[player9]\n", "a = ", "right = ", "None", "Left Shift", "F12",
                                                 std::string(300, 'k'), std::string(1, '\0')};
    std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 1);
    for (uint64_t i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        FuzzRng rng(3000 + i);
        write_raw(dir + "/keybinds.ini", fuzz_mutate(seed, rng, 4096, dictionary));
        log_capture_begin();
        log_capture_begin();
        keybinds_init((dir + "/kestrava").c_str());
        int table[8][12];
        for (int p = 1; p <= 8; ++p)
            for (int r = 0; r < 12; ++r) {
                table[p - 1][r] = keybinds_get(p, r);
                ASSERT_GE(table[p - 1][r], 0);
                ASSERT_LT(table[p - 1][r], SDL_NUM_SCANCODES);
            }
        for (int p = 1; p <= 8; ++p) ASSERT_LT(keybinds_pad_state(keys.data(), p), 1u << 12);
        // What is written reads back as the same table.
        ASSERT_TRUE(keybinds_write((dir + "/keybinds.ini").c_str()));
        keybinds_init((dir + "/kestrava").c_str());
        log_capture_end();
        log_capture_end();
        for (int p = 1; p <= 8; ++p)
            for (int r = 0; r < 12; ++r) ASSERT_EQ(keybinds_get(p, r), table[p - 1][r]) << p << "/" << r;
    }
}

TEST(FuzzReaders, RomImagesAreIdentifiedWithoutReadingPastThem) {
    QuickFiles quick;
    const std::string dir = host_test_scratch_dir("fuzz_roms");
    // A 32 KB LoROM image with a header whose checksum holds, and a small ZIP.
    std::vector<uint8_t> rom(0x8000, 0xEA);
    const char title[] = "FUZZ SEED IMAGE      ";
    std::memcpy(&rom[0x7FC0], title, 21);
    rom[0x7FD5] = 0x20, rom[0x7FD6] = 0x02, rom[0x7FD7] = 0x05, rom[0x7FD8] = 0x03, rom[0x7FD9] = 0x01;
    rom[0x7FFC] = 0x00, rom[0x7FFD] = 0x80;
    uint16_t sum = rom_checksum(rom.data(), rom.size());
    rom[0x7FDC] = uint8_t(~sum), rom[0x7FDD] = uint8_t(~sum >> 8), rom[0x7FDE] = uint8_t(sum), rom[0x7FDF] = uint8_t(sum >> 8);
    uint8_t digest[32];
    sha256_digest(rom.data(), rom.size(), digest);
    char expected[65];
    for (int i = 0; i < 32; ++i) snprintf(expected + 2 * i, 3, "%02x", digest[i]);
    std::vector<uint8_t> zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
    const RomKnownDump rows[] = {{"Seed", expected, "", "", ""}, {"Any", "", "", "12345678", "a note"}};
    for (uint64_t i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        FuzzRng rng(4000 + i);
        const bool image = i % 4 != 3;
        // Mostly the header and the first bytes (the archive signatures), sometimes anywhere.
        std::vector<uint8_t> bytes = image ? fuzz_mutate(rom, rng, 0x8400, {}, i % 2 ? 0x7FB0 : 0, i % 2 ? 0x8000 : 16)
                                           : fuzz_mutate(zip, rng, 256);
        if (i % 8 == 5 && bytes.size() > 0x8000) bytes.resize(0x8000 + 512);   // a copier header's size
        char message[1536];
        RomCheckResult result;
        for (const char* title_text : {"Kestrava", static_cast<const char*>(nullptr)}) {
            int status = rom_identify(bytes.data(), bytes.size(), rows, 2, expected, title_text, "hint", &result, message,
                                      sizeof message);
            ASSERT_GE(status, 0);
            ASSERT_LE(status, 4);
            ASSERT_LT(std::strlen(message), sizeof message);
            ASSERT_EQ(std::strlen(result.sha256), bytes.empty() ? 0u : 64u);
        }
        char description[320];
        rom_header_describe(bytes.data(), bytes.size(), int(i % 2), description, sizeof description);
        ASSERT_LT(std::strlen(description), sizeof description);
        if (i % 10 == 0) {
            write_raw(dir + "/r.sfc", bytes);
            int check = rom_image_check((dir + "/r.sfc").c_str(), rows, 2, "Kestrava", message, sizeof message);
            if (bytes.size() < kRomSmallestImage) {
                ASSERT_NE(check, kRomAccepted) << message;
            }
            ASSERT_EQ(check == kRomAccepted, message[0] == '\0') << message;
        }
    }
}
