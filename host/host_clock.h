// The host's clocks. They go through a swappable table so that pacing and the audio wait can
// be tested with a fake clock.
#pragma once

#include <cstdint>

struct HostClockOps {
    uint64_t (*perf_counter)();
    uint64_t (*perf_frequency)();
    uint32_t (*ticks_ms)();
    void (*delay_ms)(uint32_t ms);
};
const HostClockOps* host_set_clock_ops(const HostClockOps* ops);   // nullptr: the real clock
double host_seconds();
double host_cpu_seconds();
uint32_t host_ticks_ms();
void host_delay_ms(uint32_t ms);
