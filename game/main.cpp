// The process entry of the title: register the generated program before main, then hand the
// descriptor and the command line to the desktop host, which owns the process from here.
#include "game/aot_module.h"
#include "game/title.h"
#include "runtime/game_info.h"

namespace {
const int g_main_module_registered = aot_register_main_module();
}

int main(int argc, char** argv) {
    (void)g_main_module_registered;
    return velkor_desktop_main(&kKestravaDescriptor, argc, argv);
}
