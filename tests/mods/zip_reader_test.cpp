// The archive reader: the end record, the central directory, member names and the limits.
// Archives come from the tests' own ZIP writer, so the reader is checked against zlib.
#include "mods/zip_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mods/support/mods_files.h"
#include "mods/support/zip_builder.h"

namespace {

struct Read {
    bool ok;
    std::string error;
    std::vector<ZipEntry> entries;
};

Read read_dir(const std::vector<uint8_t>& bytes) {
    Read r;
    r.ok = mods_zip_read_directory(bytes, &r.entries, &r.error);
    return r;
}

ZipMember file(const std::string& name, const std::string& text = "x") { return zip_member(name, text); }

TEST(ZipReader, RowsFollowTheCentralDirectory) {
    ZipMember stored = file("dir\\file.txt", "stored bytes");
    stored.method = 0;
    ZipMember dir = file("dir/", "");
    dir.method = 0;
    ZipMember packed = file("music/tracks.txt", std::string(5000, 'm'));
    ZipImage img = zip_build({stored, dir, packed});
    Read r = read_dir(img.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].name, "dir/file.txt");  // backslashes become slashes
    EXPECT_FALSE(r.entries[0].is_directory);
    EXPECT_EQ(r.entries[0].method, 0);
    EXPECT_EQ(r.entries[0].compressed_size, 12u);
    EXPECT_EQ(r.entries[0].crc32, zlib_crc32(stored.data));
    EXPECT_EQ(r.entries[0].local_header_offset, img.local_offsets[0]);
    EXPECT_EQ(r.entries[1].name, "dir/");
    EXPECT_TRUE(r.entries[1].is_directory);
    EXPECT_EQ(r.entries[2].method, 8);
    EXPECT_EQ(r.entries[2].uncompressed_size, 5000u);
    EXPECT_LT(r.entries[2].compressed_size, 5000u);
    EXPECT_EQ(r.entries[2].local_header_offset, img.local_offsets[2]);
}

TEST(ZipReader, EndRecordSearch) {
    EXPECT_EQ(read_dir(std::vector<uint8_t>(21, 0)).error, "not a ZIP archive");
    ZipImage empty = zip_build({});
    ASSERT_EQ(empty.bytes.size(), 22u);
    Read r = read_dir(empty.bytes);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.entries.empty());

    // Behind the longest comment the record is found; one byte more and it is not.
    EXPECT_TRUE(read_dir(zip_build({file("a")}, std::string(65535, 'c')).bytes).ok);
    EXPECT_EQ(read_dir(zip_build({file("a")}, std::string(65536, 'c')).bytes).error, "ZIP end record is missing");
    EXPECT_EQ(read_dir(std::vector<uint8_t>(100, 0)).error, "ZIP end record is missing");

    // A signature inside the comment is nearer the end, so it wins: here an empty directory.
    std::string fake(empty.bytes.begin(), empty.bytes.end());
    r = read_dir(zip_build({file("a"), file("b")}, "note " + fake).bytes);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.entries.empty());
}

TEST(ZipReader, DirectoryBounds) {
    ZipImage img = zip_build({file("a"), file("b")});
    auto with = [&](auto edit) {
        std::vector<uint8_t> b = img.bytes;
        edit(b);
        return read_dir(b);
    };
    // The directory's offset plus size past the end, also where 32-bit arithmetic would wrap
    // around to a small number.
    EXPECT_EQ(
        with([&](std::vector<uint8_t>& b) { put_le32(b, img.end_offset + 16, static_cast<uint32_t>(b.size())); }).error,
        "ZIP central directory is invalid");
    EXPECT_EQ(with([&](std::vector<uint8_t>& b) {
                  put_le32(b, img.end_offset + 12, 0x20);
                  put_le32(b, img.end_offset + 16, 0xFFFFFFF0u);
              }).error,
              "ZIP central directory is invalid");
    // More records claimed than there are: the walk meets the end record.
    EXPECT_EQ(with([&](std::vector<uint8_t>& b) { put_le16(b, img.end_offset + 10, 3); }).error,
              "ZIP entry record is invalid");
    // A record cut short by the end of the archive.
    EXPECT_EQ(with([&](std::vector<uint8_t>& b) {
                  put_le32(b, img.end_offset + 16, static_cast<uint32_t>(b.size() - 30));
                  put_le32(b, img.end_offset + 12, 0);
              }).error,
              "ZIP entry record is invalid");
    EXPECT_EQ(with([&](std::vector<uint8_t>& b) { put_le16(b, img.central_offsets[1] + 28, 0xFFFF); }).error,
              "ZIP entry name is truncated");
    EXPECT_EQ(with([&](std::vector<uint8_t>& b) { put_le16(b, img.central_offsets[0] + 30, 0xFFFF); }).error,
              "ZIP entry name is truncated");
}

TEST(ZipReader, MemberCountLimit) {
    std::vector<ZipMember> members;
    for (int i = 0; i < 4097; ++i) {
        ZipMember m = file("f" + std::to_string(i), "");
        m.method = 0;
        members.push_back(m);
    }
    Read over = read_dir(zip_build(members).bytes);
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.error, "ZIP central directory is invalid");
    members.pop_back();
    Read full = read_dir(zip_build(members).bytes);
    EXPECT_TRUE(full.ok) << full.error;
    EXPECT_EQ(full.entries.size(), 4096u);
}

