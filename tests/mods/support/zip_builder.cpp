// The test ZIP writer: members made from text, raw DEFLATE and CRC-32 through zlib, archive
// images with their central directory and end record, and sample data of several kinds.
#include "mods/support/zip_builder.h"

#include <zlib.h>

#include <random>
#include <stdexcept>

// Turns member descriptions into ZIP archive bytes and supplies the zlib calls and sample data
// that go with them. zip_build appends everything front to back in one buffer and notes where each
// header, payload and record starts. Tests can then damage a finished image by passing those
// offsets to put_le16 and put_le32, or plan the damage beforehand through a member's override
// fields.
std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

ZipMember zip_member(const std::string& name, const std::string& text, uint16_t method) {
    ZipMember m;
    m.name = name;
    m.data = bytes_of(text);
    // A directory name forces method 0 whatever was asked for; a test wanting otherwise sets the
    // field afterwards. The empty check must precede back().
    m.method = !name.empty() && name.back() == '/' ? 0 : method;
    return m;
}

// Overwrites in place, low byte first: 0x1234 is stored as 34 12. The buffer never grows, so at +
// 1 must already lie inside it.
void put_le16(std::vector<uint8_t>& b, uint64_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put_le32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

static void append16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

static void append32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> zlib_deflate_raw(const std::vector<uint8_t>& data, int level, int strategy) {
    z_stream z{};
    // Negative window bits ask zlib for raw DEFLATE with a 32 KB window and no zlib header or
    // checksum, the form ZIP members hold.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    // Room for the worst case lets a single Z_FINISH call complete, so any result but Z_STREAM_END
    // counts as failure.
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool zlib_inflate_raw(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>* out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    // The spare byte exposes streams that are too long. With 3 expected, a 4-byte result ends
    // normally but has the wrong size, and a longer one runs out of room before its end.
    out->assign(expected + 1, 0);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    int rc = inflate(&z, Z_FINISH);
    out->resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END && out->size() == expected;
}

uint32_t zlib_crc32(const std::vector<uint8_t>& data) {
    return static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

ZipImage zip_build(const std::vector<ZipMember>& members, const std::string& comment) {
    ZipImage img;
    std::vector<uint8_t>& b = img.bytes;
    struct Written {
        uint32_t crc, csize, usize;
    };
    std::vector<Written> written;
    for (const ZipMember& m : members) {
        // Only method 8 compresses. Any other number, such as 12 or 99, is written to the headers
        // over the plain data, which is enough to test how a reader refuses it.
        std::vector<uint8_t> payload = m.method == 8 ? zlib_deflate_raw(m.data, m.level, m.strategy) : m.data;
        // The checksum covers the data before compression, as ZIP requires.
        Written w{zlib_crc32(m.data), static_cast<uint32_t>(payload.size()), static_cast<uint32_t>(m.data.size())};
        written.push_back(w);
        img.local_offsets.push_back(b.size());
        // The local header carries the computed sizes and checksum even when the member overrides
        // them; overrides reach the central directory only.
        append32(b, 0x04034b50);
        append16(b, 20);
        append16(b, m.flags);
        append16(b, m.method);
        append16(b, 0);     // time
        // The DOS date packs day, month and years since 1980: 0x21 is day 1, month 1, year 0, so 1
        // January 1980. A fixed date keeps images the same from run to run.
        append16(b, 0x21);  // date
        append32(b, w.crc);
        append32(b, w.csize);
        append32(b, w.usize);
        append16(b, static_cast<uint16_t>(m.name.size()));
        append16(b, 0);
        b.insert(b.end(), m.name.begin(), m.name.end());
        img.payload_offsets.push_back(b.size());
        b.insert(b.end(), payload.begin(), payload.end());
    }
    uint64_t dir_start = b.size();
    // A second pass, because the directory follows all payloads and refers back to them. The
    // vectors written and local_offsets run parallel to members, so one index serves all three.
    for (size_t i = 0; i < members.size(); ++i) {
        const ZipMember& m = members[i];
        img.central_offsets.push_back(b.size());
        append32(b, 0x02014b50);
        append16(b, m.made_by);
        append16(b, 20);
        append16(b, m.flags);
        append16(b, m.method);
        append16(b, 0);
        append16(b, 0x21);
        append32(b, m.crc32.value_or(written[i].crc));
        append32(b, m.compressed_size.value_or(written[i].csize));
        append32(b, m.uncompressed_size.value_or(written[i].usize));
        append16(b, static_cast<uint16_t>(m.name.size()));
        append16(b, 0);  // extra
        append16(b, 0);  // comment
        append16(b, 0);  // disk
        append16(b, 0);  // internal attributes
        append32(b, m.external_attributes);
        append32(b, m.local_header_offset.value_or(static_cast<uint32_t>(img.local_offsets[i])));
        b.insert(b.end(), m.name.begin(), m.name.end());
    }
    // Taken before the end record is appended, which must not count as part of the directory.
    uint64_t dir_size = b.size() - dir_start;
    img.end_offset = b.size();
    append32(b, 0x06054b50);
    append16(b, 0);
    append16(b, 0);
    // The count appears twice, for this disk and for the whole archive, which are equal in a
    // single-disk file.
    append16(b, static_cast<uint16_t>(members.size()));
    append16(b, static_cast<uint16_t>(members.size()));
    append32(b, static_cast<uint32_t>(dir_size));
    append32(b, static_cast<uint32_t>(dir_start));
    // Only the low 16 bits are kept: a 65536-byte comment declares length 0 though all its bytes
    // follow. Tests use this to push the end record out of a reader's search range.
    append16(b, static_cast<uint16_t>(comment.size()));
    b.insert(b.end(), comment.begin(), comment.end());
    return img;
}

std::vector<uint8_t> sample_data(const std::string& kind, size_t size, uint32_t seed) {
    // The standard fixes this generator's sequence, and the code takes remainders of it instead of
    // using library distributions, so a seed gives the same choices everywhere.
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size);
    static const char* const kWords[] = {"sprite ", "palette ",  "tile ",     "bank ",  "vector ",
                                         "mode7 ",  "scanline ", "dma ",      "the ",   "of ",
                                         "and ",    "\n",        "0x7E2000 ", "music ", "channel "};
    while (out.size() < size) {
        std::string piece;
        std::string k = kind;
        if (k == "mixed") {
            static const char* const kKinds[] = {"text", "runs", "random"};
            // Drawn anew for each piece, so one buffer switches between kinds.
            k = kKinds[rng() % 3];
        }
        if (k == "text") {
            for (int i = 0; i < 64; ++i) piece += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
        } else if (k == "runs") {
            // A run of 1 to 300 equal bytes with a value from 0 to 3; neighbouring runs may share
            // a value and merge.
            piece.assign(1 + rng() % 300, static_cast<char>(rng() % 4));
        } else {
            // Any kind not matched above ends up here, not just "random".
            for (int i = 0; i < 256; ++i) piece.push_back(static_cast<char>(rng()));
        }
        for (char c : piece) {
            // Cuts the last piece so the result has exactly the requested size.
            if (out.size() == size) break;
            out.push_back(static_cast<uint8_t>(c));
        }
    }
    return out;
}
