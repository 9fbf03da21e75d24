// The host's text helpers: case-blind compare and prefix, trimming, bool and integer
// parsing, line splitting and word-wrapping of messages.
#include "host/host_text.h"

#include <cctype>
#include <cstdlib>

// Compares, trims, parses, splits and wraps text without keeping any state between calls. The
// compares go through lower(), which folds only A to Z ('A' 65 becomes 'a' 97) whatever the
// locale, and the boolean parser is built on the whole-string compare. Both parsers write *out
// only on success, so a default the caller put there survives bad input.
static int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool text_ieq(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
    // Equal only if both strings ended together: "on" against "one" stops at the terminator and
    // 'e', so it is false.
    return *a == *b;
}

bool text_iprefix(const char* text, const char* prefix) {
    if (!text || !prefix) return false;
    // Text that runs out first is no match; an empty prefix matches any text that is not null.
    for (; *prefix; ++text, ++prefix)
        if (!*text || lower(static_cast<unsigned char>(*text)) != lower(static_cast<unsigned char>(*prefix))) return false;
    return true;
}

std::string text_trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool text_parse_bool(const char* text, bool* out) {
    static const struct { const char* word; bool value; } kWords[] = {
        {"0", false}, {"1", true}, {"false", false}, {"true", true},
        {"no", false}, {"yes", true}, {"off", false}, {"on", true},
    };
    for (const auto& w : kWords)
        if (text_ieq(text, w.word)) {
            *out = w.value;
            return true;
        }
    return false;
}

bool text_parse_int(const char* text, long* out) {
    if (!text) return false;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    // strtol leaves end at the start when it found no number. "12abc" gives 12, and a value out of
    // range is clamped to the limits of long and still returns true.
    if (end == text) return false;
    *out = value;
    return true;
}

std::string host_wrap_text(const char* text, int columns) {
    std::string out;
    if (!text) return out;
    if (columns < 1) columns = 1;
    const char* p = text;
    while (*p) {
        // One paragraph: up to the next line feed.
        const char* end = p;
        while (*end && *end != '\n') ++end;
        int line = 0;
        const char* q = p;
        while (q < end) {
            while (q < end && *q == ' ') ++q;
            const char* word = q;
            while (q < end && *q != ' ') ++q;
            int length = static_cast<int>(q - word);
            // Only blanks were left in the paragraph; they are dropped.
            if (length == 0) break;
            // The 1 is the joining blank: with 10 columns and 5 used, a word of 4 fits and one of
            // 5 breaks. An overlong word on an empty line adds no break.
            if (line > 0 && line + 1 + length > columns) {
                out += '\n';
                line = 0;
            }
            if (line > 0) {
                out += ' ';
                ++line;
            }
            out.append(word, static_cast<size_t>(length));
            line += length;
        }
        if (!*end) break;
        out += '\n';
        p = end + 1;
    }
    return out;
}

bool text_next_line(const char* text, size_t size, size_t* at, size_t* begin, size_t* end) {
    if (!text || *at >= size) return false;
    *begin = *at;
    size_t i = *at;
    while (i < size && text[i] != '\n' && text[i] != '\r') ++i;
    *end = i;
    // Takes a carriage return and line feed as one end: in "a\r\nb" the line is [0, 1) and *at
    // becomes 3.
    if (i < size && text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
    *at = i < size ? i + 1 : size;
    return true;
}
