// Two pacing clocks: guest frames at the title's rate, presentations at the display's rate,
// with the next wake-up time and the blend between two guest frames.
#pragma once

#include <cstdint>

struct FrameClock {
    double next_sim;        // seconds: the next guest frame is due
    double next_present;    // seconds: the next presentation is due
    double sim_rate;        // Hz
    double present_rate;    // Hz
    uint64_t sim_count;
    uint64_t present_count;
    uint64_t skipped_presents;
};

void frame_clock_reset(FrameClock* clock, double now, double sim_rate, double present_rate);
bool frame_clock_sim_due(const FrameClock* clock, double now);
bool frame_clock_present_due(const FrameClock* clock, double now);
void frame_clock_advance_sim(FrameClock* clock, double now, bool on_schedule, double periods);
void frame_clock_advance_present(FrameClock* clock, double now);
double frame_clock_next_wake(const FrameClock* clock);
double frame_clock_blend_alpha(const FrameClock* clock, double now);
