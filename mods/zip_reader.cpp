// Reads a ZIP archive's central directory into entries, refusing entry paths that
// would leave the install folder and folding names for case-blind matching.
#include "mods/zip_reader.h"

#include <set>

#include "mods/manifest_syntax.h"
#include "mods/mods_limits.h"
#include "platform/platform.h"

bool mods_read_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    switch (platform_read_file_limited(path, kZipMaxArchiveBytes, bytes)) {
        case PlatformReadStatus::ok: return true;
        case PlatformReadStatus::cannot_open: mods_set_error(error, "cannot open " + path); return false;
        case PlatformReadStatus::too_large: mods_set_error(error, "archive is too large"); return false;
        case PlatformReadStatus::cannot_read: mods_set_error(error, "cannot read " + path); return false;
    }
    return false;
}

// The elements of a name that name something: empty elements (doubled or trailing slashes)
// and "." are dropped. *ends_empty tells whether the name ends in a slash or a "." element,
// which leaves an empty last element after folding.
static std::vector<std::string_view> name_elements(std::string_view name, bool* ends_empty) {
    std::vector<std::string_view> out;
    size_t start = 0;
    std::string_view last;
    for (;;) {
        size_t slash = name.find('/', start);
        last = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!last.empty() && last != ".") out.push_back(last);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    *ends_empty = last.empty() || last == ".";
    return out;
}

bool mods_zip_path_is_safe(const std::string& name) {
    if (name.empty() || name.size() > kZipMaxNameBytes) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;  // NUL would cut the path; the rest hide in listings
    }
    bool ends_empty = false;
    std::vector<std::string_view> elements = name_elements(name, &ends_empty);
    if (elements.empty() || ends_empty) return false;
    for (std::string_view e : elements) {
        if (e == "..") return false;  // never a way up, even one that folds away
    }
    return true;
}

std::string mods_zip_folded_name(const std::string& name) {
    bool ends_empty = false;
    std::string out;
    for (std::string_view e : name_elements(name, &ends_empty)) {
        if (!out.empty()) out += '/';
        out += e;
    }
    return out;
}

// The file type in the upper half of the external attributes, as Unix tools store it.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixTypeSymlink = 0120000;

bool mods_zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>* entries, std::string* error) {
    const uint64_t size = archive.size();
    const uint8_t* data = archive.data();
    if (size < kZipEndRecordBytes) return mods_fail(error, "not a ZIP archive");

    // The end record sits behind an archive comment of up to 65535 bytes: the first
    // signature seen from the end wins, whatever the record's own comment length says.
    uint64_t lowest =
        size >= kZipEndRecordBytes + kZipMaxCommentBytes ? size - kZipEndRecordBytes - kZipMaxCommentBytes : 0;
    uint64_t end_pos = UINT64_MAX;
    for (uint64_t pos = size - kZipEndRecordBytes;; --pos) {
        if (zip_le32(data + pos) == kZipEndSignature) {
            end_pos = pos;
            break;
        }
        if (pos == lowest) break;
    }
    if (end_pos == UINT64_MAX) return mods_fail(error, "ZIP end record is missing");

    const uint8_t* end = data + end_pos;
    uint64_t count = zip_le16(end + 10);
    uint64_t dir_size = zip_le32(end + 12);
    uint64_t dir_offset = zip_le32(end + 16);
    if (count > kZipMaxEntries || dir_offset + dir_size > size)
        return mods_fail(error, "ZIP central directory is invalid");

    std::set<std::string> folded_names;
    uint64_t expanded_total = 0;
    uint64_t pos = dir_offset;
    for (uint64_t i = 0; i < count; ++i) {
        if (size - pos < kZipCentralRecordBytes || zip_le32(data + pos) != kZipCentralSignature)
            return mods_fail(error, "ZIP entry record is invalid");
        const uint8_t* rec = data + pos;
        uint16_t flags = zip_le16(rec + 8);
        uint16_t method = zip_le16(rec + 10);
        if (flags & kZipFlagEncrypted) return mods_fail(error, "encrypted ZIP entries are not supported");
        if (method != kZipMethodStored && method != kZipMethodDeflate)
            return mods_fail(error, "ZIP compression method is not supported");
        uint64_t name_length = zip_le16(rec + 28);
        uint64_t next = pos + kZipCentralRecordBytes + name_length + zip_le16(rec + 30) + zip_le16(rec + 32);
        if (next > size) return mods_fail(error, "ZIP entry name is truncated");

        ZipEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(rec + kZipCentralRecordBytes), name_length);
        for (char& c : entry.name) {
            if (c == '\\') c = '/';
        }
        entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
        std::string tested = entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        if (!mods_zip_path_is_safe(tested)) return mods_fail(error, "unsafe ZIP path: " + entry.name);
        // Only regular files and directories are extracted; a link would be written as a
        // file holding its target's name, or, by other tools, point out of the package.
        if (((zip_le32(rec + 38) >> 16) & kUnixTypeMask) == kUnixTypeSymlink)
            return mods_fail(error, "ZIP entry is a symbolic link: " + entry.name);
        if (!folded_names.insert(mods_zip_folded_name(tested)).second)
            return mods_fail(error, "duplicate ZIP entry: " + entry.name);

        entry.method = method;
        entry.crc32 = zip_le32(rec + 16);
        entry.compressed_size = zip_le32(rec + 20);
        entry.uncompressed_size = zip_le32(rec + 24);
        entry.local_header_offset = zip_le32(rec + 42);
        expanded_total += entry.uncompressed_size;
        if (expanded_total > kZipMaxExpandedBytes) return mods_fail(error, "expanded archive exceeds the size limit");
        entries->push_back(std::move(entry));
        pos = next;
    }
    return true;
}
