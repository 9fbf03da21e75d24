#include "diag_fixture.h"

#include <cerrno>
#include <vector>

#include "platform/platform.h"
#include "runtime/coverage.h"
#include "runtime/interp_bridge.h"
#include "runtime/switches.h"
#include "runtime/write_log.h"

namespace {

const char* const kSwitches[] = {
    "VELKOR_TIER2",          "VELKOR_TIER2_CAPTURE", "VELKOR_TIER2_JOURNAL",  "VELKOR_TIER2_MANIFEST",
    "VELKOR_TIER2_VERBOSE",  "VELKOR_COVERAGE_DIR",  "VELKOR_WLOG_ADDR",      "VELKOR_WLOG_ADDR_CAP",
    "VELKOR_WLOG_ADDR_HALT", "VELKOR_WLOG_STATE",    "VELKOR_WLOG",           "VELKOR_WLOG_MAXCALLS",
};

DiagFail g_fail = DiagFail::none;
const PlatformFileOps* g_real = nullptr;

int fail_open(const char* p) {
    if (g_fail == DiagFail::open) {
        errno = EACCES;
        return -1;
    }
    return g_real->open_write(p);
}
long long fail_write(int h, const void* d, size_t n) {
    if (g_fail == DiagFail::write) {
        errno = ENOSPC;
        return -1;
    }
    return g_real->write(h, d, n);
}
bool fail_sync(int h) { return g_fail == DiagFail::sync ? (errno = EIO, false) : g_real->sync(h); }
bool fail_close(int h) {
    const bool ok = g_real->close(h);
    return g_fail == DiagFail::close ? (errno = EIO, false) : ok;
}
bool fail_rename(const char* a, const char* b) {
    if (g_fail == DiagFail::rename) {
        errno = EXDEV;
        return false;
    }
    return g_real->rename(a, b);
}
bool fail_remove(const char* p) { return g_real->remove(p); }
bool fail_link(const char* a, const char* b) { return g_real->link(a, b); }
const PlatformFileOps kFailing = {fail_open,   fail_write, fail_sync, fail_close, fail_rename,
                                  fail_remove, fail_link,  nullptr,   nullptr};

}  // namespace

void diag_set_env(const char* name, const char* value) {
    if (value) platform_setenv(name, value);
    else platform_unsetenv(name);
    env_switch_forget_all();
    bridge_forget_switches();
}

void diag_reset_capture_and_logs() {
    for (const char* name : kSwitches) platform_unsetenv(name);
    env_switch_forget_all();
    bridge_forget_switches();
    coverage_reset_for_test();
    coverage_set_clock(nullptr);
    wlog_forget_for_test();
}

std::string diag_scratch_dir(const std::string& name) {
    const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/diag_scratch/" + name;
    platform_remove_tree(dir);
    platform_make_dirs(dir);
    return dir;
}

std::string diag_read_text(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) return "";
    return std::string(bytes.begin(), bytes.end());
}

void diag_fail_files(DiagFail step) {
    if (step == DiagFail::none) {
        platform_set_file_ops(nullptr);
        g_fail = DiagFail::none;
        return;
    }
    if (g_fail == DiagFail::none) g_real = platform_file_ops();
    g_fail = step;
    platform_set_file_ops(&kFailing);
}
