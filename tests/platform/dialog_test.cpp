// The desktop dialogs with the dialog programs faked: the argument lists of both programs,
// the outcomes of a chooser, the warning box text and the display test.
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Answers for the dialog program: which programs exist, the exit code and what it prints.
struct Answer {
    // The field order matters: OutcomesOfAChooser fills this struct by position. The defaults
    // describe a desktop with both programs installed, a zero exit code and no output.
    bool display = true;
    bool zenity = true;
    bool kdialog = true;
    int code = 0;
    std::string out;
    // One argument list per started program, in call order, so its size also tells how many
    // programs ran.
    std::vector<std::vector<std::string>> runs;
};
// Shared by the three fake operations below, which have no state of their own, and by the tests,
// which set the answers and read back the runs.
Answer g_answer;

bool present() { return g_answer.display; }
bool find(const char* name) {
    std::string n = name;
    return (n == "zenity" && g_answer.zenity) || (n == "kdialog" && g_answer.kdialog);
}
int run(const std::vector<std::string>& argv, std::string* out) {
    g_answer.runs.push_back(argv);
    if (out) *out = g_answer.out;
    return g_answer.code;
}
const PlatformDialogOps kFake = {present, find, run};

struct FakeDialog {
    // The answers are reset before the fake goes in, so no runs or flags carry over from an
    // earlier test.
    FakeDialog() {
        g_answer = Answer{};
        platform_set_dialog_ops(&kFake);
    }
    // Runs also when an ASSERT leaves the test early, so the fake never outlasts its test.
    ~FakeDialog() { platform_set_dialog_ops(nullptr); }
};

// The filters hold two edge cases: an empty pattern, which must vanish from the list, and a filter
// without a name, which must appear as its bare pattern.
PlatformDialogRequest request(PlatformDialogKind kind, std::string start = "") {
    PlatformDialogRequest r;
    r.kind = kind;
    r.title = "Pick one";
    r.start = std::move(start);
    r.filters = {{"Saves (.srm)", {"*.srm", "", "*.sav"}}, {"", {"*"}}};
    return r;
}

}  // namespace

TEST(DesktopDialogs, ArgumentListsOfBothPrograms) {
    FakeDialog fake;
    struct Case {
        PlatformDialogKind kind;
        std::string start;
        bool zenity;
        std::vector<std::string> argv;
    };
    // kdialog takes all filters as one argument, a line for each with the patterns before the
    // label, where zenity gets one option per filter with the label first.
    const std::string kde_filters = "*.srm *.sav|Saves (.srm)\n*";
    // An empty start drops zenity's --filename, but kdialog takes the start by position and gets
    // "." instead. Folder requests carry no filters, although the request has them.
    const Case cases[] = {
        {PlatformDialogKind::open_file, "", true,
         {"zenity", "--file-selection", "--title=Pick one", "--file-filter=Saves (.srm) | *.srm *.sav", "--file-filter=*"}},
        {PlatformDialogKind::save_file, "/saves/a.srm", true,
         {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--title=Pick one", "--filename=/saves/a.srm",
          "--file-filter=Saves (.srm) | *.srm *.sav", "--file-filter=*"}},
        {PlatformDialogKind::folder, "/music", true,
         {"zenity", "--file-selection", "--directory", "--title=Pick one", "--filename=/music"}},
        {PlatformDialogKind::open_file, "", false, {"kdialog", "--title", "Pick one", "--getopenfilename", ".", kde_filters}},
        {PlatformDialogKind::save_file, "/saves", false,
         {"kdialog", "--title", "Pick one", "--getsavefilename", "/saves", kde_filters}},
        {PlatformDialogKind::folder, "", false, {"kdialog", "--title", "Pick one", "--getexistingdirectory", "."}},
    };
    for (const Case& c : cases) {
        // The runs would otherwise add up over the rows, and the check for exactly one run would
        // fail from the second row on.
        g_answer.runs.clear();
        // kdialog stays available in every row, so the zenity rows also show that zenity is
        // preferred when both exist.
        g_answer.zenity = c.zenity;
        g_answer.out = "/picked\n";
        std::string path;
        EXPECT_EQ(platform_dialog_choose(request(c.kind, c.start), &path), kPlatformDialogChosen);
        EXPECT_EQ(path, "/picked");
        ASSERT_EQ(g_answer.runs.size(), 1u);
        EXPECT_EQ(g_answer.runs[0], c.argv);
    }
}

