// The controller configuration page: which panels show, the input source combo's items, the
// deadzone range, the rename dialog and the motion meter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/binding_bridge.h"
#include "launcher/launcher_state.h"
#include "launcher/pad_binds.h"
#include "launcher/page_bindings.h"
#include "launcher/page_controller.h"
#include "launcher/page_shell.h"
#include "launcher/support/bind_fixture.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/ui_harness.h"
#include "mods/launcher_provider.h"

namespace {

const LauncherTheme* theme() { return hdk_default_theme(); }

// Declared at the start of a test, before the StateBox and the harness, so it is destroyed after
// them. The page resets, the emptied pad list and bind_unload_all run on both entry and exit,
// because that state is global and would otherwise pass from one test to the next.
struct PageFiles {
    explicit PageFiles(const char* name) {
        bind_unload_all();
        hdk_controller_page_reset();
        hdk_bindings_page_reset();
        hdk_connected_pads = {};
        dir = bind_scratch_dir(name);
        keys = dir + "/keybinds.ini";
        config = dir + "/config.ini";
        hdk_set_binding_file_path(keys.c_str());
        hdk_set_config_file_path(config.c_str());
    }
    // The paths are replaced with null while the strings they came from still exist, since members
    // are destroyed after this body has run.
    ~PageFiles() {
        hdk_set_binding_file_path(nullptr);
        hdk_set_config_file_path(nullptr);
        hdk_controller_page_reset();
        hdk_connected_pads = {};
        bind_unload_all();
    }
    std::string dir, keys, config;
};

// The returned function holds a copy of the pointer, not of the state. The state must therefore
// outlive it, and a setting changed between two frames is seen by the next one.
UiHarness::Draw page(LauncherState* state) {
    return [=] {
        hdk_current_theme = theme();
        ImGui::BeginChild("column", ImVec2(900.0f, 860.0f), false);
        hdk_page_controller_config(state, theme());
        ImGui::EndChild();
    };
}

// Puts a gamepad in a player's seat without plugging it in: source 2 is the gamepad, and the id,
// name and instance number are written beside it. The player counts from 0.
void seat_gamepad(LauncherState* state, int player, const char* id, const char* name, int instance) {
    state->settings.slot[kSlotInputSource + player] = 2;
    // All players share one text setting, cut into fields of kLauncherDeviceIdSize characters.
    // Player 0 starts at offset 0 and player 1 at kLauncherDeviceIdSize.
    hdk_copy_text(hdk_setting_text(state, kSlotGamepadDeviceId) + kLauncherDeviceIdSize * player, kLauncherDeviceIdSize, id);
    hdk_copy_text(state->player_gamepad_name[player], name);
    state->player_gamepad_index[player] = instance;
}

void connect(int instance, const char* name, const char* id, bool motion = false, float rate = 0.0f) {
    // Appends to the global list: the first call after a PageFiles reset fills pads[0] and leaves
    // count at 1.
    ConnectedPad& pad = hdk_connected_pads.pads[hdk_connected_pads.count++];
    pad = ConnectedPad{};
    pad.instance_id = instance;
    hdk_copy_text(pad.name, name);
    hdk_copy_text(pad.device_id, id);
    pad.has_motion_sensor = motion;
    pad.gyro_rate = rate;
}

// Reads one player's field of the shared id setting, up to its terminating zero.
std::string device_of(LauncherState* state, int player) {
    return hdk_setting_text(state, kSlotGamepadDeviceId) + kLauncherDeviceIdSize * player;
}

// Ctrl+click turns a slider into a text field; the typed value is clamped to its range.
void type_into_slider(UiHarness& ui, ImGuiID id, const char* window, const char* text, const UiHarness::Draw& draw) {
    ImRect box = ui.rect(id, window, draw);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = box.GetCenter();
    io.KeyCtrl = true;
    // One frame with the pointer over the slider and the button still up, so that the press in the
    // next frame lands on an item already hovered.
    ui.frame(draw);
    io.MouseDown[0] = true;
    ui.frame(draw);
    io.MouseDown[0] = false;
    io.KeyCtrl = false;
    ui.frame(draw);
    ui.mouse_away();
    // The field opens with its text selected: typing replaces it.
    io.AddInputCharactersUTF8(text);
    ui.frame(draw);
    // Enter commits the text; until then the typed characters are only the field's edit buffer.
    ui.press(ImGuiKey_Enter, draw);
    ui.frame(draw);
}

// The items of the open source combo, one per line.
std::string combo_items(UiHarness& ui, LauncherState* state, const UiHarness::Draw& draw) {
    // The click opens the popup, and the log of the frame after it holds the items.
    ui.click(ui.id("/cfg_src_", {"##csrc"}), draw);
    std::string log = ui.frame(draw);
    return log;
}

// Features for the camera panel test.
int g_camera_enabled = 1;
int camera_count(void*) { return 1; }
int camera_get(void*, int, ProviderFeatureInfo* out) {
    *out = ProviderFeatureInfo{};
    hdk_copy_text(out->feature_id, sizeof out->feature_id, "voxel");
    // Read on each call, so a test can switch the feature off between frames without touching the
    // provider.
    out->enabled = g_camera_enabled;
    out->uses_camera_controls = 1;
    return 1;
}

}  // namespace

