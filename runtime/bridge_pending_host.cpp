// Stand-ins until the host lands: without an audio thread there is nothing to exclude.
#include "runtime/bridge_pending_host.h"

__attribute__((weak)) void host_audio_lock() {}
__attribute__((weak)) void host_audio_unlock() {}
