// The binding bridge: pad and keyboard sources reaching each family's controls, controller
// and gamepad profiles, resets and key sets written to the family's file, gamepad tokens.
#include <gtest/gtest.h>

#include "launcher/binding_bridge.h"
#include "launcher/bind_psx.h"
#include "launcher/pad_binds.h"
#include "support/bind_fixture.h"

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Runs the binding bridge on a LauncherBindingState: a test picks a family and its file, seats a
// pad or leaves the keyboard, calls a refresh, set or reset, and then reads the row texts in the
// state and the files on disk. The config path, binding path and host key rows are shared by the
// whole process, so SetUp sets them and TearDown clears them again. Most bridge calls count
// players from 1, while the state's arrays and the gamepad map calls count from 0. The last test
// works on a virtual SDL pad instead of the state.
const char kPadId[] = "0300aaaa5e0400008e02000014010000";
// A second pad, seated to show that deleting one pad leaves players on another alone.
const char kOtherId[] = "0300bbbb";

class BindingBridge : public testing::Test {
protected:
    void SetUp() override {
        // Each family keeps its bindings loaded; dropping them makes the first call read the files
        // of this test.
        bind_unload_all();
        dir_ = bind_scratch_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
        config_ = dir_ + "/config.ini";
        state_ = std::make_unique<LauncherBindingState>();
        memset(state_.get(), 0, sizeof *state_);
        hdk_set_config_file_path(config_.c_str());
        hdk_set_host_key_rows(nullptr);
    }
    // Without this a later test in the same program would still see this test's paths and host
    // rows.
    void TearDown() override {
        hdk_set_config_file_path(nullptr);
        hdk_set_binding_file_path(nullptr);
        hdk_set_host_key_rows(nullptr);
    }
    // The family, and the binding file the launcher names for it.
    void use(const char* family, const char* file) {
        // The family in the state and the file path outside it must change together, or one
        // family's code would be given another family's file.
        state_->platform_id = family;
        binding_ = dir_ + "/" + file;
        hdk_set_binding_file_path(binding_.c_str());
    }
    // Does by hand what seating a pad leaves behind: the source setting, the device id that
    // profiles are looked up by, and the shown name. player0 counts from 0.
    void seat_gamepad(int player0, const char* id, const char* name = "Gamepad") {
        state_->settings[HDK_SET_PAD_SOURCE + player0] = HDK_PAD_SOURCE_GAMEPAD;
        strcpy(hdk_player_device_id(state_.get(), player0), id);
        strcpy(state_->player_gamepad_name[player0], name);
    }
    std::string pad_text(int player0, int row) { return state_->pad_text[player0][row]; }
    std::string key_text(int player0, int row) { return state_->key_text[player0][row]; }
    std::string dir_, config_, binding_;
    std::unique_ptr<LauncherBindingState> state_;
};

// With these codes a shown text tells which host row was read: player 1's row 8 gives 66, F9, and
// player 2's row 2 gives 6, C.
int host_rows_get(int player, int row) {
    // Distinct codes per player and row: F1.. for player 1, letters for player 2.
    return player == 2 ? 4 + row : 58 + row;
}
int g_host_resets = 0, g_host_saves = 0;
// Adds the player's number and not 1, so the sum also tells who was reset: 2 after player 2, then
// 3 after player 1.
void host_rows_reset(int player) { g_host_resets += player; }
void host_rows_save() { ++g_host_saves; }
const HdkHostKeyRows kHostRows = {host_rows_get, host_rows_reset, host_rows_save};

