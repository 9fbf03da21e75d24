// The one log entry point of the program. Every diagnostic line goes through log_message with a
// level and a component; the text is printed exactly as formatted (a message carries its own
// "[tag]" and its own line end, as the program always printed them).
//
// The path of a line:
//   log_message -> the calling thread's line buffer (text up to each '\n' is one line; a message
//   without a line end waits there for the rest of its line) -> the installed sink, one call per
//   whole line -> the sink decides what is printed and hands it to log_print -> the output (the
//   terminal's standard error, or a test's capture), one write per line, so lines of different
//   threads never interleave.
// Without an installed sink each line is printed as it is. The host log (services/) installs the
// sink that keeps every line in its breadcrumb ring and stamps its own lines.
#pragma once

#include <cstddef>

enum class LogLevel { Debug, Info, Warn, Error, Fatal };

// One whole line: its text without the line end. The text lives only for the call.
struct LogRecord {
    LogLevel level;
    const char* component;   // who logged it ("sdd1", "bridge", "host_log"): a constant text, never null
    const char* text;
    size_t length;
};

// The entry point. The component is a constant text (a line may wait for its end with it); a
// null component is logged as "".
void log_message(LogLevel level, const char* component, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void log_debug(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_info(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_warn(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_error(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The fatal path: logs nothing by itself, formats the message and takes base_fatal (the host's
// handler, else "Error: <message>" on standard error and exit code 1). Does not return.
[[noreturn]] void log_fatal(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Hands one whole line, already formatted, to the sink as it stands (a line end inside it
// stays part of the line).
void log_record(const LogRecord& record);

// Ends the calling thread's unfinished line (as if it had its line end) and flushes the output;
// for paths that are about to end the process.
void log_flush();

// The sink: receives every whole line and prints what it decides through log_print. Returns
// the sink it replaces; null restores the default (print the text as it is).
using LogSink = void (*)(const LogRecord& record);
LogSink log_set_sink(LogSink sink);
// Prints one line (text without its line end; the line end is added) for a record: one write.
void log_print(const LogRecord& record, const char* text, size_t length);

// The output behind log_print: standard error by default; a test installs a capture. Returns
// the output it replaces; null restores standard error. The line handed over ends with '\n'.
using LogOutput = void (*)(const LogRecord& record, const char* line, size_t length, void* context);
struct LogOutputHook {
    LogOutput write;
    void* context;
};
LogOutputHook log_set_output(LogOutputHook output);
