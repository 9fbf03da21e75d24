// Reading config.ini: local overrides, bad lines with file and line, bounded includes and
// loops, key and gamepad rows, the file's anchoring beside the program, and the defaults.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "common/log_capture.h"
#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_keybinds.h"
#include "host/host_run.h"
#include "platform/platform.h"
#include "support/host_fixture.h"

namespace {

struct ConfigTest : testing::Test {
    std::string saved_cwd;
    void SetUp() override {
        saved_cwd = platform_working_dir();
        host_run_reset();
    }
    void TearDown() override {
        platform_set_working_dir(saved_cwd);
        platform_override_executable_path(nullptr);
        host_run_reset();
    }
};

}  // namespace

TEST_F(ConfigTest, LocalFileOverridesOnlyWhatItNames) {
    std::string dir = host_test_scratch_dir("config_local");
    host_test_write(dir + "/config.ini",
                    "[Graphics]\nWindowSize = 640x480\nWindowScale = 4\nShader = presets/crt.glslp   # the CRT look\n"
                    "[Sound]\nVolume = 70\nAudioFreq = 44100\n");
    host_test_write(dir + "/config.local.ini", "[graphics]\nWindowSize = 800 x 600\n[Sound]\nVolume = 250\n");
    config_load((dir + "/config.ini").c_str());
    config_load((dir + "/config.local.ini").c_str());
    const HostSettings& s = g_host_settings;
    EXPECT_EQ(s.window_width, 800);
    EXPECT_EQ(s.window_height, 600);
    EXPECT_EQ(s.window_scale, 4);
    EXPECT_EQ(s.volume, 100);          // clamped
    EXPECT_EQ(s.audio_freq, 44100);    // from config.ini, untouched by the local file
    ASSERT_NE(s.shader, nullptr);
    EXPECT_STREQ(s.shader, "presets/crt.glslp");
    // Defaults of keys no file names.
    EXPECT_EQ(s.enable_audio, 1);
    EXPECT_EQ(s.gamepad_deadzone, 3277);
    EXPECT_EQ(s.source[0], 1);
}

TEST_F(ConfigTest, BadLinesAreReportedWithFileAndLineAndSkipped) {
    std::string dir = host_test_scratch_dir("config_bad");
    std::string path = dir + "/config.ini";
    host_test_write(path,
                    "Volume = 10\n"                 // 1: before any section
                    "# comment\n"                   // 2
                    "\n"                            // 3
                    "[Sound]\n"                     // 4
                    "Volume 20\n"                   // 5: no '='
                    "Volume = loud\n"               // 6: not a number
                    "[Sound] extra\n"               // 7: invalid section
                    "Volume = 30\n"                 // 8: ignored silently
                    "[Controller]\n"                // 9
                    "SourceP3 = 3\n"                // 10: out of range
                    "SourceP9 = 1\n"                // 11: ignored
                    "SourceP2 = 2\n"                // 12
                    "[Graphics]\n"                  // 13
                    "DisplayAspect = 16:10\n"       // 14
                    "VSync = Adaptive\n"            // 15
                    "[" + std::string(400000, 's') + "]\n");   // 16: quoted cut short
    log_capture_begin();
    config_load(path.c_str());
    std::string err = log_capture_end();
    std::string expected = path + ":1: Expecting [section]\n" + path + ":5: Expecting 'key=value'\n" + path +
                           ":6: Can't parse 'Volume'\n" + path + ":7: Invalid .ini section [Sound] extra\n" + path +
                           ":10: Can't parse 'SourceP3'\n" + path + ":16: Invalid .ini section [" + std::string(79, 's') +
                           "...\n";
    EXPECT_EQ(err, expected);
    EXPECT_EQ(g_host_settings.volume, 100);
    EXPECT_EQ(g_host_settings.source[1], 2);
    EXPECT_TRUE(config_source_given(1));
    EXPECT_FALSE(config_source_given(2));
    EXPECT_EQ(g_host_settings.display_aspect, 2);
    EXPECT_EQ(g_host_settings.vsync, 2);
}

