// The line-file layer under the launcher's binding files: reading and splitting lines,
// section names, key=value matching, trimming, and writing lines back.
#include "launcher/bind_file.h"

#include "platform/platform.h"

#include <cstdint>

// Moves small text files between disk and memory as strings and lists of lines, and holds the
// character and trimming helpers the binding readers build on. A caller that edits a file reads
// it, cuts it with bind_lines_split, changes the lines and hands them to bind_file_write_lines,
// stopping early when the read reports unreadable. Readers that only want settings use
// bind_lines_buffered, whose pieces keep their new-line. Nothing is remembered between calls.
BindRead bind_file_read(const std::string& path, std::string* out) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) {
        out->clear();
        return platform_file_exists(path) ? BindRead::unreadable : BindRead::missing;
    }
    out->assign(bytes.begin(), bytes.end());
    return BindRead::ok;
}

// With max_len 4, "abcdef\n" gives "abcd" and "ef\n". max_len must be at least 1: with 0 no
// character is taken and pos never advances.
std::vector<std::string> bind_lines_buffered(const std::string& text, size_t max_len) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t n = 0;
        while (pos + n < text.size() && n < max_len) {
            ++n;
            if (text[pos + n - 1] == '\n') break;
        }
        pieces.emplace_back(text, pos, n);
        pos += n;
    }
    return pieces;
}

std::vector<std::string> bind_lines_split(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            // A last line with no new-line is taken as it stands, so a '\r' at its end stays.
            lines.emplace_back(text, pos);
            break;
        }
        size_t end = nl;
        // The test against pos keeps an empty line from looking at the character before it. Only
        // one '\r' goes: "a\r\r\n" gives "a\r".
        if (end > pos && text[end - 1] == '\r') --end;
        lines.emplace_back(text, pos, end - pos);
        pos = nl + 1;
    }
    return lines;
}

// A line longer than max_len comes back as several entries, each trimmed and tested by itself.
std::vector<std::string> bind_setting_lines(const std::string& text, size_t max_len) {
    std::vector<std::string> lines;
    for (const std::string& raw : bind_lines_buffered(text, max_len)) {
        std::string line = bind_trim_space(raw);
        if (!line.empty() && line[0] != '#' && line[0] != ';') lines.push_back(std::move(line));
    }
    return lines;
}

// The line must hold at least one character, because substr(1) throws on an empty string. For
// "[abc]x" the ']' is at 4, so 3 characters are taken: "abc".
std::string bind_section_name(const std::string& line) {
    size_t close = line.find(']');
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

bool bind_file_write(const std::string& path, const std::string& text) {
    return platform_write_file_atomic(path, text.data(), text.size());
}

bool bind_file_write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return bind_file_write(path, text);
}

// Spelled out so that the answer does not hang on the locale and a negative char is fine.
bool bind_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool bind_is_blank(char c) { return c == ' ' || c == '\t'; }

std::string bind_trim_space_right(const std::string& s) {
    size_t end = s.size();
    while (end > 0 && bind_is_space(s[end - 1])) --end;
    return s.substr(0, end);
}

std::string bind_trim_space_left(const std::string& s) {
    size_t start = 0;
    while (start < s.size() && bind_is_space(s[start])) ++start;
    return s.substr(start);
}

std::string bind_trim_space(const std::string& s) { return bind_trim_space_left(bind_trim_space_right(s)); }

std::string bind_lower(const std::string& s, size_t max_len) {
    std::string out = s.substr(0, max_len);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Returns s.size() when only blanks are left, so callers compare the result with the size before
// they index.
size_t bind_skip_blanks(const std::string& s, size_t from) {
    while (from < s.size() && bind_is_blank(s[from])) ++from;
    return from;
}

static bool same_char(char a, char b, bool nocase) {
    if (!nocase) return a == b;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    return a == b;
}

// The '=' test is what tells "pad.X" from a longer name: "pad.X = 1" matches, "pad.X2 = 1" does
// not, since '2' stands where '=' must.
bool bind_line_assigns(const std::string& line, size_t from, const std::string& name, bool nocase) {
    size_t p = bind_skip_blanks(line, from);
    // The first test keeps the subtraction from wrapping round when from lies past the end.
    if (p > line.size() || line.size() - p < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (!same_char(line[p + i], name[i], nocase)) return false;
    p = bind_skip_blanks(line, p + name.size());
    return p < line.size() && line[p] == '=';
}
