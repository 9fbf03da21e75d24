// Three pages of the section cards: the save editor of families with a battery save (a
// password kept in the save or in a text file, and the save file itself with import and clear),
// the solar-sensor page (live sunlight or a fixed level, the location of live readings, the
// full-sun irradiance) and the system page (which BIOS the game uses; for PlayStation games the
// built-in BIOS and the FMV optimisation job). They draw and call the state operations; the
// password format, the save backup and the BIOS checks live with those operations.
//
// The edit buffers of the password, postal-code and country fields are one set per process,
// shared by every state drawn, and keep their text between edits. UI thread only.
#pragma once

struct LauncherState;
struct LauncherTheme;

void hdk_page_save_editor(LauncherState* state, const LauncherTheme* theme);
void hdk_page_solar(LauncherState* state, const LauncherTheme* theme);
void hdk_page_system(LauncherState* state, const LauncherTheme* theme);
// Ends every edit of these pages (the flags only; the buffers keep their text).
void hdk_saves_pages_reset();
