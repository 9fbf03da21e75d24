// OBJ evaluation and drawing: once per line into the OBJ line buffer, with the console's
// limits (32 sprites in range, 34 eight-pixel slivers per line) unless the render flags lift
// them, and the widescreen rule that keeps sprites at X 256..255+extra right on the right.
// A sprite whose 9-bit X is 256 is a special case of the console's: at screen X -256 it shows
// nothing, yet its lines count it in range and every one of its slivers is fetched.
#include "console/ppu.h"
#include "console/ppu_internal.h"

#include "base/switches.h"

#include <cstring>

namespace {

// Width and height of the small and the large size, by OBSEL bits 5-7. Settings 6 and 7 are
// the rectangular ones: 16x32 small, and 32x64 or 32x32 large.
struct ObjSize {
    uint8_t w, h;
};
const ObjSize kObjSizes[8][2] = {
    {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
    {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}},
};

inline bool bit_set(const uint8_t* bits, int s) { return (bits[s >> 3] >> (s & 7)) & 1; }

inline ObjSize obj_size(const Ppu* ppu, int s) {
    int high = (ppu->oam[512 + (s >> 2)] >> ((s & 3) * 2 + 1)) & 1;
    return kObjSizes[ppu->regs.obsel >> 5][high];
}

inline bool obj_moving(const Ppu* ppu, int s) { return ppu->obj_moving[s] != 0; }

inline int obj_x9(const Ppu* ppu, int s) {
    return ppu->oam[s * 4] | (((ppu->oam[512 + (s >> 2)] >> ((s & 3) * 2)) & 1) << 8);
}

// A HUD sprite: in an OBJ HUD range, with an OBJ HUD line limit set and its Y below it (or
// from 224 on).
bool hud_sprite(const Ppu* ppu, int s) {
    const PpuHudControls& h = ppu->hud;
    if (!h.obj_hud_line_limit) return false;
    auto in_range = [s](int first, int count) { return count && ((s - first) & 127) < count; };
    if (!in_range(h.obj_hud1_first, h.obj_hud1_count) && !in_range(h.obj_hud2_first, h.obj_hud2_count)) return false;
    int sy = ppu->oam[s * 4 + 1];
    return sy < h.obj_hud_line_limit || sy >= 224;
}

// Under HUD mode, HUD sprites are bounded by the margin instead of the extra widths.
inline int sprite_left_bound(const Ppu* ppu, int s, int left_bound) {
    if (!(ppu->hud.hud_control & 0x80) || !ppu->margin || !hud_sprite(ppu, s)) return left_bound;
    return -(int)ppu->margin;
}

// Remakes the in-range masks when OAM, the size setting or OBJ interlace differ from what they
// were made from. OAM normally changes once a frame (a new table in V-blank), so the lines of
// a frame share one set of masks; comparing the whole table is far cheaper than testing 128
// sprites on every line.
const PpuObjRangeCache& obj_range_masks(Ppu* ppu) {
    PpuObjRangeCache& c = ppu->obj_range;
    const uint8_t size_select = (uint8_t)(ppu->regs.obsel >> 5);
    const uint8_t interlace = (uint8_t)(ppu->regs.setini & 2);
    if (c.valid && c.size_select == size_select && c.interlace == interlace &&
        std::memcmp(c.oam, ppu->oam, sizeof c.oam) == 0)
        return c;
    std::memcpy(c.oam, ppu->oam, sizeof c.oam);
    c.size_select = size_select;
    c.interlace = interlace;
    c.valid = 1;
    std::memset(c.in_range, 0, sizeof c.in_range);
    for (int s = 0; s < 128; s++) {
        const ObjSize size = obj_size(ppu, s);
        const int height = interlace ? size.h / 2 : size.h;
        const int top = ppu->oam[s * 4 + 1];
        const uint64_t bit = 1ull << (s & 63);
        for (int k = 0; k < height; k++) c.in_range[(top + k) & 255][s >> 6] |= bit;
    }
    return c;
}

}  // namespace

