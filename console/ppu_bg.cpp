// Layered BG drawers: one BG layer of one line into a priority-tagged line buffer. Each pixel
// carries its layer's depth base, so the layers may be drawn in any order and still stack:
// a pixel is written only where the entry there is below its base plus palette part.
#include "console/ppu.h"
#include "console/ppu_internal.h"

#include <algorithm>
#include <cstring>

namespace {

struct BgGeom {
    uint32_t map_base;   // tilemap word address
    bool wide, tall;
    uint32_t chr;        // character base word address
    int hofs, vofs;
};

BgGeom geom(const Ppu* ppu, int layer) {
    const PpuRegs& r = ppu->regs;
    uint8_t sc = r.bgsc[layer];
    return BgGeom{(uint32_t)(sc >> 2) << 10, (sc & 1) != 0, (sc & 2) != 0,
                  (uint32_t)((r.nba >> (layer * 4)) & 15) << 12, r.hofs[layer], r.vofs[layer]};
}

// Tilemap word of the tile at map position (mx, y) for tiles of 8 or 16 pixels.
inline uint16_t map_entry(const Ppu* ppu, const BgGeom& g, int mx, int y, int shift) {
    uint32_t ux = (uint32_t)mx, uy = (uint32_t)y;
    uint32_t addr = g.map_base + (((uy >> shift) & 31) << 5) + ((ux >> shift) & 31);
    if (g.wide && ((ux >> (shift + 5)) & 1)) addr += 1024;
    if (g.tall && ((uy >> (shift + 5)) & 1)) addr += g.wide ? 2048 : 1024;
    return ppu_vram_word(ppu, addr);
}

// Pixel value of a character row at pixel bit position `bit` (7 = leftmost).
template <int BPP>
inline int char_pixel(const Ppu* ppu, uint32_t addr, int bit) {
    uint16_t w0 = ppu_vram_word(ppu, addr);
    int p = ((w0 >> bit) & 1) | (((w0 >> (8 + bit)) & 1) << 1);
    if (BPP >= 4) {
        uint16_t w1 = ppu_vram_word(ppu, addr + 8);
        p |= (((w1 >> bit) & 1) << 2) | (((w1 >> (8 + bit)) & 1) << 3);
    }
    if (BPP == 8) {
        uint16_t w2 = ppu_vram_word(ppu, addr + 16), w3 = ppu_vram_word(ppu, addr + 24);
        p |= (((w2 >> bit) & 1) << 4) | (((w2 >> (8 + bit)) & 1) << 5) | (((w3 >> bit) & 1) << 6) |
             (((w3 >> (8 + bit)) & 1) << 7);
    }
    return p;
}

constexpr int palette_unit(int bpp) { return bpp == 2 ? 4 : bpp == 4 ? 16 : 0; }

// One BG pixel at map position (mx, y): value 0 is transparent; *entry_out gets the tile word.
template <int BPP>
inline int fetch_pixel(const Ppu* ppu, const BgGeom& g, int mx, int y, bool big, uint16_t* entry_out) {
    int shift = big ? 4 : 3;
    uint16_t e = map_entry(ppu, g, mx, y, shift);
    *entry_out = e;
    int size = big ? 16 : 8;
    int px = mx & (size - 1), py = y & (size - 1);
    if (e & 0x4000) px = size - 1 - px;
    if (e & 0x8000) py = size - 1 - py;
    uint32_t tile = (e & 0x3FF) + (uint32_t)(px >> 3) + (uint32_t)(py >> 3) * 16;
    return char_pixel<BPP>(ppu, g.chr + tile * (BPP * 4) + (py & 7), 7 - (px & 7));
}

inline void put(uint16_t* dst, int x, int p, uint16_t entry, int bpp, uint16_t high, uint16_t low) {
    if (!p) return;
    uint16_t base = (entry & 0x2000) ? high : low;
    uint16_t cmp = (uint16_t)(base + ((entry >> 10) & 7) * palette_unit(bpp));
    uint16_t& d = dst[x + kPpuLineOrigin];
    if (d < cmp) d = (uint16_t)(cmp + p);
}

// The spans of the line this layer draws: outside its window when windowed, else the whole
// extended line. Returns the count; a[k], b[k] bound span k.
int draw_spans(const Ppu* ppu, int line, int screen, int layer, int* a, int* b) {
    int left = ppu_layer_extends(ppu, layer, line, ppu->extra_left);
    int right = ppu_layer_extends(ppu, layer, line, ppu->extra_right);
    if (!ppu_layer_windowed(ppu, screen, layer)) {
        a[0] = -left;
        b[0] = 256 + right;
        return 1;
    }
    PpuWindowSpans sp;
    ppu_window_spans(&sp, ppu, layer, line, ppu->extra_left, ppu->extra_right);
    int n = 0;
    for (int k = 0; k < sp.count; k++) {
        if ((sp.inside >> k) & 1) continue;
        a[n] = sp.bounds[k];
        b[n] = sp.bounds[k + 1];
        n++;
    }
    return n;
}

inline int floor_mod(int a, int m) {
    int r = a % m;
    return r < 0 ? r + m : r;
}

template <int BPP>
void draw_8x8(Ppu* ppu, uint16_t* dst, int line, int screen, int layer, uint16_t high, uint16_t low) {
    if (!ppu_layer_on(ppu, screen, layer)) return;
    int a[5], b[5];
    int n = draw_spans(ppu, line, screen, layer, a, b);
    BgGeom g = geom(ppu, layer);
    int y = line + g.vofs;
    uint32_t uy = (uint32_t)y;
    uint32_t row_addr = g.map_base + (((uy >> 3) & 31) << 5);
    if (g.tall && ((uy >> 8) & 1)) row_addr += g.wide ? 2048 : 1024;
    int fine_y = y & 7;
    for (int s = 0; s < n; s++) {
        int x = a[s];
        while (x < b[s]) {
            uint32_t mx = (uint32_t)(x + g.hofs);
            uint32_t addr = row_addr + ((mx >> 3) & 31);
            if (g.wide && ((mx >> 8) & 1)) addr += 1024;
            uint16_t e = ppu_vram_word(ppu, addr);
            int first = (int)(mx & 7);
            int count = std::min(8 - first, b[s] - x);
            int r = (e & 0x8000) ? 7 - fine_y : fine_y;
            uint32_t caddr = g.chr + (uint32_t)(e & 0x3FF) * (BPP * 4) + (uint32_t)r;
            // Unpack the tile row once: byte j of `row` is the value of the j-th pixel drawn
            // left to right (the flip is folded into the spreading table).
            const uint64_t* spread = (e & 0x4000) ? kPpuSpread.flipped : kPpuSpread.normal;
            uint16_t w0 = ppu_vram_word(ppu, caddr);
            uint64_t row = spread[w0 & 0xFF] | (spread[w0 >> 8] << 1);
            if (BPP >= 4) {
                uint16_t w1 = ppu_vram_word(ppu, caddr + 8);
                row |= (spread[w1 & 0xFF] << 2) | (spread[w1 >> 8] << 3);
            }
            row >>= first * 8;
            if (row) {
                uint16_t base = (e & 0x2000) ? high : low;
                uint16_t cmp = (uint16_t)(base + ((e >> 10) & 7) * palette_unit(BPP));
                uint16_t* d = dst + kPpuLineOrigin + x;
                if (count == 8) {
                    // A whole tile row: eight depth tests side by side.
                    typedef uint16_t V8 __attribute__((vector_size(16)));
                    uint8_t b8[8];
                    std::memcpy(b8, &row, 8);
                    V8 pv = {b8[0], b8[1], b8[2], b8[3], b8[4], b8[5], b8[6], b8[7]};
                    V8 old;
                    std::memcpy(&old, d, sizeof old);
                    V8 cv = (V8){} + cmp;
                    V8 take = (V8)((pv != 0) & (old < cv));
                    V8 res = (take & (cv + pv)) | (~take & old);
                    std::memcpy(d, &res, sizeof res);
                    x += count;
                    continue;
                }
                for (int j = 0; j < count; j++, row >>= 8) {
                    // Branch-free select: tile pixels are too irregular to predict.
                    uint32_t p = (uint32_t)(row & 0xFF);
                    uint32_t old = d[j];
                    uint32_t take = (uint32_t)-(int32_t)((p != 0) & (old < cmp));
                    d[j] = (uint16_t)((((uint32_t)cmp + p) & take) | (old & ~take));
                }
            }
            x += count;
        }
    }
}

template <int BPP>
void draw_mosaic(Ppu* ppu, uint16_t* dst, int line, int screen, int layer, uint16_t high, uint16_t low) {
    if (!ppu_layer_on(ppu, screen, layer)) return;
    int a[5], b[5];
    int n = draw_spans(ppu, line, screen, layer, a, b);
    BgGeom g = geom(ppu, layer);
    int size = (ppu->regs.mosaic >> 4) + 1;
    int y = ppu->mosaic_table[line & 255] + g.vofs;
    for (int s = 0; s < n; s++) {
        int x = a[s];
        while (x < b[s]) {
            // Each block repeats the pixel at its first drawn column.
            int end = std::min(x - floor_mod(x, size) + size, b[s]);
            uint16_t e;
            int p = fetch_pixel<BPP>(ppu, g, x + g.hofs, y, false, &e);
            for (; x < end; x++) put(dst, x, p, e, BPP, high, low);
        }
    }
}

template <int BPP>
void draw_16x16(Ppu* ppu, uint16_t* dst, int line, int screen, int layer, uint16_t high, uint16_t low, bool mosaic) {
    if (!ppu_layer_on(ppu, screen, layer)) return;
    int a[5], b[5];
    int n = draw_spans(ppu, line, screen, layer, a, b);
    BgGeom g = geom(ppu, layer);
    int size = (ppu->regs.mosaic >> 4) + 1;
    int y = (mosaic ? ppu->mosaic_table[line & 255] : line) + g.vofs;
    for (int s = 0; s < n; s++) {
        for (int x = a[s]; x < b[s]; x++) {
            int sx = mosaic ? x - floor_mod(x, size) : x;
            uint16_t e;
            int p = fetch_pixel<BPP>(ppu, g, sx + g.hofs, y, true, &e);
            put(dst, x, p, e, BPP, high, low);
        }
    }
}

// The widescreen rules (dormant): a layer in the mirror or wrap mask, or on a line of no-extend
// range 2 or 3, is drawn into a scratch line and its margins filled from the centre.
bool ext_rule_applies(const Ppu* ppu, int layer, int line) {
    const PpuExtRules& x = ppu->ext;
    if (((x.mirror_mask | x.wrap_mask) >> layer) & 1) return true;
    for (int rng = 1; rng < 3; rng++)
        if (x.range_start[rng][layer] < x.range_end[rng][layer] && line >= x.range_start[rng][layer] &&
            line < x.range_end[rng][layer])
            return true;
    return false;
}

uint16_t g_scratch_line[kPpuLineEntries];

void merge_scratch(Ppu* ppu, uint16_t* dst, int line, int layer) {
    const PpuExtRules& x = ppu->ext;
    bool wrap = ((x.wrap_mask >> layer) & 1) ||
                (x.range_start[1][layer] < x.range_end[1][layer] && line >= x.range_start[1][layer] &&
                 line < x.range_end[1][layer]);
    const uint16_t* s = g_scratch_line + kPpuLineOrigin;
    uint16_t* d = dst + kPpuLineOrigin;
    int m = ppu->margin;
    for (int xx = -m; xx < 256 + m; xx++) {
        int src = xx;
        if (xx < 0) src = wrap ? floor_mod(xx, 256) : std::min(-xx - 1, 255);
        else if (xx > 255) src = wrap ? floor_mod(xx, 256) : std::max(511 - xx, 0);
        uint16_t e = s[src];
        if (e > d[xx]) d[xx] = e;
    }
}

template <int BPP>
void draw_layer(Ppu* ppu, uint16_t* target, int line, int screen, int layer, uint16_t high, uint16_t low, bool mosaic) {
    if (!ppu || !target) return;
    uint16_t* dst = target;
    bool scratch = ext_rule_applies(ppu, layer, line);
    if (scratch) {
        ppu_clear_line_buffer(ppu, g_scratch_line);
        dst = g_scratch_line;
    }
    if ((ppu->regs.bgmode >> (4 + layer)) & 1) draw_16x16<BPP>(ppu, dst, line, screen, layer, high, low, mosaic);
    else if (mosaic) draw_mosaic<BPP>(ppu, dst, line, screen, layer, high, low);
    else draw_8x8<BPP>(ppu, dst, line, screen, layer, high, low);
    if (scratch) merge_scratch(ppu, target, line, layer);
}

}  // namespace

