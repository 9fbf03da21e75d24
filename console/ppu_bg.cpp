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

// A pixel of a column outside 0-255 whose tile word comes from the layer's wide-BG canvas.
template <int BPP>
int canvas_pixel(const Ppu* ppu, const BgGeom& g, int layer, int x, int mx, int y, int scroll, uint16_t* entry_out,
                 bool big = false) {
    int shift = big ? 4 : 3;
    uint32_t ux = (uint32_t)mx, uy = (uint32_t)y;
    uint32_t addr = g.map_base + (((uy >> shift) & 31) << 5) + ((ux >> shift) & 31);
    if (g.wide && ((ux >> (shift + 5)) & 1)) addr += 1024;
    if (g.tall && ((uy >> (shift + 5)) & 1)) addr += g.wide ? 2048 : 1024;
    uint16_t e = wide_bg_fetch_offscreen_tile(layer, x, y, scroll, addr, ppu_vram_word(ppu, addr));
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

// The spans a layer draws on one line, each with a horizontal scroll adjustment d (0 except
// under the dormant widescreen rules: margin shifts, the HUD and per-layer splits).
struct Spans {
    int n;
    int a[8], b[8], d[8];
};

inline void add_span(Spans* sp, int a, int b, int d) {
    if (a >= b || sp->n >= 8) return;
    sp->a[sp->n] = a;
    sp->b[sp->n] = b;
    sp->d[sp->n] = d;
    sp->n++;
}

// The spans of the line this layer draws: outside its window when windowed, else the whole
// extended line. A layer with margin shifts is drawn shifted by -left in the left margin and by
// +right in the right one, so those spans are cut at the screen edges.
void draw_spans(const Ppu* ppu, int line, int screen, int layer, Spans* out) {
    int left = ppu_layer_extends(ppu, layer, line, ppu->extra_left);
    int right = ppu_layer_extends(ppu, layer, line, ppu->extra_right);
    Spans raw{};
    if (!ppu_layer_windowed(ppu, screen, layer)) {
        add_span(&raw, -left, 256 + right, 0);
    } else {
        PpuWindowSpans sp;
        ppu_window_spans(&sp, ppu, layer, line, ppu->extra_left, ppu->extra_right);
        for (int k = 0; k < sp.count; k++)
            if (!((sp.inside >> k) & 1)) add_span(&raw, sp.bounds[k], sp.bounds[k + 1], 0);
    }
    if (ppu->fill_callback && layer < 4) {
        // With a filler installed, layers keep to their edge columns (0-255 when both are 0)
        // and the filler draws the rest.
        int lo = ppu->ext.edge_left[layer], hi = 256 - ppu->ext.edge_right[layer];
        Spans clipped{};
        for (int k = 0; k < raw.n; k++) add_span(&clipped, std::max(raw.a[k], lo), std::min(raw.b[k], hi), 0);
        raw = clipped;
    }
    int sl = layer < 4 ? ppu->ext.shift_left[layer] : 0, sr = layer < 4 ? ppu->ext.shift_right[layer] : 0;
    if (!sl && !sr) {
        *out = raw;
        return;
    }
    out->n = 0;
    for (int k = 0; k < raw.n; k++) {
        add_span(out, raw.a[k], std::min(raw.b[k], 0), -sl);
        add_span(out, std::max(raw.a[k], 0), std::min(raw.b[k], 256), 0);
        add_span(out, std::max(raw.a[k], 256), raw.b[k], sr);
    }
}

inline int floor_mod(int a, int m) {
    int r = a % m;
    return r < 0 ? r + m : r;
}

// The spans a layer draws on this line: the caller's forced spans, else its window spans.
// False when the layer is off on this screen.
inline bool layer_spans(Ppu* ppu, int line, int screen, int layer, const Spans* forced, Spans* sp) {
    if (!ppu_layer_on(ppu, screen, layer)) return false;
    if (forced) *sp = *forced;
    else draw_spans(ppu, line, screen, layer, sp);
    return true;
}

// Eight depth tests side by side: each non-zero pixel p goes in as depth + p where the entry
// there is below depth.
inline void put_row8(uint16_t* d, uint64_t row, PpuEntries8 depth) {
    PpuEntries8 pv = ppu_widen_row(row);
    PpuEntries8 old;
    std::memcpy(&old, d, sizeof old);
    PpuEntries8 keep = (PpuEntries8)((pv == 0) | (old >= depth));
    PpuEntries8 res = (keep & old) | (~keep & (depth + pv));
    std::memcpy(d, &res, sizeof res);
}

template <int BPP>
void draw_8x8(Ppu* ppu, uint16_t* dst, int line, int screen, int layer, uint16_t high, uint16_t low,
              const Spans* forced = nullptr) {
    Spans sp;
    if (!layer_spans(ppu, line, screen, layer, forced, &sp)) return;
    const int n = sp.n;
    const int* a = sp.a;
    const int* b = sp.b;
    BgGeom g = geom(ppu, layer);
    const bool canvas = BPP == 4 && wide_bg_active(layer);
    const uint16_t* vram = ppu->replacement_vram ? ppu->replacement_vram : ppu->vram;
    int y = line + g.vofs;
    uint32_t uy = (uint32_t)y;
    uint32_t row_addr = g.map_base + (((uy >> 3) & 31) << 5);
    if (g.tall && ((uy >> 8) & 1)) row_addr += g.wide ? 2048 : 1024;
    // The map row of the left and the right 256 columns (the same one on a narrow map).
    const uint32_t half_row[2] = {row_addr, row_addr + (g.wide ? 1024u : 0u)};
    const int fine_y = y & 7;
    // The character row by tile-word bit 15 (vertical flip).
    const uint32_t chr_row[2] = {g.chr + (uint32_t)fine_y, g.chr + (uint32_t)(7 - fine_y)};
    // Depth base plus palette part by tile-word bits 10-13 (palette, then priority).
    uint16_t depth[16];
    PpuEntries8 depth8[16];
    for (int k = 0; k < 16; k++) {
        depth[k] = (uint16_t)(((k & 8) ? high : low) + (k & 7) * palette_unit(BPP));
        depth8[k] = (PpuEntries8){} + depth[k];
    }
    // Byte j of the result is the value of the j-th pixel drawn left to right; tile-word bit 14
    // (horizontal flip) picks the spreading table.
    auto tile_row = [&](uint16_t e) {
        const uint64_t* spread = (e & 0x4000) ? kPpuSpread.flipped : kPpuSpread.normal;
        const uint32_t caddr = chr_row[e >> 15] + (uint32_t)(e & 0x3FF) * (BPP * 4);
        uint64_t row = ppu_spread_planes(spread, vram[caddr & 0x7FFF]);
        if (BPP >= 4) row |= ppu_spread_planes(spread, vram[(caddr + 8) & 0x7FFF]) << 2;
        return row;
    };
    for (int s = 0; s < n; s++) {
        int x = a[s];
        const int end = b[s];
        const int hofs = g.hofs + sp.d[s];
        while (x < end) {
            uint32_t mx = (uint32_t)(x + hofs);
            const int first = (int)(mx & 7);
            if (first == 0 && end - x >= 8 && !canvas) {
                // A run of whole tile rows.
                for (; x + 8 <= end; x += 8, mx += 8) {
                    const uint16_t e = vram[(half_row[(mx >> 8) & 1] + ((mx >> 3) & 31)) & 0x7FFF];
                    const uint64_t row = tile_row(e);
                    if (row) put_row8(dst + kPpuLineOrigin + x, row, depth8[(e >> 10) & 15]);
                }
                continue;
            }
            uint32_t addr = half_row[(mx >> 8) & 1] + ((mx >> 3) & 31);
            uint16_t e = vram[addr & 0x7FFF];
            if (canvas && (x < 0 || x > 255)) e = wide_bg_fetch_offscreen_tile(layer, x, y, hofs, addr, e);
            const int count = std::min(8 - first, end - x);
            uint64_t row = tile_row(e) >> (first * 8);
            if (row) {
                uint16_t* d = dst + kPpuLineOrigin + x;
                if (count == 8) {
                    put_row8(d, row, depth8[(e >> 10) & 15]);
                } else {
                    const uint16_t cmp = depth[(e >> 10) & 15];
                    for (int j = 0; j < count; j++, row >>= 8) {
                        // Branch-free select: tile pixels are too irregular to predict.
                        uint32_t p = (uint32_t)(row & 0xFF);
                        uint32_t old = d[j];
                        uint32_t take = (uint32_t)-(int32_t)((p != 0) & (old < cmp));
                        d[j] = (uint16_t)((((uint32_t)cmp + p) & take) | (old & ~take));
                    }
                }
            }
            x += count;
        }
    }
}

template <int BPP>
void draw_mosaic(Ppu* ppu, uint16_t* dst, int line, int screen, int layer, uint16_t high, uint16_t low,
                 const Spans* forced = nullptr) {
    Spans sp;
    if (!layer_spans(ppu, line, screen, layer, forced, &sp)) return;
    const int n = sp.n;
    const int* a = sp.a;
    const int* b = sp.b;
    BgGeom g = geom(ppu, layer);
    int size = ppu_mosaic_size(ppu);
    int y = ppu_mosaic_line(ppu, line) + g.vofs;
    for (int s = 0; s < n; s++) {
        int x = a[s];
        while (x < b[s]) {
            // Each block repeats the pixel of its first column, also where a window cuts
            // the block: mosaic comes before windows.
            int bx = ppu_mosaic_floor(x, size);
            int end = std::min(bx + size, b[s]);
            uint16_t e;
            int p = fetch_pixel<BPP>(ppu, g, bx + g.hofs + sp.d[s], y, false, &e);
            if (BPP == 4 && (bx < 0 || bx > 255) && wide_bg_active(layer))
                p = canvas_pixel<BPP>(ppu, g, layer, bx, bx + g.hofs + sp.d[s], y, g.hofs + sp.d[s], &e);
            for (; x < end; x++) put(dst, x, p, e, BPP, high, low);
        }
    }
}

template <int BPP>
void draw_16x16(Ppu* ppu, uint16_t* dst, int line, int screen, int layer, uint16_t high, uint16_t low, bool mosaic,
                const Spans* forced = nullptr) {
    Spans sp;
    if (!layer_spans(ppu, line, screen, layer, forced, &sp)) return;
    const int n = sp.n;
    const int* a = sp.a;
    const int* b = sp.b;
    const bool canvas = wide_bg_active(layer);
    BgGeom g = geom(ppu, layer);
    int size = ppu_mosaic_size(ppu);
    int y = (mosaic ? ppu_mosaic_line(ppu, line) : line) + g.vofs;
    for (int s = 0; s < n; s++) {
        for (int x = a[s]; x < b[s]; x++) {
            int sx = mosaic ? ppu_mosaic_floor(x, size) : x;
            uint16_t e;
            int p = fetch_pixel<BPP>(ppu, g, sx + g.hofs + sp.d[s], y, true, &e);
            if (canvas && (x < 0 || x > 255)) p = canvas_pixel<BPP>(ppu, g, layer, x, sx + g.hofs + sp.d[s], y, g.hofs + sp.d[s], &e, true);
            put(dst, x, p, e, BPP, high, low);
        }
    }
}

// The widescreen rules (dormant): a layer in the mirror or wrap mask, on a line of no-extend
// range 2 or 3, or under a reflect or stretch rule, is drawn into a scratch line and merged
// into the target by that rule.
bool ext_rule_applies(const Ppu* ppu, int layer, int line) {
    const PpuExtRules& x = ppu->ext;
    if (((x.mirror_mask | x.wrap_mask) >> layer) & 1) return true;
    if (ppu_in_range(ppu, 1, layer, line) || ppu_in_range(ppu, 2, layer, line)) return true;
    return ppu_reflect_rule(ppu, layer, line) >= 0 || ppu_stretch_rule(ppu, layer, line) >= 0;
}

uint16_t g_scratch_line[kPpuLineEntries];

inline void merge_entry(uint16_t* d, int dx, const uint16_t* s, int sx) {
    if (dx < -kPpuLineOrigin || dx >= kPpuLineEntries - kPpuLineOrigin) return;
    sx = std::clamp(sx, -kPpuLineOrigin, kPpuLineEntries - kPpuLineOrigin - 1);
    if (s[sx] > d[dx]) d[dx] = s[sx];
}

void merge_scratch(Ppu* ppu, uint16_t* dst, int line, int layer) {
    const PpuExtRules& x = ppu->ext;
    const uint16_t* s = g_scratch_line + kPpuLineOrigin;
    uint16_t* d = dst + kPpuLineOrigin;
    const int m = ppu->margin;
    int rule = ppu_stretch_rule(ppu, layer, line);
    if (rule >= 0) {
        // Each segment maps its source columns onto its destination columns, nearest sample.
        int count = std::min<int>(x.stretch_count[rule][layer], 8);
        for (int k = 0; k < count; k++) {
            PpuStretchSegment g;   // the rules are packed: copy the segment out
            std::memcpy(&g, &x.stretch[rule][layer][k], sizeof g);
            int sw = g.src_end - g.src_start, dw = g.dst_end - g.dst_start;
            if (sw <= 0 || dw <= 0) continue;
            for (int dx = g.dst_start; dx < g.dst_end; dx++)
                merge_entry(d, dx, s, g.src_start + (int)(((int64_t)(dx - g.dst_start) * sw) / dw));
        }
        return;
    }
    rule = ppu_reflect_rule(ppu, layer, line);
    if (rule >= 0) {
        // The columns [c0, c1) in place; outside them the run is reflected outward at both ends,
        // again and again, until the line is full.
        int c0 = rule ? x.reflect_col_start2[layer] : x.reflect_col_start1[layer];
        int c1 = rule ? x.reflect_col_end2[layer] : x.reflect_col_end1[layer];
        int w = c1 - c0;
        for (int dx = -m; dx < 256 + m; dx++) {
            int t = floor_mod(dx - c0, 2 * w);
            merge_entry(d, dx, s, c0 + (t < w ? t : 2 * w - 1 - t));
        }
        return;
    }
    if (ppu_in_range(ppu, 2, layer, line)) {
        // Range 3: the 256 centre columns stretched evenly over the whole row.
        for (int dx = -m; dx < 256 + m; dx++)
            merge_entry(d, dx, s, std::min(((m + dx) * 256) / (2 * m + 256), 255));
        return;
    }
    bool wrap = ((x.wrap_mask >> layer) & 1) || ppu_in_range(ppu, 1, layer, line);
    for (int xx = -m; xx < 256 + m; xx++) {
        int src = xx;
        if (xx < 0) src = wrap ? floor_mod(xx, 256) : std::min(-xx - 1, 255);
        else if (xx > 255) src = wrap ? floor_mod(xx, 256) : std::max(511 - xx, 0);
        merge_entry(d, xx, s, src);
    }
}

// Three spans that move the split columns of a line into the margins: [-wl, split left - wl)
// shows columns 0 on, [split left, split right) stays, [split right + wr, 256 + wr) shows
// columns split right on; the gaps between them are not drawn.
Spans split_spans(int split_left, int split_right, int wl, int wr) {
    Spans sp{};
    add_span(&sp, -wl, split_left - wl, wl);
    add_span(&sp, split_left, split_right, 0);
    add_span(&sp, split_right + wr, 256 + wr, -wr);
    return sp;
}

template <int BPP>
void draw_layer(Ppu* ppu, uint16_t* target, int line, int screen, int layer, uint16_t high, uint16_t low, bool mosaic) {
    if (!ppu || !target) return;
    uint16_t* dst = target;
    bool scratch = ext_rule_applies(ppu, layer, line);
    // A layer off on this screen draws nothing; only a scratch merge could still touch the
    // target.
    if (!scratch && !ppu_layer_on(ppu, screen, layer)) return;
    if (scratch) {
        ppu_clear_line_buffer(ppu, g_scratch_line);
        dst = g_scratch_line;
    }
    const Spans* forced = nullptr;
    Spans split;
    int sl, sr;
    const bool screen_line = target == ppu->main_line || target == ppu->sub_line;
    if (layer == 2 && !scratch && screen_line && ppu_hud_split_line(ppu, line) &&
        (ppu_hud_mode(ppu) || !ppu_layer_windowed(ppu, screen, layer))) {
        // The status bar of BG3: its left and right parts move out to the margin edges.
        split = split_spans(ppu->hud.hud_split_left, ppu->hud.hud_split_right, ppu->margin, ppu->margin);
        forced = &split;
    } else if (BPP == 4 && !scratch && ppu_split_rule(ppu, layer, line, &sl, &sr)) {
        bool hud = ppu_hud_mode(ppu);
        split = split_spans(sl, sr, hud ? ppu->margin : ppu->extra_left, hud ? ppu->margin : ppu->extra_right);
        forced = &split;
    }
    if ((ppu->regs.bgmode >> (4 + layer)) & 1) draw_16x16<BPP>(ppu, dst, line, screen, layer, high, low, mosaic, forced);
    else if (mosaic) draw_mosaic<BPP>(ppu, dst, line, screen, layer, high, low, forced);
    else draw_8x8<BPP>(ppu, dst, line, screen, layer, high, low, forced);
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
    Spans sp;
    draw_spans(ppu, line, screen, layer, &sp);
    const int n = sp.n;
    const int* a = sp.a;
    const int* b = sp.b;
    BgGeom g = geom(ppu, layer);
    BgGeom g3 = geom(ppu, 2);
    bool big = (ppu->regs.bgmode >> (4 + layer)) & 1;
    bool big3 = (ppu->regs.bgmode >> 6) & 1;
    int s3 = big3 ? 4 : 3;
    int m3 = big3 ? 0x3FF : 0x1FF;
    int fine = g.hofs & 7;
    uint16_t enable = (uint16_t)(0x2000 << layer);
    bool capture = ppu->hud.capture_control != 0 && screen == 0 && line >= 1 && line <= 224;
    // With mosaic each block shows the pixel of its first column and line, offsets included.
    const bool mosaic = ppu_mosaic_on(ppu, layer);
    const int y = mosaic ? ppu_mosaic_line(ppu, line) : line;
    for (int s = 0; s < n; s++) {
        for (int x = a[s]; x < b[s]; x++) {
            const int px = mosaic ? ppu_mosaic_x(ppu, x) : x;
            int hofs = g.hofs + sp.d[s], vofs = g.vofs;
            int k = (px + fine) >> 3;               // tile column of this pixel (floor)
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
            int p = fetch_pixel<4>(ppu, g, px + hofs, y + vofs, big, &e);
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
    Spans sp;
    draw_spans(ppu, line, screen, layer, &sp);
    const int n = sp.n;
    const int* a = sp.a;
    const int* b = sp.b;
    BgGeom g = geom(ppu, layer);
    bool big = (ppu->regs.bgmode >> (4 + layer)) & 1;
    const bool mosaic = ppu_mosaic_on(ppu, layer);
    const int y = (mosaic ? ppu_mosaic_line(ppu, line) : line) + g.vofs;
    for (int s = 0; s < n; s++) {
        for (int x = a[s]; x < b[s]; x++) {
            uint16_t e;
            int px = mosaic ? ppu_mosaic_x(ppu, x) : x;
            int p = fetch_pixel<8>(ppu, g, px + g.hofs + sp.d[s], y, big, &e);
            put(dst, x, p, e, 8, high, low);
        }
    }
}

void ppu_draw_bg_mode7(Ppu* ppu, uint16_t* target, int line, int screen, uint16_t depth_base) {
    if (!ppu || !target || !ppu_layer_on(ppu, screen, 0)) return;
    const bool mosaic = ppu_mosaic_on(ppu, 0);
    int sx, sy;
    ppu_mode7_start(ppu, mosaic ? ppu_mosaic_line(ppu, line) : line, &sx, &sy);
    for (int x = 0; x < 256; x++) {
        int mx = mosaic ? ppu_mosaic_x(ppu, x) : x;
        int p = ppu_mode7_sample(ppu, mx, sx, sy);
        if (p <= 0) continue;
        uint16_t e = (uint16_t)(depth_base + p);
        uint16_t& d = target[x + kPpuLineOrigin];
        if (d < depth_base) d = e;
    }
}
