// The audio, hotkey, fast-forward and shortcut pages in headless frames: their rows and
// controls, volume steps, column layout and the gamepad binding texts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/file_picker.h"
#include "launcher/launcher_state.h"
#include "launcher/options.h"
#include "launcher/page_audio.h"
#include "launcher/page_shell.h"
#include "launcher/page_shortcuts.h"
#include "launcher/page_bindings.h"
#include "launcher/page_controller.h"
#include "launcher/support/fake_dialog.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/ui_harness.h"

namespace {

// The default theme stands in for a user's choice, so the texts and layout checked below don't
// depend on any stored setting.
const LauncherTheme* theme() { return hdk_default_theme(); }

// Wraps a page in a child window of fixed width and 860 high, because the pages lay themselves out
// from the room they are given. The page function is copied into the returned closure, so the
// result may outlive this call. What the page itself captures by reference must still be alive
// whenever a frame is drawn.
UiHarness::Draw in_region(float width, std::function<void()> page) {
    return [width, page] {
        ImGui::BeginChild("area", ImVec2(width, 860.0f), false);
        page();
        ImGui::EndChild();
    };
}

// Captures the raw state pointer, so a change a test makes to the state shows in the next frame
// without building a new draw function. The StateBox behind it has to outlive every frame drawn
// with the result.
UiHarness::Draw audio_card(LauncherState* state) {
    return in_region(700.0f, [state] { hdk_section_audio_draw(state, theme()); });
}

// ImGui names a child window after its parent, a slash, the child's own name, an underscore and a
// hash. These fragments pick out the window without knowing the hash. The second one matches the
// child that in_region opens, so the two names must change together.
constexpr const char* kAudio = "/audio_";
constexpr const char* kArea = "/area_";

}  // namespace

// Comparing a whole log line checks the row's label, value and buttons in one go. The volume of 98
// is shown as it is stored, not rounded to a step.
TEST(AudioPage, RowsOfAPlainState) {
    StateBox state("snes");
    state->settings.slot[kSlotSampleRate] = 48000;
    state->settings.slot[kSlotVolume] = 98;
    UiHarness ui;
    std::string log = ui.settle(audio_card(state.get()));
    EXPECT_TRUE(has_text(log, "AUDIO")) << log;
    EXPECT_EQ(log_line_with(log, "Sample rate"), "Sample rate [ 48000 Hz ]");
    EXPECT_EQ(log_line_with(log, "Volume"), "Volume [ - ] 98% [ + ]");
    // These rows depend on state fields that the test leaves untouched.
    // OptionalRowsAndTheirControls sets those fields and expects the same rows to appear.
    for (const char* absent : {"Output device", "High-quality SPU", "MSU-1", "LOCALIZATION"})
        EXPECT_FALSE(has_text(log, absent)) << absent;

    // The descriptor is copied before it is changed, so the one the fixture supplied stays as it
    // was. The state then points at this local, which must live until the last frame is drawn.
    PlatformDesc fixed = *state->platform;
    fixed.sample_rate_fixed = 1;
    state->platform = &fixed;
    EXPECT_FALSE(has_text(ui.settle(audio_card(state.get())), "Sample rate")) << "a family with a fixed rate";
}

