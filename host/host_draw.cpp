// The draw hand-off: after each guest frame the title's hooks draw into the picture; after a
// reset or a state load the host's frame blend and frame clock start again.
#include "host/host_draw.h"

#include "console/machine.h"
#include "console/runtime_init.h"
#include "host/host_env.h"
#include "host/host_picture.h"
#include "host/host_present.h"
#include "host/main_loop_run.h"
#include "runtime/game_info.h"
#include "services/host_log.h"


// Passes the console's frame, reset and state-load events on to callbacks in the title's
// descriptor, testing each pointer first because a title may leave it null. A reset ends in the
// same follow-up as a state load. The run-ahead callback sends a shown frame through the whole
// after-frame path, but gives a hidden one only the title's own draw call.
void host_after_state_load() {
    const GameDescriptor* descriptor = host_descriptor();
    if (descriptor && descriptor->after_state_load) descriptor->after_state_load();
    frame_blend_reset(host_frame_blend_buffer());
    loop_run().resync_request = true;
    host_frame_blend_marker_clear();
}

void host_console_reset() {
    host_log("console reset");
    runtime_console_reset(machine(), kRuntimeResetKeepSram);
    host_after_state_load();
}

void host_after_frame(uint32_t frame) {
    const GameDescriptor* descriptor = host_descriptor();
    // Runs before the hooks, so they find the output size already updated.
    host_update_output_size();
    if (descriptor && descriptor->post_frame) descriptor->post_frame(frame);
    if (descriptor && descriptor->game_info && descriptor->game_info->draw) descriptor->game_info->draw();
    if (descriptor && descriptor->frame_hook) descriptor->frame_hook(host_picture(), frame);
    if (descriptor && descriptor->frame_hook2) descriptor->frame_hook2(host_picture(), frame);
}

void host_runahead_frame_callback(void* context, bool shown) {
    const GameDescriptor* descriptor = host_descriptor();
    uint32_t counter = context ? *static_cast<uint32_t*>(context) : 0;
    if (shown) {
        // A context holding 41 gives frame 42; a null context gives frame 1.
        host_after_frame(counter + 1);
    } else if (descriptor && descriptor->game_info && descriptor->game_info->draw) {
        descriptor->game_info->draw();
    }
}
