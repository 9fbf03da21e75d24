// Environment switches read as booleans and integers, with their cached values,
// and the diagnostic limiter that prints on the 1st, 2nd, 4th, 8th... occurrence.
#include "base/switches.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(EnvSwitches, BooleanRulesAndCaching) {
    struct Row {
        const char* value;  // nullptr: unset
        bool on;
        bool present;
        bool on_unless_zero;
    };
    // The empty string tells the three readings apart: it is off, yet present, and on unless zero.
    // "00" is on in all three columns, so reading the value as a number would fail that row.
    const Row rows[] = {
        {nullptr, false, false, true}, {"", false, true, true}, {"0", false, true, false},
        {"1", true, true, true},       {"00", true, true, true}, {"yes", true, true, true},
    };
    for (const Row& row : rows) {
        if (row.value) setenv("KESTRAVA_TEST_SWITCH", row.value, 1);
        else unsetenv("KESTRAVA_TEST_SWITCH");
        // A new switch for each row starts with nothing cached, so its first read takes the value
        // set just above.
        EnvSwitch sw{"KESTRAVA_TEST_SWITCH"};
        EXPECT_EQ(env_switch_on(&sw), row.on) << (row.value ? row.value : "(unset)");
        EXPECT_EQ(env_switch_present(&sw), row.present);
        EXPECT_EQ(env_switch_on_unless_zero(&sw), row.on_unless_zero);
        // Read once: a later change of the environment is not seen.
        setenv("KESTRAVA_TEST_SWITCH", row.on ? "0" : "1", 1);
        EXPECT_EQ(env_switch_on(&sw), row.on);
        env_switch_forget_all();
        // The variable now holds the opposite of the row's plain reading, and only forgetting the
        // cached value makes that visible.
        EXPECT_EQ(env_switch_on(&sw), !row.on);
        env_switch_forget_all();
    }
    unsetenv("KESTRAVA_TEST_SWITCH");
}

TEST(EnvSwitches, IntegerValues) {
    setenv("KESTRAVA_TEST_INT", "0x10", 1);
    EnvSwitch hex{"KESTRAVA_TEST_INT"};
    EXPECT_EQ(env_switch_int(&hex, 5), 16);
    env_switch_forget_all();
    setenv("KESTRAVA_TEST_INT", "12abc", 1);
    EnvSwitch bad{"KESTRAVA_TEST_INT"};
    // Trailing letters reject the whole value: the result is the fallback 5, not the leading 12.
    EXPECT_EQ(env_switch_int(&bad, 5), 5);
    env_switch_forget_all();
    unsetenv("KESTRAVA_TEST_INT");
}

TEST(DiagLimiter, PrintsFirstSecondFourthEighth) {
    DiagLimiter lim;
    std::string printed;
    // Calls 1, 2, 4 and 8 print. Call 16 is expected to stay silent, so the doubling does not
    // carry on there.
    for (int i = 1; i <= 20; i++) printed += diag_limit_should_print(&lim) ? 'y' : '.';
    EXPECT_EQ(printed, "yy.y...y............");
    DiagBudget budget;
    int taken = 0;
    for (int i = 0; i < 10; i++) taken += diag_budget_take(&budget, 4);
    EXPECT_EQ(taken, 4);
}