TEST_F(BindingBridge, PadSourcesReachEachFamilysControl) {
    // A source as the pages show it, and the control (binding row) it drives.
    struct Case { const char* family; const char* file; const char* shown; int row; };
    // The shown name is the physical source, not the control: on genesis "b" sits in row 4, button
    // A, because that family's default there is button 1. The n64 triggers and sticks carry a sign
    // since they are bound as half axes.
    const Case cases[] = {
        {"psx", "keybinds.ini", "dpup", 0},        {"psx", "keybinds.ini", "y", 4},
        {"psx", "keybinds.ini", "a", 6},           {"psx", "keybinds.ini", "lefttrigger", 9},
        {"psx", "keybinds.ini", "back", 15},       {"psx", "keybinds.ini", "lefty-", 16},
        {"psx", "keybinds.ini", "rightx+", 23},
        {"n64", "input.cfg", "a", 0},              {"n64", "input.cfg", "lefttrigger+", 2},
        {"n64", "input.cfg", "dpright", 7},        {"n64", "input.cfg", "righty-", 10},
        {"n64", "input.cfg", "leftx+", 17},
        {"genesis", "settings.ini", "dpup", 0},    {"genesis", "settings.ini", "b", 4},
        {"genesis", "settings.ini", "a", 5},       {"genesis", "settings.ini", "x", 6},
        {"genesis", "settings.ini", "start", 7},   {"genesis", "settings.ini", "leftshoulder", 9},
        {"genesis", "settings.ini", "back", 11},
        {"snes", "keybinds.ini", "D-Pad Up", 0},   {"snes", "keybinds.ini", "B", 4},
        {"snes", "keybinds.ini", "A", 5},          {"snes", "keybinds.ini", "Y", 6},
        {"snes", "keybinds.ini", "L1", 8},         {"snes", "keybinds.ini", "Start", 10},
        {"snes", "keybinds.ini", "Back", 11},
    };
    for (const Case& c : cases) {
        bind_unload_all();
        // Clears the texts of the previous family so that a stale row can't match. It also clears
        // platform_id, so use() has to come after it.
        memset(state_.get(), 0, sizeof *state_);
        use(c.family, c.file);
        seat_gamepad(0, kPadId);
        hdk_refresh_player_bindings(state_.get(), 1);
        int row = -1;
        // Stops at the first row with the text; -1 stays if no row shows it and then fails the
        // comparison.
        for (int j = 0; j < HDK_BIND_ROWS && row < 0; ++j)
            if (pad_text(0, j) == c.shown) row = j;
        EXPECT_EQ(row, c.row) << c.family << " " << c.shown;
    }

    // A profile of the seated pad overrides the family mapping; axes show their direction.
    // (A folder of its own, so the store reads this file rather than the one it remembers.)
    bind_scratch_dir(testing::UnitTest::GetInstance()->current_test_info()->name() + std::string("/p"));
    use("psx", "p/keybinds.ini");
    // The general [mapping] and the section of this pad lie in input.ini beside the binding file;
    // the pad's section changes cross alone.
    bind_write(dir_ + "/p/input.ini", std::string("[mapping]\nls_up = lefty-\n[mapping.") + kPadId + "]\ncross = x\n");
    hdk_refresh_player_bindings(state_.get(), 1);
    EXPECT_EQ(pad_text(0, 6), "x");
    // Row 7 shows x as well, but from the family mapping, as the profile says nothing about it.
    EXPECT_EQ(pad_text(0, 7), "x");
    bind_unload_all();
    use("genesis", "settings.ini");
    // Axis 9 has no SDL name, so its direction is shown alone as "axis+". Button 30 has no name
    // either and shows like a binding of none.
    bind_write(binding_, "[input.p1]\npad.Up = axis:1:-\npad.Down = axis:9:+\npad.A = button:30\npad.B = none\n");
    hdk_refresh_player_bindings(state_.get(), 1);
    EXPECT_EQ(pad_text(0, 0), "lefty-");
    EXPECT_EQ(pad_text(0, 1), "axis+");
    EXPECT_EQ(pad_text(0, 4), "(unbound)");
    EXPECT_EQ(pad_text(0, 5), "(unbound)");
}

