// The run record's one reset: a run that changed the record through the product's own calls,
// opened the audio device and took the config folder's lock is, after host_run_reset(), a
// record like a fresh one, with nothing held and the settings at their defaults.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "common/log_capture.h"
#include "host/config_writer.h"
#include "host/host_audio.h"
#include "host/host_bindings.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/host_keybinds.h"
#include "host/host_live_settings.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_overlays.h"
#include "host/host_pads.h"
#include "host/host_picture.h"
#include "host/host_present.h"
#include "host/host_run.h"
#include "host/host_services_run.h"
#include "host/host_window.h"
#include "host/instance_lock.h"
#include "host/launcher_ingame.h"
#include "host/rom_select.h"
#include "platform/platform.h"
#include "services/input_script.h"
#include "services/runahead.h"
#include "services/savestate_file.h"
#include "services/savestate_slots.h"
#include "support/host_fixture.h"

namespace {

uint32_t g_frame[512 * 448];
void area(int* w, int* h) {
    *w = 512;
    *h = 448;
}
void begin(int, int, uint32_t** pixels, int* pitch) {
    *pixels = g_frame;
    *pitch = 512 * 4;
}
void end() {}

// The parts a byte comparison can judge: the record is made by value-initialisation, which
// clears the padding too, so two fresh parts have the same bytes.
template <class Part>
void expect_fresh(const char* name, const Part& now, const Part& fresh) {
    static_assert(std::is_trivially_copyable_v<Part>);
    EXPECT_EQ(std::memcmp(&now, &fresh, sizeof(Part)), 0) << "the " << name << " part is not as a fresh record's";
}

}  // namespace

