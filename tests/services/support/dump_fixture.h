// Shared helpers of the script and dump tests: scratch folders, whole-file reads and an
// independent CRC-32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string services_scratch_dir(const char* name);   // fresh, empty directory
void services_write_text(const std::string& path, const std::string& text);
std::string services_read_text(const std::string& path);
std::vector<uint8_t> services_read_bytes(const std::string& path);
bool services_exists(const std::string& path);
uint32_t services_le32(const uint8_t* p);
uint16_t services_le16(const uint8_t* p);
// Bit-at-a-time CRC-32 (reflected $EDB88320), written apart from the runtime's table code.
uint32_t services_crc32(const uint8_t* data, size_t size);
