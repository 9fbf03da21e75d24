// Stand-ins until the module registry lands: nothing is kept.
#include "runtime/bridge_pending_registry.h"

__attribute__((weak)) int program_module_register(const ProgramModule*) { return 0; }
__attribute__((weak)) const ProgramModule* program_module_find(const char*) { return nullptr; }
