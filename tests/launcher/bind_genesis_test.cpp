// The 16-bit family's binding file: reset appending a missing section or replacing only
// the binding lines, value rules, the runner's own lines kept, and files kept on failure.
#include <gtest/gtest.h>

#include "launcher/bind_genesis.h"
#include "support/bind_fixture.h"

#include <string>

namespace {

// Each test writes a settings.ini into a scratch folder, calls the hdk_genesis_input functions on
// its path, and checks the returned codes or the file text. The tables here run parallel: entry b
// of the key and pad tables belongs to button b of kButtons, and section_lines turns them into the
// text a reset should write. Player arguments count from 0 while section names count from 1, so
// player 2 is [input.p3]. SetUp drops loaded tables first, so no test starts from bindings read by
// an earlier one.
const char* const kButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
const int kKeysP1[] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int kKeysP2[] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
const int kPad[] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// One player's 24 lines with the default bindings.
std::string section_lines(int player) {
    // Whole files are compared with this text, so the order matters: twelve key lines, then twelve
    // pad lines, both in kButtons order.
    std::string out;
    for (int b = 0; b < 12; ++b) {
        // Just the first two players have default keys; section_lines(2) therefore starts with
        // "key.Up = 0".
        int key = player == 0 ? kKeysP1[b] : player == 1 ? kKeysP2[b] : 0;
        out += std::string("key.") + kButtons[b] + " = " + std::to_string(key) + "\n";
    }
    // The pad defaults don't depend on the player: pad.A, button 4, is button:1 in every section.
    for (int b = 0; b < 12; ++b) out += std::string("pad.") + kButtons[b] + " = button:" + std::to_string(kPad[b]) + "\n";
    return out;
}

class GenesisBindings : public testing::Test {
protected:
    // The folder is named after the running test, which keeps the tests' files apart.
    void SetUp() override {
        bind_unload_all();
        dir_ = bind_scratch_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
        path_ = dir_ + "/settings.ini";
    }
    GenesisPadBinding pad(int player, int button) {
        // The 9s are not expected anywhere, so a field the call fails to write shows up in the
        // comparison.
        GenesisPadBinding b{9, 9, 9};
        hdk_genesis_input_get_pad(path_.c_str(), player, button, &b.kind, &b.index, &b.direction);
        return b;
    }
    std::string dir_, path_;
};

TEST_F(GenesisBindings, ResetAppendsAMissingSection) {
    // The text has no final new-line on purpose: the reset must end that line and add an empty one
    // before its header.
    const std::string runner = "[video]\nscale = 3";
    bind_write(path_, runner);
    // Without a section for the player the default answers: button 6 is C, and kKeysP2[6] is 54.
    EXPECT_EQ(hdk_genesis_input_get_key(path_.c_str(), 1, 6), 54);
    hdk_genesis_input_reset_player(path_.c_str(), 2);
    EXPECT_EQ(bind_read(path_), runner + "\n\n[input.p3]\n" + section_lines(2));
    // The rewritten file reads back to the same tables, and a second reset changes nothing.
    hdk_genesis_input_unload();
    EXPECT_EQ(hdk_genesis_input_get_key(path_.c_str(), 2, 0), 0);
    hdk_genesis_input_reset_player(path_.c_str(), 2);
    EXPECT_EQ(bind_read(path_), runner + "\n\n[input.p3]\n" + section_lines(2));

    std::string fresh = dir_ + "/fresh.ini";
    // With no file to append to, the header comes first, with no empty line above it.
    hdk_genesis_input_reset_player(fresh.c_str(), 0);
    EXPECT_EQ(bind_read(fresh), "[input.p1]\n" + section_lines(0));
}

TEST_F(GenesisBindings, ResetReplacesOnlyTheBindingLines) {
    // The section mixes a carriage return, a foreign line, an indented binding with a tab, and
    // key.up, which names no button because case counts.
    bind_write(path_,
               "[input.p1]\r\n"
               "turbo = 1\n"
               "key.Up = 4\n"
               "  pad.A\t= axis:2:-\n"
               "key.up = 9\n"
               "\n"
               "[input.p2]\n"
               "key.Up = 5\n");
    EXPECT_EQ(hdk_genesis_input_get_key(path_.c_str(), 0, 0), 4);
    // Button 4 is A; "axis:2:-" reads as kind 2 (axis), index 2, direction -1.
    GenesisPadBinding a = pad(0, 4);
    EXPECT_EQ(a.kind, 2);
    EXPECT_EQ(a.index, 2);
    EXPECT_EQ(a.direction, -1);
    hdk_genesis_input_reset_player(path_.c_str(), 0);
    // Lines found by name are replaced in place; the others go after the last non-blank line.
    std::string expected = "[input.p1]\nturbo = 1\nkey.Up = 82\npad.A = button:1\nkey.up = 9\n";
    // Up was replaced where it stood, so the appended keys start at Down; the pad loop likewise
    // leaves out A, button 4.
    for (int b = 1; b < 12; ++b) expected += std::string("key.") + kButtons[b] + " = " + std::to_string(kKeysP1[b]) + "\n";
    for (int b = 0; b < 12; ++b)
        if (b != 4) expected += std::string("pad.") + kButtons[b] + " = button:" + std::to_string(kPad[b]) + "\n";
    // The empty line stays between the appended lines and the next section, and player 2's own
    // key.Up keeps its 5.
    expected += "\n[input.p2]\nkey.Up = 5\n";
    EXPECT_EQ(bind_read(path_), expected);
}

TEST_F(GenesisBindings, ValueRules) {
    bind_write(path_,
               "# comment\n"
               "[input.p2]\n"
               "pad.Up = axis:1\n"
               "pad.Down = axis:1:+\n"
               "pad.Left = axis:0:-\n"
               "pad.Right = none\n"
               "pad.Mode = button:15\n"
               "key.A = Q\n"
               "key.up = 77\n"
               "key.Zed = 3\n"
               "[input.p1\n"
               "key.B = 30\n"
               "[Input.P3]\n"
               "key.B = 31\n");
    struct Case { int player, button, kind, index, direction; };
    // An axis without a sign counts as positive, so "axis:1" and "axis:1:+" give the same result.
    // The last row has no pad line in the file and gets the default kPad[5], button 0.
    const Case cases[] = {
        {1, 0, 2, 1, 1}, {1, 1, 2, 1, 1}, {1, 2, 2, 0, -1}, {1, 3, 0, 0, 0}, {1, 11, 1, 15, 0}, {2, 5, 1, 0, 0},
    };
    for (const Case& c : cases) {
        GenesisPadBinding b = pad(c.player, c.button);
        EXPECT_EQ(b.kind, c.kind) << c.player << "/" << c.button;
        EXPECT_EQ(b.index, c.index) << c.player << "/" << c.button;
        EXPECT_EQ(b.direction, c.direction) << c.player << "/" << c.button;
    }
    EXPECT_EQ(hdk_genesis_input_get_key(path_.c_str(), 1, 4), 0);    // not a number
    EXPECT_EQ(hdk_genesis_input_get_key(path_.c_str(), 1, 0), 12);   // key.up is not key.Up
    // A '[' line without ']' is not a header: player 2 stays selected.
    EXPECT_EQ(hdk_genesis_input_get_key(path_.c_str(), 1, 5), 30);
    // [Input.P3] does end player 2's section, since key.B there stayed 30 and not 31, but its
    // spelling selects no player, so the default 0 remains.
    EXPECT_EQ(hdk_genesis_input_get_key(path_.c_str(), 2, 5), 0);
    EXPECT_EQ(hdk_genesis_input_get_key(path_.c_str(), 4, 0), 0);
    // Buttons run from 0 to 11; 12 must overwrite the 9s with an empty binding.
    GenesisPadBinding none = pad(0, 12);
    EXPECT_EQ(none.kind, 0);
    EXPECT_EQ(none.index, 0);
    // Each out pointer may be null; the call just has to return.
    hdk_genesis_input_get_pad(path_.c_str(), 0, 0, nullptr, nullptr, nullptr);

    EXPECT_EQ(hdk_genesis_button_index("Mode"), 11);
    EXPECT_EQ(hdk_genesis_button_index("mode"), -1);
    EXPECT_EQ(hdk_genesis_button_index(nullptr), -1);
    // Trimming needs a writable array. Blanks, tabs, carriage returns and new-lines go from both
    // ends, the inner blanks stay.
    char text[] = " \tkey.Up = 4 \t\r\n";
    EXPECT_STREQ(hdk_genesis_trim(text), "key.Up = 4");
}

TEST_F(GenesisBindings, TheRunnersLinesSurviveWhole) {
    // A line longer than the reader's buffer is still one line for the rewrite.
    const std::string long_line = "recent = " + std::string(700, 'r');
    // The length is given because the bytes hold a NUL, where a plain C string would end: 7 for
    // "blob = " plus 4 bytes.
    const std::string binary = std::string("blob = \x01\x02\0\x7f", 11);
    bind_write(path_, long_line + "\n" + binary + "\n[input.p1]\nkey.Up = 4\n");
    hdk_genesis_input_reset_player(path_.c_str(), 0);
    std::string text = bind_read(path_);
    // The 2 counts the new-lines after the two lines, so the whole prefix is compared byte for
    // byte.
    EXPECT_EQ(text.compare(0, long_line.size() + binary.size() + 2, long_line + "\n" + binary + "\n"), 0);
    EXPECT_NE(text.find("[input.p1]\nkey.Up = 82\nkey.Down = 81\n"), std::string::npos);
}

TEST_F(GenesisBindings, UnreadableOrUnwritableFilesAreKept) {
    std::string odd = dir_ + "/folder.ini";
    bind_make_unreadable(odd);
    {
        ScopedFileLog files;
        // A path that exists but can't be read still answers with player 1's default for Up.
        EXPECT_EQ(hdk_genesis_input_get_key(odd.c_str(), 0, 0), 82);
        hdk_genesis_input_reset_player(odd.c_str(), 0);
        // The reset must give up before opening anything for writing, or it would replace bindings
        // it never saw.
        EXPECT_TRUE(files.log().opened.empty());
    }
    const std::string before = "[input.p1]\nkey.Up = 4\n";
    bind_write(path_, before);
    ScopedFileLog files;
    // The write goes to a .tmp file that is then renamed over the old one. With the rename
    // failing, the call returns 0, the old text stays and the .tmp file is removed.
    files.log().fail_rename = true;
    EXPECT_EQ(hdk_genesis_input_write(path_.c_str(), 0), 0);
    EXPECT_EQ(bind_read(path_), before);
    EXPECT_FALSE(bind_exists(path_ + ".tmp"));
    EXPECT_EQ(hdk_genesis_input_write(path_.c_str(), 4), 0);
}

}  // namespace
