// The gamepad binding file: family defaults, byte-for-byte round trips, reading rules,
// duplicate repair, foreign text kept, and damaged, unreadable or unwritable files kept.
#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "launcher/pad_binds.h"
#include "support/bind_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The two families' actions and default sources, in file order.
const std::vector<std::pair<std::string, std::string>> kPsxActions = {
    {"up", "dpup"},          {"down", "dpdown"},       {"left", "dpleft"},        {"right", "dpright"},
    {"triangle", "y"},       {"circle", "b"},          {"cross", "a"},            {"square", "x"},
    {"l1", "leftshoulder"},  {"l2", "lefttrigger"},    {"r1", "rightshoulder"},   {"r2", "righttrigger"},
    {"l3", "leftstick"},     {"r3", "rightstick"},     {"start", "start"},        {"select", "back"},
    {"ls_up", "lefty-"},     {"ls_down", "lefty+"},    {"ls_left", "leftx-"},     {"ls_right", "leftx+"},
    {"rs_up", "righty-"},    {"rs_down", "righty+"},   {"rs_left", "rightx-"},    {"rs_right", "rightx+"},
};
// Tests address actions by their position in these tables, so the order matters as much as the
// names: here 2 is z and 6 is dpad_left, while in the PSX table 5 is circle, 6 is cross and 7 is
// square. A trigger is spelled "lefttrigger+" here but "lefttrigger" in the PSX table.
const std::vector<std::pair<std::string, std::string>> kN64Actions = {
    {"a", "a"},           {"b", "b"},           {"z", "lefttrigger+"},  {"start", "start"},
    {"dpad_up", "dpup"},  {"dpad_down", "dpdown"}, {"dpad_left", "dpleft"}, {"dpad_right", "dpright"},
    {"l", "leftshoulder"}, {"r", "rightshoulder"}, {"c_up", "righty-"},   {"c_down", "righty+"},
    {"c_left", "rightx-"}, {"c_right", "rightx+"}, {"stick_up", "lefty-"}, {"stick_down", "lefty+"},
    {"stick_left", "leftx-"}, {"stick_right", "leftx+"},
};

// The deadzone in this [controller] block is not the one the per-device query reports: with
// exactly this header on disk, an unknown pad still gets 10.
const std::string kPsxHeader =
    "; Tarnweld input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";
// The same header as kept by a rewrite: blank lines fall away.
const std::string kPsxHeaderKept =
    "; Tarnweld input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n";
// Unlike the PSX header there is no [controller] section, so the closing blank line is followed
// directly by [mapping]. The dash is spelled as its UTF-8 bytes because the comparison is made on
// bytes.
const std::string kN64Header =
    "; trovik input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// At 32 characters plus the terminator it fits the id[40] buffers used below. Its last eight
// characters, 14010000, reappear in a display name later on.
const char kId[] = "030000005e0400008e02000014010000";

// One mapping section as written, with the bindings given or the defaults.
std::string mapping_lines(const std::vector<std::pair<std::string, std::string>>& actions, int width,
                          const std::vector<std::string>& bindings = {}) {
    std::string out;
    // The table order is the file order, so a reordered table changes the expected bytes. A
    // non-empty bindings list must be at least as long as actions, since it is indexed without a
    // check.
    for (size_t i = 0; i < actions.size(); ++i) {
        // An empty list means "use the defaults", whereas an empty string inside a list means that
        // one action is unbound and comes out as "none".
        std::string b = bindings.empty() ? actions[i].second : bindings[i];
        // Keys are padded before the " = ", with width 9 for PSX and 11 for N64. "circle"
        // therefore becomes "circle    = b" with width 9.
        out += bind_pad(actions[i].first, width) + " = " + (b.empty() ? "none" : b) + "\n";
    }
    return out;
}

// Gives a test its own list to alter, so it can change one slot, such as b[6] for cross, and pass
// the result to mapping_lines.
std::vector<std::string> defaults_of(const std::vector<std::pair<std::string, std::string>>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(a.second);
    return out;
}

std::string binding(const PadSpec* spec, const std::string& path, const char* id, int action) {
    char out[48];
    // A null id asks for the family mapping instead of a device profile. The buffer is not
    // initialised, so the callers below also depend on a terminated string being written for a bad
    // action index or a spec without a store.
    hdk_pad_binds_get_binding(spec, path.c_str(), id, action, out, sizeof out);
    return out;
}

