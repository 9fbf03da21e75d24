// The line syntax and scalar readers of manifest.toml and state.toml.
// Headers, key = value lines, booleans, strings, numbers, boot pokes, WRAM selectors, ids.
#include "mods/manifest_syntax.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ManifestSyntax, CommentCut) {
    struct Case {
        const char* line;
        const char* kept;
    };
    // The cut keeps the space before the '#', since trimming is left to other functions. A quote
    // that is never closed hides each '#' up to the end of the line.
    const Case cases[] = {
        {"name = \"a # b\" # note", "name = \"a # b\" "},                         // '#' inside quotes stays
        {"name = \"say \\\"hi\\\" # x\" # y", "name = \"say \\\"hi\\\" # x\" "},  // escaped quotes stay quoted
        {"path = a\\# b", "path = a\\"},                                          // outside quotes '\' escapes nothing
        {"name = \"open # to the end", "name = \"open # to the end"},
        {"# whole line", ""},
        {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(mods_toml_strip_comment(c.line), c.kept) << c.line;
}

TEST(ManifestSyntax, HeadersAndKeyValues) {
    std::string name;
    // Blanks inside and outside the brackets are dropped, as is the carriage return of a CRLF
    // file. Both brackets are required at each end, so "[package]" and "[[]" are not headers.
    EXPECT_TRUE(mods_toml_section_header("[[ option.choice ]]", &name));
    EXPECT_EQ(name, "option.choice");
    EXPECT_TRUE(mods_toml_section_header(" [[x]]\r", &name));
    EXPECT_EQ(name, "x");
    EXPECT_FALSE(mods_toml_section_header("[package]", &name));
    EXPECT_FALSE(mods_toml_section_header("[[]", &name));
    std::string key, value;
    // The split is at the first '=', so the value may contain more of them: "a b = x = y" gives
    // the key "a b" and the value "x = y". The blank inside the key is not judged here.
    ASSERT_TRUE(mods_toml_split_key_value("  a b = x = y \r", &key, &value));
    EXPECT_EQ(key, "a b");
    EXPECT_EQ(value, "x = y");
    EXPECT_FALSE(mods_toml_split_key_value("no equals", &key, &value));
    EXPECT_EQ(mods_trim("\t\v\f x \r\n"), "x");
}

TEST(ManifestSyntax, Booleans) {
    struct Case {
        const char* text;
        int value;  // -1: refused
    };
    // Surrounding blanks are allowed, but the word must be exactly "true" or "false": other case,
    // digits, quotes and trailing letters are refused.
    const Case cases[] = {{" true ", 1},    {"false", 0}, {"True", -1}, {"1", -1},
                          {"\"true\"", -1}, {"", -1},     {"truex", -1}};
    for (const Case& c : cases) {
        // 7 is neither 0 nor 1, so a refused text that still wrote its result would be noticed.
        uint8_t out = 7;
        EXPECT_EQ(mods_toml_parse_bool(c.text, &out), c.value >= 0) << c.text;
        EXPECT_EQ(out, c.value >= 0 ? c.value : 7) << c.text;
    }
}

TEST(ManifestSyntax, Strings) {
    struct Case {
        const char* text;
        std::optional<std::string> value;
    };
    // Five escapes are known: quote, backslash, n, r and t. Any other, such as \q, refuses the
    // whole string. A lone quote mark cannot serve as both the opening and the closing one.
    const Case cases[] = {
        {"\"plain\"", "plain"},
        {"  \"trimmed\"  ", "trimmed"},
        {"\"\"", ""},
        {"\"esc \\\" \\\\ \\n \\r \\t\"", "esc \" \\ \n \r \t"},
        {"\"a\"b\"", "a\"b"},          // a bare quote inside is an ordinary byte
        {"\"\xC3\xA9\"", "\xC3\xA9"},  // bytes above 0x7F pass through
        {"\"bad \\q\"", std::nullopt},
        {"\"ends \\\"", std::nullopt},  // the backslash would escape the closing quote
        {"\"", std::nullopt},
        {"'single'", std::nullopt},
        {"bare", std::nullopt},
        {"\"open", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(mods_toml_parse_string(c.text, &out), c.value.has_value()) << c.text;
        // After a refusal the output is not compared, so unlike the boolean and number checks this
        // one gives no promise about what the string then holds.
        if (c.value) {
            EXPECT_EQ(out, *c.value) << c.text;
        }
    }
}

// Each text is accepted with its value, or refused with the output left as it was.
template <typename T>
void check_numbers(const std::vector<std::pair<const char*, std::optional<T>>>& cases,
                   bool (*parse)(std::string_view, T*), T untouched) {
    // The untouched value must not occur among the accepted results of a table, or a call that
    // wrote nothing could pass as a success.
    for (const auto& [text, value] : cases) {
        T out = untouched;
        EXPECT_EQ(parse(text, &out), value.has_value()) << text;
        EXPECT_EQ(out, value.value_or(untouched)) << text;
    }
}

// The base follows the prefix as in C: "0x10" is 16, "010" is octal 8, and "08" is refused because
// 8 is no octal digit. A number may also stand in double quotes, with blanks inside. One above
// 4294967295 is refused and never wrapped, and "-0" passes while "-1" does not.
TEST(ManifestSyntax, Unsigned) {
    check_numbers<uint32_t>(
        {
            {"0x10", 16u},
            {"0X1f", 31u},
            {"010", 8u},
            {"10", 10u},
            {"\"10\"", 10u},
            {"\" 0x20 \"", 32u},
            {"4294967295", 4294967295u},
            {"+7", 7u},
            {"-0", 0u},
            {"0", 0u},
            {"'10'", std::nullopt},
            {"", std::nullopt},
            {"\"\"", std::nullopt},
            {"\"  \"", std::nullopt},
            {"4294967296", std::nullopt},
            {"-1", std::nullopt},
            {"12abc", std::nullopt},
            {"08", std::nullopt},
            {"0x", std::nullopt},
            {"18446744073709551616", std::nullopt},
            {"1 2", std::nullopt},
            {"+", std::nullopt},
        },
        mods_toml_parse_u32, 12345u);
}

// Stricter than the unsigned reader: decimal only, so "007" is 7 and not octal, and both "0x10"
// and quoted numbers are refused. The two ends of the range are accepted and one step beyond
// either is not, so overflow has to be detected before a result is stored.
TEST(ManifestSyntax, Signed) {
    check_numbers<int64_t>(
        {
            {"-5", -5},
            {"+5", 5},
            {" 007 ", 7},
            {"9223372036854775807", INT64_MAX},
            {"-9223372036854775808", INT64_MIN},
            {"0x10", std::nullopt},
            {"5 6", std::nullopt},
            {"\"5\"", std::nullopt},
            {"9223372036854775808", std::nullopt},
            {"-9223372036854775809", std::nullopt},
            {"", std::nullopt},
            {"-", std::nullopt},
            {"1.5", std::nullopt},
        },
        mods_toml_parse_i64, 99);
}

TEST(ManifestSyntax, BootPokes) {
    std::vector<BootPoke> pokes;
    // A comma after the last poke is allowed, and blanks around the pieces are ignored.
    ASSERT_TRUE(mods_toml_parse_boot_pokes("0x7E0000=1, 0x7E0001=2,", &pokes));
    ASSERT_EQ(pokes.size(), 2u);
    EXPECT_EQ(pokes[0].address, 0x7E0000u);
    EXPECT_EQ(pokes[0].value, 1);
    EXPECT_EQ(pokes[1].address, 0x7E0001u);
    EXPECT_EQ(pokes[1].value, 2);
    // An empty text is a valid list of no pokes. The list is replaced and not added to, so the two
    // pokes read above are gone.
    ASSERT_TRUE(mods_toml_parse_boot_pokes("", &pokes));
    EXPECT_TRUE(pokes.empty());
    // Empty pieces between commas are skipped. The address and value here are the largest
    // accepted, 24 bits and 8 bits.
    ASSERT_TRUE(mods_toml_parse_boot_pokes(" ,, 0xFFFFFF = 0xFF ,", &pokes));
    ASSERT_EQ(pokes.size(), 1u);
    EXPECT_EQ(pokes[0].address, 0xFFFFFFu);
    EXPECT_EQ(pokes[0].value, 0xFF);

    std::string eight, nine;
    // Builds "0=1," up to "7=1," in eight. It ends in a comma, so one more piece can be joined on
    // directly to make the ninth.
    for (int i = 0; i < 9; ++i) (i < 8 ? eight : nine) += std::to_string(i) + "=1,";
    nine = eight + "9=1";
    EXPECT_TRUE(mods_toml_parse_boot_pokes(eight, &pokes));
    EXPECT_EQ(pokes.size(), 8u);
    // Eight pokes are the limit, and a ninth makes the whole call fail instead of being dropped
    // quietly.
    EXPECT_FALSE(mods_toml_parse_boot_pokes(nine, &pokes));

    // 0x1000000 needs a 25th bit and 256 a ninth. The others lack the '=', one of its sides or a
    // readable number.
    for (const char* bad : {"0x1000000=1", "1=256", "1", "=1", "1=", "a=1"}) {
        EXPECT_FALSE(mods_toml_parse_boot_pokes(bad, &pokes)) << bad;
    }
    // The pokes before the failing piece stay.
    EXPECT_FALSE(mods_toml_parse_boot_pokes("1=1, 2=2, 3=999", &pokes));
    // Reading goes from left to right and stores as it goes, so after a failure the list is partly
    // filled. A caller that gets false must not use it.
    EXPECT_EQ(pokes.size(), 2u);
}

TEST(ManifestSyntax, WramSelector) {
    uint32_t address = 5;
    uint8_t value = 6;
    // 0x1FFFF is the last byte of the 128 KB of WRAM, as an offset from its start and not as a
    // 0x7E0000 bus address. 0x20000 is the first one refused.
    EXPECT_TRUE(mods_toml_parse_wram_selector("0x1FFFF=255", &address, &value));
    EXPECT_EQ(address, 0x1FFFFu);
    EXPECT_EQ(value, 255);
    for (const char* bad : {"0x20000=0", "=1", "", "1", "1=256", "1=-1"}) {
        // Set again for each text, so a stray write by one bad selector cannot hide behind
        // another.
        address = 5;
        value = 6;
        EXPECT_FALSE(mods_toml_parse_wram_selector(bad, &address, &value)) << bad;
        // In "1=256" the address is readable by itself, yet it must stay 5: both outputs are
        // written together or not at all.
        EXPECT_EQ(address, 5u) << bad;
        EXPECT_EQ(value, 6) << bad;
    }
}

TEST(ManifestSyntax, IdsAndDigests) {
    // Lower-case letters, digits, '-', '_' and '.' are allowed, but a dot may not come first or
    // last. Ids serve as folder names below packages/, so "a/b" has to fail, while two dots in the
    // middle of a name are harmless.
    for (const char* id : {"a", "my.pack-1_x", "-x", "_", "a..b"}) EXPECT_TRUE(mods_id_is_valid(id)) << id;
    for (const char* id : {"", ".a", "a.", "A", "a b", "a/b", "\xC3\xA9"}) EXPECT_FALSE(mods_id_is_valid(id)) << id;
    // Ids reach a launcher in 96-byte fields with a terminating zero: 95 bytes fit, 96 do not.
    EXPECT_TRUE(mods_id_is_valid(std::string(95, 'a')));
    EXPECT_FALSE(mods_id_is_valid(std::string(96, 'a')));
    EXPECT_FALSE(mods_id_is_valid(std::string(97, 'a')));

    // A digest is exactly 64 lower-case hex digits. Upper case is refused and not converted, so
    // digests can be compared as plain text.
    std::string sha256(64, 'a');
    EXPECT_TRUE(mods_sha256_hex_is_valid(sha256));
    EXPECT_TRUE(mods_sha256_hex_is_valid("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(mods_sha256_hex_is_valid(std::string(63, 'a')));
    EXPECT_FALSE(mods_sha256_hex_is_valid(std::string(65, 'a')));
    EXPECT_FALSE(mods_sha256_hex_is_valid(std::string(64, 'A')));
    EXPECT_FALSE(mods_sha256_hex_is_valid(std::string(63, 'a') + "g"));
    EXPECT_TRUE(mods_sha1_hex_is_valid(std::string(40, '9')));
    // SHA-1 takes 40 digits, and a text of SHA-256 length is refused, so the two kinds cannot be
    // mixed up.
    EXPECT_FALSE(mods_sha1_hex_is_valid(std::string(64, '9')));
}

}  // namespace
