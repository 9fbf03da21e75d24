// Small text helpers of the host's INI readers: case-insensitive compares, trimming, the
// boolean and integer words, line splitting, and the wrapping of message-box texts.
#pragma once

#include <cstddef>
#include <string>

bool text_ieq(const char* a, const char* b);                 // ASCII case-insensitive, whole
bool text_iprefix(const char* text, const char* prefix);     // case-insensitive prefix
std::string text_trim(const std::string& text);
// Parses the boolean words "0", "1", "false", "true", "no", "yes", "off", "on" (any case).
bool text_parse_bool(const char* text, bool* out);
// A decimal integer read as far as it goes; false when no digit starts it.
bool text_parse_int(const char* text, long* out);
// Breaks a text into lines of at most `columns` characters at blanks, for message boxes (which
// do not wrap on every platform). Line feeds in the text stay; a word longer than a line
// stands on a line of its own.
std::string host_wrap_text(const char* text, int columns);
// The next line of a text of `size` bytes starting at *at: it ends at a line feed, a carriage
// return and line feed, or a lone carriage return (one rule for every reader and writer of the
// INI files, so a rewrite gives back the lines it read). [*begin, *end) is the line without
// its end; *at moves past it. False at the end of the text.
bool text_next_line(const char* text, size_t size, size_t* at, size_t* begin, size_t* end);
