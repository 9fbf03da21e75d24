// The script and dump test helpers: scratch folders, text and byte file reads, little-endian
// field reads, and a CRC-32 written independently of the program's.
#include "dump_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::string services_scratch_dir(const char* name) {
    // One folder per process, so two builds' suites running at once never share scratch space.
    static const std::string run_tag =
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    fs::path dir = fs::temp_directory_path() / ("kestrava_services_" + run_tag + "_" + std::string(name));
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

void services_write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string services_read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> services_read_bytes(const std::string& path) {
    std::string s = services_read_text(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool services_exists(const std::string& path) { return fs::exists(path); }

uint32_t services_le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t services_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t services_crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
    return ~crc;
}
