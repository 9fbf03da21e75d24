// The fake desktop dialog: the presence and program-lookup answers, recorded argument lists,
// queued exit codes and outputs, and counts of warnings and choosers.
#include "launcher/support/fake_dialog.h"

#include "platform/dialog.h"

namespace {
// Routes the platform's dialog calls to the FakeDialog alive at the moment, which its constructor
// registers here and its destructor clears. Program runs are recorded first, then answered from
// the queue in order.
FakeDialog* g_fake = nullptr;

bool present() { return g_fake && g_fake->display; }
bool find(const char* name) { return g_fake && g_fake->zenity && std::string(name) == "zenity"; }
int run(const std::vector<std::string>& argv, std::string* out) {
    g_fake->runs.push_back(argv);
    // A warning is recorded but returns at once, so it never uses up an answer queued for a
    // chooser.
    bool warning = argv.size() > 1 && argv[1] == "--warning";
    if (warning) return 0;
    if (g_fake->answers.empty()) return 1;
    FakeDialogAnswer a = g_fake->answers.front();
    g_fake->answers.pop_front();
    if (out) *out = a.out;
    return a.code;
}
const PlatformDialogOps kOps = {present, find, run};
}  // namespace

FakeDialog::FakeDialog() {
    g_fake = this;
    platform_set_dialog_ops(&kOps);
}

FakeDialog::~FakeDialog() {
    // The table is withdrawn before the pointer is cleared, because run uses g_fake without a null
    // check.
    platform_set_dialog_ops(nullptr);
    g_fake = nullptr;
}

int FakeDialog::warnings() const {
    int n = 0;
    for (const auto& argv : runs) n += argv.size() > 1 && argv[1] == "--warning";
    return n;
}

int FakeDialog::choosers() const { return static_cast<int>(runs.size()) - warnings(); }

std::string FakeDialog::last_title() const {
    if (runs.empty()) return "";
    // The prefix is 8 characters long, so "--title=Pick" gives "Pick".
    for (const std::string& arg : runs.back())
        if (arg.rfind("--title=", 0) == 0) return arg.substr(8);
    return "";
}
