// The file utilities: the growing byte buffer, whole-file reads ending in a zero byte,
// line scans of what was read, file-name replacement in a path and the fatal paths.
#include "base/file_util.h"
#include "base/text_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Makes the directory on each call, so a test can run alone or in any order without setup.
std::string temp_dir() {
    std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/test-tmp/file_util";
    platform_make_dirs(dir);
    return dir;
}

// Opens in "wb" so that zeros and "\r\n" reach the disk as given and content left by an earlier
// run is cut. The path comes back even when the open fails; the caller's own check on the read
// then reports it.
std::string write_file(const std::string& name, const std::string& bytes) {
    std::string path = temp_dir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace

// The capacities pin the growth rule: the larger of the length needed and the old capacity plus
// half of it plus 8.
TEST(FileUtil, ByteBufferGrowth) {
    ByteBuffer b{};
    const uint8_t byte = 0xAB;
    byte_buffer_append(&b, &byte, 1);
    EXPECT_EQ(b.length, 1u);
    EXPECT_EQ(b.capacity, 8u);  // max(1, 0 + 0 + 8)
    // Fills the buffer to exactly 8 of 8 bytes, which must not grow it; the ninth byte does.
    for (int i = 0; i < 7; i++) byte_buffer_append(&b, &byte, 1);
    EXPECT_EQ(b.capacity, 8u);
    byte_buffer_append(&b, &byte, 1);
    EXPECT_EQ(b.capacity, 20u);  // max(9, 8 + 4 + 8)
    std::vector<uint8_t> big(100, 0x5C);
    byte_buffer_append(&b, big.data(), big.size());
    EXPECT_EQ(b.length, 109u);
    EXPECT_EQ(b.capacity, 109u);  // the new length beats 20 + 10 + 8
    // Bytes stored before each growth must survive it: nine single appends, then the block of 100.
    for (uint64_t i = 0; i < 9; i++) EXPECT_EQ(b.data[i], 0xAB);
    for (uint64_t i = 9; i < 109; i++) ASSERT_EQ(b.data[i], 0x5C);
    // A null source with size 0 and a null buffer are both accepted and change nothing.
    byte_buffer_append(&b, nullptr, 0);
    byte_buffer_append(nullptr, &byte, 1);
    EXPECT_EQ(b.length, 109u);
    byte_buffer_free(&b);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.capacity, 0u);
}

TEST(FileUtil, ReadAllGivesTheBytesAndAZero) {
    struct Row {
        const char* name;
        std::string bytes;
    };
    // The explicit 6 keeps the bytes after the embedded zero; without it the string would end at
    // "a".
    std::string binary("a\0b\r\n\xff", 6);
    const Row rows[] = {
        {"plain.ini", "Volume = 80\nMute = off\n"},
        {"no-final-newline.ini", "Volume = 80\nMute = off"},
        {"empty.ini", ""},
        {"binary.bin", binary},
        {"long-line.ini", std::string(300000, 'k') + "=v"},
    };
    for (const Row& r : rows) {
        std::string path = write_file(r.name, r.bytes);
        // A start value that is no row's size, so a match proves the call stored the length.
        uint64_t length = 12345;
        char* data = file_read_all(path.c_str(), &length);
        ASSERT_NE(data, nullptr) << r.name;
        EXPECT_EQ(length, r.bytes.size()) << r.name;
        EXPECT_EQ(std::string(data, length), r.bytes) << r.name;
        // The zero sits just past the counted bytes. For the empty file this means a non-null
        // result with length 0 and data[0] equal to 0.
        EXPECT_EQ(data[length], 0) << r.name;
        free_and_null(&data);
    }
    // The length is optional.
    std::string path = write_file("short.txt", "xy");
    char* data = file_read_all(path.c_str(), nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "xy");
    free_and_null(&data);
}

