// Helpers shared by the PPU's source files; not for use outside console/ppu*.cpp: the
// write journal entry, VRAM reads, bit-plane spreading, brightness and mosaic tables.
#pragma once

#include "console/ppu.h"

// Enters a register write in the write history and, for the journal's PPU, in the journal.
void ppu_journal_note_write(Ppu* ppu, uint32_t reg, uint8_t value);
// Tells the PPU's write history which line the PPU is drawing, for the entries that follow.
void ppu_journal_note_line(const Ppu* ppu, uint32_t frame, int16_t line);

// A VRAM word as the layered drawers read it (the replacement VRAM when one is set).
inline uint16_t ppu_vram_word(const Ppu* ppu, uint32_t addr) {
    const uint16_t* v = ppu->replacement_vram ? ppu->replacement_vram : ppu->vram;
    return v[addr & 0x7FFF];
}

// Bit-plane byte -> eight pixel bytes: byte j holds plane bit (7 - j), or bit j when flipped,
// so a tile row's planes spread and OR together give its eight pixels in drawing order.
struct PpuSpreadTables {
    uint64_t normal[256];
    uint64_t flipped[256];
    constexpr PpuSpreadTables() : normal(), flipped() {
        for (int b = 0; b < 256; b++) {
            uint64_t n = 0, f = 0;
            for (int j = 0; j < 8; j++) {
                n |= (uint64_t)((b >> (7 - j)) & 1) << (8 * j);
                f |= (uint64_t)((b >> j) & 1) << (8 * j);
            }
            normal[b] = n;
            flipped[b] = f;
        }
    }
};
inline constexpr PpuSpreadTables kPpuSpread{};

// Two bit planes (a character word: plane 0 low, plane 1 high) spread through `spread` (one of
// kPpuSpread's tables): pixel bits 0-1 of the row. The planes of a deeper character go in
// above them: ppu_spread_planes(t, w1) << 2 for planes 2-3.
inline uint64_t ppu_spread_planes(const uint64_t* spread, uint16_t w) {
    return spread[w & 0xFF] | (spread[w >> 8] << 1);
}

// Eight line-buffer entries side by side, and a tile row of pixel values (byte j = pixel j)
// widened into them.
typedef uint16_t PpuEntries8 __attribute__((vector_size(16)));
inline PpuEntries8 ppu_widen_row(uint64_t row) {
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    typedef uint64_t Words2 __attribute__((vector_size(16)));
    const Bytes16 bytes = (Bytes16)(Words2){row, 0};
    return (PpuEntries8)__builtin_shufflevector(bytes, (Bytes16){}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7,
                                                23);
}

// Screen brightness b (INIDISP bits 0-3) scales a 5-bit colour component c: its 8-bit value
// (c << 3 | c >> 2) times (b + 1) / 16, so 15 is full strength and 0 is black.
inline uint32_t ppu_bright(int c, int b) {
    return b ? (uint32_t)(((c << 3) | (c >> 2)) * (b + 1)) >> 4 : 0;
}

// Colour tables: S[s] saturating (s = 0-62), H[s] halving (s = 0-63), brightness-scaled.
inline const uint8_t* ppu_table_s(const Ppu* ppu) { return ppu->color_table; }
inline const uint8_t* ppu_table_h(const Ppu* ppu) { return ppu->color_table + 63; }
void ppu_build_color_tables(Ppu* ppu, int brightness);
void ppu_build_mosaic_table(Ppu* ppu, int size);

// Mosaic: square blocks of (MOSAIC >> 4) + 1 pixels repeat the BG pixel at their top left, in
// every BG mode and before windows. Horizontal blocks start at screen column 0, vertical ones
// at the mosaic start line (the first picture line once the line-0 pass has run).
inline int ppu_mosaic_size(const Ppu* ppu) { return (ppu->regs.mosaic >> 4) + 1; }
inline bool ppu_mosaic_on(const Ppu* ppu, int layer) {
    return (ppu->regs.mosaic >> 4) != 0 && ((ppu->regs.mosaic >> layer) & 1);
}
inline int ppu_mosaic_floor(int v, int size) {
    int r = v % size;
    return v - (r < 0 ? r + size : r);
}
inline int ppu_mosaic_x(const Ppu* ppu, int x) { return ppu_mosaic_floor(x, ppu_mosaic_size(ppu)); }
inline int ppu_mosaic_line(const Ppu* ppu, int line) {
    return ppu->mosaic_start_line + ppu_mosaic_floor(line - ppu->mosaic_start_line, ppu_mosaic_size(ppu));
}

