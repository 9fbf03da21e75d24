// The binding editor: its three forms, the captures its cells start, Auto Map, and a capture
// completed the way the launcher's event handling completes one (the key through the family's
// key file, the pad button through the pad_binds store).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/binding_bridge.h"
#include "launcher/console_profile.h"
#include "launcher/launcher_state.h"
#include "launcher/pad_binds.h"
#include "launcher/page_bindings.h"
#include "launcher/page_shell.h"
#include "launcher/support/bind_fixture.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/page_probe.h"
#include "launcher/support/ui_harness.h"

namespace {

const char kPadId[] = "0300aaaa5e0400008e02000014010000";
// Positions in the psx button list. They index the state's binding texts and the pad spec's action
// names, and they come back as the capture target, so they must follow that list's order.
constexpr int kCross = 6, kSquare = 7;

// Each test gets its own binding files and a fresh editor.
struct BindingFiles {
    // Loaded files and the page's own state are dropped first, so nothing from an earlier test is
    // written to or read from the new folder. The tests create this object before their state,
    // which means it is also the last to be destroyed.
    explicit BindingFiles(const char* name) {
        bind_unload_all();
        hdk_bindings_page_reset();
        dir = bind_scratch_dir(name);
        keys = dir + "/keybinds.ini";
        hdk_set_binding_file_path(keys.c_str());
    }
    // The path is cleared while the string it came from is still alive, since members are
    // destroyed after this body has run.
    ~BindingFiles() {
        hdk_set_binding_file_path(nullptr);
        hdk_bindings_page_reset();
        bind_unload_all();
    }
    std::string dir, keys;
};

// Draws the page in a bordered child window of fixed size. State pointer and width are captured by
// value, so the closure can be kept and used for a whole test, and later changes to the state
// still show. The theme is set as the current one in each frame besides being passed to the page.
UiHarness::Draw editor(LauncherState* state, float width = 1200.0f) {
    return [=] {
        hdk_current_theme = hdk_default_theme();
        ImGui::BeginChild("cfg_binds", ImVec2(width, 700.0f), true);
        hdk_page_bindings(state, hdk_default_theme());
        ImGui::EndChild();
    };
}

// Part of the name ImGui gives the child window opened in editor, used to find controls inside it.
constexpr const char* kPanel = "/cfg_binds_";

// Source 2 makes the player a gamepad player. The device ids lie one after another in a single
// text setting with a fixed size for each player, so player index 1 starts one whole size into it.
void seat_gamepad(LauncherState* state, int player, const char* id) {
    state->settings.slot[kSlotInputSource + player] = 2;
    hdk_copy_text(hdk_setting_text(state, kSlotGamepadDeviceId) + kLauncherDeviceIdSize * player, kLauncherDeviceIdSize, id);
}

// The label a psx key cell shows, which is also its button's id.
std::string key_label(const LauncherState* state, int button, int slot) {
    // Slot 0 is the primary key and slot 1 the alternate, and the two are kept in separate tables.
    const char* text = slot == 0 ? state->bind_key_text[0][button] : state->bind_alt_text[0][button];
    // An empty text and the word for unbound both mean that no key is set. A primary cell then
    // reads (unbound) and an alternate cell shows a dash.
    bool key = *text && std::strcmp(text, "(unbound)") != 0;
    return key ? text : slot == 0 ? "(unbound)" : "-";
}
// The label is part of the button's id, so the id changes with the binding. Ask for it again after
// each change, because one kept from before would no longer match a cell.
ImGuiID key_cell(UiHarness& ui, const LauncherState* state, int button, int slot) {
    std::string label = key_label(state, button, slot);
    return ui.id(kPanel, {"psx_key_binds", button, slot, label.c_str()});
}

// ImGui recognises a click from the button's state changing between frames, so moving, pressing
// and releasing each get a frame of their own. The mouse is taken away at the end so that no cell
// stays hovered in later frames.
void right_click(UiHarness& ui, ImGuiID id, const UiHarness::Draw& draw) {
    ImRect box = ui.rect(id, kPanel, draw);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = box.GetCenter();
    ui.frame(draw);
    io.MouseDown[1] = true;
    ui.frame(draw);
    io.MouseDown[1] = false;
    ui.frame(draw);
    ui.mouse_away();
}

// What the launcher's event handling does when the key arrives: store it, end the capture.
void owner_takes_key(LauncherState* state, int scancode) {
    // The capture mode doubles as the slot: 0 for the primary key and 1 for the alternate. In the
    // call below, players count from 1, although the state's text tables count from 0.
    int button = state->capture_target, slot = state->capture_mode;
    hdk_with_bindings(state, [&](LauncherBindingState* b) { hdk_set_binding(b, 1, button, slot, scancode); });
    state->capture_active = 0;
}

// ...and when a pad button arrives: the device's profile in the pad_binds store gets it.
void owner_takes_pad_button(LauncherState* state, SDL_GameControllerButton button) {
    // The steps follow the data: load the store, find or add the device, change its mapping, write
    // the file. A failed ASSERT returns from this helper and not from the calling test, and the
    // capture then stays active.
    const char* path = hdk_psx_gamepad_path();
    PadBindStore* store = hdk_pad_binds_load(&hdk_pad_spec_psx, path);
    ASSERT_NE(store, nullptr);
    PadDeviceSlot* device = hdk_pad_binds_find_or_add_device(store, kPadId);
    ASSERT_NE(device, nullptr);
    hdk_pad_binds_set_binding_text(&hdk_pad_spec_psx, device->mapping,
                                   hdk_pad_spec_psx.action_names[state->capture_target],
                                   SDL_GameControllerGetStringForButton(button));
    ASSERT_EQ(hdk_pad_binds_write(store, path), 1);
    state->capture_active = 0;
    // The cell texts in the state are separate from the store, so they have to be read again
    // before the editor can show the new button.
    hdk_with_bindings(state, [](LauncherBindingState* b) { hdk_refresh_player_bindings(b, 1); });
}

}  // namespace