TEST(HostRun, OneResetReturnsTheRunStateToItsStart) {
    const std::string dir = host_test_scratch_dir("host_run_reset");
    const std::string saved_dir = platform_working_dir();
    ASSERT_TRUE(platform_set_working_dir(dir));
    FakeClock::install();
    host_run_reset();
    const std::unique_ptr<HostRun> fresh(new HostRun());

    // A run: keys and commands, pads, a picture presented, a window title, renderers listed,
    // a config and keybinds.ini read, the in-game launcher and rom.cfg told their paths, the
    // device opened and the folder locked.
    log_capture_begin();
    log_capture_begin();
    host_run_command(kCmdPause, true);
    host_run_command(kCmdTurbo, true);
    host_run_command(1, true);
    host_run_command(81, true);
    host_run_command(kCmdSaveStateMenu, true);
    host_volume_step(-1);
    host_keyboard_event(SDL_SCANCODE_X, true);
    host_pads_clear();
    host_parse_gesture(&host_run().pads.rewind_gesture, "Select+R3", "Select+R3", "rewind", "RewindGesture");
    g_output_ops = OutputOps{nullptr, nullptr, area, begin, end, nullptr};
    host_present_set_frame(7, 0.5);
    host_present_frame();
    host_request_screenshot();
    host_set_window_title("Another title");
    const char* const drivers[] = {"software"};
    host_list_renderers_from(drivers, 1);
    host_test_write(dir + "/config.ini", "[Sound]\nVolume = 40\n[KeyMap]\nPause = Q\n");
    config_set_player_count(4);
    config_use_alternate_keys();
    config_expose_rewind_keys();
    config_load("config.ini");
    config_set_config_path("config.ini");
    keybinds_init((dir + "/kestrava").c_str());
    host_set_program_path((dir + "/kestrava").c_str());
    rom_cfg_set_dir(dir.c_str());
    launcher_ingame_prepare("game.sfc", "mods/state.toml");
    setenv("VELKOR_OVERLAY_SELFTEST", "5", 1);
    host_overlay_selftest_prepare();
    unsetenv("VELKOR_OVERLAY_SELFTEST");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const bool audio_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    const bool mutex_made = host_audio_mutex_create();
    const bool device_opened = audio_started && host_audio_open(32040);
    host_claim_config_folder("Kestrava");
    savestate_set_file_stem(host_saves(), "another-rom");
    saves_note_failure(host_saves(), "a save state");
    g_output_ops = OutputOps{};
    log_capture_end();
    log_capture_end();
    ASSERT_TRUE(audio_started) << SDL_GetError();
    ASSERT_TRUE(mutex_made);
    ASSERT_TRUE(device_opened);
    ASSERT_GE(host_run().instance_lock.handle, 0);
    EXPECT_TRUE(host_run().commands.paused);
    EXPECT_EQ(host_present_count(), 1u);
    EXPECT_EQ(g_host_settings.volume, 40);
    EXPECT_GT(config_keymap_entry_count(), 0);
    const SDL_AudioDeviceID device = host_run().audio.device;

    host_run_reset();

    const HostRun& run = host_run();
    expect_fresh("commands", run.commands, fresh->commands);
    expect_fresh("loop", run.loop, fresh->loop);
    expect_fresh("pads", run.pads, fresh->pads);
    expect_fresh("pad self-test", run.pad_selftest, fresh->pad_selftest);
    expect_fresh("browser self-test", run.browser_selftest, fresh->browser_selftest);
    expect_fresh("picture", run.picture, fresh->picture);
    expect_fresh("window", run.window, fresh->window);
    expect_fresh("output", run.output, fresh->output);
    expect_fresh("OpenGL", run.gl, fresh->gl);
    expect_fresh("config writer", run.config_writer, fresh->config_writer);
    expect_fresh("keybinds", run.keybinds, fresh->keybinds);
    expect_fresh("restart", run.restart, fresh->restart);
    expect_fresh("instance lock", run.instance_lock, fresh->instance_lock);
    expect_fresh("live settings", run.live_settings, fresh->live_settings);
    // The parts with texts and tables of their own, through what they answer.
    EXPECT_EQ(host_present_count(), 0u);
    EXPECT_EQ(host_last_picture(nullptr, nullptr), nullptr);
    EXPECT_FALSE(host_audio_device_open());
    EXPECT_EQ(run.audio.mutex, nullptr);
    EXPECT_EQ(run.audio.frames_per_block, 0);
    EXPECT_EQ(config_config_path(), nullptr);
    EXPECT_EQ(config_keymap_entry_count(), 0);
    EXPECT_EQ(config_player_count(), 2);
    EXPECT_TRUE(run.config.reading.empty());
    EXPECT_FALSE(run.config.defaults_set);
    EXPECT_TRUE(run.ingame.rom_path.empty());
    EXPECT_TRUE(run.rom_select.cfg_dir.empty());
    EXPECT_STREQ(savestate_file_stem(run.saves), "");
    EXPECT_STREQ(savestate_save_dir(run.saves), "saves");
    EXPECT_EQ(saves_failure_count(run.saves), 0);
    // The services that save and load do it through the new record's save files, also after
    // their own resets.
    script_reset(host_script());
    runahead_reset(host_runahead());
    rewind_reset(host_rewind());
    state_menu_reset(host_state_menu());
    EXPECT_EQ(run.rewind.files, &run.saves);
    EXPECT_EQ(run.runahead.files, &run.saves);
    EXPECT_EQ(run.state_menu.files, &run.saves);
    EXPECT_EQ(run.script.files, &run.saves);
    // The settings are the defaults again, as a config without keys gives them.
    EXPECT_EQ(g_host_settings.volume, 100);
    EXPECT_EQ(g_host_settings.enable_audio, 1);

    // The device and the lock went with the record: SDL knows the device no more, and another
    // holder can take the folder now.
    EXPECT_EQ(SDL_GetAudioDeviceStatus(device), SDL_AUDIO_STOPPED);
    int handle = -1;
    long holder = 0;
    EXPECT_EQ(platform_lock_folder(dir, kHostInstanceLockName, &handle, &holder),
              PlatformLockResult::acquired);
    platform_unlock_file(handle);

    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    FakeClock::uninstall();
    platform_set_working_dir(saved_dir);
}
