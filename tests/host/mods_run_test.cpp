// The built program with a mods root beside it, headless on the demo ROM: a package's MSU-1
// pack reaches the MSU-1 and the demo plays its track, a pack switched off (or named from
// outside) is not played, and a mods root the runtime trips over is reported while the game
// goes on. A mod plan is for the title's code: the demo carries the title's handler bytes where
// the title has them (in its picture data, which the sound does not depend on), and the demo
// as built, which is not the title's code, runs without mods.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/title.h"
#include "host/rom_select.h"
#include "platform/platform.h"
#include "support/host_fixture.h"

namespace {

// The track: a constant +4000 on the left and -4000 on the right. The demo's own tone is the
// same on both channels, so the difference of the channels is the MSU-1's alone: 8000 at the
// demo's full MSU-1 volume (255/255) and the configured master volume of 100.
constexpr int16_t kTrackLevel = 4000;

std::string track_bytes(int frames) {
    std::string out = "MSU1";
    out.append(4, '\0');  // loop point 0
    for (int i = 0; i < frames; ++i) {
        for (int16_t v : {kTrackLevel, static_cast<int16_t>(-kTrackLevel)}) {
            out.push_back(static_cast<char>(static_cast<uint16_t>(v) & 0xFF));
            out.push_back(static_cast<char>(static_cast<uint16_t>(v) >> 8));
        }
    }
    return out;
}

std::string manifest() {
    const GameDescriptor& d = kKestravaDescriptor;
    return std::string("format_version = 1\nid = \"demo.msu\"\nversion = \"1.0\"\nname = \"Demo MSU-1 pack\"\n") +
           "[[target]]\ngame_id = \"" + d.mods_game_id + "\"\nrom_sha256 = \"" + d.rom_sha256 + "\"\n" +
           "[[feature]]\nid = \"music\"\nname = \"Music\"\ndefault_enabled = true\n"
           "[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"MSU-1 pack\"\nformat = \"directory\"\n"
           "identity = \"snes.msu1.pack\"\n";
}

std::string state(bool enabled, const std::string& pack) {
    return std::string("format_version = 1\n\n[[feature]]\npackage_id = \"demo.msu\"\nid = \"music\"\nenabled = ") +
           (enabled ? "true" : "false") +
           "\n\n[[resource]]\npackage_id = \"demo.msu\"\nfeature_id = \"music\"\nid = \"pack\"\npath = \"" + pack +
           "\"\n";
}

struct Channels {
    size_t sounding = 0;     // frames with any sound
    size_t difference = 0;   // of those, frames whose channels differ
    size_t track_level = 0;  // of those, frames whose channels differ by the track's 2 x 4000
};

Channels channels_of(const std::string& raw) {
    Channels c;
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
        auto sample = [&](size_t at) {
            return static_cast<int16_t>(static_cast<uint8_t>(raw[at]) | static_cast<uint8_t>(raw[at + 1]) << 8);
        };
        int left = sample(i), right = sample(i + 2);
        if (left == 0 && right == 0) continue;
        ++c.sounding;
        int diff = left - right;
        if (diff != 0) ++c.difference;
        if (diff >= 2 * kTrackLevel - 80 && diff <= 2 * kTrackLevel + 80) ++c.track_level;
    }
    return c;
}