TEST(BindingEditor, PsxKeyCaptureIsStoredInTheKeyFile) {
    BindingFiles files("editor_psx_key");
    StateBox state("psx");
    // Fills in the state's binding texts before the first frame. The cell ids are built from those
    // texts, so the lookups below depend on them.
    hdk_with_bindings(state.get(), [](LauncherBindingState* b) { hdk_refresh_all_bindings(b); });
    UiHarness ui;
    auto draw = editor(state.get());
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "KEYBOARD BINDINGS - PLAYER 1")) << log;

    ui.click(key_cell(ui, state.get(), kCross, 0), draw);
    // Without a running capture the following steps mean nothing, so a failure here ends the test.
    ASSERT_TRUE(state->capture_active);
    EXPECT_EQ(state->capture_target, kCross);
    EXPECT_EQ(state->capture_mode, 0);
    EXPECT_FALSE(state->capture_pad);
    log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "[ press... ]"));
    EXPECT_TRUE(has_text(log, "Map a key to Cross (Esc cancels, Backspace unbinds)")) << log;

    owner_takes_key(state.get(), SDL_SCANCODE_K);
    EXPECT_TRUE(has_text(bind_read(files.keys), "K")) << bind_read(files.keys);
    EXPECT_STREQ(state->bind_key_text[0][kCross], "K");
    log = ui.frame(draw);
    EXPECT_FALSE(has_text(log, "Map a key"));

    // The alternate slot has a prompt of its own, which also mentions mouse buttons. The capture
    // is then ended by hand without storing anything.
    ui.click(key_cell(ui, state.get(), kSquare, 1), draw);
    EXPECT_TRUE(has_text(ui.frame(draw), "Map an alternate key / mouse button to Square"));
    state->capture_active = 0;
}