bool ppu_obj_edge_clip_switch() {
    static EnvSwitch sw{"VELKOR_WS_OBJ_EDGE_CLIP"};
    // On when unset, empty or not starting with "0".
    const char* v = env_switch_value(&sw);
    return !v || v[0] != '0';
}

int32_t ppu_obj_x(const Ppu* ppu, int oam_word) {
    if (!ppu) return 0;
    int s = (oam_word >> 1) & 127;
    int x9 = obj_x9(ppu, s);
    if (x9 < 256) return x9;
    if (x9 >= 256 + ppu->extra_right) return x9 - 512;
    if (!ppu->obj_keep_right_rule || bit_set(ppu->obj_keep_right, s)) return x9;
    return x9 - 512;
}

int32_t ppu_obj_wrap_adjust(const Ppu* ppu, int oam_word, int y, int32_t x) {
    // The HUD move of the dormant widescreen HUD controls.
    if (!ppu) return x;
    const PpuHudControls& h = ppu->hud;
    int s = (oam_word >> 1) & 127;
    if (!ppu->margin || !hud_sprite(ppu, s)) return x;
    bool hud_mode = h.hud_control & 0x80;
    if (x >= 0 && x < h.hud_split_left) return x - (hud_mode ? ppu->margin : ppu->extra_left);
    if (x >= h.hud_split_right && x < 256) return x + (hud_mode ? ppu->margin : ppu->extra_right);
    (void)y;
    return x;
}

void ppu_obj_prepass(Ppu* ppu, int line) {
    if (!ppu) return;
    int pl = ppu->obj_prepass_line;
    if (pl >= 0 && line >= pl && (line != 0 || pl == 0)) {
        ppu->obj_prepass_line = (int16_t)line;
        return;
    }
    ppu->obj_prepass_line = (int16_t)line;
    for (int s = 0; s < 128; s++) {
        int32_t x = ppu_obj_x(ppu, s * 2);
        int high = (ppu->oam[512 + (s >> 2)] >> ((s & 3) * 2 + 1)) & 1;
        uint32_t key = ((uint32_t)high << 24) | ((uint32_t)ppu->oam[s * 4 + 3] << 16) |
                       ((uint32_t)ppu->oam[s * 4 + 2] << 8) | ppu->oam[s * 4 + 1];
        if (bit_set(ppu->obj_seen, s) && key == ppu->obj_prev_key[s]) {
            int dx = x - ppu->obj_prev_x[s];
            if ((dx >= 1 && dx <= 31) || (dx <= -1 && dx >= -31)) ppu->obj_moving[s] = 4;
            else if (ppu->obj_moving[s]) ppu->obj_moving[s]--;
        } else {
            ppu->obj_moving[s] = 0;
            ppu->obj_seen[s >> 3] |= (uint8_t)(1 << (s & 7));
        }
        ppu->obj_prev_x[s] = (int16_t)x;
        ppu->obj_prev_key[s] = key;
    }
}

bool ppu_merge_overlay_sprites(Ppu* ppu, const PpuOverlaySprite* list, uint64_t count, int y, int first_sprite) {
    if (!ppu || !list) return false;
    bool merged = false;
    for (uint64_t i = 0; i < count; i++) {
        const PpuOverlaySprite& o = list[i];
        if (!o.pixels || !o.order_key || o.priority > 3 || o.depth < 0 || o.stride < o.width) continue;
        if (y < o.y || y >= o.y + o.height) continue;
        const uint16_t* row = o.pixels + (size_t)(y - o.y) * o.stride;
        uint64_t key = ((uint64_t)((o.depth - first_sprite) & 127) << 32) | o.order_key;
        uint16_t entry = (uint16_t)((o.priority << 14) | (o.color_math ? 0x24C0 : 0x2680));
        for (int j = 0; j < o.width; j++) {
            int x = o.x + j;
            if (x < -kPpuLineOrigin || x >= kPpuLineEntries - kPpuLineOrigin) continue;
            uint16_t px = row[j];
            if (!(px & 0x8000)) continue;
            int idx = x + kPpuLineOrigin;
            if (key < ppu->overlay_depth_line[idx]) {
                ppu->overlay_depth_line[idx] = key;
                ppu->obj_line[idx] = entry;
                ppu->overlay_color_line[idx] = px;
                merged = true;
            }
        }
    }
    return merged;
}

