// Identifying the ROM: the known-dump catalogue, copier headers and archives, the header's
// score, description and checksum, SHA-256/SHA-1/CRC-32 identity and the save stem of a ROM.
#include "host/rom_select.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/hash.h"
#include "console/cart.h"
#include "host/host_env.h"
#include "host/host_limits.h"
#include "host/host_text.h"
#include "host/rom_select_internal.h"
#include "platform/platform.h"
#include "runtime/game_info.h"

namespace {

// Turns a ROM file into a verdict, a set of hashes and a message for the user, and derives a save
// name from its path. rom_verify_file asks for one particular dump, while rom_image_check takes
// whatever looks like a cartridge image or stands in the catalogue. Both check the path before
// they read, and both use rom_identify for the catalogue lookup. A copier header is dropped before
// hashing, so it does not change the identity. Results start zeroed with row -1, because 0 is a
// valid catalogue index. The last two functions work on the host's descriptor instead of a file.
void clear_result(RomCheckResult* result) {
    if (!result) return;
    memset(result, 0, sizeof *result);
    result->row = -1;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length must match exactly, so a caller that gets true can index that many digits and use
// hex_value without testing for -1.
bool all_hex(const char* text, size_t length) {
    if (!text || strlen(text) != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (hex_value(text[i]) < 0) return false;
    return true;
}

// The archive a file's first bytes announce, or null.
const char* archive_kind(const uint8_t* bytes, size_t size) {
    // The size test comes first because four bytes are read. The three endings are the ZIP marks
    // for a first entry, an empty archive and a split one.
    if (size > 3 && bytes[0] == 'P' && bytes[1] == 'K' &&
        ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6) || (bytes[2] == 7 && bytes[3] == 8)))
        return "ZIP";
    if (size >= 6 && memcmp(bytes, "\x37\x7A\xBC\xAF\x27\x1C", 6) == 0) return "7-Zip";
    if (size >= 6 && memcmp(bytes, "Rar!\x1A\x07", 6) == 0) return "RAR";
    if (size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return "gzip";
    return nullptr;
}

// The size alone decides whether a header is there; the bytes are not looked at. Pointer and size
// move together, so the pair still describes one valid range afterwards.
void skip_copier_header(const uint8_t** bytes, size_t* size) {
    size_t header = static_cast<size_t>(rom_copier_header_bytes(*size));
    *bytes += header;
    *size -= header;
}

// The message for a file that is an archive (long form with a title, compact without).
void archive_message(const char* kind, bool long_form, char* message, int message_size) {
    // With no room for even the terminator nothing is written; longer text is cut to the buffer by
    // snprintf.
    if (!message || message_size < 1) return;
    if (long_form)
        snprintf(message, static_cast<size_t>(message_size),
                 "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file that was "
                 "inside.",
                 kind);
    else
        snprintf(message, static_cast<size_t>(message_size), "This is a %s archive: extract the ROM from it first.",
                 kind);
}

// The header positions tried for a description, best score first on ties by order.
constexpr size_t kHeaderPositions[4] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};

// Indexed directly by the header's region byte, so the order is data: an inserted name would shift
// every region after it. The bound of 17 in rom_header_describe belongs to this length.
const char* const kRegions[18] = {"Japan",  "North America", "Europe", "Sweden",  "Finland",     "Denmark",
                                  "France", "Netherlands",   "Spain",  "Germany", "Italy",       "China",
                                  "Indonesia", "South Korea", "International", "Canada", "Brazil", "Australia"};

}  // namespace

// Both arrays hold the hashes in the same order, since they are compared by position. Changing one
// order without the other would set a SHA-1 against a CRC-32.
bool rom_known_dump_matches(const RomKnownDump* row, const char* sha256, const char* sha1, const char* crc32) {
    if (!row) return false;
    const char* fields[3] = {row->sha256, row->sha1, row->crc32};
    const char* given[3] = {sha256, sha1, crc32};
    return text_hashes_match(fields, given);
}

// Rows without a SHA-256 are passed over, and of duplicate rows the first wins. -1 stands for no
// match as well as for an empty catalogue or an empty hash.
int rom_known_dump_find(const RomKnownDump* rows, int count, const char* sha256) {
    if (!rows || count < 1 || empty_text(sha256)) return -1;
    for (int i = 0; i < count; ++i)
        if (!empty_text(rows[i].sha256) && text_ieq(rows[i].sha256, sha256)) return i;
    return -1;
}