TEST_F(ConfigTest, IncludesFollowRelativePathsAndStopBeyondTenLevels) {
    std::string dir = host_test_scratch_dir("config_include");
    std::filesystem::create_directories(dir + "/sub");
    host_test_write(dir + "/config.ini", "[Sound]\n!include \"sub/more.ini\"\nVolume = 40\n");
    // The included file starts with no section; its own section does not leak back.
    host_test_write(dir + "/sub/more.ini", "[General]\nRunAhead = 2\n");
    config_load((dir + "/config.ini").c_str());
    EXPECT_EQ(g_host_settings.run_ahead, 2);
    EXPECT_EQ(g_host_settings.volume, 40);

    // A chain: f0 includes f1 ... each file sets RunAhead to its own number.
    host_run_reset();
    for (int i = 0; i <= 13; ++i)
        host_test_write(dir + "/f" + std::to_string(i) + ".ini",
                        "[General]\nRunAhead = " + std::to_string(i) + "\n!include f" + std::to_string(i + 1) + ".ini\n");
    log_capture_begin();
    config_load((dir + "/f0.ini").c_str());
    std::string err = log_capture_end();
    // Files nested up to depth 11 are read; the one the depth-11 file names is refused.
    EXPECT_EQ(g_host_settings.run_ahead, 11);
    EXPECT_EQ(err, dir + "/f11.ini:3: Warning: includes nest more than 11 deep; " + dir + "/f12.ini is not read\n");
}

// A file that includes itself, or a file above it in the chain, is skipped with one warning
// per such line; fan-out stops at the include limit; the run always finishes.
TEST_F(ConfigTest, IncludeLoopsAreSkippedAndFanOutIsBounded) {
    std::string dir = host_test_scratch_dir("config_include_loops");
    const std::string top = dir + "/config.ini";
    std::string five;
    for (int i = 0; i < 5; ++i) five += "!include config.ini\n";
    host_test_write(top, "[Sound]\nVolume = 30\n" + five);
    log_capture_begin();
    config_load(top.c_str());
    std::string err = log_capture_end();
    EXPECT_EQ(g_host_settings.volume, 30);
    std::string expected;
    for (int line = 3; line <= 7; ++line)
        expected += top + ":" + std::to_string(line) + ": Warning: " + dir +
                    "/config.ini includes itself or a file that includes it; skipped\n";
    EXPECT_EQ(err, expected);

    // a -> b -> a: the second a is an ancestor. ../x/a.ini names the same file another way.
    std::filesystem::create_directories(dir + "/x");
    host_test_write(dir + "/x/a.ini", "[General]\nRunAhead = 1\n!include b.ini\n");
    host_test_write(dir + "/x/b.ini", "[General]\nRunAhead = 2\n!include ../x/a.ini\n");
    host_run_reset();
    log_capture_begin();
    config_load((dir + "/x/a.ini").c_str());
    err = log_capture_end();
    EXPECT_EQ(g_host_settings.run_ahead, 2);
    EXPECT_EQ(err, dir + "/x/b.ini:3: Warning: " + dir + "/x/../x/a.ini includes itself or a file that includes it; skipped\n");

    // A diamond fan-out: every file includes the next level twice, ten levels deep (2^10
    // reads without a bound). The limit stops it, with one warning.
    for (int level = 0; level < 10; ++level)
        host_test_write(dir + "/d" + std::to_string(level) + ".ini",
                        "[Sound]\nVolume = " + std::to_string(level) + "\n!include d" + std::to_string(level + 1) +
                            ".ini\n!include d" + std::to_string(level + 1) + ".ini\n");
    host_test_write(dir + "/d10.ini", "[Sound]\nVolume = 99\n");
    host_run_reset();
    log_capture_begin();
    config_load((dir + "/d0.ini").c_str());
    err = log_capture_end();
    size_t warnings = 0;
    for (size_t at = err.find("Warning"); at != std::string::npos; at = err.find("Warning", at + 1)) ++warnings;
    EXPECT_EQ(warnings, 1u) << err;
    EXPECT_NE(err.find("Warning: more than 64 includes; "), std::string::npos) << err;
}

// A NUL byte hides nothing after it: its line is reported and skipped, the rest is read. Lone
// carriage returns end lines as line feeds do.
TEST_F(ConfigTest, NulBytesAreReportedAndLoneCarriageReturnsEndLines) {
    std::string dir = host_test_scratch_dir("config_nul");
    const std::string path = dir + "/config.ini";
    host_test_write(path, std::string("[Sound]\nVol\0ume = 20\nAudioFreq = 22050\n[General]\rRunAhead = 3\r\nAutosave = 1\r", sizeof("[Sound]\nVol\0ume = 20\nAudioFreq = 22050\n[General]\rRunAhead = 3\r\nAutosave = 1\r") - 1));
    log_capture_begin();
    config_load(path.c_str());
    std::string err = log_capture_end();
    EXPECT_EQ(err, path + ":2: NUL byte in the line; the line is skipped\n");
    EXPECT_EQ(g_host_settings.volume, 100) << "the damaged line is not guessed at";
    EXPECT_EQ(g_host_settings.audio_freq, 22050);
    EXPECT_EQ(g_host_settings.run_ahead, 3);
    EXPECT_EQ(g_host_settings.autosave, 1);
}

