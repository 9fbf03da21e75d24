// The tests' own ZIP writer: members are compressed with zlib (raw DEFLATE, no wrapper) and
// checksummed with zlib's CRC-32, so what the package reader sees was made independently of
// it. Every field can be overridden to build damaged or hostile archives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZipMember {
    std::string name;  // stored as given (a directory ends in '/')
    std::vector<uint8_t> data;
    uint16_t method = 8;  // 8: compressed with zlib; 0: stored
    int level = 6;
    int strategy = 0;  // Z_DEFAULT_STRATEGY
    uint16_t flags = 0;
    uint16_t made_by = 0x031E;  // Unix, version 3.0
    uint32_t external_attributes = 0100644u << 16;
    std::optional<uint32_t> crc32;  // overrides of the central directory's fields
    std::optional<uint32_t> compressed_size;
    std::optional<uint32_t> uncompressed_size;
    std::optional<uint32_t> local_header_offset;
};

// A member holding text; a name ending in '/' makes a directory (stored, empty).
ZipMember zip_member(const std::string& name, const std::string& text, uint16_t method = 8);

struct ZipImage {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> local_offsets;    // of each member's local header
    std::vector<uint64_t> payload_offsets;  // of each member's data
    std::vector<uint64_t> central_offsets;  // of each member's central-directory record
    uint64_t end_offset = 0;                // of the end record
};

// Members in order, then the central directory, then the end record and the comment.
ZipImage zip_build(const std::vector<ZipMember>& members, const std::string& comment = "");

std::vector<uint8_t> zlib_deflate_raw(const std::vector<uint8_t>& data, int level, int strategy);
// Inflates with zlib; false when zlib refuses the stream or the size differs.
bool zlib_inflate_raw(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>* out);
uint32_t zlib_crc32(const std::vector<uint8_t>& data);

std::vector<uint8_t> bytes_of(const std::string& text);
void put_le16(std::vector<uint8_t>& bytes, uint64_t at, uint16_t value);
void put_le32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value);

// Test data of several kinds, made from a seed: "text" (words), "runs", "random", "mixed".
std::vector<uint8_t> sample_data(const std::string& kind, size_t size, uint32_t seed);
