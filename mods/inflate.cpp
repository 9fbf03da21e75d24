// A DEFLATE decoder: stored, fixed and dynamic Huffman blocks, decoded from a bit
// buffer refilled eight bytes at a time, with a slow path near the input's end.
#include "mods/inflate.h"

#include <cstring>

// Length symbols 257-285 and distance symbols 0-29: base values and extra bits.
static const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code-length code.
static const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr uint32_t kMaxCodeBits = 15;
constexpr uint64_t kOutputGrowth = 64 * 1024;

bool mods_inflate_build_table(const uint8_t* lengths, uint32_t count, HuffmanTable* t) {
    if (count > kInflateMaxSymbols) return false;
    std::memset(t->counts, 0, sizeof t->counts);
    for (uint32_t s = 0; s < count; ++s) {
        if (lengths[s] > kMaxCodeBits) return false;
        t->counts[lengths[s]]++;
    }
    if (t->counts[0] == count) return false;  // no symbol has a code

    int32_t left = 1;  // patterns of the current length still unclaimed
    for (uint32_t len = 1; len <= kMaxCodeBits; ++len) {
        left = 2 * left - t->counts[len];
        if (left < 0) return false;  // over-subscribed
    }

    // Canonical order: by length, then by symbol. next_code is the first code of each length.
    uint16_t offset[kMaxCodeBits + 2];
    uint32_t next_code[kMaxCodeBits + 1];
    offset[1] = 0;
    uint32_t code = 0;
    for (uint32_t len = 1; len <= kMaxCodeBits; ++len) {
        offset[len + 1] = static_cast<uint16_t>(offset[len] + t->counts[len]);
        next_code[len] = code;
        code = (code + t->counts[len]) << 1;
    }
    t->symbol_count = offset[kMaxCodeBits + 1];
    std::memset(t->fast, 0, sizeof t->fast);
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t len = lengths[s];
        if (len == 0) continue;
        t->symbols[offset[len]++] = static_cast<uint16_t>(s);
        uint32_t c = next_code[len]++;
        if (len > kInflateFastBits) continue;
        // Codes arrive most significant bit first in the least significant bits of the input.
        uint32_t reversed = 0;
        for (uint32_t i = 0; i < len; ++i) reversed |= ((c >> i) & 1u) << (len - 1 - i);
        for (uint32_t k = reversed; k < (1u << kInflateFastBits); k += 1u << len) {
            t->fast[k] = static_cast<uint16_t>(len << 9 | s);
        }
    }
    return true;
}