// Sums the largest power of two that fits, then the remainder as often as needed to fill an equal
// block. For 3 MiB, n is 2 MiB and the last 1 MiB is counted twice. A copier header must already
// be gone, or its bytes would be summed too.
uint16_t rom_checksum(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0) return 0;
    size_t n = 1;
    while (n * 2 <= size) n *= 2;
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += bytes[i];
    if (size > n) {
        // The remainder is mirrored until it fills a second block of n bytes, as the
        // console's checksum rule for sizes that are not a power of two.
        size_t rest = size - n;
        for (size_t i = 0; i < n; ++i) sum += bytes[n + i % rest];
    }
    // Only the low 16 bits count, so a wrap of the 32-bit sum would not change the result.
    return static_cast<uint16_t>(sum & 0xFFFF);
}

// Rates the 64 bytes at p as a cartridge header; -1 means they do not fit in the image. A matching
// checksum pair gives 4, or 6 with a fitting map byte; a readable title adds 2 and a plausible
// reset vector 1, so a flawless header scores 9.
int rom_header_score(const uint8_t* bytes, size_t size, size_t p) {
    // p is compared with size first because the subtraction is unsigned and would wrap for a
    // position past the end.
    if (!bytes || p > size || size - p < 64) return -1;
    const uint8_t* h = bytes + p;
    uint16_t complement = static_cast<uint16_t>(h[28] | (h[29] << 8));
    uint16_t checksum = static_cast<uint16_t>(h[30] | (h[31] << 8));
    bool pair = (complement ^ checksum) == 0xFFFF;
    int score = pair ? 4 : 0;
    uint8_t m = h[21];
    if ((m & 0xE0) == 0x20) {
        int low = m & 0x0F;
        // The low 16 bits of the position tell the layouts apart: 0xFFC0 and 0x40FFC0 need mapping
        // 1 or 5, the two 0x7FC0 positions 0, 2 or 3. A header found at the wrong place therefore
        // loses these points.
        bool qualifies = (p & 0xFFFF) == 0xFFC0 ? (low == 1 || low == 5) : (low == 0 || low == 2 || low == 3);
        if (qualifies) score = pair ? 6 : 2;
    }
    int printable = 0;
    // The title may hold two odd bytes out of 21. The upper range admits the single-byte katakana
    // of Japanese titles.
    for (int i = 0; i < 21; ++i)
        if ((h[i] >= 32 && h[i] <= 126) || (h[i] >= 0xA0 && h[i] <= 0xDF)) ++printable;
    if (printable >= 19) score += 2;
    uint16_t reset = static_cast<uint16_t>(h[60] | (h[61] << 8));
    // The score is even up to here, so setting the lowest bit adds exactly one.
    if (reset >= 0x8000) score |= 1;
    return score;
}

