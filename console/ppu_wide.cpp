// Widescreen extension and the host's drawing set-up: frame buffer, pitch, render flags and
// the widths drawn beyond the console's 256 columns.
#include "console/ppu.h"
#include "console/ppu_internal.h"

#include "runtime/switches.h"

#include <cstdlib>
#include <cstring>

void ppu_begin_drawing(Ppu* ppu, uint32_t* frame_buffer, uint32_t pitch, uint32_t render_flags) {
    static bool mask_read = false;
    if (!mask_read) {
        mask_read = true;
        static EnvSwitch sw{"VELKOR_LAYER_MASK"};
        const char* v = env_switch_value(&sw);
        if (v && *v) g_ppu_layer_mask = (uint8_t)std::strtoul(v, nullptr, 0);
    }
    if (!ppu) return;
    ppu->frame_buffer = frame_buffer;
    ppu->pitch = pitch;
    ppu->render_flags = render_flags;
}

void ppu_set_extra_width(Ppu* ppu, uint16_t n) {
    if (!ppu) return;
    uint16_t w = n > kPpuMaxWidth ? (uint16_t)kPpuMaxWidth : n;
    ppu->extra_left = ppu->extra_right = ppu->margin = w;
    std::memset(&ppu->ext, 0, sizeof ppu->ext);
}

void ppu_set_extra_margin(Ppu* ppu, uint16_t n) {
    if (!ppu) return;
    ppu->margin = n > kPpuMaxWidth ? (uint16_t)kPpuMaxWidth : n;
    ppu->extra_left = ppu->extra_right = 0;
    std::memset(&ppu->ext, 0, sizeof ppu->ext);
}

int ppu_layer_extends(const Ppu* ppu, int layer, int line, int width) {
    if (!ppu || width == 0) return 0;
    if (layer >= 4) return width;   // OBJ and the colour window always extend
    const PpuExtRules& x = ppu->ext;
    uint8_t bit = (uint8_t)(1u << layer);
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

// The wide-BG canvases stay disabled in this program: nothing enables them, so every recorder
// call returns at once and the drawers never ask for off-screen tiles.
bool wide_bg_active(int layer) { return false; }
void wide_bg_record_tilemap_write(uint32_t vram_word_address, uint16_t word) {}
uint16_t wide_bg_fetch_offscreen_tile(int layer, int screen_x, int map_y, int scroll,
                                      uint32_t tilemap_word_address, uint16_t default_word) {
    return default_word;
}
int32_t wide_bg_get_origin(int layer) { return 0; }
int32_t wide_bg_get_offset(int layer) { return 0; }
int32_t wide_bg_get_scroll(int layer) { return 0; }
