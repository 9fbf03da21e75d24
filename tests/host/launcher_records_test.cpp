// The two launcher records around a launcher run: what the host puts into them, what it takes
// back, and that a run which changes nothing gives the host back its own settings.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "runtime/game_info.h"
#include "host/config_writer.h"
#include "host/host_audio.h"
#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_launcher.h"
#include "host/host_pads.h"
#include "host/host_run.h"
#include "host/launcher_window.h"
#include "platform/platform.h"
#include "launcher/launcher_records.h"
#include "support/host_fixture.h"

namespace {

// The descriptor stores this object's address, so it has to outlive every descriptor built below.
const GameInfo kInfo = {};
// The position in this list is the value of the aspect slot: 0 is 4:3, 3 is "Estirado". The count
// in title_descriptor() is written by hand and has to follow the list.
const char* const kModes[] = {"4:3", "16:9", "16:10", "Estirado"};

// Describes a one-player widescreen title with four display-mode labels. The SHA-256 text mixes
// upper and lower case on purpose, for the known-dump comparison in FillDescribesTheTitle.
GameDescriptor title_descriptor() {
    GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &kInfo;
    d.region = "USA";
    d.max_players = 1;
    d.launcher_flag1 = 1;
    d.widescreen = 1;
    d.shader_presets = 1;
    d.display_modes = kModes;
    d.display_mode_count = 4;
    d.display_mode_label = "Modo de Pantalla";
    d.rom_sha256 = "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    d.rom_crc32 = "1234ABCD";
    d.save_path = "saves/save.srm";
    return d;
}

// Runs the round trip the tests share: load() turns a config text into host settings,
// launcher_fill_records copies those into the records, a test may alter slots, and apply() takes
// the slots back into the host and config.ini. The host is given the address of d, so a test can
// edit d and the next fill sees it.
struct LauncherRecordsTest : testing::Test {
    GameDescriptor d = title_descriptor();
    LauncherSettings settings{};
    LauncherGameInfo info{};
    std::string dir;
    void SetUp() override {
        dir = host_test_scratch_dir((std::string("records_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        host_run_reset();
        host_set_descriptor(&d);
    }
    void TearDown() override {
        // Detached here because d dies with the fixture while the host's pointer would remain.
        host_set_descriptor(nullptr);
        host_run_reset();
    }
    std::string config() const { return dir + "/config.ini"; }
    // Writes the text as the whole config.ini and reads it over freshly reset settings, so lines
    // from an earlier load in the same test do not linger.
    void load(const std::string& text) {
        host_test_write(config(), text);
        host_run_reset();
        // Taken from d at each load and set before the file is read: a test that changes
        // d.max_players has to do so before calling load().
        config_set_player_count(d.max_players);
        config_load(config().c_str());
    }
    // Swallows what the apply prints. GoogleTest allows one stderr capture at a time, so a test
    // that wants the message calls launcher_apply_settings itself.
    void apply() {
        testing::internal::CaptureStderr();
        launcher_apply_settings(&settings, config().c_str());
        testing::internal::GetCapturedStderr();
    }
};

}  // namespace

// What the host's settings put into the slots, one setting per row.
TEST_F(LauncherRecordsTest, FillTurnsHostSettingsIntoSlots) {
    struct Row {
        const char* config;   // [Graphics] ... lines, loaded over the defaults
        int slot;
        int32_t want;
    };
    // The slots number some choices differently from the host. For VSync, slot 1 is on, 2 is off
    // and 3 is adaptive. A WindowScale of 0 arrives as 2. The deadzone is one host value copied to
    // the slot of each player, hence the check at +7. Without a SourceP line the input source
    // follows the pad switch: for player 1 true gives 2 and false gives 1, while player 3 with
    // false gets 0. An explicit SourceP1 = 1 wins over an enabled pad.
    const Row rows[] = {
        {"[Graphics]\nWindowScale = 0\n", kSlotWindowScale, 2},
        {"[Graphics]\nWindowScale = 4\n", kSlotWindowScale, 4},
        {"[Graphics]\nOutputMethod = OpenGL\n", kSlotOutputMethod, 2},
        {"[Graphics]\nIgnoreAspectRatio = 1\n", kSlotIgnoreAspect, 1},
        {"[Graphics]\nVSync = adaptive\n", kSlotVsync, 3},
        {"[Graphics]\nVSync = 0\n", kSlotVsync, 2},
        {"[Graphics]\nVSync = 1\n", kSlotVsync, 1},
        {"[Graphics]\nDisplayAspect = 16:10\n", kSlotAspect, 2},
        {"[Sound]\nVolume = 35\n", kSlotVolume, 35},
        {"[Sound]\nEnableAudio = 0\n", kSlotAudioEnabled, 0},
        {"[GamepadMap]\nGamepadDeadzone = 3277\n", kSlotDeadzone, 10},
        {"[GamepadMap]\nGamepadDeadzone = 3277\n", kSlotDeadzone + 7, 10},
        {"[GamepadMap]\nEnableGamepad1 = true\n", kSlotInputSource, 2},
        {"[GamepadMap]\nEnableGamepad1 = false\n", kSlotInputSource, 1},
        {"[GamepadMap]\nEnableGamepad1 = true\n[Controller]\nSourceP1 = 1\n", kSlotInputSource, 1},
        {"[GamepadMap]\nEnableGamepad3 = false\n", kSlotInputSource + 2, 0},
        {"[General]\nSkipLauncher = 1\n", kSlotSkipLauncher, 1},
        {"[General]\nRunAhead = 2\n", kSlotRunAhead, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.config);
        load(r.config);
        // The same records serve every row, so a fill has to overwrite what the previous row left
        // in the slot.
        launcher_fill_records(&settings, &info, config().c_str(), 0);
        EXPECT_EQ(settings.slot[r.slot], r.want) << "slot " << r.slot;
        EXPECT_EQ(settings.slot[27], 0);
        EXPECT_EQ(settings.slot[kSlotWidescreen], 0) << "the widescreen slot is the window's to write";
    }
    // The shader is text rather than a number, so it is read through hdk_settings_text and cannot
    // be a row of the table.
    load("[Graphics]\nShader = presets/crt.glslp\n");
    launcher_fill_records(&settings, &info, config().c_str(), 0);
    EXPECT_STREQ(hdk_settings_text(&settings, kSlotShaderPath), "presets/crt.glslp");
}

// The title record: names, identity, the display-mode option and the known dumps.
TEST_F(LauncherRecordsTest, FillDescribesTheTitle) {
    // The first hash is the descriptor's with the case of its letters swapped, so it matches only
    // when case is ignored. The second differs in its digits and must come out as unsupported.
    const RomKnownDump rows[] = {
        {"Kestrava (USA)", "abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789", "", "1234ABCD", ""},
        {"Kestrava (Beta)", "1111111111111111111111111111111111111111111111111111111111111111", "", "", "beta"},
    };
    load("");
    launcher_set_host_context(rows, 2, false);   // after the config, as at start-up
    launcher_fill_records(&settings, &info, "my.ini", 0);
    EXPECT_STREQ(info.title, "Kestrava");
    EXPECT_STREQ(info.region_text, "(USA)");
    EXPECT_STREQ(info.console_name, "SUPER NINTENDO");
    EXPECT_STREQ(info.media_noun, "ROM");
    EXPECT_EQ(info.flag_a, 1);
    EXPECT_EQ(info.player_count, 1);
    EXPECT_STREQ(info.save_path, "saves/save.srm");
    EXPECT_STREQ(info.config_path, "my.ini");
    // The identity has to exist before its bytes are read, so this check and the null check below
    // stop the test on failure.
    ASSERT_EQ(info.has_identity, 1);
    EXPECT_EQ(info.expected_crc32, 0x1234ABCDu);
    ASSERT_NE(info.expected_sha256, nullptr);
    // Two hex digits make one byte: the leading "AB" becomes byte 0 and the closing "89" byte 31,
    // which shows that all 64 digits were converted.
    EXPECT_EQ(info.expected_sha256[0], 0xAB);
    EXPECT_EQ(info.expected_sha256[31], 0x89);
    EXPECT_EQ(info.display_mode_count, 4);
    EXPECT_STREQ(info.display_mode_labels[3], "Estirado");
    EXPECT_STREQ(info.display_mode_name, "Modo de Pantalla");
    EXPECT_EQ(info.display_mode_builtin, 0);
    EXPECT_EQ(info.shader_presets, 1);
    ASSERT_EQ(info.known_dump_count, 2);
    EXPECT_EQ(info.known_dumps[0].supported, 1) << "the SHA-256 texts match without regard to case";
    EXPECT_EQ(info.known_dumps[1].supported, 0);
    EXPECT_STREQ(info.known_dumps[1].note, "beta");
    EXPECT_NE(info.header_callback, nullptr);
    EXPECT_GT(info.renderer_count, 0);
    EXPECT_STREQ(info.renderer_names[0], "Auto");

    // The record still holds the save path from the first fill, so the in-game fill has to clear
    // it and not merely leave it alone.
    launcher_fill_records(&settings, &info, nullptr, 1);
    EXPECT_EQ(info.save_path, nullptr) << "the in-game launcher gets no save path";
    EXPECT_EQ(info.in_game, 1);

    // A widescreen title without labels of its own gets the three built-in ones, counted as three.
    d.display_modes = nullptr;
    // The count goes with the pointer: a count of 4 over a null list would describe labels that
    // are not there.
    d.display_mode_count = 0;
    // The three built-in labels cover modes 0 to 2. 16:10 is mode 2 and stays; 1:1 is mode 3, one
    // past the end, and becomes 0.
    for (int aspect : {2, 3}) {
        load("[Graphics]\nDisplayAspect = " + std::string(aspect == 2 ? "16:10" : "1:1") + "\n");
        launcher_fill_records(&settings, &info, nullptr, 0);
        EXPECT_EQ(info.display_mode_count, 3);
        EXPECT_EQ(info.display_mode_builtin, 1);
        for (int i = 0; i < info.display_mode_count; ++i) EXPECT_NE(info.display_mode_labels[i], nullptr);
        EXPECT_EQ(settings.slot[kSlotAspect], aspect < 3 ? aspect : 0) << "a mode beyond the labels falls back to 0";
    }
}

// What the slots do to the host's settings, one slot value per row.
TEST_F(LauncherRecordsTest, ApplyTurnsSlotsIntoHostSettings) {
    struct Row {
        int slot;
        int32_t value;
        // A function rather than a value, because the table is built before any load and the
        // setting has to be read after the apply.
        std::function<int()> read;
        // The aspect rows pack three settings into one number: aspect times 100, widescreen times
        // 10, ignore-aspect times 1. The loaded config stands at 111. Mode 1 gives 110, so
        // ignore-aspect is cleared; mode 3 gives 301, stretched with widescreen off; modes 4 and
        // -1 give 0.
        int want;
    };
    HostSettings& h = g_host_settings;
    // Volume is clamped to 0-100 before the gain is worked out at 128 for full volume: 250 becomes
    // 100 and a gain of 128, 50 gives 64. VSync slots 2, 3 and 0 become host values 0, 2 and 1. A
    // switch slot such as 7 or 5 is stored as 1, and renderer 99, past the list, falls back to
    // output method 0. Setting the audio slot to 1 does not turn on sound that the config has off.
    const Row rows[] = {
        {kSlotVolume, 250, [&] { return h.volume; }, 100},
        {kSlotVolume, 250, [] { return host_audio_gain(); }, 128},
        {kSlotVolume, -5, [&] { return h.volume; }, 0},
        {kSlotVolume, 50, [] { return host_audio_gain(); }, 64},
        {kSlotVsync, 2, [&] { return h.vsync; }, 0},
        {kSlotVsync, 3, [&] { return h.vsync; }, 2},
        {kSlotVsync, 0, [&] { return h.vsync; }, 1},
        {kSlotDeadzone, 10, [&] { return h.gamepad_deadzone; }, 3277},
        {kSlotLinearFilter, 7, [&] { return h.linear_filtering; }, 1},
        {kSlotSkipLauncher, 5, [&] { return h.skip_launcher; }, 1},
        {kSlotRenderer, 1, [&] { return h.output_method; }, 2},
        {kSlotRenderer, 99, [&] { return h.output_method; }, 0},
        {kSlotInputSource, 2, [&] { return h.enable_gamepad[0]; }, 1},
        {kSlotInputSource + 1, 1, [&] { return h.enable_gamepad[1]; }, 0},
        {kSlotAudioEnabled, 1, [&] { return h.enable_audio; }, 0},
        // With labels, the display mode sets the widescreen pair; beyond the labels all is 0.
        {kSlotAspect, 1, [&] { return h.display_aspect * 100 + h.widescreen * 10 + h.ignore_aspect_ratio; }, 110},
        {kSlotAspect, 2, [&] { return h.display_aspect * 100 + h.widescreen * 10 + h.ignore_aspect_ratio; }, 210},
        {kSlotAspect, 3, [&] { return h.display_aspect * 100 + h.widescreen * 10 + h.ignore_aspect_ratio; }, 301},
        {kSlotAspect, 0, [&] { return h.display_aspect * 100 + h.widescreen * 10 + h.ignore_aspect_ratio; }, 0},
        {kSlotAspect, 4, [&] { return h.display_aspect * 100 + h.widescreen * 10 + h.ignore_aspect_ratio; }, 0},
        {kSlotAspect, -1, [&] { return h.display_aspect * 100 + h.widescreen * 10 + h.ignore_aspect_ratio; }, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "slot " << r.slot << " = " << r.value);
        // The player turned sound off and uses the second pad: the apply keeps the first.
        load("[Graphics]\nWidescreen = 1\nIgnoreAspectRatio = 1\nDisplayAspect = 16:9\n[Sound]\nEnableAudio = 0\n");
        launcher_fill_records(&settings, &info, config().c_str(), 0);
        // Changed only after the fill, so the other slots carry the host's own values and the
        // result can be put down to this one.
        settings.slot[r.slot] = r.value;
        apply();
        EXPECT_EQ(r.read(), r.want);
    }
}

// Players beyond the title's count keep their settings; the pinned pad follows the source.
TEST_F(LauncherRecordsTest, ApplyReachesOnlyTheTitlesPlayers) {
    load("[Controller]\nSourceP3 = 1\n");
    launcher_fill_records(&settings, &info, config().c_str(), 0);
    // Fills the slots of all eight players although the title has one, with a different pad number
    // for each, so that a value landing on the wrong player shows.
    for (int p = 0; p < 8; ++p) {
        settings.slot[kSlotInputSource + p] = 2;
        settings.slot[kSlotGamepadSlot + p] = 10 + p;
    }
    apply();
    EXPECT_EQ(g_host_settings.source[0], 2);
    EXPECT_EQ(g_host_settings.source[1], 2) << "players 1 and 2 are always applied";
    EXPECT_EQ(host_run().pads.pinned[1], 11);
    for (int p = 2; p < 8; ++p) {
        // Player 3 keeps the 1 from the file and the others their default 0; a 2 here would mean
        // the slot had been applied.
        EXPECT_EQ(g_host_settings.source[p], p == 2 ? 1 : 0) << "player " << p + 1;
        EXPECT_EQ(host_run().pads.pinned[p], 0);
    }
    // The slot still asks for pad 10, which the first apply pinned. Changing the source alone has
    // to release it.
    settings.slot[kSlotInputSource] = 1;
    apply();
    EXPECT_EQ(host_run().pads.pinned[0], 0) << "a keyboard player pins no pad";
}

// A launcher that changes nothing gives the host back what it had, and config.ini keeps the
// player's own lines through the rewrite.
TEST_F(LauncherRecordsTest, FillThenApplyChangesNothing) {
    const std::string text =
        "# my settings\n[Graphics]\nWindowScale = 4\nFullscreen = 0\nDisplayAspect = 16:10\nWidescreen = 1\n"
        "LinearFiltering = 1\nShader = mine.glslp\nVSync = adaptive\nOutputMethod = OpenGL\nRenderer = opengl\n"
        "FrameBlend = 1\n[Sound]\nEnableAudio = 0\nVolume = 40\nAudioFreq = 44100\n[General]\nSkipLauncher = 1\n"
        "RunAhead = 1\n[GamepadMap]\nEnableGamepad1 = true\nGamepadDeadzone = 3277\nA = B\n[KeyMap]\nPause = p\n"
        "[Custom]\nanything = here\n";
    load(text);
    HostSettings before = g_host_settings;
    // The struct copy above copies the shader pointer, not its characters. The text is kept
    // separately because the apply may replace what the pointer refers to.
    std::string shader = before.shader ? before.shader : "";
    launcher_fill_records(&settings, &info, config().c_str(), 0);
    apply();
    const HostSettings& after = g_host_settings;
    EXPECT_EQ(after.window_scale, before.window_scale);
    EXPECT_EQ(after.fullscreen, before.fullscreen);
    EXPECT_EQ(after.display_aspect, before.display_aspect);
    EXPECT_EQ(after.widescreen, before.widescreen);
    EXPECT_EQ(after.ignore_aspect_ratio, before.ignore_aspect_ratio);
    EXPECT_EQ(after.linear_filtering, before.linear_filtering);
    EXPECT_STREQ(after.shader ? after.shader : "", shader.c_str());
    EXPECT_EQ(after.vsync, before.vsync);
    EXPECT_EQ(after.output_method, before.output_method);
    EXPECT_STREQ(after.renderer, before.renderer);
    EXPECT_EQ(after.frame_blend, before.frame_blend);
    EXPECT_EQ(after.enable_audio, before.enable_audio);
    EXPECT_EQ(after.volume, before.volume);
    EXPECT_EQ(after.audio_freq, before.audio_freq);
    EXPECT_EQ(after.skip_launcher, before.skip_launcher);
    EXPECT_EQ(after.run_ahead, before.run_ahead);
    EXPECT_EQ(after.gamepad_deadzone, before.gamepad_deadzone);
    // A source the file did not give is carried as the one the pad switch implies: the
    // keyboard still drives player 1 (source 1 or 2) and not player 2 (source 0 or 2).
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(after.enable_gamepad[p], before.enable_gamepad[p]);
        // Compares whether the keyboard drives the player instead of the raw source. For player 1
        // sources 1 and 2 both count, for player 2 only 1, so a change between 0 and 2 passes for
        // player 2 but a change to 1 does not.
        auto keyboard = [p](int source) { return p == 0 ? source == 1 || source == 2 : source == 1; };
        EXPECT_EQ(keyboard(after.source[p]), keyboard(before.source[p])) << "player " << p + 1;
    }
    std::string written = host_test_read(config());
    // Each piece is looked for anywhere in the rewritten file, so its position is not checked. The
    // lines cover the comment, the bindings and the unknown section, none of which is compared in
    // the settings above.
    for (const char* line : {"# my settings\n", "VSync = adaptive\n", "EnableAudio = 0\n", "A = B\n", "Pause = p\n",
                             "[Custom]\nanything = here\n", "Shader = mine.glslp\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;
}

// The launcher turned the gamepads off: a keyboard player whose pad is still enabled came back
// with the pad disabled. A round trip keeps every pad setting the player did not change, in the
// host and in config.ini.
TEST_F(LauncherRecordsTest, ARoundTripKeepsEveryPadSetting) {
    struct Row {
        const char* config;
        int players;
        int32_t pinned_p1;
    };
    // The first two rows set source and pad switch against each other: a keyboard player with the
    // pad on, and a pad player with it off. Deriving one from the other would lose a setting. A
    // deadzone of 8000 tests rounding: at the scale where 3277 is 10 it falls between whole steps,
    // so writing the slot back blindly would change it. The fifth row raises the count to four so
    // that players 3 and 4 are applied too.
    const Row rows[] = {
        {"[Controller]\nSourceP1 = 1\nSourceP2 = 0\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\n", 2, 0},
        {"[Controller]\nSourceP1 = 2\n[GamepadMap]\nEnableGamepad1 = false\n", 2, 0},
        {"[Controller]\nSourceP1 = 2\nSourceP2 = 1\n", 2, 3},
        {"[GamepadMap]\nGamepadDeadzone = 8000\nEnableGamepad2 = false\n", 2, 0},
        {"[Controller]\nSourceP3 = 1\nSourceP4 = 2\n[GamepadMap]\nEnableGamepad3 = true\nEnableGamepad4 = false\n", 4, 0},
        {"", 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.config);
        d.max_players = r.players;
        load(r.config);
        // Pins are set after load(), out of reach of its reset, and all eight are cleared first so
        // that one row's pin cannot pass into the next.
        std::memset(host_run().pads.pinned, 0, sizeof host_run().pads.pinned);
        host_run().pads.pinned[0] = r.pinned_p1;
        // A copy and not a reference, since the apply writes to g_host_settings itself.
        const HostSettings before = g_host_settings;
        int32_t pinned_before[8];
        std::memcpy(pinned_before, host_run().pads.pinned, sizeof pinned_before);
        launcher_fill_records(&settings, &info, config().c_str(), 0);
        apply();
        const HostSettings& after = g_host_settings;
        // Goes through all eight players, including those beyond the title's count, whose settings
        // must be left alone in memory.
        for (int p = 0; p < 8; ++p) {
            SCOPED_TRACE(testing::Message() << "player " << p + 1);
            EXPECT_EQ(after.source[p], before.source[p]);
            EXPECT_EQ(after.enable_gamepad[p], before.enable_gamepad[p]);
            EXPECT_EQ(host_run().pads.pinned[p], pinned_before[p]);
        }
        EXPECT_EQ(after.gamepad_deadzone, before.gamepad_deadzone);
        // The rewritten file gives the same pad settings back at the next start.
        load(host_test_read(config()));
        // On disk only the title's own players are compared; the rest were checked in memory
        // above.
        for (int p = 0; p < r.players; ++p) {
            EXPECT_EQ(g_host_settings.enable_gamepad[p], before.enable_gamepad[p]) << "player " << p + 1 << " on disk";
            EXPECT_EQ(g_host_settings.source[p], before.source[p]) << "player " << p + 1 << " on disk";
        }
        EXPECT_EQ(g_host_settings.gamepad_deadzone, before.gamepad_deadzone);
    }
    d.max_players = 1;
}

// A launcher run in which the player changes nothing leaves config.ini byte for byte as it
// was, whatever the file holds; a changed choice replaces its own line and nothing else.
TEST_F(LauncherRecordsTest, ALauncherRunWritesOnlyWhatThePlayerChanged) {
    // Holds what a rewrite would tend to tidy up: missing spaces around "=", a comment behind a
    // value, one CRLF among LF line ends, and a section the game does not know.
    const std::string players =
        "# mine\n[Graphics]\nFullscreen=1\nShader = mine.glslp   # a comment\n[Sound]\nVolume = 70\r\n"
        "[GamepadMap]\nGamepadDeadzone = 4000\n[Custom]\nx = y\n";
    // The empty text matters as well: a run without changes must not fill an empty config.ini with
    // defaults.
    for (const std::string& text : {std::string(config_default_text()), players, std::string()}) {
        SCOPED_TRACE(text);
        load(text);
        launcher_fill_records(&settings, &info, config().c_str(), 0);
        LauncherChoices c;
        launcher_choices_init(&c, &g_host_settings);
        // The copy has to be taken before any edit. launcher_store_choices compares the two and
        // passes on only the differences, here none.
        const LauncherChoices start = c;
        launcher_store_choices(&c, &settings, &start);
        apply();
        EXPECT_EQ(host_test_read(config()), text);
    }

    load(players);
    launcher_fill_records(&settings, &info, config().c_str(), 0);
    LauncherChoices c;
    launcher_choices_init(&c, &g_host_settings);
    const LauncherChoices start = c;
    c.volume = 40;
    launcher_store_choices(&c, &settings, &start);
    apply();
    std::string want = players;
    // 13 is the length of "Volume = 70" plus CR and LF. The rewritten line ends in a plain LF,
    // while the rest of the file keeps its bytes.
    want.replace(want.find("Volume = 70\r\n"), 13, "Volume = 40\n");
    EXPECT_EQ(host_test_read(config()), want);

    // A changed choice that cannot be written leaves the file as it was, and says so.
    load(players);
    launcher_fill_records(&settings, &info, config().c_str(), 0);
    // Goes straight to the slot, without the choices. 10 differs from the file's 70, so the apply
    // has something to write and reaches the failing rename.
    settings.slot[kSlotVolume] = 10;
    // Static because the platform layer is handed its address. It starts as a copy of the current
    // operations, so only the rename fails and the steps before it still work.
    static PlatformFileOps failing;
    failing = *platform_file_ops();
    failing.rename = [](const char*, const char*) { return false; };
    platform_set_file_ops(&failing);
    // Captured here and not through apply(), which would throw the message away.
    testing::internal::CaptureStderr();
    launcher_apply_settings(&settings, config().c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // Restored ahead of the checks, so that the failing rename does not stay in force for the
    // reads below or for later tests.
    platform_set_file_ops(nullptr);
    EXPECT_EQ(host_test_read(config()), players);
    EXPECT_NE(err.find("unable to write config file"), std::string::npos) << err;
}
