// The host's clocks: the platform's counters behind a table a test can swap.
#include "host/host_clock.h"

#include "platform/platform.h"

namespace {

uint64_t real_perf_counter() { return platform_perf_counter(); }
uint64_t real_perf_frequency() { return platform_perf_frequency(); }
uint32_t real_ticks_ms() { return platform_ticks_ms(); }
void real_delay_ms(uint32_t ms) { platform_sleep_ms(ms); }
const HostClockOps kRealClock = {real_perf_counter, real_perf_frequency, real_ticks_ms, real_delay_ms};
const HostClockOps* g_clock = &kRealClock;

}  // namespace

const HostClockOps* host_set_clock_ops(const HostClockOps* ops) {
    const HostClockOps* previous = g_clock;
    g_clock = ops ? ops : &kRealClock;
    return previous;
}

double host_seconds() {
    uint64_t freq = g_clock->perf_frequency();
    return freq ? static_cast<double>(g_clock->perf_counter()) / static_cast<double>(freq) : 0.0;
}

double host_cpu_seconds() { return platform_process_cpu_seconds(); }
uint32_t host_ticks_ms() { return g_clock->ticks_ms(); }
void host_delay_ms(uint32_t ms) { g_clock->delay_ms(ms); }
