// Writing config.ini: edits in place that keep the player's text, a file built from the rows
// when missing, and unreadable files or failed replaces that keep the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/log_capture.h"
#include "host/config_writer.h"
#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_run.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "support/host_fixture.h"

namespace {

// Runs the config.ini writer on files in a scratch folder and compares the bytes it leaves. The
// writer is given only a path, so a test first changes g_host_settings, then calls write(), which
// seeds the file, runs the writer and hands the result back. Settings, player count and file
// operations are shared by the whole process, so SetUp and TearDown reset them around each test.
// Cases where the writer must refuse, or where no file may exist yet, call WriteConfigFile
// directly, because write() creates the file and expects success. The last test compares the
// default text instead and writes no file.
struct ConfigWriterTest : testing::Test {
    std::string dir;
    void SetUp() override {
        // The folder carries the running test's name, such as cw_MissingFileIsBuiltFromTheRows, so
        // tests do not meet each other's files.
        std::string name = std::string("cw_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = host_test_scratch_dir(name.c_str());
        host_set_descriptor(nullptr);
        host_run_reset();
        // The expected texts hold rows for players 1 and 2 only. One test raises the count to
        // four, so it has to be set again here.
        config_set_player_count(2);
    }
    void TearDown() override {
        host_run_reset();
        // Null puts the real operations back; a failing rename left installed would break each
        // later write.
        platform_set_file_ops(nullptr);
    }
    // Returns the file as it stands after the writer ran. EXPECT_TRUE does not stop the test, so
    // after a failed write the caller still gets bytes to compare. The log is captured only to
    // keep it quiet; tests that check a message capture it themselves.
    std::string write(const std::string& name, const std::string& before) {
        std::string path = dir + "/" + name;
        host_test_write(path, before);
        log_capture_begin();
        EXPECT_TRUE(WriteConfigFile(path.c_str()));
        log_capture_end();
        return host_test_read(path);
    }
};

}  // namespace

TEST_F(ConfigWriterTest, EditsInPlaceAndKeepsWhatThePlayerWrote) {
    // A reference, not a copy: the assignments below change the global that the writer reads.
    HostSettings& s = g_host_settings;
    s.window_scale = 4;
    s.fullscreen = 0;
    s.display_aspect = 1;
    s.output_method = 2;
    s.linear_filtering = 1;
    // A null shader is written as an empty value, so "Shader = old.glslp" becomes "Shader = " and
    // the row stays.
    s.shader = nullptr;
    s.audio_freq = 48000;
    // The arrays count from zero while the keys count from one: index 1 is EnableGamepad2, which
    // turns false below.
    s.enable_gamepad[1] = 0;
    s.skip_launcher = 0;
    snprintf(s.player_name, sizeof s.player_name, "Ana");
    s.frame_blend = 1;
    s.vsync = 2;
    s.run_ahead = 2;
    s.volume = 65;
    // 5007 characters, to show that a long line is neither cut nor split on its way through.
    const std::string long_line = "Note = " + std::string(5000, 'x');
    // Each odd row tests one rule: a lower-case section name, a row that is commented out, a key
    // without spaces round its "=", a key given twice, CRLF line ends in one section only, and a
    // key that appears both in [Sound] and in a section the writer does not know.
    const std::string before =
        "; a line before any section\n"
        "!include extra.ini\n"
        "[General]\n"
        "Autosave = 0\n"
        "SkipLauncher = 1\n"
        "UserRow = keep me\n"
        "\n"
        "[graphics]\n"
        "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
        "  #  WindowScale = 2\n"
        "Fullscreen=1\n"
        "Shader = old.glslp\n"
        "ExtraGraphics = yes\n"
        "[Sound]\r\n"
        "Volume = 100\r\n"
        "Volume = 50\r\n"
        "Msu1Enabled = 1\r\n"
        "# Msu1Dir = packs\r\n"
        "[Custom]\n"
        "Msu1Dir = stays\n" +
        long_line;   // the last line has no line feed
    // A known row is rewritten where it stands, and the commented WindowScale becomes a live one.
    // Only the first Volume takes 65; the second keeps 50. Missing rows go to the end of their
    // section, so RunAhead lands after the blank line, just before [graphics]. The Msu1 rows leave
    // [Sound], even the commented one, but stay in [Custom]. Missing sections follow at the end,
    // each after an empty line, once the unfinished last line has been given its line feed.
    const std::string after =
        "; a line before any section\n"
        "!include extra.ini\n"
        "[General]\n"
        "Autosave = 0\n"
        "SkipLauncher = 0\n"
        "UserRow = keep me\n"
        "\n"
        "RunAhead = 2\n"
        "[graphics]\n"
        "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
        "WindowScale = 4\n"
        "Fullscreen = 0\n"
        "Shader = \n"
        "ExtraGraphics = yes\n"
        "DisplayAspect = 16:9\n"
        "OutputMethod = OpenGL\n"
        "LinearFiltering = 1\n"
        "Widescreen = 0\n"
        "FrameBlend = 1\n"
        "VSync = adaptive\n"
        "Renderer = auto\n"
        "IgnoreAspectRatio = 0\n"
        "[Sound]\n"
        "Volume = 65\n"
        "Volume = 50\n"
        "EnableAudio = 1\n"
        "AudioFreq = 48000\n"
        "[Custom]\n"
        "Msu1Dir = stays\n" +
        long_line +
        "\n"
        "\n[GamepadMap]\n"
        "EnableGamepad1 = true\n"
        "EnableGamepad2 = false\n"
        "GamepadDeadzone = 3277\n"
        "\n[Netplay]\n"
        "PlayerName = Ana\n"
        "\n[Controller]\n"
        "SourceP1 = 1\n"
        "SourceP2 = 0\n";
    EXPECT_EQ(write("config.ini", before), after);
    // Nothing is left behind by the replacement.
    EXPECT_FALSE(platform_file_exists(dir + "/config.ini.tmp"));
}

TEST_F(ConfigWriterTest, MissingFileIsBuiltFromTheRows) {
    std::string path = dir + "/new.ini";
    // Called directly, since write() would create the file first. ASSERT, because without a file
    // the comparison below means nothing.
    ASSERT_TRUE(WriteConfigFile(path.c_str()));
    // The text starts with an empty line because an added section is always preceded by one, even
    // at the top of the file.
    EXPECT_EQ(host_test_read(path),
              "\n[Graphics]\nWindowScale = 3\nFullscreen = 0\nDisplayAspect = 4:3\nOutputMethod = SDL\n"
              "LinearFiltering = 0\nShader = \nWidescreen = 0\nFrameBlend = 0\nVSync = 1\nRenderer = auto\n"
              "IgnoreAspectRatio = 0\n"
              "\n[Sound]\nEnableAudio = 1\nAudioFreq = 32000\nVolume = 100\n"
              "\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n"
              "\n[General]\nSkipLauncher = 0\nRunAhead = 0\n"
              "\n[Netplay]\nPlayerName = \n"
              "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n");
    // An empty file that exists is built the same way (its bytes are looked at for a NUL with
    // no buffer behind them: the sanitizer build catches a look at a null one).
    std::string empty = dir + "/empty.ini";
    host_test_write(empty, "");
    ASSERT_TRUE(WriteConfigFile(empty.c_str()));
    EXPECT_EQ(host_test_read(empty), host_test_read(path));
}

TEST_F(ConfigWriterTest, PlayerCountRewindAndVolumeKeyRows) {
    // Holds each two-player row at its default value, so any difference in the result is a row
    // that was added. The sections stand in another order than in a built file, which shows that
    // the file's own order is kept.
    const std::string pads =
        "[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\nEnableGamepad5 = true\n"
        "[Controller]\nSourceP1 = 1\nSourceP2 = 0\nSourceP5 = 2\n"
        "[Graphics]\nWindowScale = 3\nFullscreen = 0\nDisplayAspect = 4:3\nOutputMethod = SDL\nLinearFiltering = 0\n"
        "Shader = \nWidescreen = 0\nFrameBlend = 0\nVSync = 1\nRenderer = auto\nIgnoreAspectRatio = 0\n"
        "[Sound]\nEnableAudio = 1\nAudioFreq = 32000\nVolume = 100\n"
        "[General]\nSkipLauncher = 0\nRunAhead = 0\n[Netplay]\nPlayerName = \n";
    // Two players: rows of players 3-8 are left as the file has them, none added.
    EXPECT_EQ(write("two.ini", pads), pads);

    // Four players, rewind keys exposed: the player 3-4 rows and [Rewind] appear.
    config_set_player_count(4);
    config_expose_rewind_keys();
    // Index 2 is player 3, so EnableGamepad3 is true, while player 4 is left alone and comes out
    // false. In the next line index 3 is player 4: SourceP4 becomes 2 and SourceP3 stays 0.
    g_host_settings.enable_gamepad[2] = 1;
    g_host_settings.source[3] = 2;
    std::string four = write("four.ini", pads);
    // The searched text runs on to the next header, which pins the position: new rows go behind
    // the section's last row, here after EnableGamepad5, and are not sorted by player number.
    EXPECT_NE(four.find("GamepadDeadzone = 3277\nEnableGamepad5 = true\nEnableGamepad3 = true\nEnableGamepad4 = false\n[Controller]"),
              std::string::npos)
        << four;
    EXPECT_NE(four.find("SourceP5 = 2\nSourceP3 = 0\nSourceP4 = 2\n[Graphics]"), std::string::npos) << four;
    EXPECT_NE(four.find("\n[Rewind]\nEnabled = 1\nDepth = 60\nInterval = 6\n"), std::string::npos) << four;
    EXPECT_EQ(four.find("[KeyMap]"), std::string::npos);   // no volume-key migration happened
}

TEST_F(ConfigWriterTest, UnreadableFileIsKeptAndFailedReplaceKeepsTheOld) {
    // A config.ini that exists but cannot be read (here a directory) is not rebuilt from the rows.
    std::string odd = dir + "/odd";
    // A directory cannot be read as a file even by root, whom permission bits would not stop.
    std::filesystem::create_directories(odd + "/config.ini");
    log_capture_begin();
    EXPECT_FALSE(WriteConfigFile((odd + "/config.ini").c_str()));
    std::string err = log_capture_end();
    EXPECT_NE(err.find("exists but cannot be read"), std::string::npos) << err;
    EXPECT_TRUE(platform_is_dir(odd + "/config.ini"));

    // The new text goes to config.ini.tmp and is moved over; a failed move keeps the old file.
    static std::string opened;
    // Static, because the replacements are plain function pointers: their lambdas cannot capture,
    // yet must reach the real table and the recorded path.
    static const PlatformFileOps* real = platform_file_ops();
    // A copy of the whole table, so that everything except the two replaced entries still works on
    // the real disk.
    static PlatformFileOps failing = *real;
    failing.open_new = [](const char* path) {  // the temporary file is always made new
        opened = path;
        return real->open_new(path);
    };
    // Only the last step fails. The temporary file has really been written by then, so its absence
    // at the end shows that the writer removed it.
    failing.rename = [](const char*, const char*) { return false; };
    std::string path = dir + "/config.ini";
    host_test_write(path, "[Sound]\nVolume = 10\n");
    platform_set_file_ops(&failing);
    log_capture_begin();
    EXPECT_FALSE(WriteConfigFile(path.c_str()));
    err = log_capture_end();
    platform_set_file_ops(nullptr);
    EXPECT_EQ(opened, path + ".tmp");
    EXPECT_NE(err.find("Warning: unable to write config file " + path + "\n"), std::string::npos);
    EXPECT_EQ(host_test_read(path), "[Sound]\nVolume = 10\n");
    EXPECT_FALSE(platform_file_exists(path + ".tmp"));
}

// A rewrite of what a rewrite wrote gives the same bytes, whatever line ends the player's
// file had; a file holding a NUL byte (whose line the reader skipped) is never rewritten.
TEST_F(ConfigWriterTest, RewritesAreStableAndFilesNotReadWholeAreKept) {
    // Lone CR, CRLF and runs of both, a last line that ends in CR or in nothing, and a text with
    // no section header at all.
    const std::string texts[] = {
        "[Sound]\rVolume = 50\r\rMsu1Dir = x\r[Graphics]\r\r\nFullscreen = 0\r",
        "[Graphics]\r\n\r\r\nWindowScale = 2\r\r\r\n# note\r",
        "no section\r\rat all",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The first pass may change line ends and add rows. The second starts from that result
        // with the same settings, so it has nothing left to change.
        const std::string once = write("stable.ini", text);
        EXPECT_EQ(once.find('\r'), std::string::npos);
        EXPECT_EQ(write("stable.ini", once), once) << "an unchanged file comes back byte for byte";
    }
    // The lone carriage returns were line ends: "Volume = 50" was its own line and is kept.
    host_run_reset();
    // The writer puts the setting into the row, so the setting must match the file: at the default
    // the row would read "Volume = 100" and the search would fail.
    g_host_settings.volume = 50;
    EXPECT_NE(write("cr.ini", "[Sound]\rVolume = 50\rEnableAudio = 1\r").find("[Sound]\nVolume = 50\nEnableAudio = 1\n"),
              std::string::npos);

    // The length is passed because a string built from the bare literal would end at "Vol". sizeof
    // counts the embedded NUL and also the closing one, hence the - 1.
    const std::string with_nul("[GamepadMap]\nGamepadDeadzone = 10000\n[Sound]\nVol\0ume = 30\n", sizeof("[GamepadMap]\nGamepadDeadzone = 10000\n[Sound]\nVol\0ume = 30\n") - 1);
    const std::string path = dir + "/nul.ini";
    host_test_write(path, with_nul);
    log_capture_begin();
    EXPECT_FALSE(WriteConfigFile(path.c_str()));
    std::string err = log_capture_end();
    // Compares the whole log, so a second message would fail the test too.
    EXPECT_EQ(err, "Warning: config file " + path + " holds a NUL byte and was not read whole; it is left unchanged\n");
    EXPECT_EQ(host_test_read(path), with_nul);
}

TEST_F(ConfigWriterTest, DefaultTextAndItsAlternateLayout) {
    // Written out in full, so that any change to the default text, even to a comment or the
    // spacing, has to be made here as well.
    static const char* const kLines[] = {
        "[General]",
        "# Automatically save state on quit and reload on start",
        "Autosave = 0",
        "",
        "# Disable the SDL_Delay that happens each frame (slightly better",
        "# perf if your display is set to exactly 60hz)",
        "DisableFrameDelay = 0",
        "",
        "[Graphics]",
        "# Window size (Auto or WidthxHeight)",
        "WindowSize = Auto",
        "",
        "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)",
        "Fullscreen = 0",
        "",
        "# Window scale (1=100%, 2=200%, 3=300%, etc.)",
        "WindowScale = 3",
        "",
        "# Use the optimized SNES PPU implementation",
        "NewRenderer = 1",
        "",
        "# Don't keep the aspect ratio",
        "IgnoreAspectRatio = 0",
        "",
        "# Remove the sprite limits per scan line",
        "NoSpriteLimits = 1",
        "",
        "[Sound]",
        "EnableAudio = 1",
        "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.",
        "Volume = 100",
        "AudioFreq = 32000",
        "AudioChannels = 2",
        "AudioSamples = 2048",
        "",
        "[KeyMap]",
        "# This section is for system-level shortcuts (save/load state,",
        "# fullscreen, pause, etc.). The 12 SNES controller buttons live",
        "# in keybinds.ini next to the executable.",
        "Fullscreen = Alt+Return",
        "Reset = Ctrl+r",
        "Pause = Shift+p",
        "PauseDimmed = p",
        "Turbo = Tab",
        "WindowBigger = Ctrl+Up",
        "WindowSmaller = Ctrl+Down",
        "VolumeUp = Keypad +",
        "VolumeDown = Keypad -",
        "DisplayPerf = f",
        "ToggleRenderer = r",
        "SaveStateMenu = F11",
        "Rewind = F12",
        "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10",
        "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10",
        "",
        "[GamepadMap]",
        "# Enable each player's gamepad slot. SDL_GameController-compatible",
        "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect",
        "# when plugged in. Set to false to force keyboard-only.",
        "EnableGamepad1 = true",
        "EnableGamepad2 = true",
        "",
        "# Default standard-gamepad mapping. Order matches the Controls row:",
        "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R",
        "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.",
        "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb",
        "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"};
    std::string expected;
    for (const char* line : kLines) expected += std::string(line) + "\n";
    std::string text = config_default_text();
    EXPECT_EQ(text, expected);
    // One line feed for each entry of kLines, the last included.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 67);
    EXPECT_EQ(text.substr(0, 10), "[General]\n");
    EXPECT_NE(text.find("\nLoad =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"),
              std::string::npos);
    // 84 is the length of the last line with its line feed: the text ends there, with no blank
    // line after it.
    EXPECT_EQ(text.substr(text.size() - 84),
              "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");
    // The descriptor lives on this test's stack, so it is taken out again as soon as the alternate
    // text has been built.
    GameDescriptor d{};
    d.alt_save_keys = 1;
    host_set_descriptor(&d);
    std::string alternate = config_default_text();
    host_set_descriptor(nullptr);
    // The menu, rewind and load lines take 20 + 13 + 88 = 121 bytes with their line feeds, and 19
    // + 12 + 40 = 71 in the alternate layout. The equal remainder suggests nothing else changed
    // length.
    EXPECT_EQ(alternate.size(), text.size() - 121 + 71);   // three lines replaced by three shorter ones
    // The menu and rewind move to F7 and F8, so the seventh and eighth load keys become F11 and
    // F12 and no key is used twice among these rows.
    EXPECT_NE(alternate.find("\nDisplayPerf = f\nToggleRenderer = r\nSaveStateMenu = F7\nRewind = F8\n"
                             "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\nSave = Shift+F1,"),
              std::string::npos);
}
