// The built-in launcher window: one full-screen OpenGL window with its own ImGui context in
// which the player picks the ROM and a few picture and sound settings, then plays or quits.
// Its choices start from the host's settings (the ones config.ini gave the game); on leaving
// it copies the choices the player changed into the settings record, and the caller applies
// the record (which writes config.ini). Its texts are Spanish.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_limits.h"

struct HostSettings;
struct LauncherSettings;
struct LauncherGameInfo;
struct SDL_Window;

// What the launcher returns.
enum LauncherAction : int {
    kLauncherPlay = 0,
    kLauncherQuit = 1,
    kLauncherNoWindow = 2,
    kLauncherCodegenExit = 3,   // a code-generation job asked the program to end (the caller rebuilds)
};

// The window's working settings, one per run.
struct LauncherChoices {
    int32_t fullscreen;       // 0, 1
    int32_t window_scale;     // 1..5 offered, any value kept
    int32_t widescreen;       // 0, 1
    int32_t aspect_mode;      // 0 4:3, 1 16:9, 2 16:10, 3 stretched
    int32_t filter;           // 0 sharp, 1 smooth, 2 CRT scanlines
    int32_t vsync;            // 0, 1
    int32_t volume;           // percent, as read
    int32_t audio_rate;       // Hz the game asks the sound device for; 0 with sound off
    int32_t selected_preset;  // 0..3
    int32_t selected_tab;     // 0 Play, 1 Picture, 2 Controls, 3 Audio
    char rom_path[kRomPathSize];
    int32_t width, height;
    int32_t detected_hz;
    int32_t result;
    bool running;
};

// ---- Working settings --------------------------------------------------------------------
// Every field at its start value: the shown settings from the host's record (null: the
// defaults a config.ini without those keys gives), through the settings table's choices.
void launcher_choices_init(LauncherChoices* choices, const HostSettings* host);
// The CRT preset the window's CRT filter stands for.
constexpr const char* kLauncherCrtShader = "assets/shaders/crt-soft.glslp";

// ---- The ROM -----------------------------------------------------------------------------
// Non-empty and naming an existing file system entry.
bool launcher_rom_exists(const char* path);
// The file names tried for a title when no ROM is known; `count` receives their number.
const char* const* launcher_candidate_names(const char* title, int* count);
// Looks a ROM name up as it is, then beside, above and in the ROM folders, also with .sfc,
// .smc and .SMC in place of its extension; out receives the full path. False when nothing
// exists or out cannot hold the path.
bool launcher_find_rom(const char* name, char* out, size_t out_size);
// The ROM path at start: the initial ROM, else rom.cfg's first line, else the title's names.
void launcher_choose_start_rom(LauncherChoices* choices, const char* initial_rom, const char* title);
// The desktop's open-file dialog for a ROM; `path` holds the start file on entry and the
// chosen file on success. 1 chosen, 0 cancelled, -1 no desktop dialog can run (the platform
// dialog's codes).
int launcher_pick_rom(SDL_Window* window, char* path, size_t path_size);
// The launcher library's in-app file browser, drawn in the launcher window, for a machine
// without a desktop dialog program: a file picked there becomes the ROM path.
void launcher_open_rom_browser(LauncherChoices* choices);

// ---- Leaving -----------------------------------------------------------------------------
// Copies into the record's slots the choices that differ from `start` (null: every choice):
// a setting the player did not touch keeps the value the host filled in.
void launcher_store_choices(const LauncherChoices* choices, LauncherSettings* settings,
                            const LauncherChoices* start = nullptr);

// ---- The window --------------------------------------------------------------------------
// Runs the window. Returns a LauncherAction; the chosen ROM goes to out_rom (cut to its size).
int launcher_run(const char* title, LauncherSettings* settings, LauncherGameInfo* game_info, const char* ignored,
                 const char* initial_rom, char* out_rom, int out_rom_size);
int launcher_main(const char* title, LauncherSettings* settings, LauncherGameInfo* game_info, const char* ignored,
                  const char* initial_rom, char* out_rom, int out_rom_size);
// Nothing stores a relaunch path: always 0.
int launcher_relaunch_path(char* buffer, int size);
// Tells the launcher library whether a game is running around the launcher.
void launcher_mark_in_game(int in_game);

// ---- Watching the window (tests) -----------------------------------------------------------
// Called on the window's thread: `before_frame` ahead of each frame's events (it may push
// SDL events or change the choices), `after_render` once the frame is drawn into the back
// buffer, before the swap (it may read the pixels of a width x height drawable).
struct LauncherWindowWatch {
    void (*before_frame)(LauncherChoices* choices, int frame, void* user);
    void (*after_render)(const LauncherChoices* choices, int frame, int width, int height, void* user);
    void* user;
};
void launcher_set_window_watch(const LauncherWindowWatch* watch);   // nullptr: none
