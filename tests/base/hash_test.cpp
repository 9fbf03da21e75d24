// SHA digests against published test vectors, the compression function behind them,
// and CRC-32 known values, including chained raw updates.
#include "base/hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

struct DigestCase {
    const char* label;
    std::string input;
    const char* sha1;
    const char* sha256;
};

// FIPS 180-4 example messages, plus buffers of 'a' around the one/two final-block boundary
// (55 bytes fit one padded block, 56 need two; 64 is one whole block plus a padding block).
// The boundary digests were taken from the system's sha1sum/sha256sum.
std::vector<DigestCase> digest_cases() {
    return {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two-block 56", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"112 bytes",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"55 x a", std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"56 x a", std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699",
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"63 x a", std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5",
         "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"64 x a", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"65 x a", std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b",
         "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {"million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

}  // namespace

TEST(Hash, ShaDigestsMatchPublishedVectorsInBothSets) {
    for (const DigestCase& c : digest_cases()) {
        uint8_t d1[20], d256[32];
        sha1_digest(c.input.data(), c.input.size(), d1);
        EXPECT_EQ(hex(d1, 20), c.sha1) << c.label;
        sha256_digest(c.input.data(), c.input.size(), d256);
        EXPECT_EQ(hex(d256, 32), c.sha256) << c.label;

        std::memset(d1, 0, sizeof d1);
        std::memset(d256, 0, sizeof d256);
        sha1_digest_alt(c.input.data(), c.input.size(), d1);
        EXPECT_EQ(hex(d1, 20), c.sha1) << c.label << " (alt)";
        sha256_digest_alt(c.input.data(), c.input.size(), d256);
        EXPECT_EQ(hex(d256, 32), c.sha256) << c.label << " (alt)";

        char text[41 + 4];
        std::memset(text, 'x', sizeof text);
        sha1_hex(d1, text);
        EXPECT_EQ(std::string(text), c.sha1) << c.label;
        EXPECT_EQ(text[41], 'x') << "sha1_hex writes 40 digits and one zero, nothing more";
    }
}

TEST(Hash, DigestsReadOnlyTheGivenLengthAndToleratePoorArguments) {
    // The byte after the buffer must not take part: hash "abc" out of "abcd".
    const char* text = "abcd";
    uint8_t d[32];
    sha256_digest(text, 3, d);
    EXPECT_EQ(hex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Null data is an empty buffer; a null output does nothing.
    sha1_digest(nullptr, 0, d);
    EXPECT_EQ(hex(d, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    sha1_digest(text, 4, nullptr);
    sha256_digest(text, 4, nullptr);
    EXPECT_EQ(crc32_compute(nullptr, 10), 0u);
}

TEST(Hash, CompressionFunctionIsTheOneTheDigestUses) {
    // "abc" padded by hand into one block, run through the exposed block function.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24;  // bit length
    uint32_t s256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    sha256_block(s256, block);
    EXPECT_EQ(s256[0], 0xba7816bfu);
    EXPECT_EQ(s256[7], 0xf20015adu);
    uint32_t alt[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    sha256_block_alt(alt, block);
    EXPECT_EQ(std::memcmp(alt, s256, sizeof alt), 0);
    uint32_t s1[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    sha1_block(s1, block);
    EXPECT_EQ(s1[0], 0xa9993e36u);
    EXPECT_EQ(s1[4], 0x9cd0d89du);
}

TEST(Hash, Crc32KnownValues) {
    std::vector<uint8_t> pattern;
    for (int r = 0; r < 3; r++)
        for (int b = 0; b < 256; b++) pattern.push_back(uint8_t(b));
    std::string million(1000000, 'a');
    struct Row {
        const char* label;
        const void* data;
        size_t size;
        uint32_t crc;  // zlib's crc32 of the same bytes
    };
    const Row rows[] = {
        {"empty", "", 0, 0x00000000},
        {"check string", "123456789", 9, 0xCBF43926},
        {"abc", "abc", 3, 0x352441C2},
        {"0..255 three times", pattern.data(), pattern.size(), 0xB0C0DF2A},
        {"million a", million.data(), million.size(), 0xDC25BFBC},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(crc32_compute(r.data, r.size), r.crc) << r.label;
        EXPECT_EQ(crc32_compute_alt(r.data, r.size), r.crc) << r.label << " (alt)";
    }
}

TEST(Hash, Crc32RawUpdateChains) {
    // The raw register: from all ones it is the complement of the finished CRC; from 0 it is
    // something else (the preset matters).
    EXPECT_EQ(crc32_update(0xFFFFFFFFu, "abc", 3), ~0x352441C2u);
    EXPECT_NE(crc32_update(0u, "abc", 3), 0x352441C2u);
    EXPECT_NE(crc32_update(0u, "abc", 3), ~0x352441C2u);

    // Split a buffer at every point (covering the 8-byte fast path and the byte tail on both
    // sides) and in three pieces: chaining the raw updates gives the one-shot result.
    std::vector<uint8_t> data(77);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 37 + 11);
    const uint32_t whole = crc32_compute_alt(data.data(), data.size());
    for (size_t cut = 0; cut <= data.size(); cut++) {
        uint32_t reg = crc32_update(0xFFFFFFFFu, data.data(), cut);
        reg = crc32_update(reg, data.data() + cut, data.size() - cut);
        EXPECT_EQ(~reg, whole) << "cut at " << cut;
    }
    uint32_t reg = 0xFFFFFFFFu;
    reg = crc32_update(reg, data.data(), 5);
    reg = crc32_update(reg, data.data() + 5, 30);
    reg = crc32_update(reg, data.data() + 35, 42);
    EXPECT_EQ(~reg, whole);
    // An empty update leaves the register alone.
    EXPECT_EQ(crc32_update(0x12345678u, data.data(), 0), 0x12345678u);
}
