// The host's run state: what one run of the program changes as it goes, in one record reached
// through host_run(). Start-up (and a test) makes it afresh with host_run_reset().
//
// One sub-record per concern, named beside it with the file that owns it. Only the owner
// changes its sub-record; the other files go through the owner's functions, except for the
// members a sub-record's comment names as shared (the pause and turbo flags the commands set
// and the loop reads, for instance).
//
// What stays outside the record is not run state: the settings (`HostSettings`, one for the
// process), constant tables, the hooks installed into the folders below, the platform's
// tables, the cached environment switches and the logs. The audio lock's nesting depth and
// throttle flag belong to each thread and stay beside the record (host_audio.cpp).
//
// The record holds the picture buffers (some 3 MB), so it lives on the heap; a reset makes it
// anew in place, and its address never changes.
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/codegen_driver.h"
#include "host/gl_output.h"
#include "host/host_bindings.h"
#include "host/host_keybinds.h"
#include "host/host_limits.h"
#include "host/host_output.h"
#include "host/host_pads.h"
#include "host/host_relaunch.h"
#include "host/host_selftest.h"
#include "launcher/launcher_records.h"
#include "runtime/game_info.h"

struct FrameBlendBuffer;
struct HostLoop;

// host_commands.cpp: what the host commands change. Shared: the main loop reads the flags,
// the pad words and the requests and takes the requests; the settings' live apply, the
// in-game launcher and the script host follow the window flags, the cursor and turbo.
struct CommandsRun {
    bool paused = false;
    bool pause_dimmed = false;   // the pause came from PauseDimmed: the held picture is darkened
    bool turbo = false;
    uint32_t pad_word_12 = 0;        // keyboard word of players 1 and 2 (player 2 in bits 12-23)
    uint16_t keymap_words[6] = {};   // [KeyMap] words of players 3-8
    // Menu requests raised by commands and taken by the main loop.
    bool request_save_state_menu = false;
    bool request_rewind = false;
    bool request_launcher = false;
    // A command changed a saved setting: at exit config.ini is rewritten.
    bool settings_changed = false;
    bool cursor_visible = true;
    uint32_t window_flags = SDL_WINDOW_RESIZABLE;   // SDL window flags of the game window
};

// main_loop.cpp: the keyboard as the loop reads it, and the loop a pass is running. Shared:
// the resync request, which a state load and the in-game launcher raise.
struct LoopRun {
    // Keys seen in events. SDL's own state array is merged in; events pushed by a test or a
    // remote control reach the pads through this copy.
    uint8_t event_keys[SDL_NUM_SCANCODES] = {};
    uint8_t merged_keys[SDL_NUM_SCANCODES] = {};
    // Keys whose press a host command took (Ctrl+Up, Alt+Return): they stay off the pads until
    // they are released, so a shortcut never also presses the button bound to its bare key.
    uint8_t taken_keys[SDL_NUM_SCANCODES] = {};
    uint16_t keyboard_words[6] = {};   // keybinds.ini words of players 3-8
    HostLoop* profiled = nullptr;      // the loop whose pass is running, for the presenter's stages
    // The frame clock must start again (a state was loaded); the main loop clears it.
    bool resync_request = false;
};

// host_pads.cpp: the gamepads in their player slots and the pad words their buttons make.
// Shared: the main loop reads the slots and the words; the launcher's apply pins pads to
// players; a freezing overlay or the in-game launcher sets the frozen flag; the pad self-test
// names its pad; the start-up parses the gestures, which the loop and the in-game launcher
// watch.
struct PadsRun {
    InputSlot slots[8] = {};
    uint32_t gamepad_word_12 = 0;    // player 1 bits 0-11, player 2 bits 12-23
    uint16_t gamepad_words[6] = {};  // players 3-8
    int32_t pinned[8] = {};          // instance id + 1 the launcher pinned; 0 none
    bool frozen = false;             // a freezing overlay holds the guest
    int32_t selftest_pad = -1;       // instance id of the self-test pad, -1 none
    PadGesture rewind_gesture = {};
    PadGesture launcher_gesture = {};
};