TEST_F(ConfigTest, KeyMapRowsBindKeysAndMigrateVolume) {
    std::string dir = host_test_scratch_dir("config_keys");
    host_test_write(dir + "/config.ini",
                    "[KeyMap]\nVolumeUp = Shift+=\nLoad = F1 ,F2\nPause = Ctrl+Alt+q\nTurbo = NoSuchKey\n");
    log_capture_begin();
    config_load((dir + "/config.ini").c_str());
    std::string err = log_capture_end();
    EXPECT_NE(err.find("Unknown key: 'F1 '\n"), std::string::npos);
    EXPECT_NE(err.find("Unknown key: 'NoSuchKey'\n"), std::string::npos);
    EXPECT_TRUE(config_volume_keys_migrated());
    EXPECT_EQ(config_keymap_lookup(SDLK_KP_PLUS, 0), kCmdVolumeUp);
    EXPECT_EQ(config_keymap_lookup(SDLK_F2, 0), kCmdLoad0 + 1);
    EXPECT_EQ(config_keymap_lookup(SDLK_q, KMOD_LCTRL | KMOD_RALT), kCmdPause);
    EXPECT_EQ(config_keymap_lookup(SDLK_q, KMOD_LCTRL | KMOD_RALT | KMOD_CAPS | KMOD_NUM), kCmdPause);
    // Rows the file did not name keep their defaults; a named row loses them.
    EXPECT_EQ(config_keymap_lookup(SDLK_r, KMOD_CTRL), kCmdReset);
    EXPECT_EQ(config_keymap_lookup(SDLK_p, KMOD_SHIFT), 0);
    EXPECT_EQ(config_keymap_lookup(SDLK_TAB, 0), 0);
}

TEST_F(ConfigTest, MenuKeysDisplaceLoadSlotsInEitherOrder) {
    host_run_reset();
    uint16_t f11 = key_code_from_sdl(SDLK_F11);
    EXPECT_TRUE(config_keymap_add(f11, kCmdLoad0 + 3));
    EXPECT_TRUE(config_keymap_add(f11, kCmdSaveStateMenu));
    EXPECT_EQ(config_keymap_lookup(SDLK_F11, 0), kCmdSaveStateMenu);
    EXPECT_TRUE(config_keymap_add(f11, kCmdLoad0 + 5));   // kept quietly
    EXPECT_EQ(config_keymap_lookup(SDLK_F11, 0), kCmdSaveStateMenu);
    EXPECT_FALSE(config_keymap_add(f11, kCmdPause));       // any other pair is refused
    EXPECT_EQ(config_keymap_entry_count(), 1);
    // Left Shift alone is looked up without the Shift bit.
    EXPECT_TRUE(config_keymap_add(key_code_from_sdl(SDLK_LSHIFT), kCmdTurbo));
    EXPECT_EQ(config_keymap_lookup(SDLK_LSHIFT, KMOD_LSHIFT), kCmdTurbo);
}

TEST_F(ConfigTest, GamepadCombinationsWinOverPlainButtons) {
    std::string dir = host_test_scratch_dir("config_pad");
    host_test_write(dir + "/config.ini", "[GamepadMap]\nFullscreen = Back+Start\nGamepadDeadzone = 10000\nReset = None\n"
                                         "Pause = " + std::string(300000, 'B') + "\n");
    log_capture_begin();
    config_load((dir + "/config.ini").c_str());
    std::string err = log_capture_end();
    // A name quoted in a message is cut short.
    EXPECT_EQ(err, "Unknown gamepad button: 'None'\nUnknown gamepad button: '" + std::string(80, 'B') + "...'\n");
    EXPECT_TRUE(config_deadzone_migrated());
    EXPECT_EQ(g_host_settings.gamepad_deadzone, 3277);
    const uint32_t back = 1u << 4;
    // Start (button 6) of player 1: Fullscreen while Back is held, its pad command (Start, 6) alone.
    EXPECT_EQ(config_gamepad_map_lookup(6, back | (1u << 6)), kCmdFullscreen);
    EXPECT_EQ(config_gamepad_map_lookup(6, 1u << 6), 6);
    EXPECT_EQ(config_gamepad_map_lookup(1, 0), 7);   // B button is the pad's A
}

