// Widescreen extension and the host's drawing set-up: frame buffer, pitch, render flags and
// the widths drawn beyond the console's 256 columns.
#include "console/ppu.h"
#include "console/ppu_internal.h"

#include "base/switches.h"

#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>

// Sets where and how wide the picture is drawn, decides line by line which layers may reach past
// the console's 256 columns, and supplies tiles for those columns. Two tile canvases, shared by
// the whole process and not tied to one Ppu, are filled from tilemap writes near the current
// scroll and read back by the off-screen fetch; wide_bg_enable must come first for both. The last
// part draws one line at a multiple of the console resolution. When it can't, it enlarges the same
// line from the ordinary frame buffer, so that line must be drawn there beforehand.
void ppu_begin_drawing(Ppu* ppu, uint32_t* frame_buffer, uint32_t pitch, uint32_t render_flags) {
    static bool mask_read = false;
    if (!mask_read) {
        mask_read = true;
        static EnvSwitch sw{"VELKOR_LAYER_MASK"};
        const char* v = env_switch_value(&sw);
        // Base 0 accepts decimal, 0x hex and leading-zero octal. Only the low 8 bits are kept, and
        // text that isn't a number gives a mask of 0.
        if (v && *v) g_ppu_layer_mask = (uint8_t)std::strtoul(v, nullptr, 0);
    }
    // The null test comes after the switch is read because the mask is global: even a call without
    // a Ppu loads it.
    if (!ppu) return;
    ppu->frame_buffer = frame_buffer;
    ppu->pitch = pitch;
    ppu->render_flags = render_flags;
}

void ppu_set_picture(Ppu* ppu, bool on) {
    if (ppu) ppu->picture_off = on ? 0 : 1;
}

// Clearing ext drops every per-layer extension rule, so rules must be set after the width, not
// before.
void ppu_set_extra_width(Ppu* ppu, uint16_t n) {
    if (!ppu) return;
    uint16_t w = n > kPpuMaxWidth ? (uint16_t)kPpuMaxWidth : n;
    ppu->extra_left = ppu->extra_right = ppu->margin = w;
    std::memset(&ppu->ext, 0, sizeof ppu->ext);
}

// Widens the line but leaves both extra sides at 0, so the added columns exist in the buffer
// without being picture: the scaled line drawer paints them 0.
void ppu_set_extra_margin(Ppu* ppu, uint16_t n) {
    if (!ppu) return;
    ppu->margin = n > kPpuMaxWidth ? (uint16_t)kPpuMaxWidth : n;
    ppu->extra_left = ppu->extra_right = 0;
    std::memset(&ppu->ext, 0, sizeof ppu->ext);
}

// Returns either the full width or 0, never part of it. The layer must not be negative, since it
// is used as a shift count and an array index; the early return for 4 and up keeps those layers
// away from both. For layer 2 a start line of 0 means it does not extend at all.
int ppu_layer_extends(const Ppu* ppu, int layer, int line, int width) {
    if (!ppu || width == 0) return 0;
    if (layer >= 4) return width;   // OBJ and the colour window always extend
    const PpuExtRules& x = ppu->ext;
    uint8_t bit = (uint8_t)(1u << layer);
    // An empty mask means no restriction; otherwise only the layers whose bit is set may extend.
    if (ppu->hud.ext_layer_mask && !(ppu->hud.ext_layer_mask & bit)) return 0;
    if ((x.no_extend_mask | x.mirror_mask | x.wrap_mask) & bit) return 0;
    for (int r = 0; r < 3; r++) {
        int s = x.range_start[r][layer], e = x.range_end[r][layer];
        if (s < e && line >= s && line < e) return 0;
    }
    // BG3 usually carries the status bar; it extends only from a chosen line on.
    if (layer == 2 && (ppu->hud.bg3_ext_start_line == 0 || line < ppu->hud.bg3_ext_start_line)) return 0;
    return width;
}

