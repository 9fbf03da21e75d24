// The launcher test helpers: scratch folders, file writes and reads, a scratch working
// folder and program location per test, and a file layer that fails the matching path.
#include "launcher/support/launcher_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "launcher/console_profile.h"

// Supplies the launcher tests with scratch folders, a temporary working folder and program
// location, a file layer that fails on demand, and an owned LauncherState. ScratchWorld and
// FailingFiles change process-wide settings in their constructors and undo them in their
// destructors, so they work by scope. The failing layer forwards to the real operations except
// where the chosen step meets a path containing the match text.
std::string launcher_scratch_dir(const char* name) {
    std::filesystem::path dir = std::filesystem::path(KESTRAVA_BINARY_DIR) / "launcher_test_scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

void launcher_write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void launcher_write(const std::string& path, const std::vector<uint8_t>& bytes) {
    launcher_write(path, std::string(bytes.begin(), bytes.end()));
}

std::string launcher_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool launcher_exists(const std::string& path) { return std::filesystem::exists(path); }

ScratchWorld::ScratchWorld(const char* name) {
    dir = launcher_scratch_dir(name);
    bin_dir = dir + "/bin";
    std::filesystem::create_directories(bin_dir);
    // Must be read before the next line changes it, as the destructor restores this value.
    saved_cwd = platform_working_dir();
    platform_set_working_dir(dir);
    platform_override_executable_path((bin_dir + "/kestrava").c_str());
}

ScratchWorld::~ScratchWorld() {
    platform_override_executable_path(nullptr);
    platform_set_working_dir(saved_cwd);
}

namespace {
FailAt g_step = FailAt::Nothing;
std::string g_match;
const PlatformFileOps* g_real = nullptr;
// Write, sync and close receive a handle and no path, so opening a file notes here whether its
// path matched.
bool g_handle_fails[1024];

// A substring test: "dst" also hits "dst.tmp", and an empty match hits every path that is not
// null.
bool hit(const char* path) { return path && std::string(path).find(g_match) != std::string::npos; }
bool handle_fails(int h) { return h >= 0 && h < 1024 && g_handle_fails[h]; }

int fail_open(const char* p) {
    if (g_step == FailAt::Open && hit(p)) return -1;
    int h = g_real->open_write(p);
    // Set on each successful open, to false as well as true, so a reused handle number does not
    // keep an earlier file's mark.
    if (h >= 0 && h < 1024) g_handle_fails[h] = hit(p);
    return h;
}
// The replacing write makes its temporary file new: "open" fails that creation too.
int fail_open_new(const char* p) {
    if ((g_step == FailAt::OpenNew || g_step == FailAt::Open) && hit(p)) return -1;
    int h = g_real->open_new(p);
    if (h >= 0 && h < 1024) g_handle_fails[h] = hit(p);
    return h;
}
long long fail_write(int h, const void* d, size_t n) {
    // Half the bytes really are written and the smaller count is returned, so callers must compare
    // it with the size they asked for; checking for a negative result is not enough.
    if (g_step == FailAt::Write && handle_fails(h)) return g_real->write(h, d, n / 2);   // a short write
    return g_real->write(h, d, n);
}
bool fail_sync(int h) { return g_step == FailAt::Sync && handle_fails(h) ? false : g_real->sync(h); }
bool fail_close(int h) {
    bool fails = g_step == FailAt::Close && handle_fails(h);
    // Cleared before the real close, after which the number may be handed out again.
    if (h >= 0 && h < 1024) g_handle_fails[h] = false;
    // The handle is really closed even when failure is reported, so a test of a failing close
    // leaks none.
    bool closed = g_real->close(h);
    return fails ? false : closed;
}
bool fail_rename(const char* a, const char* b) {
    return g_step == FailAt::Rename && (hit(a) || hit(b)) ? false : g_real->rename(a, b);
}
bool fail_remove(const char* p) {
    // The clean-up of a temporary file always works; only the named file's removal fails.
    std::string path = p ? p : "";
    // With the match "dst", removing "dst.tmp" goes through while removing "dst" fails.
    bool temporary = path.size() > 4 && path.compare(path.size() - 4, 4, ".tmp") == 0;
    return g_step == FailAt::Remove && hit(p) && !temporary ? false : g_real->remove(p);
}
bool fail_link(const char* a, const char* b) { return g_real->link(a, b); }
int fail_read(const char* p, std::vector<uint8_t>* out) {
    return g_step == FailAt::Read && hit(p) ? kPlatformReadFailed : g_real->read_file(p, out);
}
// Filled by position, so the order must follow the members of PlatformFileOps; fail_open_new comes
// last, away from fail_open.
const PlatformFileOps kFailing = {fail_open,   fail_write, fail_sync, fail_close,   fail_rename,
                                  fail_remove, fail_link,  fail_read, fail_open_new};
}  // namespace

const char* fail_at_name(FailAt step) {
    // Indexed by the enum's value, so the names must stay in the order of FailAt.
    static const char* const kNames[] = {"nothing", "open", "write", "sync", "close",
                                         "rename",  "remove", "read", "open-new"};
    return kNames[static_cast<int>(step)];
}

FailingFiles::FailingFiles(FailAt step, const std::string& match) {
    // The call's return value becomes the table that the failing functions forward to. It has to
    // be stored before kFailing is installed, since they use it without a check.
    g_real = platform_set_file_ops(nullptr);
    g_step = step;
    g_match = match;
    // Drops marks left by an earlier layer whose handles were not closed through it.
    for (bool& h : g_handle_fails) h = false;
    platform_set_file_ops(&kFailing);
}

FailingFiles::~FailingFiles() {
    platform_set_file_ops(nullptr);
    g_step = FailAt::Nothing;
}

StateBox::StateBox(const char* family) {
    // The braces zero the plain fields, so a test sets just what it needs. selected_disc is the
    // exception and gets -1 below instead of 0.
    state = new LauncherState{};
    state->platform = family ? hdk_platform_desc(family) : nullptr;
    state->selected_disc = -1;
}

StateBox::~StateBox() { delete state; }
