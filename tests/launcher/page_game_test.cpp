// The game card, the disc verdict block, the BIOS row and the memory-card slots, drawn in
// headless frames: their texts, their colours, and what their buttons ask the pickers and the
// state operations for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher/file_picker.h"
#include "launcher/game_id.h"
#include "launcher/launcher_state.h"
#include "launcher/memcard.h"
#include "launcher/page_game.h"
#include "launcher/page_shell.h"
#include "launcher/support/fake_dialog.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/page_probe.h"
#include "launcher/support/ui_harness.h"

namespace {

const LauncherTheme* theme() { return hdk_default_theme(); }

// Builds the frame callback that the harness runs. The lambda keeps the raw state pointer, so the
// StateBox must outlive the returned Draw, and changes made to the state between frames show in
// the next one. EndChild is called whatever BeginChild returned, because ImGui needs the pair
// balanced even when the child is clipped.
UiHarness::Draw game_card(LauncherState* state) {
    return [state] {
        hdk_current_theme = theme();
        ImGui::BeginChild("area", ImVec2(420.0f, 860.0f), false);
        hdk_page_game(state, theme(), false);
        ImGui::EndChild();
    };
}

// Part of an ImGui child window's full name, which has the form parent/name_id. The slash and the
// trailing underscore let the harness find the child called "game" without knowing its parent or
// the hexadecimal id at the end.
constexpr const char* kGame = "/game_";
// Distance, in setting slots, between the path of one memory card and that of the next. A path is
// text laid over 32-bit slots, so its byte size is divided by four: a 1024-byte path, for
// instance, would take 256 slots. The card tests add this to kSlotCardPath to reach the second
// card.
constexpr int kSlotsPerPath = static_cast<int>(kLauncherPathSize / sizeof(int32_t));

// The picker state every test starts and ends with.
struct PickerReset {
    // Both the failure flag and the built-in browser are globals shared by the whole test program.
    // Resetting on entry guards against what an earlier test left behind. Resetting in the
    // destructor also covers a test that returns early through an ASSERT.
    PickerReset() { reset(); }
    ~PickerReset() { reset(); }
    static void reset() {
        hdk_native_picker_failed = 0;
        hdk_file_browser_reset(&hdk_file_browser);
    }
};

// The first field is the number shown to the player, while selected_disc counts from 0, so index 1
// is the entry numbered 2. The array has static storage, so it outlives the states that are given
// its address.
const DiscEntry kTwoDiscs[] = {{1, nullptr, "/discs/game (Disc 1).cue"}, {2, nullptr, "/discs/game (Disc 2).cue"}};

}  // namespace

