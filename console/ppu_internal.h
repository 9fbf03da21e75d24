// Helpers shared by the PPU's source files; not for use outside console/ppu*.cpp.
#pragma once

#include "console/ppu.h"

// Enters a register write in the write history and, for the journal's PPU, in the journal.
void ppu_journal_note_write(Ppu* ppu, uint32_t reg, uint8_t value);

// A VRAM word as the layered drawers read it (the replacement VRAM when one is set).
inline uint16_t ppu_vram_word(const Ppu* ppu, uint32_t addr) {
    const uint16_t* v = ppu->replacement_vram ? ppu->replacement_vram : ppu->vram;
    return v[addr & 0x7FFF];
}

// Colour tables: S[s] saturating (s = 0-62), H[s] halving (s = 0-63), brightness-scaled.
inline const uint8_t* ppu_table_s(const Ppu* ppu) { return ppu->color_table; }
inline const uint8_t* ppu_table_h(const Ppu* ppu) { return ppu->color_table + 63; }
void ppu_build_color_tables(Ppu* ppu, int brightness);
void ppu_build_mosaic_table(Ppu* ppu, int size);

// The layer is visible on the screen (TM/TS and the process-wide layer mask).
inline bool ppu_layer_on(const Ppu* ppu, int screen, int layer) {
    uint8_t enables = screen ? ppu->regs.ts : ppu->regs.tm;
    return ((enables & g_ppu_layer_mask) >> layer) & 1;
}
inline bool ppu_layer_windowed(const Ppu* ppu, int screen, int layer) {
    uint8_t w = screen ? ppu->regs.tsw : ppu->regs.tmw;
    return (w >> layer) & 1;
}

// OBJ edge-clip switch (read once at the first sliver drawn).
bool ppu_obj_edge_clip_switch();

// Mode 7: the start position of a line (into *sx, *sy) and the BG1 pixel at screen x (0 when
// transparent; with EXTBG the caller masks bit 7).
void ppu_mode7_start(const Ppu* ppu, int line, int* sx, int* sy);
int ppu_mode7_sample(const Ppu* ppu, int x, int sx, int sy);

// The console's beam and frame counter through the sources of ppu_set_console_sources.
void ppu_beam(uint16_t* line, uint16_t* h);
uint32_t ppu_frame_counter();
