// The host log: one time-stamped line per event on standard error, and the ring of the last 160
// lines logged (its own and those of the log entry point), kept as breadcrumbs for the
// post-mortem report. Safe from any thread.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kHostLogRing = 160;        // breadcrumbs kept for the report
constexpr int kHostLogLineBytes = 192;   // a line is cut to 191 characters

struct Breadcrumb {
    uint32_t t_ms;                       // milliseconds since the first logged line
    char text[kHostLogLineBytes];
};

// The host log's own lines: logged through the log entry point (base/log.h) with this
// component, printed as "[host +<s>.<ms>s] <text>", cut to 191 characters. The host log is also
// the log's sink: every line of every folder is kept in the same ring.
constexpr const char* kHostLogComponent = "host_log";
void host_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keeps the game name and version for logs and reports (a null argument keeps the old text).
void host_report(const char* game, const char* version);
const char* host_report_game();      // "unknown" until set
const char* host_report_version();   // "dev" until set

// Number of lines logged so far and a copy of line n (0-based, only the last 160 are kept).
uint32_t host_log_write_index();
bool host_log_breadcrumb(uint32_t line, Breadcrumb* out);

// The crash side of the log (fatal message, report section, drill) lives in crash.cpp.
#include "services/crash.h"
