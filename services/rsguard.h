// The RSGUARD container: a save state tied to a title's identity text.
//
//   0   8   "RSGUARD" and the byte 0x01
//   8   8   u64 payload length L
//   16  32  identity, zero-padded to 32 bytes (1-31 bytes of text, so one zero always follows)
//   48  L   the save state
//   48+L 4  u32 CRC-32 of the 48 + L bytes before it
//
// A state of another identity, a cut file and a damaged file all fail to unwrap; so does a
// plain state when an identity is expected, and a container when none is.
#pragma once

#include <cstdint>

constexpr uint64_t kRsguardHeaderSize = 48;
constexpr uint64_t kRsguardOverhead = 52;      // header + CRC

bool rsguard_identity_ok(const char* identity);
// The payload must already stand at offset 48 of the buffer. Returns the container size (or
// with a null buffer the size needed), 0 on a bad identity, a too-large length or a too-small
// buffer.
uint64_t rsguard_wrap(uint8_t* buffer, uint64_t capacity, uint64_t payload_length, const char* identity);
bool rsguard_unwrap(const uint8_t* bytes, uint64_t length, const char* identity, const uint8_t** payload_out,
                    uint64_t* payload_length_out);
