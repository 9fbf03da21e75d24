// The host's clocks: the platform's counters behind a table a test can swap.
#include "host/host_clock.h"

#include "platform/platform.h"

namespace {

// Sends time reads and waits through the table g_clock points to, which is the platform's until
// host_set_clock_ops installs another. Process CPU time bypasses the table.
uint64_t clock_perf_counter() { return platform_perf_counter(); }
uint64_t clock_perf_frequency() { return platform_perf_frequency(); }
uint32_t clock_ticks_ms() { return platform_ticks_ms(); }
void clock_delay_ms(uint32_t ms) { platform_sleep_ms(ms); }
const HostClockOps kPlatformClock = {clock_perf_counter, clock_perf_frequency, clock_ticks_ms, clock_delay_ms};
const HostClockOps* g_clock = &kPlatformClock;

}  // namespace

// Returns the table that was in use, so a caller can put it back afterwards.
const HostClockOps* host_set_clock_ops(const HostClockOps* ops) {
    const HostClockOps* previous = g_clock;
    g_clock = ops ? ops : &kPlatformClock;
    return previous;
}

double host_seconds() {
    uint64_t freq = g_clock->perf_frequency();
    // A frequency of zero gives 0.0 instead of a division by zero.
    return freq ? static_cast<double>(g_clock->perf_counter()) / static_cast<double>(freq) : 0.0;
}

double host_cpu_seconds() { return platform_process_cpu_seconds(); }
uint32_t host_ticks_ms() { return g_clock->ticks_ms(); }
void host_delay_ms(uint32_t ms) { g_clock->delay_ms(ms); }
