// Line driver, windows and the layered line renderer: each layer is drawn across the whole
// line into a priority-tagged line buffer, then the main and sub lines are composed with
// colour math into 32-bit host pixels.
#include "console/ppu.h"
#include "console/ppu_internal.h"

#include <algorithm>
#include <cstring>

uint8_t g_ppu_layer_mask = 0xFF;

void ppu_build_color_tables(Ppu* ppu, int b) {
    auto d = [b](int i) { return (uint8_t)ppu_bright(i, b); };
    for (int s = 0; s <= 62; s++) ppu->color_table[s] = d(std::min(s, 31));
    for (int s = 0; s <= 63; s++) ppu->color_table[63 + s] = d(s >> 1);
    ppu->color_table_level = (uint8_t)b;
}

void ppu_build_mosaic_table(Ppu* ppu, int size) {
    for (int i = 0; i < 256; i++) ppu->mosaic_table[i] = (uint8_t)(i - (i % size));
    ppu->mosaic_table_size = (uint8_t)size;
}

// Range of line-buffer indices that are ever cleared or composed, rounded to multiples of 4.
static void used_range(const Ppu* ppu, int* first, int* last) {
    int m = ppu->margin;
    if (m > kPpuLineOrigin) {
        *first = 0;
        *last = kPpuLineEntries;
        return;
    }
    *first = ((kPpuLineOrigin - m) / 4) * 4;
    *last = std::min(((m + 531) / 4) * 4 + 4, kPpuLineEntries);
}

namespace {
// A whole line of backdrop entries: clearing is one block copy (a fill of 16-bit values is
// left as a scalar loop by the compiler, and three clears run for every line).
struct BackdropLine {
    uint16_t e[kPpuLineEntries];
    constexpr BackdropLine() : e() {
        for (uint16_t& v : e) v = kPpuBackdropEntry;
    }
};
constexpr BackdropLine kBackdropLine{};
}  // namespace

void ppu_clear_line_buffer(Ppu* ppu, uint16_t* buffer) {
    if (!ppu || !buffer) return;
    int first, last;
    used_range(ppu, &first, &last);
    std::memcpy(buffer + first, kBackdropLine.e + first, (size_t)(last - first) * sizeof(uint16_t));
}

uint16_t* ppu_layer_line_buffer(Ppu* ppu, int line, int screen, int layer) {
    // Capture planes are dormant: with one set over this line the layer would draw into its
    // own cleared capture line instead.
    if (layer >= 0 && layer < 4 && screen == 0 && ppu->capture_planes[layer] && ppu->capture_pitch[layer]) {
        const PpuCaptureRect& r = ppu->capture_rects[layer];
        if (line - 1 >= r.y0 && line - 1 < r.y1) {
            ppu_clear_line_buffer(ppu, ppu->capture_lines[layer]);
            return ppu->capture_lines[layer];
        }
    }
    return screen ? ppu->sub_line : ppu->main_line;
}

