// The crash side of the host log: the recorded fatal message, the JSON escape and the
// "breadcrumbs" section of the report, and the crash drill of VELKOR_CRASH_TEST.
#include "services/crash.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/base_hooks.h"
#include "platform/crash_posix.h"
#include "platform/platform.h"
#include "services/host_log.h"
#include "services/host_log_internal.h"

namespace {

constexpr std::chrono::milliseconds kCrashLockWait{2000};

char g_fatal[512];
bool g_fatal_recorded = false;

}  // namespace

void crash_set_fatal(const char* message) {
    const char* text = message ? message : "(null)";
    {
        std::lock_guard<std::recursive_timed_mutex> hold(host_log_lock());
        snprintf(g_fatal, sizeof g_fatal, "%s", text);
        g_fatal_recorded = true;
    }
    host_log_at(LogLevel::Fatal, "FATAL: %s", text);
}

bool crash_fatal_recorded() {
    std::lock_guard<std::recursive_timed_mutex> hold(host_log_lock());
    return g_fatal_recorded;
}

void crash_clear_fatal() {
    std::lock_guard<std::recursive_timed_mutex> hold(host_log_lock());
    g_fatal[0] = '\0';
    g_fatal_recorded = false;
}

const char* crash_fatal_message() {
    return g_fatal_recorded ? g_fatal : "";
}

namespace {
// The length of the well-formed UTF-8 sequence at p (2 to 4 bytes, none overlong, no
// surrogate, nothing above U+10FFFF), or 0.
int utf8_sequence(const unsigned char* p) {
    const unsigned char c = p[0];
    auto follows = [&](int i, unsigned char low, unsigned char high) { return p[i] >= low && p[i] <= high; };
    if (c >= 0xC2 && c <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}
}  // namespace

// Texts reach the report from outside too (a script's line, a file name): a byte that is not
// part of well-formed UTF-8 is written as the six-character escape of its value, so the
// report stays JSON.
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
        } else if (c >= 32 && c < 0x80) {
            out[used++] = static_cast<char>(c);
        } else if (const int length = c >= 0x80 ? utf8_sequence(p) : 0) {
            memcpy(out + used, p, static_cast<size_t>(length));   // at most 4 of the 6 that fit
            used += static_cast<size_t>(length);
            p += length - 1;
        } else {   // a control byte, or one outside well-formed UTF-8
            used += static_cast<size_t>(snprintf(out + used, out_size - used, "\\u%04x", c));
        }
    }
    out[used] = '\0';
}

void crash_write_breadcrumbs(FILE* file) {
    if (!file) return;
    // Written without the lock when its holder does not let go: the ring is plain memory, and
    // a line being stored at that moment is cut at its buffer's end below.
    std::unique_lock<std::recursive_timed_mutex> hold(host_log_lock(), kCrashLockWait);
    const Breadcrumb* ring = host_log_ring();
    uint32_t written = host_log_ring_written();
    fprintf(file, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", written);
    uint32_t count = written < static_cast<uint32_t>(kHostLogRing) ? written : kHostLogRing;
    char escaped[384];
    for (uint32_t i = 0; i < count; ++i) {
        Breadcrumb entry = ring[(written - count + i) % kHostLogRing];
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
    host_log_at(LogLevel::Warn, "VELKOR_CRASH_TEST firing (mode=%s)", mode.c_str());
    if (mode == "die") base_fatal("VELKOR_CRASH_TEST=die drill");
    if (mode == "stack") platform_crash_drill_stack_overflow();
    // Any other mode: an access fault, reported like a real crash.
    platform_crash_drill_access_fault();
}
