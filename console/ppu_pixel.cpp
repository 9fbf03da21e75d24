// The per-pixel renderer: for each column, walk the mode's layers front to back until one
// gives an opaque pixel, do the same for the sub screen when colour math needs it, apply math
// and brightness. Slower than the layered path, but it serves every mode: mode 7 with its
// matrix, hi-res modes 5 and 6, offset-per-tile in modes 2, 4 and 6, and direct colour.
#include "console/ppu.h"
#include "console/ppu_internal.h"

#include <cstring>

namespace {

// Layers 0 to 3 are backgrounds and 4 is sprites. For a background, prio is matched against bit 13
// of the tilemap entry; for sprites it runs from 0 to 3.
struct LayerPrio { uint8_t layer, prio; };

struct ModeList {
    int count;
    // Only the first count entries are real. The rest are zero, which would read as layer 0 with
    // priority 0, so a walk must stop at count.
    LayerPrio items[12];
};

// Front to back. Index: BGMODE & 7, 8 for mode 1 with BG3 priority, 9 for mode 7 with EXTBG.
const ModeList kModeLists[10] = {
    {12, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {3, 1}, {4, 0}, {2, 0}, {3, 0}}},
    {10, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {4, 0}, {2, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {6, {{4, 3}, {0, 1}, {4, 2}, {4, 1}, {0, 0}, {4, 0}}},
    {5, {{4, 3}, {4, 2}, {4, 1}, {0, 0}, {4, 0}}},
    {10, {{2, 1}, {4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}, {2, 0}}},
    {7, {{4, 3}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
};

// Bits per pixel by mode_index row and layer; 0 means the mode lacks that layer. The 7 in the last
// row is the EXTBG layer, whose eighth bit is its priority, and it keeps that layer out of the
// direct colour test for 8.
const uint8_t kBpp[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}, {8, 2, 0, 0},
    {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {4, 4, 2, 0}, {8, 7, 0, 0},
};

inline int mode_index(const Ppu* ppu) {
    int mode = ppu->regs.bgmode & 7;
    if (mode == 1 && (ppu->regs.bgmode & 8)) return 8;
    if (mode == 7 && (ppu->regs.setini & 0x40)) return 9;
    return mode;
}

// Sign-extends a 13-bit register value: 0x1FFF becomes -1 and 0x0FFF stays 4095.
inline int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
// Takes the difference of two 13-bit signed values, where bit 13 is set exactly when the result is
// negative. The sign and the low ten bits are kept and the bits between are dropped, so 1024
// becomes 0 and -1025 becomes -1.
inline int clip10(int v) { return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF); }

inline void split(uint16_t c, int* r, int* g, int* b) {
    *r = c & 31;
    *g = (c >> 5) & 31;
    *b = (c >> 10) & 31;
}

}  // namespace

// Computes the part of the matrix transform that is constant along a line, in 1/256 pixel units;
// ppu_mode7_sample then adds the x term. Each product loses its low six bits before the sum, so
// two products of 100 give 128, not 192. Merging the terms would change the picture.
void ppu_mode7_start(const Ppu* ppu, int y, int* sx, int* sy) {
    const PpuRegs& r = ppu->regs;
    int a = (int16_t)r.m7[0], b = (int16_t)r.m7[1], c = (int16_t)r.m7[2], d = (int16_t)r.m7[3];
    int cx = sext13(r.m7x), cy = sext13(r.m7y);
    int hofs = clip10(sext13(r.m7hofs) - cx);
    int vofs = clip10(sext13(r.m7vofs) - cy);
    if (r.m7sel & 2) y = 255 - y;
    *sx = ((hofs * a) & ~63) + ((b * y) & ~63) + ((b * vofs) & ~63) + (cx * 256);
    *sy = ((hofs * c) & ~63) + ((y * d) & ~63) + ((vofs * d) & ~63) + (cy * 256);
}

int ppu_mode7_sample(const Ppu* ppu, int x, int sx, int sy) {
    const PpuRegs& r = ppu->regs;
    if (r.m7sel & 1) x = 255 - x;
    int X = (int16_t)r.m7[0] * x + sx;
    int Y = (int16_t)r.m7[2] * x + sy;
    // The map is 128 tiles of 8 pixels, 1024 pixels a side, so 0x3FFFF is the last 1/256 step
    // inside it.
    bool inside = X >= 0 && X <= 0x3FFFF && Y >= 0 && Y <= 0x3FFFF;
    int tile;
    if (inside || !(r.m7sel & 0x80)) {
        // Shifting by 11 drops 8 fraction bits and 3 pixel bits, and the mask with 127 makes the
        // map repeat when wrapping is selected. The low byte of each VRAM word holds the tile map
        // and the high byte holds the pixels.
        tile = ppu->vram[(((Y >> 11) & 127) * 128 + ((X >> 11) & 127)) & 0x7FFF] & 0xFF;
    } else if ((r.m7sel & 0xC0) == 0xC0) {
        // Outside the map tile 0 fills the plane, still indexed by the low pixel bits of X and Y.
        tile = 0;
    } else {
        return 0;
    }
    return ppu->vram[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8;
}

int ppu_per_pixel_window(const Ppu* ppu, int layer, int x) {
    // Margin columns count as outside even when a window is inverted, so no layer is masked there
    // by its window.
    if (!ppu || x < 0 || x > 255) return 0;
    // Four bits per layer: bit 0 inverts window 1, bit 1 enables it, and bits 2 and 3 do the same
    // for window 2. Index 5 is the colour window.
    uint32_t sel = (ppu->regs.wsel >> (layer * 4)) & 15;
    bool e1 = sel & 2, e2 = sel & 8;
    if (!e1 && !e2) return 0;
    // A left edge beyond the right edge gives an empty window, which inversion turns into the full
    // line.
    bool w1 = x >= ppu->regs.wh[0] && x <= ppu->regs.wh[1];
    bool w2 = x >= ppu->regs.wh[2] && x <= ppu->regs.wh[3];
    if (sel & 1) w1 = !w1;
    if (sel & 4) w2 = !w2;
    if (e1 && !e2) return w1;
    if (e2 && !e1) return w2;
    switch ((ppu->regs.wlog >> (layer * 2)) & 3) {
    case 0: return w1 || w2;
    case 1: return w1 && w2;
    case 2: return w1 != w2;
    default: return w1 == w2;
    }
}

uint16_t ppu_opt_tilemap_entry(const Ppu* ppu, int column, int row) {
    if (!ppu) return 0;
    const PpuRegs& r = ppu->regs;
    bool big = r.bgmode & 0x40;
    int shift = big ? 4 : 3;
    int mask = big ? 0x3FF : 0x1FF;
    // The fine scroll bits are cleared first, so column counts whole tiles of layer 2's map, the
    // one that holds the offsets.
    uint32_t mx = (uint32_t)(((r.hofs[2] & ~((1 << shift) - 1)) + (column << shift)) & mask);
    uint32_t my = (uint32_t)((r.vofs[2] - 1 + (row << shift)) & mask);
    uint8_t sc = r.bgsc[2];
    uint32_t addr = ((uint32_t)(sc >> 2) << 10) + (((my >> shift) & 31) << 5) + ((mx >> shift) & 31);
    if ((sc & 1) && ((mx >> (shift + 5)) & 1)) addr += 1024;
    if ((sc & 2) && ((my >> (shift + 5)) & 1)) addr += (sc & 1) ? 2048 : 1024;
    return ppu->vram[addr & 0x7FFF];
}

// Returns a colour index, or 0 both for a transparent pixel and for a tile of the other priority.
// The caller's list visits the layer again for that other priority.
uint32_t ppu_per_pixel_bg_pixel(const Ppu* ppu, int map_x, int map_y, int layer, int priority) {
    if (!ppu) return 0;
    const PpuRegs& r = ppu->regs;
    int mode = r.bgmode & 7;
    int bpp = kBpp[mode_index(ppu)][layer];
    if (!bpp) return 0;
    bool big = (r.bgmode >> (4 + layer)) & 1;
    int tw = (big || mode == 5 || mode == 6) ? 16 : 8;
    int th = big ? 16 : 8;
    uint8_t sc = r.bgsc[layer];
    bool wide = sc & 1, tall = sc & 2;
    int map_w = tw * 32 * (wide ? 2 : 1), map_h = th * 32 * (tall ? 2 : 1);
    // The second modulo brings negative coordinates into the map: with a width of 256, -3 becomes
    // 253.
    int mx = ((map_x % map_w) + map_w) % map_w;
    int my = ((map_y % map_h) + map_h) % map_h;
    int col = mx / tw, row = my / th;
    uint32_t addr = ((uint32_t)(sc >> 2) << 10) + (uint32_t)(row & 31) * 32 + (uint32_t)(col & 31);
    if (col >= 32) addr += 1024;
    // The 32x32 screens lie one after another, so the lower ones start after two screens in a wide
    // map and after one in a narrow map.
    if (row >= 32) addr += wide ? 2048 : 1024;
    uint16_t e = ppu->vram[addr & 0x7FFF];
    if (((e >> 13) & 1) != priority) return 0;
    int px = mx % tw, py = my % th;
    // Flipping spans the whole tile, so in a 16-pixel tile the two 8-pixel halves swap as well.
    if (e & 0x4000) px = tw - 1 - px;
    if (e & 0x8000) py = th - 1 - py;
    // The right half of a large tile is the next character and the lower half is 16 characters on.
    uint32_t tile = (e & 0x3FF) + (uint32_t)(px >> 3) + (uint32_t)(py >> 3) * 16;
    uint32_t nba = (r.nba >> (layer * 4)) & 15;
    uint32_t a = tile * (uint32_t)bpp * 4 + nba * 4096 + (uint32_t)(py & 7);
    int bit = 7 - (px & 7);
    int p = 0;
    for (int plane = 0; plane < bpp / 2; plane++) {
        // Each word carries one row of two bit planes, the even plane in its low byte and the odd
        // one in its high byte. The next pair of planes lies 8 words further.
        uint16_t w = ppu->vram[(a + plane * 8) & 0x7FFF];
        p |= (((w >> bit) & 1) | (((w >> (8 + bit)) & 1) << 1)) << (plane * 2);
    }
    if (!p) return 0;
    int unit = bpp == 2 ? 4 : bpp == 4 ? 16 : 256;
    int pal = (e >> 10) & 7;
    // Mode 0 gives each layer its own 32 colours: layer 2, palette 3, pixel 1 gives 1 + (3 + 16) *
    // 4 = 77. At 8 bits the palette lands in bits 8 to 10, where only direct colour reads it.
    return (uint32_t)(p + (pal + (mode == 0 ? layer * 8 : 0)) * unit);
}

// Returns the code that selects the colour math bit: the layer number, 5 for the backdrop, or 6
// for sprites that take no math. In mode 7 the line's m7_start values must already be set.
int ppu_per_pixel_pixel(Ppu* ppu, int x, int line, int screen, int* out_r, int* out_g, int* out_b) {
    const PpuRegs& r = ppu->regs;
    int mi = mode_index(ppu);
    int mode = r.bgmode & 7;
    const ModeList& list = kModeLists[mi];
    for (int i = 0; i < list.count; i++) {
        int layer = list.items[i].layer, prio = list.items[i].prio;
        if (!ppu_layer_on(ppu, screen, layer)) continue;
        if (ppu_layer_windowed(ppu, screen, layer) && ppu_per_pixel_window(ppu, layer, x)) continue;
        if (layer == 4) {
            if (x < -kPpuLineOrigin || x >= kPpuLineEntries - kPpuLineOrigin) continue;
            uint16_t e = ppu->obj_line[x + kPpuLineOrigin];
            // Sprite priorities 0 to 3 are stored as depths 2, 6, 10 and 14 in the top four bits.
            if ((e >> 12) != prio * 4 + 2) continue;
            uint16_t c = ppu->cgram[e & 0xFF];
            if (ppu->overlay_sprites) {
                uint16_t oc = ppu->overlay_color_line[x + kPpuLineOrigin];
                if (oc & 0x8000) c = oc;
            }
            split(c, out_r, out_g, out_b);
            // Sprite colours below index 192 are exempt from colour math, which the layer < 6 test
            // in ppu_per_pixel_line relies on.
            return (e & 0xFF) < 192 ? 6 : 4;
        }
        const bool mos = ppu_mosaic_on(ppu, layer);
        const int bx = mos ? ppu_mosaic_x(ppu, x) : x;
        const int by = mos ? ppu_mosaic_line(ppu, line) : line;
        uint32_t p;
        int bpp = kBpp[mi][layer];
        if (mi == 7 || mi == 9) {
            int v = ppu_mode7_sample(ppu, bx, ppu->m7_start_x, ppu->m7_start_y);
            if (layer == 0) p = (uint32_t)v;
            else p = ((v >> 7) & 1) == prio ? (uint32_t)(v & 0x7F) : 0;
        } else {
            int mx = bx + r.hofs[layer], my = by + r.vofs[layer];
            if (mode == 5 || mode == 6) {
                // Each column covers two hi-res dots: the main screen samples the odd one and the
                // sub screen the even one.
                mx = (screen == 0 && !mos) ? mx * 2 + 1 : mx * 2;
                if (ppu->screen_interlace) my = my * 2 + ((!mos && !(ppu->interlace_field & 1)) ? 1 : 0);
            }
            if (mode == 2 || mode == 4 || mode == 6) {
                int c = mode == 6 ? (mx - ((r.hofs[layer] * 2) & ~15) - (mx & 15)) >> 4
                                  : (mx - (r.hofs[layer] & ~7)) >> 3;
                // The leftmost, possibly partial, column never takes an offset, and column 1 reads
                // entry 0. With a scroll of 3, x = 0 to 4 is column 0 and x = 5 starts column 1.
                if (c > 0) {
                    uint16_t enable = (uint16_t)(0x2000 << layer);
                    uint16_t he, ve;
                    // Mode 4 has a single offset row, and bit 15 of the entry says whether it
                    // replaces the vertical or the horizontal scroll.
                    if (mode == 4) {
                        uint16_t e = ppu_opt_tilemap_entry(ppu, c - 1, 0);
                        he = (e & 0x8000) ? 0 : e;
                        ve = (e & 0x8000) ? e : 0;
                    } else {
                        he = ppu_opt_tilemap_entry(ppu, c - 1, 0);
                        ve = ppu_opt_tilemap_entry(ppu, c - 1, 1);
                    }
                    if (he & enable) {
                        // The entry replaces the coarse scroll only; the low bits still come from
                        // the layer's own scroll.
                        if (mode == 6) mx = (c * 8 + (he & 0x3F8)) * 2 + (mx & 15);
                        else mx = c * 8 + (he & 0x3F8) + (mx & 7);
                    }
                    if (ve & enable) my = by + (ve & 0x3FF);
                }
            }
            p = ppu_per_pixel_bg_pixel(ppu, mx, my, layer, prio);
        }
        if (!p) continue;
        // Direct colour bypasses CGRAM: the pixel supplies three bits each of red and green and
        // two of blue, and each palette bit extends one component. Pixel 0xFF with palette 1 gives
        // 30, 28, 24.
        if ((r.cgwsel & 1) && bpp == 8) {
            int pal = (int)(p >> 8) & 7;
            int pix = (int)(p & 0xFF);
            *out_r = ((pix & 7) << 2) | ((pal & 1) << 1);
            *out_g = (((pix >> 3) & 7) << 2) | (((pal >> 1) & 1) << 1);
            *out_b = (((pix >> 6) & 3) << 3) | (((pal >> 2) & 1) << 2);
        } else {
            split(ppu->cgram[p & 0xFF], out_r, out_g, out_b);
        }
        return layer;
    }
    split(ppu->cgram[0], out_r, out_g, out_b);
    return 5;
}

uint32_t ppu_per_pixel_line(Ppu* ppu, int x, int line) {
    if (!ppu) return 0;
    const PpuRegs& r = ppu->regs;
    int cr, cg, cb;
    int layer = ppu_per_pixel_pixel(ppu, x, line, 0, &cr, &cg, &cb);
    bool w = ppu_per_pixel_window(ppu, 5, x);
    int clip = (r.cgwsel >> 6) & 3;
    // Clipping blackens the main colour but keeps its layer code, so math can still add to the
    // black.
    if (clip == 3 || (clip == 1 && !w) || (clip == 2 && w)) cr = cg = cb = 0;
    int prevent = (r.cgwsel >> 4) & 3;
    bool allowed = layer < 6 && ((r.cgadsub >> layer) & 1) &&
                   (prevent == 0 || (prevent == 1 && w) || (prevent == 2 && !w));
    int mode = r.bgmode & 7;
    int sr = 0, sg = 0, sb = 0, sub_layer = 5;
    bool use_sub = r.cgwsel & 2;
    if ((allowed && use_sub) || (r.setini & 8) || mode == 5 || mode == 6)
        sub_layer = ppu_per_pixel_pixel(ppu, x, line, 1, &sr, &sg, &sb);
    if (allowed) {
        int or_, og, ob;
        if (use_sub && sub_layer != 5) {
            or_ = sr; og = sg; ob = sb;
        } else {
            split(r.coldata, &or_, &og, &ob);
        }
        if (r.cgadsub & 0x80) {
            cr -= or_; cg -= og; cb -= ob;
        } else {
            cr += or_; cg += og; cb += ob;
        }
        // Halving comes before the clamp, so 20 + 20 gives 20 rather than 15. It is skipped when
        // the sub screen was asked for but showed only its backdrop.
        if ((r.cgadsub & 0x40) && !(use_sub && sub_layer == 5)) {
            cr >>= 1; cg >>= 1; cb >>= 1;
        }
        auto clamp = [](int v) { return v < 0 ? 0 : v > 31 ? 31 : v; };
        cr = clamp(cr); cg = clamp(cg); cb = clamp(cb);
    }
    int bright = r.inidisp & 15;
    return (ppu_bright(cr, bright) << 16) | (ppu_bright(cg, bright) << 8) | ppu_bright(cb, bright);
}

void ppu_render_line_per_pixel(Ppu* ppu, int line) {
    if (!ppu || line < 1 || line > 224 || !ppu->frame_buffer) return;
    const int margin = ppu->margin;
    const int width = 2 * margin + 256;
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ppu->frame_buffer) +
                                                (size_t)(line - 1) * ppu->pitch);
    if (ppu->regs.inidisp & 0x80) {
        std::memset(row, 0, (size_t)width * 4);
        return;
    }
    int mode = ppu->regs.bgmode & 7;
    int lo = -(int)ppu->extra_left, hi = 255 + (int)ppu->extra_right;
    if (mode == 7) {
        const int y = ppu_mosaic_on(ppu, 0) ? ppu_mosaic_line(ppu, line) : line;
        // Done once per line, before any column is sampled; a mosaic uses the line its block takes
        // its picture from.
        ppu_mode7_start(ppu, y, &ppu->m7_start_x, &ppu->m7_start_y);
    } else if (mode == 5 || mode == 6) {
        // Hi-res modes leave the margins black.
        lo = 0;
        hi = 255;
    }
    for (int c = 0; c < width; c++) {
        int x = c - margin;
        row[c] = (x < lo || x > hi) ? 0 : ppu_per_pixel_line(ppu, x, line);
    }
}
