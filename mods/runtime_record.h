// The one object of the mod system: the target it serves, what is installed, the player's
// choices, the latest resolution and the committed plan. Built empty on first use and kept
// until the process ends; the host reaches it only through the flat entry points
// (mods/mod_runtime.h), a launcher only through its provider table (mods/launcher_provider.h).
//
// Inside the mod system operations may throw (the file layer, the allocator); the entry points
// and the provider functions are the border, and each of them runs its whole body through
// `mods_guarded`, which turns an exception into the one failure report and a plain answer.
#pragma once

#include <cstdint>
#include <exception>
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

// Starts the process's runtime afresh for a mods root (kept as given: a relative root stays
// relative to the working directory), a game id and the expected ROM SHA-256: scans the
// catalog, reads the state file, resolves and registers the package variants. Problems the
// resolver finds do not fail it. Every failure text is also the runtime's last error:
// "invalid SNES mod target identity", the scan's and the state reader's messages.
bool mods_runtime_initialize(const std::string& root, const std::string& game_id, const std::string& rom_sha256,
                             std::string* error);

// Commits the plan for a ROM (an empty path skips the ROM check): the ROM must be the target's
// (its digest, option_values.h), the plan must resolve cleanly, then the state file is written,
// the plan becomes active, "VELKOR_MSU1" names its MSU-1 pack and its variants are registered.
// True without doing anything while the runtime is not ready. Messages, also left as the last
// error: "The selected ROM does not match this mod catalog target.", "Resolve the highlighted
// mod conflicts before Play.", the ROM reader's, the state writer's and the export's. A
// failure late in the list leaves what the steps before it did.
bool mods_runtime_commit(const std::string& rom_path, std::string* error);

// Empties the frame-tick and APU-write filter lists and the synthetic save-RAM size, then runs
// the plugin activators and the active plan's plugins. Nothing while not ready.
void mods_runtime_activate_plugins();

// The save-RAM size plugins asked for (0 until one does; plugin activation clears it).
int32_t& mods_synthetic_sram_size();

// The one failure report of the border: "mods: <entry> failed: <message>" on standard error,
// and "Mods are unavailable: <message>" as the last error.
void mods_report_failure(const char* entry, const std::string& message);

// Runs body() and returns its answer; an exception is reported under the entry's name and
// `failed` is returned instead.
template <typename Result, typename Body>
Result mods_guarded(const char* entry, Result failed, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        mods_report_failure(entry, e.what());
    } catch (...) {
        mods_report_failure(entry, "unknown exception");
    }
    return failed;
}
