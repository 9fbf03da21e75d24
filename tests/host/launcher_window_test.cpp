// The launcher window's working settings, its ROM search and what it writes on leaving, without
// a window: the parts that decide what the player sees first and what stays on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/log_capture.h"
#include "host/config_writer.h"
#include "host/host_run.h"
#include "host/host_config.h"
#include "host/launcher_pages.h"
#include "host/launcher_window.h"
#include "host/rom_select.h"
#include "launcher/launcher_records.h"
#include "platform/platform.h"
#include "support/host_fixture.h"

namespace {

// The window's start values for a config.ini text, read by the game's own reader. Each test
// has a folder of its own: ctest runs the tests of this file at the same time, and a shared
// config.ini would be rewritten by another test between the write and the read.
LauncherChoices choices_from(const std::string& config) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder = std::string("launcher_choices_") + (test ? test->name() : "");
    std::string dir = host_test_scratch_dir(folder.c_str());
    host_test_write(dir + "/config.ini", config);
    host_run_reset();
    config_parse_file((dir + "/config.ini").c_str(), 0);
    LauncherChoices c;
    launcher_choices_init(&c, &g_host_settings);
    host_run_reset();
    return c;
}

// Runs the body with the working directory at `dir` (rom.cfg and the search are relative).
struct InDir {
    std::string saved = platform_working_dir();
    explicit InDir(const std::string& dir) {
        platform_set_working_dir(dir);
        rom_cfg_set_dir(dir.c_str());
    }
    ~InDir() {
        platform_set_working_dir(saved);
        rom_cfg_set_dir(nullptr);
    }
};

}  // namespace

// The pages start from the settings the game runs with: a config.ini without the window's
// keys shows the game's defaults (a sharp picture in a window), and each key is read as the
// game reads it, in its own section.
TEST(LauncherWindow, StartValuesAreTheGamesSettings) {
    struct Row {
        const char* text;
        int aspect, filter, fullscreen, scale, volume, vsync;
    };
    const Row rows[] = {
        {"", 0, 0, 0, 3, 100, 1},
        {"[Graphics]\nDisplayAspect = 1:1\n", 3, 0, 0, 3, 100, 1},
        {"[Graphics]\nDisplayAspect = Deck\n", 2, 0, 0, 3, 100, 1},
        {"[Graphics]\nDisplayAspect = Wide\n", 1, 0, 0, 3, 100, 1},
        {"[Graphics]\nLinearFiltering = 1\n", 0, 1, 0, 3, 100, 1},
        {"[Graphics]\nLinearFiltering = 0\nShader = assets/shaders/crt-soft.glslp\n", 0, 2, 0, 3, 100, 1},
        {"[Graphics]\nShader = mine.glslp\nLinearFiltering = on\n", 0, 1, 0, 3, 100, 1},
        {"[KeyMap]\nFullscreen = Alt+Return\n", 0, 0, 0, 3, 100, 1},   // a key binding, not the setting
        {"[Graphics]\nFullscreen = 2\nWindowScale=9\n", 0, 0, 1, 9, 100, 1},
        {"[Graphics]\nWindowScale = 0\nVSync = adaptive\n", 0, 0, 0, 2, 100, 1},
        {"[Graphics]\nVSync = off\n", 0, 0, 0, 3, 100, 0},
        {"[Sound]\nVolume = 250\r\n", 0, 0, 0, 3, 100, 1},   // clamped as the game clamps it
        {"[Sound]\nVolume = 35\n", 0, 0, 0, 3, 35, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        LauncherChoices c = choices_from(r.text);
        EXPECT_EQ(c.aspect_mode, r.aspect);
        EXPECT_EQ(c.filter, r.filter);
        EXPECT_EQ(c.fullscreen, r.fullscreen);
        EXPECT_EQ(c.window_scale, r.scale);
        EXPECT_EQ(c.volume, r.volume);
        EXPECT_EQ(c.vsync, r.vsync);
        EXPECT_EQ(c.selected_tab, 0);
    }
    // Without a record: the defaults a file without those keys gives.
    LauncherChoices plain;
    launcher_choices_init(&plain, nullptr);
    LauncherChoices empty = choices_from("");
    EXPECT_EQ(plain.filter, empty.filter);
    EXPECT_EQ(plain.fullscreen, empty.fullscreen);
    EXPECT_EQ(plain.aspect_mode, empty.aspect_mode);
    EXPECT_EQ(plain.window_scale, empty.window_scale);
}

TEST(LauncherWindow, PresetsScaleAndTheStartHighlight) {
    struct Start {
        int widescreen, aspect, scale, want;
    };
    const Start starts[] = {{0, 1, 3, 2}, {1, 1, 3, 0}, {1, 1, 2, 3}, {1, 2, 1, 1}, {1, 0, 3, 2}, {1, 3, 3, 3}, {1, 7, 3, 3}};
    for (const Start& s : starts) {
        LauncherChoices c = choices_from("");
        c.widescreen = s.widescreen;
        c.aspect_mode = s.aspect;
        c.window_scale = s.scale;
        EXPECT_EQ(launcher_preset_at_start(&c), s.want) << s.widescreen << " " << s.aspect << " " << s.scale;
    }
    LauncherChoices c = choices_from("");
    c.fullscreen = 0;
    launcher_apply_preset(&c, 1);
    EXPECT_EQ(c.selected_preset, 1);
    EXPECT_EQ(c.window_scale, 2);
    EXPECT_EQ(c.aspect_mode, 2);
    EXPECT_EQ(c.fullscreen, 1);
    launcher_apply_preset(&c, 0);
    EXPECT_EQ(c.filter, 1);
    launcher_apply_preset(&c, 2);
    EXPECT_EQ(c.widescreen, 0);
    EXPECT_EQ(c.fullscreen, 0);
    EXPECT_EQ(c.filter, 0);
    LauncherChoices before = c;
    launcher_apply_preset(&c, 3);
    EXPECT_EQ(c.selected_preset, 3);
    before.selected_preset = 3;
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0) << "the custom card changes nothing else";

    EXPECT_FLOAT_EQ(launcher_interface_scale(1080), 1.0f);
    EXPECT_FLOAT_EQ(launcher_interface_scale(720), 0.8f);
    EXPECT_FLOAT_EQ(launcher_interface_scale(4320), 2.5f);
    EXPECT_FLOAT_EQ(launcher_interface_scale(1620), 1.5f);
}

