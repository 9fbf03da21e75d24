// Host commands from keys and pads: each key reaches its command, held keys act once per
// press, shortcuts stay off the pads, pad toggles and the key-map dump.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/machine.h"
#include "host/host_services_run.h"
#include "host/host_audio.h"
#include "host/host_bindings.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_picture.h"
#include "host/host_keybinds.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_present.h"
#include "host/host_run.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "services/osd.h"
#include "services/rewind.h"
#include "services/state_menu.h"
#include "support/host_fixture.h"

namespace {

struct CommandsTest : testing::Test {
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
        FakeClock::install();
        host_run_reset();
        config_keymap_add_defaults();
        g_output_ops = OutputOps{};
        unsetenv("VELKOR_RUN_FRAMES");
    }
    void TearDown() override {
        host_run_reset();
        FakeClock::uninstall();
        SDL_Quit();
    }
    // Pushes one key event and runs one pass of the main loop, which polls it.
    void key(SDL_Keycode sym, uint16_t mod, bool down, HostLoop* loop, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        e.key.keysym.scancode = scancode_of(sym);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        host_loop_pass(loop);
    }
    // Without a video driver SDL has no key map: the keys used here, by hand.
    static SDL_Scancode scancode_of(SDL_Keycode sym) {
        switch (sym) {
        case SDLK_UP: return SDL_SCANCODE_UP;
        case SDLK_RETURN: return SDL_SCANCODE_RETURN;
        case SDLK_p: return SDL_SCANCODE_P;
        case SDLK_F3: return SDL_SCANCODE_F3;
        default: return SDL_GetScancodeFromKey(sym);
        }
    }
    void press(SDL_Keycode sym, uint16_t mod, HostLoop* loop) {
        key(sym, mod, true, loop);
        key(sym, mod, false, loop);
    }
};

}  // namespace

TEST_F(CommandsTest, KeysReachTheirCommands) {
    g_host_settings.disable_frame_delay = 1;   // every pass runs a guest frame
    HostLoop loop;
    host_loop_prepare(&loop);
    log_capture_begin();
    log_capture_begin();

    // Pause toggles on the press only.
    press(SDLK_p, KMOD_LSHIFT, &loop);
    EXPECT_TRUE(host_run().commands.paused);
    key(SDLK_p, KMOD_LSHIFT, false, &loop);
    EXPECT_TRUE(host_run().commands.paused);
    press(SDLK_p, KMOD_NONE, &loop);   // PauseDimmed flips the same state
    EXPECT_FALSE(host_run().commands.paused);

    // Turbo lasts while the key is held.
    key(SDLK_TAB, KMOD_NONE, true, &loop);
    EXPECT_TRUE(host_run().commands.turbo);
    key(SDLK_TAB, KMOD_NONE, false, &loop);
    EXPECT_FALSE(host_run().commands.turbo);

    // Volume moves in steps of 5 within 0..100 and marks the settings changed.
    g_host_settings.volume = 100;
    press(SDLK_KP_PLUS, KMOD_NONE, &loop);
    EXPECT_EQ(g_host_settings.volume, 100);
    EXPECT_TRUE(host_run().commands.settings_changed);
    press(SDLK_KP_MINUS, KMOD_NONE, &loop);
    press(SDLK_KP_MINUS, KMOD_NONE, &loop);
    EXPECT_EQ(g_host_settings.volume, 90);
    EXPECT_EQ(host_audio_gain(), (90 * 128 + 50) / 100);

    // Fullscreen twice returns to the window with the cursor shown and the setting 0.
    host_run().commands.settings_changed = false;
    press(SDLK_RETURN, KMOD_LALT, &loop);
    EXPECT_EQ(g_host_settings.fullscreen, 1);
    EXPECT_FALSE(host_run().commands.cursor_visible);
    EXPECT_TRUE(host_run().commands.settings_changed);
    press(SDLK_RETURN, KMOD_LALT, &loop);
    EXPECT_EQ(g_host_settings.fullscreen, 0);
    EXPECT_TRUE(host_run().commands.cursor_visible);

    // Save and load slot keys call the slot operations and show what the browser shows: the
    // toast with the key's number, and the saved slot's thumbnail beside it.
    const std::vector<uint32_t> frame(256 * 224, 0xFF336699u);
    state_menu_offer_frame(host_state_menu(), frame.data(), 256, 224);
    press(SDLK_F3, KMOD_LSHIFT, &loop);   // Save slot 3 (index 2, file save2.sav)
    EXPECT_STREQ(osd_toast_text(host_osd()), "Slot 3 saved");
    EXPECT_TRUE(platform_is_regular_file("saves/save2.sav.thumb"));
    press(SDLK_F5, KMOD_NONE, &loop);     // Load slot 5, never saved
    EXPECT_STREQ(osd_toast_text(host_osd()), "Slot 5 empty");

    // Reset goes to the console reset.
    press(SDLK_r, KMOD_LCTRL, &loop);

    // Screenshot, bound here because no key carries it by default; a second request within
    // half a second is ignored.
    config_keymap_add(key_code_from_sdl(SDLK_PRINTSCREEN), kCmdScreenshot);
    press(SDLK_PRINTSCREEN, KMOD_NONE, &loop);
    EXPECT_STREQ(osd_toast_text(host_osd()), "Screenshots need OpenGL output") << "said on the picture, not only the terminal";
    press(SDLK_PRINTSCREEN, KMOD_NONE, &loop);

    // The rewind key with rewind off says so on the picture.
    rewind_free(host_rewind());
    rewind_configure(host_rewind(), 0, 0, 0);
    rewind_init(host_rewind(), *machine());
    host_run_command(kCmdRewind, true);
    host_loop_pass(&loop);
    EXPECT_STREQ(osd_toast_text(host_osd()), "Rewind is off (config.ini)");
    // Turned off by the switch, the picture names the switch.
    rewind_free(host_rewind());
    rewind_configure(host_rewind(), 1, 0, 0);
    setenv("VELKOR_REWIND", "0", 1);
    rewind_init(host_rewind(), *machine());
    unsetenv("VELKOR_REWIND");
    host_run_command(kCmdRewind, true);
    host_loop_pass(&loop);
    EXPECT_STREQ(osd_toast_text(host_osd()), "Rewind is off (VELKOR_REWIND)");

    // Menu keys raise their requests; the main loop takes them.
    host_run().commands.request_save_state_menu = false;
    host_run_command(kCmdSaveStateMenu, true);
    EXPECT_TRUE(host_run().commands.request_save_state_menu);
    // The browser it opens holds the pass until it closes: Escape, pressed once it shows.
    g_output_ops.end_frame = [] {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_ESCAPE;
        e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        SDL_PushEvent(&e);
    };
    host_loop_pass(&loop);
    g_output_ops = OutputOps{};
    EXPECT_FALSE(host_run().commands.request_save_state_menu);
    EXPECT_EQ(state_menu_is_open(host_state_menu()), 0);

    // The slot lines and the host's own lines all go through the log, in one capture.
    std::string out = log_capture_end();
    std::string err = out + log_capture_end();
    if (HasFailure()) printf("%s", out.c_str());   // the failures above went into the capture
    EXPECT_NE(out.find("*** Saving slot 3: saves/save2.sav\n"), std::string::npos) << out;
    EXPECT_NE(out.find("*** Slot 5 is empty: saves/save4.sav\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Loading slot 5"), std::string::npos) << "an empty slot is not being loaded: " << out;
    EXPECT_NE(err.find("console reset"), std::string::npos) << err;
    const std::string shot = "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n";
    size_t first = err.find(shot);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(err.find(shot, first + 1), std::string::npos);

    // Quit: the window's close event ends the loop.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    host_loop_run(&loop);
    EXPECT_FALSE(loop.running);
    EXPECT_STREQ(loop.end_reason, "SDL_QUIT event");
}

