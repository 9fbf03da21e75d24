// The save editor, the solar-sensor page and the system page in headless frames.
// Passwords, imports and clears go through the save tools onto files in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/launcher_state.h"
#include "launcher/page_saves.h"
#include "launcher/page_shell.h"
#include "launcher/save_tools.h"
#include "launcher/support/fake_dialog.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/page_probe.h"
#include "launcher/support/ui_harness.h"

namespace {

const LauncherTheme* theme() { return hdk_default_theme(); }

// The returned closure copies the state pointer, not the state, so the StateBox has to outlive
// every frame drawn with it. The theme global is set again in each frame before the page runs. The
// width argument fixes the room a page's rows get, which is how the tests force a name to be cut.
UiHarness::Draw in_width(float width, void (*page)(LauncherState*, const LauncherTheme*), LauncherState* state) {
    return [=] {
        hdk_current_theme = theme();
        ImGui::BeginChild("area", ImVec2(width, 600.0f), false);
        page(state, theme());
        ImGui::EndChild();
    };
}

// ImGui names a child window after its parent, then a slash, the given name, an underscore and a
// hash. This is the part of the "area" child's name that does not depend on the hash.
constexpr const char* kArea = "/area_";

// The pages' edit state lives outside LauncherState, so a new StateBox does not clear it.
// Resetting in both the constructor and the destructor keeps one test's open editor out of the
// next, also when a test returns early.
struct EditReset {
    EditReset() { hdk_saves_pages_reset(); }
    ~EditReset() { hdk_saves_pages_reset(); }
};

}  // namespace