void ppu_window_spans(PpuWindowSpans* out, const Ppu* ppu, int n, int line, int left, int right) {
    if (!out || !ppu) return;
    uint32_t sel = (ppu->regs.wsel >> (n * 4)) & 15;
    int l = ppu_layer_extends(ppu, n, line, left);
    int r = ppu_layer_extends(ppu, n, line, right);
    int lo = -l, hi = 256 + r;
    int bounds[6];
    int count = 0;
    bounds[count++] = lo;
    bounds[count++] = hi;
    int wl[2], wr[2];
    bool en[2], valid[2];
    for (int w = 0; w < 2; w++) {
        en[w] = (sel >> (w * 2 + 1)) & 1;
        int a = ppu->regs.wh[w * 2], b = ppu->regs.wh[w * 2 + 1];
        valid[w] = en[w] && b >= a;
        wl[w] = a;
        wr[w] = b + 1;
        if (l || r) {
            // Windows that touch a screen edge continue into the margins; under the dormant
            // window edge shift the chosen windows of the chosen layers move out by the widths.
            bool shift = n < 8 && ((ppu->ext.window_shift_mask >> n) & 1) && ((ppu->ext.window_shift_flags >> w) & 1);
            if (a == 0) wl[w] = -l;
            else if (shift) wl[w] = a - l;
            if (b == 255) wr[w] = 256 + r;
            else if (shift) wr[w] = b + 1 + r;
        }
        if (!valid[w]) continue;
        for (int e : {wl[w], wr[w]}) {
            if (e <= lo || e >= hi) continue;
            bool dup = false;
            for (int i = 0; i < count; i++) dup |= bounds[i] == e;
            if (!dup) bounds[count++] = e;
        }
    }
    for (int i = 1; i < count; i++) {   // at most six entries: insertion sort
        int v = bounds[i], j = i - 1;
        while (j >= 0 && bounds[j] > v) {
            bounds[j + 1] = bounds[j];
            j--;
        }
        bounds[j + 1] = v;
    }
    out->count = count - 1;
    for (int i = 0; i < 6; i++) out->bounds[i] = (int16_t)(i < count ? bounds[i] : hi);
    uint32_t mask[2] = {0, 0};
    for (int w = 0; w < 2; w++) {
        if (!en[w]) continue;
        for (int k = 0; k < out->count; k++) {
            bool in = valid[w] && bounds[k] >= wl[w] && bounds[k] < wr[w];
            if ((sel >> (w * 2)) & 1) in = !in;
            if (in) mask[w] |= 1u << k;
        }
    }
    uint32_t all = (1u << out->count) - 1;
    if (en[0] && en[1]) {
        switch ((ppu->regs.wlog >> (n * 2)) & 3) {
        case 0: out->inside = mask[0] | mask[1]; break;
        case 1: out->inside = mask[0] & mask[1]; break;
        case 2: out->inside = mask[0] ^ mask[1]; break;
        default: out->inside = ~(mask[0] ^ mask[1]) & all; break;
        }
    } else if (en[0]) {
        out->inside = mask[0];
    } else if (en[1]) {
        out->inside = mask[1];
    } else {
        out->inside = 0;
    }
}

void ppu_merge_obj_layer(Ppu* ppu, int line, int screen, bool copy) {
    if (!ppu || !ppu_layer_on(ppu, screen, 4)) return;
    uint16_t* dst = screen ? ppu->sub_line : ppu->main_line;
    const uint16_t* src = ppu->obj_line;
    PpuWindowSpans sp;
    // HUD sprites under the dormant HUD mode show over the whole margin.
    const bool full = ppu_hud_mode(ppu) && ppu_hud_sprite_line(ppu, line);
    const int left = full ? ppu->margin : ppu->extra_left, right = full ? ppu->margin : ppu->extra_right;
    if (ppu_layer_windowed(ppu, screen, 4)) {
        ppu_window_spans(&sp, ppu, 4, line, left, right);
    } else {
        sp.count = 1;
        sp.bounds[0] = (int16_t)-ppu_layer_extends(ppu, 4, line, left);
        sp.bounds[1] = (int16_t)(256 + ppu_layer_extends(ppu, 4, line, right));
        sp.inside = 0;
    }
    for (int k = 0; k < sp.count; k++) {
        if ((sp.inside >> k) & 1) continue;
        int a = sp.bounds[k] + kPpuLineOrigin, b = sp.bounds[k + 1] + kPpuLineOrigin;
        if (copy) {
            std::memcpy(dst + a, src + a, (size_t)(b - a) * sizeof(uint16_t));
        } else {
            for (int i = a; i < b; i++)
                if (src[i] > dst[i]) dst[i] = src[i];
        }
    }
}

constexpr uint16_t kMode23Bg1High = 0xC000, kMode23Bg1Low = 0x4000;
constexpr uint16_t kMode23Bg2High = 0x8100, kMode23Bg2Low = 0x1100;

