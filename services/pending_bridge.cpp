#include "services/pending_bridge.h"

#include <cstring>

#define WEAK __attribute__((weak))

// Without the bridge there is no program position to keep: an empty block, nothing restored.
WEAK uint32_t frame_driver_resume_pc() { return 0; }
WEAK bool frame_driver_waiting() { return false; }
WEAK void frame_driver_set_resume_state(uint32_t, bool) {}
WEAK void bridge_state_save(uint8_t* block) {
    if (!block) return;
    std::memset(block, 0, kSavesBridgeBlockSize);
    std::memcpy(block, "SRBI", 4);
}
WEAK void bridge_state_restore(const uint8_t*) {}
WEAK bool bridge_unwind_armed() { return false; }
WEAK void bridge_clear_unwind() {}