TEST(PadBinds, MissingFileIsWrittenWithTheFamilyDefaults) {
    std::string dir = bind_scratch_dir("pad_missing");
    std::string psx = dir + "/psx.ini", n64 = dir + "/n64.ini";
    // Loading alone creates the file; no save is needed. Each family is checked against its own
    // header and key width.
    ASSERT_NE(hdk_pad_binds_load(&hdk_pad_spec_psx, psx.c_str()), nullptr);
    EXPECT_EQ(bind_read(psx), kPsxHeader + "[mapping]\n" + mapping_lines(kPsxActions, 9) + "\n");
    ASSERT_NE(hdk_pad_binds_load(&hdk_pad_spec_n64, n64.c_str()), nullptr);
    EXPECT_EQ(bind_read(n64), kN64Header + "[mapping]\n" + mapping_lines(kN64Actions, 11) + "\n");
    EXPECT_EQ(hdk_psx_pad_device_count(psx.c_str()), 0);
    EXPECT_EQ(hdk_psx_pad_deadzone(psx.c_str(), kId), 10);
}

// Saving to a path with no file first produces the default file and then rewrites it. That is why
// the expected text starts with the header whose blank lines are gone, not with the fresh one.
TEST(PadBinds, ProfileEditsRoundTripByteForByte) {
    std::string dir = bind_scratch_dir("pad_roundtrip");
    std::string path = dir + "/input.ini";
    hdk_psx_pad_save(path.c_str(), kId, "My Pad", 0, 25);
    // Renaming an id that is not known yet creates its profile, with the default deadzone of 10
    // and name_custom set to 1. The save above passed 0 for that flag, and the file shows both
    // values.
    hdk_psx_pad_rename(path.c_str(), "abc", "Second");

    std::vector<std::string> profile = defaults_of(kPsxActions);
    // Kept text comes first, then [gamepads], [mapping] and one section per profile. Generated
    // sections each end in a blank line. "name_custom" is longer than the PSX width of 9, so it
    // gets no padding and its equals sign falls out of line with the others.
    std::string expected = kPsxHeaderKept + "[gamepads]\n" + kId + " = My Pad\nabc = Second\n\n" + "[mapping]\n" +
                           mapping_lines(kPsxActions, 9) + "\n" + "[mapping." + kId + "]\n" + "deadzone  = 25\n" +
                           "name_custom = 0\n" + mapping_lines(kPsxActions, 9, profile) + "\n" + "[mapping.abc]\n" +
                           "deadzone  = 10\n" + "name_custom = 1\n" + mapping_lines(kPsxActions, 9, profile) + "\n";
    EXPECT_EQ(bind_read(path), expected);

    // Read back through another path, then written again: the same bytes.
    std::string copy = dir + "/copy.ini";
    // A path that was already loaded is answered from memory, so the bytes go to a new path to
    // make the reader parse them.
    bind_write(copy, expected);
    EXPECT_EQ(hdk_psx_pad_device_count(copy.c_str()), 2);
    // The empty name leaves the stored "My Pad" in place. If it cleared the name, the [gamepads]
    // line would vanish and the comparison below would fail.
    hdk_psx_pad_save(copy.c_str(), kId, "", 0, 25);
    EXPECT_EQ(bind_read(copy), expected);

    char id[40], name[64];
    ASSERT_EQ(hdk_psx_pad_device_at(copy.c_str(), 1, id, sizeof id, name, sizeof name), 1);
    EXPECT_STREQ(id, "abc");
    EXPECT_STREQ(name, "Second");
    // Two devices give the valid indexes 0 and 1, so 2 and -1 both return 0. The call after these
    // shows that null buffers of size zero still allow asking whether an entry exists.
    EXPECT_EQ(hdk_psx_pad_device_at(copy.c_str(), 2, id, sizeof id, name, sizeof name), 0);
    EXPECT_EQ(hdk_psx_pad_device_at(copy.c_str(), -1, id, sizeof id, name, sizeof name), 0);
    EXPECT_EQ(hdk_psx_pad_device_at(copy.c_str(), 0, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(hdk_psx_pad_has_custom_name(copy.c_str(), "abc"), 1);
    EXPECT_EQ(hdk_psx_pad_deadzone(copy.c_str(), kId), 25);

    hdk_psx_pad_forget(copy.c_str(), "abc");
    EXPECT_EQ(hdk_psx_pad_device_count(copy.c_str()), 1);
    // Searching the whole text covers both places the id was written: its [gamepads] line and its
    // [mapping.abc] section.
    EXPECT_EQ(bind_read(copy).find("abc"), std::string::npos);
}

// One file mixes the cases: odd letter case, stray blanks, several sources on a line, unknown keys
// and a line without an equals sign. [gamepads] comes after the profiles on purpose, so that the
// name rules cannot rest on it being read first.
TEST(PadBinds, ReadingRulesForValuesSectionsAndNames) {
    std::string dir = bind_scratch_dir("pad_rules");
    std::string path = dir + "/input.ini";
    bind_write(path,
               "[mapping]\n"
               "  CROSS =  A, X\n"
               "circle = None\n"
               "square = disabled\n"
               "ls_up = lefty-\n"
               "bogus = a\n"
               "no equals sign\n"
               "[Mapping.AbC]\n"
               "Name = From Profile\n"
               "deadzone = 250\n"
               "name_custom = 7\n"
               "up = DPDOWN\n"
               "[mapping.def]\n"
               "name = Profile Name\n"
               "[gamepads]\n"
               "DEF = Listed Name\n");
    const PadSpec* psx = &hdk_pad_spec_psx;
    EXPECT_EQ(binding(psx, path, nullptr, 6), "a");       // cross: first source only, lower-cased
    EXPECT_EQ(binding(psx, path, nullptr, 5), "b");       // circle unbound: falls back to the default
    // The getter hides unbound actions behind the defaults, so the store is inspected directly.
    // "None" and "disabled" both end up as an empty string, although asking for circle returned
    // "b" just above.
    PadBindStore* store = hdk_pad_binds_load(psx, path.c_str());
    ASSERT_NE(store, nullptr);
    EXPECT_STREQ(store->mapping[5], "");
    EXPECT_STREQ(store->mapping[7], "");

    char name[64];
    hdk_psx_pad_device_name(path.c_str(), "abc", name, sizeof name);
    EXPECT_STREQ(name, "From Profile");                   // no [gamepads] name for abc
    hdk_psx_pad_device_name(path.c_str(), "def", name, sizeof name);
    EXPECT_STREQ(name, "Listed Name");                    // [gamepads] wins over the profile's name
    // The file says 250, which is limited to 100. Likewise the name_custom value 7 is reported as
    // 1 below.
    EXPECT_EQ(hdk_psx_pad_deadzone(path.c_str(), "abc"), 100);
    EXPECT_EQ(hdk_psx_pad_has_custom_name(path.c_str(), "abc"), 1);
    // The header [Mapping.AbC] was folded to "abc" on load, but the id in a query is not folded.
    // "AbC" therefore matches no profile and gets the default 10 instead of 100.
    EXPECT_EQ(hdk_psx_pad_deadzone(path.c_str(), "AbC"), 10);   // ids are exact after the load
    // A new profile copies the family mapping (cross = a) and the defaults where it is unbound.
    EXPECT_EQ(binding(psx, path, "def", 6), "a");
    EXPECT_EQ(binding(psx, path, "def", 5), "b");
    // Unbound values are written "none".
    std::string text = bind_read(path);
    EXPECT_NE(text.find("circle    = none\n"), std::string::npos) << text;
}

TEST(PadBinds, DuplicateRepairAndMarkersDecideARewrite) {
    std::string dir = bind_scratch_dir("pad_repair");
    // up took down's source while down kept it: repaired and rewritten.
    std::string dup = dir + "/dup.ini";
    // The ls_up line keeps the missing-marker rule from firing, so the rewrite here comes from the
    // repair alone.
    bind_write(dup, "[mapping]\nup = dpdown\ndown = dpdown\nls_up = lefty-\n");
    EXPECT_EQ(binding(&hdk_pad_spec_psx, dup, nullptr, 0), "dpup");
    // The file had no text of its own outside [mapping], so the rewrite supplies the standard
    // header. Compare old.ini below, where the "; mine" line is kept and no header is added.
    EXPECT_EQ(bind_read(dup), kPsxHeader + "[mapping]\n" + mapping_lines(kPsxActions, 9) + "\n");

    // A swap is a choice, not a mistake: left alone.
    std::string swap = dir + "/swap.ini";
    // Only an rs_ line is present this time, which shows that one marker of either kind is enough
    // to leave the file alone.
    const std::string swapped = "[mapping]\nup = dpdown\ndown = dpup\nrs_up = righty-\n";
    bind_write(swap, swapped);
    EXPECT_EQ(binding(&hdk_pad_spec_psx, swap, nullptr, 0), "dpdown");
    EXPECT_EQ(bind_read(swap), swapped);

    // Without any "ls_" or "rs_" line the file predates the stick actions and is rewritten.
    std::string old = dir + "/old.ini";
    bind_write(old, "; mine\n[mapping]\ncross = b\n");
    hdk_pad_binds_load(&hdk_pad_spec_psx, old.c_str());
    std::vector<std::string> b = defaults_of(kPsxActions);
    b[6] = "b";
    EXPECT_EQ(bind_read(old), "; mine\n[mapping]\n" + mapping_lines(kPsxActions, 9, b) + "\n");

    // The n64 family has no markers and its repair window is the d-pad.
    std::string n64 = dir + "/n64.ini";
    // z = a repeats the default source of the action a, yet nothing is repaired because neither
    // action belongs to the d-pad.
    const std::string plain = "[mapping]\nz = a\n";
    bind_write(n64, plain);
    EXPECT_EQ(binding(&hdk_pad_spec_n64, n64, nullptr, 2), "a");
    EXPECT_EQ(bind_read(n64), plain);
    // The same path again is served from memory.
    bind_write(n64, "[mapping]\nz = b\n");
    // A second read of the file would give "b" here. Edits made on disk while a path is loaded are
    // not picked up.
    EXPECT_EQ(binding(&hdk_pad_spec_n64, n64, nullptr, 2), "a");
    std::string n64b = dir + "/n64b.ini";
    // dpad_right is not listed, but its default is dpright, so dpad_left still collides with it.
    // The repair therefore takes defaults into account, not just the lines present in the file.
    bind_write(n64b, "[mapping]\ndpad_left = dpright\n");
    EXPECT_EQ(binding(&hdk_pad_spec_n64, n64b, nullptr, 6), "dpleft");
    EXPECT_EQ(bind_read(n64b), kN64Header + "[mapping]\n" + mapping_lines(kN64Actions, 11) + "\n");
}

TEST(PadBinds, ForeignTextSurvivesEveryRewrite) {
    std::string dir = bind_scratch_dir("pad_foreign");
    std::string path = dir + "/input.ini";
    bind_write(path,
               "; top comment\r\n"
               "\n"
               "[controller]\n"
               "enabled = false\n"
               "\n"
               "[mapping]\n"
               "ls_up = lefty-\n"
               "[gamepads]\n"
               "x = y\n"
               "[other]\n"
               "keep = 1\n");
    // The rename replaces the listed name "y" and the reset then restores only the bindings, so "x
    // = Renamed" must still be there at the end.
    hdk_psx_pad_rename(path.c_str(), "x", "Renamed");
    hdk_psx_pad_reset(path.c_str(), "x");
    std::string text = bind_read(path);
    // [other] stood after [gamepads] in the input but comes before it here: foreign lines are
    // gathered at the top in their original order, and the owned sections follow. The "\r" of the
    // first line is kept while the empty lines go.
    const std::string kept = "; top comment\r\n[controller]\nenabled = false\n[other]\nkeep = 1\n[gamepads]\n";
    EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << text;
    EXPECT_NE(text.find("x = Renamed\n"), std::string::npos);
    EXPECT_EQ(text.find("x = y"), std::string::npos);
}

TEST(PadBinds, LongLinesAreReadAsSeveralLines) {
    std::string dir = bind_scratch_dir("pad_long");
    std::string path = dir + "/input.ini";
    // A comment of 255 characters: what follows on the same line is read as a line of its own.
    bind_write(path, "[mapping]\nls_up = lefty-\n" + std::string(255, ';') + "cross = y\n");
    // Were the whole line taken as one comment, cross would have no binding in the file and the
    // default "a" would be returned.
    EXPECT_EQ(binding(&hdk_pad_spec_psx, path, nullptr, 6), "y");
}

TEST(PadBinds, DamagedFilesLoadAndAreNotDestroyed) {
    std::string dir = bind_scratch_dir("pad_damaged");
    struct Case { const char* what; std::string text; int action; const char* shown; };
    // The first text needs the s suffix, since a plain literal would end at its NUL byte; "\x7f"
    // is split from "ELF" because E would be read as another hex digit. There the two bytes before
    // [mapping] spoil the header, so cross = x is not applied and "a" is shown, yet the ls_up line
    // still counts as a marker. The cut-off "le" is returned as it stands: source names are not
    // checked against a list.
    const Case cases[] = {
        {"binary", "\x7f" "ELF\0\x01\x02\n\xff\xfe[mapping]\nls_up = lefty-\ncross = x\n"s, 6, "a"},
        {"truncated", "[mapping]\nls_up = lefty-\ncross = le", 6, "le"},
        {"unknown keys", "[mapping]\nls_up = lefty-\nturbo = a\n[mystery]\nq = 1\n", 6, "a"},
        {"duplicate keys: the last one counts", "[mapping]\nrs_up = righty-\ncross = b\ncross = x\n", 6, "x"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own file name, because reusing a path would return the previous case
        // from memory.
        std::string path = dir + "/d" + std::to_string(n++) + ".ini";
        bind_write(path, c.text);
        EXPECT_EQ(binding(&hdk_pad_spec_psx, path, nullptr, c.action), c.shown) << c.what;
        EXPECT_EQ(bind_read(path), c.text) << c.what << ": a file with the stick actions is not rewritten";
    }
    // Binary bytes without the markers: rewritten, and the bytes are kept as foreign text.
    std::string bin = dir + "/bin.ini";
    // The explicit length 6 carries the bytes past the NUL into the string.
    const std::string junk("\x01\x02\0\x03zz", 6);
    bind_write(bin, junk + "\n[mapping]\nup = dpup\n");
    hdk_pad_binds_load(&hdk_pad_spec_psx, bin.c_str());
    EXPECT_EQ(bind_read(bin), junk + "\n[mapping]\n" + mapping_lines(kPsxActions, 9) + "\n");
}

TEST(PadBinds, AnUnreadableFileIsNeverRewritten) {
    std::string dir = bind_scratch_dir("pad_unreadable");
    std::string path = dir + "/input.ini";
    bind_make_unreadable(path);
    // Logging starts before the first load, so it covers both the load and the rename that
    // follows.
    ScopedFileLog files;
    EXPECT_EQ(binding(&hdk_pad_spec_psx, path, nullptr, 0), "dpup");
    hdk_psx_pad_rename(path.c_str(), kId, "Kept In Memory");
    EXPECT_TRUE(files.log().opened.empty());
    char name[64];
    hdk_psx_pad_device_name(path.c_str(), kId, name, sizeof name);
    // The rename took effect in the store although no file was opened for it, so the name lasts
    // only as long as the store holds this path.
    EXPECT_STREQ(name, "Kept In Memory");
}

TEST(PadBinds, AFailedWriteKeepsTheOldFile) {
    std::string dir = bind_scratch_dir("pad_failed");
    std::string path = dir + "/input.ini";
    const std::string before = "[mapping]\nls_up = lefty-\n";
    bind_write(path, before);
    // Loading first, from a file that has a marker, ensures that the single rename logged below
    // belongs to the save and not to a rewrite during the load.
    hdk_pad_binds_load(&hdk_pad_spec_psx, path.c_str());
    {
        ScopedFileLog files;
        files.log().fail_rename = true;
        hdk_psx_pad_save(path.c_str(), kId, "New", 1, 50);
        ASSERT_EQ(files.log().renamed.size(), 1u);
        // New content goes to a ".tmp" file beside the target and is then renamed over it. A
        // failure at that last step leaves the old file whole, and the temporary file must be gone
        // afterwards.
        EXPECT_EQ(files.log().renamed[0], path + ".tmp -> " + path);
    }
    EXPECT_EQ(bind_read(path), before);
    EXPECT_FALSE(bind_exists(path + ".tmp"));
    EXPECT_EQ(hdk_psx_pad_deadzone(path.c_str(), kId), 50);   // kept in memory
}

TEST(PadBinds, DisplayNamesAndBindingFallbacks) {
    std::string dir = bind_scratch_dir("pad_names");
    std::string path = dir + "/input.ini";
    bind_write(path, "[mapping]\nls_up = lefty-\n[gamepads]\nshort = Gamepad\n" + std::string(kId) +
                         " = Gamepad\nnamed = Pad One\n[mapping.bare]\nup = leftshoulder\n");
    struct Case { int n; const char* id; const char* name; };
    // The generic name "Gamepad" is shown as "Controller", with an ellipsis and the last eight
    // characters of the id when the id is long like kId; "short" gets no suffix. "bare" has only a
    // mapping section, so it comes after the listed pads. The literal is split because the digits
    // after \xA6 would otherwise join the escape.
    const Case cases[] = {
        {0, "short", "Controller"},
        {1, kId, "Controller \xE2\x80\xA6" "14010000"},
        {2, "named", "Pad One"},
        {3, "bare", "Controller"},
    };
    for (const Case& c : cases) {
        char id[40], name[64];
        ASSERT_EQ(hdk_psx_pad_device_at(path.c_str(), c.n, id, sizeof id, name, sizeof name), 1) << c.n;
        EXPECT_STREQ(id, c.id);
        EXPECT_STREQ(name, c.name);
    }
    // Eight bytes hold the seven characters of "Pad One" and the terminator exactly. With four
    // bytes the name is cut to three characters and is still terminated.
    char cut[8];
    hdk_psx_pad_device_at(path.c_str(), 2, nullptr, 0, cut, sizeof cut);
    EXPECT_STREQ(cut, "Pad One");
    char tiny[4];
    hdk_psx_pad_device_at(path.c_str(), 2, nullptr, 0, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Pad");

    // Profile, then family mapping, then the default.
    EXPECT_EQ(binding(&hdk_pad_spec_psx, path, "bare", 0), "leftshoulder");
    EXPECT_EQ(binding(&hdk_pad_spec_psx, path, "nobody", 0), "dpup");
    // The PSX family has 24 actions, 0 to 23, so 24 is the first index past the end. Both bad
    // indexes give the placeholder text and not a default.
    EXPECT_EQ(binding(&hdk_pad_spec_psx, path, "bare", 24), "(unbound)");
    EXPECT_EQ(binding(&hdk_pad_spec_psx, path, "bare", -1), "(unbound)");
    char small[4];
    hdk_psx_pad_binding(path.c_str(), "bare", 0, small, sizeof small);
    EXPECT_STREQ(small, "lef");
}

TEST(PadBinds, SaveClampsTheDeadzoneAndNeedsAnId) {
    std::string dir = bind_scratch_dir("pad_save");
    std::string path = dir + "/n64.ini";
    // A negative deadzone selects the family default, 15 for N64, and is not limited to 0, while
    // the 400 below becomes 100.
    hdk_n64_pad_save(path.c_str(), "p1", "", 1, -5);
    hdk_n64_pad_save(path.c_str(), "p2", "Two", 0, 400);
    hdk_n64_pad_save(path.c_str(), "", "Nobody", 0, 5);
    // An empty name creates no profile for p3, and the save above with an empty id is ignored as
    // well, so the count stays at 2.
    hdk_n64_pad_rename(path.c_str(), "p3", "");
    EXPECT_EQ(hdk_pad_binds_get_deadzone(&hdk_pad_spec_n64, path.c_str(), "p1"), 15);
    EXPECT_EQ(hdk_pad_binds_get_deadzone(&hdk_pad_spec_n64, path.c_str(), "p2"), 100);
    EXPECT_EQ(hdk_n64_pad_has_custom_name(path.c_str(), "p1"), 1);
    EXPECT_EQ(hdk_pad_binds_device_count(&hdk_pad_spec_n64, path.c_str()), 2);
    std::string text = bind_read(path);
    EXPECT_NE(text.find("[gamepads]\np2 = Two\n\n"), std::string::npos) << text;   // p1 has no name
    EXPECT_NE(text.find("[mapping.p1]\ndeadzone    = 15\nname_custom = 1\na           = a\n"), std::string::npos);

    hdk_n64_pad_reset(path.c_str(), "p2");
    char out[48];
    hdk_n64_pad_binding(path.c_str(), "p2", 2, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger+");
}

TEST(PadBinds, StoresAndProfilesRunOut) {
    // The three families of the library take their stores first; one more spec fits, a fifth not.
    ASSERT_NE(hdk_pad_binds_store_for_spec(&hdk_pad_spec_psx), nullptr);
    ASSERT_NE(hdk_pad_binds_store_for_spec(&hdk_pad_spec_n64), nullptr);
    ASSERT_NE(hdk_pad_binds_store_for_spec(&hdk_pad_spec_snes), nullptr);
    static const char* const names[] = {"fire"};
    static const char* const none[] = {""};
    // Both specs have equal contents but are told apart by address, so they compete for separate
    // stores. They are static because a store stays tied to its spec after the test returns. The 5
    // is the deadzone reported for unknown pads below.
    static const PadSpec fourth = {names, none, 1, 0, 5, 0, nullptr, nullptr, 0};
    static const PadSpec fifth = {names, none, 1, 0, 5, 0, nullptr, nullptr, 0};
    PadBindStore* store = hdk_pad_binds_store_for_spec(&fourth);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(hdk_pad_binds_store_for_spec(&fourth), store);
    log_capture_begin();
    EXPECT_EQ(hdk_pad_binds_store_for_spec(&fifth), nullptr);
    std::string err = log_capture_end();
    EXPECT_NE(err.find("[pad_binds] no free store for spec"), std::string::npos);
    EXPECT_NE(err.find("\xE2\x80\x94 raise HDK_PAD_MAX_STORES\n"), std::string::npos);

    std::string dir = bind_scratch_dir("pad_full");
    std::string path = dir + "/fire.ini";
    // No default and no mapping: nothing to show.
    EXPECT_EQ(binding(&fourth, path, nullptr, 0), "(unbound)");
    log_capture_begin();
    EXPECT_EQ(binding(&fifth, path, nullptr, 0), "(unbound)");
    // Without a store the query still answers from the spec itself.
    EXPECT_EQ(hdk_pad_binds_get_deadzone(&fifth, path.c_str(), "x"), 5);
    log_capture_end();

    // Seventeen saves meet sixteen slots: pad0 to pad15 keep their deadzone of 1, while pad16 is
    // turned away and reads as the default 5. No older profile is pushed out to make room.
    for (int i = 0; i < 17; ++i) hdk_pad_binds_save_device(&fourth, path.c_str(), ("pad" + std::to_string(i)).c_str(), "", 0, 1);
    EXPECT_EQ(hdk_pad_binds_device_count(&fourth, path.c_str()), 16);
    EXPECT_EQ(hdk_pad_binds_get_deadzone(&fourth, path.c_str(), "pad16"), 5);
    EXPECT_EQ(hdk_pad_binds_get_deadzone(&fourth, path.c_str(), "pad15"), 1);
}

// The store as a list of texts: the family mapping, then each profile (id, name, flags and
// mapping) in the order of the ids.
std::vector<std::string> store_tables(const PadBindStore& store) {
    std::vector<std::string> out;
    // Turning each entry into a string stops at its terminator, so leftover bytes behind it cannot
    // make two equal stores look different.
    for (const auto& m : store.mapping) out.push_back(m);
    std::vector<const PadDeviceSlot*> used;
    for (const PadDeviceSlot& d : store.devices)
        if (d.used) used.push_back(&d);
    // Slot order may change between two loads, because a rewrite puts [gamepads] ahead of the
    // profile sections. Sorting by id removes that difference; the order is by text, so "pad10"
    // comes before "pad2".
    std::sort(used.begin(), used.end(), [](const PadDeviceSlot* a, const PadDeviceSlot* b) { return std::string(a->id) < b->id; });
    for (const PadDeviceSlot* d : used) {
        out.push_back("id " + std::string(d->id));
        out.push_back("name " + std::string(d->name));
        out.push_back(std::to_string(d->name_custom) + "/" + std::to_string(d->deadzone));
        for (const auto& m : d->mapping) out.push_back(m);
    }
    return out;
}

std::vector<std::string> load_tables(const std::string& path) {
    PadBindStore* store = hdk_pad_binds_store_for_spec(&hdk_pad_spec_snes);
    // Clearing the flag forces the file to be parsed again; otherwise the same path would be
    // served from memory and the round trip would compare the store with itself.
    store->loaded = 0;
    return store_tables(*hdk_pad_binds_load(&hdk_pad_spec_snes, path.c_str()));
}

// What the writer writes reads back as the store it wrote: an id the file cannot carry both
// as a [gamepads] key and in a [mapping.<id>] header is never taken into the store, so a
// rewrite never turns one profile into another, nor sixteen into a different sixteen.
TEST(PadBinds, WhatTheWriterWritesReadsBackAsTheSameStore) {
    // The bad id is listed first on purpose. If it took a slot, pad15 would find none left, and
    // the count would still be 16 but with the wrong set.
    std::string sixteen_and_a_bracket = "[gamepads]\nab]cd = Bracket\n";
    for (int i = 0; i < 16; ++i) sixteen_and_a_bracket += "pad" + std::to_string(i) + " = P" + std::to_string(i) + "\n";
    // Headers m0 to m15 fill the slots, so m16, m17 and the listed "late" are dropped. m3 gains
    // its name from [gamepads] after the slots are full.
    std::string sixteen_then_more;
    for (int i = 0; i < 18; ++i) sixteen_then_more += "[mapping.m" + std::to_string(i) + "]\nup = a\n";
    sixteen_then_more += "[gamepads]\nm3 = Three\nlate = Late\n";
    struct Case {
        const char* what;
        std::string text;
        int profiles;   // how many the store keeps
    };
    // Each rejected id would be misread in one of its two places: "ab]cd" would end a header at
    // "ab", "a=b" would split as key a, and outer blanks would be trimmed from a key. The two name
    // cases keep the profile but must not store a trailing blank, because the next read would trim
    // it and the stores would differ.
    const Case cases[] = {
        {"a plain file", "[gamepads]\nabc = Pad\n[mapping.abc]\nup = b\n", 1},
        {"']' in a [gamepads] key", "[gamepads]\nab]cd = Pad\n", 0},
        {"'=' in a header's id", "[mapping.a=b]\nup = x\nname = N\n", 0},
        {"a blank at the start of a header's id", "[mapping. ab]\nname = N\n", 0},
        {"a blank at the end of a header's id", "[mapping.ab ]\nname = N\n", 0},
        {"'#' starting a header's id", "[mapping.#ab]\nname = N\n", 0},
        {"';' starting a header's id", "[mapping.;ab]\nname = N\n", 0},
        {"'[' starting a header's id", "[mapping.[ab]\nname = N\n", 0},
        {"a name whose cut ends in a blank", "[gamepads]\nabc = " + std::string(62, 'n') + "  tail\n", 1},
        {"a name cut at a NUL after a blank", "[gamepads]\nabc = name\t"s + '\0' + "rest\n", 1},
        {"sixteen full and an id with ']'", sixteen_and_a_bracket, 16},
        {"sixteen full from the headers", sixteen_then_more, 16},
    };
    const std::string dir = bind_scratch_dir("pad_round_trip");
    const std::string path = dir + "/input.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bind_write(path, c.text);
        const std::vector<std::string> first = load_tables(path);
        EXPECT_EQ(hdk_pad_binds_device_count(&hdk_pad_spec_snes, path.c_str()), c.profiles);
        // Writing explicitly means the second load reads the writer's output even when the load
        // itself found no reason to rewrite. The tables in first are copied strings, so reusing
        // the same store does not alter them.
        ASSERT_EQ(hdk_pad_binds_write(hdk_pad_binds_store_for_spec(&hdk_pad_spec_snes), path.c_str()), 1);
        EXPECT_EQ(load_tables(path), first) << bind_read(path);
    }
}

TEST(PadBinds, PathBesideFile) {
    struct Case { const char* base; const char* name; size_t size; const char* out; };
    // The name replaces all that follows the last slash or backslash, whichever comes later. A
    // null or empty name gives an empty result, not the directory. Size 6 leaves room for five
    // characters, hence "dir/i".
    const Case cases[] = {
        {"dir/keybinds.ini", "input.ini", 64, "dir/input.ini"},
        {"a\\b/c\\input.cfg", "input.ini", 64, "a\\b/c\\input.ini"},
        {"a/b\\c/input.cfg", "input.ini", 64, "a/b\\c/input.ini"},
        {"keybinds.ini", "input.ini", 64, "input.ini"},
        {nullptr, "input.ini", 64, "input.ini"},
        {"dir/x", "", 64, ""},
        {"dir/x", nullptr, 64, ""},
        {"dir/x", "input.ini", 6, "dir/i"},
    };
    for (const Case& c : cases) {
        // The buffer starts with "junk" so that the cases expecting an empty string prove that
        // something was written.
        char out[64] = "junk";
        hdk_path_beside_file(c.base, c.name, out, c.size);
        EXPECT_STREQ(out, c.out) << (c.base ? c.base : "(null)");
    }
    char out[64];
    hdk_n64_pad_file_path("cfg/input.cfg", out, sizeof out);
    EXPECT_STREQ(out, "cfg/input.ini");
    hdk_path_beside_file("a/b", "c", nullptr, 10);   // no output: nothing happens
}

}  // namespace