bool ppu_hud_sprite_line(const Ppu* ppu, int line) {
    const PpuHudControls& h = ppu->hud;
    return h.obj_hud_line_limit && (h.obj_hud1_count || h.obj_hud2_count) && ppu->margin &&
           (line >= 224 || line < h.obj_hud_line_limit);
}

// The first range wins when both cover the line. The outputs are written only when the result is
// true, so callers must not read them after false.
bool ppu_split_rule(const Ppu* ppu, int layer, int line, int* split_left, int* split_right) {
    if (layer < 0 || layer > 3) return false;
    const PpuExtRules& x = ppu->ext;
    if (x.split_line_start1[layer] < x.split_line_end1[layer] && line >= x.split_line_start1[layer] &&
        line < x.split_line_end1[layer]) {
        *split_left = x.split_left1[layer];
        *split_right = x.split_right1[layer];
        return true;
    }
    if (x.split_line_start2[layer] < x.split_line_end2[layer] && line >= x.split_line_start2[layer] &&
        line < x.split_line_end2[layer]) {
        *split_left = x.split_left2[layer];
        *split_right = x.split_right2[layer];
        return true;
    }
    return false;
}

// Expects a valid Ppu. One matching layer is enough, and sl and sr merely receive the split
// positions, which don't matter here.
bool ppu_line_full_margin(const Ppu* ppu, int line, bool colour_window_splits) {
    if (!ppu->margin) return false;
    if (ppu_hud_mode(ppu) && (ppu_hud_split_line(ppu, line) || ppu_hud_sprite_line(ppu, line))) return true;
    int sl, sr;
    bool mode1 = (ppu->regs.bgmode & 7) == 1;
    for (int l = 0; l < 4; l++) {
        if (mode1 && l < 2 && ppu_split_rule(ppu, l, line, &sl, &sr)) return true;   // the 4bpp layers
        if (!colour_window_splits && (ppu_in_range(ppu, 1, l, line) || ppu_in_range(ppu, 2, l, line))) return true;
    }
    return false;
}

namespace {

WideBgCanvas g_canvas[2];

// Cells are stored row by row; the same index selects a bit in the written and fresh bitmaps, byte
// i >> 3, bit i & 7.
inline uint32_t cell_index(int cx, int cy) { return (uint32_t)cy * kWideBgCols + (uint32_t)cx; }
// A shift of 0 counts as unset and means 8-pixel tiles.
inline int shift_of(const WideBgCanvas& c) { return c.tile_shift ? c.tile_shift : 3; }
// The % operator keeps the sign of the dividend, so negative columns need the correction: -3 with
// m = 64 gives 61. m must be positive.
inline int fmod_int(int a, int m) {
    int r = a % m;
    return r < 0 ? r + m : r;
}

// The first period of 4, 8 or 16 columns with which the tilemap row repeats (255: none).
uint8_t row_period(WideBgCanvas& c, int row) {
    row &= 63;
    // 0 means not worked out yet, which is why "no period" needs the separate value 255.
    if (c.period[row]) return c.period[row];
    uint8_t found = 255;
    if (c.source) {
        const uint16_t* r = c.source + ((c.source_base + (uint32_t)(row & 31) * 32) & 0x7FFF);
        // Shortest first, because a row that repeats every 4 columns also repeats every 8 and 16.
        for (int p : {4, 8, 16}) {
            bool repeats = true;
            // Comparing each word with the one p columns earlier proves the repeat across all 32
            // columns, not just the first two periods.
            for (int k = p; k < 32 && repeats; k++) repeats = r[k] == r[k - p];
            if (repeats) {
                found = (uint8_t)p;
                break;
            }
        }
    }
    c.period[row] = found;
    return found;
}

}  // namespace

// Only layers 0 and 1 have a canvas; the callers here treat null as "off".
WideBgCanvas* wide_bg_canvas(int layer) { return layer == 0 || layer == 1 ? &g_canvas[layer] : nullptr; }