// After a BG layer drew into its capture line (dormant capture planes): the rectangle's columns
// go into the plane's row as 0xFFRRGGBB (0 where empty), and the line is merged into the screen
// line by depth, except inside the rectangle when its flag bit 0 asks to keep the pixels out.
static void finish_capture(Ppu* ppu, int line, int screen, int layer, const uint16_t* buf) {
    if (layer < 0 || layer > 3 || buf != ppu->capture_lines[layer]) return;
    const PpuCaptureRect& rc = ppu->capture_rects[layer];
    uint32_t pitch = ppu->capture_pitch[layer];
    uint32_t* plane = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ppu->capture_planes[layer]) +
                                                  (size_t)(line - 1) * pitch);
    int cols = (int)pitch / 4;
    int pm = (cols - 256) / 2;
    const uint8_t* S = ppu_table_s(ppu);
    for (int x = rc.x0; x < rc.x1; x++) {
        if (x + pm < 0 || x + pm >= cols || x < -kPpuLineOrigin || x >= kPpuLineEntries - kPpuLineOrigin) continue;
        uint16_t e = buf[x + kPpuLineOrigin];
        if (e == kPpuBackdropEntry) {
            plane[x + pm] = 0;
            continue;
        }
        uint16_t c = ppu->cgram[e & 0xFF];
        plane[x + pm] = 0xFF000000u | ((uint32_t)S[c & 31] << 16) | ((uint32_t)S[(c >> 5) & 31] << 8) | S[(c >> 10) & 31];
    }
    uint16_t* dst = screen ? ppu->sub_line : ppu->main_line;
    for (int i = 0; i < kPpuLineEntries; i++) {
        int x = i - kPpuLineOrigin;
        if ((rc.flags & 1) && x >= rc.x0 && x < rc.x1) continue;
        if (buf[i] > dst[i]) dst[i] = buf[i];
    }
}

void ppu_draw_layers_by_mode(Ppu* ppu, int line, int screen) {
    if (!ppu) return;
    const PpuRegs& r = ppu->regs;
    int mode = r.bgmode & 7;
    if (mode <= 3 && ppu->obj_line_drawn) ppu_merge_obj_layer(ppu, line, screen, true);
    switch (mode) {
    case 0:
    case 1: {
        static const uint16_t kBases[2][4][2] = {
            {{0xC000, 0x8000}, {0xB120, 0x7120}, {0x3240, 0x1240}, {0x3160, 0x1160}},
            {{0xC000, 0x8000}, {0xB100, 0x7100}, {0x3200, 0x1200}, {0, 0}},
        };
        int layers = mode == 0 ? 4 : 3;
        for (int l = 0; l < layers; l++) {
            uint16_t high = kBases[mode][l][0], low = kBases[mode][l][1];
            if (mode == 1 && l == 2 && (r.bgmode & 8)) high = 0xF200;   // BG3 in front of everything
            uint16_t* buf = ppu_layer_line_buffer(ppu, line, screen, l);
            if (mode == 1 && l < 2) ppu_draw_bg_layer_4bpp(ppu, buf, line, screen, l, high, low, ppu_mosaic_on(ppu, l));
            else ppu_draw_bg_layer(ppu, buf, line, screen, l, high, low, ppu_mosaic_on(ppu, l));
            finish_capture(ppu, line, screen, l, buf);
        }
        break;
    }
    // Modes 2 and 3 interleave differently from modes 0 and 1: OBJ 3, BG1 high, OBJ 2,
    // BG2 high, OBJ 1, BG1 low, OBJ 0, BG2 low. Against OBJ depths 14, 10, 6 and 2 that needs
    // BG2 high below 10 and BG1 low below 6, so these two modes have bases of their own.
    case 2:
        ppu_draw_bg_mode2(ppu, line, screen, 0, kMode23Bg1High, kMode23Bg1Low);
        ppu_draw_bg_mode2(ppu, line, screen, 1, kMode23Bg2High, kMode23Bg2Low);
        break;
    case 3: {
        ppu_draw_bg_8bpp(ppu, line, screen, 0, kMode23Bg1High, kMode23Bg1Low);
        uint16_t* dst = screen ? ppu->sub_line : ppu->main_line;
        const bool mosaic = ppu_mosaic_on(ppu, 1);
        if (r.bgmode & 0x20)
            ppu_draw_bg_16x16(ppu, dst, line, screen, 1, 4, kMode23Bg2High, kMode23Bg2Low, mosaic);
        else if (mosaic)
            ppu_draw_bg_mosaic_4bpp(ppu, dst, line, screen, 1, kMode23Bg2High, kMode23Bg2Low);
        else
            ppu_draw_bg_8x8_4bpp(ppu, dst, line, screen, 1, kMode23Bg2High, kMode23Bg2Low);
        break;
    }
    default:
        // Modes 4-7 go to the per-pixel renderer; this branch is kept for completeness.
        ppu_draw_bg_mode7(ppu, screen ? ppu->sub_line : ppu->main_line, line, screen, 0x5000);
        if (ppu->obj_line_drawn) ppu_merge_obj_layer(ppu, line, screen, false);
        break;
    }
}

