// The host log and its breadcrumb ring under one lock, the game name and version of the
// reports, and the entry points the crash code uses to read the ring.
#include "services/host_log.h"
#include "services/host_log_internal.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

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

}  // namespace

void host_log(const char* format, ...) {
    char line[kHostLogLineBytes];
    va_list args;
    va_start(args, format);
    if (format) vsnprintf(line, sizeof line, format, args);
    else line[0] = 0;
    va_end(args);

    uint32_t stamp;
    {
        std::lock_guard<std::recursive_timed_mutex> hold(log_lock());
        uint64_t ms = now_ms();
        if (!g_have_base) {
            g_have_base = true;
            g_base_ms = ms;
        }
        stamp = static_cast<uint32_t>(ms - g_base_ms);
        Breadcrumb& entry = g_ring[g_write_index % kHostLogRing];
        entry.t_ms = stamp;
        memcpy(entry.text, line, sizeof line);
        ++g_write_index;
    }
    fprintf(stderr, "[host +%u.%03us] %s\n", stamp / 1000, stamp % 1000, line);
    fflush(stdout);
    fflush(stderr);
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
