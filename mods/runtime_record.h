// The one object of the mod system: the target it serves, what is installed, the player's
// choices, the latest resolution and the committed plan. Built empty on first use and kept
// until the process ends; the host reaches it only through the flat entry points
// (mods/mod_runtime.h), a launcher only through its provider table.
#pragma once

#include <cstdint>
#include <string>

#include "mods/catalog.h"
#include "mods/mod_state.h"
#include "mods/resolver.h"

struct ModRuntime {
    std::string mods_root;   // holds "packages", "state.toml" and install staging
    std::string game_id;     // the target
    std::string rom_sha256;  // its expected ROM digest, lower-case hexadecimal
    ModCatalog catalog;
    ModPackageStates package_states;
    ModSharedPaths shared_resource_paths;
    ModResolution pending_resolution;  // the latest resolver run
    ModResolution active_resolution;   // the plan of the last successful commit
    std::string last_error;
    uint8_t ready = 0;
    // What the last read of the state file could not take, empty when it read cleanly; the
    // next write keeps a copy of that file first.
    std::string state_damage;
};

ModRuntime* mods_runtime_instance();
