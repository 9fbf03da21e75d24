// Software drawing into ARGB canvases (rectangles, discs, 8x8 text, scaled blits) and the
// freezing overlays' shared event pump, frozen-frame presentation and self-test pad.
#include "services/overlay.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "services/overlay_font.h"
#include "services/state_menu.h"
#include "base/log.h"

namespace {

const OverlayHostOps* g_host = nullptr;

uint32_t* row_at(uint32_t* base, int pitch, int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) + static_cast<long>(y) * pitch);
}
const uint32_t* row_at(const uint32_t* base, int pitch, int y) {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(base) + static_cast<long>(y) * pitch);
}

void put(uint32_t* canvas, int width, int height, int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width && y < height) canvas[static_cast<long>(y) * width + x] = colour;
}

// The glyph a byte draws with: the panel font folds lower case and knows only 32 to 90.
const uint8_t* glyph_for(unsigned char c, bool full_set) {
    if (!full_set) {
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c > 'Z') c = '?';
    }
    return overlay_glyph(c);
}

void draw_text(uint32_t* canvas, int width, int height, int x, int y, const char* text, uint32_t colour, int scale,
               bool full_set) {
    if (!canvas || !text || scale < 1) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p, x += 8 * scale) {
        const uint8_t* glyph = glyph_for(*p, full_set);
        for (int row = 0; row < 8; ++row)
            for (int bit = 0; bit < 8; ++bit)
                if (glyph[row] & (1u << bit))
                    overlay_fill_rect(canvas, width, height, x + bit * scale, y + row * scale, scale, scale, colour);
    }
}

uint32_t blend(uint32_t source, uint32_t destination) {
    uint32_t a = source >> 24;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (source >> shift) & 0xFF, d = (destination >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a)) / 255) << shift;
    }
    return out;
}

const char* overlay_name(int overlay) { return overlay == kOverlayBrowser ? "save-state browser" : "rewind filmstrip"; }

// A raw PPM of the frame: the header, then red, green and blue of each pixel.
void dump_frame(int overlay, bool* dumped, const uint32_t* pixels, int pitch, int width, int height) {
    const char* path = g_host->getenv ? g_host->getenv(overlay == kOverlayBrowser ? "OVERLAY_DUMP" : "REWIND_DUMP")
                                      : nullptr;
    if (!path || !dumped || *dumped) return;
    char header[64];
    int header_size = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> bytes(header, header + header_size);
    bytes.reserve(bytes.size() + static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = row_at(pixels, pitch, y);
        for (int x = 0; x < width; ++x)
            bytes.insert(bytes.end(), {static_cast<uint8_t>(row[x] >> 16), static_cast<uint8_t>(row[x] >> 8),
                                       static_cast<uint8_t>(row[x])});
    }
    // A file that cannot be written is tried again on the next pass.
    if (!platform_write_file_atomic(path, bytes.data(), bytes.size())) return;
    *dumped = true;
    log_info("overlay", "[overlay_dump] wrote %s (%dx%d, %s)\n", path, width, height, overlay_name(overlay));
}

}  // namespace

const uint8_t* overlay_glyph(int code) {
    if (code < kOverlayFontFirst || code > kOverlayFontLast) code = '?';
    return kOverlayFont[code - kOverlayFontFirst];
}

void overlay_fill_rect(uint32_t* canvas, int width, int height, int x, int y, int w, int h, uint32_t colour) {
    if (!canvas) return;
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    long x1 = static_cast<long>(x) + w, y1 = static_cast<long>(y) + h;
    if (x1 > width) x1 = width;
    if (y1 > height) y1 = height;
    for (long row = y0; row < y1; ++row)
        for (long col = x0; col < x1; ++col) canvas[row * width + col] = colour;
}

void overlay_outline_rect(uint32_t* canvas, int width, int height, int x, int y, int w, int h, uint32_t colour) {
    overlay_fill_rect(canvas, width, height, x, y, w, 1, colour);
    overlay_fill_rect(canvas, width, height, x, y + h - 1, w, 1, colour);
    overlay_fill_rect(canvas, width, height, x, y, 1, h, colour);
    overlay_fill_rect(canvas, width, height, x + w - 1, y, 1, h, colour);
}

void overlay_fill_disc(uint32_t* canvas, int width, int height, int cx, int cy, int r, uint32_t colour) {
    if (!canvas || r < 0) return;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r) put(canvas, width, height, cx + dx, cy + dy, colour);
}

void overlay_draw_text(uint32_t* canvas, int width, int height, int x, int y, const char* text, uint32_t colour,
                       int scale) {
    draw_text(canvas, width, height, x, y, text, colour, scale, false);
}

void overlay_draw_text_ascii(uint32_t* canvas, int width, int height, int x, int y, const char* text,
                             uint32_t colour, int scale) {
    draw_text(canvas, width, height, x, y, text, colour, scale, true);
}

