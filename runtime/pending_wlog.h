// Write-log entry points the CPU-side write paths and the bodies' call scopes use, declared
// here until the write logs land (then this file goes and the callers include their header).
#pragma once

#include <cstdint>

void wlog_addr_init();
// -1 not decided yet, 0 off, 1 on.
int wlog_addr_state();
void wlog_addr(uint8_t bank, uint16_t address, uint16_t value, int width, const char* tag);
// True while a call scope is open and logging.
bool wlog_call_active();
void wlog_call_write(uint8_t bank, uint16_t address, uint16_t value, int width);

// The write log's call scopes the bodies open and close.
bool wlog_call_may_open();          // a call log is configured and may open another scope
void wlog_open_call(const char* name);
void wlog_close_call();

// The console's WRAM write hook of the write logs.
void wlog_wram_write_hook(uint32_t wram_offset, uint8_t value, const char* tag);
