// The package archive: a ZIP file held whole in memory, its central directory turned into
// `ZipEntry` rows for the installer to extract.
//
// Only what packages need is accepted: stored and DEFLATE members, no encryption, no ZIP64
// (a member or an archive too big for 32-bit fields is refused by the size limits), at most
// 4096 members, at most 256 MiB for the archive and for the expanded members together, and
// only regular files and directories whose names stay below the folder they are extracted
// to, each name once. The end record is found by a backward search over the archive comment;
// the directory is walked by each record's own lengths. Every offset and size is computed in
// 64 bits, so no crafted field can wrap a bound. Payloads and local headers are looked at only
// at extraction (installer.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
    std::string name;  // backslashes turned into '/'; a directory keeps its trailing '/'
    uint16_t method;   // 0 stored, 8 DEFLATE
    uint32_t crc32;    // of the expanded data
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t local_header_offset;
    bool is_directory;
};

// Little-endian fields of the archive's records.
inline uint16_t zip_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t zip_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reads a whole file of at most 256 MiB. Messages: "cannot open <path>", "archive is too
// large" (for every caller, a ROM being hashed too), "cannot read <path>".
bool mods_read_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Appends one row per central-directory record, in directory order. Rows appended before a
// failure stay; the caller discards them.
bool mods_zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>* entries, std::string* error);

// Whether a member name (a directory's without its trailing '/') may be extracted below a
// folder: 1 to 512 bytes, no control byte, relative and without a drive, no ".." element,
// and not empty after "." elements and doubled slashes are folded away.
bool mods_zip_path_is_safe(const std::string& name);

// The name a member is extracted to, folded as above ("./a//b" and "a/b" are the same file);
// two members with the same folded name would overwrite each other.
std::string mods_zip_folded_name(const std::string& name);
