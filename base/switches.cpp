// The table of VELKOR_ switches this program knows and the readers of their values
// (present, on, integer), plus the print budgets of the diagnostics they enable.
#include "base/switches.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace {
// Answers queries about environment variables from a cache kept in the caller's switch objects.
// The query functions share one lookup, which fills a switch under the mutex and then relies on
// its atomic state. Filled switches are listed so the cache can be reset together. The message
// counters use atomics and not the mutex.
std::mutex g_switch_mutex;
std::vector<EnvSwitch*>& known_switches() {
    static std::vector<EnvSwitch*> list;
    return list;
}
// First use reads the variable; every later use answers from the cache.
void read_switch(EnvSwitch* sw) {
    if (sw->state.load(std::memory_order_acquire) >= 0) return;
    std::lock_guard<std::mutex> lock(g_switch_mutex);
    // Another thread may have filled the switch while this one waited; a second fill would list it
    // twice.
    if (sw->state.load(std::memory_order_relaxed) >= 0) return;
    const char* v = platform_getenv(sw->name);
    sw->value = v ? v : "";
    known_switches().push_back(sw);
    // Stored last, since the release pairs with the acquire loads: a thread that sees 1 without
    // the lock also sees the finished value.
    sw->state.store(v ? 1 : 0, std::memory_order_release);
}
}  // namespace

const char* env_switch_value(EnvSwitch* sw) {
    if (!sw) return nullptr;
    read_switch(sw);
    return sw->state.load(std::memory_order_acquire) == 1 ? sw->value.c_str() : nullptr;
}

bool env_switch_read_present(EnvSwitch* sw) { return env_switch_value(sw) != nullptr; }

bool env_switch_on(EnvSwitch* sw) {
    const char* v = env_switch_value(sw);
    return v && *v && !(v[0] == '0' && v[1] == 0);
}

bool env_switch_on_unless_zero(EnvSwitch* sw) {
    const char* v = env_switch_value(sw);
    return !(v && v[0] == '0' && v[1] == 0);
}

long long env_switch_int(EnvSwitch* sw, long long fallback) {
    const char* v = env_switch_value(sw);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    // Base 0 takes the radix from the prefix, so "0x10" gives 16 and "010" gives 8; "12k" leaves
    // text behind and yields the fallback.
    long long n = std::strtoll(v, &end, 0);
    if (!end || *end) return fallback;
    return n;
}

void env_switch_forget_all() {
    std::lock_guard<std::mutex> lock(g_switch_mutex);
    for (EnvSwitch* sw : known_switches()) sw->state.store(-1, std::memory_order_release);
    known_switches().clear();
}

bool diag_limit_should_print(DiagLimiter* limiter) {
    if (!limiter) return false;
    uint32_t n = limiter->count.fetch_add(1, std::memory_order_relaxed) + 1;
    return n == 1 || n == 2 || n == 4 || n == 8;
}

bool diag_budget_take(DiagBudget* budget, uint32_t limit) {
    if (!budget) return false;
    uint32_t n = budget->used.fetch_add(1, std::memory_order_relaxed);
    if (n >= limit) {
        // Pins the counter at the limit, so repeated calls cannot wrap it to zero and reopen the
        // budget.
        budget->used.store(limit, std::memory_order_relaxed);
        return false;
    }
    return true;
}
