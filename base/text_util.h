// In-place text scanners for the line-based readers (config files, shader presets, the
// launcher pump). Texts are zero-terminated byte strings; a scanner cuts the text it scans by
// writing zero bytes into it and moves a cursor: a pointer to the rest of the text, null once
// the text is used up. Blanks are the space and the horizontal tab.
//
//     char* cursor = text;
//     while (cursor) {
//         char* line = text_next_line(&cursor);   // comment cut, trimmed, maybe ""
//         if (char* value = text_split_key_value(line)) ...
//     }
//
// Texts held in "slots" (a char* owned by a record) are malloc'd; free them with
// `free_and_null`.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

// The next token up to `delimiter`, with the blanks before it skipped (its end is not trimmed).
// The cursor moves behind the delimiter, or becomes null when there is none. Null for a null
// cursor.
char* text_next_token(char** cursor, char delimiter);
// The next line: cut at its first '#', trailing spaces, tabs, CR and LF removed, leading blanks
// skipped. The cursor moves behind the line feed, or becomes null at the end. Null for a null
// cursor.
char* text_next_line(char** cursor);
// The next word: a quoted word runs to the closing quote (quotes removed, blanks kept) or the
// end; any other word runs to the next blank. The cursor is left at the following word, so at
// the end of the text an empty word comes back. Null for a null cursor.
char* text_next_word(char** cursor);
// "0"/"1", "false"/"true", "no"/"yes", "off"/"on" in any case, nothing after. With `result`:
// stores 1 or 0 there and returns 1 when recognised, 0 (result untouched) otherwise. Without:
// returns the value, 0 for an unrecognised word.
int text_parse_bool(const char* text, int* result);
// The text after `prefix` when the text begins with it, else null.
const char* text_skip_prefix(const char* text, const char* prefix);
const char* text_skip_prefix_nocase(const char* text, const char* prefix);
char* text_skip_prefix(char* text, const char* prefix);
char* text_skip_prefix_nocase(char* text, const char* prefix);
// Splits "key = value" at the first '=': the key is cut there with the blanks before '='
// removed; returns the value with the blanks after '=' skipped (its end is not trimmed).
// Without '=' returns null and leaves the line as it was.
char* text_split_key_value(char* line);
// The slot gets a fresh copy of text (null for a null text); its old text is freed.
void text_replace_string(char** slot, const char* text);
// Equal ignoring ASCII case (A-Z against a-z), lengths included. Two null texts are equal.
bool text_equal_nocase(const char* a, const char* b);
// A catalogue row's hash texts (SHA-256, SHA-1, CRC-32, in that order) against a file's: every
// text the row gives must equal the file's (ASCII case ignored, whole texts), and the row must
// give at least one. Null or empty texts are not given.
bool text_hashes_match(const char* const row[3], const char* const file[3]);
// Appends printf-formatted text to the NUL-terminated text in a buffer of `size` bytes, never
// writing past it (the text is cut and stays terminated); a full buffer is left alone.
// Returns the text's new length.
int str_appendf(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Frees the block held in a slot and sets the slot to null.
template <typename T>
inline void free_and_null(T** slot) {
    if (!slot) return;
    std::free(const_cast<void*>(static_cast<const void*>(*slot)));
    *slot = nullptr;
}

// Bytes of outside input (a key, a value, a line, a name) a message quotes before it cuts it
// short, so a huge input never makes a huge message line.
constexpr size_t kTextQuoteMaxBytes = 80;
// The text as a message quotes it: whole up to kTextQuoteMaxBytes, else cut there (never
// inside a UTF-8 sequence) and followed by "...".
std::string text_quote(std::string_view text);
