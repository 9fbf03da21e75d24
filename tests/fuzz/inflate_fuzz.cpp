// The package decoder's DEFLATE (mods/inflate.h) against zlib as an independent decoder. The
// input's first two bytes are the expected size (little-endian), the rest the raw stream.
// What the decoder accepts, zlib decodes to the same bytes (the decoder is stricter than the
// format in two rules, so a stream only zlib takes is no finding).
#include "fuzz/fuzz_support.h"

#include "mods/inflate.h"
#include "mods/support/zip_builder.h"

void fuzz_seeds(FuzzSeeds* seeds) {
    struct Sample {
        const char* name;
        const char* kind;
        size_t size;
        int level, strategy;
    };
    // Fixed and dynamic codes, stored blocks, runs (long matches) and literals only.
    const Sample samples[] = {{"text", "text", 3000, 6, 0},   {"runs", "runs", 4000, 9, 0},
                              {"stored", "random", 600, 0, 0}, {"fixed", "mixed", 200, 6, 4},
                              {"huffman", "text", 900, 6, 2},  {"empty", "text", 0, 6, 0}};
    for (const Sample& s : samples) {
        const std::vector<uint8_t> plain = sample_data(s.kind, s.size, 7);
        std::vector<uint8_t> input = {uint8_t(plain.size()), uint8_t(plain.size() >> 8)};
        const std::vector<uint8_t> packed = zlib_deflate_raw(plain, s.level, s.strategy);
        input.insert(input.end(), packed.begin(), packed.end());
        seeds->add(std::string(s.name) + ".bin", input);
    }
}

void fuzz_one(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const uint64_t expected = uint64_t(data[0]) | uint64_t(data[1]) << 8;
    std::vector<uint8_t> out;
    if (!mods_inflate(data + 2, size - 2, expected, &out)) {
        FUZZ_CHECK(out.size() <= expected);
        return;
    }
    FUZZ_CHECK(out.size() == expected);
    std::vector<uint8_t> reference;
    FUZZ_CHECK(zlib_inflate_raw(data + 2, size - 2, expected, &reference));
    FUZZ_CHECK(reference == out);
}
