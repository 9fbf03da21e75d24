// The demo ROM's picture (tools/roms/demo/demo.s), rebuilt from the ROM's own data: the tiles
// as rows of eight colour nibbles, the BGR555 palettes and the rule that lays out the 32x32
// map. The tests that run the demo compare what the program showed against it.
#pragma once

#include <cstdint>

namespace demo_picture {

inline const uint32_t kBgTiles[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0x11111112, 0x11111112, 0x11111112, 0x11111112, 0x11111112, 0x11111112, 0x11111112, 0x22222222},
    {0x33333333, 0x34333343, 0x33333333, 0x33343333, 0x33333333, 0x43333334, 0x33333333, 0x33334333},
    {0x55555556, 0x55555556, 0x55555556, 0x66666666, 0x55565555, 0x55565555, 0x55565555, 0x66666666},
};
inline const int kBgPalette[7][3] = {{2, 4, 12}, {24, 24, 26}, {10, 10, 13}, {6, 22, 6}, {3, 13, 3}, {26, 12, 6}, {14, 6, 3}};
// The ball: characters 0 and 1 on top, 16 and 17 below, so rows 0-7 and 8-15 of a 16x16 block.
inline const uint32_t kBall[16][2] = {
    {0x00000111, 0x11100000}, {0x00011222, 0x22211000}, {0x00122222, 0x22222100}, {0x01222222, 0x22222210},
    {0x01222223, 0x22222210}, {0x12222233, 0x22222221}, {0x12222233, 0x22222221}, {0x12222222, 0x22222221},
    {0x12222222, 0x22222221}, {0x12222222, 0x22222221}, {0x12222222, 0x22222221}, {0x01222222, 0x22222210},
    {0x01222222, 0x22222210}, {0x00122222, 0x22222100}, {0x00011222, 0x22211000}, {0x00000111, 0x11100000},
};
inline const int kBallPalette[4][3] = {{0, 0, 0}, {31, 31, 31}, {31, 20, 0}, {31, 31, 18}};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// Five bits to eight: the top bits repeat in the low ones, so 31 is full white.
inline Rgb expand(const int c[3]) { return {(c[0] << 3) | (c[0] >> 2), (c[1] << 3) | (c[1] >> 2), (c[2] << 3) | (c[2] >> 2)}; }
inline int nibble(uint32_t row, int x) { return static_cast<int>((row >> (28 - 4 * x)) & 15); }

inline int map_tile(int row, int col) {
    if (row >= 28) return 0;
    if (row == 0 || row == 27 || col == 0 || col == 31) return 1;
    if (row >= 10 && row < 18 && col >= 10 && col < 22) return 0;
    return (((row >> 2) + (col >> 2)) & 1) ? 3 : 2;
}
// The vertical scroll of -1 puts map row 0 on the first picture line, which is row 0 of the
// frame; colour 0 is the backdrop.
inline Rgb background(int x, int y) {
    return expand(kBgPalette[nibble(kBgTiles[map_tile(y / 8, x / 8)][y % 8], x % 8)]);
}
inline int ball_index(int x, int y) { return nibble(kBall[y][x / 8], x % 8); }

}  // namespace demo_picture
