// Hand-made DEFLATE streams: bits go out least significant first, prefix codes most
// significant bit first, as the format lays them down. The code tables here are written from
// the format's definition, apart from the decoder's own.
#pragma once

#include <cstdint>
#include <vector>

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int count = 0;

    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            acc |= ((value >> i) & 1u) << count;
            if (++count == 8) flush_byte();
        }
    }
    // A prefix code of len bits, its most significant bit first.
    void code(uint32_t c, int len) {
        for (int i = len - 1; i >= 0; --i) bits((c >> i) & 1u, 1);
    }
    void align() {
        if (count > 0) flush_byte();
    }
    std::vector<uint8_t> finish() {
        align();
        return bytes;
    }

    // Block header: the final bit, then the two type bits.
    void block(bool final_block, int type) {
        bits(final_block ? 1 : 0, 1);
        bits(static_cast<uint32_t>(type), 2);
    }
    void stored(bool final_block, const std::vector<uint8_t>& data) {
        block(final_block, 0);
        align();
        uint16_t len = static_cast<uint16_t>(data.size());
        bits(len, 16);
        bits(static_cast<uint16_t>(~len), 16);
        for (uint8_t b : data) bits(b, 8);
    }

    // The fixed literal/length code.
    void fixed_symbol(int sym) {
        if (sym < 144)
            code(0x30 + sym, 8);
        else if (sym < 256)
            code(0x190 + (sym - 144), 9);
        else if (sym < 280)
            code(sym - 256, 7);
        else
            code(0xC0 + (sym - 280), 8);
    }
    void fixed_distance_symbol(int sym) { code(static_cast<uint32_t>(sym), 5); }

    // Length 3..258 as its symbol and extra bits, then distance 1..32768 likewise; sym_out
    // writes a literal/length symbol, dist_out a distance symbol (fixed or dynamic codes).
    template <typename SymOut, typename DistOut>
    void match(int length, int distance, SymOut sym_out, DistOut dist_out) {
        static const int kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                          33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        int ls = 28;
        while (kLenBase[ls] > length) --ls;
        int lextra = ls < 8 || ls == 28 ? 0 : (ls - 4) / 4;
        sym_out(257 + ls);
        bits(static_cast<uint32_t>(length - kLenBase[ls]), lextra);
        int ds = 29;
        while (kDistBase[ds] > distance) --ds;
        int dextra = ds < 4 ? 0 : (ds - 2) / 2;
        dist_out(ds);
        bits(static_cast<uint32_t>(distance - kDistBase[ds]), dextra);
    }
    void fixed_match(int length, int distance) {
        match(
            length, distance, [this](int s) { fixed_symbol(s); }, [this](int s) { fixed_distance_symbol(s); });
    }

  private:
    void flush_byte() {
        bytes.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        count = 0;
    }
};

// Canonical codes from code lengths, by the format's rule: codes of one length are
// consecutive in symbol order, and shorter codes come first.
inline std::vector<uint32_t> canonical_codes(const std::vector<int>& lengths) {
    int counts[16] = {};
    for (int l : lengths) counts[l]++;
    counts[0] = 0;
    uint32_t next[16] = {};
    uint32_t c = 0;
    for (int bits = 1; bits < 16; ++bits) {
        c = (c + counts[bits - 1]) << 1;
        next[bits] = c;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    }
    return codes;
}