// "+" and "-" ask for steps of 5; the option operation clamps.
TEST(AudioPage, VolumeSteps) {
    StateBox state("snes");
    state->settings.slot[kSlotVolume] = 98;
    UiHarness ui;
    auto draw = audio_card(state.get());
    ui.settle(draw);
    // From 98 a step up would give 103, which is held to 100. The two steps down then start from
    // 100, not 103, and give 95 and 90.
    ui.click(ui.id(kAudio, {"vol", "+"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotVolume], 100);
    ui.click(ui.id(kAudio, {"vol", "-"}), draw);
    ui.click(ui.id(kAudio, {"vol", "-"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotVolume], 90);
    EXPECT_EQ(log_line_with(ui.frame(draw), "Volume"), "Volume [ - ] 90% [ + ]");
    // The hover time passed is 0, so the help text has to show at once.
    std::string hovered = ui.hover(ui.id(kAudio, {"vol", "+"}), kAudio, 0.0f, draw);
    EXPECT_TRUE(has_text(hovered, "Adjust the game's output volume.")) << "no delay";
}

// Turns on the rows that the plain state hides: a device list, the SPU option, the MSU-1 flag and
// a language list. It then works each control and reads the result back from the settings. The
// later steps build on the earlier ones, so their order matters.
TEST(AudioPage, OptionalRowsAndTheirControls) {
    // The state keeps a pointer to this array and not a copy, so the array is static. The empty
    // name in the middle still counts towards the three devices but must not become an entry in
    // the list.
    static const char* const kDevices[] = {"Speakers", "", "Headphones"};
    static const char* const kLanguages[] = {"English", "Deutsch"};
    StateBox state("snes");
    state->output_device_names = kDevices;
    state->output_device_count = 3;
    state->hq_spu_option = 1;
    state->msu1_available = 1;
    state->msu1_help = "Needs the game's MSU-1 pack.";
    state->language_labels = kLanguages;
    state->language_count = 2;
    UiHarness ui;
    auto draw = audio_card(state.get());
    std::string log = ui.settle(draw);
    // In the log a combo is written in braces and a button in square brackets, so this also tells
    // the two kinds of control apart. Nothing has been stored yet, hence the default entry.
    EXPECT_EQ(log_line_with(log, "Output device"), "Output device { (system default) }") << log;
    EXPECT_EQ(log_line_with(log, "High-quality SPU"), "High-quality SPU [ ]");
    EXPECT_EQ(log_line_with(log, "MSU-1"), "[ ] Enable MSU-1 music (?) (not set) [ Browse ]");
    EXPECT_LT(log.find("LOCALIZATION"), log.find("Language [ English ]")) << log;

    ui.click(ui.id(kAudio, {"##audiodev"}), draw);
    std::string popup = ui.frame(draw);
    // The closed combo shows the same default text as its preview, so the search runs from the end
    // to land on the popup's first entry. Everything after it must be exactly the list, with no
    // blank line for the empty name.
    EXPECT_EQ(popup.substr(popup.rfind("(system default)")), "(system default)\nSpeakers\nHeadphones\n")
        << "empty device names are left out";
    // ImGui calls the first-level combo popup by this window name. A device entry has a number
    // ahead of its label in the id path, while the default entry further down is found by its
    // label alone.
    ui.click(ui.id("##Combo_00", {2, "Headphones"}), draw);
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotAudioDevice), "Headphones");
    ui.click(ui.id(kAudio, {"##audiodev"}), draw);
    ui.click(ui.id("##Combo_00", {"(system default)"}), draw);
    // Choosing the default entry stores an empty text, not the label shown in the list.
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotAudioDevice), "");

    ui.click(ui.id(kAudio, {"##spuhq"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotHqSpu], 1);
    ui.click(ui.id(kAudio, {"Enable MSU-1 music"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotMsu1Music], 1);
    // The language control is a button labelled with the current language. One click moves from
    // index 0 to 1, and from then on the button has another label and so another id.
    ui.click(ui.id(kAudio, {"English"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotLanguage], 1);

    // "Browse" asks for a folder and stores the pick.
    FakeDialog dialog;
    // The answer has to be in place before the click, because the click is what runs the dialog.
    dialog.answer("/music/pack");
    ui.click(ui.id(kAudio, {"Browse"}), draw);
    EXPECT_EQ(dialog.last_title(), "Select MSU-1 music folder");
    // The third argument of the first recorded run shows that a folder was asked for and not a
    // file.
    EXPECT_EQ(dialog.runs.at(0).at(2), "--directory");
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotMsu1Folder), "/music/pack");
    // The box reads as ticked because of the click on the checkbox earlier, and the chosen path
    // has replaced the text for a folder that isn't set.
    EXPECT_EQ(log_line_with(ui.frame(draw), "MSU-1"), "[x] Enable MSU-1 music (?) /music/pack [ Browse ]");
}

TEST(HotkeyPage, ColumnsFollowTheWidth) {
    StateBox state("snes");
    UiHarness ui;
    // Pairs a region width with the number of hotkey cells expected side by side. The widths of
    // 840 and 1200 both expect 3, so the count stops growing there.
    struct Case {
        float width;
        size_t per_line;
    };
    for (const Case& c : {Case{559.0f, 1}, Case{600.0f, 2}, Case{840.0f, 3}, Case{1200.0f, 3}}) {
        auto draw = in_region(c.width, [&] { hdk_page_hotkeys(state.get(), theme()); });
        std::string log = ui.settle(draw);
        std::string line = log_line_with(log, "Fullscreen");
        size_t buttons = 0;
        // Nothing is bound in a fresh state, so each cell on the line holds one such text and
        // counting them counts the columns. The search resumes one character past the last hit.
        for (size_t at = line.find("(unbound)"); at != std::string::npos; at = line.find("(unbound)", at + 1)) ++buttons;
        EXPECT_EQ(buttons, c.per_line) << c.width << ": " << line;
    }
}

