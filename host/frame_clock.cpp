// The frame clock: when the next simulated and presented frames are due, how long to
// sleep until then, and the blend weight between the two last frames.
#include "host/frame_clock.h"

#include <cmath>

#include "host/host_limits.h"

void frame_clock_reset(FrameClock* c, double now, double sim_rate, double present_rate) {
    if (!c) return;
    c->sim_rate = std::isfinite(sim_rate) && sim_rate > 0 ? sim_rate : kDefaultSimulationHz;
    c->present_rate = std::isfinite(present_rate) && present_rate > 0 ? present_rate : kDefaultPresentHz;
    c->next_sim = c->next_present = now;
    c->sim_count = c->present_count = c->skipped_presents = 0;
}

bool frame_clock_sim_due(const FrameClock* c, double now) { return c && now >= c->next_sim; }
bool frame_clock_present_due(const FrameClock* c, double now) { return c && now >= c->next_present; }

void frame_clock_advance_sim(FrameClock* c, double now, bool on_schedule, double periods) {
    if (!c) return;
    double next = c->next_sim + periods / c->sim_rate;
    // Far behind: restart the schedule one period from now instead of catching up.
    if (!on_schedule && now > next + 0.005) next = now + 1.0 / c->sim_rate;
    ++c->sim_count;
    c->next_sim = next;
}

void frame_clock_advance_present(FrameClock* c, double now) {
    if (!c) return;
    double period = 1.0 / c->present_rate;
    double late = now - c->next_present;
    uint64_t k = static_cast<uint64_t>(std::floor((late > 0 ? late : 0) / period));
    c->skipped_presents += k;
    ++c->present_count;
    c->next_present += static_cast<double>(k + 1) * period;
}

double frame_clock_next_wake(const FrameClock* c) {
    return c->next_sim < c->next_present ? c->next_sim : c->next_present;
}

double frame_clock_blend_alpha(const FrameClock* c, double now) {
    double a = 1.0 - (c->next_sim - now) * c->sim_rate;
    return a < 0 ? 0 : a > 1 ? 1 : a;
}
