// Captures what the log entry point prints, in place of the terminal, for as long as the
// object lives: a test reads the lines it logged (with their levels and components) instead
// of standard error. Lines of every thread are collected; header-only for every test program.
// What the crash paths print straight to standard error (signal context) is not logged; a test
// of those still captures the terminal.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

class LogCapture {
public:
    struct Line {
        LogLevel level;
        std::string component;
        std::string text;   // as printed, with its line end
    };

    LogCapture() : previous_(log_set_output(LogOutputHook{collect, this})) {}
    ~LogCapture() { log_set_output(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything printed so far, as one text (what the terminal would have shown).
    std::string text() const {
        std::lock_guard<std::mutex> hold(lock_);
        std::string all;
        for (const Line& line : lines_) all += line.text;
        return all;
    }
    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    // Returns what was printed so far and forgets it.
    std::string take() {
        std::string all = text();
        std::lock_guard<std::mutex> hold(lock_);
        lines_.clear();
        return all;
    }

private:
    static void collect(const LogRecord& record, const char* line, size_t length, void* context) {
        LogCapture* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> hold(self->lock_);
        self->lines_.push_back(Line{record.level, record.component, std::string(line, length)});
    }

    LogOutputHook previous_;
    mutable std::mutex lock_;
    std::vector<Line> lines_;
};

// A capture a test starts and ends at two places of its body, the way it would capture the
// terminal: log_capture_begin, then log_capture_end returns what was printed in between and puts
// the previous output back. Captures nest: a begin inside a running capture takes the lines
// until its own end, and the enclosing capture goes on afterwards.
inline std::vector<std::unique_ptr<LogCapture>>& log_capture_stack() {
    static std::vector<std::unique_ptr<LogCapture>> stack;
    return stack;
}
inline void log_capture_begin() { log_capture_stack().push_back(std::make_unique<LogCapture>()); }
inline std::string log_capture_end() {
    std::vector<std::unique_ptr<LogCapture>>& stack = log_capture_stack();
    if (stack.empty()) return std::string();
    std::string text = stack.back()->text();
    stack.pop_back();
    return text;
}
