// Digests of memory buffers: SHA-1 and SHA-256 (FIPS 180-4) and CRC-32 (reflected polynomial
// $EDB88320, register preset to all ones and inverted at the end, as zlib and PNG use it).
//
// Text forms are the caller's business: lower-case hexadecimal, two digits per byte in digest
// order (40 characters for SHA-1, 64 for SHA-256); `hash_hex` is the one formatter here.
//
// The `_alt` set gives the same results by separate code (a byte-at-a-time CRC with a table
// built on first use); the launcher's ROM, disc and BIOS identification uses it.
#pragma once

#include <cstdint>

// ---- Runtime set --------------------------------------------------------------------------
// Whole buffer at once. A null `out` does nothing; null `data` counts as an empty buffer.
void sha1_digest(const void* data, uint64_t length, uint8_t out[20]);
void sha256_digest(const void* data, uint64_t length, uint8_t out[32]);
// The compression functions: one 64-byte block into the chaining state.
void sha1_block(uint32_t state[5], const uint8_t block[64]);
void sha256_block(uint32_t state[8], const uint8_t block[64]);

// CRC-32 with the preset and the final inversion; an empty buffer gives 0.
uint32_t crc32_compute(const void* data, uint64_t length);
// The bare register update, without preset or inversion, for chaining buffers:
//     crc32_compute(ab) == ~crc32_update(crc32_update(~0u, a), b)
uint32_t crc32_update(uint32_t reg, const void* data, uint64_t length);

// ---- Launcher set ---------------------------------------------------------------------------
uint32_t crc32_compute_alt(const void* data, uint64_t length);
void sha256_digest_alt(const void* data, uint64_t length, uint8_t out[32]);
void sha256_block_alt(uint32_t state[8], const uint8_t block[64]);
void sha1_digest_alt(const void* data, uint64_t length, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a terminating zero.
void sha1_hex(const uint8_t digest[20], char out[41]);
// Any digest as lower-case hexadecimal: 2 * count digits and a terminating zero.
void hash_hex(const uint8_t* bytes, int count, char* out);

// ---- ROM identity ---------------------------------------------------------------------------
// A ROM is identified by the digest of its image alone. A copier puts a 512-byte header in
// front of an image whose size is otherwise a multiple of 1 KiB, so a file of 1 KiB multiples
// plus 512 bytes is hashed from byte 512 on. The host's ROM check and the mod system's ROM
// resources and plan commit all take this one rule, so they agree on every file.
constexpr uint64_t kRomCopierHeaderBytes = 512;
inline uint64_t rom_copier_header_bytes(uint64_t file_size) {
    return file_size % 1024 == kRomCopierHeaderBytes ? kRomCopierHeaderBytes : 0;
}
