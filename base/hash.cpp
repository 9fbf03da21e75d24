// SHA-1, SHA-256 and CRC-32 digests of byte ranges, with their second (table-free)
// forms kept beside them, and the hex text of a digest.
#include "base/hash.h"

#include <array>
#include <cstring>

namespace {

// Both rotations need n from 1 to 31: with 0 the opposite shift would be by 32, which is undefined
// for a 32-bit value.
inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
inline uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

// Assembling the word byte by byte works for unaligned pointers and for either host byte order: 12
// 34 56 78 in memory becomes 0x12345678.
inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Both digests share the Merkle-Damgard framing: every whole block straight from the caller's
// buffer, then the tail, a 1 bit, zeros and the 64-bit big-endian bit count in one block, or in
// two when fewer than 9 bytes are left after the tail (a 56-byte tail needs a second block).
template <typename State, typename Block>
void md_hash(State* state, Block block, const uint8_t* bytes, uint64_t length) {
    uint64_t whole = length / 64;
    for (uint64_t i = 0; i < whole; i++) block(state, bytes + i * 64);
    // For the 3-byte message "abc" there is no whole block: the tail is 3, last[3] becomes 0x80,
    // and the bit count 24 puts 0x18 in last[63].
    uint64_t tail = length % 64;
    uint8_t last[128] = {};
    // The guard also keeps a null pointer away from memcpy, since null data arrives here with
    // length 0.
    if (tail) std::memcpy(last, bytes + whole * 64, size_t(tail));
    last[tail] = 0x80;
    // A tail of 55 bytes just fits one block: 55 + 1 marker byte + 8 count bytes = 64.
    size_t padded = tail < 56 ? 64 : 128;
    uint64_t bits = length * 8;
    // Writes the count backwards from the end of the padded area, so its lowest byte lands in
    // last[63] or last[127].
    for (int i = 0; i < 8; i++) last[padded - 1 - i] = uint8_t(bits >> (8 * i));
    block(state, last);
    if (padded == 128) block(state, last + 64);
}

// Null data forces the caller's length to 0, so that the loops after it never dereference the
// pointer.
const uint8_t* as_bytes(const void* data, uint64_t* length) {
    if (!data) *length = 0;
    return static_cast<const uint8_t*>(data);
}

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t kSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Slicing-by-8: table[k][b] is the register after byte b followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (uint32_t b = 0; b < 256; b++) {
        // Runs the byte through eight single-bit steps, lowest bit first. For b = 0x80, seven
        // shifts bring the bit down to 1 and the eighth yields the polynomial, so t[0][0x80] is
        // 0xEDB88320.
        uint32_t c = b;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][b] = c;
    }
    // Each further table advances the previous one by one zero byte, so row k - 1 must be complete
    // before row k is filled.
    for (int k = 1; k < 8; k++)
        for (uint32_t b = 0; b < 256; b++) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}
constexpr CrcTables kCrc = make_crc_tables();

}  // namespace