// Appends a description of the best-scoring header to an emptied buffer and returns 1, or returns
// 0 and leaves the buffer empty. The image must start without a copier header, since positions and
// checksum count from its first byte.
int rom_header_describe(const uint8_t* bytes, size_t size, int compact, char* buffer, int buffer_size) {
    if (buffer && buffer_size > 0) buffer[0] = '\0';
    int best = -1;
    size_t where = 0;
    for (size_t p : kHeaderPositions) {
        int score = rom_header_score(bytes, size, p);
        // Strictly greater, so on equal scores the earlier position stays.
        if (score > best) {
            best = score;
            where = p;
        }
    }
    // Without a matching checksum pair the score cannot pass 5 (2 for the map byte, 2 for the
    // title, 1 for the reset vector). A header is thus described only when its pair matches and
    // the map byte or the title agrees.
    if (best <= 5 || !buffer || buffer_size < 1) return 0;
    const uint8_t* h = bytes + where;
    char title[22];
    // Quotes become spaces because the title is printed between quotes; control and non-ASCII
    // bytes become spaces too. The trailing padding is then cut.
    for (int i = 0; i < 21; ++i) title[i] = (h[i] < 32 || h[i] > 126 || h[i] == '"') ? ' ' : static_cast<char>(h[i]);
    int len = 21;
    while (len > 0 && title[len - 1] == ' ') --len;
    title[len] = '\0';
    const char* region = h[25] <= 17 ? kRegions[h[25]] : nullptr;
    unsigned version = h[27];
    uint16_t complement = static_cast<uint16_t>(h[28] | (h[29] << 8));
    uint16_t checksum = static_cast<uint16_t>(h[30] | (h[31] << 8));
    // The pair can agree with itself while the image has changed, so the sum is computed over the
    // whole image as well.
    bool holds = (complement ^ checksum) == 0xFFFF && checksum == rom_checksum(bytes, size);
    if (compact) {
        str_appendf(buffer, buffer_size, "header \"%s\" v1.%u", title, version);
        if (region) str_appendf(buffer, buffer_size, ", %s", region);
        if (!holds) str_appendf(buffer, buffer_size, ", checksum mismatch");
    } else {
        str_appendf(buffer, buffer_size, "Its header reads \"%s\" v1.%u", title, version);
        if (region) str_appendf(buffer, buffer_size, " (%s)", region);
        str_appendf(buffer, buffer_size, "%s",
                    holds ? "." : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
    }
    return 1;
}

int rom_header_describe_plain(const uint8_t* bytes, size_t size, char* buffer, int buffer_size) {
    return rom_header_describe(bytes, size, 0, buffer, buffer_size);
}

// The parameters are local copies, so the caller's pointer does not move. The digest equals the
// one rom_identify reports for the same bytes.
void rom_image_sha256(const uint8_t* bytes, size_t size, uint8_t digest[32]) {
    skip_copier_header(&bytes, &size);
    sha256_digest(bytes, size, digest);
}

// Hashes the image, looks it up and compares it with the expected SHA-256. The status is returned
// and also stored in the result; hashes and row are filled in for rejected files too. A title
// selects the long message form, an empty one the compact form.
int rom_identify(const uint8_t* bytes, size_t size, const RomKnownDump* rows, int count, const char* expected,
                 const char* title, const char* hint, RomCheckResult* result, char* message, int message_size) {
    RomCheckResult local;
    // Callers may pass no result; the local one spares the code below null checks.
    RomCheckResult* r = result ? result : &local;
    clear_result(r);
    bool have_message = message && message_size > 0;
    if (have_message) message[0] = '\0';
    bool long_form = !empty_text(title);
    if (!bytes || size == 0) {
        r->status = kRomUnreadable;
        if (have_message) copy_text(message, message_size, long_form ? "This file is empty." : "Cannot read this file (it is empty).");
        return r->status;
    }

    const uint8_t* rom = bytes;
    size_t rom_size = size;
    // The original pointer is kept, because the archive test further down looks at the file's real
    // first bytes.
    skip_copier_header(&rom, &rom_size);
    uint8_t digest[32];
    sha256_digest(rom, rom_size, digest);
    hash_hex(digest, 32, r->sha256);
    uint8_t digest1[20];
    sha1_digest(rom, rom_size, digest1);
    hash_hex(digest1, 20, r->sha1);
    snprintf(r->crc32, sizeof r->crc32, "%08X", crc32_compute(rom, rom_size));

    // The first matching row is kept, unless a later match carries the expected SHA-256. If rows 2
    // and 5 both match and 5 holds the expected hash, the result is row 5.
    for (int i = 0; rows && i < count; ++i) {
        if (!rom_known_dump_matches(&rows[i], r->sha256, r->sha1, r->crc32)) continue;
        if (r->row < 0) r->row = i;
        else if (!empty_text(expected) && !empty_text(rows[i].sha256) && text_ieq(rows[i].sha256, expected)) r->row = i;
    }

    // With no expected hash every non-empty file is accepted. rom_image_check relies on this to
    // use the function as a plain catalogue lookup.
    if (empty_text(expected) || text_ieq(r->sha256, expected)) {
        r->status = kRomAccepted;
        return r->status;
    }

    // Archives are considered only for unknown files, so a catalogued dump that happens to begin
    // like one is still named as a ROM.
    if (r->row < 0) {
        const char* kind = archive_kind(bytes, size);
        if (kind) {
            r->status = kRomArchive;
            r->archive = kind;
            if (have_message) archive_message(kind, long_form, message, message_size);
            return r->status;
        }
    }

    r->status = r->row < 0 ? kRomNotRecognized : kRomWrong;
    if (!have_message) return r->status;

    char needed[256];
    int wanted = rom_known_dump_find(rows, count, expected);
    const char* wanted_name = wanted >= 0 && !empty_text(rows[wanted].name) ? rows[wanted].name : "the original ROM";
    // The expected hash may be absent from the catalogue; the name then falls back to a general
    // phrase. Text beyond 255 characters is cut.
    snprintf(needed, sizeof needed, "%s (SHA-256 %s)", wanted_name, expected);

    if (r->row < 0) {
        char header[320];
        int described = rom_header_describe(rom, rom_size, long_form ? 0 : 1, header, sizeof header);
        if (!long_form) {
            // Appending works because the message was emptied at the start; each branch builds its
            // sentence piece by piece.
            str_appendf(message, message_size, "Not a known dump");
            if (described) str_appendf(message, message_size, " (%s)", header);
            str_appendf(message, message_size, ". Select %s.", needed);
            return r->status;
        }
        if (described) str_appendf(message, message_size, "%s ", header);
        str_appendf(message, message_size,
                    "This file does not match any known dump (its SHA-256 is %s). It may be another revision or "
                    "region, a hack, a translation or a bad dump. %s needs %s.",
                    r->sha256, title, needed);
    } else {
        const RomKnownDump& row = rows[r->row];
        const char* name = !empty_text(row.name) ? row.name : "a different ROM";
        if (!long_form) {
            str_appendf(message, message_size, "Wrong ROM: this is %s. Select %s.", name, needed);
            return r->status;
        }
        str_appendf(message, message_size, "This is %s. %s needs %s.", name, title, needed);
        if (!empty_text(row.note)) str_appendf(message, message_size, " %s", row.note);
    }
    // Reached in the long form only, as both compact branches have returned by now.
    if (!empty_text(hint)) str_appendf(message, message_size, " %s", hint);
    return r->status;
}

// Reads the file and hands it to rom_identify. With no expected hash it accepts without touching
// the file, so the result then holds no hashes and row -1.
int rom_verify_file(const char* path, const RomKnownDump* rows, int count, const char* expected, const char* title,
                    const char* hint, RomCheckResult* result, char* message, int message_size) {
    RomCheckResult local;
    RomCheckResult* r = result ? result : &local;
    if (message && message_size > 0) message[0] = '\0';
    if (empty_text(expected)) {
        clear_result(r);
        return kRomAccepted;
    }
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    if (int problem = rom_path_problem(path, !empty_text(title), message, message_size); problem != kRomAccepted) {
        clear_result(r);
        r->status = problem;
        return r->status;
    }
    // Fewer bytes than the reported size means a partial read, which must not be hashed as if it
    // were the whole file.
    bool ok = platform_file_size(path, &size) && platform_read_file(path, &bytes) && bytes.size() >= size;
    if (!ok) {
        clear_result(r);
        r->status = kRomUnreadable;
        copy_text(message, message_size,
                  !empty_text(title) ? "This file could not be read. It may have been moved or deleted."
                                     : "Cannot read this file.");
        return r->status;
    }
    return rom_identify(bytes.data(), bytes.size(), rows, count, expected, title, hint, r, message, message_size);
}


// One position that passes is enough, and no checksum is computed. With a good reset vector, map
// byte 0x20 and size byte 10, a header passes even when its checksum pair is wrong.
bool rom_header_plausible(const uint8_t* bytes, size_t size) {
    // Where the header can stand: LoROM and HiROM, ExHiROM's two, each also behind a copier header.
    for (size_t copier : {size_t{0}, size_t{512}})
        for (size_t at : kHeaderPositions) {
            size_t p = at + copier;
            // All 64 bytes must lie inside the file, which covers the highest offset read below,
            // 0x3D.
            if (!bytes || p > size || size - p < 64) continue;
            const uint8_t* h = bytes + p;
            // The reset vector must point into the ROM half of bank 0; then two of the other
            // signs: a map byte of a known speed and mapping, a ROM size from 32 KiB to 8 MiB,
            // and a checksum with its complement (homebrew often leaves that one wrong).
            uint16_t reset = static_cast<uint16_t>(h[0x3C] | h[0x3D] << 8);
            if (reset < 0x8000) continue;
            uint8_t map = h[0x15];
            int low = map & 0x0F;
            bool map_known = (map & 0xE0) == 0x20 && (low <= 3 || low == 5 || low == 0x0A);
            // The byte is a power of two in KiB: 5 gives 32 KiB and 13 gives 8 MiB.
            bool size_known = h[0x17] >= 5 && h[0x17] <= 13;
            uint16_t complement = static_cast<uint16_t>(h[0x1C] | h[0x1D] << 8);
            uint16_t checksum = static_cast<uint16_t>(h[0x1E] | h[0x1F] << 8);
            bool pair = (complement ^ checksum) == 0xFFFF;
            if (int(map_known) + int(size_known) + int(pair) >= 2) return true;
        }
    return false;
}

// Returns kRomAccepted when the path can be tried, otherwise a status with the message written.
// The length is checked before the file system is asked about the path.
int rom_path_problem(const char* path, bool long_form, char* message, int message_size) {
    if (empty_text(path)) {
        copy_text(message, message_size, long_form ? "No ROM file was given." : "Cannot read this file.");
        return kRomUnreadable;
    }
    size_t component = 0;
    bool long_name = false;
    for (const char* p = path; *p; ++p) {
        // Counts the bytes since the last slash, so a multi-byte character counts more than once.
        // In "/ab/cde" the count reaches 2, drops to 0 and ends at 3.
        component = *p == '/' ? 0 : component + 1;
        long_name = long_name || component > kRomFileNameLimit;
    }
    // The path size includes the terminator, so a path of exactly that many characters is already
    // too long.
    if (strlen(path) >= static_cast<size_t>(kRomPathSize) || long_name) {
        if (message && message_size > 0)
            snprintf(message, static_cast<size_t>(message_size),
                     "This path is too long to open (at most %d characters, %zu in one name). Move or rename the "
                     "ROM so that its path is shorter.",
                     kRomPathSize - 1, kRomFileNameLimit);
        return kRomUnreadable;
    }
    // Tested before the regular-file check, which would otherwise answer a folder with the general
    // message.
    if (platform_is_dir(path)) {
        copy_text(message, message_size, "This is a folder, not a ROM file. Choose the ROM file inside it.");
        return kRomUnreadable;
    }
    if (!platform_is_regular_file(path)) {
        copy_text(message, message_size,
                  long_form ? "This file could not be read. It may have been moved or deleted." : "Cannot read this file.");
        return kRomUnreadable;
    }
    return kRomAccepted;
}

// Goes from cheap tests to costly ones: path, size, contents. It says whether the file can be a
// SNES image at all, not whether it is the one wanted.
int rom_image_check(const char* path, const RomKnownDump* rows, int count, const char* title, char* message,
                    int message_size) {
    if (message && message_size > 0) message[0] = '\0';
    bool long_form = !empty_text(title);
    uint64_t size = 0;
    if (int problem = rom_path_problem(path, long_form, message, message_size); problem != kRomAccepted) return problem;
    if (!platform_file_size(path, &size)) {
        copy_text(message, message_size,
                  long_form ? "This file could not be read. It may have been moved or deleted." : "Cannot read this file.");
        return kRomUnreadable;
    }
    if (size == 0) {
        copy_text(message, message_size, long_form ? "This file is empty." : "Cannot read this file (it is empty).");
        return kRomUnreadable;
    }
    // Refused on the reported size, before the read, so a huge file is not loaded into memory.
    if (size > kCartMaxImageSize) {
        if (message && message_size > 0)
            snprintf(message, static_cast<size_t>(message_size),
                     "This file is %llu bytes, larger than the largest SNES ROM image (%u bytes).",
                     static_cast<unsigned long long>(size), kCartMaxImageSize);
        return kRomNotAnImage;
    }
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes) || bytes.empty()) {
        copy_text(message, message_size,
                  long_form ? "This file could not be read. It may have been moved or deleted." : "Cannot read this file.");
        return kRomUnreadable;
    }
    if (const char* kind = archive_kind(bytes.data(), bytes.size())) {
        // A known dump is a ROM whatever its first bytes look like.
        RomCheckResult known;
        // Only the row matters here; with no expected hash and no message buffer the call is a
        // pure lookup.
        rom_identify(bytes.data(), bytes.size(), rows, count, nullptr, nullptr, nullptr, &known, nullptr, 0);
        if (known.row < 0) {
            archive_message(kind, long_form, message, message_size);
            return kRomArchive;
        }
    }
    if (bytes.size() < kRomSmallestImage) {
        if (message && message_size > 0)
            snprintf(message, static_cast<size_t>(message_size),
                     "This file is %zu bytes, smaller than the smallest SNES ROM image (%zu bytes).", bytes.size(),
                     kRomSmallestImage);
        return kRomNotAnImage;
    }
    if (!rom_header_plausible(bytes.data(), bytes.size())) {
        // A known dump is the title's or another game's ROM whatever its header holds.
        RomCheckResult known;
        rom_identify(bytes.data(), bytes.size(), rows, count, nullptr, nullptr, nullptr, &known, nullptr, 0);
        if (known.row < 0) {
            copy_text(message, message_size,
                      "This file has no SNES ROM header at any of the places a cartridge image keeps one, so it is "
                      "not a SNES ROM image (a picture, a document or another system's file renamed .sfc).");
            return kRomNotAnImage;
        }
    }
    return kRomAccepted;
}