TEST(FileUtil, ReadAllRefusesWhatIsNotAReadableFile) {
    const std::string missing = temp_dir() + "/does-not-exist.ini";
    // Using a regular file as a parent directory gives a path that cannot be opened.
    const std::string inside_a_file = write_file("plain-file", "x") + "/child.ini";
    // The directory is a case of its own because on some systems opening one for reading succeeds
    // and only the read fails.
    const std::string directory = temp_dir();
    const char* paths[] = {missing.c_str(), inside_a_file.c_str(), directory.c_str(), "", nullptr};
    for (const char* p : paths) {
        uint64_t length = 99;
        EXPECT_EQ(file_read_all(p, &length), nullptr) << (p ? p : "(null)");
        EXPECT_EQ(length, 99u) << "length untouched on failure";
    }
}

TEST(FileUtil, ReadAllThenScanLinesOfAFileWithoutFinalNewline) {
    std::string path = write_file("scan.ini", "# header\r\nA = 1\r\n  B=two words # c\r\nC=3");
    char* data = file_read_all(path.c_str(), nullptr);
    ASSERT_NE(data, nullptr);
    std::vector<std::string> pairs;
    // The scan ends when text_next_line sets the cursor to null, which here follows "C=3", a line
    // closed only by the zero that file_read_all adds. The header yields no value and is skipped.
    // After a split, line holds just the trimmed key, and both parts are copied before the data is
    // freed.
    for (char* cursor = data; cursor;) {
        char* line = text_next_line(&cursor);
        if (char* value = text_split_key_value(line)) pairs.push_back(std::string(line) + "|" + value);
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"A|1", "B|two words", "C|3"}));
    free_and_null(&data);
}

TEST(FileUtil, PathReplaceFileName) {
    struct Row {
        const char* path;
        const char* name;
        const char* expected;
    };
    // Whichever separator comes last decides the cut, on every platform: "dir/sub\file" keeps
    // "dir/sub\", while "back\slash/last" keeps "back\slash/". With no separator the new name
    // stands alone.
    const Row rows[] = {
        {"/opt/game/kestrava", "config.ini", "/opt/game/config.ini"},
        {"C:\\Games\\Kestrava\\kestrava.exe", "rom.cfg", "C:\\Games\\Kestrava\\rom.cfg"},
        {"dir/sub\\file", "x", "dir/sub\\x"},
        {"back\\slash/last", "x", "back\\slash/x"},
        {"kestrava", "config.ini", "config.ini"},
        {"dir/", "f", "dir/f"},
        {"", "f", "f"},
    };
    for (const Row& r : rows) {
        char* out = path_replace_file_name(r.path, r.name);
        ASSERT_NE(out, nullptr) << r.path;
        EXPECT_STREQ(out, r.expected) << r.path;
        // Each result is a separate allocation that the caller has to free.
        free_and_null(&out);
    }
    EXPECT_EQ(path_replace_file_name(nullptr, "x"), nullptr);
    EXPECT_EQ(path_replace_file_name("a/b", nullptr), nullptr);
}

TEST(FileUtilDeathTest, ExhaustedBufferGoesToTheFatalPath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // UINT64_MAX - 2 plus 8 wraps to 5, which would seem to fit the capacity. The check has to
    // come before any copy, since data points at a single byte.
    EXPECT_EXIT(
        {
            uint8_t byte = 1;
            ByteBuffer b{};
            b.data = &byte;
            b.length = UINT64_MAX - 2;
            b.capacity = UINT64_MAX - 2;
            byte_buffer_append(&b, &byte, 8);  // the new length wraps around
        },
        testing::ExitedWithCode(1), "memory allocation failed");
}

// The reader takes the file through the platform's reading operations: a read that fails
// after the file opened is a short read, which goes to the fatal path.
TEST(FileUtilDeathTest, AReadThatFailsAfterTheOpenIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = write_file("short_read.txt", "forty bytes of text that will not arrive");
    // The table is swapped in the child process only, so other tests keep the real operations. It
    // starts as a copy of the real one, which lets the open succeed, and it is static so that it
    // outlives the block that installs it.
    EXPECT_EXIT(
        {
            static const PlatformFileOps* real = platform_file_ops();
            static PlatformFileOps failing = *real;
            failing.read_file = nullptr;
            failing.read = [](int, uint64_t, void*, size_t) -> long long { return -1; };
            platform_set_file_ops(&failing);
            file_read_all(path.c_str(), nullptr);
        },
        testing::ExitedWithCode(1), "fread failed");
}