TEST(HotkeyPage, ActionsOfTheMaskAndCaptures) {
    StateBox state("snes");
    UiHarness ui;
    auto draw = in_region(600.0f, [&] { hdk_page_hotkeys(state.get(), theme()); });
    // The SNES family's mask lacks the launcher key and the solar keys until the state offers them.
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "HOTKEYS"));
    for (const char* shown : {"Save states menu", "Rewind", "Toggle renderer"}) EXPECT_TRUE(has_text(log, shown)) << shown;
    for (const char* absent : {"Open launcher", "Solar level up", "Fast-forward toggle"})
        EXPECT_FALSE(has_text(log, absent)) << absent;
    state->launcher_hotkey_available = 1;
    state->solar_available = 1;
    log = ui.settle(draw);
    for (const char* shown : {"Open launcher", "Solar level up", "Solar level down", "Resume live solar"})
        EXPECT_TRUE(has_text(log, shown)) << shown;

    // Bit n of the mask stands for action n, so clearing bit 15 must take away the save states row
    // and nothing else needs to change. As above, a copy is edited and must outlive the drawing.
    PlatformDesc without_menu = *state->platform;
    without_menu.hotkey_mask &= ~(1u << 15);
    state->platform = &without_menu;
    EXPECT_FALSE(has_text(ui.settle(draw), "Save states menu"));
    state->platform = nullptr;
    // 2047 is bits 0 to 10. Bits 11, 12, 13 and 16 are the four actions that the two flags set
    // above have added, and they still count when there is no descriptor.
    EXPECT_EQ(hdk_hotkey_page_mask(state.get()), 2047u | 1u << 11 | 1u << 12 | 1u << 13 | 1u << 16)
        << "without a descriptor: actions 0 to 10";

    // The cell's text is part of its button's id, so a known text is written first and then used
    // to find the button. The 2 in the id path is the action index, which the capture must report
    // as its target.
    hdk_copy_text(state->hotkey_text[2], "P");
    ui.settle(draw);
    ui.click(ui.id(kArea, {"hk", 2, "P"}), draw);
    EXPECT_EQ(state->capture_hotkey, 1);
    EXPECT_EQ(state->capture_hotkey_target, 2);
    log = ui.frame(draw);
    // The outer brackets are the log's mark for a button and the inner ones belong to the label.
    // With the bracket straight after the word, the dimmed row can't match by accident.
    EXPECT_TRUE(has_text(log, "Pause [ [ press... ] ]")) << log;
    EXPECT_TRUE(has_text(log, "Pause (dimmed) [ (unbound) ]")) << "only the captured action listens";
}

