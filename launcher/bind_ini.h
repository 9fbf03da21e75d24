// INI helpers of the binding files: one key of one section set in place, the rest of the file
// kept line for line.
#pragma once

#include <cstddef>

// Sets "key = value" in [section] of the file at path and rewrites the file (through
// "path.tmp" and a move). A missing file is created; a null value counts as empty. The line
// replaces the first assignment of the key in the first section of that name (keys and
// section names compare ignoring case), else a commented-out assignment of it ("# key = ..."),
// else it goes after the section's last non-blank line; a missing section is appended. A file
// that is there but cannot be read is left alone, since rewriting it would drop its contents.
// Returns 1 when the file was written.
int hdk_ini_set_value(const char* path, const char* section, const char* key, const char* value);

// The whole file with a terminating NUL (release with free()), its byte count in count_out;
// null and a count of 0 when it cannot be opened.
char* hdk_read_whole_file(const char* path, size_t* count_out);

// Skips leading blanks and tabs; cuts trailing blanks, tabs and carriage returns in place.
char* hdk_trim_blanks(char* text);

// 1 when text[0..length) equals word ignoring ASCII case (same length).
int hdk_equals_nocase_counted(const char* text, size_t length, const char* word);