TEST(BindingEditor, PsxDuplicateKeysAreMarkedAndRightClickClears) {
    BindingFiles files("editor_psx_duplicates");
    StateBox state("psx");
    hdk_with_bindings(state.get(), [](LauncherBindingState* b) {
        // The default left stick repeats the arrows: unbind it so only F9 is bound twice.
        for (int stick = 16; stick < 20; ++stick) hdk_set_binding(b, 1, stick, 0, 0);
        // The same key goes to the primary slot of one button and the alternate slot of another,
        // so duplicates have to be found across both slots.
        hdk_set_binding(b, 1, kCross, 0, SDL_SCANCODE_F9);
        hdk_set_binding(b, 1, kSquare, 1, SDL_SCANCODE_F9);
        // Leaves the alternate slot of button 14 empty, as the unbound cell for the right-click
        // check further down.
        hdk_set_binding(b, 1, 14, 1, 0);
    });
    ASSERT_STREQ(state->bind_key_text[0][kCross], state->bind_alt_text[0][kSquare]);
    UiHarness ui;
    auto draw = editor(state.get());
    ui.settle(draw);
    // The 14 here picks a theme colour, the one that marks duplicates, and has nothing to do with
    // button 14. The whole panel is searched for it, so any other duplicate would spoil the check
    // at the end of this test.
    EXPECT_TRUE(probe_has_colour(ui.window(kPanel), probe_slot_colour(14))) << "bound more than once";
    // The tip names the other button that shares the key and not the hovered one. The alternate
    // cell's tip must point back the same way.
    std::string tip = ui.hover(key_cell(ui, state.get(), kCross, 0), kPanel, 0.0f, draw);
    EXPECT_TRUE(has_text(tip, "Primary bind: F9\nAlso bound to: Square\nClick to rebind")) << tip;
    tip = ui.hover(key_cell(ui, state.get(), kSquare, 1), kPanel, 0.0f, draw);
    EXPECT_TRUE(has_text(tip, "Alternate bind: F9\nAlso bound to: Cross\n")) << tip;
    ui.mouse_away();

    // Right-clicking an unbound slot, or while a capture runs, does nothing.
    std::string before = bind_read(files.keys);
    right_click(ui, key_cell(ui, state.get(), 14, 1), draw);
    EXPECT_EQ(bind_read(files.keys), before);
    // The flag is set by hand, so no cell has to be clicked to get a running capture. Once it is
    // cleared, the same right click does remove the key.
    state->capture_active = 1;
    right_click(ui, key_cell(ui, state.get(), kSquare, 1), draw);
    EXPECT_STREQ(state->bind_alt_text[0][kSquare], "F9");
    state->capture_active = 0;
    right_click(ui, key_cell(ui, state.get(), kSquare, 1), draw);
    EXPECT_EQ(key_label(state.get(), kSquare, 1), "-");
    // One more frame is needed so that the colours searched below come from the changed binding.
    ui.frame(draw);
    EXPECT_FALSE(probe_has_colour(ui.window(kPanel), probe_slot_colour(14))) << "bound once now";
}

TEST(BindingEditor, PsxPadCaptureIsStoredInThePadStore) {
    BindingFiles files("editor_psx_pad");
    StateBox state("psx");
    // The gamepad is seated before the refresh, so the refresh reads the pad texts for this
    // device.
    seat_gamepad(state.get(), 0, kPadId);
    hdk_with_bindings(state.get(), [](LauncherBindingState* b) { hdk_refresh_all_bindings(b); });
    UiHarness ui;
    auto draw = editor(state.get());
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "GAMEPAD BINDINGS - PLAYER 1")) << log;

    // The cell's button carries its text as its id.
    std::string cross_text = state->bind_pad_text[0][kCross][0] ? state->bind_pad_text[0][kCross] : "(unbound)";
    ui.click(ui.id(kPanel, {"psx_pad_binds", kCross, cross_text.c_str()}), draw);
    ASSERT_TRUE(state->capture_active);
    EXPECT_TRUE(state->capture_pad);
    EXPECT_EQ(state->capture_target, kCross);
    log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "[ press a button... ]")) << log;
    EXPECT_TRUE(has_text(log, "Map an input to Cross (Esc cancels, Backspace unbinds)"));

    owner_takes_pad_button(state.get(), SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    std::string file = bind_read(hdk_psx_gamepad_path());
    // The section in the file is named after the device id, which shows that the button went into
    // this pad's own mapping.
    EXPECT_TRUE(has_text(file, std::string("[mapping.") + kPadId + "]")) << file;
    EXPECT_TRUE(has_text(file, "rightshoulder")) << file;
    char expected[64];
    // The expected label is read back from the file that was just written. The state's text is
    // then compared with what is stored instead of with a spelling fixed here.
    hdk_psx_pad_binding(hdk_psx_gamepad_path(), kPadId, kCross, expected, sizeof expected);
    EXPECT_STREQ(state->bind_pad_text[0][kCross], expected);
    EXPECT_TRUE(has_text(ui.frame(draw), std::string("[ ") + expected + " ]"));

    ui.click(ui.id(kPanel, {"Save Profile"}), draw);
    EXPECT_TRUE(has_text(ui.frame(draw), "Input Profile Saved!"));
}

