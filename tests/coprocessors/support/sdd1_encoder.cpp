// The S-DD1 test encoder: run lengths of each code and the compressor that writes a stream
// the decoder must expand back to the input, built from the same context model.
#include "coprocessors/support/sdd1_encoder.h"

#include <cstring>

namespace {

// State, code number, next after a most probable symbol, next after a least probable one.
const uint8_t kEvolution[33][3] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},   {1, 8, 6},   {1, 9, 7},
    {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12}, {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16},
    {4, 19, 17}, {5, 20, 18}, {5, 21, 19}, {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},
    {2, 28, 4},  {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

struct CodeWord {
    uint32_t bits = 0;
    int length = 0;
};

struct Run {
    bool open = false;
    size_t slot = 0;
    unsigned zeros = 0;
};

}  // namespace

unsigned sdd1_test_run_length(unsigned index) {
    if (index == 0) return 0;
    int k = 31;
    while (!(index >> k & 1)) k--;
    unsigned reversed = 0;
    for (int b = 0; b < k; b++)
        if (index >> b & 1) reversed |= 1u << (k - 1 - b);
    return reversed ^ ((1u << k) - 1);
}

std::vector<uint8_t> sdd1_test_encode(const std::vector<uint8_t>& data, uint8_t header) {
    const uint8_t bitplane_type = header & 0xC0;
    const uint8_t context_type = header & 0x30;

    // The bits in the order the decoder asks for them.
    std::vector<uint8_t> bits;
    if (bitplane_type == 0xC0) {
        for (uint8_t byte : data)
            for (int b = 0; b < 8; b++) bits.push_back(byte >> b & 1);
    } else {
        for (size_t i = 0; i < data.size(); i += 2) {
            const uint8_t first = data[i];
            const uint8_t second = i + 1 < data.size() ? data[i + 1] : 0;
            for (int b = 7; b >= 0; b--) {
                bits.push_back(first >> b & 1);
                bits.push_back(second >> b & 1);
            }
        }
    }

    uint8_t status[32] = {}, mps[32] = {};
    uint16_t previous[8] = {};
    uint16_t bit_number = 0;
    uint8_t plane = bitplane_type == 0x00 ? 1 : bitplane_type == 0x40 ? 7 : bitplane_type == 0x80 ? 3 : 0;
    Run runs[8];
    std::vector<CodeWord> words;

    for (uint8_t bit : bits) {
        const bool row = (bit_number & 0x7F) == 0;
        if (bitplane_type == 0x00) {
            plane ^= 1;
        } else if (bitplane_type == 0x40) {
            plane ^= 1;
            if (row) plane = (plane + 2) & 7;
        } else if (bitplane_type == 0x80) {
            const uint8_t before = plane;
            plane ^= 1;
            if (row) plane = before ^ 3;
        } else {
            plane = bit_number & 7;
        }
        uint16_t& p = previous[plane];
        unsigned context = (plane & 1) << 4;
        if (context_type == 0x00) context |= ((p >> 5) & 0x0E) | (p & 1);
        else if (context_type == 0x10) context |= ((p >> 5) & 0x0C) | (p & 1);
        else if (context_type == 0x20) context |= ((p >> 5) & 0x06) | (p & 1);
        else context |= ((p >> 5) & 0x0C) | (p & 3);

        const uint8_t state = status[context];
        const unsigned c = kEvolution[state][0];
        const uint8_t symbol = bit ^ mps[context];   // 0 = the more probable symbol
        Run& run = runs[c];
        if (!run.open) {
            run.open = true;
            run.slot = words.size();
            run.zeros = 0;
            words.push_back({});
        }
        bool end_of_run = false;
        if (symbol == 0) {
            if (++run.zeros == (1u << c)) {
                words[run.slot] = {0, 1};   // "0": 2^c MPS, no LPS
                run.open = false;
                end_of_run = true;
            }
        } else {
            // "1" and c bits x whose run length is the zeros seen so far.
            uint32_t x = 0;
            while (sdd1_test_run_length((1u << c) | x) != run.zeros) x++;
            words[run.slot] = {(1u << c) | x, int(c) + 1};
            run.open = false;
            end_of_run = true;
        }
        if (end_of_run) {
            if (symbol) {
                if (state < 2) mps[context] ^= 1;
                status[context] = kEvolution[state][2];
            } else {
                status[context] = kEvolution[state][1];
            }
        }
        p = uint16_t(p << 1 | bit);
        bit_number++;
    }
    // A run the data ends in: any code word that starts with the zeros seen will do.
    for (Run& run : runs)
        if (run.open) words[run.slot] = {0, 1};

    std::vector<uint8_t> out(1, uint8_t(header & 0xF0));
    int used = 4;   // bits used in the last byte
    for (const CodeWord& w : words) {
        for (int b = w.length - 1; b >= 0; b--) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            if (w.bits >> b & 1) out.back() |= uint8_t(0x80 >> used);
            used++;
        }
    }
    return out;
}
