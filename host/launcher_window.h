// The built-in launcher window: one full-screen OpenGL window with its own ImGui context in
// which the player picks the ROM and a few picture and sound settings, then plays or quits.
// It reads config.ini and rom.cfg itself; on leaving it updates its own keys in config.ini
// (every other line of the file stays), writes rom.cfg and copies its choices back into the
// settings record. Its texts are Spanish.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_limits.h"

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
    // Shown and toggled only: never read from or written to a file or the record.
    int32_t integer_scaling;
    int32_t colours;          // 0 raw, 1 as on a TV
    int32_t refresh_choice;   // 0 Auto, 60, 144, 240, 360
    int32_t selected_preset;  // 0..3
    int32_t selected_tab;     // 0 Play, 1 Picture, 2 Controls, 3 Audio
    char rom_path[kRomPathSize];
    int32_t width, height;
    int32_t detected_hz;
    int32_t result;
    bool running;
};

// ---- Working settings --------------------------------------------------------------------
// Every field at its start value, window_scale, aspect_mode and volume from the record (may be
// null) where the record holds a usable value.
void launcher_choices_init(LauncherChoices* choices, const LauncherSettings* settings);
// Applies config.ini's text: each line (at most 255 characters, as a line reader takes them)
// that assigns one of the window's keys sets its field; a line that assigns none of them but
// names the CRT preset selects the CRT filter. Sections are not looked at.
void launcher_choices_read_config(LauncherChoices* choices, const char* text, size_t length);
// The display mode a "DisplayAspect" value names.
int launcher_aspect_from_text(const char* value);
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
// chosen file on success. False on cancel or when no dialog can be shown.
bool launcher_pick_rom(SDL_Window* window, char* path, size_t path_size);

// ---- Leaving -----------------------------------------------------------------------------
// Updates the window's own keys in config.ini (null or empty: "config.ini") through the
// host's merging writer; other sections, keys, includes and comments stay as they are. A CRT
// filter names the CRT preset; another filter takes `shader_path` when given and clears only
// a Shader line that names the CRT preset. False when the file was not written.
bool launcher_write_config(const char* path, int fullscreen, int window_scale, int aspect_mode, int widescreen,
                           int filter, int vsync, int volume, const char* shader_path);
// Copies the choices into the record's slots.
void launcher_store_choices(const LauncherChoices* choices, LauncherSettings* settings);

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
