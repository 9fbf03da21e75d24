// DEFLATE decoding of one raw stream (no zlib or gzip wrapper) into exactly the size the
// archive declares for the member.
//
// The decoder is strict: a stream is accepted only when every block decodes, the last one has
// the final bit, and the output holds exactly the expected number of bytes. It never writes
// past the expected size, so a member that would expand further fails instead of exhausting
// memory. It reports no reason; the installer names the member.
//
// Two rules are stricter than the format's own: a code in which no symbol has a length is
// refused (the format allows an empty distance code for a block of literals only), and the
// lengths of a dynamic block's codes are taken as read, up to 288 and 32.
#pragma once

#include <cstdint>
#include <vector>

// One prefix code in canonical form, plus a lookup by the next kInflateFastBits input bits.
//
// counts[n] is the number of symbols whose code is n bits long (counts[0]: symbols without a
// code); symbols lists the used symbols by code length, then by symbol value. A fast entry
// holds (length << 9) | symbol for a code of at most kInflateFastBits bits, indexed by its
// bits as they arrive (the code reversed); 0 sends the decoder to the bit-by-bit walk of the
// canonical code, which also finds the longer codes and refuses unused bit patterns.
constexpr uint32_t kInflateFastBits = 10;
constexpr uint32_t kInflateMaxSymbols = 288;

struct HuffmanTable {
    uint16_t counts[16];
    uint16_t symbols[kInflateMaxSymbols];
    uint16_t symbol_count;
    uint16_t fast[1u << kInflateFastBits];
};

// Builds the code of count symbols (at most 288) from their lengths (0: no code). Fails for a
// length above 15, for a code without symbols and for an over-subscribed code; an incomplete
// code is accepted (its unused patterns fail when they are met).
bool mods_inflate_build_table(const uint8_t* lengths, uint32_t count, HuffmanTable* table);

// Decodes the stream into *out, which ends up holding exactly expected_size bytes on success
// and whatever was decoded before the fault on failure. Input after the final block is ignored.
bool mods_inflate(const uint8_t* input, uint64_t input_length, uint64_t expected_size, std::vector<uint8_t>* out);