// host_selftest.cpp: the pad self-test and the virtual pad it attached.
struct PadSelfTestRun {
    PadSelfTest test;
    int device_index = -1;   // the virtual joystick's device index, -1 none attached
};

// host_overlays.cpp: the save-state browser's self-test switches, read at the loop's
// preparation, and what each already did.
struct BrowserSelfTestRun {
    long open_at = -1, load_at = -1;
    bool save_only = false, save_load = false;
    bool opened = false, loaded = false;   // each acts once
};

// host_picture.cpp: the picture the PPU renders into, its size, the widescreen margin and the
// render flags. Shared: start-up sets the title's base size, margin and flags; the Toggle
// Renderer command and the script host read and flip the new-renderer flag; everyone else
// reads the picture through host_picture() and its size through host_output_width() and
// host_output_height().
struct PictureRun {
    int output_width = 256;
    int output_height = 224;
    int ws_extra = 0;          // extra columns per side of a widescreen picture
    bool ws_active = false;
    int render_flags = 0;      // bit 0 new renderer, bit 3 no sprite limits
    // The last output area that had a size, for the frames presented while it has none.
    int last_good_w = 0, last_good_h = 0;
    // Room for the widest picture (800 columns) and 240 lines, B, G, R, X bytes.
    uint32_t store[1024 * 240] = {};
};

// host_present.cpp: the presenter's frame number and blend, its count, the last presented
// picture and the screenshot and present-log switches.
struct PresentRun {
    // The frame blend buffer: start-up makes it, shutdown frees it.
    FrameBlendBuffer* blend = nullptr;
    uint32_t blend_marker = 0;   // the frame number at the last blend that stored a frame
    bool blend_marker_set = false;
    uint32_t frame = 0;          // published by the main loop, with the blend alpha
    double alpha = 1.0;
    uint64_t presents = 0;
    double last_screenshot_request = -1.0;
    // The screenshot and present-log switches, read at the first present.
    struct Switches {
        bool read = false;
        const char* shot_path = nullptr;
        uint32_t shot_frame = 1;
        bool shot_done = false;
        std::string dir, log_path;
        long long from = 0, to = 2147483647;
        FILE* log = nullptr;
        uint32_t index = 0;
    } switches;
    // The last presented picture, for the held and frozen presentations; the staging buffer
    // a frame is composed in.
    int last_w = 0, last_h = 0;
    alignas(64) uint32_t last[kStagingBytes / 4] = {};
    alignas(64) uint32_t staging[kStagingBytes / 4] = {};
};

// host_window.cpp: the game window's title and scale. Shared: start-up and the settings'
// live apply set the scale from WindowScale.
struct WindowRun {
    int scale = 2;
    char title[128] = "Kestrava";
};

// host_output.cpp: the game window, the output method presenting now and the SDL renderer's
// objects, with the list of renderers offered to the launcher. Shared: start-up opens and
// closes the window and chooses the method (the OpenGL output's fallback changes it); the
// commands, the loop, the presenter and the in-game launcher use the window; the loop reads
// the simulation rate the title gives.
struct OutputRun {
    SDL_Window* window = nullptr;
    // The method presenting now (0 SDL renderer, 1 SDL software, 2 OpenGL): the one asked
    // for, or the SDL renderer when OpenGL could not be had.
    int installed = 0;
    double simulation_hz = kDefaultSimulationHz;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    // The texture's pixel format: the window's own 32-bit form when the renderer takes it (a
    // software renderer then scales straight into the window instead of converting each pixel).
    uint32_t texture_format = 0;
    SDL_Rect src{}, dst{};
    bool software = false;
    // SDL's software renderer stretches pixel by pixel. With nearest filtering and a picture
    // smaller than its rectangle the output scales it itself: the frame is drawn into
    // `picture`, scaled by the column and row tables (the source pixel SDL's stretch would
    // take) into `scaled`, a texture of the rectangle's size, which SDL then copies 1:1.
    bool software_stretch = false;   // the renderer is SDL's software one
    bool scaling = false;            // the last frame begun is scaled here
    SDL_Texture* scaled = nullptr;
    int scaled_w = 0, scaled_h = 0;
    uint32_t* scaled_pixels = nullptr;   // `scaled` locked for the frame begun now
    int scaled_pitch = 0;
    uint32_t* picture = nullptr;   // malloc'd, picture_size pixels
    size_t picture_size = 0;
    uint16_t* columns = nullptr;   // malloc'd, table_dst_w and table_dst_h entries
    uint16_t* rows = nullptr;
    int table_w = 0, table_h = 0, table_dst_w = 0, table_dst_h = 0;
    // How many destination columns each source column covers (malloc'd, table_w entries).
    // When none covers more than run_width (4 or 8; 0 when one does), each of the first
    // run_sources source pixels is written run_width times where its run starts, the next
    // run starting `runs[i]` columns on; the columns from run_tail on go through the table.
    uint8_t* runs = nullptr;
    int run_width = 0, run_sources = 0, run_tail = 0;
    RendererEntry renderers[12] = {};
    int renderer_count = 0;
    bool renderers_built = false;
};