TEST(ZipReader, ExpandedSizeLimitUsesDeclaredSizes) {
    // Declared sizes only: the reader never touches payloads, so no large data is needed.
    ZipMember a = file("a"), b = file("b");
    a.uncompressed_size = 0x08000000u;
    b.uncompressed_size = 0x08000000u;
    EXPECT_TRUE(read_dir(zip_build({a, b}).bytes).ok);
    b.uncompressed_size = 0x08000001u;
    EXPECT_EQ(read_dir(zip_build({a, b}).bytes).error, "expanded archive exceeds the size limit");
    // Sizes that only a 64-bit total holds: two members of 0xFFFFFFFF.
    a.uncompressed_size = 0xFFFFFFFFu;
    EXPECT_EQ(read_dir(zip_build({a}).bytes).error, "expanded archive exceeds the size limit");
    // Directories count too.
    ZipMember d = file("d/", "");
    d.uncompressed_size = 0x10000001u;
    EXPECT_EQ(read_dir(zip_build({d}).bytes).error, "expanded archive exceeds the size limit");
}

TEST(ZipReader, MemberRefusals) {
    struct Case {
        ZipMember member;
        std::string error;
    };
    ZipMember encrypted = file("secret");
    encrypted.flags = 1;
    encrypted.method = 99;  // encryption is reported first
    ZipMember method = file("bzip");
    method.method = 12;
    ZipMember link = file("link", "../../etc/passwd");
    link.method = 0;
    link.external_attributes = 0120777u << 16;
    const Case cases[] = {
        {encrypted, "encrypted ZIP entries are not supported"},
        {method, "ZIP compression method is not supported"},
        {link, "ZIP entry is a symbolic link: link"},
        {file("../evil.txt"), "unsafe ZIP path: ../evil.txt"},
        {file("a/../../b"), "unsafe ZIP path: a/../../b"},
        {file("a//"), "unsafe ZIP path: a//"},  // shows the name as the row would store it
        {file("/"), "unsafe ZIP path: /"},
        {file("..\\up"), "unsafe ZIP path: ../up"},
    };
    for (const Case& c : cases) {
        ZipImage img = zip_build({file("ok.txt"), c.member});
        Read r = read_dir(img.bytes);
        EXPECT_FALSE(r.ok) << c.member.name;
        EXPECT_EQ(r.error, c.error) << c.member.name;
    }
}

TEST(ZipReader, DuplicateNamesAreRefused) {
    struct Case {
        const char* first;
        const char* second;
    };
    const Case cases[] = {{"a.txt", "a.txt"}, {"d/a", "d//a"}, {"d/a", "./d/a"}, {"x", "x/"}, {"d\\a", "d/a"}};
    for (const Case& c : cases) {
        Read r = read_dir(zip_build({file(c.first), file(c.second, "")}).bytes);
        EXPECT_FALSE(r.ok) << c.first << " " << c.second;
        std::string second = c.second;
        for (char& ch : second) ch = ch == '\\' ? '/' : ch;
        EXPECT_EQ(r.error, "duplicate ZIP entry: " + second);
    }
    // A directory and a file below it are not the same member.
    EXPECT_TRUE(read_dir(zip_build({file("d/", ""), file("d/a")}).bytes).ok);
}

TEST(ZipReader, PathSafety) {
    for (const char* ok : {"a", "a//b", "./a", "a/./b", "a..b/c", "dir/sub/file.txt", "\xC3\xA9t\xC3\xA9"}) {
        EXPECT_TRUE(mods_zip_path_is_safe(ok)) << ok;
    }
    for (const char* bad : {"", "/a", "\\a", "C:a", "z:", "../a", "a/..", "a/../b", ".", "./", "a/", "a/.", "..",
                            "a\x01"
                            "b",
                            "tab\there", "del\x7f"}) {
        EXPECT_FALSE(mods_zip_path_is_safe(bad)) << bad;
    }
    EXPECT_FALSE(mods_zip_path_is_safe(std::string("a\0b", 3)));
    EXPECT_TRUE(mods_zip_path_is_safe(std::string(512, 'n')));
    EXPECT_FALSE(mods_zip_path_is_safe(std::string(513, 'n')));
    EXPECT_TRUE(mods_zip_path_is_safe("1:a"));  // only a letter and a colon name a drive
    EXPECT_EQ(mods_zip_folded_name("./a//b/./c"), "a/b/c");
}

TEST(ZipReader, WholeFileRead) {
    std::string dir = make_temp_dir("zipread");
    std::vector<uint8_t> bytes{9};
    std::string error;
    EXPECT_FALSE(mods_read_file(dir + "/missing.snesmod", &bytes, &error));
    EXPECT_EQ(error, "cannot open " + dir + "/missing.snesmod");
    EXPECT_FALSE(mods_read_file(dir, &bytes, &error));  // a folder is no file
    EXPECT_EQ(error, "cannot open " + dir);

    write_bytes(dir + "/empty", {});
    EXPECT_TRUE(mods_read_file(dir + "/empty", &bytes, &error));
    EXPECT_TRUE(bytes.empty());
    write_bytes(dir + "/small", {1, 2, 3});
    EXPECT_TRUE(mods_read_file(dir + "/small", &bytes, &error));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));

    // A sparse file one byte over the limit is refused from its size alone.
    std::string big = dir + "/big.snesmod";
    write_bytes(big, {});
    std::filesystem::resize_file(big, 0x10000001);
    bytes = {7};
    EXPECT_FALSE(mods_read_file(big, &bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    EXPECT_EQ(bytes, std::vector<uint8_t>{7});
    remove_tree(dir);
}

}  // namespace
