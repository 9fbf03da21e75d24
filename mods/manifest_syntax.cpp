// The manifest's TOML subset: comments, section headers, key=value, booleans,
// strings and integers, and the checks on ids, hashes and WRAM selectors.
#include "mods/manifest_syntax.h"

#include "mods/mods_limits.h"

void mods_set_error(std::string* error, const std::string& message) {
    // A caller may hand its own error text back as the message, as in mods_fail(error, *error);
    // the address check skips the pointless self-copy.
    if (error && error != &message) *error = message;
}

bool mods_fail(std::string* error, const std::string& message) {
    mods_set_error(error, message);
    return false;
}


// ---- Lines --------------------------------------------------------------------------------

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Walks the bytes once, tracking whether a double-quoted part is open. From `a = "x#y" # z` it
// keeps `a = "x#y" ` with the trailing blank, so callers trim afterwards. A quote that never
// closes keeps the rest of the line, '#' included.
std::string mods_toml_strip_comment(std::string_view line) {
    bool in_quotes = false;
    bool skip = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (skip) {
            skip = false;
        } else if (in_quotes && c == '\\') {
            // In `"a\"#b"` the second quote would otherwise close the text and the line would be
            // cut at '#'. Outside quotes a backslash has no such effect.
            skip = true;  // the escaped byte is never a quote or a comment mark
        } else if (c == '"') {
            in_quotes = !in_quotes;
        } else if (c == '#' && !in_quotes) {
            return std::string(line.substr(0, i));
        }
    }
    return std::string(line);
}