TEST_F(BindingBridge, KeyboardRowsOfEachFamily) {
    use("psx", "keybinds.ini");
    hdk_refresh_all_bindings(state_.get());
    EXPECT_EQ(key_text(0, 6), "X");
    // Player 5 has psx keys of their own here, while player 8 has none at all.
    EXPECT_EQ(key_text(4, 15), "Right Shift");
    EXPECT_EQ(key_text(0, 20), "(unbound)");
    EXPECT_EQ(key_text(7, 0), "(unbound)");     // no psx keyboard entry for player 8

    use("nes", "nes_keys.ini");
    hdk_refresh_player_bindings(state_.get(), 2);
    // Row 4 is the NES a button, K for player 2.
    EXPECT_EQ(key_text(1, 4), "K");
    hdk_nes_refresh_camera_rows(state_.get());
    EXPECT_STREQ(state_->camera_key_text[6], "Keypad +");

    use("genesis", "settings.ini");
    hdk_refresh_player_bindings(state_.get(), 2);
    EXPECT_EQ(key_text(1, 7), "Right Shift");

    use("gb", "runtime_prefs.ini");
    hdk_refresh_player_bindings(state_.get(), 1);
    EXPECT_EQ(key_text(0, 7), "Backspace");
    // A second key for the same row is kept in a separate array; up has W beside its first key.
    EXPECT_STREQ(state_->alt_key_text[0][0], "W");

    use("n64", "input.cfg");
    hdk_refresh_player_bindings(state_.get(), 1);
    EXPECT_EQ(key_text(0, 2), "Left Shift");

    // Families whose keys the host keeps read its launcher rows through the hook it installs.
    hdk_set_host_key_rows(&kHostRows);
    use("gba", "keybinds.ini");
    hdk_refresh_player_bindings(state_.get(), 1);
    // The host numbers its rows differently from the launcher: row 0, up, is fetched from host row
    // 8, hence 58 + 8 = 66, F9.
    EXPECT_EQ(key_text(0, 0), "F9");            // host row 8 (up) of player 1
    EXPECT_EQ(key_text(0, 6), "F5");            // host row 4 (l)
    EXPECT_EQ(key_text(0, 9), "F8");            // host row 7 (select)
    use("snes", "keybinds.ini");
    hdk_refresh_player_bindings(state_.get(), 2);
    EXPECT_EQ(key_text(1, 6), "C");             // host row 2 (x) of player 2
    // A marker text: if the refresh touched player 3 at all, it would be gone.
    strcpy(state_->key_text[2][0], "keep");
    hdk_refresh_player_bindings(state_.get(), 3);
    EXPECT_EQ(key_text(2, 0), "keep");          // only players 1 and 2
}

