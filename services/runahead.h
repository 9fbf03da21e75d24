// Run-ahead: hidden frames between input and presentation.
#pragma once

#include <cstdint>

void runahead_read_env();
void runahead_set_depth(int depth);
void runahead_set_frame_callback(void (*callback)(void* context, bool shown), void* context);
int runahead_run_frame(uint32_t input);
bool runahead_active();
void runahead_free();
