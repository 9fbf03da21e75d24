// The launcher's file and folder pickers: the native dialog with its filter patterns,
// and checking that what was picked is a plain file or folder that matches.
#include "launcher/file_picker.h"

#include <cstdio>
#include <cstring>

#include "launcher/game_id.h"
#include "launcher/launcher_state.h"
#include "launcher/memcard.h"
#include "launcher/options.h"
#include "launcher/save_tools.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "base/log.h"

// Opens the desktop's dialog for a request and hands the answer to the request's callback, falling
// back to the in-app browser when no dialog can run. The request builders end in
// hdk_open_file_picker, which picks a desktop function by kind. Those functions share run_dialog,
// whose three-way answer steers the rest: 1 is a path, 0 is a finished dialog with nothing to
// take, and -1 sends the request on to the browser. The result buffer, the failure flag and the
// browser state are globals shared by every request, so a later pick overwrites an earlier one.
// The path helpers below stand apart from this flow.
char hdk_picker_result[kPickerResultSize] = {};
uint8_t hdk_native_picker_failed = 0;
// The values are positional and follow the field order of FileBrowserState, so moving a field
// there means moving its value here. They must also agree with hdk_file_browser_reset, which
// restores the same state by hand.
FileBrowserState hdk_file_browser = {0, 0, 0, 0, "Select file", {}, {}, {}, 0, {}, {}, {}};

namespace {

const char* const kFilterWarning =
    "That file type is not allowed for this picker.\n"
    "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";

bool empty(const char* text) { return !text || !*text; }

// Works on the 26 ASCII letters alone and ignores the locale; other bytes, such as those of UTF-8
// text, pass through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    // The loop stops at the end of the shorter text, so this last comparison is what tells ".cu"
    // from ".cue": one side is at its terminator and the other at 'e'.
    return *a == *b;
}

// Copies the patterns and drops null or empty entries. A null list or a count below 1 gives an
// empty result, and file_dialog then adds no filter group at all.
std::vector<std::string> pattern_list(const char* const* filters, int count) {
    std::vector<std::string> out;
    for (int i = 0; filters && i < count; ++i)
        if (!empty(filters[i])) out.emplace_back(filters[i]);
    return out;
}

PlatformDialogRequest file_dialog(PlatformDialogKind kind, const char* title, const char* fallback,
                                  const char* const* filters, int count, const char* filter_description) {
    PlatformDialogRequest request;
    request.kind = kind;
    request.title = empty(title) ? fallback : title;
    std::vector<std::string> patterns = pattern_list(filters, count);
    if (!patterns.empty()) request.filters.push_back({empty(filter_description) ? "" : filter_description, patterns});
    return request;
}

