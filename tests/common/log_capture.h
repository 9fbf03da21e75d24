// Captures what the log entry point prints, in place of the terminal, for as long as the
// object lives: a test reads the lines it logged (with their levels and components) instead
// of standard error. Lines of every thread are collected; header-only for every test program.
#pragma once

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
