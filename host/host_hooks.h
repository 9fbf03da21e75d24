// The hooks through which the folders below the host reach it: the fatal path and the audio
// lock (base/), run-ahead and the mod runtime for the console's runtime glue, the display
// settings for the title's presentation hooks, and the host's part of the input script player
// and of the overlays' self-test pad (services/). The desktop main installs them first thing.
#pragma once

void host_install_hooks();
// Takes them all out again, leaving the lower folders on their own defaults.
void host_remove_hooks();