// Runs a dialog and writes its answer into `out`; a path that does not fit is not taken.
int run_dialog(const PlatformDialogRequest& request, char* out, size_t out_size) {
    // Without a buffer there is nowhere to put an answer, so this reports the same -1 as a dialog
    // that cannot run, before any dialog is shown.
    if (!out || out_size == 0) return -1;
    out[0] = '\0';
    std::string path;
    int outcome = platform_dialog_choose(request, &path);
    // Any outcome other than a choice or "cannot run" counts as a cancel. The difference matters
    // to hdk_open_file_picker, which opens the in-app browser on -1 but not on 0.
    if (outcome != kPlatformDialogChosen) return outcome == kPlatformDialogCannotRun ? -1 : 0;
    // The comparison is >= because the terminator needs a byte too: a buffer of 100 takes a path
    // of 99 bytes and refuses one of 100. A cut path could name a different file, so nothing is
    // written and `out` stays empty.
    if (path.size() >= out_size) {
        log_error("file_picker", "launcher: the chosen path is too long (%zu bytes): %s\n", path.size(), path.c_str());
        return 0;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

void copy_into(char* field, size_t size, const std::string& text) { hdk_copy_text(field, size, text.c_str()); }

// Links are refused by a test of their own, so a link to a folder does not pass even if
// platform_is_dir accepts its target.
bool is_plain_folder(const std::string& path) { return platform_is_dir(path) && !platform_is_symlink(path); }
bool is_plain_file(const std::string& path) { return platform_is_regular_file(path) && !platform_is_symlink(path); }

}  // namespace

// ---- Builders ---------------------------------------------------------------------------------

namespace {
void request_files(LauncherState* state, int kind, const char* title, std::vector<std::string> filters,
                   const char* filter_description, FilePickCallback on_pick) {
    FilePickerRequest request;
    request.kind = kind;
    // A null title or description is stored as empty text, because a std::string must not be built
    // from null. The opener turns empty text back into null, and the desktop functions then put in
    // their default title.
    request.title = title ? title : "";
    request.filters = std::move(filters);
    request.filter_description = filter_description ? filter_description : "";
    request.on_pick = std::move(on_pick);
    hdk_open_file_picker(state, std::move(request));
}
}  // namespace

void hdk_request_pick_file(LauncherState* state, const char* title, std::vector<std::string> filters,
                           const char* filter_description, FilePickCallback on_pick) {
    request_files(state, pick_file, title, std::move(filters), filter_description, std::move(on_pick));
}

void hdk_request_save_file(LauncherState* state, const char* title, std::vector<std::string> filters,
                           const char* filter_description, FilePickCallback on_pick) {
    request_files(state, pick_save, title, std::move(filters), filter_description, std::move(on_pick));
}

void hdk_request_pick_folder(LauncherState* state, const char* title, FilePickCallback on_pick) {
    request_files(state, pick_folder, title, {}, nullptr, std::move(on_pick));
}

// ---- Opener -------------------------------------------------------------------------------

void hdk_open_file_picker(LauncherState* state, FilePickerRequest request) {
    // These pointers borrow the text of the strings inside `request`, so the request must not be
    // changed or moved until the dialog call below has returned.
    std::vector<const char*> filters;
    for (const std::string& filter : request.filters) filters.push_back(filter.c_str());
    const char* title = request.title.empty() ? nullptr : request.title.c_str();
    const char* const* list = filters.empty() ? nullptr : filters.data();
    int count = static_cast<int>(filters.size());
    const char* description = request.filter_description.empty() ? nullptr : request.filter_description.c_str();
    // Starting at -1 makes an unknown kind take the same route as a dialog that cannot run.
    int result = -1;
    switch (request.kind) {
    case pick_file:
        result = hdk_pick_file(title, list, count, description, hdk_picker_result, sizeof hdk_picker_result);
        break;
    case pick_save:
        result = hdk_pick_save_file(title, list, count, description, hdk_picker_result, sizeof hdk_picker_result);
        break;
    case pick_folder: {
        const char* start = request.start_folder.empty() ? nullptr : request.start_folder.c_str();
        result = hdk_pick_folder(title, start, hdk_picker_result, sizeof hdk_picker_result);
        break;
    }
    default:
        break;
    }
    // A result of 0 is a finished request as well: the callback hears null and the browser stays
    // closed. Opening the browser after a cancel would ask the player twice.
    if (result >= 0 && request.kind >= pick_file && request.kind <= pick_folder) {
        if (request.on_pick) request.on_pick(result == 1 ? hdk_picker_result : nullptr);
        return;
    }
    // Nothing in this file sets the flag back to 0. It does not skip the desktop dialog either:
    // the next request tries that first again.
    hdk_native_picker_failed = 1;
    hdk_open_file_browser(state, std::move(request));
}

// ---- Desktop pickers ----------------------------------------------------------------------

int hdk_pick_file(const char* title, const char* const* filters, int count, const char* filter_description,
                  char* out, size_t out_size) {
    // The only one of the three desktop pickers that checks the answer against the patterns. A
    // rejected path has already been cleared from `out` by the check, so its 0 looks to the caller
    // just like a cancel.
    PlatformDialogRequest request =
        file_dialog(PlatformDialogKind::open_file, title, "Select file", filters, count, filter_description);
    int result = run_dialog(request, out, out_size);
    // Only a path the dialog returned is checked: a cancel warns about nothing.
    if (result == 1 && hdk_check_picker_filter(title, filters, count, out) != 0) return 0;
    return result;
}

int hdk_pick_save_file(const char* title, const char* const* filters, int count, const char* filter_description,
                       char* out, size_t out_size) {
    PlatformDialogRequest request =
        file_dialog(PlatformDialogKind::save_file, title, "Save file", filters, count, filter_description);
    // The path comes back as the dialog gave it: no pattern check is made and no extension is
    // added, so a caller that needs either must do it itself.
    return run_dialog(request, out, out_size);
}

int hdk_pick_folder(const char* title, const char* start_folder, char* out, size_t out_size) {
    PlatformDialogRequest request;
    request.kind = PlatformDialogKind::folder;
    request.title = empty(title) ? "Select folder" : title;
    request.start = empty(start_folder) ? "" : start_folder;
    return run_dialog(request, out, out_size);
}

bool hdk_picker_filter_accepts(const std::vector<std::string>& filters, const char* name) {
    if (filters.empty()) return true;
    if (empty(name)) return false;
    // The last dot decides, so "game.v2.cue" is tested as ".cue". A pattern with two dots such as
    // "*.tar.gz" therefore matches no name, and a name without a dot passes only "*" or "*.*".
    const char* dot = std::strrchr(name, '.');
    for (const std::string& pattern : filters) {
        if (pattern.empty()) continue;
        if (pattern == "*" || pattern == "*.*") return true;
        // Skipping one character drops the star and keeps the dot, so "*.cue" is compared as
        // ".cue" and accepts "GAME.CUE". The size test leaves out a bare "*.", which has no
        // extension to compare.
        if (pattern.size() > 2 && pattern[0] == '*' && pattern[1] == '.' && dot && ascii_iequal(dot, pattern.c_str() + 1))
            return true;
    }
    return false;
}

int hdk_check_picker_filter(const char* title, const char* const* filters, int count, char* path) {
    if (!filters || count < 1) return 0;
    std::vector<std::string> patterns;
    // A null entry becomes empty text, since a std::string cannot be built from null;
    // hdk_picker_filter_accepts passes over empty patterns.
    for (int i = 0; i < count; ++i) patterns.emplace_back(filters[i] ? filters[i] : "");
    if (!empty(path)) {
        // The name begins after the later of the two separators.
        const char* name = path + platform_path_name_start(path);
        if (hdk_picker_filter_accepts(patterns, name)) return 0;
    }
    // Reached for a missing or empty path as well as for a name that fails the patterns, so
    // callers should call this only once a path was chosen.
    const char* caption = empty(title) ? "Select file" : title;
    // Without a desktop to show it on, the warning goes where an unattended run can see it.
    if (platform_dialog_warning(caption, kFilterWarning) < 0) log_info("file_picker", "launcher: %s: %s\n", caption, kFilterWarning);
    if (path) path[0] = '\0';
    return 1;
}

// ---- In-app browser -------------------------------------------------------------------------

void hdk_file_browser_reset(FileBrowserState* browser) {
    if (!browser) return;
    browser->is_open = 0;
    browser->flags = 0;
    browser->needs_listing = 0;
    browser->kind = 0;
    hdk_copy_text(browser->title, "Select file");
    browser->folder[0] = '\0';
    browser->selection[0] = '\0';
    browser->name_input[0] = '\0';
    browser->listing_failed = 0;
    browser->filters.clear();
    browser->filter_description.clear();
    browser->on_pick = nullptr;
}

void hdk_open_file_browser(LauncherState* state, FilePickerRequest request) {
    FileBrowserState& browser = hdk_file_browser;
    // The reset comes first so that no selection, typed name or callback of an earlier request
    // survives into this one. The request is held by value, so its own callback is not touched by
    // the reset.
    hdk_file_browser_reset(&browser);
    browser.is_open = 1;
    browser.kind = request.kind;
    browser.flags = request.flags;
    browser.filters = request.filters;
    browser.filter_description = std::move(request.filter_description);
    browser.on_pick = std::move(request.on_pick);
    const char* title = !request.title.empty()        ? request.title.c_str()
                        : request.kind == pick_folder ? "Select folder"
                        : request.kind == pick_save   ? "Save file"
                                                      : "Select file";
    hdk_copy_text(browser.title, title);
    std::string start = hdk_browser_start_folder(state, request.start_folder);
    // The start may be a file. For "/games/a.cue" the browser shows "/games" with that file
    // already selected; a folder picker takes only the folder, as a file is no valid answer there.
    if (is_plain_file(start)) {
        if (request.kind != pick_folder) copy_into(browser.selection, sizeof browser.selection, start);
        start = platform_path_dir(start);
    }
    // The start folder search does not check every candidate it returns: $HOME may be empty,
    // missing or a link. This test catches those and uses the working directory.
    if (start.empty() || !is_plain_folder(start)) start = hdk_current_directory();
    copy_into(browser.folder, sizeof browser.folder, start);
    // Only asks for a listing; the folder is not read here.
    browser.needs_listing = 1;
}

std::string hdk_browser_start_folder(const LauncherState* state, const std::string& start) {
    // Each candidate is tried in turn and the first usable one wins. A start text that names
    // nothing, or names a link, is passed over without an error.
    if (!start.empty() && (is_plain_file(start) || is_plain_folder(start))) return start;
    if (state && state->file_path[0] && platform_is_regular_file(state->file_path)) return state->file_path;
    const char* bundle = platform_getenv(kLauncherBundlePathVariable);
    if (!empty(bundle)) {
        std::string parent = platform_path_dir(bundle);
        if (!parent.empty() && platform_file_exists(parent)) return parent;
    }
    const char* home = platform_getenv("HOME");
    // Returned unchecked, even when set but empty; hdk_open_file_browser does the checking.
    if (home) return home;
    return hdk_current_directory();
}

std::string hdk_current_directory() { return platform_working_dir(); }

// ---- Path functions --------------------------------------------------------------------------

std::string hdk_resolve_relative_path(const char* text_in) {
    std::string text = text_in ? text_in : "";
    for (char& c : text)
        if (c == '\\') c = '/';
    // The size test comes first so that the three characters can be read. "C:/games" counts as
    // absolute, but "C:games" has no separator after the colon and is joined to the executable's
    // folder like any relative text.
    bool drive = text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
                 text[1] == ':' && text[2] == '/';
    if ((!text.empty() && text[0] == '/') || drive) return text;
    std::string base = platform_executable_dir();
    for (char& c : base)
        if (c == '\\') c = '/';
    // With the executable in "C:\Games", "saves\a.srm" becomes "C:/Games/saves/a.srm". Empty text
    // gives the folder itself, with no separator added.
    if (!base.empty() && !text.empty() && base.back() != '/') base += '/';
    return base + text;
}

bool hdk_path_equals(const char* stored, const char* text) {
    if (empty(stored) || empty(text)) return false;
    // The text is tried as given first, which resolves a relative path by the platform's own
    // rules, and only then from the executable's folder.
    if (platform_same_file(stored, text)) return true;
    return platform_same_file(stored, hdk_resolve_relative_path(text));
}

bool hdk_path_has_hidden_component(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        // The `end > start` test skips empty components, such as the one before a leading
        // separator or between two in a row. "/games/_old/a.cue" is hidden because of "_old"; "."
        // and ".." count as hidden too, since they begin with a dot.
        if (end > start && (path[start] == '_' || path[start] == '.')) return true;
        start = end + 1;
    }
    return false;
}

