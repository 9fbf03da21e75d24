// Stand-ins until the write logs exist: no call log is configured.
#include "runtime/bridge_pending_wlog.h"

__attribute__((weak)) bool wlog_call_may_open() { return false; }
__attribute__((weak)) void wlog_open_call(const char*) {}
__attribute__((weak)) void wlog_close_call() {}