TEST(FastForward, SliderFieldPresetsAndMode) {
    StateBox state("snes");
    // The setting holds the speed multiplied by the unit. With a unit of 10, a stored 20 reads as
    // 2.0x and the limits of 10 and 50 mean 1.0x and 5.0x.
    state->fast_forward_unit = 10;
    state->fast_forward_min = 10;
    state->fast_forward_max = 50;
    state->settings.slot[kSlotFastForwardSpeed] = 20;
    UiHarness ui;
    auto draw = [&] { hdk_page_fast_forward(state.get()); };
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "FAST FORWARD")) << log;
    EXPECT_TRUE(has_text(log, "{ 2.0x }")) << log;

    // The field's id doesn't contain its value, so it can be looked up once and used for all the
    // typed entries. This page is drawn without a child region, which is why the lookup names the
    // host window.
    const ImGuiID speed = ui.id("Host", {"Speed"});
    // Typed text is multiplied by the unit, rounded and then held to the limits. So 9.0 gives 90
    // and ends at 50, 0.25 gives 2.5 and ends at 10, and 3.25 gives 32.5 and is stored as 33.
    ui.type_into(speed, "9.0", draw);
    EXPECT_EQ(state->settings.slot[kSlotFastForwardSpeed], 50) << "a typed speed is held to the maximum";
    ui.type_into(speed, "0.25", draw);
    EXPECT_EQ(state->settings.slot[kSlotFastForwardSpeed], 10) << "and to the minimum";
    ui.type_into(speed, "3.25", draw);
    EXPECT_EQ(state->settings.slot[kSlotFastForwardSpeed], 33) << "to the nearest step, halves away from zero";
    ui.type_into(speed, "e", draw);
    EXPECT_EQ(state->settings.slot[kSlotFastForwardSpeed], 33) << "not a number: unchanged";

    state->fast_forward_max = 40;
    // With the maximum lowered to 40, the 5x preset still stores 5 times 10.
    ui.click(ui.id("Host", {"5x"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotFastForwardSpeed], 50) << "presets are not held to the maximum";
    ui.click(ui.id("Host", {"2x"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotFastForwardSpeed], 20);

    EXPECT_TRUE(has_text(log_line_with(ui.frame(draw), "Shortcut mode"), "{ Hold }"));
    ui.click(ui.id("Host", {"Shortcut mode"}), draw);
    ui.click(ui.id("##Combo_00", {1, "Toggle"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotFastForwardMode], 1);

    state->fast_forward_unit = 1;
    EXPECT_FALSE(has_text(ui.settle(draw), "FAST FORWARD")) << "no block below a unit of 2";
}

namespace {

const char* const kShortcuts[] = {"Rewind", "Quick save", "Quick load"};

// Owns a state with three named shortcuts and a mix of bindings. A pad code of 0 is unbound, a
// single button is stored as its number plus 1, and a chord is 1000 plus a bit for each button.
// The second shortcut has 1000 + 16 + 512 = 1528, which is buttons 4 and 9. The third has no
// binding at all.
struct ShortcutState {
    explicit ShortcutState(const char* family) : box(family) {
        box->shortcut_names = kShortcuts;
        box->shortcut_count = 3;
        box->settings.slot[kSlotShortcutKeys + 0] = SDL_SCANCODE_F8;
        box->settings.slot[kSlotShortcutPads + 0] = 1;                       // button 0
        box->settings.slot[kSlotShortcutPads + 1] = 1000 + (1 << 4 | 1 << 9);  // a chord
    }
    LauncherState* get() { return box.get(); }
    StateBox box;
};

}  // namespace

TEST(ShortcutPage, TableOfKeysAndPads) {
    ShortcutState state("snes");
    UiHarness ui;
    auto draw = in_region(900.0f, [&] { hdk_page_shortcuts(state.get(), theme()); });
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "HOST SHORTCUTS (keyboard and controller)")) << log;
    EXPECT_TRUE(has_text(log, "| Action | Keyboard | Controller |")) << log;
    // The name of button 0 is asked for at run time, while the names for buttons 4 and 9 are
    // pinned down because the chord's text below is spelled out with them.
    std::string a = hdk_gamepad_button_name(0), back = hdk_gamepad_button_name(4), l1 = hdk_gamepad_button_name(9);
    EXPECT_EQ(back, "select");
    EXPECT_EQ(l1, "l1");
    EXPECT_EQ(log_line_with(log, "Rewind"), "| Rewind | [ F8 ] | [ " + a + " ] |");
    EXPECT_EQ(log_line_with(log, "Quick save"), "| Quick save | [ (unbound) ] | [ select + l1 ] |");
    EXPECT_EQ(log_line_with(log, "Quick load"), "| Quick load | [ (unbound) ] | [ (unbound) ] |");

    // The id path runs from the table through the row and the column kind to the label on the
    // button. The label has to be the text currently shown.
    ui.click(ui.id(kArea, {"controller_assist_binds", 1, "pad", "select + l1"}), draw);
    EXPECT_TRUE(state.get()->capture_active && state.get()->capture_shortcut);
    EXPECT_EQ(state.get()->capture_target, 1);
    EXPECT_EQ(state.get()->capture_pad, 1);
    log = ui.frame(draw);
    EXPECT_EQ(log_line_with(log, "Quick save"), "| Quick save | [ (unbound) ] | [ [ button... ] ] |");
    EXPECT_TRUE(has_text(log, "Listening... (Esc cancels, Backspace unbinds)"));
    // This click comes while the pad capture is still running. The capture moves over to the new
    // cell instead of having to be cancelled first.
    ui.click(ui.id(kArea, {"controller_assist_binds", 0, "key", "F8"}), draw);
    EXPECT_EQ(state.get()->capture_pad, 0);
    EXPECT_EQ(log_line_with(ui.frame(draw), "Rewind"), "| Rewind | [ [ key... ] ] | [ " + a + " ] |");

    state.get()->assist_shortcuts = 1;
    EXPECT_TRUE(has_text(ui.frame(draw), "ASSIST SHORTCUTS (global; requires Assist Tools)"));
}