TEST_F(ConfigTest, AnchoringTakesAWritableExecutableDirectory) {
    std::string dir = host_test_scratch_dir("anchor_ok");
    std::string work = host_test_scratch_dir("anchor_ok_cwd");
    platform_override_executable_path((dir + "/kestrava").c_str());
    platform_set_working_dir(work);
    log_capture_begin();
    EXPECT_EQ(host_config_dir_setup((dir + "/kestrava").c_str()), 1);
    std::string said = log_capture_end();
    EXPECT_EQ(said, "[Launcher] Config/saves anchored to '" + dir +
                        "/'.\n"
                        "[config.ini] Generated config.ini in the anchored directory\n");
    EXPECT_EQ(std::filesystem::canonical(platform_working_dir()), std::filesystem::canonical(dir));
    EXPECT_EQ(host_test_read(dir + "/config.ini"), config_default_text());
    EXPECT_FALSE(std::filesystem::exists(dir + "/.velkor_write_probe"));
}

// The write probe of the anchoring is a new file of its own: a link planted at its name is
// neither written through nor removed, and the folder is still found writable.
TEST_F(ConfigTest, AnchoringProbesBesideALinkPlantedAtTheProbe) {
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        std::string dir = host_test_scratch_dir(hard ? "anchor_hard_link" : "anchor_symlink");
        std::string work = host_test_scratch_dir("anchor_link_cwd");
        const std::string victim = dir + "/victim.txt", probe = dir + "/.velkor_write_probe";
        host_test_write(victim, "keep me");
        if (hard) std::filesystem::create_hard_link(victim, probe);
        else std::filesystem::create_symlink(victim, probe);
        platform_override_executable_path((dir + "/kestrava").c_str());
        platform_set_working_dir(work);
        log_capture_begin();
        log_capture_begin();
        EXPECT_EQ(host_config_dir_setup((dir + "/kestrava").c_str()), 1);
        log_capture_end();
        log_capture_end();
        EXPECT_EQ(host_test_read(victim), "keep me");
        EXPECT_EQ(hard ? std::filesystem::is_regular_file(probe) : std::filesystem::is_symlink(probe), true);
        EXPECT_FALSE(std::filesystem::exists(dir + "/.velkor_write_probe-2")) << "the probe was removed";
    }
}

