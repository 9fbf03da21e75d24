// Hand-written bodies over the routines of the bridge_protocol test ROM, in the shape the
// code generator gives every body. Installed as a replaceable entry table by
// `test_bodies_install` (the ROM must be loaded first).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

enum TestRoutine {
    kLeaf, kCaller, kGapCaller, kWide, kOuter, kMid1, kMid2, kSkip2,
    kCounter, kCounterLoop, kRedirect, kRedirectTarget, kBail, kBailJump, kSpin, kMainDeadline,
    kMainRedirect, kDriverCaller, kDriverGap, kDriverOuter, kDriverBail, kMainDone, kRedirectDone,
    kMainUnwind, kTestRoutineCount
};

uint16_t test_routine(TestRoutine r);
void test_bodies_install();
// How often each body ran since the last install.
extern std::map<std::string, int> g_body_runs;
// What each body of the skip chain (outer, mid1, mid2, skip2) returned, in the order they
// returned, since the last install.
extern std::vector<std::pair<std::string, int>> g_body_results;
