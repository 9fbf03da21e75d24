// Overlay drawing: the font table against its text form, the clipped primitives against the
// pixel sets their rectangles and discs define, text against pictures painted from the font
// file, and the blits against the nearest-neighbour and blend rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/font_pictures.h"
#include "services/overlay.h"
#include "services/overlay_font.h"

namespace {

constexpr uint32_t kBack = 0xFF000010u, kInk = 0xFFABCDEFu;

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int width, int height, uint32_t fill = kBack) : w(width), h(height), px(size_t(width) * height, fill) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// First mismatching pixel, or "" when the pictures are equal.
std::string first_difference(const Canvas& got, const std::vector<uint32_t>& want) {
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x)
            if (got.at(x, y) != want[size_t(y) * got.w + x]) {
                char text[96];
                snprintf(text, sizeof text, "(%d,%d) got %08x want %08x", x, y, got.at(x, y), want[size_t(y) * got.w + x]);
                return text;
            }
    return "";
}

bool in_rect(int px, int py, int x, int y, int w, int h) { return px >= x && px < x + w && py >= y && py < y + h; }

}  // namespace

TEST(OverlayFont, TableMatchesTheFontFile) {
    FontFile font = font_file_read();
    for (int c = 32; c <= 126; ++c) {
        ASSERT_TRUE(font.present[c]) << c;
        for (int r = 0; r < 8; ++r) EXPECT_EQ(kOverlayFont[c - 32][r], font.rows[c][r]) << "code " << c << " row " << r;
    }
    // Outside the table every code is the question mark.
    EXPECT_EQ(overlay_glyph(31), overlay_glyph('?'));
    EXPECT_EQ(overlay_glyph(127), overlay_glyph('?'));
    EXPECT_EQ(overlay_glyph(200), overlay_glyph('?'));
}

TEST(OverlayDraw, RectanglesClipAtEveryEdge) {
    struct Case {
        int x, y, w, h;
    };
    // A 20 x 12 canvas; rectangles across each edge and corner, wholly outside, and empty.
    const Case cases[] = {{-5, -5, 10, 10}, {15, -3, 10, 6}, {-4, 8, 8, 10}, {17, 9, 10, 10}, {3, 2, 5, 4},
                          {-30, 0, 10, 5},  {0, 12, 4, 4},   {0, 0, 20, 12}, {4, 4, 0, 3},     {4, 4, -2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        Canvas fill(20, 12), outline(20, 12);
        overlay_fill_rect(fill.px.data(), 20, 12, c.x, c.y, c.w, c.h, kInk);
        overlay_outline_rect(outline.px.data(), 20, 12, c.x, c.y, c.w, c.h, kInk);
        std::vector<uint32_t> want_fill(240, kBack), want_outline(240, kBack);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                if (in_rect(x, y, c.x, c.y, c.w, c.h)) want_fill[y * 20 + x] = kInk;
                bool edge = in_rect(x, y, c.x, c.y, c.w, 1) || in_rect(x, y, c.x, c.y + c.h - 1, c.w, 1) ||
                            in_rect(x, y, c.x, c.y, 1, c.h) || in_rect(x, y, c.x + c.w - 1, c.y, 1, c.h);
                if (edge) want_outline[y * 20 + x] = kInk;
            }
        EXPECT_EQ(first_difference(fill, want_fill), "");
        EXPECT_EQ(first_difference(outline, want_outline), "");
    }
    // The corner case of the rule: only the 5 x 5 pixels inside are filled.
    Canvas corner(20, 12);
    overlay_fill_rect(corner.px.data(), 20, 12, -5, -5, 10, 10, kInk);
    int count = 0;
    for (uint32_t p : corner.px) count += p == kInk;
    EXPECT_EQ(count, 25);
}

TEST(OverlayDraw, DiscsAreThePixelsWithinTheRadius) {
    struct Case {
        int cx, cy, r;
    };
    const Case cases[] = {{5, 5, 0}, {5, 5, 3}, {0, 0, 4}, {15, 11, 6}, {9, 6, 9}, {-20, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " r" << c.r);
        Canvas got(16, 12);
        overlay_fill_disc(got.px.data(), 16, 12, c.cx, c.cy, c.r, kInk);
        std::vector<uint32_t> want(16 * 12, kBack);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                if ((x - c.cx) * (x - c.cx) + (y - c.cy) * (y - c.cy) <= c.r * c.r) want[y * 16 + x] = kInk;
        EXPECT_EQ(first_difference(got, want), "");
    }
    Canvas dot(16, 12);
    overlay_fill_disc(dot.px.data(), 16, 12, 7, 4, 0, kInk);
    int count = 0;
    for (uint32_t p : dot.px) count += p == kInk;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(dot.at(7, 4), kInk);
}