void ppu_draw_bg_layer(Ppu* ppu, uint16_t* target, int line, int screen, int layer, uint16_t high,
                       uint16_t low, bool mosaic) {
    draw_layer<2>(ppu, target, line, screen, layer, high, low, mosaic);
}

void ppu_draw_bg_layer_4bpp(Ppu* ppu, uint16_t* target, int line, int screen, int layer,
                            uint16_t high, uint16_t low, bool mosaic) {
    draw_layer<4>(ppu, target, line, screen, layer, high, low, mosaic);
}

void ppu_draw_bg_8x8(Ppu* ppu, uint16_t* target, int line, int screen, int layer, uint16_t high, uint16_t low) {
    if (ppu && target) draw_8x8<2>(ppu, target, line, screen, layer, high, low);
}

void ppu_draw_bg_8x8_4bpp(Ppu* ppu, uint16_t* target, int line, int screen, int layer, uint16_t high,
                          uint16_t low) {
    if (ppu && target) draw_8x8<4>(ppu, target, line, screen, layer, high, low);
}

void ppu_draw_bg_16x16(Ppu* ppu, uint16_t* target, int line, int screen, int layer, int bpp,
                       uint16_t high, uint16_t low, bool mosaic) {
    if (!ppu || !target) return;
    if (bpp == 4) draw_16x16<4>(ppu, target, line, screen, layer, high, low, mosaic);
    else draw_16x16<2>(ppu, target, line, screen, layer, high, low, mosaic);
}

