// The INI helpers under the binding files: setting one key and keeping the rest, long lines
// and section headers, files never destroyed on failure, trims and counted compares.
#include <gtest/gtest.h>

#include "launcher/bind_ini.h"
#include "support/bind_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace std::string_literals;

// Sets single keys with hdk_ini_set_value and compares the complete file text afterwards, since
// the lines that must not change matter as much as the one that does. Each row of the case table
// gets its own file, is edited once and read back. Further tests cover the length limits, a file
// that can't be read, and writes or renames that ScopedFileLog makes fail. The last one checks the
// reading, trimming and comparing helpers directly.
struct SetCase {
    const char* what;
    std::string before;   // "<missing>" for no file
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST(IniSetValue, EditsOneKeyAndKeepsTheRest) {
    // Section names match ignoring case too: "s" finds [S], and the new line goes above the blank
    // lines that end the body. The rows with a NUL carry the s suffix, because a std::string built
    // from a plain literal would stop at that byte.
    const SetCase cases[] = {
        {"missing file", "<missing>", "GamepadMap", "Controls", "A, B", "[GamepadMap]\nControls = A, B\n"},
        {"key matched ignoring case, caller's spelling kept", "[Controller.abc]\ndeadzone = 5\nName = P\n",
         "Controller.abc", "Deadzone", "20", "[Controller.abc]\nDeadzone = 20\nName = P\n"},
        {"a longer key is another key", "[GamepadMap]\nControlsP2 = x\n", "GamepadMap", "Controls", "y",
         "[GamepadMap]\nControlsP2 = x\nControls = y\n"},
        {"only the first of two sections", "[S]\nk = 1\n[T]\nk = 1\n[S]\nk = 2\n", "S", "k", "9",
         "[S]\nk = 9\n[T]\nk = 1\n[S]\nk = 2\n"},
        {"inserted before the body's trailing blank lines", "[S]\na = 1\n\n  \t\n[T]\n", "s", "b", "2",
         "[S]\na = 1\nb = 2\n\n  \t\n[T]\n"},
        {"into an empty body", "[S]\n\n[T]\n", "S", "b", "2", "[S]\nb = 2\n\n[T]\n"},
        {"a commented-out assignment is replaced", "[S]\n#  Name = old\nx = 1\n", "S", "Name", "new",
         "[S]\nName = new\nx = 1\n"},
        {"an active line wins over a commented one", "[S]\n# k = c\nk = a\n", "S", "k", "v", "[S]\n# k = c\nk = v\n"},
        {"blanks before '=' and header blanks", "  [s]\n\tk\t = 1\n", "S", "K", "2", "  [s]\nK = 2\n"},
        {"section appended after an empty line", "[A]\nx = 1\n", "B", "k", "v", "[A]\nx = 1\n\n[B]\nk = v\n"},
        {"no second empty line", "[A]\nx = 1\n\n", "B", "k", "v", "[A]\nx = 1\n\n[B]\nk = v\n"},
        {"carriage returns before new-lines dropped", "[S]\r\nk = 1\r\nz = 2\r\n", "S", "k", "v", "[S]\nk = v\nz = 2\n"},
        {"no final new-line", "[S]\nk = 1", "S", "j", "2", "[S]\nk = 1\nj = 2\n"},
        {"null value", "", "S", "k", nullptr, "[S]\nk = \n"},
        {"header without ']'", "[S\nk = 1\n", "S", "k", "2", "[S\nk = 2\n"},
        {"bytes outside the section survive", "\x01\x02\0zz\n[S]\n"s, "S", "k", "1",
         "\x01\x02\0zz\n[S]\nk = 1\n"s},
    };
    std::string dir = bind_scratch_dir("ini_cases");
    int n = 0;
    for (const SetCase& c : cases) {
        // A new number per row means that the "<missing>" row really meets a path without a file.
        std::string path = dir + "/case" + std::to_string(n++) + ".ini";
        // An empty text is still written, so the "null value" row starts from an empty file and
        // not from a missing one.
        if (c.before != "<missing>") bind_write(path, c.before);
        EXPECT_EQ(hdk_ini_set_value(path.c_str(), c.section, c.key, c.value), 1) << c.what;
        EXPECT_EQ(bind_read(path), c.after) << c.what;
    }
}

TEST(IniSetValue, CutsLongLinesAndSectionHeaders) {
    std::string dir = bind_scratch_dir("ini_cut");
    std::string path = dir + "/a.ini";
    std::string value(800, 'v');
    std::string section(120, 's');
    hdk_ini_set_value(path.c_str(), section.c_str(), "k", value.c_str());
    std::string text = bind_read(path);
    std::string header = "[" + section + "]";
    // The header would be 122 characters long, 120 plus two brackets. It is cut to 95, which loses
    // the closing bracket.
    header.resize(95);
    std::string line = "k = " + value;
    // "k = " and 800 letters make 804 characters; 767 are kept, and the new-line is added after
    // the cut.
    line.resize(767);
    EXPECT_EQ(text, header + "\n" + line + "\n");
}

TEST(IniSetValue, NeverDestroysAFileItCannotReadOrFailsToReplace) {
    std::string dir = bind_scratch_dir("ini_fail");
    // A folder stands where the file should be: it is there, but cannot be read.
    std::string odd = dir + "/config.ini";
    bind_make_unreadable(odd);
    {
        ScopedFileLog files;
        EXPECT_EQ(hdk_ini_set_value(odd.c_str(), "S", "k", "v"), 0);
        // Refusing must come before any file is opened for writing, the .tmp file included.
        EXPECT_TRUE(files.log().opened.empty());
    }
    // The path with "/." exists only while the name is still a folder, so this shows that it
    // wasn't replaced.
    EXPECT_TRUE(bind_exists(odd + "/."));

    std::string path = dir + "/keep.ini";
    bind_write(path, "[S]\nk = old\n");
    {
        ScopedFileLog files;
        files.log().fail_rename = true;
        EXPECT_EQ(hdk_ini_set_value(path.c_str(), "S", "k", "new"), 0);
        // Stops the test here if nothing was opened, since the next line reads the first entry.
        ASSERT_EQ(files.log().opened.size(), 1u);
        // The only file opened for writing is the temporary one; the real file would change
        // through the rename alone.
        EXPECT_EQ(files.log().opened[0], path + ".tmp");
    }
    EXPECT_EQ(bind_read(path), "[S]\nk = old\n");
    EXPECT_FALSE(bind_exists(path + ".tmp"));
    {
        ScopedFileLog files;
        // Now the writing itself fails, before any rename; the outcome must be the same: 0, the
        // old text, no .tmp file left.
        files.log().fail_write = true;
        EXPECT_EQ(hdk_ini_set_value(path.c_str(), "S", "k", "new"), 0);
    }
    EXPECT_EQ(bind_read(path), "[S]\nk = old\n");
    EXPECT_FALSE(bind_exists(path + ".tmp"));
}

TEST(IniHelpers, WholeFileTrimAndCountedCompare) {
    std::string dir = bind_scratch_dir("ini_helpers");
    std::string path = dir + "/bin";
    // The explicit length 4 keeps the NUL inside the data, so the count can't come from a string
    // length.
    bind_write(path, std::string("a\0b\n", 4));
    // Starts at a wrong value so that the call is seen to set the count, here and again for the
    // missing file, where it must become 0.
    size_t count = 99;
    char* text = hdk_read_whole_file(path.c_str(), &count);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(count, 4u);
    // Five bytes are compared: the four read and the NUL after them, which the literal supplies as
    // its own terminator.
    EXPECT_EQ(memcmp(text, "a\0b\n", 5), 0);   // the terminating NUL follows the bytes
    // The buffer belongs to the caller and comes from malloc's family, so it is released with
    // free.
    free(text);
    count = 99;
    EXPECT_EQ(hdk_read_whole_file((dir + "/none").c_str(), &count), nullptr);
    EXPECT_EQ(count, 0u);

    char buf[] = " \t key = v \t\r";
    EXPECT_STREQ(hdk_trim_blanks(buf), "key = v");
    char only[] = " \t\r";
    EXPECT_STREQ(hdk_trim_blanks(only), "");

    struct Case { const char* text; size_t length; const char* word; int equal; };
    // The length bounds the text alone, and the word must end exactly there. "GamepadMapX" cut at
    // 10 equals "gamepadmap", while "GamepadMap" at 10 differs from the longer "GamepadMaps".
    const Case cases[] = {
        {"GamepadMapX", 10, "gamepadmap", 1}, {"GamepadMap", 10, "GamepadMaps", 0},
        {"Gamepad", 7, "GamepadMap", 0},      {"", 0, "", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(hdk_equals_nocase_counted(c.text, c.length, c.word), c.equal) << c.text;
}

}  // namespace