namespace {

// Bits are taken least significant first. `bits` holds `count` unused bits; above them it may
// hold a copy of the next input bytes (a wide refill loads 8 bytes but moves `p` only over
// whole bytes it claimed), which the next refill ORs in again at the same place.
struct BitReader {
    const uint8_t* p;
    const uint8_t* end;
    uint64_t bits;
    uint32_t count;
};

inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Afterwards at least 56 bits are held, or the input is used up.
inline void refill(BitReader& r) {
    if (r.end - r.p >= 8) {
        r.bits |= load_le64(r.p) << r.count;
        r.p += (63 - r.count) >> 3;
        r.count |= 56;
        return;
    }
    while (r.count <= 56 && r.p < r.end) {
        r.bits |= static_cast<uint64_t>(*r.p++) << r.count;
        r.count += 8;
    }
}

inline bool take(BitReader& r, uint32_t n, uint32_t* value) {
    if (r.count < n) {
        refill(r);
        if (r.count < n) return false;
    }
    *value = static_cast<uint32_t>(r.bits & ((1ull << n) - 1));
    r.bits >>= n;
    r.count -= n;
    return true;
}

// The canonical walk, one bit at a time: -1 for a pattern no code has, or the end of input.
int decode_slow(BitReader& r, const HuffmanTable& t) {
    int32_t code = 0, first = 0, index = 0;
    for (uint32_t len = 1; len <= kMaxCodeBits; ++len) {
        if (r.count == 0) {
            refill(r);
            if (r.count == 0) return -1;
        }
        code |= static_cast<int32_t>(r.bits & 1);
        r.bits >>= 1;
        r.count--;
        int32_t n = t.counts[len];
        if (code - first < n) {
            int32_t at = index + code - first;
            return at < t.symbol_count ? t.symbols[at] : -1;
        }
        index += n;
        first = (first + n) << 1;
        code <<= 1;
    }
    return -1;
}

// One symbol; the caller has refilled. With 15 bits at hand any code is complete in the
// buffer, so the fast entry (when there is one) is the symbol.
inline int decode(BitReader& r, const HuffmanTable& t) {
    if (r.count >= kMaxCodeBits) {
        uint32_t e = t.fast[r.bits & ((1u << kInflateFastBits) - 1)];
        if (e) {
            uint32_t len = e >> 9;
            r.bits >>= len;
            r.count -= len;
            return static_cast<int>(e & 0x1FF);
        }
    }
    return decode_slow(r, t);
}

struct Output {
    std::vector<uint8_t>* buffer;
    uint64_t expected;
    uint64_t pos;
    uint64_t room;  // bytes usable now (the vector's size); never above expected
};

// Makes room for n more bytes, which the caller has checked against the expected size. The
// capacity was reserved up front, so the data never moves; only the bytes about to be
// written are zero-filled first.
inline uint8_t* need(Output& o, uint64_t n) {
    if (o.pos + n > o.room) {
        uint64_t want = o.pos + n + kOutputGrowth;
        o.room = want < o.expected ? want : o.expected;
        o.buffer->resize(static_cast<size_t>(o.room));
    }
    return o.buffer->data() + o.pos;
}

bool stored_block(BitReader& r, Output& o) {
    uint32_t drop = r.count & 7;  // to the byte boundary
    r.bits >>= drop;
    r.count -= drop;
    uint32_t len = 0, nlen = 0;
    if (!take(r, 16, &len) || !take(r, 16, &nlen) || nlen != (len ^ 0xFFFF)) return false;
    if (len > o.expected - o.pos) return false;
    uint8_t* d = need(o, len);
    while (len > 0 && r.count >= 8) {  // bytes already in the bit buffer first
        *d++ = static_cast<uint8_t>(r.bits);
        r.bits >>= 8;
        r.count -= 8;
        --len;
        ++o.pos;
    }
    if (len == 0) return true;
    if (static_cast<uint64_t>(r.end - r.p) < len) return false;
    std::memcpy(d, r.p, len);
    r.p += len;
    r.bits = 0;  // what it held beyond count were copies of the bytes just taken
    o.pos += len;
    return true;
}

bool compressed_block(BitReader& r, Output& o, const HuffmanTable& lit, const HuffmanTable& dist) {
    for (;;) {
        refill(r);
        int sym = decode(r, lit);
        if (sym < 0) return false;
        if (sym < 256) {
            if (o.pos >= o.expected) return false;
            *need(o, 1) = static_cast<uint8_t>(sym);
            ++o.pos;
            continue;
        }
        if (sym == 256) return true;
        sym -= 257;
        if (sym >= 29) return false;  // 286 and 287 are in the fixed code but mean nothing
        uint32_t extra = 0;
        if (!take(r, kLengthExtra[sym], &extra)) return false;
        uint32_t length = kLengthBase[sym] + extra;
        if (r.count < kMaxCodeBits) refill(r);
        int dsym = decode(r, dist);
        if (dsym < 0 || dsym >= 30) return false;
        if (!take(r, kDistanceExtra[dsym], &extra)) return false;
        uint32_t distance = kDistanceBase[dsym] + extra;
        if (distance > o.pos || length > o.expected - o.pos) return false;
        uint8_t* d = need(o, length);
        const uint8_t* s = d - distance;
        o.pos += length;
        if (distance == 1) {
            std::memset(d, *s, length);
            continue;
        }
        if (distance >= 8) {  // 8-byte pieces never overlap their source
            for (; length >= 8; length -= 8, d += 8, s += 8) std::memcpy(d, s, 8);
        }
        for (; length > 0; --length) *d++ = *s++;  // byte by byte, so a short distance repeats
    }
}

const HuffmanTable* fixed_tables() {
    static HuffmanTable tables[2];
    static const bool built = [] {
        uint8_t lengths[288];
        for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        mods_inflate_build_table(lengths, 288, &tables[0]);
        std::memset(lengths, 5, 32);
        mods_inflate_build_table(lengths, 32, &tables[1]);
        return true;
    }();
    (void)built;
    return tables;
}

bool dynamic_tables(BitReader& r, HuffmanTable* lit, HuffmanTable* dist) {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!take(r, 5, &hlit) || !take(r, 5, &hdist) || !take(r, 4, &hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    uint8_t code_lengths[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t v = 0;
        if (!take(r, 3, &v)) return false;
        code_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
    }
    HuffmanTable lengths_code;
    if (!mods_inflate_build_table(code_lengths, 19, &lengths_code)) return false;

    uint8_t lengths[288 + 32];
    const uint32_t total = hlit + hdist;
    uint32_t i = 0;
    while (i < total) {
        refill(r);
        int sym = decode(r, lengths_code);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat = 0, extra = 0;
        if (sym == 16) {
            if (i == 0) return false;  // nothing to repeat yet
            value = lengths[i - 1];
            if (!take(r, 2, &extra)) return false;
            repeat = 3 + extra;
        } else if (sym == 17) {
            if (!take(r, 3, &extra)) return false;
            repeat = 3 + extra;
        } else if (sym == 18) {
            if (!take(r, 7, &extra)) return false;
            repeat = 11 + extra;
        } else {
            return false;
        }
        if (repeat > total - i) return false;
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    return mods_inflate_build_table(lengths, hlit, lit) && mods_inflate_build_table(lengths + hlit, hdist, dist);
}

}  // namespace

bool mods_inflate(const uint8_t* input, uint64_t input_length, uint64_t expected_size, std::vector<uint8_t>* out) {
    out->clear();
    out->reserve(static_cast<size_t>(expected_size));
    BitReader r{input, input + input_length, 0, 0};
    Output o{out, expected_size, 0, 0};
    HuffmanTable dynamic[2];
    bool ok = false;
    for (;;) {
        uint32_t final_block = 0, type = 0;
        if (!take(r, 1, &final_block) || !take(r, 2, &type)) break;
        bool block_ok = false;
        if (type == 0) {
            block_ok = stored_block(r, o);
        } else if (type == 1) {
            const HuffmanTable* fixed = fixed_tables();
            block_ok = compressed_block(r, o, fixed[0], fixed[1]);
        } else if (type == 2) {
            block_ok = dynamic_tables(r, &dynamic[0], &dynamic[1]) && compressed_block(r, o, dynamic[0], dynamic[1]);
        }
        if (!block_ok) break;
        if (final_block) {
            ok = o.pos == expected_size;
            break;
        }
    }
    out->resize(static_cast<size_t>(o.pos));
    return ok;
}
