// Battery-backed save RAM: "saves/save.srm", exactly the cartridge's SRAM bytes.
//
// A save never leaves a half-written file under the file's own name and never a moment where
// neither the file nor its backup exists: the bytes go to "save.srm.tmp" (flushed and
// committed), the current file is linked as "save.srm.bak", and the new file is renamed over
// the old one in one step. A start with "save.srm" missing or unreadable and a sound backup
// loads the backup and says so.
#pragma once

#include <cstdint>

void sram_load();
// 1 on success or when the cartridge has no SRAM, 0 on failure.
int sram_save();
// 1 when the new file is in place, 0 otherwise (the previous file is kept).
int sram_write_atomic(const char* path, const uint8_t* bytes, uint32_t length);
