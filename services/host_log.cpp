#include "services/host_log.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "base/base_hooks.h"
#include "platform/crash_posix.h"
#include "platform/platform.h"

namespace {

// One recursive lock: a crash path on a thread that already holds it can still write. A crash
// on another thread takes it with a time-out: the holder may be the thread that crashed.
std::recursive_timed_mutex& log_lock() {
    static std::recursive_timed_mutex lock;
    return lock;
}
constexpr std::chrono::milliseconds kCrashLockWait{2000};

Breadcrumb g_ring[kHostLogRing];
uint32_t g_write_index = 0;
bool g_have_base = false;
uint64_t g_base_ms = 0;

char g_fatal[512];
bool g_fatal_recorded = false;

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
    vsnprintf(line, sizeof line, format ? format : "", args);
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

void crash_set_fatal(const char* message) {
    const char* text = message ? message : "(null)";
    {
        std::lock_guard<std::recursive_timed_mutex> hold(log_lock());
        snprintf(g_fatal, sizeof g_fatal, "%s", text);
        g_fatal_recorded = true;
    }
    host_log("FATAL: %s", text);
}

bool crash_fatal_recorded() {
    std::lock_guard<std::recursive_timed_mutex> hold(log_lock());
    return g_fatal_recorded;
}

const char* crash_fatal_message() {
    return g_fatal_recorded ? g_fatal : "";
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

void crash_json_escape(const char* text, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    size_t used = 0;
    out[0] = '\0';
    if (!text) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // Stop while the longest escape (six bytes) and the terminator still fit.
        if (out_size - used < 7) break;
        unsigned char c = *p;
        if (c == '\\' || c == '"') {
            out[used++] = '\\';
            out[used++] = static_cast<char>(c);
        } else if (c == '\n') {
            out[used++] = '\\';
            out[used++] = 'n';
        } else if (c == '\r') {
            out[used++] = '\\';
            out[used++] = 'r';
        } else if (c == '\t') {
            out[used++] = '\\';
            out[used++] = 't';
        } else if (c < 32) {
            used += static_cast<size_t>(snprintf(out + used, out_size - used, "\\u%04x", c));
        } else {
            out[used++] = static_cast<char>(c);
        }
    }
    out[used] = '\0';
}

void crash_write_breadcrumbs(FILE* file) {
    if (!file) return;
    // Written without the lock when its holder does not let go: the ring is plain memory, and
    // a line being stored at that moment is cut at its buffer's end below.
    std::unique_lock<std::recursive_timed_mutex> hold(log_lock(), kCrashLockWait);
    fprintf(file, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", g_write_index);
    uint32_t count = g_write_index < static_cast<uint32_t>(kHostLogRing) ? g_write_index : kHostLogRing;
    char escaped[384];
    for (uint32_t i = 0; i < count; ++i) {
        Breadcrumb entry = g_ring[(g_write_index - count + i) % kHostLogRing];
        entry.text[sizeof entry.text - 1] = '\0';
        crash_json_escape(entry.text, escaped, sizeof escaped);
        fprintf(file, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", i ? "," : "", entry.t_ms, escaped);
    }
    fprintf(file, "\n  ]},\n");
    if (g_fatal_recorded) {
        char fatal[1024];
        crash_json_escape(g_fatal, fatal, sizeof fatal);
        fprintf(file, "  \"fatal\": \"%s\",\n", fatal);
    }
}

void crash_test_tick() {
    static int state = -1;   // -1 unread, 0 off, 1 armed
    static std::string mode;
    static uint32_t calls = 0;
    if (state < 0) {
        const char* value = platform_getenv("VELKOR_CRASH_TEST");
        state = value && *value ? 1 : 0;
        if (state) mode = value;
    }
    if (state == 0 || ++calls < 120) return;
    host_log("VELKOR_CRASH_TEST firing (mode=%s)", mode.c_str());
    if (mode == "die") base_fatal("VELKOR_CRASH_TEST=die drill");
    if (mode == "stack") platform_crash_drill_stack_overflow();
    // Any other mode: an access fault, reported like a real crash.
    platform_crash_drill_access_fault();
}