// A FIFO (or a folder) where the program reads a file at start is refused at once with the
// file's name and the reason; nothing waits for a writer that never comes.
TEST_F(ConfigTest, AFifoInPlaceOfAFileIsRefusedWithItsReason) {
    const std::string dir = host_test_scratch_dir("config_fifo");
    const std::string reason = "not a regular file (a FIFO, a socket or a device)";
    ASSERT_EQ(mkfifo((dir + "/config.ini").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir + "/inc.ini").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir + "/keybinds.ini").c_str(), 0644), 0);
    host_test_write(dir + "/top.ini", "[Sound]\n!include inc.ini\nVolume = 40\n");
    struct Case {
        const char* what;
        void (*read)(const std::string& dir);
        std::string said;
    };
    const Case cases[] = {
        {"config.ini", [](const std::string& d) { config_load((d + "/config.ini").c_str()); },
         "Warning: Unable to read config file " + dir + "/config.ini (" + reason + ")\n"},
        {"an include", [](const std::string& d) { config_load((d + "/top.ini").c_str()); },
         "Warning: Unable to read " + dir + "/inc.ini (" + reason + ")\n"},
        {"a folder as config.ini", [](const std::string& d) { config_load(d.c_str()); },
         "Warning: Unable to read config file " + dir + " (" + platform_error_text(EISDIR) + ")\n"},
        {"keybinds.ini", [](const std::string& d) { keybinds_read((d + "/keybinds.ini").c_str()); },
         "[Keybinds] Could not read " + dir + "/keybinds.ini (" + reason + "); its keys are not used.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_run_reset();
        log_capture_begin();
        c.read(dir);
        EXPECT_EQ(log_capture_end(), c.said);
    }
    // At start a FIFO at config.ini is not taken for a missing file: no defaults are written
    // over it, and its reader names it.
    platform_override_executable_path((dir + "/kestrava").c_str());
    host_run_reset();
    log_capture_begin();
    log_capture_begin();
    EXPECT_EQ(host_config_dir_setup((dir + "/kestrava").c_str()), 1);
    log_capture_end();
    EXPECT_EQ(log_capture_end(), "");
    struct stat st {};
    ASSERT_EQ(lstat((dir + "/config.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "config.ini was replaced";
}

TEST_F(ConfigTest, UnwritableExecutableDirectorySearchesTwoParents) {
    std::string root = host_test_scratch_dir("anchor_search");
    std::string deep = root + "/a/b";
    std::filesystem::create_directories(deep);
    host_test_write(root + "/a/config.ini", "[Sound]\nVolume = 5\n");
    platform_override_executable_path("/proc/kestrava");   // a directory nobody may write
    platform_set_working_dir(deep);
    log_capture_begin();
    EXPECT_EQ(host_config_dir_setup("kestrava"), 0);
    std::string said = log_capture_end();
    EXPECT_NE(said.find("[Launcher] Executable directory '/proc/' is not writable"), std::string::npos) << said;
    EXPECT_NE(said.find("\nFound config.ini in " + std::filesystem::canonical(root + "/a").string() + "\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(std::filesystem::canonical(platform_working_dir()), std::filesystem::canonical(root + "/a"));

    // No config.ini in the working directory or its parents: generated in the working directory.
    std::string lone = host_test_scratch_dir("anchor_none") + "/x/y";
    std::filesystem::create_directories(lone);
    platform_set_working_dir(lone);
    log_capture_begin();
    log_capture_begin();
    host_config_dir_setup("kestrava");
    log_capture_end();
    log_capture_end();
    EXPECT_TRUE(std::filesystem::exists(lone + "/config.ini"));
}

TEST_F(ConfigTest, DefaultTextIsTheDocumentedFile) {
    std::string text = config_default_text();
    // 67 lines; the last is the player-2 gamepad row.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 67);
    EXPECT_EQ(text.rfind("[General]\n", 0), 0u);
    EXPECT_NE(text.find("\nSaveStateMenu = F11\nRewind = F12\nLoad =      F1,     F2,"), std::string::npos);
    const std::string last = "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST_F(ConfigTest, EmptyAndCommentOnlyFilesKeepTheDefaults) {
    std::string dir = host_test_scratch_dir("config_empty");
    for (const char* text : {"", "# nothing but a comment", "\n\n"}) {
        host_run_reset();
        host_test_write(dir + "/config.ini", text);
        EXPECT_TRUE(config_parse_file((dir + "/config.ini").c_str(), 0)) << '"' << text << '"';
        EXPECT_EQ(g_host_settings.volume, 100);
        EXPECT_EQ(g_host_settings.enable_audio, 1);
    }
}

// A config.ini that lacks a key must behave as the default file would: the built-in value of
// every setting the default text names equals the value that text gives.
TEST_F(ConfigTest, BuiltInDefaultsEqualTheWrittenDefaultFile) {
    const HostSettings built_in = g_host_settings;
    std::string dir = host_test_scratch_dir("config_defaults");
    host_test_write(dir + "/config.ini", config_default_text());
    ASSERT_TRUE(config_parse_file((dir + "/config.ini").c_str(), 0));
    const HostSettings& written = g_host_settings;
    struct Field {
        const char* key;
        long built_in, written;
    };
    const Field fields[] = {
        {"Autosave", built_in.autosave, written.autosave},
        {"DisableFrameDelay", built_in.disable_frame_delay, written.disable_frame_delay},
        {"WindowSize width", built_in.window_width, written.window_width},
        {"WindowSize height", built_in.window_height, written.window_height},
        {"Fullscreen", built_in.fullscreen, written.fullscreen},
        {"WindowScale", built_in.window_scale, written.window_scale},
        {"NewRenderer", built_in.new_renderer, written.new_renderer},
        {"IgnoreAspectRatio", built_in.ignore_aspect_ratio, written.ignore_aspect_ratio},
        {"NoSpriteLimits", built_in.no_sprite_limits, written.no_sprite_limits},
        {"EnableAudio", built_in.enable_audio, written.enable_audio},
        {"Volume", built_in.volume, written.volume},
        {"AudioFreq", built_in.audio_freq, written.audio_freq},
        {"AudioChannels", built_in.audio_channels, written.audio_channels},
        {"AudioSamples", built_in.audio_samples, written.audio_samples},
        {"EnableGamepad1", built_in.enable_gamepad[0], written.enable_gamepad[0]},
        {"EnableGamepad2", built_in.enable_gamepad[1], written.enable_gamepad[1]},
    };
    for (const Field& f : fields) EXPECT_EQ(f.built_in, f.written) << f.key;
}
