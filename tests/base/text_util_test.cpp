// The text utilities: line and token scanning, quoted words, booleans, prefixes,
// case-free comparison, key = value splitting and slots that own their texts.
#include "base/text_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Scans a whole text with a scanner and returns every piece; "<end>" marks a null cursor.
// Words never make the cursor null: their scan stops at the empty word at the end.
template <typename Scan>
std::vector<std::string> scan_all(std::string text, Scan scan, bool words = false) {
    // Bounds the loop should a scanner stop advancing: the test then fails on a wrong list instead
    // of hanging. The longest expected list is far shorter.
    const size_t limit = 16;
    std::vector<std::string> out;
    // The scanners get a writable cursor, so they work on a private copy. Copying by iterators
    // brings no terminator, hence the zero pushed after it.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    char* cursor = buf.data();
    while (out.size() < limit) {
        char* piece = scan(&cursor);
        if (!piece) break;
        // Copies the piece out of the buffer before the next scan can touch it.
        out.push_back(piece);
        // Checked after the push, because the last piece and the null cursor arrive from the same
        // call.
        if (!cursor) {
            out.push_back("<end>");
            break;
        }
        // An empty word alone does not mean the end: for "\"\" x" the first word is empty while x
        // is still ahead. Only an empty word with the cursor on the terminator stops the scan.
        if (words && !*piece && !*cursor) break;
    }
    return out;
}

using Pieces = std::vector<std::string>;

}  // namespace

