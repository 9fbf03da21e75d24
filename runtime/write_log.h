// Write logs: two diagnostic logs of guest memory writes, both off unless the environment
// names their files.
//
// The address log ("VELKOR_WLOG_ADDR" = "lo:hi:path") records every write whose 16-bit address
// lies in lo..hi, whatever its bank: CPU writes (bodies and interpreter alike, through the
// CPU-side bus) and the console's own WRAM writes (DMA, the WRAM data port). One line each:
//     f<frame> BB:AAAA=VV w1 <function>[ via=<tag>][ <state suffix>]
// It can also end the process (exit code 42) the moment a chosen WRAM byte reaches a chosen
// value ("VELKOR_WLOG_ADDR_HALT" = "offset:minimum"), after printing the bridge's recent steps.
//
// The call log ("VELKOR_WLOG") records the writes made inside call scopes, one scope per
// generated routine call, for a limited number of calls ("VELKOR_WLOG_MAXCALLS", 3 by default):
//     # CALL n name A=.. X=.. Y=.. M=. Xf=. DB=.. PB=..
//     BB:AAAA=VV w1
//     # EXIT n A=.. X=.. Y=.. M=. Xf=. DB=..
// A scope in which nothing was written leaves no lines and does not count.
//
// Both logs are set up at their first use and keep their files open until the process ends;
// every line goes straight to the file. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

// What the CPU-side write paths look at on every write: the address log's state (-1 not set up
// yet, 0 off, 1 on) and whether a call scope is logging.
struct WlogFlags {
    int8_t addr_state;
    bool call_active;
};
extern WlogFlags g_wlog_flags;

// ---- Address log ---------------------------------------------------------------------
void wlog_addr_init();
inline int wlog_addr_state() { return g_wlog_flags.addr_state; }
void wlog_addr(uint8_t bank, uint16_t address, uint16_t value, int width, const char* tag);
// The console's WRAM-write hook: a 17-bit WRAM offset, logged as bank $7E or $7F.
void wlog_wram_write_hook(uint32_t wram_offset, uint8_t value, const char* tag);

// What the halt prints before the process ends: the bridge's recent-steps printer, installed
// before main runs. Null prints nothing more.
typedef void (*WlogHaltDumpFn)(int steps, FILE* file);
void wlog_install_halt_dump();
void wlog_set_halt_dump(WlogHaltDumpFn dump);

// ---- Call log ------------------------------------------------------------------------
void wlog_init();
bool wlog_call_may_open();   // configured, and fewer calls than the maximum logged
void wlog_open_call(const char* name);
void wlog_close_call();
inline bool wlog_call_active() { return g_wlog_flags.call_active; }   // a scope is open and logging
void wlog_call_write(uint8_t bank, uint16_t address, uint16_t value, int width);

// Both logs back to their state at start-up: their files closed and their set-up forgotten,
// so the next use reads the environment again.
void wlog_reset();