TEST(ControllerPage, PanelsFollowThePlayerAndTheFlags) {
    PageFiles files("controller_panels");
    StateBox state("nes");
    state->max_players = 4;
    state->game_player_count = 4;
    state->gyro_available = 1;
    state->keyboard_mouse_available = 1;
    state->zapper_available = 1;
    LauncherProvider provider{};
    provider.feature_count = camera_count;
    provider.feature_get = camera_get;
    state->launcher_provider = &provider;
    static const char* const kShortcuts[] = {"Rewind"};
    state->shortcut_names = kShortcuts;
    state->shortcut_count = 1;
    state->settings.slot[kSlotInputSource] = 1;
    UiHarness ui;
    auto draw = page(state.get());
    // shown[k] belongs to players[k], so a row reads across players 1, 2 and 8. The motion row
    // {true, false, false} expects that panel for player 1 and for neither of the others.
    struct Panel {
        const char* id;
        bool shown[3];   // players 1, 2 and 8
    };
    const Panel panels[] = {
        {"/cfg_src_", {true, true, true}},       {"/cfg_pak_", {true, true, false}},
        {"/cfg_mouse_", {true, true, true}},     {"/cfg_motion_", {true, false, false}},
        {"/cfg_camera_", {true, false, false}},  {"/cfg_binds_", {true, true, true}},
        {"/cfg_zapper_", {true, true, true}},    {"/cfg_assist_binds_", {true, true, true}},
    };
    const int players[] = {0, 1, 7};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(players[k]);
        state->selected_player = players[k];
        // Every keyboard player gets the mouse panel.
        state->settings.slot[kSlotInputSource + players[k]] = 1;
        ui.settle(draw);
        for (const Panel& panel : panels) EXPECT_EQ(ui.window(panel.id) != nullptr, panel.shown[k]) << panel.id;
    }
    // The loop left player 8 selected, and the camera panel is expected for player 1.
    state->selected_player = 0;
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "CONTROLLER - PLAYER 1")) << log;
    EXPECT_TRUE(has_text(log, "Look up")) << "the camera keys of an enabled camera feature";
    // The row number is part of the button's id, and the same 3 must come back as the capture
    // target.
    ui.click(ui.id("/cfg_camera_", {"camera_binds", 3, state->camera_key_text[3]}), draw);
    EXPECT_TRUE(state->capture_keyboard);
    EXPECT_EQ(state->capture_key_target, 3);
    EXPECT_TRUE(has_text(ui.frame(draw), "[ press a key... ]"));
    // Ends the capture by hand, so the frames that follow are not drawn while waiting for a key.
    state->capture_keyboard = 0;

    g_camera_enabled = 0;
    ui.settle(draw);
    EXPECT_EQ(ui.window("/cfg_camera_"), nullptr) << "only while the feature is on";
    // The flag is a global and the camera panel is expected again at the end of the test, so it is
    // restored here.
    g_camera_enabled = 1;

    // Hides the three binding panels but leaves the camera panel, which has key buttons of its
    // own.
    state->no_binding_editor = 1;
    ui.settle(draw);
    for (const char* id : {"/cfg_binds_", "/cfg_zapper_", "/cfg_assist_binds_"}) EXPECT_EQ(ui.window(id), nullptr) << id;
    EXPECT_NE(ui.window("/cfg_camera_"), nullptr);
}

TEST(ControllerPage, DeadzoneRangeFollowsTheValue) {
    PageFiles files("controller_deadzone");
    StateBox state("snes");
    state->settings.slot[kSlotDeadzone] = 70;
    UiHarness ui;
    auto draw = page(state.get());
    EXPECT_TRUE(has_text(ui.settle(draw), "70%"));
    // The three entries depend on their order. At 70 the upper limit is 100, so 90 is taken; 40 is
    // then taken as well; from 40 the limit is 50, so the second 90 is clamped to 50.
    type_into_slider(ui, ui.id("/cfg_src_", {"##dz"}), "/cfg_src_", "90", draw);
    EXPECT_EQ(state->settings.slot[kSlotDeadzone], 90) << "0..100 while above 50";
    type_into_slider(ui, ui.id("/cfg_src_", {"##dz"}), "/cfg_src_", "40", draw);
    EXPECT_EQ(state->settings.slot[kSlotDeadzone], 40);
    type_into_slider(ui, ui.id("/cfg_src_", {"##dz"}), "/cfg_src_", "90", draw);
    EXPECT_EQ(state->settings.slot[kSlotDeadzone], 50) << "0..50 once at or below 50";
}

