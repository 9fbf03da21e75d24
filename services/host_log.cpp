// The host log and its breadcrumb ring under one lock, the game name and version of the
// reports, and the entry points the crash code uses to read the ring.
#include "services/host_log.h"
#include "services/host_log_internal.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "platform/platform.h"

namespace {

// One recursive lock: a crash path on a thread that already holds it can still write. A crash
// on another thread takes it with a time-out: the holder may be the thread that crashed.
std::recursive_timed_mutex& log_lock() {
    static std::recursive_timed_mutex lock;
    return lock;
}

Breadcrumb g_ring[kHostLogRing];
uint32_t g_write_index = 0;
bool g_have_base = false;
uint64_t g_base_ms = 0;

char g_game[64] = "unknown";
char g_version[64] = "dev";

uint64_t now_ms() {
    uint64_t freq = platform_perf_frequency();
    if (freq < 1000) return platform_perf_counter();
    return platform_perf_counter() / (freq / 1000);
}

// Keeps one line in the ring, cut to the breadcrumb's size; returns its time stamp.
uint32_t keep_breadcrumb(const char* text, size_t length) {
    std::lock_guard<std::recursive_timed_mutex> hold(log_lock());
    uint64_t ms = now_ms();
    if (!g_have_base) {
        g_have_base = true;
        g_base_ms = ms;
    }
    uint32_t stamp = static_cast<uint32_t>(ms - g_base_ms);
    Breadcrumb& entry = g_ring[g_write_index % kHostLogRing];
    entry.t_ms = stamp;
    size_t kept = length < sizeof entry.text - 1 ? length : sizeof entry.text - 1;
    memcpy(entry.text, text, kept);
    memset(entry.text + kept, 0, sizeof entry.text - kept);
    ++g_write_index;
    return stamp;
}

// The sink of the log entry point: every line becomes a breadcrumb; the host log's own lines
// are printed with their time stamp, every other line as it was logged. Printing happens after
// the ring's lock is released.
void host_log_sink(const LogRecord& record) {
    uint32_t stamp = keep_breadcrumb(record.text, record.length);
    if (strcmp(record.component, kHostLogComponent) != 0) {
        log_print(record, record.text, record.length);
        return;
    }
    char line[kHostLogLineBytes + 32];
    int length = snprintf(line, sizeof line, "[host +%u.%03us] %.*s", stamp / 1000, stamp % 1000,
                          static_cast<int>(record.length), record.text);
    log_print(record, line, static_cast<size_t>(length));
    fflush(stdout);
    fflush(stderr);
}

// Installed before main: from the first line on, whatever any folder logs is kept for the
// post-mortem report of a program that has the host log in it.
[[maybe_unused]] const bool g_sink_installed = (log_set_sink(host_log_sink), true);

}  // namespace

namespace {

void host_log_line(LogLevel level, const char* format, va_list args) {
    char line[kHostLogLineBytes];
    if (format) vsnprintf(line, sizeof line, format, args);
    else line[0] = 0;
    log_record(LogRecord{level, kHostLogComponent, line, strlen(line)});
}

}  // namespace

void host_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    host_log_line(LogLevel::Info, format, args);
    va_end(args);
}

void host_log_at(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    host_log_line(level, format, args);
    va_end(args);
}

void host_report(const char* game, const char* version) {
    if (game) snprintf(g_game, sizeof g_game, "%s", game);
    if (version) snprintf(g_version, sizeof g_version, "%s", version);
    host_log("host_report: %s %s", g_game, g_version);
}

const char* host_report_game() { return g_game; }
const char* host_report_version() { return g_version; }

uint32_t host_log_write_index() {
    std::lock_guard<std::recursive_timed_mutex> hold(log_lock());
    return g_write_index;
}

bool host_log_breadcrumb(uint32_t line, Breadcrumb* out) {
    std::lock_guard<std::recursive_timed_mutex> hold(log_lock());
    if (!out || line >= g_write_index || g_write_index - line > static_cast<uint32_t>(kHostLogRing))
        return false;
    *out = g_ring[line % kHostLogRing];
    return true;
}

std::recursive_timed_mutex& host_log_lock() { return log_lock(); }
const Breadcrumb* host_log_ring() { return g_ring; }
uint32_t host_log_ring_written() { return g_write_index; }