// Runs the same card once for a good and once for a wrong ROM, with a new state and harness for
// each, so nothing carries over between the two verdicts.
TEST(GamePage, RomVerdictMarkMessageAndDetails) {
    struct Case {
        int status;
        const char* label;
        // Theme colour slots. The first must occur among the card's drawn colours and the second
        // must not. The two rows swap 13 and 14, so a mark drawn in the opposite verdict's colour
        // fails either way.
        int colour, other;
        bool message;
    };
    const Case cases[] = {
        {kFileVerified, "ROM verified", 13, 14, false},
        {kFileWrong, "Wrong ROM", 14, 13, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PickerReset pickers;
        StateBox state("snes");
        state->has_file = 1;
        state->file_status = c.status;
        state->region_text = "(USA)";
        hdk_copy_text(state->file_name, "Kestrava.sfc");
        hdk_copy_text(state->file_sha256, "ab12");
        if (c.message) hdk_copy_text(state->file_message, "This is a dump of another game.");
        UiHarness ui;
        auto draw = game_card(state.get());
        std::string log = ui.settle(draw);
        EXPECT_TRUE(has_text(log, c.label)) << log;
        EXPECT_TRUE(has_text(log, "| Region | (USA) |")) << log;
        EXPECT_TRUE(has_text(log, "| File | Kestrava.sfc |"));
        EXPECT_TRUE(has_text(log, "[ Browse For ROM ]"));
        EXPECT_TRUE(probe_has_colour(ui.window(kGame), probe_slot_colour(c.colour)));
        EXPECT_FALSE(probe_has_colour(ui.window(kGame), probe_slot_colour(c.other)));
        // The message flag is compared with the result instead of being asserted true, so the
        // verified row checks that the message and the copy button are absent.
        EXPECT_EQ(has_text(log, "This is a dump of another game."), c.message);
        EXPECT_EQ(has_text(log, "Copy details"), c.message);
        // The verified card has no "Copy details" button, so the hover and click below would look
        // for an id that was not drawn.
        if (!c.message) continue;
        std::string hovered = ui.hover(ui.id(kGame, {"Copy details"}), kGame, 0.0f, draw);
        EXPECT_TRUE(has_text(hovered, "Copy this file's checksums and the required ROM")) << hovered;
        // The expected text comes from hdk_rom_details on the same state. The test therefore
        // checks that the button copies exactly that text and leaves its wording open.
        char details[2048];
        hdk_rom_details(state.get(), details, sizeof details);
        ClipboardProbe clipboard;
        ui.click(ui.id(kGame, {"Copy details"}), draw);
        EXPECT_TRUE(clipboard.holds(details)) << details;
    }
}

// Clicks the same button twice: first with the patterns left to the console family, then with
// patterns set on the state. The dialog's recorded command line shows which of the two was used.
TEST(GamePage, BrowseButtonNamesTheDiscAndAsksTheChosenPatterns) {
    PickerReset pickers;
    StateBox state("psx");
    state->media_noun = "Disc";
    state->discs = kTwoDiscs;
    state->disc_count = 2;
    // A zero-based index: 1 picks the second entry of kTwoDiscs, whose number 2 ends up in the
    // button label and in the dialog title.
    state->selected_disc = 1;
    UiHarness ui;
    auto draw = game_card(state.get());
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "[ Browse For Disc 2 ]")) << log;
    EXPECT_TRUE(has_text(log, "Disc Selection"));

    FakeDialog dialog;
    ui.click(ui.id(kGame, {"Browse For Disc 2"}), draw);
    ASSERT_EQ(dialog.choosers(), 1);
    EXPECT_EQ(dialog.last_title(), "Select Disc 2");
    // The arguments are joined with a newline after each, so a searched pattern cannot be matched
    // by the end of one argument running into the start of the next.
    std::string args;
    for (const std::string& arg : dialog.runs.back()) args += arg + "\n";
    EXPECT_TRUE(has_text(args, "*.cue")) << "the family's patterns without an override: " << args;

    // The state's own patterns win when it has one.
    static const char* const kOverride[] = {"*.m3u"};
    state->game_file_patterns = kOverride;
    state->game_file_pattern_count = 1;
    state->game_file_label = "Playlists";
    ui.click(ui.id(kGame, {"Browse For Disc 2"}), draw);
    // The text of the first run must be dropped here. It contains "*.cue", which would make the
    // check that the override replaced the family's patterns fail.
    args.clear();
    for (const std::string& arg : dialog.runs.back()) args += arg + "\n";
    EXPECT_TRUE(has_text(args, "*.m3u")) << args;
    EXPECT_FALSE(has_text(args, "*.cue")) << args;
}

TEST(GamePage, LockedSelectionShowsTheNoteInsteadOfTheChoices) {
    StateBox state("psx");
    state->discs = kTwoDiscs;
    state->disc_count = 2;
    state->selection_locked = 1;
    UiHarness ui;
    std::string log = ui.settle(game_card(state.get()));
    EXPECT_TRUE(has_text(log, "This disc was chosen before the game started. To change it, quit and start again.")) << log;
    // The bare prefix is searched for, so a browse button for any noun or disc number would be
    // caught.
    EXPECT_FALSE(has_text(log, "Browse For"));
    EXPECT_FALSE(has_text(log, "Disc Selection"));
}

TEST(GamePage, BuiltInBrowserWhenTheDesktopPickerFailed) {
    PickerReset pickers;
    StateBox state("snes");
    // Set after PickerReset, whose constructor clears this flag. With the flag up, the card offers
    // the "(built-in)" button, and clicking it opens the global hdk_file_browser.
    hdk_native_picker_failed = 1;
    UiHarness ui;
    auto draw = game_card(state.get());
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "No desktop file picker (zenity/kdialog) found.")) << log;
    ui.click(ui.id(kGame, {"Browse For ROM (built-in)"}), draw);
    // Inspects the global browser directly. No file is picked: it is enough that the browser is
    // open, has the right title and holds a callback for the pick. PickerReset closes it again
    // when the test ends.
    EXPECT_TRUE(hdk_file_browser.is_open);
    EXPECT_STREQ(hdk_file_browser.title, "Select ROM");
    EXPECT_TRUE(static_cast<bool>(hdk_file_browser.on_pick));
}

