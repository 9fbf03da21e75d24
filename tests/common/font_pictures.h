// The overlay font read from its text form in the shared data (not from the program's table),
// and the pictures that text drawn with it must give, for the overlay tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using FontRows = std::array<uint8_t, 8>;

// Code -> rows; codes the file does not hold stay empty (and are flagged in `present`).
struct FontFile {
    std::array<FontRows, 128> rows{};
    std::array<bool, 128> present{};
};

inline FontFile font_file_read() {
    FontFile font;
    std::ifstream in(std::string(KESTRAVA_SHARED_DIR) + "/data/font8x8_basic.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string code;
        fields >> code;
        int c = static_cast<int>(std::strtol(code.c_str(), nullptr, 16));
        if (c < 0 || c >= 128) continue;
        for (int r = 0; r < 8; ++r) {
            std::string byte;
            fields >> byte;
            font.rows[c][r] = static_cast<uint8_t>(std::strtol(byte.c_str(), nullptr, 16));
        }
        font.present[c] = true;
    }
    return font;
}

// The code whose glyph a byte is drawn with: the panel font folds a-z to A-Z and knows 32 to
// 90 only; the on-screen display knows 32 to 126. Everything else is '?'.
inline int font_code_for(unsigned char c, bool full_set) {
    if (!full_set && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    int last = full_set ? 126 : 90;
    return c >= 32 && c <= last ? c : '?';
}

// Paints `text` into a packed canvas the way the rule says it must look: each set bit of each
// glyph row as a scale x scale block, characters 8 x scale apart, clipped to the canvas.
inline void font_paint(std::vector<uint32_t>& canvas, int width, int height, int x, int y, const std::string& text,
                       uint32_t colour, int scale, bool full_set, const FontFile& font) {
    for (size_t i = 0; i < text.size(); ++i) {
        const FontRows& g = font.rows[font_code_for(static_cast<unsigned char>(text[i]), full_set)];
        int gx = x + static_cast<int>(i) * 8 * scale;
        for (int r = 0; r < 8; ++r)
            for (int b = 0; b < 8; ++b) {
                if (!(g[r] >> b & 1)) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        int px = gx + b * scale + dx, py = y + r * scale + dy;
                        if (px >= 0 && py >= 0 && px < width && py < height) canvas[py * width + px] = colour;
                    }
            }
    }
}
