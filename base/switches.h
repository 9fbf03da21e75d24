// Diagnostic switches and message limiters shared by every folder.
//
// Switches are environment variables, each read once and cached in a `EnvSwitch` that lives
// at its use site:
//     static EnvSwitch trace{"VELKOR_DMA_DEBUG"};
//     if (env_switch_on(&trace)) ...
// The usual boolean rule: off when unset, empty or "0"; on otherwise. Some switches have rules
// of their own (on whenever set, on unless exactly "0", ...): use the matching predicate.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct EnvSwitch {
    const char* name;
    std::atomic<int> state{-1};   // -1 not read yet, 0 unset, 1 set
    std::string value;            // valid once state >= 0

    explicit EnvSwitch(const char* n) : name(n) {}
};

const char* env_switch_value(EnvSwitch* sw);      // nullptr when unset
bool env_switch_on(EnvSwitch* sw);                // set, not empty and not "0"
// Set at all, even empty. Once the variable was read the answer is the cached state, without a
// call: some diagnostics ask on every bus access.
bool env_switch_read_present(EnvSwitch* sw);
inline bool env_switch_present(EnvSwitch* sw) {
    const int state = sw ? sw->state.load(std::memory_order_acquire) : 0;
    return state >= 0 ? state == 1 : env_switch_read_present(sw);
}
bool env_switch_on_unless_zero(EnvSwitch* sw);    // on unless set to exactly "0" (unset is on)
long long env_switch_int(EnvSwitch* sw, long long fallback);   // decimal or 0x hex; fallback otherwise
// Forgets every cached value so the next query reads the environment again (tests only).
void env_switch_forget_all();

// One row of a folder's table of the switches it reads (<folder>/<folder>_switches.h): the
// variable, the rule by which it is read, and what it does. Rules: "on" (set, not empty and not
// "0"), "on unless 0" (on unless set to exactly "0"), "on unless 0..." (on unless set to a
// value beginning with "0"), "set" (on whenever set, even empty), "number", "path", "text".
// The layering check refuses a VELKOR_ name in a folder's sources that its table lacks.
struct SwitchInfo {
    const char* name;
    const char* rule;
    const char* meaning;
};

// The repeat limiter: a message that can repeat prints on its 1st, 2nd, 4th and 8th occurrence.
struct DiagLimiter {
    std::atomic<uint32_t> count{0};
};
bool diag_limit_should_print(DiagLimiter* limiter);

// A fixed budget per run: true for the first `limit` calls.
struct DiagBudget {
    std::atomic<uint32_t> used{0};
};
bool diag_budget_take(DiagBudget* budget, uint32_t limit);