// Sets up two independent notices at once, the missing BIOS and the patch offer, to show that one
// does not displace the other on the card.
TEST(GamePage, PatchOfferAndMissingBios) {
    StateBox state("psx");
    state->patch_offer_pending = 1;
    state->bios_noun = "PS1 BIOS";
    state->bios_required = 1;
    hdk_copy_text(state->bios_message, "No BIOS found beside the game.");
    UiHarness ui;
    auto draw = game_card(state.get());
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "PS1 BIOS required")) << log;
    EXPECT_TRUE(has_text(log, "No BIOS found beside the game."));
    EXPECT_TRUE(has_text(log, "Select it in Settings > System."));
    EXPECT_TRUE(has_text(log, "MSU-1 patch available"));
    EXPECT_TRUE(has_text(log, "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                              "never modified)?"));
    // The offer is drawn in a child window of its own, so the button is looked up there and not
    // under kGame. Skipping clears the pending flag, and the block disappears because the next
    // frame reads that flag again.
    ui.click(ui.id("/msu1_patch_block_", {"Skip (Play Unpatched)"}), draw);
    EXPECT_EQ(state->patch_offer_pending, 0);
    EXPECT_FALSE(has_text(ui.frame(draw), "MSU-1 patch available"));
}

TEST(DiscVerdict, TextsAndChecklist) {
    struct Case {
        // Copied into has_file. The last row combines no file with a verified verdict, to show
        // that a missing file outranks a verdict still held in the state.
        bool file;
        int verdict;
        const char* text;
    };
    const Case cases[] = {
        {true, kDiscVerified, "Disc verified"},
        {true, kDiscVerifiedWithWarnings, "Disc verified (warnings)"},
        {true, kDiscFailed, "Disc verification failed"},
        {true, kDiscNotRecognized, "Disc not recognized"},
        {false, kDiscVerified, "No disc selected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StateBox state("psx");
        state->has_file = c.file;
        state->disc_verdict = c.verdict;
        // The serial and the good header are set in the row without a file too. That row must
        // still show dashes, which proves that the stored values are hidden and not merely empty.
        hdk_copy_text(state->disc_serial, "SLUS-00001");
        state->disc_header_ok = 1;
        UiHarness ui;
        std::string log = ui.settle([&] { hdk_page_disc(state.get(), theme(), 400.0f); });
        EXPECT_TRUE(has_text(log, c.text)) << log;
        // The bytes E2 80 94 are the UTF-8 form of the em dash that the checklist prints for an
        // unknown value. They are written as escapes, so the expected text does not depend on the
        // encoding of the source file.
        EXPECT_TRUE(has_text(log, c.file ? "| Serial | SLUS-00001 |" : "| Serial | \xE2\x80\x94 |"));
        // No region is set in this test, so the dash is expected with a file as well as without
        // one.
        EXPECT_TRUE(has_text(log, "| Region | \xE2\x80\x94 |"));
        EXPECT_TRUE(has_text(log, c.file ? "| ISO header | OK |" : "| ISO header | \xE2\x80\x94 |"));
        EXPECT_FALSE(has_text(log, "Tracks")) << "only in netplay seat mode";
    }
}

// Covers what seat mode adds to the disc block, then picks a disc through the combo. The same
// state is changed between frames, so the later checks depend on the steps before them.
TEST(DiscVerdict, TracksInSeatModeAndTheDiscCombo) {
    StateBox state("psx");
    state->has_file = 1;
    state->netplay_seat_mode = 1;
    state->discs = kTwoDiscs;
    state->disc_count = 2;
    hdk_copy_text(state->disc_detail, "Track 2 is missing.");
    UiHarness ui;
    auto draw = [&] { hdk_page_disc(state.get(), theme(), 400.0f); };
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "| Tracks | \xE2\x80\x94 |")) << log;
    EXPECT_TRUE(has_text(log, "Track 2 is missing."));
    // Changes the count and the result together, leaving disc_detail filled. The row goes from a
    // dash to 3, and the detail must vanish because the tracks are now good, not because its text
    // was cleared.
    state->disc_track_count = 3;
    state->disc_tracks_ok = 1;
    log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "| Tracks | 3 |")) << log;
    EXPECT_FALSE(has_text(log, "Track 2 is missing.")) << "the detail shows only while the tracks fail";

    // Choosing from a combo takes two clicks: the first opens the popup, the second hits an entry
    // in it. ImGui names the outermost combo popup "##Combo_00". The entry's id starts with its
    // index 1, which is also the selection expected afterwards.
    ui.click(ui.id("Host", {"##disc_selection"}), draw);
    ui.click(ui.id("##Combo_00", {1, "Disc 2"}), draw);
    EXPECT_EQ(hdk_selected_disc(state.get()), 1);
}

