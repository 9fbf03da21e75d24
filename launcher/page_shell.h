// The section table of the paged launcher and what every page shares.
//
// A game's settings are shown as sections: each section is one card on one of three tabs
// (0 the dashboard, 1 the settings, 2 the controller), drawn by its own draw entry and, for
// some, only while a visibility test passes. The family's descriptor lists per tab which
// section ids appear and in which order; the table below maps each id to its tab, a column
// hint, its visibility test and its draw entry. The shell that embeds the library owns the
// window, the tab bar and the frame loop: each frame it walks the shown tab's ids, skips the
// sections whose test fails, and calls each draw with the state and the theme, after setting
// the layout flags and `hdk_current_theme` below.
//
// Every page and widget draws with Dear ImGui into the current window at the cursor, on the
// UI thread inside the shell's frame, and keeps nothing between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/launcher_limits.h"
#include "launcher/texture.h"

struct LauncherState;
struct LauncherProvider;
struct ProviderFeatureInfo;

// The theme every draw entry and page receives. Colours are red, green, blue, alpha in 0..1.
// Slots the pages share: 2 label plate and 3 fill of the cover placeholder, 6 borders, 7
// cartridge-icon stripes and accents, 8 cartridge-icon body, 10 the accent of section headings,
// 11 value text, 12 secondary text (row labels, notes), 13 positive and 14 negative marks.
struct LauncherTheme {
    float colours[kLauncherThemeColours][4];
    float row_gap;          // between stacked buttons
    float item_gap;         // between cards of a row and buttons of a row
    float label_gap;        // between a row label and its control; between pak cards
    float inline_gap;       // after the password label of the save editor
    float meter_rounding;   // corners of the controller page's motion meter
};

using LauncherSectionVisibleFn = bool (*)(LauncherState* state);
using LauncherSectionDrawFn = void (*)(LauncherState* state, const LauncherTheme* theme);

struct LauncherSection {
    const char* id;
    int tab;                           // 0, 1 or 2
    int column;                        // layout hint 0, 1 or 2
    LauncherSectionVisibleFn visible;  // null: always shown
    LauncherSectionDrawFn draw;
};

// Twelve rows and an all-zero row that ends the table.
extern const LauncherSection hdk_sections[kLauncherSectionCount + 1];
// The row of an id, or null.
const LauncherSection* hdk_find_section(const char* id);
// Whether the row shows for the state (a row without a test always shows).
bool hdk_section_shown(const LauncherSection* section, LauncherState* state);

// The shell's tab bar; section tabs 0..2 are its first three, the others hold no sections.
extern const char* const hdk_tab_names[8];

// ---- What the shell sets before the draws ---------------------------------------------------
extern const LauncherTheme* hdk_current_theme;   // read by the widgets that take no theme
extern uint8_t hdk_fill_game_card;        // the game card fills its column's height
extern uint8_t hdk_fill_card_row;         // the save section's memory cards fill the height left
extern uint8_t hdk_fill_settings_cards;   // the video and audio cards fill when they hold no option block
extern TextureImage hdk_cartridge_icons[kLauncherCartridgeIcons];
extern TextureImage hdk_transfer_pak_image;

// ---- Pak kinds ------------------------------------------------------------------------------
using PakPageFn = void (*)(LauncherState* state, const LauncherTheme* theme, int pak);
struct PakKind {
    int kind;
    const char* name;
    PakPageFn page;   // null: the kind has no card
};
extern const PakKind hdk_pak_kinds[2];
// The row of a pak state: states above 1 (and below 0) read as row 0.
const PakKind* hdk_pak_kind(int pak_state);
// The seats that get a card in the pak row, in seat order: those whose pak kind has a page,
// at most four. Returns their number.
int hdk_pak_row_seats(const LauncherState* state, int seats[kLauncherMaxPakCards]);

// ---- Section entries ------------------------------------------------------------------------
void hdk_section_game_draw(LauncherState* state, const LauncherTheme* theme);
void hdk_section_controller_draw(LauncherState* state, const LauncherTheme* theme);
bool hdk_section_identity_visible(LauncherState* state);
void hdk_section_identity_draw(LauncherState* state, const LauncherTheme* theme);
bool hdk_section_save_visible(LauncherState* state);
void hdk_section_save_draw(LauncherState* state, const LauncherTheme* theme);
bool hdk_section_tpak_visible(LauncherState* state);
void hdk_section_tpak_draw(LauncherState* state, const LauncherTheme* theme);
void hdk_section_video_draw(LauncherState* state, const LauncherTheme* theme);
void hdk_section_audio_draw(LauncherState* state, const LauncherTheme* theme);
bool hdk_section_input_visible(LauncherState* state);
void hdk_section_input_draw(LauncherState* state, const LauncherTheme* theme);
bool hdk_section_system_visible(LauncherState* state);
void hdk_section_system_draw(LauncherState* state, const LauncherTheme* theme);
bool hdk_section_solar_visible(LauncherState* state);
void hdk_section_solar_draw(LauncherState* state, const LauncherTheme* theme);
void hdk_section_hotkeys_draw(LauncherState* state, const LauncherTheme* theme);
void hdk_section_controller_config_draw(LauncherState* state, const LauncherTheme* theme);

// ---- Shared widgets -------------------------------------------------------------------------
// A heading at the cursor: an accent bar, then the letters spaced apart, in slot 10 of
// `hdk_current_theme`. The text is drawn as given.
void hdk_section_heading(const char* text);
// Writes the text, or its tail behind "…", so that it fits `width` pixels in the current font;
// "…" alone when not even one character fits. Cuts fall between characters. Returns `out`.
char* hdk_ellipsize_left(const char* text, float width, char* out, size_t out_size);
// One row of a three-column table: the label in slot 12, the value, and a status mark.
void hdk_table_row_label_value(const char* label, const char* value, const LauncherTheme* theme, bool show_mark,
                               bool mark_ok);
// A..Z become a..z, byte by byte.
std::string hdk_lowercase_string(std::string text);
inline const char* hdk_str_or_empty(const char* text) { return text ? text : ""; }
// Whether a mod feature is listed and may be switched: visible features always; a hidden one
// only while enabled, unless the provider's hidden-features slot asks for none.
bool hdk_mod_entry_applies(const LauncherProvider* provider, const ProviderFeatureInfo* feature);

// A theme colour as ImGui takes it, packed (with the style's global alpha).
uint32_t hdk_theme_colour(const LauncherTheme* theme, int slot);

// A line of text in a theme colour; the wrapped form wraps at the region's right edge.
void hdk_text_colour(const LauncherTheme* theme, int slot, const char* text);
void hdk_text_wrapped_colour(const LauncherTheme* theme, int slot, const char* text);
// The theme a page uses when it is handed none: the library's own dark theme.
const LauncherTheme* hdk_default_theme();
