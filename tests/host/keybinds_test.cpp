// keybinds.ini: a missing file written with the defaults and read back, sections, rows
// and key names, pad state to row bits, and the launcher's sixteen-row form.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>

#include "common/log_capture.h"
#include "host/host_services_run.h"
#include "host/host_keybinds.h"
#include "services/state_menu.h"
#include "support/host_fixture.h"

// Each test works in a scratch folder of its own and hands keybinds_init a program path inside it;
// the reader looks for keybinds.ini in that path's folder, so the name after the last slash only
// marks the place. The call replaces one shared table, which keybinds_get, keybinds_pad_state and
// the writer then consult, so a test has to load before it asks. Log capture is opened around
// calls that print, and its text is compared where the messages matter.
TEST(Keybinds, MissingFileIsWrittenWithDefaultsAndReadBack) {
    std::string dir = host_test_scratch_dir("keybinds_new");
    log_capture_begin();
    keybinds_init((dir + "/kestrava").c_str());
    std::string out = log_capture_end();
    EXPECT_EQ(out, "[Keybinds] Wrote " + dir + "/keybinds.ini\n");
    std::string text = host_test_read(dir + "/keybinds.ini");
    // One text serves both players because their defaults are the same. The line order is also the
    // row numbering used by keybinds_get: a is 0, b is 1, y is 3 and right is 11.
    const std::string section =
        "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\nstart   = Return\n"
        "select  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\nright   = Right\n\n";
    EXPECT_EQ(text.rfind("# SNES Controller Keybinds\n", 0), 0u);
    EXPECT_NE(text.find("put BOTH players on the keyboard -- rebind one if you do.\n\n[player1]\n" + section +
                        "[player2]\n" + section),
              std::string::npos);
    EXPECT_EQ(text.find("[player3]"), std::string::npos);

    // The second start finds the file and must print the Loaded line alone, so the default text
    // has to parse without a single complaint.
    log_capture_begin();
    keybinds_init((dir + "/kestrava").c_str());
    EXPECT_EQ(log_capture_end(), "[Keybinds] Loaded " + dir + "/keybinds.ini\n");
}

TEST(Keybinds, SectionsRowsAndKeyNames) {
    std::string dir = host_test_scratch_dir("keybinds_read");
    host_test_write(dir + "/keybinds.ini",
                    "[Player1]\na = Q\n"                    // wrong case: selects nothing
                    "[player2]\n  A = Space  \nB = enter\nx = None\ny = bogus\nturbo = T\nl2 = Q\n"
                    "[player5]\na = None\nturbo = T\n"
                    "[player9]\na = W\n"
                    "[Player1]\n");
    log_capture_begin();
    keybinds_init((dir + "/kestrava").c_str());
    const std::string err = log_capture_end();
    EXPECT_EQ(keybinds_get(1, 0), SDL_SCANCODE_X);      // player 1 unchanged
    EXPECT_EQ(keybinds_get(2, 0), SDL_SCANCODE_SPACE);
    EXPECT_EQ(keybinds_get(2, 1), SDL_SCANCODE_RETURN); // alias
    EXPECT_EQ(keybinds_get(2, 2), 0);                   // "None" unbinds
    EXPECT_EQ(keybinds_get(2, 3), SDL_SCANCODE_A) << "a misspelt key keeps the button's default";
    // Each problem once, with its line; the launcher form's l2 row is no problem.
    const std::string path = dir + "/keybinds.ini";
    EXPECT_EQ(err, path + ":1: unknown section [Player1]; its rows are ignored\n" + path +
                       ":7: unknown key 'bogus' for y; it keeps its default (A)\n" + path +
                       ":8: unknown row 'turbo'; it is ignored\n" + path +
                       ":13: unknown section [player9]; its rows are ignored\n"
                       "[Keybinds] Loaded " + path + "\n");

    // Player 5 was seen, so a write keeps its (all unbound) section.
    log_capture_begin();
    keybinds_write((dir + "/out.ini").c_str());
    log_capture_end();
    std::string text = host_test_read(dir + "/out.ini");
    EXPECT_NE(text.find("[player5]\na       = None\n"), std::string::npos);
    EXPECT_EQ(text.find("[player3]"), std::string::npos);
}