bool hdk_is_plain_file_name(const char* text) {
    if (empty(text) || text[0] == '.') return false;
    size_t length = 0;
    for (const char* p = text; *p; ++p, ++length) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                  c == '_';
        // The length is tested before it is counted up, so a name of exactly kPlainFileNameMax
        // bytes passes and one more byte fails. Separators are not in the accepted set, so a
        // passing text is always a single path component.
        if (!ok || length >= kPlainFileNameMax) return false;
    }
    return true;
}

// ---- Callbacks ------------------------------------------------------------------------------

namespace {
template <typename Forward>
FilePickCallback forward_path(Forward forward) {
    // The wrapped callable is copied into the callback, but the state it captured is a bare
    // pointer. The in-app browser can hold the callback for many frames, so the state must live at
    // least that long.
    return [forward](const char* path) {
        if (path) forward(path);
    };
}
}  // namespace

FilePickCallback hdk_on_pick_bios(LauncherState* state) {
    return forward_path([state](const char* path) { hdk_select_bios(state, path); });
}
FilePickCallback hdk_on_pick_game_file(LauncherState* state) {
    return forward_path([state](const char* path) { hdk_select_game_file(state, path); });
}
FilePickCallback hdk_on_pick_memory_card(LauncherState* state, int slot) {
    // The slot is captured by value, so the callback keeps the slot it was made for whatever the
    // page shows by the time the pick ends.
    return forward_path([state, slot](const char* path) { hdk_set_memory_card(state, slot, path); });
}
FilePickCallback hdk_on_pick_memory_card_path(LauncherState* state, int slot) {
    return forward_path([state, slot](const char* path) { hdk_set_memory_card_path(state, slot, path); });
}
FilePickCallback hdk_on_pick_hd_pack_folder(LauncherState* state) {
    return forward_path([state](const char* path) { hdk_set_hd_pack_folder(state, path); });
}
FilePickCallback hdk_on_pick_shader(LauncherState* state) {
    return forward_path([state](const char* path) { hdk_set_custom_shader(state, path); });
}
FilePickCallback hdk_on_pick_msu1_folder(LauncherState* state) {
    return forward_path([state](const char* path) { hdk_set_msu1_folder(state, path); });
}
FilePickCallback hdk_on_pick_pak_cartridge(LauncherState* state, int pak) {
    return forward_path([state, pak](const char* path) { hdk_set_pak_cartridge(state, pak, path); });
}
FilePickCallback hdk_on_pick_pak_battery_save(LauncherState* state, int pak) {
    return forward_path([state, pak](const char* path) { hdk_set_pak_battery_save(state, pak, path); });
}
FilePickCallback hdk_on_pick_import_save(LauncherState* state) {
    return forward_path([state](const char* path) { hdk_import_save(state, path); });
}