TEST_F(BindingBridge, SnesGamepadMapInConfig) {
    use("snes", "keybinds.ini");
    char tokens[12][48];
    // This call counts players from 0, so 0 writes Controls and 1 writes ControlsP2.
    hdk_snes_reset_gamepad_map(0);
    EXPECT_EQ(bind_read(config_),
              "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");

    // Several rules meet in one file: Controls in another section and in a comment are ignored,
    // names match in any case, the text after # is cut off, and the first of two Controls lines
    // counts.
    bind_write(config_,
               "[Graphics]\nControls = nope\n"
               "[gamepadmap]\n# Controls = A, B\n  controls\t= A, , lb  # swapped\r\n"
               "Controls = Y\n"
               "ControlsP2 = " + std::string(60, 'x') + ", Start\n");
    hdk_snes_read_gamepad_map(0, tokens);
    // The line gives three tokens, the middle one empty, which stays empty. The nine positions it
    // doesn't reach keep the defaults, from DpadRight on.
    const char* const expected[12] = {"A", "", "lb", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(tokens[i], expected[i]) << i;
    hdk_snes_read_gamepad_map(1, tokens);
    // A token holds 48 bytes, so 60 letters are cut to 47 and the NUL.
    EXPECT_EQ(std::string(tokens[0]), std::string(47, 'x'));
    EXPECT_STREQ(tokens[1], "Start");

    seat_gamepad(0, kPadId);
    hdk_refresh_player_bindings(state_.get(), 1);
    EXPECT_EQ(pad_text(0, 0), "A");
    EXPECT_EQ(pad_text(0, 1), "(unbound)");     // the empty token
    EXPECT_EQ(pad_text(0, 2), "L1");
    // Display order differs from file order. Back is fifth in the file's list but in the last row
    // on the page.
    EXPECT_EQ(pad_text(0, 11), "Back");

    // Writing player 2's row leaves player 1's alone.
    hdk_snes_reset_gamepad_map(1);
    hdk_snes_read_gamepad_map(1, tokens);
    EXPECT_STREQ(tokens[0], "DpadUp");
    hdk_snes_read_gamepad_map(0, tokens);
    // Player 1's row still has the hand-written lb, and not the default DpadLeft.
    EXPECT_STREQ(tokens[2], "lb");

    // A missing config.ini reads as the defaults.
    const std::string none = dir_ + "/none.ini";
    hdk_set_config_file_path(none.c_str());
    hdk_snes_gamepad_map_for_display(0, tokens);
    // The same defaults as in the file, reordered for the page: the buttons move up behind the
    // d-pad, and Start and Back go to the end, Start first.
    const char* const display[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "B", "A", "Y", "X", "Lb", "Rb", "Start", "Back"};
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(tokens[i], display[i]) << i;
    hdk_set_config_file_path(config_.c_str());
}

TEST_F(BindingBridge, SnesControllerProfiles) {
    use("snes", "keybinds.ini");
    seat_gamepad(1, kPadId, "Arcade Stick");
    // Above the range that is saved: 140 is written to the profile as 100.
    state_->settings[HDK_SET_DEADZONE + 1] = 140;
    bind_write(config_, "[GamepadMap]\nControlsP2 = A, B\n");
    hdk_snes_save_controller(state_.get(), 2);
    const std::string section = std::string("[Controller.") + kPadId + "]\n";
    // The profile holds a full row: A and B from player 2's line, and the ten positions that line
    // lacks filled from the defaults.
    const std::string saved = "[GamepadMap]\nControlsP2 = A, B\n\n" + section +
                              "Controls = A, B, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
                              "Deadzone = 100\nName = Arcade Stick\n";
    EXPECT_EQ(bind_read(config_), saved);

    char value[64];
    // The key is found ignoring case, "deadzone" for Deadzone. A missing key or an empty id
    // returns 0.
    EXPECT_EQ(hdk_snes_read_controller_key(kPadId, "deadzone", value, sizeof value), 1);
    EXPECT_STREQ(value, "100");
    EXPECT_EQ(hdk_snes_read_controller_key(kPadId, "Missing", value, sizeof value), 0);
    EXPECT_EQ(hdk_snes_read_controller_key("", "Name", value, sizeof value), 0);

    // Applying the profile to player 1 copies its row, deadzone and name.
    seat_gamepad(0, kPadId, "Gamepad");
    // The profile belongs to the pad and not to a seat, so what player 2 saved can be applied to
    // player 1, whose file row didn't exist until now.
    hdk_snes_apply_controller(state_.get(), 1);
    char tokens[12][48];
    hdk_snes_read_gamepad_map(0, tokens);
    EXPECT_STREQ(tokens[1], "B");
    EXPECT_STREQ(tokens[2], "DpadLeft");
    EXPECT_EQ(state_->settings[HDK_SET_DEADZONE], 100);
    EXPECT_STREQ(state_->player_gamepad_name[0], "Arcade Stick");

    hdk_snes_rename_controller(state_.get(), 1, "Stick");
    // NameCustom marks a name the user chose; the save above wrote a name without it.
    EXPECT_NE(bind_read(config_).find("Name = Stick\nNameCustom = 1\n"), std::string::npos);
    EXPECT_STREQ(state_->player_gamepad_name[0], "Stick");

    // Forgetting keeps the keys with empty values; applying then changes only the deadzone.
    hdk_snes_forget_controller(state_.get(), 1);
    std::string text = bind_read(config_);
    EXPECT_NE(text.find(section + "Controls = \nDeadzone = \nName = \nNameCustom = 0\n"), std::string::npos) << text;
    hdk_snes_apply_controller(state_.get(), 1);
    // An empty Deadzone reads as 10, while the empty name leaves "Stick" in the state.
    EXPECT_EQ(state_->settings[HDK_SET_DEADZONE], 10);
    EXPECT_STREQ(state_->player_gamepad_name[0], "Stick");

    // Player 3, another family or no id: nothing.
    const std::string before = bind_read(config_);
    seat_gamepad(2, kPadId);
    hdk_snes_save_controller(state_.get(), 3);
    state_->platform_id = "psx";
    hdk_snes_save_controller(state_.get(), 1);
    state_->platform_id = "snes";
    hdk_player_device_id(state_.get(), 0)[0] = '\0';
    hdk_snes_save_controller(state_.get(), 1);
    EXPECT_EQ(bind_read(config_), before);
}

TEST_F(BindingBridge, PsxGamepadProfiles) {
    use("psx", "keybinds.ini");
    EXPECT_EQ(std::string(hdk_psx_gamepad_path()), dir_ + "/input.ini");
    seat_gamepad(0, kPadId);
    seat_gamepad(1, "abc");
    hdk_psx_default_gamepad_names(state_.get());
    // A long id is shortened to an ellipsis and its last eight characters. The literal is split so
    // that the digits after \xA6 aren't read as part of the escape.
    EXPECT_STREQ(state_->player_gamepad_name[0], "Controller \xE2\x80\xA6" "14010000");
    // A short id is shown whole, without the ellipsis.
    EXPECT_STREQ(state_->player_gamepad_name[1], "Controller abc");

    // Saving stores the name, the deadzone and the mapping in use.
    state_->settings[HDK_SET_DEADZONE] = 30;
    hdk_psx_save_gamepad(state_.get(), 1);
    EXPECT_EQ(hdk_psx_known_gamepad_count(), 1);
    char id[40], name[64];
    ASSERT_EQ(hdk_psx_known_gamepad_at(0, id, sizeof id, name, sizeof name), 1);
    EXPECT_STREQ(id, kPadId);
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "14010000");
    // The name was made from the id and then saved, which does not count as one the user chose.
    EXPECT_EQ(hdk_psx_has_custom_name(kPadId), 0);
    EXPECT_EQ(hdk_psx_has_custom_name(""), 0);

    hdk_psx_rename_gamepad(state_.get(), 1, "Blue Pad");
    EXPECT_EQ(hdk_psx_has_custom_name(kPadId), 1);
    // A later seat of the same pad takes the stored name and deadzone.
    memset(state_.get(), 0, sizeof *state_);
    state_->platform_id = "psx";
    seat_gamepad(3, kPadId);
    // This call takes the player counted from 0, unlike the save and rename above: 3 is the fourth
    // player, where the pad was seated.
    hdk_psx_refresh_gamepad(state_.get(), 3);
    EXPECT_STREQ(state_->player_gamepad_name[3], "Blue Pad");
    EXPECT_EQ(state_->settings[HDK_SET_DEADZONE + 3], 30);
    EXPECT_EQ(pad_text(3, 6), "a");

    // Reset: with an id the pad profile, without one the keyboard keys.
    hdk_psx_keybinds_set(binding_.c_str(), 0, 6, 0, 4);
    hdk_reset_bindings(state_.get(), 1);
    EXPECT_EQ(key_text(0, 6), "X");
    // Player 4, row 6, second slot, key 29, which is Z. This player has a pad, so the reset that
    // follows must not touch the key.
    hdk_set_binding(state_.get(), 4, 6, 1, 29);
    EXPECT_STREQ(state_->alt_key_text[3][6], "Z");
    hdk_reset_bindings(state_.get(), 4);
    EXPECT_STREQ(state_->alt_key_text[3][6], "Z");   // the keyboard keys stay: the pad was reset
    EXPECT_EQ(hdk_psx_keybinds_get(binding_.c_str(), 3, 6, 1), 29);

    // Deleting forgets the profile and puts every player on that pad back on the keyboard.
    seat_gamepad(5, kPadId);
    // This player sits on another pad and must keep the gamepad source after the deletion.
    seat_gamepad(6, kOtherId);
    hdk_psx_delete_gamepad(state_.get(), 4);
    EXPECT_EQ(hdk_psx_known_gamepad_count(), 0);
    for (int i : {3, 5}) {
        EXPECT_EQ(state_->settings[HDK_SET_PAD_SOURCE + i], HDK_PAD_SOURCE_KEYBOARD) << i;
        EXPECT_STREQ(hdk_player_device_id(state_.get(), i), "") << i;
        EXPECT_STREQ(state_->player_gamepad_name[i], "") << i;
    }
    EXPECT_EQ(state_->settings[HDK_SET_PAD_SOURCE + 6], HDK_PAD_SOURCE_GAMEPAD);
    // The section of the deleted pad is gone from the file, but the general [mapping] stays.
    EXPECT_NE(bind_read(dir_ + "/input.ini").find("[mapping]"), std::string::npos);
    EXPECT_EQ(bind_read(dir_ + "/input.ini").find(kPadId), std::string::npos);
}

