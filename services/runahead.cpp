// Run-ahead in its feature-off form: it never takes a frame, so the host runs every
// frame itself.
#include "services/runahead.h"

// Feature-off form: run-ahead never takes a frame, so the host runs every frame itself.
void runahead_read_env() {}
void runahead_set_depth(int) {}
void runahead_set_frame_callback(void (*)(void*, bool), void*) {}
int runahead_run_frame(uint32_t) { return 0; }
bool runahead_active() { return false; }
void runahead_free() {}
