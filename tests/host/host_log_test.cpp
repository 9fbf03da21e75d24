// The host log: the line format, the ring of recent lines and the cut of long ones,
// JSON escaping, and fatal errors being recorded and logged.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "base/log.h"
#include "common/log_capture.h"
#include "services/crash.h"
#include "services/host_log.h"

TEST(HostLog, LineFormatRingAndCut) {
    log_capture_begin();
    host_log("hello %d", 42);
    std::string err = log_capture_end();
    EXPECT_TRUE(std::regex_match(err, std::regex(R"(\[host \+\d+\.\d{3}s\] hello 42\n)"))) << err;

    uint32_t base = host_log_write_index();
    std::string long_line(300, 'x');
    log_capture_begin();
    host_log("%s", long_line.c_str());
    for (int i = 1; i <= 160; ++i) host_log("line %d", i);
    err = log_capture_end();
    EXPECT_NE(err.find("] " + std::string(191, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(host_log_write_index(), base + 161);
    Breadcrumb b;
    EXPECT_FALSE(host_log_breadcrumb(base, &b));   // overwritten by the 161st line
    ASSERT_TRUE(host_log_breadcrumb(base + 1, &b));
    EXPECT_STREQ(b.text, "line 1");
    ASSERT_TRUE(host_log_breadcrumb(base + 160, &b));
    EXPECT_STREQ(b.text, "line 160");
}

TEST(HostLog, JsonEscape) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"say \"hi\"\t\\", "say \\\"hi\\\"\\t\\\\"},
        {"a\nb\rc\x01", "a\\nb\\rc\\u0001"},
        // Well-formed UTF-8 is copied; any other byte above 127 is escaped on its own.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"},
        {"turbo\xEA\xBC\x87\xFF\xFE", "turbo\xEA\xBC\x87\\u00ff\\u00fe"},
        {"lone \x80 cut \xC3", "lone \\u0080 cut \\u00c3"},
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE0\x9F\xBF",
         "\\u00c0\\u00af \\u00ed\\u00a0\\u0080 \\u00f4\\u0090\\u0080\\u0080 \\u00e0\\u009f\\u00bf"},
    };
    for (const Case& c : cases) {
        char out[128];
        crash_json_escape(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out);
    }
    char small[10];
    crash_json_escape("abcdefghij", small, sizeof small);
    EXPECT_STREQ(small, "abcd");   // stops while fewer than 7 bytes would remain
}

TEST(HostLog, FatalIsRecordedAndLogged) {
    LogCapture capture;
    crash_set_fatal(nullptr);
    std::string err = capture.text();
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, LogLevel::Fatal);
    EXPECT_NE(err.find("] FATAL: (null)\n"), std::string::npos);
    EXPECT_TRUE(crash_fatal_recorded());
    EXPECT_STREQ(crash_fatal_message(), "(null)");
    // A fatal left recorded would make this process's exit report a crash report.
    crash_clear_fatal();
    EXPECT_FALSE(crash_fatal_recorded());
    EXPECT_STREQ(crash_fatal_message(), "");
}

// Every folder's lines reach the ring through the log entry point, printed as they were
// written (no stamp), while the host log's own lines keep their stamp; a line built from
// several messages is one breadcrumb and one print.
TEST(HostLog, EntryPointLinesAreBreadcrumbs) {
    LogCapture capture;
    uint32_t base = host_log_write_index();
    log_warn("sdd1", "[sdd1] first16: ");
    for (int i = 0; i < 3; ++i) log_warn("sdd1", "%02X ", i);
    log_warn("sdd1", "\n");
    log_error("coverage", "[coverage] a\n[coverage] b\n");
    std::string long_line(300, 'y');
    log_info("dma", "%s\n", long_line.c_str());
    host_log("stamped");

    const std::vector<LogCapture::Line> lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "[sdd1] first16: 00 01 02 \n");
    EXPECT_EQ(lines[0].level, LogLevel::Warn);
    EXPECT_EQ(lines[0].component, "sdd1");
    EXPECT_EQ(lines[1].text, "[coverage] a\n");
    EXPECT_EQ(lines[2].text, "[coverage] b\n");
    EXPECT_EQ(lines[2].level, LogLevel::Error);
    EXPECT_EQ(lines[3].text, long_line + "\n");   // printed whole, kept cut
    EXPECT_TRUE(std::regex_match(lines[4].text, std::regex(R"(\[host \+\d+\.\d{3}s\] stamped\n)"))) << lines[4].text;
    EXPECT_EQ(lines[4].component, kHostLogComponent);

    ASSERT_EQ(host_log_write_index(), base + 5);
    const char* kept[] = {"[sdd1] first16: 00 01 02 ", "[coverage] a", "[coverage] b", nullptr, "stamped"};
    for (uint32_t i = 0; i < 5; ++i) {
        Breadcrumb b;
        ASSERT_TRUE(host_log_breadcrumb(base + i, &b)) << i;
        if (kept[i]) EXPECT_STREQ(b.text, kept[i]) << i;
        else EXPECT_EQ(std::string(b.text), std::string(191, 'y'));
    }
}
