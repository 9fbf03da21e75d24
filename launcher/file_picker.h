// File pickers. A page that lets the player choose a file or a folder builds a request and
// hands it to one opener: the desktop's own dialog runs when it can, and when it cannot, the
// library's in-app browser opens instead. Either way the chosen path, or nothing, reaches the
// request's callback, which forwards it to the state operation the page wanted.
//
// The desktop dialogs block the frame until they close, so their callback runs before the
// opener returns; the in-app browser keeps the callback and calls it when its window finishes.
// UI thread only: the result buffer and the browser are single global instances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_limits.h"

struct LauncherState;

enum FilePickerKind : int { pick_file = 0, pick_save = 1, pick_folder = 2 };

// The chosen path, or null when nothing was chosen. The text lives only for the call.
using FilePickCallback = std::function<void(const char* path)>;

struct FilePickerRequest {
    int kind = pick_file;                 // FilePickerKind
    std::string title;                    // empty: the picker's default title
    std::vector<std::string> filters;     // patterns such as "*.srm"
    std::string filter_description;
    std::string start_folder;             // a folder or a file to start at
    uint8_t flags = 0;                    // handed to the in-app browser
    FilePickCallback on_pick;             // may be unset
};

// Receives a desktop picker's path before the callback runs; callbacks copy what they keep.
extern char hdk_picker_result[kPickerResultSize];
// Set once a desktop picker could not run (or a request had an unknown kind); the game page
// then offers the in-app browser.
extern uint8_t hdk_native_picker_failed;

struct FileBrowserState {
    uint8_t is_open;
    uint8_t flags;
    uint8_t needs_listing;                // the folder must be listed again
    int kind;
    char title[kBrowserTitleSize];
    char folder[kBrowserFolderSize];      // the folder shown
    char selection[kBrowserSelectionSize];
    char name_input[kBrowserNameSize];    // a typed name, for a file to save
    uint8_t listing_failed;               // the folder could not be read
    std::vector<std::string> filters;
    std::string filter_description;
    FilePickCallback on_pick;
};
extern FileBrowserState hdk_file_browser;
// Back to the fresh state: zeros, the title "Select file", no callback.
void hdk_file_browser_reset(FileBrowserState* browser);

// ---- Builders (start folder empty, flags 0) ----------------------------------------------------
void hdk_request_pick_file(LauncherState* state, const char* title, std::vector<std::string> filters,
                           const char* filter_description, FilePickCallback on_pick);
void hdk_request_save_file(LauncherState* state, const char* title, std::vector<std::string> filters,
                           const char* filter_description, FilePickCallback on_pick);
void hdk_request_pick_folder(LauncherState* state, const char* title, FilePickCallback on_pick);

// ---- Opener and browser --------------------------------------------------------------------
void hdk_open_file_picker(LauncherState* state, FilePickerRequest request);
// Opens the in-app browser on the request. A browser already open is replaced: its pending
// callback is dropped without being called.
void hdk_open_file_browser(LauncherState* state, FilePickerRequest request);
// The folder (or file) the browser starts at: the start text when it names an existing file or
// folder that is no link; the selected game file; the parent of $HEARTHDECK_BUNDLE_PATH when
// it exists; $HOME; the working directory.
std::string hdk_browser_start_folder(const LauncherState* state, const std::string& start);
std::string hdk_current_directory();
// The browser's window: drawn each frame by the shell while the browser is open (nothing
// otherwise). It finishes on a pick, a cancel or its close button by calling the callback.
void hdk_file_browser_draw();

// ---- Desktop pickers ------------------------------------------------------------------------
// 1: a path was chosen and written to `out`; 0: cancelled, rejected by the filters, or too long
// for `out`; -1: no desktop dialog can run, or `out` is missing or of size 0. `out` is cleared
// first. A count below 1 passes no patterns.
int hdk_pick_file(const char* title, const char* const* filters, int count, const char* filter_description,
                  char* out, size_t out_size);
int hdk_pick_save_file(const char* title, const char* const* filters, int count, const char* filter_description,
                       char* out, size_t out_size);
int hdk_pick_folder(const char* title, const char* start_folder, char* out, size_t out_size);
// 0 accepted, 1 rejected: then the warning box is shown and `path` is cleared.
int hdk_check_picker_filter(const char* title, const char* const* filters, int count, char* path);
// Whether a file name passes the patterns ("*", "*.*", "*.ext" with the case of ASCII letters
// ignored); no patterns pass everything.
bool hdk_picker_filter_accepts(const std::vector<std::string>& filters, const char* name);

// ---- Path functions --------------------------------------------------------------------------
// "\" becomes "/"; an absolute text (a leading separator, or a drive letter, ":" and a
// separator) stays; anything else is taken from the executable's folder.
std::string hdk_resolve_relative_path(const char* text);
// Both name one existing file, directly or with `text` taken from the executable's folder.
bool hdk_path_equals(const char* stored, const char* text);
// A component (root, folders, file name) begins with "_" or ".".
bool hdk_path_has_hidden_component(const std::string& path);
// 1 to 64 bytes of a-z, A-Z, 0-9, "-", "." and "_", not beginning with ".".
bool hdk_is_plain_file_name(const char* text);

// ---- Callbacks (each forwards the chosen path; nothing chosen does nothing) -------------------
FilePickCallback hdk_on_pick_bios(LauncherState* state);
FilePickCallback hdk_on_pick_game_file(LauncherState* state);
FilePickCallback hdk_on_pick_memory_card(LauncherState* state, int slot);
FilePickCallback hdk_on_pick_memory_card_path(LauncherState* state, int slot);
FilePickCallback hdk_on_pick_hd_pack_folder(LauncherState* state);
FilePickCallback hdk_on_pick_shader(LauncherState* state);
FilePickCallback hdk_on_pick_msu1_folder(LauncherState* state);
FilePickCallback hdk_on_pick_pak_cartridge(LauncherState* state, int pak);
FilePickCallback hdk_on_pick_pak_battery_save(LauncherState* state, int pak);
FilePickCallback hdk_on_pick_import_save(LauncherState* state);
