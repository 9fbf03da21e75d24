// Small text helpers of the line readers: tokens, lines, words, booleans, prefixes,
// key=value splitting, case-blind comparison and appending formatted text.
#include "base/text_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Cuts mutable text into pieces in place, and matches, copies or appends short strings. The
// scanners return pointers into the caller's buffer, so a piece lives only as long as that buffer,
// while the cursor carries the position between calls. The boolean reader and the hash check share
// one case-blind equality test.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char* skip_blanks(char* p) {
    while (is_blank(*p)) p++;
    return p;
}

}  // namespace

char* text_next_token(char** cursor, char delimiter) {
    if (!cursor || !*cursor) return nullptr;
    char* token = skip_blanks(*cursor);
    // A zero delimiter takes the whole rest; strchr would otherwise find the terminator and the
    // cursor would step past the text.
    char* end = delimiter ? std::strchr(token, delimiter) : nullptr;
    if (end) {
        *end = 0;
        *cursor = end + 1;
    } else {
        *cursor = nullptr;
    }
    return token;
}

char* text_next_line(char** cursor) {
    if (!cursor || !*cursor) return nullptr;
    char* line = *cursor;
    char* feed = std::strchr(line, '\n');
    if (feed) {
        *feed = 0;
        *cursor = feed + 1;
    } else {
        *cursor = nullptr;
    }
    // The line feed is already zeroed, so a '#' on a later line is not found. Cutting before the
    // trim also removes the blanks that stood ahead of the comment.
    if (char* hash = std::strchr(line, '#')) *hash = 0;
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r' || line[n - 1] == '\n'))
        line[--n] = 0;
    return skip_blanks(line);
}

char* text_next_word(char** cursor) {
    if (!cursor || !*cursor) return nullptr;
    char* p = skip_blanks(*cursor);
    char* word;
    if (*p == '"') {
        word = p + 1;
        char* close = std::strchr(word, '"');
        if (close) {
            *close = 0;
            p = close + 1;
        } else {
            p = word + std::strlen(word);
        }
    } else {
        word = p;
        while (*p && !is_blank(*p)) p++;
        // Steps over the blank only if there is one, so at the end of the text the cursor stays on
        // the terminator. It never turns null here, so a loop must stop on something other than a
        // null cursor.
        if (*p) *p++ = 0;
    }
    *cursor = skip_blanks(p);
    return word;
}

int text_parse_bool(const char* text, int* result) {
    static const struct {
        const char* word;
        int value;
    } words[] = {{"0", 0}, {"1", 1}, {"false", 0}, {"true", 1}, {"no", 0}, {"yes", 1}, {"off", 0}, {"on", 1}};
    // -1 marks an unrecognised word, which keeps it apart from a recognised false when the caller
    // passes a result.
    int value = -1;
    if (text) {
        for (const auto& w : words) {
            if (text_equal_nocase(text, w.word)) {
                value = w.value;
                break;
            }
        }
    }
    if (result) {
        if (value < 0) return 0;
        *result = value;
        return 1;
    }
    return value > 0 ? 1 : 0;
}

const char* text_skip_prefix(const char* text, const char* prefix) {
    if (!text || !prefix) return nullptr;
    size_t n = std::strlen(prefix);
    return std::strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

const char* text_skip_prefix_nocase(const char* text, const char* prefix) {
    if (!text || !prefix) return nullptr;
    const char* t = text;
    for (const char* p = prefix; *p; p++, t++) {
        if (!*t || lower_ascii(*t) != lower_ascii(*p)) return nullptr;
    }
    return t;
}

char* text_skip_prefix(char* text, const char* prefix) {
    // The cast to const selects the other overload; without it this function would call itself.
    return const_cast<char*>(text_skip_prefix(static_cast<const char*>(text), prefix));
}

char* text_skip_prefix_nocase(char* text, const char* prefix) {
    return const_cast<char*>(text_skip_prefix_nocase(static_cast<const char*>(text), prefix));
}

char* text_split_key_value(char* line) {
    if (!line) return nullptr;
    char* eq = std::strchr(line, '=');
    if (!eq) return nullptr;
    // For "key = 5" this walks back from '=' to just after 'y'. It stops at the line start, so "=
    // 5" leaves an empty key.
    char* key_end = eq;
    while (key_end > line && is_blank(key_end[-1])) key_end--;
    *key_end = 0;
    *eq = 0;
    return skip_blanks(eq + 1);
}

void text_replace_string(char** slot, const char* text) {
    if (!slot) return;
    char* copy = nullptr;
    if (text) {
        size_t n = std::strlen(text) + 1;
        copy = static_cast<char*>(std::malloc(n));
        if (copy) std::memcpy(copy, text, n);
    }
    // Freed only after the copy is made, so the new text may point into the old one.
    std::free(*slot);
    *slot = copy;
}

bool text_equal_nocase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (;; a++, b++) {
        if (lower_ascii(*a) != lower_ascii(*b)) return false;
        if (!*a) return true;
    }
}

int str_appendf(char* buffer, int size, const char* format, ...) {
    if (!buffer || size < 1) return 0;
    int length = static_cast<int>(strnlen(buffer, static_cast<size_t>(size)));
    if (length >= size - 1) return length;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer + length, static_cast<size_t>(size - length), format, args);
    va_end(args);
    if (n < 0) return length;
    // vsnprintf returns the length it wanted, not what fitted: with size 8, "abcde" plus "xyz"
    // gives 5 + 3 = 8, so 7 is returned and "abcdexy" is stored.
    return length + n < size ? length + n : size - 1;
}

bool text_hashes_match(const char* const row[3], const char* const file[3]) {
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (!row[i] || !*row[i]) continue;
        any = true;
        if (!file[i] || !*file[i] || !text_equal_nocase(row[i], file[i])) return false;
    }
    return any;
}

std::string text_quote(std::string_view text) {
    if (text.size() <= kTextQuoteMaxBytes) return std::string(text);
    // Byte 80 is the first one dropped. If it continues a sequence, the cut moves back to the lead
    // byte: a three-byte character at 79 to 81 gives a cut of 79.
    size_t cut = kTextQuoteMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}
