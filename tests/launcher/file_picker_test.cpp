// File pickers: filter patterns, the desktop dialogs and their results, and the built-in
// browser used without a desktop (start folders, keys, chained picks, unreadable folders).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "launcher/file_picker.h"
#include "launcher/launcher_state.h"
#include "launcher/support/fake_dialog.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/ui_harness.h"

namespace {

// Sets (or with null removes) an environment variable for the scope.
struct ScopedEnv {
    // Copies the old value before changing the variable, since the pointer from the lookup may not
    // survive the change. The name is kept as a bare pointer and must outlive the scope; the value
    // is needed just for this call.
    ScopedEnv(const char* name, const char* value) : name(name) {
        const char* old = platform_getenv(name);
        if (old) saved = old;
        value ? platform_setenv(name, value) : platform_unsetenv(name);
    }
    // An empty optional means the variable was unset and is removed again, while one holding ""
    // restores an empty value. Nested scopes on the same variable unwind correctly because locals
    // are destroyed in reverse order.
    ~ScopedEnv() { saved ? platform_setenv(name, saved->c_str()) : platform_unsetenv(name); }
    const char* name;
    std::optional<std::string> saved;
};

// What a callback received: nothing yet, a pick, or "none".
struct Picks {
    std::vector<std::optional<std::string>> got;
    // The callback captures this object's address, so the Picks must stay in place and outlive
    // whatever holds the callback. A null path is stored as nullopt, which keeps "called with
    // nothing" apart from "not called".
    FilePickCallback callback() {
        return [this](const char* path) { got.push_back(path ? std::optional<std::string>(path) : std::nullopt); };
    }
};

// The browser and the failure flag are globals that outlive a test. Tests that check either one
// start from here, or a browser left open earlier would decide their result.
void fresh_pickers() {
    hdk_file_browser_reset(&hdk_file_browser);
    hdk_native_picker_failed = 0;
}

void touch(const std::string& path) { launcher_write(path, std::string("x")); }

}  // namespace

// Runs the filter check over a table of patterns and paths. Each row checks three effects
// together: the return value, the number of warnings shown and what is left in the path buffer.
TEST(PickerFilter, PatternsAgainstFileNames) {
    FakeDialog dialog;
    struct Case {
        std::vector<const char*> patterns;
        const char* path;
        bool accepted;
    };
    const Case cases[] = {
        {{"*.cue"}, "/discs/GAME.CUE", true},
        {{"*.cue"}, "/discs/game.bin", false},
        {{"*.cue"}, "/discs/README", false},            // no extension
        {{"*.cue", "*.*"}, "/discs/README", true},      // "*.*" takes anything
        {{"*"}, "/discs/game.bin", true},
        {{"", "*.bin"}, "C:\\discs\\game.BIN", true},    // empty patterns are skipped; either separator
        {{" *.bin"}, "/discs/game.bin", false},         // a leading blank never matches
        {{"*.cue"}, "/discs.cue/game", false},          // the extension is the name's, not a folder's
        {{"*.gz"}, "/saves/slot.tar.gz", true},         // the last dot starts the extension
        {{"*."}, "/saves/slot.", false},                // "*." alone names no extension
        {{"*.cue"}, "", false},                         // nothing chosen is no match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The check clears a rejected path in place, so it gets a writable copy and not the
        // table's literal.
        char path[256];
        snprintf(path, sizeof path, "%s", c.path);
        // One fake dialog serves the whole table, so each row compares the count before and after
        // its own call.
        int warnings = dialog.warnings();
        // The result is 0 for accepted and 1 for rejected, the reverse of the table's flag.
        EXPECT_EQ(hdk_check_picker_filter("Select disc", c.patterns.data(), static_cast<int>(c.patterns.size()), path),
                  c.accepted ? 0 : 1);
        EXPECT_EQ(dialog.warnings() - warnings, c.accepted ? 0 : 1);
        EXPECT_STREQ(path, c.accepted ? c.path : "") << "a rejected path is cleared";
    }
    // The count says 3 but there is no list, so the null pointer has to be noticed before the
    // count is used.
    char path[] = "/any/file";
    EXPECT_EQ(hdk_check_picker_filter("t", nullptr, 3, path), 0) << "no patterns: accepted";
    const char* one[] = {"*.cue"};
    // The path would fail "*.cue", so acceptance here shows that the pattern was not looked at.
    EXPECT_EQ(hdk_check_picker_filter("t", one, 0, path), 0) << "a count below 1 passes no patterns";
    // The warning's title and text.
    char wrong[] = "/x/game.bin";
    // No title is given, so the warning falls back to the picker's default title.
    hdk_check_picker_filter(nullptr, one, 1, wrong);
    // The last recorded run is the warning itself; its entries are the arguments the dialog
    // program was given.
    const std::vector<std::string>& box = dialog.runs.back();
    EXPECT_EQ(box[3], "--title=Select file");
    EXPECT_EQ(box[4],
              "--text=That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
              "PlayStation discs, select the .cue sheet).");
}