TEST(SaveEditor, RowsFollowThePasswordPathsAndTheBatteryFlag) {
    struct Case {
        const char* name;
        bool password, battery, password_row, save_row;
    };
    // The save row is expected when there is a battery save or no password at all. Only "password,
    // no battery" drops it: password true and battery false give a password row alone.
    const Case cases[] = {
        {"no password paths", false, false, false, true},
        {"no password paths, battery", false, true, false, true},
        {"password, no battery", true, false, true, false},
        {"password and battery", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditReset edits;
        StateBox state("snes");
        // A path alone is enough to bring up the password row. No password text is set, so the row
        // reads "(Not set)".
        state->password_text_path = c.password ? "/saves/password.txt" : nullptr;
        state->has_battery_save = c.battery;
        UiHarness ui;
        std::string log = ui.settle(in_width(500.0f, hdk_page_save_editor, state.get()));
        EXPECT_EQ(has_text(log, "Password (Not set)"), c.password_row) << log;
        EXPECT_EQ(has_text(log, "Save no save yet"), c.save_row);
    }
}

TEST(SaveEditor, PasswordEditingWritesThroughTheSaveTools) {
    EditReset edits;
    ScratchWorld world("save_editor_password");
    StateBox state("snes");
    // The state keeps the bare pointer from c_str(), so this string must stay alive and unchanged
    // while the page is drawn.
    std::string save_path = world.path("game.srm");
    state->password_save_path = save_path.c_str();
    state->password_save_label = "Continue code";
    UiHarness ui;
    auto draw = in_width(500.0f, hdk_page_save_editor, state.get());
    EXPECT_TRUE(has_text(ui.settle(draw), "Continue code (Not set) [ Edit ]"));
    // The input field and its "Save" button belong to editing mode, so "Edit" has to be clicked
    // before either is looked up.
    ui.click(ui.id(kArea, {"Edit"}), draw);
    ui.type_into(ui.id(kArea, {"##pwedit"}), "1234-5678-1234", draw);
    ui.click(ui.id(kArea, {"Save"}), draw);
    EXPECT_STREQ(state->password_text, "1234-5678-1234");
    EXPECT_TRUE(has_text(ui.frame(draw), "Continue code 1234-5678-1234 [ Edit ]"));

    // A refused password (digits are 1 to 8) changes nothing and still ends editing.
    ui.click(ui.id(kArea, {"Edit"}), draw);
    ui.type_into(ui.id(kArea, {"##pwedit"}), "9", draw);
    ui.click(ui.id(kArea, {"Save"}), draw);
    EXPECT_STREQ(state->password_text, "1234-5678-1234");
    // "Cancel" is on the page only during editing, so its absence shows that the refused code
    // closed the editor too.
    EXPECT_FALSE(has_text(ui.frame(draw), "Cancel"));
}

TEST(SaveEditor, SaveRowNameImportAndClear) {
    EditReset edits;
    ScratchWorld world("save_editor_row");
    std::string save = world.path("a_rather_long_battery_save_name_for_this_game.srm");
    // The two saves have the same size but different fill bytes, so the content alone tells after
    // the import which file is in place.
    launcher_write(save, std::string(8192, '\x5A'));
    launcher_write(world.path("other.srm"), std::string(8192, '\x33'));
    StateBox state("snes");
    state->has_battery_save = 1;
    state->save_path = save.c_str();
    UiHarness ui;
    // At 900 pixels the whole name fits beside both buttons. The same closure is used again for
    // the clicks below, after the narrow layouts.
    auto draw = in_width(900.0f, hdk_page_save_editor, state.get());
    EXPECT_TRUE(has_text(ui.settle(draw), "Save a_rather_long_battery_save_name_for_this_game.srm [ Import ] [ Clear ]"));

    // Narrow rows cut the name at its end; too narrow for a byte leaves the ellipsis.
    std::string narrow = ui.settle(in_width(330.0f, hdk_page_save_editor, state.get()));
    std::string line = log_line_with(narrow, "Save ");
    EXPECT_TRUE(has_text(line, "Save a_rather")) << line;
    // The three bytes are the UTF-8 form of the ellipsis. Finding it right before "[ Import ]"
    // shows that the name was cut at its end and that the button kept its place.
    EXPECT_TRUE(has_text(line, "\xE2\x80\xA6 [ Import ]")) << line;
    EXPECT_TRUE(has_text(ui.settle(in_width(276.0f, hdk_page_save_editor, state.get())), "Save \xE2\x80\xA6 [ Import ]"));

    FakeDialog dialog;
    // The answer must be queued before the click, because the import asks for its file while
    // handling that click.
    dialog.answer(world.path("other.srm"));
    ui.click(ui.id(kArea, {"Import"}), draw);
    EXPECT_EQ(dialog.last_title(), "Import SRAM save");
    EXPECT_EQ(launcher_read(save), std::string(8192, '\x33'));
    ui.click(ui.id(kArea, {"Clear"}), draw);
    EXPECT_FALSE(launcher_exists(save));
    EXPECT_TRUE(has_text(ui.frame(draw), "Save no save yet"));
    // Without a save "Clear" is disabled: a click does nothing.
    launcher_write(save + ".bak", std::string("kept"));
    ui.mouse_click(ui.id(kArea, {"Clear"}), kArea, draw);
    // The save is already gone, so its absence would prove nothing about this click. The backup
    // with known text is checked instead.
    EXPECT_EQ(launcher_read(save + ".bak"), "kept");
}

TEST(SolarPage, FixedLevelAndLiveLocation) {
    EditReset edits;
    StateBox state("gba");
    state->solar_available = 1;
    state->settings.slot[kSlotSolarFullSun] = 0;
    UiHarness ui;
    auto draw = in_width(600.0f, hdk_page_solar, state.get());
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "SOLAR SENSOR")) << log;
    // The escaped bytes are a check mark, which the page adds to the label of the chosen source.
    EXPECT_TRUE(has_text(log, "Light source [ Live \xE2\x9C\x93 ] [ Fixed ]"));
    EXPECT_TRUE(has_text(log, "Postal code (not set \xE2\x80\x94 sensor stays dark) [ Edit ]"));
    // Both rows have an "Edit" button in one window. ImGui hides what follows "##" but hashes it
    // into the ID, which keeps the two apart; either spelling in the log is accepted.
    EXPECT_TRUE(has_text(log, "Country us [ Edit##cc ]") || has_text(log, "Country us [ Edit ]"));
    EXPECT_TRUE(has_text(log, "900 W/m\xC2\xB2")) << "a full-sun value below 1 shows 900";

    // Enter stores the trimmed code and leaves editing in that frame.
    ui.click(ui.id(kArea, {"Edit"}), draw);
    // The blanks on both sides are there to be trimmed: " 10115 " must be stored as "10115".
    ui.type_into(ui.id(kArea, {"##solarzip"}), " 10115 ", draw);
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotSolarZip), "10115");
    log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "Postal code 10115 [ Edit ]")) << log;
    ui.click(ui.id(kArea, {"Edit##cc"}), draw);
    ui.type_into(ui.id(kArea, {"##solarcc"}), "de", draw);
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotSolarCountry), "de");

    ui.click(ui.id(kArea, {"Fixed"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotSolarManual], 1);
    log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "[ Fixed \xE2\x9C\x93 ]"));
    EXPECT_TRUE(has_text(log, "0 / 8")) << log;
    EXPECT_FALSE(has_text(log, "Postal code")) << "the location rows hide at once";
    // ImGui derives a button's ID from its label, so once chosen the button must be looked up with
    // the check mark in its name.
    std::string tip = ui.hover(ui.id(kArea, {"Fixed \xE2\x9C\x93"}), kArea, 0.0f, draw);
    EXPECT_TRUE(has_text(tip, "Hold a chosen level. Makes no network request."));
}