TEST(LauncherWindow, TheRomSearch) {
    std::string root = host_test_scratch_dir("launcher_find");
    std::filesystem::create_directories(root + "/game/work");
    std::filesystem::create_directories(root + "/roms para recompilar");
    host_test_write(root + "/game/here.sfc", "x");
    host_test_write(root + "/game/Above.smc", "x");
    host_test_write(root + "/game/noext", "x");
    host_test_write(root + "/roms para recompilar/Kestrava (ESP).sfc", "x");
    host_test_write(root + "/game/work/zipped.zip.SMC", "x");
    InDir in(root + "/game/work");
    struct Row {
        const char* name;
        const char* want;   // relative to root, "" nothing
    };
    const Row rows[] = {
        {"zipped.zip", "/game/work/zipped.zip.SMC"},   // .zip is kept and an extension appended
        {"../here.sfc", "/game/here.sfc"},
        {"here.sfc", "/game/here.sfc"},                // one folder up
        {"here.SFC", "/game/here.sfc"},                // the ending replaced
        {"Above.sfc", "/game/Above.smc"},
        {"noext", "/game/noext"},
        {"here", ""},                                  // without a dot only the name itself
        {"Kestrava (ESP).smc", "/roms para recompilar/Kestrava (ESP).sfc"},
        {"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        char out[kRomPathSize] = "unchanged";
        bool found = launcher_find_rom(r.name, out, sizeof out);
        EXPECT_EQ(found, *r.want != '\0');
        if (found) {
            EXPECT_EQ(std::string(out), platform_full_path(root + r.want));
        }
    }
    // A path longer than a Windows path is found whole; one that does not fit is not cut.
    std::string deep = root + "/game/work";
    while (deep.size() < 600) deep += "/a-rather-long-folder-name";
    std::filesystem::create_directories(deep);
    host_test_write(deep + "/deep.sfc", "x");
    char out[kRomPathSize];
    ASSERT_TRUE(launcher_find_rom((deep + "/deep.sfc").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), deep + "/deep.sfc");
    char small[64];
    EXPECT_FALSE(launcher_find_rom((deep + "/deep.sfc").c_str(), small, sizeof small));
}

TEST(LauncherWindow, TheRomAtStart) {
    std::string root = host_test_scratch_dir("launcher_start_rom");
    InDir in(root);
    LauncherChoices c = choices_from("");
    // Nothing anywhere: the given path is shown as given.
    launcher_choose_start_rom(&c, "/nowhere/lost.sfc", "Kestrava");
    EXPECT_STREQ(c.rom_path, "/nowhere/lost.sfc");
    // rom.cfg's line, trailing line ends removed.
    host_test_write(root + "/rom.cfg", "/nowhere/cached.sfc\r\n");
    launcher_choose_start_rom(&c, nullptr, "Kestrava");
    EXPECT_STREQ(c.rom_path, "/nowhere/cached.sfc");
    // A missing path gives way to the title's file names; other titles look only for rom.sfc.
    host_test_write(root + "/Kestrava.sfc", "x");
    launcher_choose_start_rom(&c, nullptr, "Kestrava");
    EXPECT_EQ(std::string(c.rom_path), root + "/Kestrava.sfc");
    launcher_choose_start_rom(&c, nullptr, "Other Game");
    EXPECT_STREQ(c.rom_path, "/nowhere/cached.sfc");
    host_test_write(root + "/rom.smc", "x");
    launcher_choose_start_rom(&c, "", "Other Game");
    EXPECT_EQ(std::string(c.rom_path), root + "/rom.smc");
    int count = 0;
    launcher_candidate_names("Kestrava", &count);
    EXPECT_EQ(count, 11);
}

TEST(LauncherWindow, ChoicesIntoTheRecord) {
    LauncherSettings s{};
    s.slot[kSlotVsync] = 1;
    LauncherChoices c = choices_from("");
    c.vsync = 0;
    c.filter = 2;
    c.aspect_mode = 2;
    c.widescreen = 1;
    c.volume = 42;
    c.window_scale = 5;
    launcher_store_choices(&c, &s);
    EXPECT_EQ(s.slot[kSlotVsync], 2);
    EXPECT_EQ(s.slot[kSlotLinearFilter], 0);
    EXPECT_EQ(s.slot[kSlotAspect], 2);
    EXPECT_EQ(s.slot[kSlotWidescreen], 1);
    EXPECT_EQ(s.slot[kSlotVolume], 42);
    EXPECT_EQ(s.slot[kSlotWindowScale], 5);
    EXPECT_STREQ(hdk_settings_text(&s, kSlotShaderPath), kLauncherCrtShader);
    c.vsync = 1;
    c.filter = 1;
    launcher_store_choices(&c, &s);
    EXPECT_EQ(s.slot[kSlotVsync], 1);
    EXPECT_EQ(s.slot[kSlotLinearFilter], 1);
    EXPECT_STREQ(hdk_settings_text(&s, kSlotShaderPath), "") << "leaving the CRT filter clears its preset";
    // An adaptive sync stays while the player leaves sync on; a preset of the player's own stays.
    s.slot[kSlotVsync] = 3;
    std::strcpy(hdk_settings_text(&s, kSlotShaderPath), "mine.glslp");
    launcher_store_choices(&c, &s);
    EXPECT_EQ(s.slot[kSlotVsync], 3);
    EXPECT_STREQ(hdk_settings_text(&s, kSlotShaderPath), "mine.glslp");

    // With the start values given, only what the player changed reaches the record.
    LauncherSettings filled{};
    filled.slot[kSlotWindowScale] = 7;
    filled.slot[kSlotLinearFilter] = 1;
    filled.slot[kSlotVsync] = 3;
    filled.slot[kSlotVolume] = 55;
    LauncherChoices start = choices_from("");
    LauncherChoices now = start;
    now.volume = 20;
    launcher_store_choices(&now, &filled, &start);
    EXPECT_EQ(filled.slot[kSlotVolume], 20);
    EXPECT_EQ(filled.slot[kSlotWindowScale], 7) << "an untouched choice keeps the host's value";
    EXPECT_EQ(filled.slot[kSlotLinearFilter], 1);
    EXPECT_EQ(filled.slot[kSlotVsync], 3);
}

// The Play page says "verified" only of the title's dump, checked by its contents; a file
// that merely exists is "found".
TEST(LauncherWindow, OnlyTheRightDumpIsCalledVerified) {
    std::string dir = host_test_scratch_dir("launcher_verified");
    std::string image(65536, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
    uint8_t digest[32];
    rom_image_sha256(reinterpret_cast<const uint8_t*>(image.data()), image.size(), digest);
    host_test_write(dir + "/right.sfc", image);
    host_test_write(dir + "/headered.smc", std::string(512, '\0') + image);
    std::string other = image;
    other[100] ^= 1;
    host_test_write(dir + "/other.sfc", other);
    LauncherGameInfo identity{};
    identity.has_identity = 1;
    identity.expected_sha256 = digest;
    identity.sha256_count = 1;
    LauncherGameInfo none{};
    struct Row {
        const LauncherGameInfo* info;
        const char* file;
        bool verified;
    };
    const Row rows[] = {
        {&identity, "right.sfc", true},  {&identity, "headered.smc", true}, {&identity, "other.sfc", false},
        {&identity, "missing.sfc", false}, {&none, "right.sfc", false},       {nullptr, "right.sfc", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        EXPECT_EQ(launcher_rom_verified(r.info, (dir + "/" + r.file).c_str()), r.verified);
    }
    // The same name with the right dump copied over it is read again.
    host_test_write(dir + "/swap.sfc", other);
    EXPECT_FALSE(launcher_rom_verified(&identity, (dir + "/swap.sfc").c_str()));
    host_test_write(dir + "/swap.sfc", image + std::string(512, '\0'));
    EXPECT_FALSE(launcher_rom_verified(&identity, (dir + "/swap.sfc").c_str()));
    host_test_write(dir + "/swap.sfc", image);
    EXPECT_TRUE(launcher_rom_verified(&identity, (dir + "/swap.sfc").c_str()));
    EXPECT_STREQ(launcher_rom_status_format(true), "ROM detectada y verificada: %s [OK]");
    EXPECT_EQ(std::string(launcher_rom_status_format(false)).find("verificada"), std::string::npos);
}
