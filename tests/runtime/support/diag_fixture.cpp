// The diagnostic tests' failing file layer: open, write, sync, close or rename made to fail
// on request, the other operations passed to the real layer.
#include "diag_fixture.h"

#include <cerrno>

#include "platform/platform.h"

namespace {

DiagFail g_fail = DiagFail::none;
// Stays null until the first failing step is requested; the pass-through calls below depend on it.
const PlatformFileOps* g_real = nullptr;

int fail_open(const char* p) {
    if (g_fail == DiagFail::open) {
        // Fails before the real layer is called, so no file is created or truncated.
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
    // The real close runs even when failure is requested, so the handle does not leak; setting
    // errno afterwards keeps EIO from being overwritten.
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

void diag_fail_files(DiagFail step) {
    if (step == DiagFail::none) {
        platform_set_file_ops(nullptr);
        g_fail = DiagFail::none;
        return;
    }
    // Fetched only when leaving `none`. Going from `open` straight to `sync` keeps the saved
    // table; fetching again could return kFailing itself, and its pass-through calls would then
    // recurse without end.
    if (g_fail == DiagFail::none) g_real = platform_file_ops();
    g_fail = step;
    platform_set_file_ops(&kFailing);
}