// Walks one state through the row's three situations: a BIOS found without a chosen path, none
// found, and a path chosen by the user. The "Clear" button belongs to the last, since there must
// be a stored path to forget.
TEST(BiosRow, AutomaticPathAndClear) {
    StateBox state("psx");
    state->bios_noun = "PS1 BIOS";
    state->bios_ok = 1;
    UiHarness ui;
    auto draw = [&] { hdk_page_bios(state.get(), theme()); };
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "Found automatically")) << log;
    EXPECT_TRUE(has_text(log, "PS1 BIOS OK"));
    EXPECT_FALSE(has_text(log, "Clear")) << "nothing to forget";

    state->bios_ok = 0;
    log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "Not selected"));
    EXPECT_TRUE(has_text(log, "PS1 BIOS required"));

    FakeDialog dialog;
    ui.click(ui.id("Host", {"Select BIOS..."}), draw);
    EXPECT_EQ(dialog.last_title(), "Select PS1 BIOS");

    // Writes the path straight into the settings, where the row reads it on the next frame, so the
    // clearing below does not depend on a dialog answer.
    hdk_copy_text(hdk_setting_text(state.get(), kSlotBiosPath), kLauncherPathSize, "/bios/scph1001.bin");
    log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "/bios/scph1001.bin"));
    std::string hovered = ui.hover(ui.id("Host", {"Clear"}), "Host", 0.0f, draw);
    EXPECT_TRUE(has_text(hovered, "Forget this file and look for PS1 BIOS automatically (beside the game, then in bios/)."));
    ui.click(ui.id("Host", {"Clear"}), draw);
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotBiosPath), "");
}

// Calls the request builders without drawing a frame. The first part checks which start file,
// title and filters a game request carries, the second what the BIOS picker passes to the desktop
// dialog.
TEST(FileRequests, GameFileStartFolderAndBiosFilters) {
    ScratchWorld world("game_requests");
    launcher_write(world.path("chosen.cue"), std::string("x"));
    launcher_write(world.path("hint.cue"), std::string("x"));
    const char* saved = std::getenv(kLauncherDiscHintVariable);
    // The value is copied because the pointer from getenv may become invalid once the variable is
    // changed below. After that the pointer serves only as a flag that tells an unset variable
    // from one set to an empty value.
    std::string saved_hint = saved ? saved : "";

    struct Case {
        const char* name;
        std::string file, hint, start;
    };
    // The rows run from the strongest source to none. An existing selected file beats the hint.
    // The file missing.cue was not written, so the hint is used. A folder in both places counts as
    // neither, and the start stays empty.
    const Case cases[] = {
        {"the selected file", world.path("chosen.cue"), world.path("hint.cue"), world.path("chosen.cue")},
        {"the hint", world.path("missing.cue"), world.path("hint.cue"), world.path("hint.cue")},
        {"a folder is no file", world.dir, world.dir, ""},
        {"nothing", "", "", ""},
    };
    static const char* const kPatterns[] = {"*.cue", "", "*.chd"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateBox state("psx");
        hdk_copy_text(state->file_path, c.file.c_str());
        // An empty hint removes the variable instead of setting it to an empty string, so the last
        // row really tests the unset case.
        if (c.hint.empty())
            unsetenv(kLauncherDiscHintVariable);
        else
            setenv(kLauncherDiscHintVariable, c.hint.c_str(), 1);
        // The pattern count of 3 includes the empty middle entry, and two filters are expected
        // back. With a null second argument the title comes out as "Select game file".
        FilePickerRequest r = hdk_game_file_request(state.get(), nullptr, kPatterns, 3, "Discs", 0);
        EXPECT_EQ(r.start_folder, c.start);
        EXPECT_EQ(r.title, "Select game file");
        EXPECT_EQ(r.filters, (std::vector<std::string>{"*.cue", "*.chd"})) << "empty patterns are dropped";
        EXPECT_EQ(r.filter_description, "Discs");
    }
    // Puts the variable back for later tests in the same process. The loop uses EXPECT checks,
    // which carry on after a failure, so this point is still reached. An ASSERT there would return
    // from the test and leave the variable changed.
    if (saved)
        setenv(kLauncherDiscHintVariable, saved_hint.c_str(), 1);
    else
        unsetenv(kLauncherDiscHintVariable);

    // The BIOS picker: the family's override, else .bin and .rom; a cancel changes nothing.
    StateBox state("psx");
    // No answer is queued, so both picks below end without a file, and the final check finds the
    // BIOS path still empty.
    FakeDialog dialog;
    hdk_bios_file_row(state.get(), nullptr, 0);
    EXPECT_EQ(dialog.last_title(), "Select BIOS file");
    std::string args;
    for (const std::string& arg : dialog.runs.back()) args += arg + " ";
    EXPECT_TRUE(has_text(args, "*.bin") && has_text(args, "*.rom")) << args;
    // The override fully replaces the default patterns instead of adding to them: after it,
    // "*.img" is passed and "*.bin" no longer is. The count of 2 again includes an empty entry.
    static const char* const kBios[] = {"", "*.img"};
    state->bios_file_patterns = kBios;
    state->bios_file_pattern_count = 2;
    hdk_bios_file_row(state.get(), "Pick", 0);
    args.clear();
    for (const std::string& arg : dialog.runs.back()) args += arg + " ";
    EXPECT_TRUE(has_text(args, "*.img") && !has_text(args, "*.bin")) << args;
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotBiosPath), "");
}