// gl_output.cpp: the OpenGL output's objects and the reason the last start of it failed.
struct GlRun {
    GlOutput out;
    char failure[256] = "";
};

// host_audio.cpp: the audio device, the lock's mutex and the block the device callback plays
// from. SDL's audio thread reads it inside the callback, under the mutex. The lock's nesting
// depth and throttle flag are the calling thread's own and stay beside the record.
struct AudioRun {
    SDL_mutex* mutex = nullptr;
    SDL_AudioDeviceID device = 0;
    int channels = 2;
    int frames_per_block = 0;
    std::vector<int16_t> block;
    size_t block_read = 0;   // bytes
    size_t block_end = 0;    // bytes
    bool primed = false;
    std::vector<uint8_t> scratch;
    std::atomic<bool> first_callback{false};
    int gain = 128;
};

// host_config.cpp: the config reader's own state (the settings it fills stay outside, one
// record for the process). Shared: start-up names the config file the run writes back to.
struct ConfigRun {
    bool defaults_set = false;   // the first config_load of the run put the defaults in place
    std::string config_path;
    bool have_config_path = false;
    // Includes: the files being read now (the chain from the top file, as full paths), and the
    // includes followed since the top file began. Every file is read again where it is
    // included, so without these a file including itself a few times never finishes.
    std::vector<std::string> reading;
    int includes_followed = 0;
    bool include_limit_said = false;
};

// config_writer.cpp: whether the title shows the [Rewind] keys, so the writer writes them.
struct ConfigWriterRun {
    bool rewind_exposed = false;
};

// host_bindings.cpp: the [KeyMap] and [GamepadMap] tables with the default keys the title
// chose, and what the reading of the files migrated.
struct BindingsRun {
    static constexpr int kBuckets = 255;
    static constexpr int kPadSlots = kPlayers * 17;
    struct Key {
        uint16_t key_code;
        uint16_t command;
        uint16_t next;   // index + 1, 0 ends the chain
    };
    struct Pad {
        uint32_t required;
        uint16_t command;
        uint16_t next;
    };
    uint16_t heads[kBuckets] = {};
    std::vector<Key> keys;
    uint16_t pad_heads[kPadSlots] = {};
    std::vector<Pad> pads;
    bool row_named[kKeyTableRows] = {};
    uint8_t player_named = 0;   // players whose gamepad rows a file named (bit 0 = player 1)
    bool alternate = false;
    bool volume_migrated = false;
    bool deadzone_migrated = false;
    int player_count = 2;
    uint16_t default_keys[156] = {};
    bool defaults_ready = false;
};

// host_keybinds.cpp: keybinds.ini's keys per player and the launcher's form of them.
struct KeybindsRun {
    int keys[8][kKeybindsRows] = {};
    uint8_t seen = 0;   // players 3..8 whose section the last read met (bit 0 = player 3)
    char path[512] = "keybinds.ini";
    std::array<std::array<int, kKeybindsLauncherRows>, 2> launcher = {kKeybindsDefaultKeys,
                                                                      kKeybindsDefaultKeys};
    char launcher_path[512] = "";
};

