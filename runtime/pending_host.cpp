// Stand-in for the host's fatal path until the host's own definition is linked in (that one
// also records the message for the crash report and shows it in a message box).
#include "runtime/pending_host.h"

#include <cstdio>
#include <cstdlib>

__attribute__((weak)) void host_fatal(const char* message) {
    std::fprintf(stderr, "Error: %s\n", message ? message : "");
    std::fflush(stderr);
    std::exit(1);
}
