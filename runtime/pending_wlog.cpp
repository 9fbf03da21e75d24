// Stand-ins for the write logs while they are not linked in: both logs stay off.
#include "runtime/pending_wlog.h"

__attribute__((weak)) void wlog_addr_init() {}
__attribute__((weak)) int wlog_addr_state() { return 0; }
__attribute__((weak)) void wlog_addr(uint8_t, uint16_t, uint16_t, int, const char*) {}
__attribute__((weak)) bool wlog_call_active() { return false; }
__attribute__((weak)) void wlog_call_write(uint8_t, uint16_t, uint16_t, int) {}
__attribute__((weak)) bool wlog_call_may_open() { return false; }
__attribute__((weak)) void wlog_open_call(const char*) {}
__attribute__((weak)) void wlog_close_call() {}
__attribute__((weak)) void wlog_wram_write_hook(uint32_t, uint8_t, const char*) {}
