// The process's mod runtime.
#include "mods/runtime_record.h"

ModRuntime* mods_runtime_instance() {
    static ModRuntime runtime;
    return &runtime;
}