// The host pixels of all 256 CGRAM indices without colour math, remade for the entries whose
// colour changed (or all of them when the brightness did). A palette is usually set once and
// then read by every line, so a line converts each of its pixels with one lookup.
static const uint32_t* host_colours(Ppu* ppu) {
    PpuHostColours& hc = ppu->host_colours;
    const uint8_t* S = ppu_table_s(ppu);
    auto convert = [S](uint16_t c) {
        return ((uint32_t)S[c & 31] << 16) | ((uint32_t)S[(c >> 5) & 31] << 8) | S[(c >> 10) & 31];
    };
    if (!hc.valid || hc.level != ppu->color_table_level) {
        for (int i = 0; i < 256; i++) hc.pixel[i] = convert(ppu->cgram[i]);
        std::memcpy(hc.cgram, ppu->cgram, sizeof hc.cgram);
        hc.level = ppu->color_table_level;
        hc.valid = 1;
    } else if (std::memcmp(hc.cgram, ppu->cgram, sizeof hc.cgram) != 0) {
        for (int i = 0; i < 256; i++) {
            if (hc.cgram[i] == ppu->cgram[i]) continue;
            hc.cgram[i] = ppu->cgram[i];
            hc.pixel[i] = convert(ppu->cgram[i]);
        }
    }
    return hc.pixel;
}

static inline uint32_t entry_color(const Ppu* ppu, uint16_t e, int x) {
    uint32_t layer = (e >> 8) & 15;
    if ((layer == 4 || layer == 6) && ppu->overlay_sprites) {
        uint16_t oc = ppu->overlay_color_line[x + kPpuLineOrigin];
        if (oc & 0x8000) return oc;
    }
    return ppu->cgram[e & 0xFF];
}

namespace {

struct MathSpan {
    const uint8_t* S;
    const uint8_t* H;
    uint32_t math_bits;
    uint16_t fixed;
    bool half, subtract, use_sub;
    uint32_t M;
};

// One span with colour math allowed. Which layer is in front, and whether the sub screen shows
// a pixel, change too often from pixel to pixel to branch on: the second colour, the halving
// table and the math itself are chosen with masks. A pixel without math adds a second colour
// of zero through table S, which leaves it unchanged.
template <bool Overlay, bool Subtract>
void compose_math(const Ppu* ppu, const MathSpan& m, const uint16_t* main, const uint16_t* sub, uint32_t* out,
                  int x0, int x1) {
    const uint16_t* cgram = ppu->cgram;
    const uint32_t use_sub = m.use_sub ? ~0u : 0u;
    const uint32_t half = m.half ? ~0u : 0u;
    for (int x = x0; x < x1; x++) {
        uint16_t e = main[x];
        uint32_t J = (e >> 8) & 15;
        uint32_t c = Overlay ? entry_color(ppu, e, x) : cgram[e & 0xFF];
        uint16_t se = sub[x];
        uint32_t sub_pixel = use_sub & (0u - (uint32_t)((se & 0xFF) != 0));
        uint32_t subc = Overlay ? entry_color(ppu, se, x) : cgram[se & 0xFF];
        uint32_t math = 0u - ((m.math_bits >> J) & 1u);
        // Second colour: the sub screen where it shows a pixel, else the fixed colour; a sub
        // screen that shows its backdrop is never halved.
        uint32_t sc = ((subc & sub_pixel) | (m.fixed & ~sub_pixel)) & math;
        const uint8_t* T = m.S + (63u & math & half & (sub_pixel | ~use_sub));
        int cr = (int)(c & m.M), cg = (int)((c >> 5) & m.M), cb = (int)((c >> 10) & m.M);
        if (Subtract) {
            cr = std::max(0, cr - (int)(sc & 31));
            cg = std::max(0, cg - (int)((sc >> 5) & 31));
            cb = std::max(0, cb - (int)((sc >> 10) & 31));
        } else {
            cr += (int)(sc & 31);
            cg += (int)((sc >> 5) & 31);
            cb += (int)((sc >> 10) & 31);
        }
        out[x] = ((uint32_t)T[cr] << 16) | ((uint32_t)T[cg] << 8) | T[cb];
    }
}

}  // namespace

