// Battery-backed save RAM: "saves/save.srm", exactly the cartridge's SRAM bytes.
//
// A save never leaves a half-written file under the file's own name and never a moment where
// neither the file nor its backup exists: the bytes go to "save.srm.tmp" (flushed and
// committed), the current file is linked as "save.srm.bak", and the new file is renamed over
// the old one in one step. A "save.srm" that is missing, unreadable or of another size than
// the save RAM is damaged: a start with a sound backup (exactly the save RAM's size) loads the
// backup and says so, and a damaged file never takes the place of a sound backup.
//
// (A ROM that is not the title's own uses "<stem>.srm" instead, see savestate_set_file_stem.)
#pragma once

#include <cstdint>

struct SaveFiles;

// A change to the save RAM reaches the disk once the game has left it alone this long.
constexpr double kSramFlushQuietSeconds = 3.0;

// Each takes the run's save-file record: its folders and stem name the file, its watch is the
// flush tick's, and a failed write is counted there.
void sram_load(SaveFiles& files);
// 1 on success or when the cartridge has no SRAM, 0 on failure.
int sram_save(SaveFiles& files);
// Called once per guest frame with the host's clock: an in-game save is written (as sram_save
// writes it) once the save RAM has not changed for kSramFlushQuietSeconds, so a crash or a
// kill loses at most those seconds. Returns 1 when it wrote the file.
int sram_flush_tick(SaveFiles& files, double now_seconds);
// 1 when the new file is in place, 0 otherwise (the previous file is kept).
int sram_write_atomic(SaveFiles& files, const char* path, const uint8_t* bytes, uint32_t length);