// host_launcher.cpp: the start-up's known dumps for the launcher records, the host's texts
// the last fill pointed the records at (the next fill replaces them), and the settings slots
// as that fill left them, so an apply takes back only what the launcher changed.
struct LauncherRun {
    const RomKnownDump* rows = nullptr;
    int row_count = 0;
    bool mods_ready = false;
    char region[64] = "";
    uint8_t expected_sha[32] = {};
    std::unique_ptr<KnownDump[]> known;
    const char* renderer_names[16] = {};
    LauncherSettings filled = {};
    bool filled_set = false;
};

// launcher_ingame.cpp: what the in-game launcher compares against when it closes, and its
// self-test's frame (-2 unread, -1 off).
struct IngameRun {
    std::string rom_path;
    std::string mods_state_path;
    long selftest_frame = -2;
};

// launcher_pages.cpp: the ROM last checked by the Play page and the answer.
struct LauncherPagesRun {
    std::string path;
    const LauncherGameInfo* info = nullptr;
    uint64_t size = 0;
    int64_t write_time_ns = 0;
    bool verified = false;
    // The image check of the last path asked, with the file's size and time it was made for.
    std::string checked_path;
    uint64_t checked_size = 0;
    int64_t checked_time_ns = 0;
    bool checked = false;
    std::string problem;   // empty: the file can be played
};

// desktop_main.cpp: the ROM the run plays, its path made whole and its bytes. The bytes stay
// for the whole run: the title's ROM-loaded hook may keep a pointer into them.
struct RomRun {
    char path[kRomPathSize] = "";
    std::vector<uint8_t> bytes;
};

// desktop_main.cpp: what the start-up hands to parts that keep pointers past its call: the
// known dumps (the mod system and the launcher records keep the rows), the name of the
// title's own row among them, and the mods' state file (the in-game launcher compares it).
struct StartRun {
    std::vector<RomKnownDump> catalogue;
    char own_row_name[160] = "";
    char mods_state_path[1100] = "";
};

// instance_lock.cpp: the locks on the folders of the player's files this run holds (-1 none):
// the config folder, and the working directory when it is another one.
struct InstanceLockRun {
    int handle = -1;
    int work_handle = -1;
};

// host_live_settings.cpp: the program's own path, beside which keybinds.ini is read again when
// the settings change live.
struct LiveSettingsRun {
    char program_path[1024] = "";
};

// rom_select.cpp: the folder rom.cfg is read from and written to (unset: the working folder).
struct RomSelectRun {
    std::string cfg_dir;
    bool cfg_dir_set = false;
};

struct HostRun {
    CommandsRun commands;
    LoopRun loop;
    PadsRun pads;
    PadSelfTestRun pad_selftest;
    BrowserSelfTestRun browser_selftest;
    PictureRun picture;
    PresentRun present;
    WindowRun window;
    OutputRun output;
    GlRun gl;
    AudioRun audio;
    ConfigRun config;
    ConfigWriterRun config_writer;
    BindingsRun bindings;
    KeybindsRun keybinds;
    LauncherRun launcher;
    IngameRun ingame;
    LauncherPagesRun launcher_pages;
    // codegen.cpp and toolchain.cpp: the code-generation driver's request, tree, tools and log.
    codegen_driver::Driver codegen;
    // host_relaunch.cpp: the restart the in-game launcher asked for, performed after shutdown.
    HostRestartRequest restart = {};
    RomRun rom;
    StartRun start;
    InstanceLockRun instance_lock;
    LiveSettingsRun live_settings;
    RomSelectRun rom_select;
};

// The one record. It is made on first use and never destroyed: SDL's audio thread may still
// be reading it while exit() runs the destructors of static objects.
HostRun& host_run();

// Everything an earlier run in this process left behind, gone: what the record holds open is
// given back (the present log, the frame blend buffer, the audio device and its mutex, the
// build log, the config folder's lock), the record is made anew, the settings are back to
// their defaults, and the folders below forget the run too (the save-state browser, overlays,
// on-screen display, rewind, run-ahead, save failures, the input script, the dumps, the write
// and port logs and the coverage capture). Nothing is written.
void host_run_reset();
