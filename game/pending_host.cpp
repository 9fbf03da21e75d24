// Stand-ins until the host lands.
#include "game/pending_host.h"

#include <cstdio>

// Weak, so a strong definition linked into the program replaces it without a duplicate-symbol
// error.
__attribute__((weak)) int velkor_desktop_main(const GameDescriptor*, int, char**) {
    fprintf(stderr, "velkor_desktop_main: the desktop host is not part of this build\n");
    // main returns this as the process's failure status.
    return 1;
}
__attribute__((weak)) uint8_t host_setting_display_aspect() { return 0; }
__attribute__((weak)) bool host_setting_ignore_aspect_ratio() { return false; }