// Mixes one block into the state in place. The caller sets the initial state and supplies the
// padding, as md_hash and the digest functions do here.
void sha1_block(uint32_t state[5], const uint8_t block[64]) {
    if (!state || !block) return;
    uint32_t w[80];
    for (int i = 0; i < 16; i++) w[i] = load_be32(block + 4 * i);
    // Stretches the 16 message words to 80: w[16] comes from w[13], w[8], w[2] and w[0]. The
    // rotation by 1 is part of SHA-1; without it the digest would be different.
    for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            // Bitwise choice: where b has a 1 the bit comes from c, elsewhere from d.
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            // Bitwise majority: a result bit is 1 when at least two of b, c and d have it set.
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // The sum needs all five old values, so it is taken before the shift below, which runs
        // from e up to a so that no value is overwritten before it is copied. Additions wrap
        // modulo 2^32 as the algorithm requires.
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    // Adding the working values to the incoming state, rather than replacing it, chains this block
    // to the ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void sha256_block(uint32_t state[8], const uint8_t block[64]) {
    if (!state || !block) return;
    uint32_t w[64];
    for (int i = 0; i < 16; i++) w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 64; i++) {
        // The last term is a plain shift, not a rotation, here and in s1; the bits shifted out are
        // meant to be lost.
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // Each new word uses only earlier ones: w[16] is built from w[0], w[1], w[9] and w[14].
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; i++) {
        uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        // t1 and t2 are both computed from the old values before any register moves.
        uint32_t t1 = h + s1 + ch + kSha256K[i] + w[i];
        uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + maj;
        h = g;
        g = f;
        f = e;
        // Must run before d takes the value of c, because the new e is built from the old d.
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void sha1_digest(const void* data, uint64_t length, uint8_t out[20]) {
    if (!out) return;
    const uint8_t* bytes = as_bytes(data, &length);
    uint32_t state[5];
    // Works on a copy of the initial values, so each call starts afresh and shares no state with
    // other calls.
    std::memcpy(state, kSha1Init, sizeof state);
    md_hash(state, sha1_block, bytes, length);
    for (int i = 0; i < 5; i++) store_be32(out + 4 * i, state[i]);
}

void sha256_digest(const void* data, uint64_t length, uint8_t out[32]) {
    if (!out) return;
    const uint8_t* bytes = as_bytes(data, &length);
    uint32_t state[8];
    std::memcpy(state, kSha256Init, sizeof state);
    md_hash(state, sha256_block, bytes, length);
    for (int i = 0; i < 8; i++) store_be32(out + 4 * i, state[i]);
}

// Takes and returns the raw register, so a long input can be fed in pieces of any size. Null or
// empty data returns reg unchanged.
uint32_t crc32_update(uint32_t reg, const void* data, uint64_t length) {
    const uint8_t* p = as_bytes(data, &length);
    uint32_t c = reg;
    // Eight bytes go through per step and the rest singly: 20 bytes take two steps here and four
    // turns of the loop below.
    while (length >= 8) {
        // The register is folded into the first four bytes, lowest byte first to match the
        // reflected CRC. The shifts make this independent of the host's byte order.
        uint32_t lo = c ^ (uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
        // A byte's table number is the count of bytes that follow it in the group: the first has
        // seven after it and uses table 7, the last uses table 0.
        c = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^ kCrc[4][lo >> 24] ^
            kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length--) c = (c >> 8) ^ kCrc[0][(c ^ *p++) & 0xFF];
    return c;
}

uint32_t crc32_compute(const void* data, uint64_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}

// ---- Launcher set ---------------------------------------------------------------------------

uint32_t crc32_compute_alt(const void* data, uint64_t length) {
    // Built once, on first use; a function-local static is initialised exactly once.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t b = 0; b < 256; b++) {
            uint32_t c = b;
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[b] = c;
        }
        return t;
    }();
    const uint8_t* p = as_bytes(data, &length);
    uint32_t c = 0xFFFFFFFFu;
    // One table lookup per byte, the same step crc32_update uses for its leftover bytes, so both
    // routes reach the same value.
    for (uint64_t i = 0; i < length; i++) c = (c >> 8) ^ table[(c ^ p[i]) & 0xFF];
    return ~c;
}

void sha256_block_alt(uint32_t state[8], const uint8_t block[64]) { sha256_block(state, block); }

void sha256_digest_alt(const void* data, uint64_t length, uint8_t out[32]) {
    if (!out) return;
    const uint8_t* bytes = as_bytes(data, &length);
    uint32_t state[8];
    std::memcpy(state, kSha256Init, sizeof state);
    // Shares the padding of md_hash and passes the forwarding block function, so the result equals
    // that of sha256_digest.
    md_hash(state, sha256_block_alt, bytes, length);
    for (int i = 0; i < 8; i++) store_be32(out + 4 * i, state[i]);
}

void sha1_digest_alt(const void* data, uint64_t length, uint8_t out[20]) { sha1_digest(data, length, out); }

// The caller provides 2 * count + 1 characters. Null bytes or a negative count give an empty
// string.
void hash_hex(const uint8_t* bytes, int count, char* out) {
    if (!out) return;
    if (!bytes || count < 0) count = 0;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < count; i++) {
        // The high half of the byte comes first: 0x3F becomes "3f".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * count] = 0;
}

void sha1_hex(const uint8_t digest[20], char out[41]) { hash_hex(digest, digest ? 20 : 0, out); }
