// The mod runtime's flat entry points used by the host, in the order it calls them: the ROM
// catalogue, initialise (when the title names a mods game id), commit once the ROM is chosen,
// plugin activation once the console exists; then the APU-port write filter and the frame tick
// during play and the synthetic save-RAM size for the cartridge loader. A launcher gets the
// provider table (mods/launcher_provider.h) while the runtime is ready.
//
// No entry point lets an exception out: each one reports it as "mods: <entry> failed: <text>"
// on standard error, leaves "Mods are unavailable: <text>" as the last error, and answers 0,
// null or nothing. The reason for any 0 of initialise or commit is the last error.
#pragma once

#include <cstdint>

struct RomKnownDump;
struct LauncherProvider;

extern "C" {
// Null root: "mods"; null game id or SHA-256: the empty text. 1 when ready.
int snes_mod_runtime_initialize_c(const char* mods_root, const char* game_id, const char* rom_sha256);
// Null path: no ROM check. 1 when committed, and while not ready.
int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c();
// 1 when a filter took the write (it then never reaches the APU ports).
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
void snes_mod_runtime_frame_tick_c();
// Valid until the last error next changes; null only when the lookup itself failed.
const char* snes_mod_runtime_last_error_c();
// Null while not ready.
const LauncherProvider* snes_mod_runtime_launcher_provider_c();
// The rows are kept, not copied (the host keeps them alive); every call raises the generation.
void snes_mod_runtime_set_rom_catalog_c(const RomKnownDump* rows, int count);
int snes_mod_runtime_synthetic_sram_size_c();
}
