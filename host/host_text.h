// Small text helpers of the host's INI readers.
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