void ppu_render_line_layered(Ppu* ppu, int line) {
    if (!ppu || line < 1 || line > 224 || !ppu->frame_buffer) return;
    const PpuRegs& r = ppu->regs;
    const int margin = ppu->margin;
    const int width = 2 * margin + 256;
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ppu->frame_buffer) +
                                                (size_t)(line - 1) * ppu->pitch);
    for (int n = 0; n < 5; n++)
        if (ppu->capture_planes[n] && ppu->capture_pitch[n])
            std::memset(reinterpret_cast<uint8_t*>(ppu->capture_planes[n]) + (size_t)(line - 1) * ppu->capture_pitch[n], 0,
                        ppu->capture_pitch[n]);
    if (r.inidisp & 0x80) {
        std::memset(row, 0, (size_t)width * 4);
        return;
    }
    ppu_clear_line_buffer(ppu, ppu->main_line);
    ppu_draw_layers_by_mode(ppu, line, 0);
    bool widescreen = ppu->extra_left || ppu->extra_right;
    if (ppu->fill_callback && widescreen) ppu->fill_callback(ppu, line, 0, ppu->fill_context);

    bool sub_drawn = false;
    if (((r.cgwsel >> 4) & 3) != 3 && (r.cgwsel & 2) && (r.cgadsub & 0x3F)) {
        ppu_clear_line_buffer(ppu, ppu->sub_line);
        if (r.ts) {
            ppu_draw_layers_by_mode(ppu, line, 1);
            if (ppu->fill_callback && widescreen) ppu->fill_callback(ppu, line, 1, ppu->fill_context);
            sub_drawn = true;
        }
    }

    PpuWindowSpans sp;
    ppu_window_spans(&sp, ppu, 5, line, ppu->extra_left, ppu->extra_right);
    // Lines under the dormant HUD controls and widescreen rules may use the whole margin.
    if ((ppu->margin > ppu->extra_left || ppu->margin > ppu->extra_right) &&
        ppu_line_full_margin(ppu, line, sp.count > 1 || sp.inside))
        ppu_window_spans(&sp, ppu, 5, line, ppu->margin, ppu->margin);

    const uint8_t* S = ppu_table_s(ppu);
    const uint8_t* H = ppu_table_h(ppu);
    const uint16_t fixed = r.coldata;
    const bool half = r.cgadsub & 0x40;
    const bool subtract = r.cgadsub & 0x80;
    const bool use_sub = r.cgwsel & 2;
    const bool something = fixed != 0 || half || sub_drawn;
    const int clip = (r.cgwsel >> 6) & 3, prevent = (r.cgwsel >> 4) & 3;
    const uint32_t math_bits = r.cgadsub & 0x3Fu;   // by layer code; codes 6 and up never

    // Columns outside the composed range are black.
    int lo = std::max(sp.bounds[0] + margin, 0), hi = std::min(sp.bounds[sp.count] + margin, width);
    if (lo > 0) std::memset(row, 0, (size_t)lo * 4);
    if (hi < width) std::memset(row + hi, 0, (size_t)(width - hi) * 4);

    const uint32_t* pixels = nullptr;   // the converted palette, once a span needs it
    for (int k = 0; k < sp.count; k++) {
        bool inside = (sp.inside >> k) & 1;
        bool black = clip == 3 || (clip == 1 && !inside) || (clip == 2 && inside);
        bool allowed = prevent == 0 || (prevent == 1 && inside) || (prevent == 2 && !inside);
        const uint32_t M = black ? 0 : 31;
        int x0 = std::max<int>(sp.bounds[k], -margin), x1 = std::min<int>(sp.bounds[k + 1], 256 + margin);
        uint32_t* out = row + margin;
        const uint16_t* main = ppu->main_line + kPpuLineOrigin;
        const uint16_t* sub = ppu->sub_line + kPpuLineOrigin;
        const bool math_span = allowed && something;
        if (!math_span && !ppu->overlay_sprites) {
            // No colour math in this span: the converted palette, or black (each component
            // through S[0]) where the span is clipped.
            if (black) {
                const uint32_t dark = ((uint32_t)S[0] << 16) | ((uint32_t)S[0] << 8) | S[0];
                for (int x = x0; x < x1; x++) out[x] = dark;
                continue;
            }
            if (!pixels) pixels = host_colours(ppu);
            int x = x0;
            for (; x + 4 <= x1; x += 4) {
                out[x] = pixels[main[x] & 0xFF];
                out[x + 1] = pixels[main[x + 1] & 0xFF];
                out[x + 2] = pixels[main[x + 2] & 0xFF];
                out[x + 3] = pixels[main[x + 3] & 0xFF];
            }
            for (; x < x1; x++) out[x] = pixels[main[x] & 0xFF];
            continue;
        }
        MathSpan ms{S, H, math_span ? math_bits : 0u, fixed, half, subtract, use_sub, M};
        if (ppu->overlay_sprites) {
            if (subtract) compose_math<true, true>(ppu, ms, main, sub, out, x0, x1);
            else compose_math<true, false>(ppu, ms, main, sub, out, x0, x1);
        } else {
            if (subtract) compose_math<false, true>(ppu, ms, main, sub, out, x0, x1);
            else compose_math<false, false>(ppu, ms, main, sub, out, x0, x1);
        }
    }

    if (ppu->capture_planes[4] && ppu->capture_pitch[4]) {
        // OBJ capture plane (dormant): the captured OBJ pixels as 0xFFRRGGBB.
        uint32_t* plane = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ppu->capture_planes[4]) +
                                                      (size_t)(line - 1) * ppu->capture_pitch[4]);
        int pm = ((int)ppu->capture_pitch[4] / 4 - 256) / 2;
        const PpuCaptureRect& cr = ppu->capture_rects[4];
        for (int x = cr.x0; x < cr.x1; x++) {
            if (x + pm < 0 || x + pm >= (int)ppu->capture_pitch[4] / 4 || x < -kPpuLineOrigin || x >= 528) continue;
            uint16_t e = ppu->capture_lines[4][x + kPpuLineOrigin];
            if (e == kPpuBackdropEntry || !(e & 0xFF)) continue;
            uint16_t c = ppu->cgram[e & 0xFF];
            plane[x + pm] = 0xFF000000u | ((uint32_t)S[c & 31] << 16) | ((uint32_t)S[(c >> 5) & 31] << 8) | S[(c >> 10) & 31];
        }
    }
}

