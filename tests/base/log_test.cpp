// The log entry point: what becomes a line, what a sink and the output see, lines of several
// threads kept whole, and the fatal path's default.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/base_hooks.h"
#include "base/log.h"
#include "common/log_capture.h"

namespace {

// Drops level and component for tests that compare text alone; each entry keeps the newline it was
// printed with.
std::vector<std::string> texts(const LogCapture& capture) {
    std::vector<std::string> out;
    for (const LogCapture::Line& line : capture.lines()) out.push_back(line.text);
    return out;
}

}  // namespace

TEST(Log, TextBecomesWholeLines) {
    const std::string long_text(3000, 'q');   // past the entry point's stack buffer
    struct Case {
        const char* name;
        std::vector<std::string> messages;   // logged one after the other on one thread
        std::vector<std::string> printed;
    };
    // Text is held until a newline completes it. With "x", "y\nz", "\n" the first newline releases
    // "xy", z begins the next line and the last newline releases it. Every case must end in a
    // newline, or its remainder would run into the next case on this thread.
    const Case cases[] = {
        {"one line", {"[dsp1] loaded\n"}, {"[dsp1] loaded\n"}},
        {"two lines in one message", {"a\nb\n"}, {"a\n", "b\n"}},
        {"a line built from parts", {"[cx4] head:", " 01", " 02", "\n"}, {"[cx4] head: 01 02\n"}},
        {"a part ends a line and begins the next", {"x", "y\nz", "\n"}, {"xy\n", "z\n"}},
        {"empty lines", {"\n\n"}, {"\n", "\n"}},
        {"a long line", {long_text + "\n"}, {long_text + "\n"}},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        // Passing the message through "%s" keeps a percent sign in a case from being read as a
        // format.
        for (const std::string& m : c.messages) log_info("test", "%s", m.c_str());
        EXPECT_EQ(texts(capture), c.printed) << c.name;
    }
}

TEST(Log, UnfinishedLineWaitsForFlush) {
    LogCapture capture;
    log_warn("test", "no end yet");
    EXPECT_TRUE(capture.lines().empty());
    // The flush prints the pending text and supplies the newline it lacked.
    log_flush();
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].text, "no end yet\n");
    log_flush();   // nothing pending: nothing printed
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(Log, RecordsCarryLevelAndComponent) {
    LogCapture capture;
    log_debug("bridge", "d\n");
    log_info("dma", "i\n");
    log_warn("cart", "w\n");
    log_error("save_ram", "e\n");
    // A null component is recorded as an empty string, and the Fatal level given this way only
    // logs: the test carries on after it.
    log_message(LogLevel::Fatal, nullptr, "f\n");
    // A line keeps the level and component of the message that began it.
    log_error("sdd1", "begun ");
    // This newline completes the line begun above, so Debug and "other" appear nowhere in the
    // records.
    log_debug("other", "ended\n");
    const std::vector<LogCapture::Line> lines = capture.lines();
    struct Row { LogLevel level; const char* component; const char* text; };
    const Row rows[] = {
        {LogLevel::Debug, "bridge", "d\n"}, {LogLevel::Info, "dma", "i\n"},       {LogLevel::Warn, "cart", "w\n"},
        {LogLevel::Error, "save_ram", "e\n"}, {LogLevel::Fatal, "", "f\n"}, {LogLevel::Error, "sdd1", "begun ended\n"},
    };
    // Has to stop the test on a mismatch, because the loop indexes lines by the row count.
    ASSERT_EQ(lines.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(lines[i].level, rows[i].level) << i;
        EXPECT_EQ(lines[i].component, rows[i].component) << i;
        EXPECT_EQ(lines[i].text, rows[i].text) << i;
    }
}

namespace {
// The sink receives nothing but the record, so what it saw is kept in a global that the test
// clears first.
std::vector<std::string> g_sunk;
// The record's text comes without its final newline and is measured by length; log_print adds the
// newline, so "one" is printed as "<one>\n".
void test_sink(const LogRecord& record) {
    g_sunk.emplace_back(record.text, record.length);
    // A sink decides what is printed: here the text in brackets.
    std::string shown = "<" + g_sunk.back() + ">";
    log_print(record, shown.data(), shown.size());
}
}  // namespace

TEST(Log, SinkSeesLinesAndDecidesThePrint) {
    LogCapture capture;
    g_sunk.clear();
    LogSink before = log_set_sink(test_sink);
    log_info("test", "one\ntwo\n");
    // A record handed over directly is not split at its newline: all 10 bytes reach the sink as
    // one entry.
    log_record(LogRecord{LogLevel::Info, "test", "kept\nwhole", 10});
    // Setting a sink returns the one it replaces, which both checks test_sink and restores the
    // earlier sink. "plain" is then printed without brackets and never reaches g_sunk.
    EXPECT_EQ(log_set_sink(before), test_sink);
    log_info("test", "plain\n");
    EXPECT_EQ(g_sunk, (std::vector<std::string>{"one", "two", "kept\nwhole"}));
    EXPECT_EQ(texts(capture), (std::vector<std::string>{"<one>\n", "<two>\n", "<kept\nwhole>\n", "plain\n"}));
}

TEST(Log, LinesOfThreadsStayWhole) {
    LogCapture capture;
    constexpr int kLines = 200;
    // Each line takes three calls, so the other thread can log in between; the parts must still
    // join per thread.
    auto writer = [](char tag) {
        for (int i = 0; i < kLines; ++i) {
            log_info("test", "[%c] ", tag);
            log_info("test", "%04d", i);
            log_info("test", " end\n");
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    const std::vector<std::string> lines = texts(capture);
    ASSERT_EQ(lines.size(), 2u * kLines);
    // Lines of the two threads may alternate freely, but each thread's own numbers must rise
    // without gaps, hence one counter per thread.
    int next[2] = {0, 0};
    for (const std::string& line : lines) {
        // "[a] " is 4 characters, the number 4 and " end\n" 5, which makes 13. Checking this first
        // also makes line[1] valid to read.
        ASSERT_EQ(line.size(), 13u) << line;
        ASSERT_TRUE(line[1] == 'a' || line[1] == 'b') << line;
        int who = line[1] - 'a';
        char expected[16];
        snprintf(expected, sizeof expected, "[%c] %04d end\n", line[1], next[who]++);
        EXPECT_EQ(line, expected);
    }
}

// The half line must be closed with a newline before the error, so the two never share a line.
TEST(LogDeathTest, FatalPrintsErrorAndEndsWithOne) {
    // Without a host the fatal path prints what this thread had begun, then "Error: <message>".
    EXPECT_EXIT(
        {
            log_info("test", "half a line");
            log_fatal("test", "boom %d", 7);
        },
        testing::ExitedWithCode(1), "half a line\nError: boom 7\n");
    // A null message is printed as "(null)" and still exits with 1; the parentheses are escaped
    // because the expected text is a regular expression.
    EXPECT_EXIT(base_fatal(nullptr), testing::ExitedWithCode(1), "Error: \\(null\\)\n");
}
