// Weak stand-in: without the coverage capture in the build its options have nowhere to go.
#include "host/pending_runtime.h"

__attribute__((weak)) void coverage_set_options(int, int, int) {}