void overlay_draw_button(uint32_t* canvas, int width, int height, int x, int y, char letter, uint32_t colour) {
    overlay_fill_disc(canvas, width, height, x + 9, y + 9, 9, colour);
    overlay_fill_disc(canvas, width, height, x + 9, y + 9, 8, 0xFF171B25u);
    const char text[2] = {letter, 0};
    overlay_draw_text(canvas, width, height, x + 5, y + 5, text, colour, 1);
}

void overlay_blit_scaled(uint32_t* dst, int pitch, int dw, int dh, const uint32_t* src, int sw, int sh, int x, int y,
                         int w, int h) {
    if (!dst || !src || pitch <= 0 || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || w <= 0) return;
    for (int i = 0; i < h; ++i) {
        long ty = static_cast<long>(y) + i;
        if (ty < 0 || ty >= dh) continue;
        uint32_t* line = row_at(dst, pitch, static_cast<int>(ty));
        const uint32_t* source_row = src + static_cast<long>(static_cast<int64_t>(sh) * i / h) * sw;
        for (int k = 0; k < w; ++k) {
            long tx = static_cast<long>(x) + k;
            if (tx < 0 || tx >= dw) continue;
            uint32_t s = source_row[static_cast<int64_t>(sw) * k / w];
            uint32_t a = s >> 24;
            if (a == 0) continue;
            line[tx] = a == 0xFF ? s : blend(s, line[tx]);
        }
    }
}

void overlay_blit_fit(uint32_t* dst, int pitch, int dw, int dh, const uint32_t* src, int sw, int sh) {
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    int64_t w = static_cast<int64_t>(dw) * sh < static_cast<int64_t>(dh) * sw ? dw : static_cast<int64_t>(dh) * sw / sh;
    int64_t h = static_cast<int64_t>(sh) * w / sw;
    if (h > dh) {
        h = dh;
        w = static_cast<int64_t>(dh) * sw / sh;
    }
    overlay_blit_scaled(dst, pitch, dw, dh, src, sw, sh, static_cast<int>((dw - w) / 2), static_cast<int>((dh - h) / 2),
                        static_cast<int>(w), static_cast<int>(h));
}

