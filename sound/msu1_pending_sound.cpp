// Weak stand-in for the output rate of the audio output mix (declared in console/apu_sync.h):
// the stored value with its default and its accepted range, until the real one replaces it.
#include "console/apu_sync.h"

#include <atomic>

namespace {
std::atomic<double> g_standin_output_rate{32040.0};
}

__attribute__((weak)) double runtime_output_rate() { return g_standin_output_rate.load(); }
__attribute__((weak)) void runtime_set_output_rate(double hz) {
    if (hz >= 8000.0 && hz <= 192000.0) g_standin_output_rate.store(hz);
}