TEST_F(BindingBridge, N64GamepadsAndResets) {
    use("n64", "input.cfg");
    EXPECT_EQ(std::string(hdk_n64_store_path()), dir_ + "/input.ini");
    seat_gamepad(0, kPadId, "Pad");
    // The same pad is seated twice, so that deleting it through player 3 also has to unseat player
    // 1.
    seat_gamepad(2, kPadId, "Pad");
    state_->settings[HDK_SET_DEADZONE] = 40;
    hdk_n64_save_gamepad(state_.get(), 1);
    std::string store = bind_read(dir_ + "/input.ini");
    // The pad is listed by id with its name in [gamepads], and its deadzone is stored in the same
    // file.
    EXPECT_NE(store.find(std::string("[gamepads]\n") + kPadId + " = Pad\n"), std::string::npos);
    EXPECT_NE(store.find("deadzone    = 40\n"), std::string::npos);
    hdk_n64_rename_gamepad(state_.get(), 1, "Grey");
    EXPECT_EQ(hdk_n64_pad_has_custom_name(hdk_n64_store_path(), kPadId), 1);

    // A gamepad player's reset resets the pad device, a keyboard player's the keyboard device.
    bind_write(binding_, "kb.A.0=key:4\npad.A.0=button:3\n");
    // The table for this file may already be loaded; without this the reset could write back old
    // bindings over the text just written.
    bind_unload_all();
    hdk_reset_bindings(state_.get(), 1);
    std::string cfg = bind_read(binding_);
    EXPECT_NE(cfg.find("kb.A.0=key:4\n"), std::string::npos);
    EXPECT_NE(cfg.find("pad.A.0=button:0\n"), std::string::npos);
    state_->settings[HDK_SET_PAD_SOURCE + 1] = HDK_PAD_SOURCE_KEYBOARD;
    hdk_reset_bindings(state_.get(), 2);
    EXPECT_NE(bind_read(binding_).find("kb.A.0=key:27\n"), std::string::npos);
    // Player 2's reset also changes what player 1 shows, since the keyboard bindings are not kept
    // per player.
    EXPECT_EQ(key_text(0, 0), "X");

    hdk_n64_delete_gamepad(state_.get(), 3);
    EXPECT_EQ(state_->settings[HDK_SET_PAD_SOURCE + 0], HDK_PAD_SOURCE_KEYBOARD);
    EXPECT_EQ(state_->settings[HDK_SET_PAD_SOURCE + 2], HDK_PAD_SOURCE_KEYBOARD);
    EXPECT_EQ(bind_read(dir_ + "/input.ini").find(kPadId), std::string::npos);
}

