// The host's side of a launcher run: filling the two launcher records from the host's
// settings and the title's descriptor before the launcher runs, and applying the settings
// record afterwards (config.ini merged, key and pad maps reloaded).
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherSettings;
struct LauncherGameInfo;
struct RomKnownDump;

// What the start-up learned that the records carry: the ROM catalogue (kept by the caller
// for the life of the process) and whether the mod runtime came up.
void launcher_set_host_context(const RomKnownDump* rows, int count, bool mods_ready);

// Fills both records (neither may be null). in_game: the record is for the in-game launcher.
void launcher_fill_records(LauncherSettings* settings, LauncherGameInfo* game_info, const char* config_path,
                           int in_game);
// Applies the record to the host settings, rewrites the config file with the host's writer
// and reloads the key map and the gamepad map from it and config.local.ini.
void launcher_apply_settings(const LauncherSettings* settings, const char* config_path);
// The record's header description of a ROM file (forwards to the host's).
int launcher_rom_header_callback(void* user, const uint8_t* bytes, size_t size, char* buffer, int buffer_size);
// The check every road to a running game makes before the console sees a file: kRomAccepted,
// or the refusal's status with its reason in `message` (the title's catalogue and name).
int launcher_check_rom(const char* path, char* message, int message_size);