// Exactly 64 zeros are required; a shorter run or a null pointer gives false.
bool rom_expected_is_placeholder(const char* sha256) {
    if (!sha256 || strlen(sha256) != 64) return false;
    for (const char* p = sha256; *p; ++p)
        if (*p != '0') return false;
    return true;
}

// Builds a file name from the ROM's name: "My Game (U).v1.sfc" becomes "rom-My Game _U__v1".
// Buffers under 8 bytes are refused, as the prefix and terminator alone take 5.
int rom_save_stem(const char* rom_path, char* buffer, int size) {
    if (!buffer || size < 8) return 0;
    std::string name = empty_text(rom_path) ? std::string() : std::string(rom_path);
    name = name.substr(platform_path_name_start(name.c_str()));
    size_t dot = name.find_last_of('.');
    // Only the last extension goes. A dot in first place is kept as part of the name, so ".sfc"
    // does not turn into an empty name.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // One plain file name on every file system: no separators, no dots (so no ".."), no
    // characters that some systems refuse; bytes of UTF-8 names stay.
    std::string stem = "rom-";
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == ' ' || c >= 0x80;
        stem += plain ? static_cast<char>(c) : '_';
    }
    // Length 4 means that nothing followed the prefix.
    if (stem.size() == 4) stem += "unnamed";
    size_t limit = static_cast<size_t>(size - 1) < kRomSaveStemLength ? static_cast<size_t>(size - 1) : kRomSaveStemLength;
    // Cut first and trimmed afterwards, because the cut itself can leave a space at the end. The
    // trim stops at the prefix.
    if (stem.size() > limit) stem.resize(limit);
    while (stem.size() > 4 && stem.back() == ' ') stem.pop_back();
    copy_text(buffer, size, stem.c_str());
    return 1;
}

