// The host's border of the mod system: each entry point runs its body through mods_guarded,
// which turns an exception inside the mod system into one failure report and a plain answer.
#include "mods/mod_runtime.h"

#include <string>

#include "mods/launcher_provider.h"
#include "mods/mods_services.h"
#include "mods/registries.h"
#include "mods/runtime_record.h"

extern "C" {

int snes_mod_runtime_initialize_c(const char* mods_root, const char* game_id, const char* rom_sha256) {
    return mods_guarded("snes_mod_runtime_initialize_c", 0, [&] {
        // The reason of a failure is read back through the last error.
        return mods_runtime_initialize(mods_root ? mods_root : "mods", game_id ? game_id : "",
                                       rom_sha256 ? rom_sha256 : "", nullptr)
                   ? 1
                   : 0;
    });
}

int snes_mod_runtime_commit_c(const char* rom_path) {
    return mods_guarded("snes_mod_runtime_commit_c", 0,
                        [&] { return mods_runtime_commit(rom_path ? rom_path : "", nullptr) ? 1 : 0; });
}

void snes_mod_runtime_activate_plugins_c() {
    mods_guarded("snes_mod_runtime_activate_plugins_c", 0, [] {
        mods_runtime_activate_plugins();
        return 0;
    });
}

// Both walks sit inside every emulated frame: with empty lists they cost one check each. An
// exception ends the walk for this call only.
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
    const std::vector<ModApuWriteFilterFn>& filters = mods_apu_write_filters();
    if (filters.empty()) return 0;
    return mods_guarded("snes_mod_runtime_filter_apu_write_c", 0, [&] {
        for (size_t i = 0; i < filters.size(); ++i) {
            if (filters[i] && filters[i](address, value)) return 1;
        }
        return 0;
    });
}

void snes_mod_runtime_frame_tick_c() {
    const std::vector<ModFrameTickFn>& hooks = mods_frame_tick_hooks();
    if (hooks.empty()) return;
    mods_guarded("snes_mod_runtime_frame_tick_c", 0, [&] {
        for (size_t i = 0; i < hooks.size(); ++i) {
            if (hooks[i]) hooks[i]();
        }
        return 0;
    });
}

const char* snes_mod_runtime_last_error_c() {
    return mods_guarded("snes_mod_runtime_last_error_c", static_cast<const char*>(nullptr),
                        [] { return mods_runtime_instance()->last_error.c_str(); });
}

const LauncherProvider* snes_mod_runtime_launcher_provider_c() {
    return mods_guarded("snes_mod_runtime_launcher_provider_c", static_cast<const LauncherProvider*>(nullptr), [] {
        return mods_runtime_instance()->ready ? mods_launcher_provider() : static_cast<const LauncherProvider*>(nullptr);
    });
}

void snes_mod_runtime_set_rom_catalog_c(const RomKnownDump* rows, int count) { mods_rom_catalog_set(rows, count); }

int snes_mod_runtime_synthetic_sram_size_c() { return mods_synthetic_sram_size(); }

}  // extern "C"
