// Pictures a preset or a package names (shader look-up textures, launcher covers), decoded by
// launcher/texture.h through stb_image. What must hold: a picture is taken only at the size its
// header gives and only within the size limit, judged before it is decoded, every byte of what
// is handed on is there to read, and the colour key stays inside it.
#include "fuzz/fuzz_support.h"

#include <stb_image.h>
#include <zlib.h>

#include "launcher/texture.h"

namespace {

constexpr int kLimit = 1024;   // the largest side taken here: far below what a header can claim

void put_u32_be(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
    put_u32_be(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png->insert(png->end(), body.begin(), body.end());
    put_u32_be(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG of the given colour type (0 grey, 2 RGB, 4 grey and alpha, 6 RGBA) and bit depth,
// rows of a repeating byte pattern, each behind filter byte `filter`.
std::vector<uint8_t> make_png(uint32_t w, uint32_t h, uint8_t colour, uint8_t depth, uint8_t filter) {
    const int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4;
    const size_t row = (size_t(w) * channels * depth + 7) / 8;
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(filter);
        for (size_t x = 0; x < row; ++x) raw.push_back(static_cast<uint8_t>(x * 37 + y * 11));
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK)
        fuzz_fail("cannot compress a seed picture");
    packed.resize(packed_size);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_u32_be(&header, w);
    put_u32_be(&header, h);
    header.insert(header.end(), {depth, colour, 0, 0, 0});
    chunk(&png, "IHDR", header);
    chunk(&png, "IDAT", packed);
    chunk(&png, "IEND", {});
    return png;
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    seeds->add("rgba.png", make_png(4, 3, 6, 8, 0));
    seeds->add("rgb_sub.png", make_png(5, 2, 2, 8, 1));
    seeds->add("grey_paeth.png", make_png(7, 4, 0, 8, 4));
    seeds->add("grey_alpha16.png", make_png(2, 2, 4, 16, 2));
    seeds->add("grey1.png", make_png(9, 3, 0, 1, 3));
    // A header that claims more than the limit: refused before anything is decoded.
    std::vector<uint8_t> huge = make_png(4, 3, 6, 8, 0);
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x00, huge[19] = 0x00;   // width 65536
    seeds->add("huge_header.png", huge);
}

void fuzz_one(const uint8_t* data, size_t size) {
    int w = -1, h = -1;
    unsigned char* pixels = hdk_decode_image(data, size, kLimit, &w, &h);
    int info_w = 0, info_h = 0, channels = 0;
    const bool known = size > 0 && size < 0x7FFFFFFF &&
                       stbi_info_from_memory(data, static_cast<int>(size), &info_w, &info_h, &channels);
    if (!pixels) {
        FUZZ_CHECK(w == -1 && h == -1);   // nothing is said of a picture that is not taken
        return;
    }
    FUZZ_CHECK(known && info_w == w && info_h == h);
    FUZZ_CHECK(hdk_texture_size_ok(w, h, kLimit));
    // Every byte of the picture handed on is there: the address checks see a short buffer.
    unsigned sum = 0;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    for (size_t i = 0; i < bytes; ++i) sum += pixels[i];
    (void)sum;
    hdk_texture_key_out(pixels, w, h, data[0] % 64);
    FUZZ_CHECK(pixels[3] == 0);   // the first pixel is its own key colour
    hdk_free_image(pixels);
}
