// Wraps a payload in the guard header (magic, game identity, length) and unwraps it,
// refusing a payload whose header or identity does not match.
#include "services/rsguard.h"

#include <cstring>

#include "base/hash.h"

namespace {
constexpr uint8_t kMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};
constexpr uint64_t kIdentityField = 32;

// Least significant byte first whatever the host's byte order, so a length of 300 is stored as 2C
// 01 and six zeros.
void put_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
uint64_t get_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
    return v;
}
// Each byte is widened before its shift; a plain uint8_t promotes to int, where a high top byte
// shifted by 24 would reach the sign bit.
uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

// The scan stops after 32 bytes, so text without a terminator is not read past the field. 31
// characters pass, 32 fail.
bool rsguard_identity_ok(const char* identity) {
    if (!identity || !identity[0]) return false;
    return strnlen(identity, kIdentityField) < kIdentityField;
}

uint64_t rsguard_wrap(uint8_t* buffer, uint64_t capacity, uint64_t payload_length, const char* identity) {
    if (!rsguard_identity_ok(identity)) return 0;
    // Keeps the addition below from wrapping round to a small total that would pass the capacity
    // check.
    if (payload_length > UINT64_MAX - kRsguardOverhead) return 0;
    const uint64_t total = payload_length + kRsguardOverhead;
    if (!buffer) return total;
    if (capacity < total) return 0;
    std::memcpy(buffer, kMagic, sizeof(kMagic));
    put_u64(buffer + 8, payload_length);
    std::memset(buffer + 16, 0, kIdentityField);
    std::memcpy(buffer + 16, identity, std::strlen(identity));
    // Goes last because the CRC covers the finished header as well as the payload.
    put_u32(buffer + kRsguardHeaderSize + payload_length, crc32_compute(buffer, kRsguardHeaderSize + payload_length));
    return total;
}

bool rsguard_unwrap(const uint8_t* bytes, uint64_t length, const char* identity, const uint8_t** payload_out,
                    uint64_t* payload_length_out) {
    if (!bytes || !payload_out || !payload_length_out) return false;
    const bool wrapped = length >= sizeof(kMagic) && std::memcmp(bytes, kMagic, sizeof(kMagic)) == 0;
    if (!wrapped) {
        if (identity) return false;
        *payload_out = bytes;
        *payload_length_out = length;
        return true;
    }
    // A container met with a null identity ends here too. The length test also keeps the
    // subtraction below from wrapping.
    if (!rsguard_identity_ok(identity) || length < kRsguardOverhead) return false;
    const uint64_t stored = get_u64(bytes + 8);
    // The match must be exact, so trailing bytes are refused as well as missing ones, and the CRC
    // read below stays within length.
    if (stored != length - kRsguardOverhead) return false;
    uint8_t field[kIdentityField] = {};
    std::memcpy(field, identity, std::strlen(identity));
    if (std::memcmp(bytes + 16, field, kIdentityField) != 0) return false;
    if (get_u32(bytes + kRsguardHeaderSize + stored) != crc32_compute(bytes, kRsguardHeaderSize + stored)) return false;
    *payload_out = bytes + kRsguardHeaderSize;
    *payload_length_out = stored;
    return true;
}
