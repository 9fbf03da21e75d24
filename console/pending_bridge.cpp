// Weak stand-ins for the bridge area until it lands.
#include "console/pending_bridge.h"

#define WEAK __attribute__((weak))

WEAK void frame_driver_reset() {}
WEAK int bridge_interp_running() { return 0; }
WEAK void watchdog_run_frame(void (*run_frame)()) {
    if (run_frame) run_frame();
}
WEAK const char* call_stack_current_function() { return nullptr; }
WEAK const char* dispatch_policy_name(int) { return "unknown"; }