bool wide_bg_enable(int layer, uint32_t tilemap_base, bool wide_map, bool extrapolate) {
    WideBgCanvas* c = wide_bg_canvas(layer);
    if (!c) return false;
    // Frees the arrays of an earlier enable and resets the whole record. Origin, offset, scroll,
    // source and fill therefore have to be set after enabling.
    wide_bg_disable(layer);
    const size_t cells = (size_t)kWideBgCols * kWideBgRows;
    c->cells = static_cast<uint16_t*>(std::calloc(cells, sizeof(uint16_t)));
    // One bit per cell, zeroed, so no cell counts as written at the start.
    c->written = static_cast<uint8_t*>(std::calloc(cells / 8, 1));
    c->fresh = static_cast<uint8_t*>(std::calloc(cells / 8, 1));
    // A partial allocation is undone completely; free accepts the null pointers.
    if (!c->cells || !c->written || !c->fresh) {
        wide_bg_disable(layer);
        return false;
    }
    c->source_base = tilemap_base & 0x7FFF;
    c->wide_map = wide_map;
    c->extrapolate = extrapolate;
    c->enabled = 1;
    return true;
}

// The reset after the frees nulls the pointers, so a second call does no harm.
void wide_bg_disable(int layer) {
    WideBgCanvas* c = wide_bg_canvas(layer);
    if (!c) return;
    std::free(c->cells);
    std::free(c->written);
    std::free(c->fresh);
    *c = WideBgCanvas{};
}

// A canvas without any recorded cell is not active, even when enabled.
bool wide_bg_active(int layer) {
    const WideBgCanvas* c = wide_bg_canvas(layer);
    return c && c->enabled && c->cells && c->written_count;
}

void wide_bg_record_tilemap_write(uint32_t vram_word_address, uint16_t word) {
    for (WideBgCanvas& c : g_canvas) {
        if (!c.enabled || !c.cells) continue;
        // Wraps within the 32K words of VRAM, so a map may run over the end: base 0x7C00 and
        // address 0x0010 give offset 0x410, which is column 48, row 0 of a wide map.
        uint32_t o = (vram_word_address - c.source_base) & 0x7FFF;
        if (o >= (c.wide_map ? 2048u : 1024u)) continue;
        const int map_cols = c.wide_map ? 64 : 32;
        // A wide map is two 32x32 screens one after the other; the second supplies columns 32 to
        // 63.
        int col = (int)((o >> 10) * 32 + (o & 31)), row = (int)((o >> 5) & 31);
        c.period[row] = 0;   // the row changed: its repeat period is found again
        // The canvas column of this map column nearest the current scroll: within half a map
        // width either side of the scroll's own column.
        int sc = c.origin + (c.scroll >> shift_of(c));
        // With 64 columns, sc = 100 and col = 5 the window starts at 68, fmod_int(-63, 64) is 1,
        // and cx is 69, which is again 5 modulo 64.
        int cx = sc - map_cols / 2 + fmod_int(col - (sc - map_cols / 2), map_cols);
        if (cx < 0 || cx >= kWideBgCols) continue;
        uint32_t i = cell_index(cx, row);
        c.cells[i] = word;
        // Counts distinct cells: rewriting a cell must not raise the count, so the bit is tested
        // before it is set.
        if (!((c.written[i >> 3] >> (i & 7)) & 1)) c.written_count++;
        c.written[i >> 3] |= (uint8_t)(1u << (i & 7));
        c.fresh[i >> 3] &= (uint8_t)~(1u << (i & 7));
    }
}