TEST(SystemPage, BiosChoices) {
    StateBox psx("psx");
    UiHarness ui;
    auto draw = in_width(600.0f, hdk_page_system, psx.get());
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "SYSTEM")) << log;
    EXPECT_TRUE(has_text(log, "BIOS built-in BIOS [ Browse ]"));
    EXPECT_TRUE(probe_has_colour(ui.window(kArea), probe_slot_colour(12)));
    std::string tip = ui.hover(ui.id(kArea, {"Use built-in BIOS"}), kArea, 0.0f, draw);
    EXPECT_TRUE(has_text(tip, "built-in BIOS is already selected.")) << "the tooltip shows while disabled";

    // Writing a path straight into the setting's buffer makes the built-in choice available, so
    // the same button now shows its other tooltip.
    hdk_copy_text(hdk_setting_text(psx.get(), kSlotBiosPath), kLauncherPathSize, "/bios/scph5501.bin");
    tip = ui.hover(ui.id(kArea, {"Use built-in BIOS"}), kArea, 0.0f, draw);
    EXPECT_TRUE(has_text(tip, "Switch to bundled built-in BIOS (no rebuild)."));
    ui.mouse_away();
    ui.click(ui.id(kArea, {"Use built-in BIOS"}), draw);
    EXPECT_STREQ(hdk_setting_text(psx.get(), kSlotBiosPath), "");

    // The FMV job button waits for a disc and for a running job.
    int job = 0;
    // The local int only provides an address for the job pointer. The test never reads a value
    // through it.
    psx->fmv_optimize_job = &job;
    tip = ui.hover(ui.id(kArea, {"Optimize FMV Playback"}), kArea, 0.0f, draw);
    EXPECT_TRUE(has_text(tip, "Select a disc image first.")) << tip;
    // The button's conditions are met one at a time: without a file it asks for a disc, with a
    // file and busy set it reports the running job, and with busy back at 0 the click goes
    // through.
    psx->has_file = 1;
    hdk_copy_text(psx->file_path, "/discs/game.cue");
    hdk_copy_text(psx->file_size_text, "650 MB");
    psx->busy = 1;
    tip = ui.hover(ui.id(kArea, {"Optimize FMV Playback"}), kArea, 0.0f, draw);
    EXPECT_TRUE(has_text(tip, "A build job is already running."));
    psx->busy = 0;
    ui.mouse_away();
    ui.click(ui.id(kArea, {"Optimize FMV Playback"}), draw);
    // The click leaves a request flag in the state, and that flag is what the test can observe.
    EXPECT_EQ(psx->fmv_optimize_requested, 1);

    StateBox gba("gba");
    // The same harness now draws another state, so lookups in the "area" window refer to the GBA
    // page from the next frame on.
    auto gba_draw = in_width(600.0f, hdk_page_system, gba.get());
    EXPECT_TRUE(has_text(ui.settle(gba_draw), "BIOS Retail GBA BIOS required [ Browse ]"));
    FakeDialog dialog;
    dialog.answer("/bios/gba_bios.bin");
    ui.click(ui.id(kArea, {"Browse"}), gba_draw);
    EXPECT_EQ(dialog.last_title(), "Select Game Boy Advance BIOS (gba_bios.bin)");
    EXPECT_TRUE(has_text(ui.frame(gba_draw), "[ Clear ]"));

    // A family with a BIOS noun shows only the BIOS row.
    StateBox noun("psx");
    noun->bios_noun = "PS1 BIOS";
    log = ui.settle(in_width(600.0f, hdk_page_system, noun.get()));
    EXPECT_TRUE(has_text(log, "[ Select BIOS... ]")) << log;
    // This state is also "psx", the family that showed the button above, so the noun alone
    // accounts for the difference.
    EXPECT_FALSE(has_text(log, "Use built-in BIOS"));
}
