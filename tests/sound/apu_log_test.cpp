// Port event log and audio statistics.
// Covers the 65536-entry copy, logging reads only on change and counting dropped runs.
#include <gtest/gtest.h>

#include <vector>

#include "sound/apu_log.h"

namespace {

struct LogFixture : ::testing::Test {
    void SetUp() override { apulog_reset(); }
};

TEST_F(LogFixture, CopyKeepsTheNewest65536) {
    for (int i = 0; i < 70000; i++) apulog_cpu_write((uint8_t)(i & 3), (uint8_t)i);
    std::vector<ApuPortEvent> out(10);
    uint64_t first = 0, total = 0;
    uint32_t n = apulog_copy_events(0, 10, out.data(), &first, &total);
    EXPECT_EQ(total, 70000u);
    EXPECT_EQ(first, 4464u);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(out[0].value, (uint8_t)4464);
    EXPECT_EQ(out[0].kind, kApuEventCpuWrite);
    n = apulog_copy_events(69995, 10, out.data(), &first, &total);
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(apulog_kind_name(kApuEventCpuWrite), "cpu_wr");
    EXPECT_STREQ(apulog_kind_name(kApuEventCpuApplied), "cpu_ap");
    EXPECT_STREQ(apulog_kind_name(9), "?");
}

TEST_F(LogFixture, RepeatedReadsAreLoggedOnlyOnChange) {
    uint64_t first, total;
    apulog_spc_read(0, 0);       // still the initial 0: not logged
    apulog_copy_events(0, 0, nullptr, &first, &total);
    EXPECT_EQ(total, 0u);
    apulog_spc_read(0, 5);
    apulog_spc_read(0, 5);       // unchanged: not logged
    apulog_copy_events(0, 0, nullptr, &first, &total);
    EXPECT_EQ(total, 1u);
    apulog_port_applied(0, 5);   // an applied write in between: the next read is logged
    apulog_spc_read(0, 5);
    apulog_copy_events(0, 0, nullptr, &first, &total);
    EXPECT_EQ(total, 3u);
    apulog_cpu_read(1, 9);
    apulog_cpu_read(1, 9);
    apulog_spc_write(1, 0);      // marks the port written, though the value did not change
    apulog_cpu_read(1, 9);
    apulog_copy_events(0, 0, nullptr, &first, &total);
    EXPECT_EQ(total, 5u);
}

TEST_F(LogFixture, DropRunsCountAndSplitAtConsumption) {
    for (int i = 0; i < 10; i++) audio_stats_sample(1000, 0, true, 8192);
    const AudioStats* st = audio_stats_get();
    EXPECT_EQ(st->drop_runs, 1u);
    EXPECT_EQ(st->dropped, 10u);
    EXPECT_EQ(st->dropped_audible, 10u);
    const AudioEvent* e = audio_event_at(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, 2);
    EXPECT_EQ(e->value, 10u);
    for (int i = 0; i < 3; i++) audio_stats_sample(10, -10, true, 8192);
    audio_stats_consume(0, 100, 8092);
    for (int i = 0; i < 3; i++) audio_stats_sample(10, -10, true, 8192);
    EXPECT_EQ(st->drop_runs, 2u);
    EXPECT_EQ(st->dropped, 16u);
    EXPECT_EQ(st->dropped_audible, 10u);   // within -256..256
    EXPECT_EQ(st->produced, 16u);
    EXPECT_EQ(st->hiwater, 8192u);
    EXPECT_EQ(st->consumed, 100u);
}

}  // namespace
