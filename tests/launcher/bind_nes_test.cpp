// The 8-bit family's binding file: the default file, edits checked against a golden file,
// reading rules, an older file gaining its camera section, and damaged files kept.
#include <gtest/gtest.h>

#include "launcher/bind_nes.h"
#include "support/bind_fixture.h"

#include <string>

namespace {

using namespace std::string_literals;

// Player lines in the file's order (a, b, select, start, up, down, left, right) and the
// defaults of players 1 and 2; index into the button order up, down, left, right, a, b,
// start, select. Keys are written under SDL's names, and SDL names the backslash key "\\".
struct NesRow { const char* button; int index; const char* p1; const char* p2; };
const NesRow kRows[] = {
    {"a", 4, "Z", "K"},           {"b", 5, "X", "L"},          {"select", 7, "\\", "Right Shift"},
    {"start", 6, "Return", "\\"}, {"up", 0, "Up", "W"}, {"down", 1, "Down", "S"},
    {"left", 2, "Left", "A"},     {"right", 3, "Right", "D"},
};
const char* const kCamera[][2] = {
    {"look_up", "Keypad 8"},      {"look_down", "Keypad 2"},    {"look_left", "Keypad 4"},
    {"look_right", "Keypad 6"},   {"roll_left", "Keypad 7"},    {"roll_right", "Keypad 9"},
    {"zoom_in", "Keypad +"},      {"zoom_out", "Keypad -"},     {"sprite_smaller", "Keypad 1"},
    {"sprite_larger", "Keypad 3"}, {"reset", "Keypad 5"},       {"toggle", "Keypad 0"},
};

std::string camera_lines() {
    std::string out;
    for (const auto& c : kCamera) out += std::string(c[0]) + " = " + c[1] + "\n";
    return out;
}

std::string golden(const char* mouse = "true", const char* crosshair = "true") {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    for (int p = 1; p <= 2; ++p) {
        out += "[player" + std::to_string(p) + "]\n";
        for (const NesRow& r : kRows) out += std::string(r.button) + " = " + (p == 1 ? r.p1 : r.p2) + "\n";
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n"
           "mouse = " + std::string(mouse) + "\n"
           "# Show a crosshair at the aim point (and hide the OS cursor).\n"
           "crosshair = " + std::string(crosshair) + "\n"
           "\n"
           "[camera]\n"
           "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n" +
           camera_lines() + "\n" +
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on a standard gamepad layout).\n"
           "\n";
    for (int n = 1; n <= 2; ++n)
        out += "[gamepad" + std::to_string(n) + "]\n" +
               "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    return out;
}

class NesBindings : public testing::Test {
protected:
    void SetUp() override {
        bind_unload_all();
        dir_ = bind_scratch_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
        path_ = dir_ + "/keybinds.ini";
    }
    std::string dir_, path_;
};

TEST_F(NesBindings, MissingFileGetsTheDefaultFile) {
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 0, 0), 82);
    EXPECT_EQ(bind_read(path_), golden());
    // Backslash serves both player 1's select and player 2's start.
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 0, 7), 49);
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 1, 6), 49);
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 2, 0), 0);
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 4, 0), 0);
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 0, 8), 0);
    EXPECT_EQ(hdk_nes_camera_key_get(path_.c_str(), 6), 87);
    EXPECT_EQ(hdk_nes_camera_key_get(path_.c_str(), 12), 0);
}

TEST_F(NesBindings, EditsRoundTripAgainstTheGoldenFile) {
    bind_write(path_, golden());
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 1, 4), 14);
    EXPECT_EQ(bind_read(path_), golden());   // nothing to add: the load leaves it byte for byte

    // Resetting player 3 appends its section with eight unbound keys.
    hdk_nes_keybinds_reset_player(path_.c_str(), 2);
    const std::string player3 =
        "[player3]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\nstart = None\nselect = None\n";
    EXPECT_EQ(bind_read(path_), golden() + player3);

    // The Zapper options are set in place.
    hdk_nes_set_zapper_options(path_.c_str(), 0, 5);
    EXPECT_EQ(bind_read(path_), golden("false", "true") + player3);

    // Player 3 is read, but the whole-file writer keeps players 1 and 2 only.
    bind_unload_all();
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 2, 0), 0);
    hdk_nes_keybinds_write(path_.c_str());
    EXPECT_EQ(bind_read(path_), golden("false", "true"));
}

TEST_F(NesBindings, ReadingRules) {
    bind_write(path_,
               "  ; comment\n"
               "[player1]\n"
               "  UP  =  w \n"
               "a = no such key\n"
               "[player3]\n"
               "b = lshift\n"
               "[gamepad1]\n"
               "a = Return\n"
               "up = Space\n"
               "[player5]\n"
               "up = Tab\n"
               "[zapper]\n"
               "mouse = Yes\n"
               "crosshair = on\n"
               "[camera]\n"
               "zoom_in = F1\n");
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 0, 0), 26);   // W
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 0, 4), 0);    // an unknown name unbinds
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 2, 5), 225);
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 1, 4), 14);   // gamepad lines change nothing
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 1, 0), 26);
    EXPECT_EQ(hdk_nes_camera_key_get(path_.c_str(), 6), 58);    // F1
    // The camera keys the file lacked were added to its section, after zoom_in.
    std::string text = bind_read(path_);
    EXPECT_NE(text.find("[camera]\nzoom_in = F1\nlook_up = Keypad 8\nlook_down = Keypad 2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("zoom_in = Keypad +"), std::string::npos);
    // Zapper: Yes is on, "on" is off.
    hdk_nes_keybinds_write(path_.c_str());
    text = bind_read(path_);
    EXPECT_NE(text.find("mouse = true\n"), std::string::npos);
    EXPECT_NE(text.find("crosshair = false\n"), std::string::npos);
}

TEST_F(NesBindings, AnOlderFileGainsTheCameraSection) {
    const std::string old = "[player1]\nup = I\n";
    bind_write(path_, old);
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 0, 0), 12);
    EXPECT_EQ(bind_read(path_), old + "\n[camera]\n" + camera_lines());

    // Camera reset writes the defaults back one by one; player reset restores the table's keys.
    hdk_nes_camera_keys_reset(path_.c_str());
    EXPECT_EQ(bind_read(path_), old + "\n[camera]\n" + camera_lines());
    hdk_nes_keybinds_reset_player(path_.c_str(), 0);
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 0, 0), 82);
    EXPECT_EQ(bind_read(path_), "[player1]\nup = Up\ndown = Down\nleft = Left\nright = Right\na = Z\nb = X\n"
                                "start = Return\nselect = \\\n\n[camera]\n" + camera_lines());
}

TEST_F(NesBindings, DamagedOrUnreadableFilesAreKept) {
    // Binary and truncated text: read as far as it goes; only the camera keys are added.
    const std::string damaged = "\x89PNG\x1a\n\0\0\n[player1]\nup = S\nb = "s;
    bind_write(path_, damaged);
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 0, 0), 22);
    EXPECT_EQ(hdk_nes_keybinds_get(path_.c_str(), 0, 5), 0);
    std::string text = bind_read(path_);
    EXPECT_EQ(text, damaged + "\n\n[camera]\n" + camera_lines());

    bind_unload_all();
    std::string odd = dir_ + "/folder.ini";
    bind_make_unreadable(odd);
    ScopedFileLog files;
    EXPECT_EQ(hdk_nes_keybinds_get(odd.c_str(), 0, 0), 82);
    hdk_nes_keybinds_reset_player(odd.c_str(), 1);
    EXPECT_TRUE(files.log().opened.empty());
}

}  // namespace