// Both hash texts are checked before anything is written, so on a return of 0 the outputs are
// untouched. Either output may be null.
int host_parse_rom_identity(uint8_t sha256[32], uint32_t* crc32) {
    const GameDescriptor* d = host_descriptor();
    if (!d || !all_hex(d->rom_sha256, 64) || !all_hex(d->rom_crc32, 8)) return 0;
    if (sha256)
        for (int i = 0; i < 32; ++i)
            sha256[i] = static_cast<uint8_t>(hex_value(d->rom_sha256[2 * i]) << 4 | hex_value(d->rom_sha256[2 * i + 1]));
    uint32_t crc = 0;
    // The first digit ends up highest: "0000012C" gives 0x12C, which is 300.
    for (int i = 0; i < 8; ++i) crc = crc << 4 | static_cast<uint32_t>(hex_value(d->rom_crc32[i]));
    if (crc32) *crc32 = crc;
    return 1;
}

int rom_identity_matches(const RomKnownDump* row) {
    const GameDescriptor* d = host_descriptor();
    if (!row || !d || empty_text(d->rom_sha256)) return 0;
    // The length of the descriptor's text picks the field. With 64 characters, a row lacking a
    // SHA-256 is no match, and its SHA-1 is not tried.
    if (strlen(d->rom_sha256) == 64) return !empty_text(row->sha256) && text_ieq(row->sha256, d->rom_sha256) ? 1 : 0;
    // A descriptor without a full SHA-256 names its accepted dump by another hash text.
    return !empty_text(row->sha1) && text_ieq(row->sha1, d->rom_sha256) ? 1 : 0;
}