void ppu_run_line(Ppu* ppu, int line) {
    if (!ppu || line < 0 || line > 224) return;
    ppu_journal_note_line(ppu, ppu_frame_counter(), (int16_t)(line + 1));
    ppu_obj_prepass(ppu, line);
    if (line == 0) {
        int size = (ppu->regs.mosaic >> 4) + 1;
        if (size != ppu->mosaic_table_size) ppu_build_mosaic_table(ppu, size);
        ppu->mosaic_start_line = 1;
        ppu->obj_time_over = 0;
        ppu->obj_range_over = 0;
        ppu->interlace_field ^= 1;
        return;
    }
    int b = ppu->regs.inidisp & 15;
    if (b != ppu->color_table_level) ppu_build_color_tables(ppu, b);
    ppu_clear_line_buffer(ppu, ppu->obj_line);
    if (ppu->capture_planes[4] && ppu->capture_pitch[4]) ppu_clear_line_buffer(ppu, ppu->capture_lines[4]);
    bool found = ppu_render_obj_line(ppu, line - 1);
    ppu->obj_line_drawn = !(ppu->regs.inidisp & 0x80) && found;
    // What follows only draws: the tables are caches rebuilt when they differ, and the
    // renderers write the frame buffer and nothing the machine reads.
    if (ppu->picture_off) return;
    if (ppu->mosaic_table_size == 0) ppu_build_mosaic_table(ppu, (ppu->regs.mosaic >> 4) + 1);
    if ((ppu->render_flags & kPpuRenderLayered) && (ppu->regs.bgmode & 7) <= 3)
        ppu_render_line_layered(ppu, line);
    else
        ppu_render_line_per_pixel(ppu, line);
    if (ppu->hd_target.pixels) ppu_draw_hd_mode7_line(ppu, line);
}