// Held keys: SDL repeats the key-down of a held key, and every command acts once per press.
// A key that a shortcut takes (Ctrl+Up is WindowBigger; Up alone is the pad's up) stays off
// the pad words until it is released.
TEST_F(CommandsTest, HeldKeysActOncePerPressAndShortcutsStayOffThePads) {
    std::string dir = host_test_scratch_dir("commands_held");
    std::string saved_dir = platform_working_dir();
    platform_set_working_dir(dir);
    log_capture_begin();
    keybinds_init((dir + "/kestrava").c_str());
    g_host_settings.disable_frame_delay = 1;
    config_parse_key_list("Ctrl+Up", 70, 1);   // WindowBigger, as the default config.ini binds it
    HostLoop loop;
    host_loop_prepare(&loop);
    auto repeat = [&](SDL_Keycode sym, uint16_t mod, int times) {
        for (int i = 0; i < times; ++i) key(sym, mod, true, &loop, true);
    };
    key(SDLK_p, KMOD_LSHIFT, true, &loop);
    repeat(SDLK_p, KMOD_LSHIFT, 5);
    key(SDLK_p, KMOD_LSHIFT, false, &loop);
    EXPECT_TRUE(host_run().commands.paused) << "Pause toggled once for one press";
    press(SDLK_p, KMOD_LSHIFT, &loop);
    EXPECT_FALSE(host_run().commands.paused);

    key(SDLK_F3, KMOD_LSHIFT, true, &loop);   // Save slot 3
    repeat(SDLK_F3, KMOD_LSHIFT, 4);
    key(SDLK_F3, KMOD_LSHIFT, false, &loop);

    key(SDLK_UP, KMOD_LCTRL, true, &loop);
    EXPECT_EQ(host_run().commands.pad_word_12 & (1u << 4), 0u) << "Ctrl+Up is a shortcut, not the pad's up";
    repeat(SDLK_UP, KMOD_LCTRL, 2);
    EXPECT_EQ(host_run().commands.pad_word_12 & (1u << 4), 0u);
    key(SDLK_UP, KMOD_LCTRL, false, &loop);
    key(SDLK_UP, KMOD_NONE, true, &loop);
    EXPECT_EQ(host_run().commands.pad_word_12 & (1u << 4), 1u << 4) << "the bare key is the pad's again";
    key(SDLK_UP, KMOD_NONE, false, &loop);
    key(SDLK_RETURN, KMOD_LALT, true, &loop);   // Fullscreen: Return alone is Start (bit 3)
    EXPECT_EQ(host_run().commands.pad_word_12 & (1u << 3), 0u);
    key(SDLK_RETURN, KMOD_LALT, false, &loop);

    std::string out = log_capture_end();
    if (HasFailure()) printf("%s", out.c_str());   // the failures above went into the capture
    size_t first = out.find("*** Saving slot 3:");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("*** Saving slot 3:", first + 1), std::string::npos) << "one save per press: " << out;
    platform_set_working_dir(saved_dir);
}

