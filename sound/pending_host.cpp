/*
 * Backs the weak audio lock pair with one recursive mutex.
 */
#include "sound/pending_host.h"

#include <mutex>

namespace {
std::recursive_mutex& audio_mutex() {
    // Built on first call, so static initialisers can lock too.
    static std::recursive_mutex m;
    return m;
}
}  // namespace

__attribute__((weak)) void host_audio_lock() { audio_mutex().lock(); }
__attribute__((weak)) void host_audio_unlock() { audio_mutex().unlock(); }
