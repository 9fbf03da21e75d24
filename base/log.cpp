// The log entry point: formatting, the per-thread line buffer, the sink and the output.
#include "base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/base_hooks.h"

namespace {

void stderr_output(const LogRecord&, const char* line, size_t length, void*) {
    // Standard error is unbuffered: one fwrite is one write of the whole line.
    std::fwrite(line, 1, length, stderr);
}

std::atomic<LogSink> g_sink{nullptr};
std::atomic<LogOutput> g_output{stderr_output};
std::atomic<void*> g_output_context{nullptr};

void deliver(LogLevel level, const char* component, const char* text, size_t length) {
    LogRecord record{level, component, text, length};
    LogSink sink = g_sink.load();
    if (sink) sink(record);
    else log_print(record, text, length);
}

// The part of a line a thread has logged without its line end yet, with the level and
// component of the message that began it.
struct PendingLine {
    std::string text;
    LogLevel level = LogLevel::Info;
    const char* component = "";
    ~PendingLine() {
        // A thread that ends in the middle of a line still has that line printed.
        if (!text.empty()) deliver(level, component, text.c_str(), text.size());
    }
};
thread_local PendingLine t_pending;

// Splits formatted text into lines and delivers each whole one; the rest waits for its end.
void take_text(LogLevel level, const char* component, const char* text, size_t length) {
    const char* end = text + length;
    while (text < end) {
        const char* newline = static_cast<const char*>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
        if (!newline) {
            if (t_pending.text.empty()) {
                t_pending.level = level;
                t_pending.component = component;
            }
            t_pending.text.append(text, static_cast<size_t>(end - text));
            return;
        }
        size_t part = static_cast<size_t>(newline - text);
        if (t_pending.text.empty()) {
            deliver(level, component, text, part);
        } else {
            t_pending.text.append(text, part);
            std::string line;
            line.swap(t_pending.text);
            deliver(t_pending.level, t_pending.component, line.c_str(), line.size());
        }
        text = newline + 1;
    }
}

void log_formatted(LogLevel level, const char* component, const char* format, va_list args) {
    if (!format) return;
    if (!component) component = "";
    // Most lines fit the stack buffer; a longer one is formatted again at its full size.
    char buffer[1024];
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (needed < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(needed) < sizeof buffer) {
        take_text(level, component, buffer, static_cast<size_t>(needed));
    } else {
        std::string text(static_cast<size_t>(needed) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        take_text(level, component, text.data(), static_cast<size_t>(needed));
    }
    va_end(again);
}

}  // namespace

void log_message(LogLevel level, const char* component, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_formatted(level, component, format, args);
    va_end(args);
}

#define KESTRAVA_LOG_AT(name, level)                             \
    void name(const char* component, const char* format, ...) { \
        va_list args;                                            \
        va_start(args, format);                                  \
        log_formatted(level, component, format, args);           \
        va_end(args);                                            \
    }
KESTRAVA_LOG_AT(log_debug, LogLevel::Debug)
KESTRAVA_LOG_AT(log_info, LogLevel::Info)
KESTRAVA_LOG_AT(log_warn, LogLevel::Warn)
KESTRAVA_LOG_AT(log_error, LogLevel::Error)
#undef KESTRAVA_LOG_AT

void log_fatal(const char* component, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    if (format) std::vsnprintf(message, sizeof message, format, args);
    else message[0] = '\0';
    va_end(args);
    base_fatal_from(component, message);
}

void log_record(const LogRecord& record) {
    deliver(record.level, record.component ? record.component : "", record.text ? record.text : "",
            record.text ? record.length : 0);
}

void log_flush() {
    if (!t_pending.text.empty()) {
        std::string line;
        line.swap(t_pending.text);
        deliver(t_pending.level, t_pending.component, line.c_str(), line.size());
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

LogSink log_set_sink(LogSink sink) { return g_sink.exchange(sink); }

void log_print(const LogRecord& record, const char* text, size_t length) {
    char buffer[1024];
    LogOutput output = g_output.load();
    void* context = g_output_context.load();
    if (length < sizeof buffer) {
        std::memcpy(buffer, text, length);
        buffer[length] = '\n';
        output(record, buffer, length + 1, context);
    } else {
        std::string line(text, length);
        line.push_back('\n');
        output(record, line.data(), line.size(), context);
    }
}

LogOutputHook log_set_output(LogOutputHook output) {
    LogOutputHook previous{g_output.load(), g_output_context.load()};
    g_output_context.store(output.write ? output.context : nullptr);
    g_output.store(output.write ? output.write : stderr_output);
    return previous;
}
