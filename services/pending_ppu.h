// Functions of the PPU area that the save-state loader calls, until that code lands.
#pragma once

struct Ppu;

// Clears the OBJ pre-pass caches and extension OBJ tables (after every state load).
void ppu_reset_obj_caches(Ppu* ppu);
