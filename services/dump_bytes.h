// Little-endian stores and the BMP file header shared by the frame and state dumps, so
// header-only, since both dumps write their pictures the same way.
#pragma once

#include <cstddef>
#include <cstdint>

inline void dump_put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void dump_put32(uint8_t* p, uint32_t v) {
    dump_put16(p, v & 0xFFFF);
    dump_put16(p + 2, v >> 16);
}

// The 54-byte header of an uncompressed BMP. A negative height stores the rows from the top.
inline void dump_bmp_header(uint8_t* h, int width, int height, int bits_per_pixel, size_t image_size) {
    h[0] = 'B';
    h[1] = 'M';
    dump_put32(h + 2, static_cast<uint32_t>(54 + image_size));
    dump_put32(h + 10, 54);
    dump_put32(h + 14, 40);
    dump_put32(h + 18, static_cast<uint32_t>(width));
    dump_put32(h + 22, static_cast<uint32_t>(height));
    dump_put16(h + 26, 1);
    dump_put16(h + 28, static_cast<uint32_t>(bits_per_pixel));
    dump_put32(h + 34, static_cast<uint32_t>(image_size));
}
