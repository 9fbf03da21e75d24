// The mod runtime's flat entry points used by the host.
#pragma once

#include <cstdint>

struct RomKnownDump;
struct LauncherProvider;

int snes_mod_runtime_initialize_c(const char* mods_root, const char* game_id, const char* rom_sha256);
int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c();
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
void snes_mod_runtime_frame_tick_c();
const char* snes_mod_runtime_last_error_c();
const LauncherProvider* snes_mod_runtime_launcher_provider_c();
void snes_mod_runtime_set_rom_catalog_c(const RomKnownDump* rows, int count);
int snes_mod_runtime_synthetic_sram_size_c();
