// The launcher window for real, on SDL's offscreen driver (an OpenGL context through Mesa):
// key presses walk through the four pages, each page is written as a picture into the build
// folder for a person to look at ("launcher_window/<page>.ppm"), Escape quits and Return plays.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/game_info.h"
#include "host/gl_loader.h"
#include "host/host_config.h"
#include "host/host_main.h"
#include "host/launcher_window.h"
#include "host/rom_select.h"
#include "launcher/file_picker.h"
#include "launcher/launcher_records.h"
#include "platform/platform.h"
#include "support/gl_fixture.h"

namespace {

const std::string kDemoRom = std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc";

void push_key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

// Presses the keys one after another, a few frames apart, and keeps a picture of every page
// the window showed.
struct KeyScript {
    std::vector<SDL_Scancode> keys;
    size_t next = 0;
    int due = 3;
    bool held = false;
    std::vector<int> tabs_seen;
    LauncherChoices first{};        // the choices the window started with
    bool browser_seen = false;      // the in-app file browser was open in a frame
    std::string browser_folder;
    std::vector<std::vector<uint8_t>> pictures;   // per tab seen, RGB rows from the top
    int width = 0, height = 0;
    int shown_tab = -1, shown_frames = 0;
    std::string chosen;   // the ROM the window ended with

    static void before(LauncherChoices* c, int frame, void* user) {
        KeyScript* s = static_cast<KeyScript*>(user);
        if (frame == 0) s->first = *c;
        if (hdk_file_browser.is_open && !s->browser_seen) {
            s->browser_seen = true;
            s->browser_folder = hdk_file_browser.folder;
        }
        if (frame < s->due) return;
        if (s->held) {
            push_key(s->keys[s->next - 1], false);
            s->held = false;
            s->due = frame + 3;
        } else if (s->next < s->keys.size()) {
            push_key(s->keys[s->next++], true);
            s->held = true;
            s->due = frame + 1;
        } else if (frame > s->due + 200) {
            // A script that did not end the window: end it, so the test reports instead of waiting.
            c->result = 9;
            c->running = false;
        }
    }
    static void after(const LauncherChoices* c, int, int w, int h, void* user) {
        KeyScript* s = static_cast<KeyScript*>(user);
        if (c->selected_tab != s->shown_tab) {
            s->shown_tab = c->selected_tab;
            s->shown_frames = 0;
        }
        // The second frame of a page: its sizes have settled.
        if (++s->shown_frames != 2) return;
        s->width = w;
        s->height = h;
        std::vector<uint8_t> bottom_up(static_cast<size_t>(w) * h * 3);
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
        std::vector<uint8_t> rows(bottom_up.size());
        const size_t stride = static_cast<size_t>(w) * 3;
        for (int y = 0; y < h; ++y)
            std::copy_n(&bottom_up[static_cast<size_t>(h - 1 - y) * stride], stride, &rows[static_cast<size_t>(y) * stride]);
        s->tabs_seen.push_back(c->selected_tab);
        s->pictures.push_back(std::move(rows));
    }

    // The launcher window of a game by this title, driven by the keys, writing its records into
    // *settings; with pictures, each page's picture is read back. Returns the window's result.
    int run(const char* window_title, const char* game_title, LauncherSettings* settings, bool pictures_too) {
        LauncherWindowWatch watch{before, pictures_too ? after : nullptr, this};
        launcher_set_window_watch(&watch);
        LauncherGameInfo info{};
        info.title = game_title;
        char path[1024] = "";
        int result = launcher_main(window_title, settings, &info, ".", nullptr, path, sizeof path);
        chosen = path;
        launcher_set_window_watch(nullptr);
        rom_cfg_set_dir(nullptr);
        return result;
    }
};

void write_ppm(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h) {
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    gl_test_write(path, header + std::string(rgb.begin(), rgb.end()));
}

bool has_colour(const std::vector<uint8_t>& rgb, int r, int g, int b) {
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (std::abs(rgb[i] - r) <= 2 && std::abs(rgb[i + 1] - g) <= 2 && std::abs(rgb[i + 2] - b) <= 2) return true;
    return false;
}

const char* const kPlayersConfig =
    "# the player's own file\n[General]\nSkipLauncher = 0\nAutosave = 1\n[Graphics]\nDisplayAspect = 4:3\n"
    "WindowScale = 2\nNoSpriteLimits = 0\n[Sound]\nEnableAudio = 0\nVolume = 30\n[KeyMap]\nPause = p\n"
    "Fullscreen = F9\n[GamepadMap]\nControls = A, B\n[Mine]\nkept = yes\n";

}  // namespace

