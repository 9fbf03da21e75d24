// The handheld family's binding file: a new file and edits that round trip, duplicates that
// keep the player's choice, reading rules, foreign lines, and files kept on failure.
#include <gtest/gtest.h>

#include "launcher/bind_gb.h"
#include "support/bind_fixture.h"

#include <string>

namespace {

const char* const kInputs[] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Indexed by input in the order of kInputs, then by slot. A 0 means the slot is unbound, as slot 1
// of start is.
const int kDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

// line_for(4, 0, 29) gives keyboard.a.0=key:29, and a key of 0 gives the word none, as in
// keyboard.start.1=none.
std::string line_for(int input, int slot, int key) {
    std::string name = std::string("keyboard.") + kInputs[input] + "." + std::to_string(slot);
    return key ? name + "=key:" + std::to_string(key) : name + "=none";
}

// The sixteen lines a reset writes into a new file, input by input with slot 0 before slot 1.
// Tests compare whole files with it, so the order counts as much as the values.
std::string golden() {
    std::string out;
    for (int i = 0; i < 8; ++i)
        for (int s = 0; s < 2; ++s) out += line_for(i, s, kDefaults[i][s]) + "\n";
    return out;
}

class GbBindings : public testing::Test {
protected:
    void SetUp() override {
        // The bindings stay loaded in the process between calls, so they are dropped before each
        // test; otherwise one test would see the table of the one before.
        bind_unload_all();
        dir_ = bind_scratch_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
        path_ = dir_ + "/runtime_prefs.ini";
    }
    int get(int input, int slot) { return hdk_gb_keys_get(path_.c_str(), input, slot); }
    std::string dir_, path_;
};

TEST_F(GbBindings, NewFileAndEditsRoundTrip) {
    hdk_gb_keys_reset(path_.c_str());
    EXPECT_EQ(bind_read(path_), golden());

    // W on a slot 0 leaves up slot 1.
    hdk_gb_keys_set(path_.c_str(), 4, 0, 26);
    // Key 26 was the default of up slot 1. The newer binding takes it, and the old slot becomes
    // unbound without falling back to another key.
    EXPECT_EQ(get(0, 1), 0);
    std::string expected = golden();
    // Each line names its own input and slot, so the search finds one place. Only these two lines
    // may change, and both keep their position.
    expected.replace(expected.find(line_for(0, 1, 26)), line_for(0, 1, 26).size(), line_for(0, 1, 0));
    expected.replace(expected.find(line_for(4, 0, 29)), line_for(4, 0, 29).size(), line_for(4, 0, 26));
    EXPECT_EQ(bind_read(path_), expected);
    // The file reads back to the same table.
    hdk_gb_keys_unload();
    // After the unload this value can only come from the file, which shows that the edit was
    // saved.
    EXPECT_EQ(get(4, 0), 26);
    EXPECT_EQ(get(0, 1), 0);
    // Scancode 0 unbinds; out of range does nothing.
    hdk_gb_keys_set(path_.c_str(), 7, 1, 0);
    EXPECT_EQ(get(7, 1), 0);
    // These three calls each break one limit: key 512, input 8 and slot 2. Up slot 0 must keep its
    // 82, and reading input 8 gives 0.
    hdk_gb_keys_set(path_.c_str(), 0, 0, 512);
    hdk_gb_keys_set(path_.c_str(), 8, 0, 5);
    hdk_gb_keys_set(path_.c_str(), 0, 2, 5);
    EXPECT_EQ(get(0, 0), 82);
    EXPECT_EQ(get(8, 0), 0);
}

TEST_F(GbBindings, DuplicatesKeepThePlayersChoice) {
    struct Case { const char* what; const char* file; int input, slot, key; int lost_input, lost_slot; };
    // In the first case 82 is up's default in slot 0 but not the default of down slot 1, so down
    // keeps it. In the second, slot 0 of b beats slot 1 of up although up is the lower input. In
    // the third, a wins although b's line comes first, so the order in the file does not decide.
    const Case cases[] = {
        {"a moved default stays where it was moved", "keyboard.up.0=key:82\nkeyboard.down.1=key:82\n", 1, 1, 82, 0, 0},
        {"slot 0 wins between two chosen keys", "keyboard.up.1=key:9\nkeyboard.b.0=key:9\n", 5, 0, 9, 0, 1},
        {"lower input wins on the same slot", "keyboard.b.0=key:9\nkeyboard.a.0=key:9\n", 4, 0, 9, 5, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        bind_unload_all();
        // Each case gets its own file, so no case can read the lines of another.
        std::string path = dir_ + "/d" + std::to_string(n++) + ".ini";
        bind_write(path, c.file);
        EXPECT_EQ(hdk_gb_keys_get(path.c_str(), c.input, c.slot), c.key) << c.what;
        EXPECT_EQ(hdk_gb_keys_get(path.c_str(), c.lost_input, c.lost_slot), 0) << c.what;
        // The losing slot is unbound in memory only; both lines stay in the file until something
        // is written.
        EXPECT_EQ(bind_read(path), c.file) << c.what << ": reading never writes";
    }
}

TEST_F(GbBindings, ReadingRulesAndForeignLines) {
    const std::string file =
        "# runner prefs\n"
        "[window]\n"
        "scale=3\n"
        "  keyboard.start.1 = key:44  \n"
        "keyboard.left.0=none\n"
        "keyboard.right.0=junk\n"
        "Keyboard.a.0=key:5\n"
        "keyboard.b.0=key:70000\n"
        "keyboard.select.2=key:6\n"
        "; keyboard.up.0=key:9\n"
        "volume=80";
    bind_write(path_, file);
    EXPECT_EQ(get(6, 1), 44);
    EXPECT_EQ(get(2, 0), 0);
    // A value that is not understood leaves the default, whereas none, as on left slot 0 above,
    // really unbinds.
    EXPECT_EQ(get(3, 0), 79);
    // The capital K makes the name a foreign one, so a slot 0 keeps its default, and the reset
    // below leaves that line alone.
    EXPECT_EQ(get(4, 0), 29);
    EXPECT_EQ(get(5, 0), 70000);   // the reader takes any number
    EXPECT_EQ(get(0, 0), 82);
    // A reset reads first, then writes the defaults where the lines stand and appends the rest.
    hdk_gb_keys_reset(path_.c_str());
    std::string text = bind_read(path_);
    EXPECT_EQ(text.substr(0, 30), "# runner prefs\n[window]\nscale=");
    // The spaces around start.1 go because its line is rewritten in place. The file had no newline
    // after volume=80, so one has to be added before the first appended line.
    EXPECT_NE(text.find("scale=3\nkeyboard.start.1=none\nkeyboard.left.0=key:80\nkeyboard.right.0=key:79\n"
                        "Keyboard.a.0=key:5\nkeyboard.b.0=key:27\nkeyboard.select.2=key:6\n; keyboard.up.0=key:9\n"
                        "volume=80\nkeyboard.up.0=key:82\n"),
              std::string::npos)
        << text;
    // The distance from the last match to the end equals the length of the line, so select slot 1
    // is the very last line.
    EXPECT_EQ(text.size() - text.rfind("keyboard.select.1=key:229\n"), std::string("keyboard.select.1=key:229\n").size());
}

TEST_F(GbBindings, UnreadableOrUnwritableFilesAreKept) {
    std::string odd = dir_ + "/folder.ini";
    bind_make_unreadable(odd);
    {
        ScopedFileLog files;
        // A file that can't be read gives the defaults, and the set after it opens nothing, so the
        // player's file is not replaced by a table made without it.
        EXPECT_EQ(hdk_gb_keys_get(odd.c_str(), 0, 0), 82);
        hdk_gb_keys_set(odd.c_str(), 0, 0, 5);
        EXPECT_TRUE(files.log().opened.empty());
    }
    bind_unload_all();
    const std::string before = "keyboard.up.0=key:9\n";
    bind_write(path_, before);
    ScopedFileLog files;
    // With the rename made to fail, the old text must survive on disk while the new key still
    // holds in memory for the session.
    files.log().fail_rename = true;
    hdk_gb_keys_set(path_.c_str(), 0, 0, 10);
    EXPECT_EQ(bind_read(path_), before);
    EXPECT_EQ(get(0, 0), 10);
    // Without a path the table works in memory only.
    bind_unload_all();
    EXPECT_EQ(hdk_gb_keys_get(nullptr, 1, 0), 81);
    hdk_gb_keys_set(nullptr, 1, 0, 20);
    EXPECT_EQ(hdk_gb_keys_get(nullptr, 1, 0), 20);
}

}  // namespace