void overlay_scale_copy(uint32_t* dst, int pitch, int dw, int dh, const uint32_t* src, int source_pitch, int sw,
                        int sh, uint32_t set_bits) {
    if (!dst || !src || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // Column k takes source column sw * k / dw, stepped without a divide per pixel: the
    // column advances by sw / dw and the remainder by sw % dw, carrying at dw.
    const int column_step = sw / dw, remainder_step = sw % dw;
    for (int i = 0; i < dh; ++i) {
        uint32_t* line = row_at(dst, pitch, i);
        const uint32_t* source_row = row_at(src, source_pitch, static_cast<int>(static_cast<int64_t>(sh) * i / dh));
        if (remainder_step == 0) {
            // A whole number of source columns per column: column k is source column
            // k * column_step. The thumbnails of a 256-wide picture halve it, in a loop of a
            // fixed step the compiler vectorises.
            if (column_step == 2) {
                for (int k = 0; k < dw; ++k) line[k] = source_row[2 * k] | set_bits;
            } else {
                for (int k = 0; k < dw; ++k) line[k] = source_row[k * column_step] | set_bits;
            }
            continue;
        }
        int column = 0, remainder = 0;
        for (int k = 0; k < dw; ++k) {
            line[k] = source_row[column] | set_bits;
            column += column_step;
            remainder += remainder_step;
            if (remainder >= dw) {
                remainder -= dw;
                ++column;
            }
        }
    }
}

void overlay_set_host(const OverlayHostOps* ops) { g_host = ops; }
const OverlayHostOps* overlay_host() { return g_host; }

int overlay_repeat(OverlayRepeat* repeat, int direction, uint32_t now) {
    if (direction == 0) {
        repeat->direction = 0;
        return 0;
    }
    if (direction != repeat->direction) {
        repeat->direction = direction;
        repeat->next = now + kOverlayRepeatDelayMs;
        return 1;
    }
    if (static_cast<int32_t>(now - repeat->next) < 0) return 0;
    repeat->next = now + kOverlayRepeatRateMs;
    return 2;
}

void overlay_pump_events(bool* running, int overlay, OverlayKeyHandler key_handler, void* context) {
    if (!g_host || !g_host->next_event) return;
    OverlayEvent event{};
    while (g_host->next_event(&event)) {
        switch (event.type) {
        case kOverlayEventQuit:
            if (running) *running = false;
            break;
        case kOverlayEventKeyDown:
            // The keys that play player 1's pad drive the browser's pad handling, and only
            // that: a pad key is not also one of the browser's own keys (Q for the quick slot).
            if (overlay == kOverlayBrowser && event.command >= 1 && event.command <= 12 && g_host->run_command)
                g_host->run_command(event.command, true);
            else if (key_handler)
                key_handler(context, event.key, event.repeat);
            break;
        case kOverlayEventKeyUp:
            // A key held when the overlay opened still lets its command go.
            if (event.command && g_host->run_command) g_host->run_command(event.command, false);
            break;
        default:
            break;
        }
    }
}

namespace {

// The badge line and toasts over the open browser: inside the header's gap of the panel as
// overlay_blit_fit placed it, at half their size against the panel, so they cover neither
// the title nor the cards.
void compose_in_header_gap(uint32_t* out, int pitch, int out_w, int out_h, int panel_w, int panel_h) {
    if (panel_w <= 0 || panel_h <= 0) return;
    int64_t w = static_cast<int64_t>(out_w) * panel_h < static_cast<int64_t>(out_h) * panel_w
                    ? out_w
                    : static_cast<int64_t>(out_h) * panel_w / panel_h;
    const int left = static_cast<int>((out_w - w) / 2);
    const int top = static_cast<int>((out_h - static_cast<int64_t>(panel_h) * w / panel_w) / 2);
    const int x = left + static_cast<int>(kStateMenuHeaderGapX * w / panel_w);
    const int gap_w = static_cast<int>(kStateMenuHeaderGapWidth * w / panel_w);
    const int gap_h = static_cast<int>(kStateMenuHeaderHeight * w / panel_w);
    if (gap_w <= 0 || gap_h <= 0 || x < 0 || top < 0) return;
    const int divisor = std::max(1, static_cast<int>((2 * panel_w + w / 2) / w));
    g_host->compose(row_at(out, pitch, top) + x, pitch, gap_w, gap_h, divisor);
}

}  // namespace

void overlay_present_frozen(int overlay, const uint32_t* image, int image_w, int image_h, bool* dumped) {
    if (!g_host || !g_host->begin_frame) return;
    if (!image) overlay = 0;
    int frame_w = 0, frame_h = 0;
    const uint32_t* frame = g_host->last_picture ? g_host->last_picture(&frame_w, &frame_h) : nullptr;
    if (!frame || frame_w <= 0 || frame_h <= 0) {
        frame = nullptr;
        frame_w = 256;
        frame_h = 224;
        if (g_host->output_size) g_host->output_size(&frame_w, &frame_h);
    }
    int out_w = frame_w * 2, out_h = frame_h * 2;
    uint32_t* out = nullptr;
    int pitch = 0;
    g_host->begin_frame(out_w, out_h, &out, &pitch);
    if (out) {
        if (frame) {
            overlay_scale_copy(out, pitch, out_w, out_h, frame, frame_w * 4, frame_w, frame_h);
        } else {
            for (int y = 0; y < out_h; ++y)
                for (int x = 0; x < out_w; ++x) row_at(out, pitch, y)[x] = 0;
        }
        if (overlay == kOverlayBrowser) {
            overlay_blit_fit(out, pitch, out_w, out_h, image, image_w, image_h);
        } else if (overlay == kOverlayFilmstrip) {
            int strip_h = frame_h < 176 ? out_h / 3 : 176;
            overlay_blit_scaled(out, pitch, out_w, out_h, image, image_w, image_h, 0, out_h - strip_h, out_w, strip_h);
        }
        if (g_host->compose && overlay == kOverlayBrowser) compose_in_header_gap(out, pitch, out_w, out_h, image_w, image_h);
        else if (g_host->compose) g_host->compose(out, pitch, out_w, out_h, out_w < 512 ? 2 : 1);
        if (overlay) dump_frame(overlay, dumped, out, pitch, out_w, out_h);
    }
    if (g_host->end_frame) g_host->end_frame();
}

bool overlay_selftest_pad_pump(unsigned pass, int overlay, bool overlay_open) {
    if (!g_host || !g_host->selftest_under_test || !g_host->selftest_button) return false;
    int under_test = g_host->selftest_under_test();
    if (under_test != kOverlayBrowser && under_test != kOverlayFilmstrip) return false;
    bool browser = under_test == kOverlayBrowser;
    // The freezing overlays hold the guest one at a time: the one under test is open only
    // inside its own pump.
    bool open = under_test == overlay && overlay_open;
    const int move_button = browser ? 12 : 13;   // D-pad down / D-pad left
    switch (pass) {
    case 0:
        // Only the overlay under test counts as opened by its gesture.
        if (open && g_host->selftest_opened) g_host->selftest_opened(under_test);
        break;
    case 2:
        g_host->selftest_button(-1, false);
        break;
    case 6:
        g_host->selftest_button(move_button, true);
        break;
    case 7:
        // Lifted as the pump first sees it held: one pump reads the direction, so the
        // held-direction repeat (a matter of milliseconds) can never add a second step.
        g_host->selftest_button(move_button, false);
        break;
    case 14:
        g_host->selftest_button(0, true);   // the south face button: B, which closes either overlay
        break;
    case 40:
        if (!open) break;
        log_error("overlay", "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
                  browser ? "save-state browser" : "rewind");
        if (g_host->selftest_failed) g_host->selftest_failed();
        return true;
    default:
        break;
    }
    return false;
}

void overlay_selftest_pad_release() {
    if (g_host && g_host->selftest_button) g_host->selftest_button(-1, false);
}
