// Software drawing of overlays and the frozen-guest pump and presenter.
#include "services/overlay.h"

#include "services/rewind.h"
#include "services/state_menu.h"

// Nearest-neighbour ARGB blit, clipped to the destination: alpha 255 copies, 1..254 blends,
// 0 skips.
void overlay_blit_scaled(uint32_t* dst, int pitch, int dw, int dh, const uint32_t* src, int sw, int sh, int x,
                         int y, int w, int h) {
    if (!dst || !src || sw < 1 || sh < 1 || w < 1 || h < 1) return;
    for (int row = 0; row < h; ++row) {
        int ty = y + row;
        if (ty < 0 || ty >= dh) continue;
        uint32_t* line = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<long>(ty) * pitch);
        const uint32_t* source_row = src + static_cast<long>(row * sh / h) * sw;
        for (int col = 0; col < w; ++col) {
            int tx = x + col;
            if (tx < 0 || tx >= dw) continue;
            uint32_t s = source_row[col * sw / w];
            uint32_t a = s >> 24;
            if (a == 0) continue;
            if (a == 255) {
                line[tx] = s;
                continue;
            }
            uint32_t d = line[tx];
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                out |= ((sc * a + dc * (255 - a)) / 255) << shift;
            }
            line[tx] = out;
        }
    }
}

// Feature-off form: no frozen overlay ever opens, so there is nothing to present.
void overlay_present_frozen() {}

namespace {
const OverlaySelftestPad* g_selftest_pad = nullptr;
}

void overlay_set_selftest_pad(const OverlaySelftestPad* pad) { g_selftest_pad = pad; }

// The self-test pad's bookkeeping runs inside the overlays' own pumps, so what it records as
// seen open is what the player would have seen.
void overlay_selftest_pad_pump(unsigned) {
    if (g_selftest_pad && g_selftest_pad->note) g_selftest_pad->note(state_menu_is_open() != 0, rewind_is_open() != 0);
}
void overlay_selftest_pad_release() {
    if (g_selftest_pad && g_selftest_pad->release) g_selftest_pad->release();
}