TEST(LauncherWindowGl, KeysWalkThePagesAndEscapeQuits) {
    std::string why;
    if (!gl_test_output_ready(&why)) GTEST_SKIP() << "no OpenGL: " << why;
    std::string dir = gl_test_scratch_dir("launcher_pages");
    rom_cfg_set_dir(dir.c_str());
    gl_test_write(dir + "/config.ini", kPlayersConfig);
    gl_test_write(dir + "/Kestrava.sfc", std::string(65536, '\0'));
    const HostSettings saved_settings = g_host_settings;
    config_set_defaults();
    config_parse_file((dir + "/config.ini").c_str(), 0);

    // Down reaches the panel, Space enters it (its first item is the Play tab); then Right
    // and Space take each next tab; Escape quits.
    KeyScript script;
    script.keys = {SDL_SCANCODE_DOWN,  SDL_SCANCODE_SPACE, SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE,
                   SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE, SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE,
                   SDL_SCANCODE_ESCAPE};
    LauncherSettings settings{};
    settings.slot[kSlotVsync] = 1;
    int result = script.run("Kestrava - Launcher", "Kestrava", &settings, true);

    EXPECT_EQ(result, kLauncherQuit);
    EXPECT_EQ(script.tabs_seen, (std::vector<int>{0, 1, 2, 3})) << "every page was reached by the keys";
    EXPECT_EQ(script.chosen, dir + "/Kestrava.sfc") << "found by the title's file names";
    EXPECT_FALSE(platform_file_exists(dir + "/rom.cfg")) << "rom.cfg is written once the ROM has loaded, not here";
    EXPECT_EQ(gl_test_read(dir + "/config.ini"), kPlayersConfig) << "the window itself writes nothing";
    EXPECT_EQ(script.first.window_scale, 2) << "the pages start from the game's settings";
    EXPECT_EQ(script.first.aspect_mode, 0);
    EXPECT_EQ(script.first.volume, 30);
    EXPECT_EQ(script.first.filter, 0) << "no LinearFiltering key: sharp, as in the game";
    EXPECT_EQ(settings.slot[kSlotWindowScale], 0) << "nothing the player did not change reaches the record";
    g_host_settings = saved_settings;

    static const char* const kNames[4] = {"play", "picture", "controls", "audio"};
    std::string folder = std::string(KESTRAVA_BINARY_DIR) + "/launcher_window";
    std::filesystem::create_directories(folder);
    std::set<std::vector<uint8_t>> distinct;
    for (size_t i = 0; i < script.pictures.size(); ++i) {
        const std::vector<uint8_t>& rgb = script.pictures[i];
        int tab = script.tabs_seen[i];
        write_ppm(folder + "/" + kNames[tab] + ".ppm", rgb, script.width, script.height);
        SCOPED_TRACE(kNames[tab]);
        EXPECT_TRUE(has_colour(rgb, 255, 120, 0)) << "the selected tab's underline";
        EXPECT_TRUE(has_colour(rgb, 12, 18, 31)) << "the window background";
        distinct.insert(rgb);
    }
    EXPECT_EQ(distinct.size(), script.pictures.size()) << "each page looks different";
    if (!script.pictures.empty()) {
        EXPECT_TRUE(has_colour(script.pictures[0], 20, 34, 58)) << "the selected preset card (4:3: Original)";
    }
}

namespace {

const GameInfo kNoHooks = {};

// The desktop program in this (child) process with the launcher window watched; standard
// error goes to err.txt in the folder.
[[noreturn]] void run_with_launcher(const std::string& dir, std::vector<SDL_Scancode> keys) {
    platform_set_working_dir(dir);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("VELKOR_RUN_FRAMES", "5", 1);
    unsetenv("VELKOR_NO_LAUNCHER");
    if (!freopen((dir + "/err.txt").c_str(), "w", stderr)) exit(90);
    gl_test_keep_driver_loaded();
    platform_override_executable_path((dir + "/kestrava").c_str());
    static KeyScript script;
    script.keys = std::move(keys);
    static LauncherWindowWatch watch{KeyScript::before, nullptr, &script};
    launcher_set_window_watch(&watch);
    static GameDescriptor d{};
    d.display_name = "Kestrava";
    d.game_info = &kNoHooks;
    d.widescreen = 1;
    std::string a0 = "kestrava", a1 = "--config", a2 = dir + "/config.ini";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    int code = velkor_desktop_main(&d, 3, argv);
    fflush(stderr);
    exit(code);
}

}  // namespace