TEST_F(CommandsTest, PadCommandsTogglesAndReleases) {
    // Pad commands set and clear bits; players 3-8 go to their [KeyMap] words.
    struct Case {
        int command;
        uint32_t word12;
        int player;
        uint16_t keymap;
    };
    const Case cases[] = {
        {1, 1u << 4, -1, 0},  {7, 1u << 8, -1, 0},          {8, 1u << 0, -1, 0}, {12, 1u << 11, -1, 0},
        {13, 1u << 16, -1, 0}, {24, 1u << 23, -1, 0},       {81, 0, 2, 1u << 4}, {92, 0, 2, 1u << 11},
        {141 + 4, 0, 7, 1u << 2}, {152, 0, 7, 1u << 11},
    };
    for (const Case& c : cases) {
        host_run_reset();
        host_run_command(c.command, true);
        EXPECT_EQ(host_run().commands.pad_word_12, c.word12) << c.command;
        if (c.player >= 2) {
            EXPECT_EQ(host_run().commands.keymap_words[c.player - 2], c.keymap) << c.command;
        }
        host_run_command(c.command, false);
        EXPECT_EQ(host_run().commands.pad_word_12, 0u);
        if (c.player >= 2) {
            EXPECT_EQ(host_run().commands.keymap_words[c.player - 2], 0u);
        }
    }
    EXPECT_EQ(host_command_player(12), 0);
    EXPECT_EQ(host_command_player(13), 1);
    EXPECT_EQ(host_command_player(92), 2);
    EXPECT_EQ(host_command_player(93), 3);
    EXPECT_EQ(host_command_player(152), 7);
    EXPECT_EQ(host_command_player(153), -1);

    // Run-ahead climbs without a bound in the setting; VSync adaptive turns off.
    host_run_reset();
    g_host_settings.run_ahead = 0;
    for (int i = 0; i < 6; ++i) host_run_command(155, true);
    EXPECT_EQ(g_host_settings.run_ahead, 6);
    g_host_settings.vsync = 2;
    host_run_command(153, true);
    EXPECT_EQ(g_host_settings.vsync, 0);
    host_run_command(153, true);
    EXPECT_EQ(g_host_settings.vsync, 1);

    // Releases of toggles do nothing.
    g_host_settings.frame_blend = 0;
    host_run_command(154, false);
    EXPECT_EQ(g_host_settings.frame_blend, 0);
    host_run_command(154, true);
    EXPECT_EQ(g_host_settings.frame_blend, 1);

    // ToggleRenderer follows render-flag bit 0.
    host_run().picture.render_flags = 1;
    log_capture_begin();
    host_run_command(73, true);
    EXPECT_EQ(log_capture_end(), "New renderer = 0\n");
    EXPECT_EQ(host_run().picture.render_flags & 1, 0);

    // OpenLauncher only when the title enables the in-game launcher.
    GameDescriptor d{};
    host_set_descriptor(&d);
    host_run_command(kCmdOpenLauncher, true);
    EXPECT_FALSE(host_run().commands.request_launcher);
    d.ingame_launcher = 1;
    host_run_command(kCmdOpenLauncher, true);
    EXPECT_TRUE(host_run().commands.request_launcher);
    host_set_descriptor(nullptr);
}

TEST_F(CommandsTest, KeymapDumpNamesTheProbedKeys) {
    log_capture_begin();
    host_keymap_dump();
    std::string err = log_capture_end();
    EXPECT_EQ(err,
              "[keymap] VolumeUp = Keypad +\n"
              "[keymap] VolumeDown = Keypad -\n"
              "[keymap] SaveStateMenu = F11\n"
              "[keymap] Rewind = F12\n"
              "[keymap] Screenshot = (unbound among the probed keys)\n"
              "[keymap] DisplayPerf = F\n"
              "[keymap] Pause = Shift+P\n"
              "[keymap] Reset = Ctrl+R\n"
              "[keymap] OpenLauncher = (unbound among the probed keys)\n");
}