TEST(Keybinds, PadStateSetsTheRowBits) {
    std::string dir = host_test_scratch_dir("keybinds_state");
    log_capture_begin();
    keybinds_init((dir + "/kestrava").c_str());
    log_capture_end();
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    EXPECT_EQ(keybinds_pad_state(nullptr, 1), 0);
    // Unbound rows hold scancode 0, so without a check for it this entry would press all twelve of
    // player 3's buttons.
    keys[0] = 1;   // an unbound row never looks at index 0
    EXPECT_EQ(keybinds_pad_state(keys, 3), 0);
    // Bits follow the SNES pad's order, not the row order: row 0 (a, on key X) sets bit 8, while
    // row 1 (b, on key Z) sets bit 0.
    struct Case { SDL_Scancode key; uint16_t bit; };
    const Case cases[] = {{SDL_SCANCODE_Z, 1u << 0}, {SDL_SCANCODE_A, 1u << 1}, {SDL_SCANCODE_RSHIFT, 1u << 2},
                          {SDL_SCANCODE_RETURN, 1u << 3}, {SDL_SCANCODE_UP, 1u << 4}, {SDL_SCANCODE_RIGHT, 1u << 7},
                          {SDL_SCANCODE_X, 1u << 8}, {SDL_SCANCODE_S, 1u << 9}, {SDL_SCANCODE_C, 1u << 10},
                          {SDL_SCANCODE_V, 1u << 11}};
    for (const Case& c : cases) {
        uint8_t one[SDL_NUM_SCANCODES] = {};
        one[c.key] = 1;
        EXPECT_EQ(keybinds_pad_state(one, 1), c.bit) << c.key;
        EXPECT_EQ(keybinds_pad_state(one, 2), c.bit) << c.key;
    }
}

TEST(Keybinds, LauncherFormHasSixteenRows) {
    std::string dir = host_test_scratch_dir("keybinds_launcher");
    EXPECT_EQ(keybinds_launcher_get(1, 12), SDL_SCANCODE_Q);
    EXPECT_EQ(keybinds_launcher_get(2, 13), SDL_SCANCODE_E);
    // Rows run from 0 to 15, so 16 is the first one past the end and answers 0, like an unbound
    // row.
    EXPECT_EQ(keybinds_launcher_get(1, 16), 0);
    log_capture_begin();
    keybinds_launcher_write((dir + "/k.ini").c_str());
    log_capture_end();
    std::string text = host_test_read(dir + "/k.ini");
    EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
    EXPECT_NE(text.find("l2      = Q\nr2      = E\nl3      = None\nr3      = None\n\n[player2]"), std::string::npos);
}

// The save-state browser's key line follows player 1's bindings: the keys of A and X, and the
// quick slot's Q only while no button has it.
TEST(Keybinds, TheBrowsersKeyLineFollowsTheBindings) {
    struct Case {
        const char* file;
        const char* line;
    };
    // In the second case Q loads, so the quick slot's hint goes. In the third Q sits on l, which
    // the line never shows, and the hint still goes.
    const Case cases[] = {
        {"", "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK"},
        {"[player1]\na = Q\nx = W\n", "KEYS: ARROWS SLOT  Q LOAD  W SAVE  ESC BACK"},
        {"[player1]\nl = Q\n", "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK"},
        {"[player2]\na = Q\n", "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string dir = host_test_scratch_dir("keybinds_menu_line");
        if (*c.file) host_test_write(dir + "/keybinds.ini", c.file);
        log_capture_begin();
        // Loading starts from the defaults, not from the round before: the l = Q case expects X
        // LOAD although the previous file put a on Q.
        keybinds_init((dir + "/kestrava").c_str());
        log_capture_end();
        EXPECT_STREQ(state_menu_key_line(host_state_menu()), c.line);
    }
}
