// The pages through which the player chooses what to play: the game card (file choice, verdict,
// details, the MSU-1 patch offer and the save tools), the disc verdict block of disc families,
// the BIOS row of the system card and one memory-card slot of the save card, with the status
// mark several pages draw and the builders of the game-file and BIOS-file picker requests.
// Every action calls an identification, patch, memory-card or option operation; these pages
// hold only layout and texts.
#pragma once

#include "launcher/file_picker.h"
#include "launcher/texture.h"

struct LauncherState;
struct LauncherTheme;

// Pictures the shell may load; without them the pages draw placeholders. The verdict icons are
// indexed verified, warnings, failed, and not recognised (or none).
extern TextureImage hdk_memory_card_image;
extern TextureImage hdk_disc_verdict_icons[4];

void hdk_page_game(LauncherState* state, const LauncherTheme* theme, bool fill);
void hdk_page_disc(LauncherState* state, const LauncherTheme* theme, float width);
void hdk_page_bios(LauncherState* state, const LauncherTheme* theme);
void hdk_page_memory_card(LauncherState* state, const LauncherTheme* theme, int slot);

// A check (ok) or a cross the size of the current font, in slot 13 or 14.
void hdk_draw_status_mark(bool ok, const LauncherTheme* theme);

FilePickerRequest hdk_game_file_request(LauncherState* state, const char* title, const char* const* patterns,
                                        int pattern_count, const char* label, int flags);
// The request above, choosing with hdk_select_game_file, sent to the picker.
void hdk_pick_game_file(LauncherState* state, const char* title, const char* const* patterns, int pattern_count,
                        const char* label, int flags);
// The BIOS-file request, choosing with hdk_select_bios, sent to the picker.
void hdk_bios_file_row(LauncherState* state, const char* title, int flags);