TEST(OverlayDraw, TextIsTheFontFilesGlyphs) {
    const FontFile font = font_file_read();
    struct Case {
        const char* text;
        int x, y, scale;
        bool full_set;   // the display's font (lower case of its own) instead of the panel's
    };
    const Case cases[] = {
        {"ab%", 3, 2, 1, false},          // a and b as A and B
        {"AB%", 3, 2, 1, false},          // ... the same picture
        {"Slot 3 [ok]~", 1, 1, 1, false}, // brackets and tilde are past Z: question marks
        {"Slot 3 [ok]~", 1, 1, 1, true},  // the display draws them, and its own lower case
        {"\xC3\xA9\x7F", 0, 0, 1, true},  // bytes above 126: question marks
        {"Z9", -5, -3, 2, false},         // clipped at the top left, scale 2
        {"WIDE TEXT", 60, 20, 2, false},  // clipped at the right and bottom
        {"q", 90, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Canvas got(96, 30);
        if (c.full_set) overlay_draw_text_ascii(got.px.data(), 96, 30, c.x, c.y, c.text, kInk, c.scale);
        else overlay_draw_text(got.px.data(), 96, 30, c.x, c.y, c.text, kInk, c.scale);
        std::vector<uint32_t> want(96 * 30, kBack);
        font_paint(want, 96, 30, c.x, c.y, c.text, kInk, c.scale, c.full_set, font);
        EXPECT_EQ(first_difference(got, want), "");
    }
    // The lower-case rule, seen directly: the panel's "a" is the file's A, the display's is a.
    Canvas lower(8, 8), upper(8, 8), own(8, 8);
    overlay_draw_text(lower.px.data(), 8, 8, 0, 0, "a", kInk, 1);
    overlay_draw_text(upper.px.data(), 8, 8, 0, 0, "A", kInk, 1);
    overlay_draw_text_ascii(own.px.data(), 8, 8, 0, 0, "a", kInk, 1);
    EXPECT_EQ(lower.px, upper.px);
    EXPECT_NE(own.px, upper.px);
    // A null text draws nothing.
    Canvas none(8, 8);
    overlay_draw_text(none.px.data(), 8, 8, 0, 0, nullptr, kInk, 1);
    EXPECT_EQ(none.px, std::vector<uint32_t>(64, kBack));
}

TEST(OverlayDraw, ButtonGlyphIsARingWithItsLetter) {
    const FontFile font = font_file_read();
    Canvas got(24, 24);
    overlay_draw_button(got.px.data(), 24, 24, 2, 1, 'x', kInk);
    std::vector<uint32_t> want(24 * 24, kBack);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            int d = (x - 11) * (x - 11) + (y - 10) * (y - 10);
            if (d <= 81) want[y * 24 + x] = d <= 64 ? 0xFF171B25u : kInk;
        }
    font_paint(want, 24, 24, 7, 6, "X", kInk, 1, false, font);
    EXPECT_EQ(first_difference(got, want), "");
}