// The layer is visible on the screen (TM/TS and the process-wide layer mask).
inline bool ppu_layer_on(const Ppu* ppu, int screen, int layer) {
    uint8_t enables = screen ? ppu->regs.ts : ppu->regs.tm;
    return ((enables & g_ppu_layer_mask) >> layer) & 1;
}
inline bool ppu_layer_windowed(const Ppu* ppu, int screen, int layer) {
    uint8_t w = screen ? ppu->regs.tsw : ppu->regs.tmw;
    return (w >> layer) & 1;
}

// ---- Dormant widescreen rules (the controls nothing in the program sets) ----
inline bool ppu_hud_mode(const Ppu* ppu) { return (ppu->hud.hud_control & 0x80) != 0; }
// The line is a HUD line for the BG3 split: a HUD line limit is set, the line lies below it and
// there is a margin to move the split columns into.
inline bool ppu_hud_split_line(const Ppu* ppu, int line) {
    int limit = ppu->hud.hud_control & 0x7F;
    return limit && line < limit && ppu->margin;
}
// The line carries HUD sprites: an OBJ HUD line limit, a non-empty HUD range, a margin, and
// the line below the limit (or from 224 on).
bool ppu_hud_sprite_line(const Ppu* ppu, int line);
// A split rule of the layer covering the line: true with its split columns.
bool ppu_split_rule(const Ppu* ppu, int layer, int line, int* split_left, int* split_right);
// The first reflect rule (0 or 1) or stretch rule (0-5) of the layer covering the line; -1 none.
// (Inline: every BG layer asks for every line.)
inline int ppu_reflect_rule(const Ppu* ppu, int layer, int line) {
    const PpuExtRules& x = ppu->ext;
    if (x.reflect_line_start1[layer] < x.reflect_line_end1[layer] && line >= x.reflect_line_start1[layer] &&
        line < x.reflect_line_end1[layer] && x.reflect_col_start1[layer] < x.reflect_col_end1[layer])
        return 0;
    if (x.reflect_line_start2[layer] < x.reflect_line_end2[layer] && line >= x.reflect_line_start2[layer] &&
        line < x.reflect_line_end2[layer] && x.reflect_col_start2[layer] < x.reflect_col_end2[layer])
        return 1;
    return -1;
}
inline int ppu_stretch_rule(const Ppu* ppu, int layer, int line) {
    const PpuExtRules& x = ppu->ext;
    for (int i = 0; i < 6; i++)
        if (x.stretch_line_start[i][layer] < x.stretch_line_end[i][layer] && line >= x.stretch_line_start[i][layer] &&
            line < x.stretch_line_end[i][layer] && x.stretch_count[i][layer])
            return i;
    return -1;
}
// The line lies in no-extend range `range` (0-2) of the layer.
inline bool ppu_in_range(const Ppu* ppu, int range, int layer, int line) {
    int s = ppu->ext.range_start[range][layer], e = ppu->ext.range_end[range][layer];
    return s < e && line >= s && line < e;
}
// The line is composed over the whole margin on both sides instead of the extra widths.
bool ppu_line_full_margin(const Ppu* ppu, int line, bool colour_window_splits);

// The HD mode-7 line (dormant: nothing sets the HD target): line L again into s x s target
// pixels per picture pixel, or the picture line copied into the blocks.
void ppu_draw_hd_mode7_line(Ppu* ppu, int line);

// OBJ edge-clip switch (read once at the first sliver drawn).
bool ppu_obj_edge_clip_switch();

// Mode 7: the start position of a line (into *sx, *sy) and the BG1 pixel at screen x (0 when
// transparent; with EXTBG the caller masks bit 7).
void ppu_mode7_start(const Ppu* ppu, int line, int* sx, int* sy);
int ppu_mode7_sample(const Ppu* ppu, int x, int sx, int sy);

// The console's beam and frame counter through the sources of ppu_set_console_sources.
void ppu_beam(uint16_t* line, uint16_t* h);
uint32_t ppu_frame_counter();
