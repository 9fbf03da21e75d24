// The look and content of the built-in launcher window: the interface scale, fonts, theme and
// poster, the banner on the left, the panel with its four pages on the right, the preset
// cards and the footer. Drawn with ImGui every frame; reads and changes the window's working
// settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImFont;
struct LauncherChoices;
struct LauncherGameInfo;
struct SDL_Window;

enum LauncherFont : int { kFontTitle, kFontHeading, kFontSubHeading, kFontBody, kFontSmall, kFontCount };

struct LauncherPages {
    float scale;                  // the interface scale s
    ImFont* fonts[kFontCount];    // null: that font could not be loaded (the current one stays)
    unsigned int poster;          // OpenGL texture, 0 none
    int poster_width, poster_height;
    SDL_Window* window;           // owner of the ROM chooser
    const LauncherGameInfo* game_info;   // the identity the Play page checks the ROM against
};

// The game window's height at a window scale (the title's unit height times the scale).
int launcher_window_height(int scale);
// Window height / 1080, clamped to 0.8..2.5.
float launcher_interface_scale(int window_height);
// The card highlighted at start for the working settings.
int launcher_preset_at_start(const LauncherChoices* choices);
// A click on preset card 0..3: the card becomes selected and sets its values.
void launcher_apply_preset(LauncherChoices* choices, int card);
// The format of the Play page's line for an existing ROM: "verified" is said only of a file
// whose contents were checked against the title's dump.
const char* launcher_rom_status_format(bool verified);
// Whether the file is the title's dump: the record's identity against the image's SHA-256
// (a copier header skipped). Without an identity nothing is verified. The answer for the last
// path asked is kept, so the page reads a file once, not every frame.
bool launcher_rom_verified(const LauncherGameInfo* info, const char* path);
// Why the file cannot be played (the image check the command line makes), or "" when it can;
// kept for the last path asked, as the verification is.
const std::string& launcher_rom_problem(const char* path);
// Play asked for: without a ROM the chooser opens; a file the image check refuses keeps the
// window open with its reason on the Play page. True when the window ends to play.
bool launcher_request_play(LauncherPages* pages, LauncherChoices* choices);

// The Controls page: one row per action with the keys and the gamepad buttons the game will
// use, read from keybinds.ini's table and config.ini's [KeyMap] and [GamepadMap] tables as
// they stand ("sin asignar" and "-" where nothing is bound).
struct ControlsRow {
    std::string action, keys, pad;
};
std::vector<ControlsRow> launcher_controls_rows();
// A list of key names in slot order with runs of function keys written as ranges:
// {"Shift+F1", "Shift+F2", "Shift+F3", "F11"} gives "Shift+F1-F3, F11".
std::string launcher_key_ranges(const std::vector<std::string>& names);

// Into the current ImGui context's atlas: the five fonts at the window's scale, from the
// project's font files, else the system's DejaVu fonts, else ImGui's own font.
void launcher_pages_load_fonts(LauncherPages* pages);
void launcher_pages_apply_theme(float scale);
// Needs the window's OpenGL context current.
void launcher_pages_load_poster(LauncherPages* pages, const LauncherGameInfo* game_info);
void launcher_pages_free(LauncherPages* pages);
// One frame of the pages inside the current ImGui frame.
void launcher_pages_draw(LauncherPages* pages, LauncherChoices* choices, const char* title);
