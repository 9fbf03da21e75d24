// Whether a text is a valid value of an option: the manifest checks each option's default
// with it, and a launcher checks what the player enters before it is stored.
#pragma once

#include <string>

struct ModOption;

// Boolean options take exactly "true" or "false"; choice options one of their choice values,
// byte for byte; integer options (and any unknown type) a signed decimal v with
// min <= v <= max, step > 0 and v - min a multiple of step. On failure the message is the
// option's label followed by " must be true or false", " has an unknown choice" or
// " is outside its allowed range"; on success the error-out is not touched.
bool mods_option_check_value(const ModOption& option, const std::string& value, std::string* error);