TEST(TextUtil, NextLineCutsCommentsAndTrims) {
    struct Row {
        const char* text;
        Pieces lines;
    };
    // A final line feed opens one more, empty line, so "Next\n" gives "Next" and then "".
    // Comment-only and blank lines come back as empty strings rather than being skipped, which
    // keeps a caller's line count right.
    const Row rows[] = {
        {"  Volume = 80  # loud\r\nNext\n", {"Volume = 80", "Next", "", "<end>"}},
        {"last line without feed", {"last line without feed", "<end>"}},
        {"", {"", "<end>"}},
        {"\t\t\n#only a comment\n\tkey=v\t \r", {"", "", "key=v", "<end>"}},
        {"a#b#c\n \n", {"a", "", "", "<end>"}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(scan_all(r.text, [](char** c) { return text_next_line(c); }), r.lines) << r.text;
    }
    // Where the cursor stands after the first line: at the start of the second.
    char text[] = "  Volume = 80  # c\r\nsecond";
    char* cursor = text;
    EXPECT_STREQ(text_next_line(&cursor), "Volume = 80");
    // The cut comment, the carriage return and the line feed are all behind the cursor by now.
    EXPECT_STREQ(cursor, "second");
    EXPECT_STREQ(text_next_line(&cursor), "second");
    // The null cursor arrives together with the last line; only the call after that returns null.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(text_next_line(&cursor), nullptr);
    EXPECT_EQ(text_next_line(nullptr), nullptr);
}

TEST(TextUtil, OverlongLinesAreScannedWhole) {
    // Long enough to overflow or truncate in any scanner that copies lines into a modest fixed
    // buffer.
    std::string big(100000, 'x');
    std::string text = big + "  # tail\n" + big;
    EXPECT_EQ(scan_all(text, [](char** c) { return text_next_line(c); }), (Pieces{big, big, "<end>"}));
}

TEST(TextUtil, NextTokenSplitsAtTheDelimiter) {
    struct Row {
        const char* text;
        char delimiter;
        Pieces tokens;
    };
    // Only blanks before a token are dropped: " b " comes back as "b ". Each delimiter separates
    // two tokens, even empty ones, so ";;" gives three.
    const Row rows[] = {
        {"  a, b ,c", ',', {"a", "b ", "c", "<end>"}},
        {"one", ';', {"one", "<end>"}},
        {";;", ';', {"", "", "", "<end>"}},
        {"\tx;", ';', {"x", "", "<end>"}},
    };
    for (const Row& r : rows) {
        char d = r.delimiter;
        EXPECT_EQ(scan_all(r.text, [d](char** c) { return text_next_token(c, d); }), r.tokens) << r.text;
    }
    EXPECT_EQ(text_next_token(nullptr, ','), nullptr);
    char* null_cursor = nullptr;
    EXPECT_EQ(text_next_token(&null_cursor, ','), nullptr);
}

TEST(TextUtil, NextWordHandlesQuotes) {
    struct Row {
        const char* text;
        Pieces words;
    };
    // The last "" in each row is the empty word that marks the end. A quote left open runs to the
    // end of the text.
    const Row rows[] = {
        {"\"two words\" plain", {"two words", "plain", ""}},
        {"  a\t b  ", {"a", "b", ""}},
        {"\"unterminated quote", {"unterminated quote", ""}},
        {"\"\" x", {"", "x", ""}},
        {"", {""}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(scan_all(r.text, [](char** c) { return text_next_word(c); }, true), r.words) << r.text;
    }
    EXPECT_EQ(text_next_word(nullptr), nullptr);
}

TEST(TextUtil, ParseBool) {
    struct Row {
        const char* text;
        int recognised;
        int value;
    };
    // The whole text must match one of the known words: surrounding blanks, a prefix such as "of"
    // and numbers other than a single 0 or 1 are not recognised.
    const Row rows[] = {
        {"0", 1, 0},    {"1", 1, 1},     {"YES", 1, 1},  {"On", 1, 1},    {"FALSE", 1, 0},
        {"no", 1, 0},   {"off", 1, 0},   {"tRuE", 1, 1}, {"00", 0, 0},    {"yes!", 0, 0},
        {"of", 0, 0},   {"", 0, 0},      {" 1", 0, 0},   {"1 ", 0, 0},    {"2", 0, 0},
    };
    for (const Row& r : rows) {
        // 77 is neither 0 nor 1, so a result left untouched can be told from a stored false.
        int result = 77;
        EXPECT_EQ(text_parse_bool(r.text, &result), r.recognised) << r.text;
        EXPECT_EQ(result, r.recognised ? r.value : 77) << r.text;
        // Without a result pointer the return value is the boolean itself. Unrecognised text then
        // gives 0 just as "no" does, so such a caller cannot tell the two apart.
        EXPECT_EQ(text_parse_bool(r.text, nullptr), r.value) << r.text;
    }
    int result = 5;
    EXPECT_EQ(text_parse_bool(nullptr, &result), 0);
    EXPECT_EQ(result, 5);
}

TEST(TextUtil, PrefixesAndCaseFreeEquality) {
    struct Row {
        const char* text;
        const char* prefix;
        const char* exact;   // expected rest, nullptr: no match
        const char* nocase;
    };
    // An empty prefix matches and leaves the whole text, while a text shorter than the prefix
    // gives null even though all its letters agree.
    const Row rows[] = {
        {"Shader=crt", "Shader=", "crt", "crt"}, {"shader=crt", "Shader=", nullptr, "crt"},
        {"Sha", "Shader", nullptr, nullptr},     {"abc", "", "abc", "abc"},
        {"", "a", nullptr, nullptr},
    };
    for (const Row& r : rows) {
        const char* e = text_skip_prefix(r.text, r.prefix);
        const char* n = text_skip_prefix_nocase(r.text, r.prefix);
        if (r.exact) EXPECT_STREQ(e, r.exact) << r.text;
        else EXPECT_EQ(e, nullptr) << r.text;
        if (r.nocase) EXPECT_STREQ(n, r.nocase) << r.text;
        else EXPECT_EQ(n, nullptr) << r.text;
    }
    EXPECT_EQ(text_skip_prefix(static_cast<const char*>(nullptr), "a"), nullptr);

    EXPECT_TRUE(text_equal_nocase("Video-Mode", "vIDEO-mODE"));
    // Both orders are tried, so running out of either text first must count as a difference.
    EXPECT_FALSE(text_equal_nocase("abc", "abcd"));
    EXPECT_FALSE(text_equal_nocase("abcd", "abc"));
    // '[' is 0x5B and '{' is 0x7B, the same 0x20 apart as 'A' and 'a', so folding by that bit
    // alone would wrongly match them.
    EXPECT_FALSE(text_equal_nocase("a[", "A{"));  // only letters fold: '[' is not '{'
    EXPECT_TRUE(text_equal_nocase("", ""));
    EXPECT_FALSE(text_equal_nocase("a", nullptr));
}

TEST(TextUtil, SplitKeyValue) {
    struct Row {
        const char* line;
        const char* key;    // nullptr: no '=' and the line stays as it was
        const char* value;
    };
    // The first '=' splits, so "a=b=c" keeps "b=c" as its value. Blanks around the '=' go, but
    // those at the end of the value stay. An empty key or value is still a successful split.
    const Row rows[] = {
        {"key = value", "key", "value"},
        {"key\t=\tvalue  ", "key", "value  "},
        {"a=b=c", "a", "b=c"},
        {"=v", "", "v"},
        {"k =", "k", ""},
        {"no equals here", nullptr, nullptr},
    };
    for (const Row& r : rows) {
        std::string copy = r.line;
        std::vector<char> buf(copy.begin(), copy.end());
        buf.push_back(0);
        char* value = text_split_key_value(buf.data());
        if (!r.key) {
            EXPECT_EQ(value, nullptr);
            EXPECT_STREQ(buf.data(), r.line);
            continue;
        }
        ASSERT_NE(value, nullptr) << r.line;
        // The key is read from the start of the buffer, as the split ends it in place and returns
        // only the value.
        EXPECT_STREQ(buf.data(), r.key) << r.line;
        EXPECT_STREQ(value, r.value) << r.line;
    }
}

TEST(TextUtil, SlotsOwnTheirTexts) {
    // The slot must start as null, since a replace treats whatever it holds as an old text to be
    // given up.
    char* slot = nullptr;
    text_replace_string(&slot, "first");
    EXPECT_STREQ(slot, "first");
    // Points into the slot's own text, so the replace has to copy it before releasing the old one.
    const char* source = slot;
    text_replace_string(&slot, source);  // replacing a slot with its own text is safe
    EXPECT_STREQ(slot, "first");
    text_replace_string(&slot, "second");
    EXPECT_STREQ(slot, "second");
    text_replace_string(&slot, nullptr);
    EXPECT_EQ(slot, nullptr);
    text_replace_string(&slot, "third");
    free_and_null(&slot);
    EXPECT_EQ(slot, nullptr);
    // A second call on the emptied slot must do nothing.
    free_and_null(&slot);
    // The type is spelled out because a bare nullptr gives the template nothing to deduce it from.
    // Here the slot's address itself is null, not just its content.
    free_and_null<char>(nullptr);
}
