#include "services/input_script.h"

#include <cstdio>

// Feature-off form: scripts are not played yet. A "--script" run says so and plays on
// without scripted input.
void script_load(const char* path) {
    fprintf(stderr, "script: input scripts are not available in this build; '%s' ignored\n", path ? path : "");
}
uint32_t script_step() { return 0; }
bool script_ended() { return false; }
bool script_timed_out() { return false; }
uint32_t script_presence_bits() { return 0; }
void script_apply_forced_pokes() {}