void ppu_draw_bg_mosaic(Ppu* ppu, uint16_t* target, int line, int screen, int layer, uint16_t high,
                        uint16_t low) {
    if (ppu && target) draw_mosaic<2>(ppu, target, line, screen, layer, high, low);
}

void ppu_draw_bg_mosaic_4bpp(Ppu* ppu, uint16_t* target, int line, int screen, int layer,
                             uint16_t high, uint16_t low) {
    if (ppu && target) draw_mosaic<4>(ppu, target, line, screen, layer, high, low);
}

void ppu_draw_bg_mode2(Ppu* ppu, int line, int screen, int layer, uint16_t high, uint16_t low) {
    if (!ppu || !ppu_layer_on(ppu, screen, layer)) return;
    uint16_t* dst = screen ? ppu->sub_line : ppu->main_line;
    int a[5], b[5];
    int n = draw_spans(ppu, line, screen, layer, a, b);
    BgGeom g = geom(ppu, layer);
    BgGeom g3 = geom(ppu, 2);
    bool big = (ppu->regs.bgmode >> (4 + layer)) & 1;
    bool big3 = (ppu->regs.bgmode >> 6) & 1;
    int s3 = big3 ? 4 : 3;
    int m3 = big3 ? 0x3FF : 0x1FF;
    int fine = g.hofs & 7;
    uint16_t enable = (uint16_t)(0x2000 << layer);
    bool capture = ppu->hud.capture_control != 0 && screen == 0 && line >= 1 && line <= 224;
    for (int s = 0; s < n; s++) {
        for (int x = a[s]; x < b[s]; x++) {
            int hofs = g.hofs, vofs = g.vofs;
            int k = (x + fine) >> 3;                // tile column of this pixel (floor)
            int xs = k * 8 - fine;                  // its first screen column
            if (xs >= 8 - fine) {
                int col = ((g3.hofs - 1 + xs) & m3) >> s3;
                int row0 = ((g3.vofs - 1) & m3) >> s3;
                int row1 = ((g3.vofs + 7) & m3) >> s3;
                uint16_t he = map_entry(ppu, g3, col << s3, row0 << s3, s3);
                uint16_t ve = map_entry(ppu, g3, col << s3, row1 << s3, s3);
                if (he & enable) hofs = (he & 0x3F8) | (g.hofs & 7);
                if (ve & enable) vofs = (ve + 1) & 0x3FF;
            }
            uint16_t e;
            int p = fetch_pixel<4>(ppu, g, x + hofs, line + vofs, big, &e);
            put(dst, x, p, e, 4, high, low);
            if (capture && x >= 0 && x < 256 && (ppu->hud.capture_control - 1 == layer || layer == 0)) {
                uint8_t pal = (uint8_t)(((e >> 10) & 7) << 4);
                if (ppu->hud.capture_control - 1 == layer) ppu->capture_plane_a[line - 1][x] = p ? (uint8_t)(p | pal) : 0;
                if (layer == 0) ppu->capture_plane_b[line - 1][x] = pal;
            }
        }
    }
}

