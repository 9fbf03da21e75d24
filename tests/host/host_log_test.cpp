// The host log: the line format, the ring of recent lines and the cut of long ones,
// JSON escaping, and fatal errors being recorded and logged.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "services/crash.h"
#include "services/host_log.h"

TEST(HostLog, LineFormatRingAndCut) {
    testing::internal::CaptureStderr();
    host_log("hello %d", 42);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(err, std::regex(R"(\[host \+\d+\.\d{3}s\] hello 42\n)"))) << err;

    uint32_t base = host_log_write_index();
    std::string long_line(300, 'x');
    testing::internal::CaptureStderr();
    host_log("%s", long_line.c_str());
    for (int i = 1; i <= 160; ++i) host_log("line %d", i);
    err = testing::internal::GetCapturedStderr();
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
    };
    for (const Case& c : cases) {
        char out[64];
        crash_json_escape(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out);
    }
    char small[10];
    crash_json_escape("abcdefghij", small, sizeof small);
    EXPECT_STREQ(small, "abcd");   // stops while fewer than 7 bytes would remain
}

TEST(HostLog, FatalIsRecordedAndLogged) {
    testing::internal::CaptureStderr();
    crash_set_fatal(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("] FATAL: (null)\n"), std::string::npos);
    EXPECT_TRUE(crash_fatal_recorded());
    EXPECT_STREQ(crash_fatal_message(), "(null)");
    // A fatal left recorded would make this process's exit report a crash report.
    crash_clear_fatal();
    EXPECT_FALSE(crash_fatal_recorded());
    EXPECT_STREQ(crash_fatal_message(), "");
}