TEST(SourceCombo, PsxWithoutPadsOffersNone) {
    PageFiles files("controller_no_pads");
    StateBox state("psx");
    UiHarness ui;
    auto draw = page(state.get());
    ui.settle(draw);
    std::string items = combo_items(ui, state.get(), draw);
    // One string with line breaks checks the wording, the order and that nothing stands between
    // the items.
    EXPECT_TRUE(has_text(items, "None\nKeyboard\n(no gamepad connected)")) << items;
    ui.click(ui.id("##Combo_00", {"Keyboard"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotInputSource], 1);
}

TEST(SourceCombo, PadsTakenOrRemembered) {
    PageFiles files("controller_pads");
    StateBox state("psx");
    state->max_players = 2;
    // A pad the psx store remembers but that is not plugged in.
    hdk_psx_pad_save(hdk_psx_gamepad_path(), "0300cccc", "Old Pad", 1, 10);
    connect(11, "Pad A", "0300aaaa");
    connect(12, "Gamepad", "0300bbbb");
    seat_gamepad(state.get(), 1, "0300aaaa", "Pad A", 11);
    UiHarness ui;
    auto draw = page(state.get());
    ui.settle(draw);
    std::string items = combo_items(ui, state.get(), draw);
    // The remembered pad comes before the plugged-in ones, and the pad whose name is just
    // "Gamepad" is listed as "Controller".
    EXPECT_TRUE(has_text(items, "Old Pad (disconnected)\nPad A\nController\n")) << items;

    // Player 2 has pad A: it is listed but cannot be chosen.
    ui.mouse_click(ui.id("##Combo_00", {1, "Pad A"}), "##Combo_00", draw);
    EXPECT_EQ(state->settings.slot[kSlotInputSource], 0);
    ui.click(ui.id("/cfg_src_", {"##csrc"}), draw);
    ui.frame(draw);
    ui.click(ui.id("##Combo_00", {0, "Old Pad (disconnected)"}), draw);
    // Choosing a remembered pad fills the seat as a connected one would: source 2, its id and its
    // name.
    EXPECT_EQ(state->settings.slot[kSlotInputSource], 2);
    EXPECT_EQ(device_of(state.get(), 0), "0300cccc");
    EXPECT_STREQ(state->player_gamepad_name[0], "Old Pad");
}

TEST(ControllerPage, RenameDialog) {
    PageFiles files("controller_rename");
    StateBox state("snes");
    seat_gamepad(state.get(), 0, "0300aaaa", "Pad A", 11);
    UiHarness ui;
    auto draw = page(state.get());
    ui.settle(draw);
    ui.click(ui.id("/cfg_src_", {"Rename"}), draw);
    ImGuiWindow* dialog = ui.window("Rename Controller");
    ASSERT_NE(dialog, nullptr);
    std::string log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "Display name for this controller:")) << log;
    // ImGui hashes a widget's label with its window's id as the seed, so the field's id can be
    // worked out from the dialog. Length 0 means the label ends at its zero.
    ImGuiID field = ImHashStr("##snes_rename_pad", 0, dialog->ID);
    ui.type_into(field, "Couch Pad", draw);
    EXPECT_STREQ(state->player_gamepad_name[0], "Couch Pad");
    // The name must reach the config file as well as the state; either spacing around the equals
    // sign is accepted.
    EXPECT_TRUE(has_text(bind_read(files.config), "Name=Couch Pad") || has_text(bind_read(files.config), "Name = Couch Pad"))
        << bind_read(files.config);
    ui.frame(draw);
    EXPECT_EQ(ui.window("Rename Controller"), nullptr) << "closed after the rename";
}

TEST(MotionPanel, MeterOutputAndSensorLine) {
    struct Case {
        float rate, sensitivity, output;
    };
    const Case cases[] = {{0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, -128.0f}, {-0.5f, 2.0f, 128.0f},
                          {-12.0f, 1.0f, 1536.0f}, {-100.0f, 4.0f, 1536.0f}, {12.0f, 1.0f, -1536.0f}};
    // The output is the rate times the sensitivity times -128, limited to 1536 either way. A rate
    // of -0.5 at sensitivity 2 gives 128, -12 at 1 just reaches 1536, and -100 at 4 would be 51200
    // but stops there.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(hdk_gyro_output(c.rate, c.sensitivity), c.output) << c.rate;

    PageFiles files("controller_motion");
    StateBox state("snes");
    state->gyro_available = 1;
    hdk_settings_set_float(&state->settings, kSlotGyroSensitivity, 1.0f);
    UiHarness ui;
    auto draw = page(state.get());
    EXPECT_TRUE(has_text(ui.settle(draw), "No gyro controller detected"));
    connect(21, "Motion Pad", "0300dddd", true, -12.0f);
    // The seat uses the id and instance number of the pad just connected, which is how the panel
    // can find its sensor.
    seat_gamepad(state.get(), 0, "0300dddd", "Motion Pad", 21);
    std::string log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "Motion Pad")) << log;
    // The full path of the table's fourth case: -12 rad/s at sensitivity 1 shows as +1536.
    EXPECT_TRUE(has_text(log, "Output +1536 / 1536   Sensor -12.00 rad/s"));
    // The entry keeps its rate of -12, yet the meter must fall to zero: without a sensor the
    // stored rate does not count.
    hdk_connected_pads.pads[0].has_motion_sensor = 0;
    log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "Selected controller has no gyro sensor"));
    EXPECT_TRUE(has_text(log, "Output +0 / 1536   Sensor +0.00 rad/s"));
}
