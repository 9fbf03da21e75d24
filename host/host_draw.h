// The draw hand-off between the console and the host: after each guest frame the title's
// hooks draw into the picture; after a reset or a state load the host's own state follows.
#pragma once

#include <cstdint>

void host_console_reset();
void host_after_state_load();
void host_after_frame(uint32_t frame);
void host_runahead_frame_callback(void* context, bool shown);