TEST(LauncherWindowGl, TheProgramQuitsOrPlaysFromTheLauncher) {
    std::string why;
    if (!gl_test_output_ready(&why)) GTEST_SKIP() << "no OpenGL: " << why;
    if (!platform_is_regular_file(kDemoRom)) GTEST_SKIP() << "the demo ROM is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    std::string dir = gl_test_scratch_dir("launcher_quit");
    gl_test_write(dir + "/config.ini", kPlayersConfig);
    gl_test_write(dir + "/rom.cfg", kDemoRom + "\n");
    EXPECT_EXIT(run_with_launcher(dir, {SDL_SCANCODE_ESCAPE}), testing::ExitedWithCode(0), "");
    std::string said = gl_test_read(dir + "/err.txt");
    EXPECT_NE(said.find("launcher: opening GUI"), std::string::npos) << said;
    EXPECT_NE(said.find("exit: player quit from the launcher"), std::string::npos) << said;
    EXPECT_EQ(said.find("entering main loop"), std::string::npos) << said;
    EXPECT_EQ(gl_test_read(dir + "/config.ini"), kPlayersConfig) << "Quit writes nothing";
    EXPECT_EQ(gl_test_read(dir + "/rom.cfg"), kDemoRom + "\n");

    dir = gl_test_scratch_dir("launcher_play");
    gl_test_write(dir + "/config.ini", kPlayersConfig);
    gl_test_write(dir + "/rom.cfg", kDemoRom + "\n");
    EXPECT_EXIT(run_with_launcher(dir, {SDL_SCANCODE_RETURN}), testing::ExitedWithCode(0), "");
    said = gl_test_read(dir + "/err.txt");
    EXPECT_NE(said.find("launcher: action=0 rom=" + kDemoRom), std::string::npos) << said;
    EXPECT_NE(said.find("entering main loop"), std::string::npos) << said;
    EXPECT_NE(said.find("exit: RUN_FRAMES reached after 5 frames"), std::string::npos) << said;
    EXPECT_EQ(gl_test_read(dir + "/config.ini"), kPlayersConfig) << "a round trip with no change keeps every byte";
    EXPECT_EQ(gl_test_read(dir + "/rom.cfg"), kDemoRom + "\n");

    // The launcher finds files by the title's names that cannot be a ROM image (an empty one,
    // a byte): Play says why on the page and the window stays; rom.cfg is not written.
    for (const char* bytes : {"", "x"}) {
        dir = gl_test_scratch_dir("launcher_play_unloadable");
        gl_test_write(dir + "/config.ini", kPlayersConfig);
        gl_test_write(dir + "/Kestrava.sfc", bytes);
        EXPECT_EXIT(run_with_launcher(dir, {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE}), testing::ExitedWithCode(0), "");
        said = gl_test_read(dir + "/err.txt");
        EXPECT_NE(said.find("[Launcher] Not a ROM that can be played: '" + dir + "/Kestrava.sfc'"), std::string::npos)
            << said;
        EXPECT_NE(said.find("exit: player quit from the launcher"), std::string::npos) << said;
        EXPECT_EQ(said.find("entering main loop"), std::string::npos) << said;
        EXPECT_FALSE(platform_file_exists(dir + "/rom.cfg")) << said;
    }

    // SkipLauncher with a remembered file that cannot be played opens the launcher instead.
    dir = gl_test_scratch_dir("launcher_skip_unplayable");
    gl_test_write(dir + "/config.ini", std::string(kPlayersConfig) + "[General]\nSkipLauncher = 1\n");
    gl_test_write(dir + "/empty.sfc", "");
    gl_test_write(dir + "/rom.cfg", dir + "/empty.sfc\n");
    EXPECT_EXIT(run_with_launcher(dir, {SDL_SCANCODE_ESCAPE}), testing::ExitedWithCode(0), "");
    said = gl_test_read(dir + "/err.txt");
    EXPECT_NE(said.find("[Launcher] The ROM rom.cfg names cannot be played: '" + dir + "/empty.sfc'\n[Launcher] This "
                        "file is empty."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("launcher: opening GUI"), std::string::npos) << said;
}

// Without a desktop dialog program (here: no display for one) Return without a ROM opens the
// launcher's own file browser in the window, on the game's folder; Escape closes the browser,
// not the launcher, and a second Escape quits.
TEST(LauncherWindowGl, WithoutADialogProgramTheInAppBrowserOpens) {
    std::string why;
    if (!gl_test_output_ready(&why)) GTEST_SKIP() << "no OpenGL: " << why;
    std::string dir = gl_test_scratch_dir("launcher_browser");
    std::string saved = platform_working_dir();
    platform_set_working_dir(dir);
    rom_cfg_set_dir(dir.c_str());
    KeyScript script;
    script.keys = {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_ESCAPE};
    LauncherSettings settings{};
    int result = script.run("Other Game", "Other Game", &settings, false);
    platform_set_working_dir(saved);
    EXPECT_EQ(result, kLauncherQuit);
    EXPECT_TRUE(script.browser_seen);
    EXPECT_EQ(platform_full_path(script.browser_folder), platform_full_path(dir));
    EXPECT_FALSE(hdk_file_browser.is_open) << "the window's end closes the browser";
}