TEST(OverlayBlit, ScaledBlitMapsNearestAndBlends) {
    // A 3 x 2 source with one pixel of each kind: opaque, half, transparent.
    const uint32_t src[6] = {0xFF112233u, 0x80FF0000u, 0x00FFFFFFu, 0xFF00FF00u, 0x01000000u, 0xFE0000FFu};
    const uint32_t under = 0xFF4080C0u;
    auto blend = [](uint32_t s, uint32_t d) {
        uint32_t a = s >> 24;
        if (a == 0) return d;
        if (a == 255) return s;
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            out |= ((((s >> shift) & 255) * a + ((d >> shift) & 255) * (255 - a)) / 255) << shift;
        return out;
    };
    // The 0x80 red over the blue-ish pixel: each channel rounded down.
    EXPECT_EQ(blend(0x80FF0000u, under), 0xFF9F3F5Fu);
    struct Case {
        int x, y, w, h;
    };
    const Case cases[] = {{0, 0, 3, 2}, {1, 1, 7, 5}, {-4, -2, 9, 6}, {6, 3, 12, 8}, {2, 0, 2, 1}, {0, 0, 10, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        // A pitch wider than the row: the blit must step by the pitch, not the width.
        const int pitch_pixels = 12;
        std::vector<uint32_t> dst(size_t(pitch_pixels) * 7, under);
        overlay_blit_scaled(dst.data(), pitch_pixels * 4, 10, 7, src, 3, 2, c.x, c.y, c.w, c.h);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < pitch_pixels; ++x) {
                uint32_t want = under;
                if (x < 10 && in_rect(x, y, c.x, c.y, c.w, c.h))
                    want = blend(src[(2 * (y - c.y) / c.h) * 3 + 3 * (x - c.x) / c.w], under);
                ASSERT_EQ(dst[size_t(y) * pitch_pixels + x], want) << x << "," << y;
            }
    }
    // Nothing happens for a missing image or an empty size.
    std::vector<uint32_t> dst(16, under);
    overlay_blit_scaled(dst.data(), 16, 4, 4, nullptr, 3, 2, 0, 0, 4, 4);
    overlay_blit_scaled(dst.data(), 16, 4, 4, src, 0, 2, 0, 0, 4, 4);
    overlay_blit_scaled(dst.data(), 16, 4, 4, src, 3, 2, 0, 0, 0, 4);
    overlay_blit_scaled(dst.data(), 0, 4, 4, src, 3, 2, 0, 0, 4, 4);
    EXPECT_EQ(dst, std::vector<uint32_t>(16, under));
}

TEST(OverlayBlit, FitKeepsTheAspectAndCentres) {
    struct Case {
        int dw, dh, sw, sh;
        int x, y, w, h;   // the rectangle the source must cover
    };
    const Case cases[] = {
        {256, 224, 128, 112, 0, 0, 256, 224},   // exactly
        {300, 112, 128, 112, 86, 0, 128, 112},  // pillar-boxed
        {128, 300, 128, 112, 0, 94, 128, 112},  // letter-boxed
        {640, 448, 512, 448, 64, 0, 512, 448},
        {7, 5, 3, 3, 1, 0, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " into " << c.dw << "x" << c.dh);
        std::vector<uint32_t> src(size_t(c.sw) * c.sh, 0xFFFFFFFFu);
        std::vector<uint32_t> dst(size_t(c.dw) * c.dh, 0);
        overlay_blit_fit(dst.data(), c.dw * 4, c.dw, c.dh, src.data(), c.sw, c.sh);
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                ASSERT_EQ(dst[size_t(y) * c.dw + x], in_rect(x, y, c.x, c.y, c.w, c.h) ? 0xFFFFFFFFu : 0u) << x << "," << y;
    }
}

TEST(OverlayBlit, ScaleCopyFillsTheWholeDestinationWithAlpha) {
    // A 4 x 3 source in rows of 5 pixels (pitch 20), alpha values that a blend would change.
    std::vector<uint32_t> src(15);
    for (int i = 0; i < 15; ++i) src[i] = 0x10000000u * (i % 5) + 0x010101u * i;
    const int dw = 9, dh = 7;
    std::vector<uint32_t> dst(size_t(dw) * dh, 0xFFFFFFFFu);
    overlay_scale_copy(dst.data(), dw * 4, dw, dh, src.data(), 20, 4, 3);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) ASSERT_EQ(dst[size_t(y) * dw + x], src[(3 * y / dh) * 5 + 4 * x / dw]) << x << "," << y;

    // Scaling down by whole and by broken factors (the thumbnails of a 256-wide and of a
    // 400-wide frame): column x takes source column width x x / 128, with the alpha set.
    struct Case {
        int sw, sh;
    };
    for (const Case c : {Case{256, 224}, Case{400, 200}, Case{129, 113}}) {
        SCOPED_TRACE(c.sw);
        std::vector<uint32_t> frame(size_t(c.sw) * c.sh);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u) & 0x00FFFFFFu;
        std::vector<uint32_t> thumb(128 * 112);
        overlay_scale_copy(thumb.data(), 128 * 4, 128, 112, frame.data(), c.sw * 4, c.sw, c.sh, 0xFF000000u);
        for (int y = 0; y < 112; ++y)
            for (int x = 0; x < 128; ++x)
                ASSERT_EQ(thumb[size_t(y) * 128 + x], frame[size_t(c.sh * y / 112) * c.sw + c.sw * x / 128] | 0xFF000000u)
                    << x << "," << y;
    }
}