// Tries four sources in order: the recorded cell, the repeating tilemap row, the fixed fill word,
// then the caller's default. The counter raised tells which one answered.
uint16_t wide_bg_fetch_offscreen_tile(int layer, int screen_x, int map_y, int scroll, uint32_t tilemap_word_address,
                                      uint16_t default_word) {
    WideBgCanvas* c = wide_bg_canvas(layer);
    if (!c || !c->enabled || !c->cells) return default_word;
    (void)tilemap_word_address;
    const int sh = shift_of(*c);
    // The right shift rounds down, so screen_x -1 at scroll 0 is column -1 rather than a second
    // column 0.
    int cx = c->origin + c->offset + ((screen_x + scroll) >> sh);
    int row = (map_y >> sh) & (kWideBgRows - 1);
    if (cx >= 0 && cx < kWideBgCols) {
        uint32_t i = cell_index(cx, row);
        if ((c->written[i >> 3] >> (i & 7)) & 1) {
            c->counters.canvas++;
            return c->cells[i];
        }
    }
    if (c->extrapolate && c->source) {
        uint8_t p = row_period(*c, row);
        if (p != 255) {
            c->counters.extrapolated++;
            // The column may be negative at the left edge; -1 with a period of 4 reads column 3.
            int col = fmod_int((screen_x + scroll) >> sh, p);
            return c->source[(c->source_base + (uint32_t)(row & 31) * 32 + (uint32_t)col) & 0x7FFF];
        }
    }
    // Stored plus one so that 0 can mean "no fill" while tile word 0 remains usable as a fill.
    if (c->fill_plus_one) {
        c->counters.filled++;
        return (uint16_t)(c->fill_plus_one - 1);
    }
    c->counters.fallback++;
    return default_word;
}

// A result of 0 can also mean that the layer has no canvas; the two getters below work the same
// way.
int32_t wide_bg_get_origin(int layer) {
    const WideBgCanvas* c = wide_bg_canvas(layer);
    return c ? c->origin : 0;
}
int32_t wide_bg_get_offset(int layer) {
    const WideBgCanvas* c = wide_bg_canvas(layer);
    return c ? c->offset : 0;
}
int32_t wide_bg_get_scroll(int layer) {
    const WideBgCanvas* c = wide_bg_canvas(layer);
    return c ? c->scroll : 0;
}

// ---- HD mode-7 line (dormant) ---------------------------------------------------------
namespace {

inline int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
// The difference of two signed 13-bit values fits in 14 bits, so bit 13 is its sign. The result
// lies in -1024..1023.
inline int clip10(int v) { return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF); }

// The BG1 mode-7 pixel at a fractional screen position (0: transparent), with the matrix as
// a fraction (value / 256) instead of the integer steps of the picture line.
int hd_mode7_pixel(const Ppu* ppu, double xf, double yf) {
    const PpuRegs& r = ppu->regs;
    // The cast restores the sign of the 16-bit register before scaling: 0x0080 is 0.5 and 0xFF00
    // is -1.0.
    double a = (int16_t)r.m7[0] / 256.0, b = (int16_t)r.m7[1] / 256.0;
    double c = (int16_t)r.m7[2] / 256.0, d = (int16_t)r.m7[3] / 256.0;
    int cx = sext13(r.m7x), cy = sext13(r.m7y);
    int hofs = clip10(sext13(r.m7hofs) - cx), vofs = clip10(sext13(r.m7vofs) - cy);
    if (r.m7sel & 1) xf = 255.0 - xf;
    if (r.m7sel & 2) yf = 255.0 - yf;
    double px = xf + hofs, py = yf + vofs;
    // floor, not a plain cast: a cast would turn -0.5 into 0 and count a point outside the map as
    // inside.
    int X = (int)std::floor(a * px + b * py + cx), Y = (int)std::floor(c * px + d * py + cy);
    bool inside = X >= 0 && X < 1024 && Y >= 0 && Y < 1024;
    int tile;
    // The map is 128x128 tiles. Inside it, or with bit 7 of m7sel clear, the masks wrap the
    // position: X = 1030 reads tile column 0. Outside, the choice is tile 0 or transparent.
    if (inside || !(r.m7sel & 0x80)) tile = ppu->vram[(((Y >> 3) & 127) * 128 + ((X >> 3) & 127)) & 0x7FFF] & 0xFF;
    else if ((r.m7sel & 0xC0) == 0xC0) tile = 0;
    else return 0;
    // Each VRAM word serves twice: the low byte is a map entry, the high byte a tile pixel.
    return ppu->vram[(tile * 64 + (Y & 7) * 8 + (X & 7)) & 0x7FFF] >> 8;
}

