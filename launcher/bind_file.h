// Text-file plumbing shared by the binding files: reading with a clear answer for a file that
// is there but cannot be read, the two ways the files are cut into lines, and writing through
// "path.tmp" and a move so that a failed write never costs the previous file.
#pragma once

#include <string>
#include <vector>

enum class BindRead {
    ok,
    missing,      // nothing at that path: the caller starts from its defaults
    unreadable,   // something is there but cannot be read: the caller must not replace it
};

BindRead bind_file_read(const std::string& path, std::string* out);

// Pieces as a fixed line buffer of max_len + 1 bytes reads them: each piece ends after a
// new-line or after max_len characters, whichever comes first.
std::vector<std::string> bind_lines_buffered(const std::string& text, size_t max_len);

// Lines split at new-lines; a carriage return just before the new-line is dropped; the empty
// piece after a final new-line is not a line.
std::vector<std::string> bind_lines_split(const std::string& text);

// Writes the text as "path.tmp", flushed, then moved over path. False on any failure; the
// previous file is then left as it was.
bool bind_file_write(const std::string& path, const std::string& text);
// Every line followed by a single new-line.
bool bind_file_write_lines(const std::string& path, const std::vector<std::string>& lines);

// The meaningful lines of a settings-style file read through a line buffer of max_len + 1
// bytes: each trimmed of white space at both ends; empty lines and lines that start with '#'
// or ';' are left out.
std::vector<std::string> bind_setting_lines(const std::string& text, size_t max_len);
// For a line that starts with '[': the text after it up to the first ']' (or the end).
std::string bind_section_name(const std::string& line);

// Small text helpers of the readers.
bool bind_is_space(char c);                 // isspace in the C locale
bool bind_is_blank(char c);                 // blank or tab
std::string bind_trim_space(const std::string& s);     // both ends, isspace
std::string bind_trim_space_right(const std::string& s);
std::string bind_trim_space_left(const std::string& s);
std::string bind_lower(const std::string& s, size_t max_len);
// Position of the first character that is not a blank or tab.
size_t bind_skip_blanks(const std::string& s, size_t from = 0);
// True when line, after blanks and tabs, starts with name and then holds only blanks or tabs
// before a '='. With nocase the name is compared ignoring ASCII case.
bool bind_line_assigns(const std::string& line, size_t from, const std::string& name, bool nocase);
