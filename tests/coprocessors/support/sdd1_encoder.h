// A compressor for the S-DD1's stream format, for the tests: it runs the decoder's context
// model and probability estimation over the bits it is given and writes, for every run a
// bits generator starts, the Golomb code word that the decoder will read at that moment.
#pragma once

#include <cstdint>
#include <vector>

// `header` chooses the bitplane type (bits 7-6) and the context-bits type (bits 5-4); its
// low four bits are ignored. The stream decodes to exactly `data`.
std::vector<uint8_t> sdd1_test_encode(const std::vector<uint8_t>& data, uint8_t header);

// The run length of a code word's leading bits, computed from the rule (the k low bits of
// the index reversed, XOR 2^k - 1), independently of the decoder's table.
unsigned sdd1_test_run_length(unsigned index);