TEST_F(BindingBridge, KeySetsAndResetsGoToTheFamilysFile) {
    use("gb", "runtime_prefs.ini");
    EXPECT_EQ(hdk_platform_is_gameboy(state_.get()), 1);
    // W was up's second key. A key can serve one control here, so setting it on a takes it away
    // from up.
    hdk_set_binding(state_.get(), 1, 4, 0, 26);      // W on a
    EXPECT_EQ(key_text(0, 4), "W");
    EXPECT_STREQ(state_->alt_key_text[0][0], "(unbound)");   // taken from up's slot 1
    // The game boy has one player; a set for player 2 must leave player 1's W alone.
    hdk_set_binding(state_.get(), 2, 4, 0, 27);      // player 2: nothing
    EXPECT_EQ(key_text(0, 4), "W");
    hdk_reset_bindings(state_.get(), 1);
    EXPECT_EQ(key_text(0, 4), "Z");
    // The reset also gives up its second key back, in the file as well as in the state.
    EXPECT_NE(bind_read(binding_).find("keyboard.up.1=key:26\n"), std::string::npos);

    use("gbc", "runtime_prefs.ini");
    EXPECT_EQ(hdk_platform_is_gameboy(state_.get()), 1);

    bind_unload_all();
    use("nes", "keybinds.ini");
    bind_write(binding_, "[player2]\nup = I\n");
    hdk_reset_bindings(state_.get(), 2);
    EXPECT_EQ(key_text(1, 0), "W");
    EXPECT_NE(bind_read(binding_).find("[player2]\nup = W\n"), std::string::npos);
    hdk_set_binding(state_.get(), 1, 0, 0, 4);       // the nes family has no key set
    EXPECT_EQ(hdk_platform_is_gameboy(state_.get()), 0);

    // While the host holds the bindings the nes file is left alone.
    state_->host_owns_bindings = 1;
    // Taken while the host owns the bindings, to show that the camera reset and the player reset
    // write nothing.
    const std::string before = bind_read(binding_);
    strcpy(state_->key_text[0][0], "host");
    hdk_refresh_player_bindings(state_.get(), 1);
    hdk_nes_reset_camera_keys(state_.get());
    hdk_reset_bindings(state_.get(), 1);
    EXPECT_EQ(key_text(0, 0), "host");
    EXPECT_EQ(bind_read(binding_), before);
    // The same camera reset works again once the host lets go, and row 11, the toggle, shows its
    // default key.
    state_->host_owns_bindings = 0;
    hdk_nes_reset_camera_keys(state_.get());
    EXPECT_STREQ(state_->camera_key_text[11], "Keypad 0");

    use("genesis", "settings.ini");
    hdk_reset_bindings(state_.get(), 2);
    EXPECT_NE(bind_read(binding_).find("[input.p2]\nkey.Up = 12\n"), std::string::npos);
    hdk_reset_bindings(state_.get(), 3);             // players 3 and 4 have no reset here
    EXPECT_EQ(bind_read(binding_).find("[input.p3]"), std::string::npos);

    g_host_resets = g_host_saves = 0;
    hdk_set_host_key_rows(&kHostRows);
    use("snes", "keybinds.ini");
    // A row with one token, so that the reset visibly writes the full default list.
    bind_write(config_, "[GamepadMap]\nControlsP2 = A\n");
    hdk_reset_bindings(state_.get(), 2);
    // On snes a reset does two things: the keys go back through the host hook, with one save, and
    // the pad row is rewritten in config.ini.
    EXPECT_EQ(g_host_resets, 2);
    EXPECT_EQ(g_host_saves, 1);
    EXPECT_NE(bind_read(config_).find("ControlsP2 = DpadUp,"), std::string::npos);
    use("vb", "keybinds.ini");
    hdk_reset_bindings(state_.get(), 1);
    EXPECT_EQ(g_host_resets, 3);

    // No family, or no state: nothing at all.
    state_->platform_id = nullptr;
    hdk_reset_bindings(state_.get(), 1);
    hdk_refresh_all_bindings(nullptr);
    hdk_set_binding(nullptr, 1, 0, 0, 4);
    EXPECT_EQ(g_host_resets, 3);
    EXPECT_EQ(hdk_platform_is_gameboy(nullptr), 0);
}