// The result points into the caller's bytes and must not outlive them. Blank or empty text gives
// an empty view.
static std::string_view trim_view(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string mods_trim(std::string_view text) { return std::string(trim_view(text)); }

bool mods_toml_section_header(std::string_view line, std::string* name) {
    line = trim_view(line);
    // The minimum of 4 keeps size() - 4 below from wrapping; "[[]]" passes with an empty name.
    if (line.size() < 4 || line.substr(0, 2) != "[[" || line.substr(line.size() - 2) != "]]") return false;
    if (name) *name = mods_trim(line.substr(2, line.size() - 4));
    return true;
}

bool mods_toml_split_key_value(std::string_view line, std::string* key, std::string* value) {
    // Only the first '=' divides, so `k = "a=b"` keeps `"a=b"` whole. An empty key or value still
    // counts as a split, and judging it is left to the caller.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    if (key) *key = mods_trim(line.substr(0, eq));
    if (value) *value = mods_trim(line.substr(eq + 1));
    return true;
}

// ---- Scalars ------------------------------------------------------------------------------

bool mods_toml_parse_bool(std::string_view value, uint8_t* out) {
    value = trim_view(value);
    if (value == "true") {
        *out = 1;
        return true;
    }
    if (value == "false") {
        *out = 0;
        return true;
    }
    return false;
}

// `out` must not be the storage that `value` views, because it is cleared before the content is
// read.
bool mods_toml_parse_string(std::string_view value, std::string* out) {
    value = trim_view(value);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
    out->clear();
    size_t last = value.size() - 1;  // the closing quote
    for (size_t i = 1; i < last; ++i) {
        char c = value[i];
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (i + 1 >= last) return false;  // it would escape the closing quote
        // The increment consumes the escaped byte too, so the second backslash of a pair does not
        // start another escape.
        switch (value[++i]) {
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            default: return false;
        }
    }
    return true;
}

// 99 lies above the bases 8, 10 and 16 used here, so the single test d >= base refuses both
// non-digits and digits too large for the base, such as '8' in octal.
static int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// The digits of one base, all of the text, without overflowing 64 bits.
static bool parse_digits(std::string_view digits, unsigned base, uint64_t* out) {
    // This is what refuses "0x" with nothing after it and a lone sign.
    if (digits.empty()) return false;
    uint64_t value = 0;
    for (char c : digits) {
        unsigned d = static_cast<unsigned>(digit_value(c));
        if (d >= base) return false;
        // Tested before the multiplication, since a wrapped product could not be recognised
        // afterwards. In base 10 with value 1844674407370955161, digit 5 gives exactly UINT64_MAX
        // and passes; digit 6 lowers the quotient to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - d) / base) return false;
        value = value * base + d;
    }
    *out = value;
    return true;
}

// An optional '+' or '-' in front: removed, and true for '-'.
static bool take_sign(std::string_view* text) {
    // At most one sign is removed, so "+-5" fails later because '-' is not a digit.
    if (text->empty() || (text->front() != '+' && text->front() != '-')) return false;
    bool negative = text->front() == '-';
    text->remove_prefix(1);
    return negative;
}

bool mods_toml_parse_u32(std::string_view value, uint32_t* out) {
    std::string_view text = trim_view(value);
    // Declared out here because `text` may view it until the digits are read.
    std::string content;
    if (text.size() > 1 && (text.front() == '"' || text.front() == '\'')) {
        if (!mods_toml_parse_string(text, &content)) return false;
        text = trim_view(content);
    }
    if (text.empty()) return false;
    bool negative = take_sign(&text);
    uint64_t number = 0;
    bool ok;
    // The prefix is looked at after the sign: "0x10" gives 16, "010" gives 8 and "10" gives 10. A
    // plain "0" takes the octal path, and "08" is refused there.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        ok = parse_digits(text.substr(2), 16, &number);
    else if (text.size() >= 1 && text[0] == '0')
        ok = parse_digits(text, 8, &number);
    else
        ok = parse_digits(text, 10, &number);
    if (!ok) return false;
    if (negative) number = 0 - number;  // modulo 2^64: only minus zero stays in range
    if (number > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(number);
    return true;
}

// Leading zeros do not change the base here: "010" is 10, where the unsigned reader gives 8.
// Quoted numbers and 0x are refused.
bool mods_toml_parse_i64(std::string_view value, int64_t* out) {
    std::string_view text = trim_view(value);
    if (text.empty()) return false;
    bool negative = take_sign(&text);
    uint64_t magnitude = 0;
    if (!parse_digits(text, 10, &magnitude)) return false;
    // The negative side reaches one further, so -9223372036854775808 is accepted and the same
    // digits without the minus are not. The negation is done unsigned because that magnitude has
    // no positive int64_t.
    const uint64_t limit = negative ? (1ull << 63) : (1ull << 63) - 1;
    if (magnitude > limit) return false;
    *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// "address=value" read with the unsigned reader on both sides of the first '='.
static bool parse_address_value(std::string_view text, uint32_t* address, uint32_t* value) {
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    // The address may already be stored when the value is refused, so both callers pass locals.
    return mods_toml_parse_u32(text.substr(0, eq), address) && mods_toml_parse_u32(text.substr(eq + 1), value);
}

bool mods_toml_parse_boot_pokes(std::string_view text, std::vector<BootPoke>* out) {
    out->clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string_view piece =
            trim_view(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty()) {
            uint32_t address = 0, value = 0;
            if (!parse_address_value(piece, &address, &value)) return false;
            // Checked before the narrowing cast, which would turn 0x100 into 0.
            if (address > kModBootPokeAddressMax || value > 0xFF) return false;
            out->push_back(BootPoke{address, static_cast<uint8_t>(value)});
            // Counted after the push: exactly kVariantBootPokes entries are accepted, and one more
            // ends the reading.
            if (out->size() > kVariantBootPokes) return false;
        }
        // Tested after the piece is handled, so the last poke needs no comma behind it. Empty text
        // returns true with an empty list, and a trailing comma adds just one empty piece.
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

bool mods_toml_parse_wram_selector(std::string_view text, uint32_t* address, uint8_t* value) {
    if (text.empty()) return false;
    uint32_t a = 0, v = 0;
    if (!parse_address_value(text, &a, &v)) return false;
    // The address is an offset from the start of work RAM, so the size itself is already out:
    // 0x1FFFF passes, 0x20000 does not.
    if (a >= kModWramSize || v > 0xFF) return false;
    *address = a;
    *value = static_cast<uint8_t>(v);
    return true;
}

// ---- Text rules ---------------------------------------------------------------------------

bool mods_id_is_valid(std::string_view text) {
    // The empty test must come first, because front() and back() need at least one byte.
    if (text.empty() || text.size() > kModIdMaxBytes) return false;
    if (text.front() == '.' || text.back() == '.') return false;
    for (char c : text) {
        // Capitals, blanks and slashes are refused, so an accepted id holds no path separator.
        // Dots inside may repeat, as in "a..b".
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Refusing capital digits leaves each hash one accepted spelling.
static bool lower_hex_of_length(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool mods_sha256_hex_is_valid(std::string_view text) { return lower_hex_of_length(text, kModSha256HexDigits); }
bool mods_sha1_hex_is_valid(std::string_view text) { return lower_hex_of_length(text, kModSha1HexDigits); }