TEST(DesktopDialogs, OutcomesOfAChooser) {
    FakeDialog fake;
    struct Case {
        const char* name;
        bool display, zenity, kdialog;
        int code;
        std::string out;
        int outcome;
        std::string path;
        // Tells a program that ran and failed from a refusal before anything was started; both
        // give kPlatformDialogCannotRun.
        bool ran;
    };
    // Only the line end is cut: "/a b/c.srm\r\n" keeps its inner space, "\n" leaves nothing and
    // counts as cancelled, and "/a\n/b\n" still has a break inside and is no single path. Exit
    // code 1 is a cancel, while 5 and -1 mean the program could not do its work.
    const Case cases[] = {
        {"chosen", true, true, false, 0, "/a b/c.srm\r\n", kPlatformDialogChosen, "/a b/c.srm", true},
        {"cancelled", true, true, false, 1, "", kPlatformDialogCancelled, "", true},
        {"empty answer", true, true, false, 0, "\n", kPlatformDialogCancelled, "", true},
        {"two lines", true, true, false, 0, "/a\n/b\n", kPlatformDialogCancelled, "", true},
        {"program failed", true, true, false, 5, "", kPlatformDialogCannotRun, "", true},
        {"program did not start", true, false, true, -1, "", kPlatformDialogCannotRun, "", true},
        {"no display", false, true, true, 0, "/a", kPlatformDialogCannotRun, "", false},
        {"no program", true, false, false, 0, "/a", kPlatformDialogCannotRun, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_answer = Answer{c.display, c.zenity, c.kdialog, c.code, c.out, {}};
        // Starts non-empty so that the rows expecting "" prove the path is cleared, even when no
        // program runs.
        std::string path = "left over";
        EXPECT_EQ(platform_dialog_choose(request(PlatformDialogKind::open_file), &path), c.outcome);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(!g_answer.runs.empty(), c.ran);
    }
}

TEST(DesktopDialogs, WarningBoxShowsTheTextAsItStands) {
    FakeDialog fake;
    EXPECT_EQ(platform_dialog_warning("Select file", "<b>not</b> markup"), 1);
    ASSERT_EQ(g_answer.runs.size(), 1u);
    const std::vector<std::string> zenity = {"zenity", "--warning", "--no-markup", "--title=Select file",
                                             "--text=<b>not</b> markup"};
    EXPECT_EQ(g_answer.runs[0], zenity);
    // The runs are kept here, so the kdialog call becomes the second entry.
    g_answer.zenity = false;
    EXPECT_EQ(platform_dialog_warning("T", "x"), 1);
    EXPECT_EQ(g_answer.runs[1], (std::vector<std::string>{"kdialog", "--title", "T", "--sorry", "x"}));
    // kdialog is still available, so the missing display alone must stop the call, and the count
    // stays at two.
    g_answer.display = false;
    EXPECT_EQ(platform_dialog_warning("T", "x"), kPlatformDialogCannotRun);
    EXPECT_EQ(g_answer.runs.size(), 2u);
}

// Headless video drivers mean nobody can answer a dialog.
TEST(DesktopDialogs, DisplayTest) {
    // An unset variable and an empty one are different states, so the flag is kept beside the
    // value. The value is a copy because changing the environment can invalidate the pointer that
    // was read.
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
    // This order must match the values array below, which is paired with the saved names by index.
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = platform_getenv(name);
        saved.push_back({name, v ? v : "", v != nullptr});
    }
    struct Case {
        const char* video;
        const char* display;
        const char* wayland;
        bool present;
    };
    // A null leaves the variable unset and "" sets it empty; neither counts as a display. "DUMMY"
    // shows that the driver name is matched in either case, and it wins even with both displays
    // set.
    const Case cases[] = {
        {nullptr, ":0", nullptr, true},        {nullptr, nullptr, "wayland-0", true}, {nullptr, "", "", false},
        {"offscreen", ":0", nullptr, false},   {"DUMMY", ":0", "wayland-0", false},   {"x11", ":1", nullptr, true},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        const char* values[3] = {c.video, c.display, c.wayland};
        for (int i = 0; i < 3; ++i)
            values[i] ? platform_setenv(saved[i].name, values[i]) : platform_unsetenv(saved[i].name);
        EXPECT_EQ(platform_dialog_display_present(), c.present)
            << (c.video ? c.video : "-") << " " << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
    }
    // Puts the environment back for later tests. The loop above uses EXPECT, so a failing row
    // cannot skip this.
    for (const Saved& s : saved) s.set ? platform_setenv(s.name, s.value.c_str()) : platform_unsetenv(s.name);
}