// On psx the controller column needs player 1 on a connected gamepad; single buttons read
// "select + ..." and the hint explains why.
TEST(ShortcutPage, PsxControllerColumn) {
    ShortcutState state("psx");
    UiHarness ui;
    auto draw = in_region(900.0f, [&] { hdk_page_shortcuts(state.get(), theme()); });
    // The list of connected pads is global and shared by the tests in this program, so it is
    // emptied here and again near the end.
    hdk_connected_pads = {};

    std::string log = ui.settle(draw);
    EXPECT_FALSE(hdk_shortcut_pad_check(state.get()));
    EXPECT_FALSE(has_text(log, "| Controller |"));
    EXPECT_TRUE(has_text(log, "| Action | Keyboard |")) << log;
    EXPECT_TRUE(has_text(log, "Controller shortcuts hidden: set Player 1's input source to a gamepad.")) << log;

    // Source 2 is a gamepad. The player is tied to instance 7 while the list is still empty, which
    // changes the hint from a missing input source to a missing connection. Adding a pad with
    // instance 7 then satisfies the check.
    state.get()->settings.slot[kSlotInputSource] = 2;
    state.get()->player_gamepad_index[0] = 7;
    log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "Controller shortcuts hidden: Player 1's gamepad is not connected.")) << log;

    hdk_connected_pads.count = 1;
    hdk_connected_pads.pads[0].instance_id = 7;
    log = ui.settle(draw);
    EXPECT_TRUE(hdk_shortcut_pad_check(state.get()));
    std::string a = hdk_gamepad_button_name(0);
    EXPECT_EQ(log_line_with(log, "Rewind"), "| Rewind | [ F8 ] | [ select + " + a + " ] |");
    EXPECT_EQ(log_line_with(log, "Quick save"), "| Quick save | [ (unbound) ] | [ select + l1 ] |") << "a chord as it is";
    EXPECT_TRUE(has_text(log, "Single-button shortcuts fire with Select held")) << log;

    // The device id text finds the pad as well.
    hdk_connected_pads.pads[0] = ConnectedPad{};
    // The setting comes back as a plain pointer, so the size has to be passed. For the pad's own
    // array below, it is left out.
    hdk_copy_text(hdk_setting_text(state.get(), kSlotGamepadDeviceId), kLauncherDeviceIdSize, "03000000abcd");
    EXPECT_FALSE(hdk_shortcut_pad_check(state.get()));
    hdk_copy_text(hdk_connected_pads.pads[0].device_id, "03000000abcd");
    EXPECT_TRUE(hdk_shortcut_pad_check(state.get()));
    hdk_connected_pads = {};
    // Without a state the check passes even though the pad list has just been emptied.
    EXPECT_TRUE(hdk_shortcut_pad_check(nullptr));
}

// Codes of 0 or less are unbound, and 1 to 99 are a button number plus 1. From 100 on, twice the
// axis number is added, plus 1 for the positive direction, so axis 1 is 102 for minus and 103 for
// plus. From 1000 on, the rest is a button mask: 1003 is buttons 0 and 1, and 1000 alone has no
// buttons and counts as unbound.
TEST(GamepadBindingText, CodesTable) {
    struct Case {
        int code;
        std::string text;
    };
    std::string a = hdk_gamepad_button_name(0), b = hdk_gamepad_button_name(1);
    const Case cases[] = {
        {0, "(unbound)"},
        {-3, "(unbound)"},
        {1, a},
        {5, "select"},                              // button 4, renamed
        {8, "l3"},
        {100 + 2 * SDL_CONTROLLER_AXIS_LEFTY + 1, std::string(SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_LEFTY)) + "+"},
        {100 + 2 * SDL_CONTROLLER_AXIS_LEFTY, std::string(SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_LEFTY)) + "-"},
        {999, "axis+"},                             // an axis SDL has no name for
        {1000, "(unbound)"},
        {1000 + 3, a + " + " + b},
        {98, "button"},                             // a button SDL has no name for
    };
    for (const Case& c : cases) {
        char out[96];
        hdk_gamepad_binding_label(c.code, out, sizeof out);
        EXPECT_EQ(std::string(out), c.text) << c.code;
    }
    // Four bytes hold three characters and the terminator, so the label is cut short but still
    // ends properly.
    char small[4];
    hdk_gamepad_binding_label(0, small, sizeof small);
    EXPECT_STREQ(small, "(un");
}