TEST(MemoryCardSlot, NameBlocksAndSwitch) {
    StateBox state("psx");
    // This path ends in a separator, so it has no file name and the row falls back to "Memory Card
    // 1". The second path uses backslashes and must still be cut down to "epoch.mcd".
    hdk_copy_text(hdk_setting_text(state.get(), kSlotCardPath), kLauncherPathSize, "/cards/");
    hdk_copy_text(hdk_setting_text(state.get(), kSlotCardPath + kSlotsPerPath), kLauncherPathSize,
                  "C:\\saves\\epoch.mcd");
    state->card_probed[0] = state->card_probed[1] = 1;
    // The block count is the number of set bits. 0x7FFF has its low 15 bits set, giving "15 / 15";
    // 0x0005 has bits 0 and 2 set, giving "2 / 15".
    state->card_blocks[0] = 0x7FFF;
    state->card_blocks[1] = 0x0005;
    state->settings.slot[kSlotCardEnabled] = 1;
    UiHarness ui;
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        auto draw = [&] {
            hdk_current_theme = theme();
            hdk_page_memory_card(state.get(), theme(), slot);
        };
        std::string log = ui.settle(draw);
        EXPECT_TRUE(has_text(log, slot == 0 ? "Memory Card 1" : "epoch.mcd")) << log;
        EXPECT_TRUE(has_text(log, slot == 0 ? "15 / 15" : "2 / 15"));
        // Both cards label their switch "Enabled", so the slot number is part of the id. Card 0
        // was switched on above and goes to 0; card 1 starts off and goes to 1. The two flags sit
        // in neighbouring setting slots.
        ui.click(ui.id("Host", {slot, "Enabled"}), draw);
        EXPECT_EQ(state->settings.slot[kSlotCardEnabled + slot], slot == 0 ? 0 : 1);
    }
}

// "Browse" takes an existing image for the slot; "New" creates a blank one.
TEST(MemoryCardSlot, BrowseTakesAnImageNewCreatesOne) {
    ScratchWorld world("memory_card_page");
    // Filled with a byte that does not form the "MC" start of a formatted card, so if browsing
    // formatted the image, the comparison below would show it.
    launcher_write(world.path("old.mcd"), std::string(kMemcardImageSize, '\x11'));
    StateBox state("psx");
    UiHarness ui;
    // Uses the second slot, so the test also covers the offset to that card's path.
    auto draw = [&] { hdk_page_memory_card(state.get(), theme(), 1); };
    ui.settle(draw);
    FakeDialog dialog;
    dialog.answer(world.path("old.mcd"));
    ui.click(ui.id("Host", {1, "Browse"}), draw);
    EXPECT_EQ(dialog.last_title(), "Select memory card image");
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotCardPath + kSlotsPerPath), world.path("old.mcd").c_str());
    EXPECT_EQ(launcher_read(world.path("old.mcd")), std::string(kMemcardImageSize, '\x11')) << "left as it was";

    // This file does not exist yet. Answering with its name makes "New" create it at the full
    // image size and store its path in place of the old one.
    dialog.answer(world.path("new.mcd"));
    ui.click(ui.id("Host", {1, "New"}), draw);
    EXPECT_EQ(dialog.last_title(), "Create new memory card");
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotCardPath + kSlotsPerPath), world.path("new.mcd").c_str());
    std::string image = launcher_read(world.path("new.mcd"));
    // The size is an ASSERT because the next line takes the first two bytes, which needs an image
    // that was really written.
    ASSERT_EQ(image.size(), kMemcardImageSize);
    EXPECT_EQ(image.substr(0, 2), "MC");
}
