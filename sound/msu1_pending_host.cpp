// Weak stand-in for the host's audio lock: a plain recursive mutex, so the MSU-1 register
// operations stay serialised against the mixer until the host's real lock replaces this.
#include "sound/msu1_pending_host.h"

#include <mutex>

namespace {
std::recursive_mutex& standin_audio_mutex() {
    static std::recursive_mutex m;
    return m;
}
}  // namespace

__attribute__((weak)) void host_audio_lock() { standin_audio_mutex().lock(); }
__attribute__((weak)) void host_audio_unlock() { standin_audio_mutex().unlock(); }