TEST(BindingEditor, SnesGridAndAutoMapColumnByColumn) {
    BindingFiles files("editor_snes");
    StateBox state("snes");
    // With this flag the grid takes its keys from the settings slots that the next line fills.
    state->host_owns_bindings = 1;
    // The letters' scancodes follow one another, so button 0 gets A and button 11 gets L. Each
    // cell then has a letter that gives away its index: Start shows K and is therefore button 10.
    for (int b = 0; b < 12; ++b) state->settings.slot[kSlotBindKeys + b] = SDL_SCANCODE_A + b;
    UiHarness ui;
    auto draw = editor(state.get());
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "INPUT BINDINGS - PLAYER 1")) << log;
    // Rows of the grid: Up A L / Down B R / Left X Start / Right Y Select.
    const char* order[] = {"Up [ A ]", "A [ E ]", "L [ I ]", "Down [ B ]", "B [ F ]", "R [ J ]",
                           "Left [ C ]", "X [ G ]", "Start [ K ]", "Right [ D ]", "Y [ H ]", "Select [ L ]"};
    // Each search starts where the last cell was found, so the cells have to appear in this order
    // as well as exist.
    size_t at = 0;
    for (const char* cell : order) {
        size_t next = log.find(cell, at);
        ASSERT_NE(next, std::string::npos) << cell << "\n" << log;
        at = next;
    }

    ui.click(ui.id(kPanel, {"Auto Map All"}), draw);
    std::vector<int> visited;
    // Before the first capture the empty list keeps the loop going, and afterwards it runs as long
    // as a capture is active. In each round the target is noted, the capture is ended, and the
    // next frame lets the page start the following one. The limit of 14 leaves room for 12 buttons
    // and stops a run that never ends.
    for (int i = 0; i < 14 && (state->capture_active || visited.empty()); ++i) {
        if (state->capture_active) {
            visited.push_back(state->capture_target);
            if (visited.size() == 1) {
                // This extra frame is drawn with the capture still active, so it shows the prompt
                // without moving the run on.
                EXPECT_TRUE(has_text(ui.frame(draw), "Auto Map 1/12 - press Up"));
            }
            state->capture_active = 0;   // the owner took an input
        }
        ui.frame(draw);
    }
    // The indices run down the columns of the grid, so counting up from 0 means Up, Down, Left,
    // Right before A. The log above lists the same cells row by row.
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(has_text(ui.frame(draw), "Auto Map All")) << "idle at the end";

    // Esc ends a run.
    ui.click(ui.id(kPanel, {"Auto Map All"}), draw);
    EXPECT_TRUE(has_text(ui.frame(draw), "Cancel Auto Map"));
    // In the loop above, a cleared capture made the page go on to the next button. With Esc
    // pressed as well, it has to stop and offer a new run.
    state->capture_active = 0;
    ui.press(ImGuiKey_Escape, draw);
    EXPECT_TRUE(has_text(ui.frame(draw), "Auto Map All"));
}

TEST(BindingEditor, N64CellsFollowTheSource) {
    BindingFiles files("editor_n64");
    StateBox state("n64");
    UiHarness ui;
    auto draw = editor(state.get());
    // Source 1 is the keyboard. It can be set after the draw function was made, because that
    // function holds a pointer to the state.
    state->settings.slot[kSlotInputSource] = 1;
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "INPUT BINDINGS - PLAYER 1")) << log;
    // The binding may be empty, in which case the button is labelled (unbound) and has to be
    // looked up by that text.
    ui.click(ui.id(kPanel, {"binds", 0, state->bind_key_text[0][0][0] ? state->bind_key_text[0][0] : "(unbound)"}), draw);
    EXPECT_TRUE(state->capture_active);
    EXPECT_FALSE(state->capture_pad) << "a keyboard player's cell asks for a key";
    state->capture_active = 0;

    seat_gamepad(state.get(), 0, kPadId);
    ui.settle(draw);
    // The label is read after the page has settled on the new source. A gamepad cell has an extra
    // level in its id path, so it is a different control from the keyboard cell of the same
    // button.
    const char* pad = state->bind_pad_text[0][0][0] ? state->bind_pad_text[0][0] : "(unbound)";
    ui.click(ui.id(kPanel, {"binds", 0, "pad", pad}), draw);
    EXPECT_TRUE(state->capture_active);
    EXPECT_TRUE(state->capture_pad) << "a gamepad player's cell asks for a pad input";
    EXPECT_TRUE(has_text(ui.frame(draw), "[ press a button... ]"));
    state->capture_active = 0;
}
