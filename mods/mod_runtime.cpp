#include "mods/mod_runtime.h"

#include <string>

// Feature-off form of the mod runtime: it never becomes ready, so the host runs without mods.
// Commit answers "not ready" (success), no plugin, filter or frame-tick hook exists, and no
// synthetic save RAM is asked for.
namespace {
std::string g_last_error;
const RomKnownDump* g_rows = nullptr;
int g_row_count = 0;
}  // namespace

int snes_mod_runtime_initialize_c(const char*, const char*, const char*) {
    g_last_error = "Mods are unavailable: the package system is not part of this build";
    return 0;
}
int snes_mod_runtime_commit_c(const char*) { return 1; }
void snes_mod_runtime_activate_plugins_c() {}
int snes_mod_runtime_filter_apu_write_c(uint16_t, uint8_t) { return 0; }
void snes_mod_runtime_frame_tick_c() {}
const char* snes_mod_runtime_last_error_c() { return g_last_error.c_str(); }
const LauncherProvider* snes_mod_runtime_launcher_provider_c() { return nullptr; }
void snes_mod_runtime_set_rom_catalog_c(const RomKnownDump* rows, int count) {
    g_rows = count >= 1 ? rows : nullptr;
    g_row_count = count >= 1 ? count : 0;
}
int snes_mod_runtime_synthetic_sram_size_c() { return 0; }
