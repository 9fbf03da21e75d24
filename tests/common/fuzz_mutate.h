// A small seeded mutator for the fuzz loops of the outside formats. Everything follows from
// the seed (xorshift64*), so a failing iteration is found again by its number; every input
// stays below a size cap, so a loop over N iterations is bounded in time and memory.
//
// A mutation applies one to four edits to a copy of a valid seed: flip a bit, set a byte (to
// 0, 0xFF, 0x7F, 0x80 or a random value), write a little-endian 32-bit value that matters to
// sizes and counts, insert or delete a run of bytes, duplicate a run, cut the tail, or (for
// text formats) splice in a token of the format's own dictionary.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct FuzzRng {
    uint64_t state;
    explicit FuzzRng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

// Mutates `seed` within [from, to) (the whole input when to is 0), keeping it at most
// `max_size` bytes.
inline std::vector<uint8_t> fuzz_mutate(const std::vector<uint8_t>& seed, FuzzRng& rng, size_t max_size,
                                        const std::vector<std::string>& dictionary = {}, size_t from = 0,
                                        size_t to = 0) {
    std::vector<uint8_t> out = seed;
    static const uint32_t kValues[] = {0, 1, 7, 8, 0x7F, 0x80, 0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u,
                                       0xFFFFFFFFu, 216, 222, 66656, 16777216, 16777217};
    const int edits = 1 + static_cast<int>(rng.below(4));
    for (int e = 0; e < edits; ++e) {
        size_t end = to && to <= out.size() ? to : out.size();
        size_t begin = std::min(from, end);
        size_t span = end - begin;
        size_t at = begin + rng.below(span ? span : 1);
        switch (rng.below(dictionary.empty() ? 9 : 11)) {
        case 0:
            if (at < out.size()) out[at] ^= static_cast<uint8_t>(1u << rng.below(8));
            break;
        case 1: {
            static const uint8_t kBytes[] = {0, 0xFF, 0x7F, 0x80};
            if (at < out.size()) out[at] = rng.below(2) ? kBytes[rng.below(4)] : static_cast<uint8_t>(rng.next());
            break;
        }
        case 2: {
            uint32_t v = kValues[rng.below(sizeof kValues / sizeof kValues[0])];
            for (int i = 0; i < 4 && at + i < out.size(); ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
            break;
        }
        case 3: {   // insert random bytes
            size_t n = 1 + rng.below(16);
            std::vector<uint8_t> bytes(n);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next());
            out.insert(out.begin() + static_cast<long>(std::min(at, out.size())), bytes.begin(), bytes.end());
            break;
        }
        case 4: {   // delete a run
            if (out.empty()) break;
            size_t n = std::min<size_t>(1 + rng.below(64), out.size() - std::min(at, out.size()));
            out.erase(out.begin() + static_cast<long>(std::min(at, out.size())),
                      out.begin() + static_cast<long>(std::min(at, out.size()) + n));
            break;
        }
        case 5: {   // duplicate a run
            if (at >= out.size()) break;
            size_t n = std::min<size_t>(1 + rng.below(256), out.size() - at);
            std::vector<uint8_t> run(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
            size_t where = rng.below(out.size() + 1);
            out.insert(out.begin() + static_cast<long>(where), run.begin(), run.end());
            break;
        }
        case 6:   // cut the tail
            out.resize(std::min(out.size(), at));
            break;
        case 7:
        case 8:   // a byte of the seed somewhere else: keeps the structure's alphabet
            if (at < out.size() && !seed.empty()) out[at] = seed[rng.below(seed.size())];
            break;
        default: {   // a token of the format
            const std::string& token = dictionary[rng.below(dictionary.size())];
            out.insert(out.begin() + static_cast<long>(std::min(at, out.size())), token.begin(), token.end());
            break;
        }
        }
        if (out.size() > max_size) out.resize(max_size);
    }
    return out;
}

inline std::vector<uint8_t> fuzz_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
inline std::string fuzz_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