bool ppu_render_obj_line(Ppu* ppu, int y) {
    if (!ppu) return false;
    const bool overlay = ppu->overlay_sprites != nullptr;
    if (overlay) {
        std::memset(ppu->overlay_color_line, 0, sizeof ppu->overlay_color_line);
        std::memset(ppu->overlay_depth_line, 0xFF, sizeof ppu->overlay_depth_line);
    }
    const PpuRegs& r = ppu->regs;
    const bool no_limit = ppu->render_flags & kPpuRenderNoSpriteLimit;
    int f = (r.oamaddh & 0x80) ? (r.oamaddl >> 1) & 127 : 0;
    const bool interlace = r.setini & 2;
    const int left_bound = -(int)ppu->extra_left;

    int list[128];
    int32_t list_x[128];   // screen X after the HUD move, as evaluation found it
    bool list_all_slivers[128];   // X = 256: every sliver counts, shown or not
    int n = 0;
    // The sprites in range, in rotation order: f to 127, then 0 to f - 1.
    const uint64_t* in_range = obj_range_masks(ppu).in_range[y & 255];
    bool full = false;
    for (int part = 0; part < 2 && !full; part++) {
        const int lo = part ? 0 : f, hi = part ? f : 128;
        for (int w = lo >> 6; w < 2 && w * 64 < hi && !full; w++) {
            uint64_t bits = in_range[w];
            if (lo > w * 64) bits &= ~0ull << (lo - w * 64);
            if (hi < w * 64 + 64) bits &= (1ull << (hi - w * 64)) - 1;
            for (; bits; bits &= bits - 1) {
                const int s = w * 64 + __builtin_ctzll(bits);
                const ObjSize size = obj_size(ppu, s);
                int32_t x = ppu_obj_x(ppu, s * 2);
                if (ppu->obj_edge_rule && x < 0 && x + size.w <= 0 && x + size.w > left_bound &&
                    !bit_set(ppu->obj_edge_exempt, s) && !(ppu->moving_sprites_exempt && obj_moving(ppu, s)))
                    continue;
                x = ppu_obj_wrap_adjust(ppu, s * 2, y, x);
                const bool at_256 = obj_x9(ppu, s) == 256;
                if (x + size.w > sprite_left_bound(ppu, s, left_bound) || at_256) {
                    if (n == 32 && !no_limit) {
                        ppu->obj_range_over = 1;
                        full = true;
                        break;
                    }
                    list_all_slivers[n] = at_256;
                    list_x[n] = x;
                    list[n++] = s;
                }
            }
        }
    }

    int slivers = 0;
    bool stopped = false;
    const PpuCaptureRect& cap = ppu->capture_rects[4];
    const bool capture_line = ppu->capture_planes[4] && ppu->capture_pitch[4] && y >= cap.y0 && y < cap.y1;
    for (int li = n - 1; li >= 0 && !stopped; li--) {
        int s = list[li];
        const ObjSize size = obj_size(ppu, s);
        int32_t x = list_x[li];
        const uint8_t* o = &ppu->oam[s * 4];
        uint8_t tile = o[2], attr = o[3];
        uint32_t base = (uint32_t)(r.obsel & 7) << 13;
        if (attr & 1) base += (uint32_t)(((r.obsel >> 3) & 3) + 1) << 12;
        int row = (y - o[1]) & 255;
        if (interlace) row = row * 2 + (1 - (ppu->interlace_field & 1));
        // Vertical flip mirrors the row within the sprite's width: a square sprite is turned
        // upside down, a rectangular one (twice as tall as wide) has each square half flipped
        // in its place.
        if (attr & 0x80) row ^= size.w - 1;
        int pal = (attr >> 1) & 7;
        bool hflip = attr & 0x40;
        uint16_t entry = (uint16_t)(((attr >> 4) & 3) << 14 | 0x2000 | ((pal >= 4 ? 4 : 6) << 8) | 0x80 | (pal << 4));
        bool clip = ppu->obj_edge_rule && ppu_obj_edge_clip_switch() && !bit_set(ppu->obj_edge_exempt, s) &&
                    !(ppu->moving_sprites_exempt && obj_moving(ppu, s));
        bool captured = capture_line && ((s - cap.first_sprite) & 127) < cap.sprite_count;
        const int lb = sprite_left_bound(ppu, s, left_bound);
        const int rb = lb == left_bound ? 256 + ppu->extra_right : 256 + ppu->margin;
        int columns = size.w / 8;
        const bool plain = !clip && !captured && !overlay;
        const uint64_t* spread = hflip ? kPpuSpread.flipped : kPpuSpread.normal;
        const uint32_t tile_row = (uint32_t)(tile + (row >> 3) * 16) & 0xF0;
        const uint32_t row_addr = base + (uint32_t)(row & 7);
        const PpuEntries8 entry8 = (PpuEntries8){} + entry;
        const bool all_slivers = list_all_slivers[li];
        for (int c = 0; c < columns; c++) {
            int p = x + c * 8;
            const bool shown = p > lb - 8 && p < rb;
            if (!shown && !all_slivers) continue;
            if (++slivers > 34 && !no_limit) {
                ppu->obj_time_over = 1;
                stopped = true;
                break;
            }
            if (!shown) continue;
            // The row of tiles and the column both wrap inside the sprite's page of 16x16
            // tiles: a sprite at tile $F0 takes its second tile row from $00, not $100.
            int colidx = hflip ? columns - 1 - c : c;
            uint32_t t = tile_row | ((uint32_t)(tile + colidx) & 15);
            uint32_t addr = row_addr + t * 16;
            uint64_t pixels = ppu_spread_planes(spread, ppu->vram[addr & 0x7FFF]) |
                              ppu_spread_planes(spread, ppu->vram[(addr + 8) & 0x7FFF]) << 2;
            if (!pixels) continue;
            if (plain && p >= -kPpuLineOrigin && p + 8 <= kPpuLineEntries - kPpuLineOrigin) {
                // The common sliver: wholly inside the line buffer, nothing but the OBJ line;
                // its opaque pixels replace what is there.
                uint16_t* d = ppu->obj_line + kPpuLineOrigin + p;
                const PpuEntries8 pv = ppu_widen_row(pixels);
                PpuEntries8 old;
                std::memcpy(&old, d, sizeof old);
                const PpuEntries8 keep = (PpuEntries8)(pv == 0);
                const PpuEntries8 res = (keep & old) | (~keep & (entry8 | pv));
                std::memcpy(d, &res, sizeof res);
                continue;
            }
            for (int j = 0; j < 8; j++, pixels >>= 8) {
                int sx = p + j;
                int px = (int)(pixels & 0xFF);
                if (!px || sx < -kPpuLineOrigin || sx >= kPpuLineEntries - kPpuLineOrigin) continue;
                if (clip && sx < 0) continue;
                int idx = sx + kPpuLineOrigin;
                uint16_t e = (uint16_t)(entry | px);
                bool to_line = true;
                if (captured && sx >= cap.x0 && sx < cap.x1) {
                    ppu->capture_lines[4][idx] = e;
                    if (cap.flags & 1) to_line = false;
                }
                if (to_line) {
                    ppu->obj_line[idx] = e;
                    if (overlay) ppu->overlay_depth_line[idx] = (uint64_t)((s - f) & 127) << 32;
                }
            }
        }
    }
    bool merged = overlay && ppu_merge_overlay_sprites(ppu, ppu->overlay_sprites, ppu->overlay_count, y, f);
    return merged || slivers > 0;
}
