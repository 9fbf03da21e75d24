// Setting one value in an INI-style file: reading the whole file, finding the key
// case-blind within its section, and writing it back.
#include "launcher/bind_ini.h"

#include "launcher/bind_file.h"
#include "launcher/launcher_limits.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Sets one key in one section of an INI-style file by rewriting the file's list of lines, and
// offers C-string helpers for comparing, trimming and reading whole files. The setter finds the
// section's range of lines, then replaces an active assignment, or else a commented one, or else
// inserts a new line, and writes everything back. Section and key are compared ignoring ASCII
// case. No state is kept between calls.
int hdk_equals_nocase_counted(const char* text, size_t length, const char* word) {
    if (!text || !word || strlen(word) != length) return 0;
    for (size_t i = 0; i < length; ++i) {
        char a = text[i], b = word[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return 0;
    }
    return 1;
}

// Works in place and returns a pointer into text, so that pointer must not be freed. A new-line is
// not cut, and it shields any blanks before it.
char* hdk_trim_blanks(char* text) {
    if (!text) return text;
    while (*text == ' ' || *text == '\t') ++text;
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r')) text[--n] = '\0';
    return text;
}

// The caller releases the result with free(). An empty file gives an empty string, not null; null
// means no path, a failed read or no memory, and the count is then 0.
char* hdk_read_whole_file(const char* path, size_t* count_out) {
    if (count_out) *count_out = 0;
    if (!path) return nullptr;
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) return nullptr;
    char* text = static_cast<char*>(malloc(bytes.size() + 1));
    if (!text) return nullptr;
    // The data pointer of an empty vector may be null, which memcpy must not be given.
    if (!bytes.empty()) memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    if (count_out) *count_out = bytes.size();
    return text;
}

// A section header is a line whose first character after blanks and tabs is '['; its name runs
// to the first ']' or the end of the line.
static bool header_name(const std::string& line, std::string* name) {
    size_t p = bind_skip_blanks(line);
    if (p >= line.size() || line[p] != '[') return false;
    size_t close = line.find(']', p + 1);
    *name = line.substr(p + 1, close == std::string::npos ? std::string::npos : close - p - 1);
    return true;
}

static bool only_blanks(const std::string& line) { return bind_skip_blanks(line) == line.size(); }

// A null value is written as an empty one. A missing file is created with just the section and the
// key.
int hdk_ini_set_value(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !*path || !section || !key) return 0;
    std::string text;
    if (bind_file_read(path, &text) == BindRead::unreadable) return 0;
    std::vector<std::string> lines = bind_lines_split(text);

    std::string new_line = std::string(key) + " = " + (value ? value : "");
    // The limit covers the whole line, key and " = " included; what runs over is cut from the end.
    if (new_line.size() > static_cast<size_t>(HDK_INI_LINE_MAX)) new_line.resize(HDK_INI_LINE_MAX);

    size_t body_start = 0, body_end = 0;
    bool found = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (!header_name(lines[i], &name)) continue;
        if (!found) {
            if (hdk_equals_nocase_counted(name.data(), name.size(), section)) {
                found = true;
                body_start = i + 1;
                // Holds unless a later header closes the section. For "[a]", "x = 1", "[b]" and
                // section "a", the body is 1 up to, not including, 2.
                body_end = lines.size();
            }
        } else {
            body_end = i;
            break;
        }
    }

    if (!found) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        std::string header = "[" + std::string(section) + "]";
        if (header.size() > static_cast<size_t>(HDK_INI_SECTION_MAX)) header.resize(HDK_INI_SECTION_MAX);
        lines.push_back(header);
        lines.push_back(new_line);
        return bind_file_write_lines(path, lines) ? 1 : 0;
    }

    // First an active assignment of the key, then one commented out with a single '#'.
    const std::string key_text = key;
    // Two passes, so that an active line wins wherever it stands: with "#vol = 3" above "Vol = 5",
    // setting "vol" replaces the second. The new line carries the caller's spelling of the key.
    size_t hit = std::string::npos;
    for (size_t i = body_start; i < body_end && hit == std::string::npos; ++i) {
        size_t p = bind_skip_blanks(lines[i]);
        if (p < lines[i].size() && lines[i][p] == '#') continue;
        if (bind_line_assigns(lines[i], p, key_text, true)) hit = i;
    }
    for (size_t i = body_start; i < body_end && hit == std::string::npos; ++i) {
        size_t p = bind_skip_blanks(lines[i]);
        // Steps over one '#', so "# vol = 3" is found and becomes active, while "## vol = 3" is
        // left alone.
        if (p < lines[i].size() && lines[i][p] == '#') p = bind_skip_blanks(lines[i], p + 1);
        if (bind_line_assigns(lines[i], p, key_text, true)) hit = i;
    }
    if (hit != std::string::npos) {
        lines[hit] = new_line;
    } else {
        // Backs up over blank lines, so the gap before the next header stays below the new line.
        // In a blank body it stops at body_start, right under the header.
        size_t at = body_end;
        while (at > body_start && only_blanks(lines[at - 1])) --at;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), new_line);
    }
    return bind_file_write_lines(path, lines) ? 1 : 0;
}