TEST(ModsRun, CommittedPackPlaysInTheDemoAndAFailingRuntimeLetsTheGameGoOn) {
    const std::string program = std::string(KESTRAVA_BINARY_DIR) + "/kestrava";
    const std::string rom = std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc";
    ASSERT_TRUE(platform_is_regular_file(program) && platform_is_regular_file(rom))
        << "the program or the demo ROM is not built";
    // A build with an accepted dump commits the plan for that dump only, which the demo is not.
    if (!rom_expected_is_placeholder(kKestravaDescriptor.rom_sha256))
        GTEST_SKIP() << "this build's mods target is a real dump";

    // The bytes of the title's NMI handler at $00:862D and of its IRQ handler at $00:86C0.
    std::string title_demo = host_test_read(rom);
    ASSERT_GT(title_demo.size(), 0x06C0u);
    title_demo.replace(0x062D, 11, "\x08\x8B\xC2\x30\x48\xDA\x5A\x5C\x38\x86\x80", 11);
    title_demo[0x06C0] = '\x40';

    const int kFrames = 150;
    const char* kRuns[4] = {"mods_run_on", "mods_run_off", "mods_run_broken", "mods_run_foreign"};
    std::string dirs[4], command;
    for (int i = 0; i < 4; ++i) {
        const std::string& d = dirs[i] = host_test_scratch_dir(kRuns[i]);
        std::filesystem::copy_file(program, d + "/kestrava");
        std::filesystem::permissions(d + "/kestrava", std::filesystem::perms::owner_all);
        if (i == 3) std::filesystem::copy_file(rom, d + "/demo.sfc");
        else host_test_write(d + "/demo.sfc", title_demo);
        host_test_write(d + "/config.ini",
                        "[Sound]\nEnableAudio = 1\nAudioFreq = 48000\nAudioSamples = 1024\nVolume = 100\n");
        std::filesystem::create_directories(d + "/pack");
        host_test_write(d + "/pack/demo-1.pcm", track_bytes(44100));
        const std::string mods = d + "/mods/preloaded";
        std::filesystem::create_directories(mods + "/packages/demo.msu/1.0");
        host_test_write(mods + "/packages/demo.msu/1.0/manifest.toml", manifest());
        if (i == 2)
            ASSERT_EQ(symlink("state.toml", (mods + "/state.toml").c_str()), 0);  // cannot even be inspected
        else
            host_test_write(mods + "/state.toml", state(i == 0 || i == 3, d + "/pack"));
        // The run with the pack switched off names it from outside: the commit removes that.
        std::string outside = i == 1 ? "VELKOR_MSU1='" + d + "/pack' " : "";
        command += "(cd '" + d + "' && " + outside + "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" +
                   d + "/out.raw' VELKOR_RUN_FRAMES=" + std::to_string(kFrames) +
                   " timeout 300 ./kestrava --no-launcher demo.sfc >out.txt 2>err.txt; echo $? >rc.txt) & ";
    }
    command += "wait";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string reached = "exit: RUN_FRAMES reached after " + std::to_string(kFrames) + " frames";
    for (const std::string& d : dirs) {
        EXPECT_EQ(host_test_read(d + "/rc.txt"), "0\n") << d << "\n" << host_test_read(d + "/err.txt");
        EXPECT_NE(host_test_read(d + "/err.txt").find(reached), std::string::npos) << d;
    }

    // On: the committed plan named the pack, the MSU-1 took its track stem, the demo played it.
    const std::string on_out = host_test_read(dirs[0] + "/err.txt");
    EXPECT_NE(on_out.find("[MSU-1] enabled: base='" + dirs[0] + "/pack/demo'"), std::string::npos) << on_out;
    EXPECT_NE(host_test_read(dirs[0] + "/mods/preloaded/state.toml").find("enabled = true"), std::string::npos);
    Channels on = channels_of(host_test_read(dirs[0] + "/out.raw"));
    ASSERT_GT(on.sounding, 20000u);
    EXPECT_GT(on.track_level, on.sounding * 9 / 10) << on.difference << " of " << on.sounding;

    // Off: no MSU-1, though the environment named the pack; the channels never differ.
    EXPECT_EQ(host_test_read(dirs[1] + "/err.txt").find("[MSU-1]"), std::string::npos);
    Channels off = channels_of(host_test_read(dirs[1] + "/out.raw"));
    ASSERT_GT(off.sounding, 20000u);
    EXPECT_EQ(off.difference, 0u);

    // Broken: the exception inside initialise is reported once, the game runs without mods.
    const std::string broken_err = host_test_read(dirs[2] + "/err.txt");
    const std::string reason = "cannot inspect " + dirs[2] + "/mods/preloaded/state.toml: Too many levels of symbolic links";
    EXPECT_NE(broken_err.find("mods: snes_mod_runtime_initialize_c failed: " + reason + "\n"), std::string::npos)
        << broken_err;
    EXPECT_NE(broken_err.find("mods: unavailable: Mods are unavailable: " + reason + "\n"), std::string::npos)
        << broken_err;
    EXPECT_EQ(host_test_read(dirs[2] + "/err.txt").find("[MSU-1]"), std::string::npos);

    // Not the title's code: the commit's ROM check refuses the demo as built, the pack that is
    // switched on is not played, the state file stays as it was, and the demo plays on; one
    // line says so, not a rejection that does not end the start.
    const std::string foreign_err = host_test_read(dirs[3] + "/err.txt");
    EXPECT_EQ(foreign_err.find("mods: plan rejected"), std::string::npos) << foreign_err;
    EXPECT_NE(foreign_err.find("mods: the loaded ROM is not Kestrava's code; it runs without mods\n"), std::string::npos)
        << foreign_err;
    EXPECT_EQ(host_test_read(dirs[3] + "/err.txt").find("[MSU-1]"), std::string::npos);
    EXPECT_EQ(host_test_read(dirs[3] + "/mods/preloaded/state.toml"), state(true, dirs[3] + "/pack"));
    Channels foreign = channels_of(host_test_read(dirs[3] + "/out.raw"));
    ASSERT_GT(foreign.sounding, 20000u);
    EXPECT_EQ(foreign.difference, 0u);
}

}  // namespace