// Picture lines count from 1 but the rectangles from 0, hence line - 1; y1 is exclusive.
bool capture_on_line(const Ppu* ppu, int line) {
    if (ppu->hud.capture_control) return true;
    for (int n = 0; n < 5; n++) {
        const PpuCaptureRect& rc = ppu->capture_rects[n];
        if (ppu->capture_planes[n] && ppu->capture_pitch[n] && line - 1 >= rc.y0 && line - 1 < rc.y1) return true;
    }
    return false;
}

inline uint32_t to_rgb(int r, int g, int b, int bright) {
    return (ppu_bright(r, bright) << 16) | (ppu_bright(g, bright) << 8) | ppu_bright(b, bright);
}

}  // namespace

// The target's width and height are in console pixels, so pixels must have room for height times
// scale rows of pitch bytes.
void ppu_draw_hd_mode7_line(Ppu* ppu, int line) {
    if (!ppu || line < 1 || line > 224) return;
    PpuHdTarget& t = ppu->hd_target;
    if (!t.pixels || line > (int)t.height) return;
    const int s = t.scale ? (int)t.scale : 1;
    const int width = 2 * ppu->margin + 256;
    const PpuRegs& r = ppu->regs;
    auto row = [&](int j) {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(t.pixels) + (size_t)((line - 1) * s + j) * t.pitch);
    };
    // With a margin of 48 the width is 352; at scale 4 the pitch must then be at least 5632 bytes.
    const bool match = (int)t.width == width && t.pitch >= (uint32_t)width * (uint32_t)s * 4;
    // Every condition excludes something the sampling loop does not reproduce, such as mosaic,
    // captures or HUD handling; those lines use the enlarged copy instead.
    const bool hd = s > 1 && match && (r.bgmode & 7) == 7 && !(r.setini & 0x40) && !(r.setini & 1) &&
                    !(r.cgwsel & 1) && !(r.setini & 8) && !((r.mosaic & 1) && (r.mosaic >> 4)) && !ppu->fill_callback &&
                    !ppu_hud_mode(ppu) && !capture_on_line(ppu, line) && !(r.inidisp & 0x80);
    if (!hd) {
        const uint32_t* src = ppu->frame_buffer
                                  ? reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(ppu->frame_buffer) +
                                                                       (size_t)(line - 1) * ppu->pitch)
                                  : nullptr;
        const bool copy = match && src && ppu->pitch >= (uint32_t)width * 4;
        for (int j = 0; j < s; j++) {
            uint32_t* out = row(j);
            if (!copy) {
                // The smaller of pitch and picture width keeps the clear inside this row.
                std::memset(out, 0, std::min<size_t>(t.pitch, (size_t)t.width * s * 4));
                continue;
            }
            for (int x = 0; x < width; x++)
                for (int i = 0; i < s; i++) out[x * s + i] = src[x];
        }
        return;
    }
    // Samples: BG1 at fractional positions against the OBJ line (OBJ 1-3 in front of BG1,
    // OBJ 0 behind), then windows, colour math with the fixed colour or the sub screen, and
    // brightness, per sample.
    const int bright = r.inidisp & 15;
    const int clip = (r.cgwsel >> 6) & 3, prevent = (r.cgwsel >> 4) & 3;
    // Columns between the margin and the extra widths belong to the line but carry no picture;
    // they are written as 0 so old pixels don't remain.
    const int lo = -(int)ppu->extra_left, hi = 256 + (int)ppu->extra_right;
    const bool bg_on = ppu_layer_on(ppu, 0, 0), obj_on = ppu_layer_on(ppu, 0, 4) && ppu->obj_line_drawn;
    for (int x = -ppu->margin; x < 256 + ppu->margin; x++) {
        const int col = (x + ppu->margin) * s;
        if (x < lo || x >= hi) {
            for (int j = 0; j < s; j++)
                for (int i = 0; i < s; i++) row(j)[col + i] = 0;
            continue;
        }
        uint16_t oe = ppu->obj_line[x + kPpuLineOrigin];
        bool obj = obj_on && (oe & 0xFF) && oe != kPpuBackdropEntry &&
                   !(ppu_layer_windowed(ppu, 0, 4) && ppu_per_pixel_window(ppu, 4, x));
        int obj_prio = obj ? (oe >> 14) & 3 : -1;
        bool bg_vis = bg_on && !(ppu_layer_windowed(ppu, 0, 0) && ppu_per_pixel_window(ppu, 0, x));
        // Windows, OBJ and the sub screen are looked up once per console column; only BG1 is
        // sampled s times in each direction.
        int w = ppu_per_pixel_window(ppu, 5, x);
        bool black = clip == 3 || (clip == 1 && !w) || (clip == 2 && w);
        bool allowed = prevent == 0 || (prevent == 1 && w) || (prevent == 2 && !w);
        int sr = 0, sg = 0, sb = 0, sub_layer = 5;
        // The sub screen is fetched only where colour math is allowed; 5 stands for its backdrop.
        if ((r.cgwsel & 2) && allowed) sub_layer = ppu_per_pixel_pixel(ppu, x, line, 1, &sr, &sg, &sb);
        for (int j = 0; j < s; j++) {
            for (int i = 0; i < s; i++) {
                int p = bg_vis ? hd_mode7_pixel(ppu, x + (double)i / s, line + (double)j / s) : 0;
                int layer;
                uint16_t c;
                if (obj && (obj_prio >= 1 || !p)) {
                    c = ppu->cgram[oe & 0xFF];
                    // OBJ colours below index 192 get layer 6, which the layer < 6 test keeps out
                    // of colour math.
                    layer = (oe & 0xFF) < 192 ? 6 : 4;
                } else if (p) {
                    c = ppu->cgram[p];
                    layer = 0;
                } else {
                    c = ppu->cgram[0];
                    layer = 5;
                }
                int cr = c & 31, cg = (c >> 5) & 31, cb = (c >> 10) & 31;
                // Blackening comes before the math, so a blackened pixel can still receive the
                // added colour.
                if (black) cr = cg = cb = 0;
                if (allowed && layer < 6 && ((r.cgadsub >> layer) & 1)) {
                    bool sub = (r.cgwsel & 2) && sub_layer != 5;
                    int qr = sub ? sr : r.coldata & 31, qg = sub ? sg : (r.coldata >> 5) & 31,
                        qb = sub ? sb : (r.coldata >> 10) & 31;
                    int k = (r.cgadsub & 0x80) ? -1 : 1;
                    cr += k * qr;
                    cg += k * qg;
                    cb += k * qb;
                    // Halving comes before the clamp: 31 + 31 is 62 and halves to 31, whereas
                    // clamping first would give 15. It is skipped when the sub screen was asked
                    // for but showed only its backdrop.
                    if ((r.cgadsub & 0x40) && !((r.cgwsel & 2) && sub_layer == 5)) {
                        cr >>= 1;
                        cg >>= 1;
                        cb >>= 1;
                    }
                    cr = std::clamp(cr, 0, 31);
                    cg = std::clamp(cg, 0, 31);
                    cb = std::clamp(cb, 0, 31);
                }
                row(j)[col + i] = to_rgb(cr, cg, cb, bright);
            }
        }
    }
}
