// The 64-bit family's binding file: reset to the defaults and edits that round trip, line
// rules, damaged or unreadable files left unwritten, and failed writes that keep the old file.
#include <gtest/gtest.h>

#include "launcher/bind_n64.h"
#include "support/bind_fixture.h"

#include <string>

namespace {

using namespace std::string_literals;

// Reads and resets bindings through the hdk_n64_input functions and compares them with the file
// text put together here: the header, the keyboard lines, then the pad lines. A binding is a pair
// of kind and code held per device, input and slot, with no player in it. Reading fills a table in
// memory and a reset writes the whole file from it, so a test that changes the file behind the
// table calls bind_unload_all first. The last test checks the field parser and the display texts
// without any file.
const std::string kHeader =
    "# Glimmerfen input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
// The default bindings of both devices, in the file's order.
const std::string kKeyboardLines =
    "kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\nkb.START.0=key:40\nkb.START.1=key:88\n"
    "kb.DPAD_UP.0=key:82\nkb.DPAD_DOWN.0=key:81\nkb.DPAD_LEFT.0=key:80\nkb.DPAD_RIGHT.0=key:79\n"
    "kb.L.0=key:20\nkb.R.0=key:8\nkb.C_UP.0=key:12\nkb.C_DOWN.0=key:14\nkb.C_LEFT.0=key:13\nkb.C_RIGHT.0=key:15\n"
    "kb.STICK_UP.0=key:26\nkb.STICK_DOWN.0=key:22\nkb.STICK_LEFT.0=key:4\nkb.STICK_RIGHT.0=key:7\n";
// A slot with nothing bound has no line, so a second slot appears here for Z alone.
const std::string kPadLines =
    "pad.A.0=button:0\npad.B.0=button:1\npad.Z.0=axis+:4\npad.Z.1=axis+:5\npad.START.0=button:6\n"
    "pad.DPAD_UP.0=button:11\npad.DPAD_DOWN.0=button:12\npad.DPAD_LEFT.0=button:13\npad.DPAD_RIGHT.0=button:14\n"
    "pad.L.0=button:9\npad.R.0=button:10\npad.C_UP.0=axis-:3\npad.C_DOWN.0=axis+:3\npad.C_LEFT.0=axis-:2\n"
    "pad.C_RIGHT.0=axis+:2\npad.STICK_UP.0=axis-:1\npad.STICK_DOWN.0=axis+:1\npad.STICK_LEFT.0=axis-:0\n"
    "pad.STICK_RIGHT.0=axis+:0\n";

class N64Bindings : public testing::Test {
protected:
    void SetUp() override {
        bind_unload_all();
        dir_ = bind_scratch_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
        path_ = dir_ + "/input.cfg";
    }
    // Device 0 is kb and 1 is pad. Inputs are numbered in the file's order: A 0, B 1, Z 2, START
    // 3, DPAD 4 to 7, L 8, R 9, C 10 to 13, STICK 14 to 17. The 99s expose a value the call leaves
    // unset.
    std::pair<int, int> get(int device, int input, int slot) {
        int kind = 99, code = 99;
        hdk_n64_input_get(path_.c_str(), device, input, slot, &kind, &code);
        return {kind, code};
    }
    std::string dir_, path_;
};

TEST_F(N64Bindings, ResetWritesTheDefaultsAndEditsRoundTrip) {
    // Input 2, slot 1 is kb.Z.1, whose default key:44 comes back as kind 1, code 44, although no
    // file exists.
    EXPECT_EQ(get(0, 2, 1), std::make_pair(1, 44));
    EXPECT_FALSE(bind_exists(path_));   // reading never writes
    hdk_n64_input_reset_device(path_.c_str(), 0);
    EXPECT_EQ(bind_read(path_), kHeader + kKeyboardLines + kPadLines);

    // A file with some slots changed: read, the keyboard reset, written back.
    bind_unload_all();
    // joybtn reads as kind 5 and joyaxis- as kind 7. They stand apart from button and axis- and
    // must be written back under the same words.
    bind_write(path_, kHeader + "kb.A.0=key:4\npad.A.0=joybtn:3\npad.A.1=joyaxis-:2\npad.B.0=none\n");
    EXPECT_EQ(get(0, 0, 0), std::make_pair(1, 4));
    EXPECT_EQ(get(1, 0, 1), std::make_pair(7, 2));
    hdk_n64_input_reset_device(path_.c_str(), 0);
    std::string pad = kPadLines;
    // The 34 is the length of the two default lines, 17 characters each with the new-line. The two
    // A slots take their place and B gets no line.
    pad.replace(pad.find("pad.A.0=button:0\npad.B.0=button:1\n"), 34, "pad.A.0=joybtn:3\npad.A.1=joyaxis-:2\n");
    EXPECT_EQ(bind_read(path_), kHeader + kKeyboardLines + pad);
    // The unbound B is not written, so the next start brings its default back.
    bind_unload_all();
    // Kind 2, code 1 is the default pad.B.0=button:1.
    EXPECT_EQ(get(1, 1, 0), std::make_pair(2, 1));
}

TEST_F(N64Bindings, LineRules) {
    bind_write(path_,
               "kb.Z.1=key:10\n"          // before the slot-0 line of Z: lost when that line comes
               "kb.Z.0=key:11\n"
               "kb.START.0=none\n"        // clears both slots
               "kb.a.0=key:12\n"          // lower-case input
               " kb.B.0=key:13\n"         // leading blank
               "kb.L.2=key:14\n"
               "kb.L.-1=key:15\n"
               "kb.R.1=key:16\n"          // after R's (default) slot 0: kept
               "joy.A.0=key:17\n"
               "kb.DPAD_UP=key:18\n"      // one dot only
               "kb.DPAD_DOWN.0=key\n"
               "kb.DPAD_LEFT.0=keys:19\n"
               "kb.DPAD_RIGHT.0=key:x\n"
               "kb.C_UP.0=key:20\r\n"
               "# kb.C_DOWN.0=key:21\n"
               "pad.STICK_UP.x.0=button:3\n");   // the input is the text between the first and last dots
    EXPECT_EQ(get(0, 2, 0), std::make_pair(1, 11));
    // Z's slot 1 had the default 44 and then 10 from the file. The later slot-0 line emptied it,
    // so {0, -1}, nothing bound, remains.
    EXPECT_EQ(get(0, 2, 1), std::make_pair(0, -1));
    EXPECT_EQ(get(0, 3, 0), std::make_pair(0, -1));
    EXPECT_EQ(get(0, 3, 1), std::make_pair(0, -1));
    EXPECT_EQ(get(0, 0, 0), std::make_pair(1, 27));
    EXPECT_EQ(get(0, 1, 0), std::make_pair(1, 29));
    // Slots other than 0 and 1 are dropped, so L keeps its default 20.
    EXPECT_EQ(get(0, 8, 0), std::make_pair(1, 20));
    EXPECT_EQ(get(0, 9, 1), std::make_pair(1, 16));
    // The next four inputs had malformed lines, and a line that can't be read leaves the default
    // in place.
    EXPECT_EQ(get(0, 4, 0), std::make_pair(1, 82));
    EXPECT_EQ(get(0, 5, 0), std::make_pair(1, 81));
    EXPECT_EQ(get(0, 6, 0), std::make_pair(1, 80));
    EXPECT_EQ(get(0, 7, 0), std::make_pair(1, 79));
    // The carriage return after the number does no harm: the file's 20 replaces the default 12.
    EXPECT_EQ(get(0, 10, 0), std::make_pair(1, 20));
    EXPECT_EQ(get(0, 11, 0), std::make_pair(1, 14));
    // The text between the first and last dots is "STICK_UP.x", which is no input, so the default
    // axis-:1 stays.
    EXPECT_EQ(get(1, 14, 0), std::make_pair(4, 1));
    // One past the end for device, input and slot in turn; each answers as unbound.
    EXPECT_EQ(get(2, 0, 0), std::make_pair(0, -1));
    EXPECT_EQ(get(0, 18, 0), std::make_pair(0, -1));
    EXPECT_EQ(get(0, 0, 2), std::make_pair(0, -1));
    int code = 5;
    // Either out pointer may be null, and the other value is still delivered.
    hdk_n64_input_get(path_.c_str(), 0, 0, 0, nullptr, &code);
    EXPECT_EQ(code, 27);
}

TEST_F(N64Bindings, DamagedAndUnreadableFilesAreNotWrittenByReading) {
    // The literal is split after \x7f because the E would otherwise be read as another hex digit.
    // The s suffix keeps the NUL byte.
    const std::string damaged = "\x7f" "ELF\0\x01kb.A.0=key:4\n\xff\xfe=\nkb.B.0=button:"s;
    bind_write(path_, damaged);
    // The last line breaks off before its number, so B keeps its default key 29.
    EXPECT_EQ(get(0, 1, 0), std::make_pair(1, 29));
    EXPECT_EQ(bind_read(path_), damaged);
    bind_unload_all();
    std::string odd = dir_ + "/folder.cfg";
    bind_make_unreadable(odd);
    ScopedFileLog files;
    int kind = 0, c = 0;
    // Input 2, slot 1 of the pad is Z's second default, axis+:5, read as kind 3, code 5.
    hdk_n64_input_get(odd.c_str(), 1, 2, 1, &kind, &c);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(c, 5);
    EXPECT_TRUE(files.log().opened.empty());
}

TEST_F(N64Bindings, AFailedWriteKeepsTheOldFile) {
    const std::string before = kHeader + "kb.A.0=key:4\n";
    bind_write(path_, before);
    ScopedFileLog files;
    files.log().fail_rename = true;
    hdk_n64_input_reset_device(path_.c_str(), 0);
    EXPECT_EQ(bind_read(path_), before);
    EXPECT_FALSE(bind_exists(path_ + ".tmp"));
    // The file still says 4, but the table in memory already holds the reset key 27, and reads are
    // answered from it.
    EXPECT_EQ(get(0, 0, 0), std::make_pair(1, 27));
}

TEST(N64Input, FieldsAndDisplayTexts) {
    struct Field { const char* text; int ok; int kind; int code; };
    // The word before the colon must match in case, and an axis needs its sign. The number may
    // have a blank and a minus before it. "none" is not accepted here, although it is a valid
    // field in a file.
    const Field fields[] = {
        {"key:40", 1, 1, 40},     {"button:9", 1, 2, 9},    {"axis+:4", 1, 3, 4},    {"axis-:1", 1, 4, 1},
        {"joybtn:7", 1, 5, 7},    {"joyaxis+:3", 1, 6, 3},  {"joyaxis-:2", 1, 7, 2}, {"key: -5", 1, 1, -5},
        {"Key:40", 0, 0, 0},      {"key40", 0, 0, 0},       {"key:", 0, 0, 0},       {"axis:3", 0, 0, 0},
        {"none", 0, 0, 0},        {"none:1", 0, 0, 0},
    };
    for (const Field& f : fields) {
        N64Binding b{0, 0};
        EXPECT_EQ(hdk_n64_input_parse_field(f.text, &b), f.ok) << f.text;
        // For a rejected text just the return value is checked; kind and code are left open.
        if (f.ok) {
            EXPECT_EQ(b.kind, f.kind) << f.text;
            EXPECT_EQ(b.code, f.code) << f.text;
        }
    }
    struct Text { int kind; int code; const char* shown; };
    // Known codes get their own name; others fall back to a general text, so button 14 is "D-Pad
    // Right" and 15 just "Button". Kinds 0 and 9 both show a dash, spelled as its three UTF-8
    // bytes.
    const Text texts[] = {
        {1, 40, "Return"},  {1, 0, "Key 0"},        {1, 600, "Key 600"},    {2, 0, "A"},
        {2, 9, "LB"},       {2, 14, "D-Pad Right"}, {2, 15, "Button"},      {3, 0, "L-Stick Right"},
        {3, 5, "RT"},       {3, 6, "Axis+"},        {4, 1, "L-Stick Up"},   {4, 4, "LT"},
        {4, -1, "Axis-"},   {5, 12, "Btn 12"},      {6, 3, "Axis 3+"},      {7, 0, "Axis 0-"},
        {0, -1, "\xE2\x80\x94"}, {9, 1, "\xE2\x80\x94"},
    };
    for (const Text& t : texts) {
        char out[32];
        hdk_n64_input_describe(t.kind, t.code, out, sizeof out);
        EXPECT_STREQ(out, t.shown) << t.kind << ":" << t.code;
    }
    // Button 11 has a longer name than four bytes can hold; it is cut to three characters and the
    // terminating NUL.
    char small[4];
    hdk_n64_input_describe(2, 11, small, sizeof small);
    EXPECT_STREQ(small, "D-P");
}

}  // namespace