void ppu_draw_bg_8bpp(Ppu* ppu, int line, int screen, int layer, uint16_t high, uint16_t low) {
    if (!ppu || !ppu_layer_on(ppu, screen, layer)) return;
    uint16_t* dst = screen ? ppu->sub_line : ppu->main_line;
    int a[5], b[5];
    int n = draw_spans(ppu, line, screen, layer, a, b);
    BgGeom g = geom(ppu, layer);
    bool big = (ppu->regs.bgmode >> (4 + layer)) & 1;
    for (int s = 0; s < n; s++) {
        for (int x = a[s]; x < b[s]; x++) {
            uint16_t e;
            int p = fetch_pixel<8>(ppu, g, x + g.hofs, line + g.vofs, big, &e);
            put(dst, x, p, e, 8, high, low);
        }
    }
}

void ppu_draw_bg_mode7(Ppu* ppu, uint16_t* target, int line, int screen, uint16_t depth_base) {
    if (!ppu || !target || !ppu_layer_on(ppu, screen, 0)) return;
    int mline = ((ppu->regs.mosaic & 1) && (ppu->regs.mosaic >> 4)) ? ppu->mosaic_table[line & 255] : line;
    int sx, sy;
    ppu_mode7_start(ppu, mline, &sx, &sy);
    int size = (ppu->regs.mosaic >> 4) + 1;
    bool mosaic = (ppu->regs.mosaic & 1) && size > 1;
    for (int x = 0; x < 256; x++) {
        int mx = mosaic ? ppu->mosaic_table[x] : x;
        int p = ppu_mode7_sample(ppu, mx, sx, sy);
        if (p <= 0) continue;
        uint16_t e = (uint16_t)(depth_base + p);
        uint16_t& d = target[x + kPpuLineOrigin];
        if (d < depth_base) d = e;
    }
}
