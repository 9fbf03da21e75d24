// Game-file identification: when the player picks a game file, a disc or a BIOS, the launcher
// decides at once whether it is the right one and says why not in plain words.
//
// A ROM is hashed (past a copier or iNES header) and compared with the ROM the game was built
// from and with the catalogue of known dumps; the verdict is one of the FileStatus values of
// launcher_state.h with a message naming what is needed. A disc is named by the host's disc
// callback and the multi-disc list follows the selection. A BIOS is judged by the host's
// verifier. Hash texts: SHA-256 and SHA-1 in lower-case hex, CRC-32 as "%08X".
#pragma once

#include <cstddef>
#include <cstdint>

struct KnownDump;
struct LauncherState;

void hdk_select_game_file(LauncherState* state, const char* path);
void hdk_identify_rom(LauncherState* state, const uint8_t* data, size_t size);
// Each non-empty hash text of the row equals the file's (ASCII case ignored), and the row
// gives at least one.
bool hdk_known_dump_matches(const KnownDump* row, const char* sha256, const char* sha1, const char* crc32);
void hdk_required_rom_text(const LauncherState* state, char* out, size_t size);
void hdk_rom_status_label(const LauncherState* state, char* out, size_t size);
// The text behind "Copy details"; returns its length.
int hdk_rom_details(const LauncherState* state, char* out, size_t size);
bool hdk_rom_verified(const LauncherState* state);

// ---- Discs --------------------------------------------------------------------------------
int hdk_disc_count(const LauncherState* state);
const char* hdk_disc_label(LauncherState* state, int index);
int hdk_disc_number(const LauncherState* state, int index);
int hdk_selected_disc(const LauncherState* state);
int hdk_discs_present(const LauncherState* state);   // discs whose path opens for reading
void hdk_select_disc(LauncherState* state, int index);
void hdk_sync_disc_selection(LauncherState* state);
void hdk_update_disc_info(LauncherState* state);
// "Disc verified", "Disc verified (warnings)", "Disc verification failed", "Disc not checked"
// or "Disc not recognized" for the state's verdict; "No disc selected" without a file.
const char* hdk_disc_verdict_label(const LauncherState* state);

// ---- BIOS ---------------------------------------------------------------------------------
void hdk_refresh_bios_status(LauncherState* state);
void hdk_select_bios(LauncherState* state, const char* path);
void hdk_set_bios_path(LauncherState* state, const char* path);