TEST(GamepadTokens, DisplayNames) {
    struct Case { const char* token; const char* shown; };
    // Tokens match in any case, and two spellings may share one name: lb and L1 both show "L1". An
    // unknown token is shown as it is, an empty or null one as "(unbound)".
    const Case cases[] = {
        {"DpadUp", "D-Pad Up"}, {"dpaddown", "D-Pad Down"}, {"DPADLEFT", "D-Pad Left"}, {"DpadRight", "D-Pad Right"},
        {"back", "Back"},       {"Guide", "Guide"},         {"start", "Start"},         {"lb", "L1"},
        {"L1", "L1"},           {"RB", "R1"},               {"r1", "R1"},               {"l2", "L2"},
        {"R2", "R2"},           {"l3", "L3"},               {"R3", "R3"},               {"leftshoulder", "leftshoulder"},
        {"", "(unbound)"},      {nullptr, "(unbound)"},     {"A", "A"},
    };
    for (const Case& c : cases) {
        char out[32];
        hdk_gamepad_token_display_name(c.token, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << (c.token ? c.token : "(null)");
    }
    char small[4] = "zz";
    hdk_gamepad_token_display_name("DpadUp", small, sizeof small);
    EXPECT_STREQ(small, "D-P");
    // With size 0 nothing may be written, not even a NUL, so the text from the call before
    // remains.
    hdk_gamepad_token_display_name("DpadUp", small, 0);
    EXPECT_STREQ(small, "D-P");
}

TEST(OpenGamepads, IdleUntilAButtonOrAxisMoves) {
    // A pad that isn't open counts as idle, and it has no slot.
    EXPECT_EQ(hdk_gamepad_idle(7), 1);     // not open
    EXPECT_EQ(hdk_gamepad_slot(7), nullptr);

    // Makes SDL name buttons by position and not by the label printed on them; it is set before
    // SDL_Init so that it applies when pads are opened.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    // As start-up sets it: with another test's hidden window open, SDL would otherwise drop pad
    // input while no window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // SDL's virtual joystick lets the test press buttons and move axes with no hardware attached.
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "binding test pad";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(pad);
    // Slots are found by the instance id, which differs in kind from the device index that
    // attaching returned and opening needs.
    int32_t id = SDL_JoystickInstanceID(joy);
    HdkOpenGamepad* slots = hdk_open_gamepads();
    // Filled by hand, as the launcher does when it opens a pad; slot 2 shows that the search goes
    // past empty slots.
    slots[2] = {id, pad};
    EXPECT_EQ(hdk_gamepad_slot(id), &slots[2]);

    // A button or axis of -1 means none in this step.
    struct Step { int button; int axis; int value; int idle; };
    // A move counts from 8000 in either direction: 7999 is still idle and 8000 is not. In the last
    // step the raw value 0 on a trigger axis is already a half pull, so the pad isn't idle.
    const Step steps[] = {
        {-1, -1, 0, 1}, {0, -1, 0, 0}, {-1, 0, 7999, 1}, {-1, 0, 8000, 0}, {-1, 1, -7999, 1}, {-1, 1, -8000, 0},
        {14, -1, 0, 0}, {-1, 4, 0, 0},
    };
    for (const Step& s : steps) {
        // Sets each button and axis in every step, so nothing stays pressed from the step before.
        for (int b = 0; b < 15; ++b) SDL_JoystickSetVirtualButton(joy, b, b == s.button);
        // The trigger axes (4 and 5) rest at the low end of the raw range.
        for (int a = 0; a < 6; ++a) SDL_JoystickSetVirtualAxis(joy, a, a == s.axis ? s.value : a >= 4 ? -32768 : 0);
        // The virtual values reach the controller's state with this update; without it the idle
        // check would read the previous step.
        SDL_GameControllerUpdate();
        EXPECT_EQ(hdk_gamepad_idle(id), s.idle) << s.button << "/" << s.axis << "/" << s.value;
    }
    // The slot is emptied before the pad is closed, so the shared table never holds a closed
    // controller. Then the device is detached, and SDL is shut down last.
    slots[2] = {0, nullptr};
    SDL_GameControllerClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