TEST(PickerFilter, WithoutADesktopTheWarningGoesToStandardError) {
    FakeDialog dialog;
    dialog.display = false;
    const char* one[] = {"*.cue"};
    char path[] = "/x/game.bin";
    // Capture has to start before the check and end before the text is examined, since the warning
    // is written during the call.
    log_capture_begin();
    // The rejection itself is the same as with a desktop; just the place of the message differs.
    EXPECT_EQ(hdk_check_picker_filter("Select disc", one, 1, path), 1);
    std::string err = log_capture_end();
    EXPECT_TRUE(has_text(err, "launcher: Select disc: That file type is not allowed for this picker.")) << err;
}

// The filter check runs on a path the dialog returned, never on a cancel; the save dialog is
// never checked; each picker has its default title.
TEST(DesktopPickers, ResultsTitlesAndTheFilterCheck) {
    // One buffer and one dialog are reused through all steps, so the order matters: the warning
    // count of 1 checked after the save comes from the rejected pick before it.
    FakeDialog dialog;
    const char* cue[] = {"*.cue"};
    // Holds old text so that the first check proves a cancel clears the buffer and doesn't merely
    // leave it alone.
    char out[64] = "stale";

    dialog.cancel();
    EXPECT_EQ(hdk_pick_file(nullptr, cue, 1, "Disc sheets", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(dialog.warnings(), 0) << "a cancel is no wrong file type";
    EXPECT_EQ(dialog.last_title(), "Select file");

    dialog.answer("/discs/game.bin");
    // A wrong type looks like a cancel to the caller, 0 and an empty buffer. The warning is the
    // one difference.
    EXPECT_EQ(hdk_pick_file("Select disc", cue, 1, "Disc sheets", out, sizeof out), 0);
    EXPECT_EQ(dialog.warnings(), 1);
    EXPECT_STREQ(out, "");

    dialog.answer("/discs/Game.Cue");
    // The returned path keeps its own case although the pattern was matched without regard to it.
    EXPECT_EQ(hdk_pick_file("Select disc", cue, 1, "Disc sheets", out, sizeof out), 1);
    EXPECT_STREQ(out, "/discs/Game.Cue");

    dialog.answer("/saves/new.bin");
    EXPECT_EQ(hdk_pick_save_file(nullptr, cue, 1, nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "/saves/new.bin") << "a file to save to is not filter-checked";
    EXPECT_EQ(dialog.last_title(), "Save file");
    // Still the single warning from the .bin pick above; the save of another .bin added none.
    EXPECT_EQ(dialog.warnings(), 1);

    dialog.answer("/music");
    EXPECT_EQ(hdk_pick_folder(nullptr, "/start", out, sizeof out), 1);
    EXPECT_STREQ(out, "/music");
    EXPECT_EQ(dialog.last_title(), "Select folder");
    // The start folder is the last argument of the dialog's command line.
    EXPECT_EQ(dialog.runs.back().back(), "--filename=/start");

    // 100 characters cannot fit into the 64 bytes of the buffer. The pick fails as a whole; a
    // shortened path could name a different file.
    dialog.answer(std::string(100, 'p'));
    EXPECT_EQ(hdk_pick_folder(nullptr, nullptr, out, sizeof out), 0) << "a path longer than the buffer is not taken";
    EXPECT_STREQ(out, "");

    // No buffer, or one of size 0, gives -1 and not the 0 of a cancel, because no question was put
    // to the user.
    EXPECT_EQ(hdk_pick_file(nullptr, cue, 1, nullptr, nullptr, 10), -1);
    EXPECT_EQ(hdk_pick_file(nullptr, cue, 1, nullptr, out, 0), -1);
    dialog.display = false;
    // Taken after the earlier picks so that the final comparison shows the three calls below
    // started no dialog at all.
    int runs = static_cast<int>(dialog.runs.size());
    EXPECT_EQ(hdk_pick_file(nullptr, cue, 1, nullptr, out, sizeof out), -1) << "no dialog can run";
    EXPECT_EQ(hdk_pick_save_file(nullptr, cue, 1, nullptr, out, sizeof out), -1);
    EXPECT_EQ(hdk_pick_folder(nullptr, nullptr, out, sizeof out), -1);
    EXPECT_EQ(static_cast<int>(dialog.runs.size()), runs);
}

// Each answer is set before its request, because the dialog runs inside the call and the callback
// has already been called when the request returns.
TEST(PickerOpener, DesktopAnswersReachTheCallbackAtOnce) {
    FakeDialog dialog;
    StateBox state;
    fresh_pickers();
    Picks picks;
    dialog.answer("/saves/a.srm");
    hdk_request_pick_file(state.get(), "Import save", {"*.srm"}, "Saves", picks.callback());
    dialog.cancel();
    hdk_request_save_file(state.get(), "Export save", {"*.srm"}, nullptr, picks.callback());
    dialog.answer("/music/pack");
    hdk_request_pick_folder(state.get(), "", picks.callback());
    EXPECT_STREQ(hdk_picker_result, "/music/pack") << "the desktop's answer passes through the result buffer";
    // A request without a callback still runs its dialog: four runs are recorded below, but three
    // results.
    hdk_request_pick_folder(state.get(), "No callback", nullptr);
    ASSERT_EQ(picks.got.size(), 3u);
    EXPECT_EQ(picks.got[0], std::optional<std::string>("/saves/a.srm"));
    // The cancelled save reaches its callback as null; a cancel is reported and not swallowed.
    EXPECT_EQ(picks.got[1], std::nullopt);
    EXPECT_EQ(picks.got[2], std::optional<std::string>("/music/pack"));
    ASSERT_EQ(dialog.runs.size(), 4u);
    // Run 2, counting from 0, is the folder request with the empty title.
    EXPECT_EQ(dialog.runs[2][3], "--title=Select folder") << "an empty title is the picker's default";
    // Neither an answer nor a cancel counts as a failed desktop picker, so the built-in browser
    // stays closed.
    EXPECT_EQ(hdk_native_picker_failed, 0);
    EXPECT_FALSE(hdk_file_browser.is_open);
}

// When no dialog can run, the whole request moves into the global browser: title, patterns,
// description and callback. The failure flag records that the desktop way did not work.
TEST(PickerOpener, WithoutADesktopTheRequestGoesToTheBrowser) {
    ScratchWorld world("picker_fallback");
    FakeDialog dialog;
    dialog.display = false;
    StateBox state;
    fresh_pickers();
    Picks picks;
    hdk_request_pick_file(state.get(), "Select BIOS", {"*.bin", "*.rom"}, "BIOS image", picks.callback());
    EXPECT_TRUE(picks.got.empty()) << "the callback waits for the browser";
    EXPECT_EQ(hdk_native_picker_failed, 1);
    EXPECT_TRUE(hdk_file_browser.is_open);
    EXPECT_STREQ(hdk_file_browser.title, "Select BIOS");
    EXPECT_EQ(hdk_file_browser.filters, (std::vector<std::string>{"*.bin", "*.rom"}));
    EXPECT_EQ(hdk_file_browser.filter_description, "BIOS image");
    // Fatal when empty, because calling an empty std::function throws.
    ASSERT_TRUE(hdk_file_browser.on_pick);
    // Called directly in place of a user's pick, to show that the stored callback is the one from
    // the request.
    hdk_file_browser.on_pick("/bios/x.bin");
    EXPECT_EQ(picks.got.at(0), std::optional<std::string>("/bios/x.bin"));

    // A request of a kind no picker knows goes to the browser as well.
    fresh_pickers();
    // A display is available again, so it is the unknown kind alone that sends this request to the
    // browser. The empty run list confirms that no dialog was tried.
    dialog.display = true;
    FilePickerRequest odd;
    odd.kind = 7;
    hdk_open_file_picker(state.get(), std::move(odd));
    EXPECT_EQ(hdk_native_picker_failed, 1);
    EXPECT_TRUE(hdk_file_browser.is_open);
    EXPECT_STREQ(hdk_file_browser.title, "Select file");
    EXPECT_TRUE(dialog.runs.empty());
}

TEST(FileBrowser, OpensOnTheRequestsStartAndTitle) {
    ScratchWorld world("browser_open");
    std::string games = world.path("games"), bundle = world.path("bundle");
    std::filesystem::create_directories(games);
    std::filesystem::create_directories(bundle);
    touch(games + "/a.sfc");
    std::filesystem::create_symlink(games, world.path("games_link"));
    std::filesystem::create_symlink(games + "/a.sfc", world.path("file_link.sfc"));
    StateBox state;
    // The bundle variable is cleared because it is tried before HOME. Cases whose start is refused
    // then end in a known folder.
    ScopedEnv home("HOME", world.path("home").c_str());
    ScopedEnv bundle_path("HEARTHDECK_BUNDLE_PATH", nullptr);
    // HOME has to exist by the time a browser opens on it, or the working folder would be shown
    // instead.
    std::filesystem::create_directories(world.path("home"));

    struct Case {
        const char* name;
        int kind;
        std::string start;
        std::string title;
        std::string folder;
        std::string selection;
        std::string shown_title;
    };
    // A start that names a file is split: its folder is shown and the file becomes the selection,
    // except when a folder is asked for. Links and missing paths are refused as starts and end in
    // HOME.
    const Case cases[] = {
        {"a file selects it", pick_file, games + "/a.sfc", "", games, games + "/a.sfc", "Select file"},
        {"a folder request keeps no selection", pick_folder, games + "/a.sfc", "", games, "", "Select folder"},
        {"a save request", pick_save, games, "", games, "", "Save file"},
        {"a folder", pick_file, games, "Choose", games, "", "Choose"},
        {"a linked folder is not taken", pick_file, world.path("games_link"), "", world.path("home"), "", "Select file"},
        {"a linked file is not taken", pick_file, world.path("file_link.sfc"), "", world.path("home"), "",
         "Select file"},
        {"a missing start falls through", pick_file, world.path("gone"), "", world.path("home"), "", "Select file"},
    };
    // The browser is never closed between cases, so each request must also overwrite what the
    // previous one left, such as the selection of the first case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilePickerRequest request;
        request.kind = c.kind;
        request.start_folder = c.start;
        request.title = c.title;
        hdk_open_file_browser(state.get(), std::move(request));
        EXPECT_TRUE(hdk_file_browser.is_open);
        // Opening just marks the listing as due; the folder is read when the browser is drawn, and
        // nothing is drawn here.
        EXPECT_EQ(hdk_file_browser.needs_listing, 1);
        EXPECT_EQ(hdk_file_browser.kind, c.kind);
        EXPECT_EQ(std::string(hdk_file_browser.folder), c.folder);
        EXPECT_EQ(std::string(hdk_file_browser.selection), c.selection);
        EXPECT_EQ(std::string(hdk_file_browser.title), c.shown_title);
    }
    // A long title is shortened and not refused: 200 characters become 95. This request leaves its
    // start and kind at their defaults.
    FilePickerRequest long_title;
    long_title.title = std::string(200, 't');
    hdk_open_file_browser(state.get(), std::move(long_title));
    EXPECT_EQ(std::string(hdk_file_browser.title), std::string(95, 't'));
}

// Without a usable start: the selected game file, the bundle's folder, HOME, the working folder.
TEST(FileBrowser, StartFolderFallbacks) {
    // The sources are taken away one by one, from the strongest to the weakest, so each check
    // shows which one comes next.
    ScratchWorld world("browser_start");
    std::filesystem::create_directories(world.path("bundle"));
    touch(world.path("game.sfc"));
    StateBox state;
    // This folder doesn't exist, which makes it easy to tell when HOME was returned without a
    // test.
    ScopedEnv home("HOME", "/nowhere/home");
    ScopedEnv bundle("HEARTHDECK_BUNDLE_PATH", world.path("bundle/Launcher.AppImage").c_str());
    // A start that is a file comes back as the file; dividing it into folder and selection is left
    // to opening the browser.
    EXPECT_EQ(hdk_browser_start_folder(state.get(), world.path("game.sfc")), world.path("game.sfc"));
    // The selected game is still on disk, so it stands in for an empty start, and it too is
    // returned as a file.
    hdk_copy_text(state->file_path, world.path("game.sfc").c_str());
    EXPECT_EQ(hdk_browser_start_folder(state.get(), ""), world.path("game.sfc"));
    state->file_path[0] = '\0';
    // The image file itself was never created, just its folder, so it is the folder that counts.
    EXPECT_EQ(hdk_browser_start_folder(state.get(), ""), world.path("bundle"));
    {
        // These variables hide the outer values until the block ends. The bundle's folder doesn't
        // exist here, so the search moves on to HOME.
        ScopedEnv missing("HEARTHDECK_BUNDLE_PATH", world.path("gone/Launcher.AppImage").c_str());
        EXPECT_EQ(hdk_browser_start_folder(state.get(), ""), "/nowhere/home") << "HOME is taken untested";
        ScopedEnv no_home("HOME", nullptr);
        // With no bundle folder and no HOME, the current directory is the last resort.
        EXPECT_EQ(hdk_browser_start_folder(state.get(), ""), hdk_current_directory());
        // Opening on a HOME that does not exist shows the working folder instead.
        ScopedEnv bad_home("HOME", "/nowhere/home");
        // The start function hands back the missing HOME untested, so the check that it can be
        // shown must happen while opening.
        hdk_open_file_browser(state.get(), FilePickerRequest{});
        EXPECT_EQ(std::string(hdk_file_browser.folder), platform_working_dir());
    }
}

namespace {

// A folder to browse: two subfolders, matching and other files, and a hidden one.
struct BrowseFolder {
    explicit BrowseFolder(const char* name) : world(name) {
        // Creating the nested folder makes "root" and "alpha" along the way.
        std::filesystem::create_directories(world.path("root/alpha/inner"));
        std::filesystem::create_directories(world.path("root/beta"));
        // "two.SRM" is there to show that patterns ignore case, and "deep.srm" to show that
        // entering "alpha" lists that folder's own files.
        for (const char* file : {"root/one.srm", "root/two.SRM", "root/notes.txt", "root/.hidden.srm",
                                 "root/alpha/deep.srm"})
            touch(world.path(file));
    }
    ScratchWorld world;
    std::string root() const { return world.path("root"); }
};

// Opens the browser directly, past the desktop dialogs. No launcher state is passed, so the start
// should be a path that exists and not rely on the selected game as a fallback.
void open_browser(int kind, const std::string& start, FilePickCallback callback, const char* title = "Pick") {
    FilePickerRequest request;
    request.kind = kind;
    request.title = title;
    request.start_folder = start;
    // A folder request gets no patterns, as it has no files to filter.
    if (kind != pick_folder) {
        request.filters = {"*.srm"};
        request.filter_description = "Save files";
    }
    request.on_pick = std::move(callback);
    hdk_open_file_browser(nullptr, std::move(request));
}

// Dear ImGui takes a window's id from the part after "###", so this name finds the browser
// whatever title it shows.
constexpr const char* kBrowser = "###hdk_file_browser";
// Dear ImGui names a child window after its parent, a slash, its own name, an underscore and an
// id. This is the middle of such a name, without the parts that vary.
constexpr const char* kEntries = "/##entries_";

}  // namespace

TEST(FileBrowser, ListsFiltersEntersGoesUpAndPicks) {
    BrowseFolder folder("browser_walk");
    fresh_pickers();
    Picks picks;
    open_browser(pick_file, folder.root(), picks.callback());
    UiHarness ui;
    // No page is drawn besides the browser, hence the null. Its text is collected in browser_log,
    // apart from the page's text.
    ui.settle(nullptr);
    std::string log = ui.browser_log;
    // Folders first, then the files the patterns pass; hidden names are not listed.
    EXPECT_TRUE(has_text(log, "Pick")) << log;
    EXPECT_TRUE(has_text(log, folder.root()));
    // The log holds the text in the order it was drawn, so comparing positions compares the order
    // of the rows.
    size_t alpha = log.find("alpha/"), beta = log.find("beta/"), one = log.find("one.srm"), two = log.find("two.SRM");
    ASSERT_NE(alpha, std::string::npos) << log;
    EXPECT_LT(alpha, beta);
    EXPECT_LT(beta, one);
    EXPECT_LT(one, two);
    EXPECT_FALSE(has_text(log, "notes.txt"));
    EXPECT_FALSE(has_text(log, ".hidden"));
    EXPECT_TRUE(has_text(log, "Files of type: Save files"));

    // Into "alpha", back up, then pick "two.SRM".
    ui.click(ui.id(kEntries, {0, "alpha/"}), nullptr);
    EXPECT_EQ(std::string(hdk_file_browser.folder), folder.root() + "/alpha");
    EXPECT_TRUE(has_text(ui.browser_log, "deep.srm")) << ui.browser_log;
    EXPECT_TRUE(has_text(ui.browser_log, "inner/"));
    ui.click(ui.id(kBrowser, {"Up"}), nullptr);
    EXPECT_EQ(std::string(hdk_file_browser.folder), folder.root());
    // A click on a file just selects it. The callback has to wait until Open is pressed, which the
    // empty list two lines down checks.
    ui.click(ui.id(kEntries, {3, "two.SRM"}), nullptr);
    EXPECT_EQ(std::string(hdk_file_browser.selection), folder.root() + "/two.SRM");
    EXPECT_TRUE(picks.got.empty());
    ui.click(ui.id(kBrowser, {"Open"}), nullptr);
    ASSERT_EQ(picks.got.size(), 1u);
    EXPECT_EQ(picks.got[0], std::optional<std::string>(folder.root() + "/two.SRM"));
    EXPECT_FALSE(hdk_file_browser.is_open);
    // A callback left behind would keep its captured objects in use and could be called a second
    // time.
    EXPECT_FALSE(hdk_file_browser.on_pick) << "the callback left with the pick";
    EXPECT_EQ(ui.window(kBrowser), nullptr) << "the window is gone";
}

// One Picks collects the results of three browsers in turn, so the expected count rises from 1 to
// 3 and each step relies on the one before.
TEST(FileBrowser, KeysCancelAFolderPickAndASavedName) {
    BrowseFolder folder("browser_keys");
    fresh_pickers();
    UiHarness ui;
    Picks picks;

    // Backspace goes up, Enter picks the folder shown; a folder request lists no files.
    open_browser(pick_folder, folder.root() + "/alpha", picks.callback());
    ui.settle(nullptr);
    // Subfolders are still listed, or the user could not walk down to the folder to pick.
    EXPECT_TRUE(has_text(ui.browser_log, "inner/"));
    EXPECT_FALSE(has_text(ui.browser_log, "deep.srm")) << ui.browser_log;
    // Going up changes the folder shown and reports nothing; the pick comes with Enter.
    ui.press(ImGuiKey_Backspace, nullptr);
    EXPECT_EQ(std::string(hdk_file_browser.folder), folder.root());
    ui.press(ImGuiKey_Enter, nullptr);
    ASSERT_EQ(picks.got.size(), 1u);
    EXPECT_EQ(picks.got[0], std::optional<std::string>(folder.root()));

    // Escape cancels: the callback hears "nothing".
    open_browser(pick_file, folder.root(), picks.callback());
    ui.settle(nullptr);
    ui.press(ImGuiKey_Escape, nullptr);
    // The size is checked first because the next line reads that element; a cancel that called
    // nobody would leave just one.
    ASSERT_EQ(picks.got.size(), 2u);
    EXPECT_EQ(picks.got[1], std::nullopt);
    EXPECT_FALSE(hdk_file_browser.is_open);

    // A save request takes the typed name in the folder shown.
    open_browser(pick_save, folder.root(), picks.callback());
    ui.settle(nullptr);
    ui.type_into(ui.id(kBrowser, {"##name"}), "new.srm", nullptr);
    // Entering the name may already complete the request. Save is clicked only if the browser is
    // still open, as its button would be gone otherwise.
    if (hdk_file_browser.is_open) ui.click(ui.id(kBrowser, {"Save"}), nullptr);
    ASSERT_EQ(picks.got.size(), 3u);
    // The file doesn't exist yet, which a save must allow, and the folder shown is put in front of
    // the typed name.
    EXPECT_EQ(picks.got[2], std::optional<std::string>(folder.root() + "/new.srm"));
}

// A pick whose callback opens another picker: the second browser stays open with its own
// title and callback, and its pick reaches that callback.
TEST(FileBrowser, ChainedPickKeepsTheSecondBrowserOpen) {
    // The callback runs while the first browser is finishing its pick and refills the same global
    // browser. The pick must therefore close the browser and take the callback out before calling
    // it; cleaning up afterwards would wipe the second request.
    BrowseFolder folder("browser_chain");
    ScopedEnv home("HOME", folder.root().c_str());   // where a request without a start opens
    FakeDialog dialog;
    // Without a display the chained request goes to the built-in browser and not to a dialog.
    dialog.display = false;
    StateBox state;
    fresh_pickers();
    Picks second;
    std::vector<std::string> first;
    LauncherState* s = state.get();
    // The locals are captured by reference and must outlive the browser's use of the callback; the
    // state pointer is captured by value.
    FilePickCallback chain = [&, s](const char* path) {
        first.push_back(path ? path : "(none)");
        hdk_request_pick_folder(s, "Second file", second.callback());
    };
    // The start is a file, so it is already selected and Open can be clicked without choosing a
    // row.
    open_browser(pick_file, folder.root() + "/one.srm", std::move(chain), "First file");
    UiHarness ui;
    ui.settle(nullptr);
    ui.click(ui.id(kBrowser, {"Open"}), nullptr);
    ASSERT_EQ(first, std::vector<std::string>{folder.root() + "/one.srm"});
    EXPECT_TRUE(hdk_file_browser.is_open) << "the second browser is open";
    EXPECT_STREQ(hdk_file_browser.title, "Second file");
    // Draws further frames, in which a late close from the first pick would show.
    ui.settle(nullptr);
    EXPECT_TRUE(hdk_file_browser.is_open) << "and stays open";
    EXPECT_TRUE(has_text(ui.browser_log, "Second file")) << ui.browser_log;
    // A folder request labels its confirm button "Select Folder", where a file request has "Open"
    // and a save "Save".
    ui.click(ui.id(kBrowser, {"Select Folder"}), nullptr);
    ASSERT_EQ(second.got.size(), 1u);
    EXPECT_EQ(second.got[0], std::optional<std::string>(folder.root()));
    // The first callback was called once; the second pick must not reach it again.
    EXPECT_EQ(first.size(), 1u);
    EXPECT_FALSE(hdk_file_browser.is_open);
}

TEST(FileBrowser, ReopeningDropsThePendingCallback) {
    BrowseFolder folder("browser_replace");
    fresh_pickers();
    Picks dropped, kept;
    // Replaced before a frame is drawn. Unlike Escape, which reports null, replacement is silent:
    // the old request's owner hears nothing at all.
    open_browser(pick_file, folder.root(), dropped.callback());
    open_browser(pick_file, folder.root() + "/one.srm", kept.callback(), "Replacement");
    UiHarness ui;
    ui.settle(nullptr);
    ui.click(ui.id(kBrowser, {"Open"}), nullptr);
    EXPECT_TRUE(dropped.got.empty()) << "the replaced request is never called";
    ASSERT_EQ(kept.got.size(), 1u);
    EXPECT_EQ(kept.got[0], std::optional<std::string>(folder.root() + "/one.srm"));
}

TEST(FileBrowser, AnUnreadableFolderSaysSo) {
    BrowseFolder folder("browser_unreadable");
    fresh_pickers();
    // No callback is given, so the Escape at the end also shows that a cancel without one closes
    // the browser.
    open_browser(pick_file, folder.root(), nullptr);
    // Removed after opening and before the first frame. The start is still valid when it is
    // checked, and the listing, which waits for the first draw, then fails.
    std::filesystem::remove_all(folder.root());
    UiHarness ui;
    ui.settle(nullptr);
    EXPECT_EQ(hdk_file_browser.listing_failed, 1);
    // The failure is told to the user, so it can't be taken for an empty folder.
    EXPECT_TRUE(has_text(ui.browser_log, "This folder cannot be read.")) << ui.browser_log;
    ui.press(ImGuiKey_Escape, nullptr);
    EXPECT_FALSE(hdk_file_browser.is_open);
}

// Backslashes become slashes first, and whatever is not absolute then gets the program's folder in
// front. An empty or null text gives that folder without a trailing slash.
TEST(PickerPaths, RelativePathsTakeTheExecutablesFolder) {
    ScratchWorld world("picker_paths");
    const std::string base = world.bin_dir + "/";
    struct Case {
        const char* text;
        std::string resolved;
    };
    const Case cases[] = {
        {"C:\\games\\x.iso", "C:/games/x.iso"},
        {"roms\\x.sfc", base + "roms/x.sfc"},
        {"/abs/x.sfc", "/abs/x.sfc"},
        {"\\net\\share", "/net/share"},
        {"z:/y", "z:/y"},
        {"C:relative", base + "C:relative"},   // a drive letter without a separator is not absolute
        {"", world.bin_dir},
        {nullptr, world.bin_dir},
    };
    for (const Case& c : cases) EXPECT_EQ(hdk_resolve_relative_path(c.text), c.resolved) << (c.text ? c.text : "(none)");

    // One file is put in the program's folder and one in the scratch folder, so a relative name
    // can be tried against both places.
    std::filesystem::create_directories(world.bin_dir + "/assets");
    touch(world.bin_dir + "/assets/a.glsl");
    touch(world.path("b.glsl"));
    std::filesystem::create_symlink(world.bin_dir + "/assets/a.glsl", world.path("a_link.glsl"));
    EXPECT_TRUE(hdk_path_equals((world.bin_dir + "/assets/a.glsl").c_str(), "assets/a.glsl")) << "from the program's folder";
    // The two paths differ as text, so the comparison has to look at the files behind them.
    EXPECT_TRUE(hdk_path_equals(world.path("a_link.glsl").c_str(), (world.bin_dir + "/assets/a.glsl").c_str()))
        << "one file through a link";
    EXPECT_TRUE(hdk_path_equals("b.glsl", world.path("b.glsl").c_str())) << "from the working folder";
    EXPECT_FALSE(hdk_path_equals(world.path("b.glsl").c_str(), "assets/a.glsl"));
    // The same text twice is still not equal, because neither path leads to a file.
    EXPECT_FALSE(hdk_path_equals("gone.glsl", "gone.glsl")) << "a missing file equals nothing";
    EXPECT_FALSE(hdk_path_equals("", "b.glsl"));
    EXPECT_FALSE(hdk_path_equals(nullptr, nullptr));
}

TEST(PickerPaths, HiddenComponentsAndPlainNames) {
    struct Hidden {
        const char* path;
        bool hidden;
    };
    // A part is hidden when it starts with a dot or an underscore, at any depth and after either
    // separator. An underscore at the end, as in "crt_", means nothing.
    const Hidden hidden[] = {
        {"crt/scan.glslp", false}, {"_wip/scan.glslp", true}, {"crt/.scan.glslp", true},
        {".cache/x", true},        {"/home/me/x.glsl", false}, {"a\\_b\\c", true},
        {"crt_/x.glsl", false},    {"", false},
    };
    for (const Hidden& h : hidden) EXPECT_EQ(hdk_path_has_hidden_component(h.path), h.hidden) << h.path;

    struct Plain {
        std::string name;
        bool plain;
    };
    // The limit is 64 characters: 64 pass and 65 fail. A leading dot, a blank, a slash and bytes
    // outside ASCII are refused, while a dot further in is fine.
    const Plain plain[] = {
        {"SLUS-01234", true}, {"cover_art.v2", true},       {".hidden", false}, {"with blank", false},
        {"", false},          {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
        {"sl\xC3\xBCs", false}, {"a/b", false},
    };
    for (const Plain& p : plain) EXPECT_EQ(hdk_is_plain_file_name(p.name.c_str()), p.plain) << p.name;
    EXPECT_FALSE(hdk_is_plain_file_name(nullptr));
}

// Each callback forwards a pick to its operation and ignores "nothing chosen".
TEST(PickerCallbacks, ForwardToTheirOperations) {
    ScratchWorld world("picker_callbacks");
    StateBox psx("psx");
    psx->custom_shader_available = 1;
    StateBox n64("n64");
    // Four players, since the table below uses pak indexes 2 and 3.
    n64->max_players = 4;
    n64->game_player_count = 4;
    struct Case {
        const char* name;
        FilePickCallback callback;
        std::function<std::string()> result;
    };
    std::string card = world.path("new.mcd");
    // Each result is a function and not a value, so it reads the setting anew before and after the
    // callbacks. Texts of one kind lie 128 slots apart: index 1 is at +128, index 2 at +256 and
    // index 3 at +384.
    const Case cases[] = {
        {"hd pack", hdk_on_pick_hd_pack_folder(psx.get()),
         [&] { return std::string(hdk_setting_text(psx.get(), kSlotHdPackFolder)); }},
        {"shader", hdk_on_pick_shader(psx.get()),
         [&] { return std::string(hdk_setting_text(psx.get(), kSlotShaderPath)); }},
        {"msu-1", hdk_on_pick_msu1_folder(psx.get()),
         [&] { return std::string(hdk_setting_text(psx.get(), kSlotMsu1Folder)); }},
        {"card path", hdk_on_pick_memory_card_path(psx.get(), 1),
         [&] { return std::string(hdk_setting_text(psx.get(), kSlotCardPath + 128)); }},
        {"pak cartridge", hdk_on_pick_pak_cartridge(n64.get(), 2),
         [&] { return std::string(hdk_setting_text(n64.get(), kSlotPakCartridge + 2 * 128)); }},
        {"pak battery", hdk_on_pick_pak_battery_save(n64.get(), 3),
         [&] { return std::string(hdk_setting_text(n64.get(), kSlotPakBatterySave + 3 * 128)); }},
        {"game file", hdk_on_pick_game_file(psx.get()), [&] { return std::string(psx->file_path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the null call, so the check holds whatever default the setting starts with.
        std::string before = c.result();
        c.callback(nullptr);
        EXPECT_EQ(c.result(), before) << "nothing chosen changes nothing";
        // The case's name makes the path unique. A setting that kept an earlier case's path would
        // therefore not match.
        std::string path = world.path(std::string(c.name) + ".pick");
        touch(path);
        c.callback(path.c_str());
        EXPECT_EQ(c.result(), path);
    }
    // "New" makes the card image at the chosen path and takes it for the slot.
    hdk_on_pick_memory_card(psx.get(), 0)(card.c_str());
    // Index 0 adds no offset, so this is the first card's text; the table above used the second.
    EXPECT_EQ(std::string(hdk_setting_text(psx.get(), kSlotCardPath)), card);
    // The test never wrote this file, so its size shows that the callback made a full image and
    // didn't just store the path.
    EXPECT_EQ(launcher_read(card).size(), kMemcardImageSize);
}
