// upd7725_asm: the project's assembler for uPD7725 firmware images (the DSP-1's program and
// data ROM), used at build time to make the test firmware.
//
//   upd7725_asm SOURCE -o IMAGE [--big IMAGE]
//
// Writes the 8192-byte image: 2048 program words of three bytes, then 1024 data words of two,
// little-endian with -o, each word byte-reversed with --big. Errors print "file:line: text" and
// exit with status 1.
//
// Source lines (";" starts a comment; names are case-insensitive):
//   label:                      a label: the current address of the current section
//   .code / .data               choose the program ROM (the default) or the data ROM
//   .org ADDRESS                set the current address of the current section
//   .equ NAME, VALUE            a constant
//   .dw VALUE, ...              words at the current address (24-bit in .code, 16-bit in .data)
//   ld VALUE, DST               LD: a 16-bit immediate into DST
//   op CLAUSE | CLAUSE ...      OP: at most one move, one ALU clause and the pointer clauses
//   rt CLAUSE | CLAUSE ...      RT: the same, then a return
//   jmp T, call T, jmpso        jump, call, jump to SO
//   jXXX T                      conditional jump (see kBranches)
// OP clauses:
//   mov SRC, DST                SRC: trb a b tr dp rp rom sgn dr drnf sr sim sil k l mem
//                               DST: non a b tr dp rp dr sr sol som k klr klm l trb mem
//   or|and|xor|sub|add|sbb|adc ACC[, P]   P: ram (the default), idb, m, n
//   dec|inc|cmp|shr1|shl1|shl2|shl4|xchg ACC
//   dp+ / dp- / dp0             the low nibble of DP up, down, cleared
//   dpx N                       the high nibble of DP XOR N (0-15)
//   rp-                         RP - 1
// Values: decimal, $hex, 0xhex, %binary, names; joined by + and -.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs the source lines through the same code path twice. The first pass fixes the address of each
// label, and the second, with the names known, checks ranges and leaves the final words in the ROM
// arrays. Each line goes from pass to statement, which picks a directive or instruction, gets its
// numbers from evaluate or value_in, and hands a finished word to emit. One Assembler object
// carries the symbols, section addresses, ROM arrays and first error through it all. Functions
// return false on failure, and main prints the stored message; the image is written only after
// both passes succeed.
constexpr int kProgramWords = 2048;
constexpr int kDataWords = 1024;

// The position of a name is its 4-bit field value, so the order is part of the encoding: dr at
// index 8 is encoded as 8. Reordering entries would silently change the words produced.
const char* const kSources[16] = {"trb", "a", "b", "tr", "dp", "rp", "rom", "sgn",
                                  "dr", "drnf", "sr", "sim", "sil", "k", "l", "mem"};
// Indexed like the source table, but with its own numbering: dr is 6 here and 8 as a source. Both
// op moves and ld take their destination field from this table.
const char* const kDestinations[16] = {"non", "a", "b", "tr", "dp", "rp", "dr", "sr",
                                       "sol", "som", "k", "klr", "klm", "l", "trb", "mem"};
// The index goes into bits 20-21 of an OP or RT word. ram has to stay at 0, because an ALU clause
// without a second operand leaves the field at zero.
const char* const kPSelect[4] = {"ram", "idb", "m", "n"};

// One ALU mnemonic. Codes start at 1, which leaves 0 to mean that the word has no ALU clause;
// takes_p says whether a second operand is accepted.
struct AluName {
    const char* name;
    unsigned code;
    bool takes_p;
};
const AluName kAlu[] = {
    {"or", 1, true},    {"and", 2, true},   {"xor", 3, true},   {"sub", 4, true},   {"add", 5, true},
    {"sbb", 6, true},   {"adc", 7, true},   {"dec", 8, false},  {"inc", 9, false},  {"cmp", 10, false},
    {"shr1", 11, false}, {"shl1", 12, false}, {"shl2", 13, false}, {"shl4", 14, false}, {"xchg", 15, false},
};

// One jump mnemonic with its 9-bit field, which is placed at bits 13-21 of the word. Value 0x000
// also marks the one form that has no target operand.
struct Branch {
    const char* name;
    unsigned brch;
};
const Branch kBranches[] = {
    {"jmpso", 0x000}, {"jmp", 0x100},    {"call", 0x140},   {"jnca", 0x080},   {"jca", 0x082},    {"jncb", 0x084},
    {"jcb", 0x086},   {"jnza", 0x088},   {"jza", 0x08A},    {"jnzb", 0x08C},   {"jzb", 0x08E},    {"jnov0a", 0x090},
    {"jov0a", 0x092}, {"jnov0b", 0x094}, {"jov0b", 0x096},  {"jnov1a", 0x098}, {"jov1a", 0x09A},  {"jnov1b", 0x09C},
    {"jov1b", 0x09E}, {"jns0a", 0x0A0},  {"js0a", 0x0A2},   {"jns0b", 0x0A4},  {"js0b", 0x0A6},   {"jns1a", 0x0A8},
    {"js1a", 0x0AA},  {"jns1b", 0x0AC},  {"js1b", 0x0AE},   {"jdpl0", 0x0B0},  {"jdplnz", 0x0B1}, {"jdplf", 0x0B2},
    {"jdplnf", 0x0B3}, {"jnsiak", 0x0B4}, {"jsiak", 0x0B6},  {"jnsoak", 0x0B8}, {"jsoak", 0x0BA},  {"jnrqm", 0x0BC},
    {"jrqm", 0x0BE},
};

// State shared by both passes. The symbols and ROM arrays survive from the first pass to the
// second, while pass resets the section and addresses. Words never emitted stay zero in the image.
struct Assembler {
    std::string file;
    // Number of the source line being assembled, counted from 1; fail puts it in the message.
    int line = 0;
    // While false, unknown names count as 0 and ranges go unchecked, so that forward references
    // can get through the first pass.
    bool final_pass = false;
    bool data_section = false;
    int address[2] = {0, 0};   // code, data
    // Labels of both sections and .equ constants share this one table, with keys in lower case.
    std::map<std::string, long> symbols;
    uint32_t program[kProgramWords] = {};
    uint16_t data[kDataWords] = {};
    std::string error;

    // Keeps only the first error, so a later failure can't replace the original message. It
    // returns false so that callers can report and leave in one statement.
    bool fail(const std::string& text) {
        if (error.empty()) error = file + ":" + std::to_string(line) + ": " + text;
        return false;
    }
};

// The cast matters: tolower is undefined for negative values, which a plain char may hold for
// bytes above 127.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
    return s.substr(a, b - a);
}

// Empty pieces are kept and the end of the string closes the last one, so the result has at least
// one element. "a,,b" gives three pieces and "" gives one empty piece, which lets callers detect
// missing operands.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        if (i == s.size() || s[i] == sep) {
            out.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// The comparison is exact, so callers lower-case the name first. The returned index is used
// directly as an instruction field; -1 means not found.
int find_name(const char* const* table, int count, const std::string& name) {
    for (int i = 0; i < count; i++)
        if (name == table[i]) return i;
    return -1;
}

// Succeeds only if the whole text is a number, so evaluate can try anything else as a name.
// Without a prefix the base is always 10, making "010" ten rather than octal eight. A lone "$",
// "%" or "0x" is rejected.
bool parse_number(const std::string& t, long* out) {
    int base = 10;
    size_t at = 0;
    if (t.size() > 1 && t[0] == '$') base = 16, at = 1;
    else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, at = 2;
    else if (t.size() > 1 && t[0] == '%') base = 2, at = 1;
    if (at >= t.size()) return false;
    char* end = nullptr;
    long v = std::strtol(t.c_str() + at, &end, base);
    if (!end || *end) return false;
    *out = v;
    return true;
}

// A sum of terms: numbers and names, each optionally negated.
bool evaluate(Assembler& as, const std::string& text, long* out) {
    std::string t = trim(text);
    if (t.empty()) return as.fail("a value is missing");
    long total = 0;
    size_t i = 0;
    int sign = 1;
    bool expect_term = true;
    while (i < t.size()) {
        char c = t[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            i++;
            continue;
        }
        if (c == '+' || c == '-') {
            // A sign where a term is due is a unary one and flips the pending sign; after a term
            // it is the operator. For "3 - -2" the first minus sets -1 and the second flips it to
            // +1, giving 5.
            if (expect_term) {
                if (c == '-') sign = -sign;
            } else {
                sign = c == '-' ? -1 : 1;
                expect_term = true;
            }
            i++;
            continue;
        }
        // Two terms with no operator between them, such as "3 4", end up here.
        if (!expect_term) return as.fail("'" + t + "' is not a value");
        size_t j = i;
        while (j < t.size() && !std::isspace(static_cast<unsigned char>(t[j])) && t[j] != '+' && t[j] != '-') j++;
        std::string term = t.substr(i, j - i);
        long v = 0;
        // Numbers are tried before names, so a symbol spelled like a number can't be reached. An
        // unknown name leaves v at 0 in the first pass and is an error only in the final one.
        if (!parse_number(term, &v)) {
            auto it = as.symbols.find(lower(term));
            if (it != as.symbols.end()) v = it->second;
            else if (as.final_pass) return as.fail("unknown name '" + term + "'");
        }
        total += sign * v;
        sign = 1;
        expect_term = false;
        i = j;
    }
    // Catches a trailing operator such as "5 +", and text made only of signs.
    if (expect_term) return as.fail("'" + t + "' ends without a value");
    *out = total;
    return true;
}

// The bounds are inclusive and tested only in the final pass, since a forward reference may still
// have a wrong value before that. Callers shift the result into bit fields, so this check keeps an
// oversized value from spilling into neighbouring fields of the final word.
bool value_in(Assembler& as, const std::string& text, long low, long high, long* out) {
    if (!evaluate(as, text, out)) return false;
    if (as.final_pass && (*out < low || *out > high))
        return as.fail("value " + std::to_string(*out) + " is outside " + std::to_string(low) + "-" + std::to_string(high));
    return true;
}

// Stores a word at the current section's address and advances it. It runs in both passes, so
// labels get the right addresses in the first and the second overwrites the provisional words.
// Filling the last word is fine; the error comes only when another word follows.
bool emit(Assembler& as, uint32_t word) {
    int& at = as.address[as.data_section ? 1 : 0];
    const int limit = as.data_section ? kDataWords : kProgramWords;
    if (at < 0 || at >= limit) return as.fail("address " + std::to_string(at) + " is beyond the ROM");
    if (as.data_section) as.data[at] = uint16_t(word);
    else as.program[at] = word & 0xFFFFFF;
    at++;
    return true;
}

// One OP or RT word from its clauses.
bool op_word(Assembler& as, const std::string& operands, bool ret, uint32_t* word) {
    // Zero is the default for each field, so an omitted clause needs no handling: an empty op
    // assembles to 0x000000 and an empty rt to 0x400000.
    unsigned src = 0, dst = 0, alu = 0, pselect = 0, asl = 0, dpl = 0, dphm = 0, rpdcr = 0;
    bool moved = false, alu_seen = false, dpl_seen = false, dphm_seen = false;
    if (!trim(operands).empty()) {
        // Clauses may come in any order because each fills its own fields. The seen flags reject a
        // second clause that would overwrite the fields of the first.
        for (const std::string& clause : split(operands, '|')) {
            std::string c = lower(clause);
            if (c.empty()) return as.fail("an empty clause");
            size_t space = c.find_first_of(" \t");
            std::string head = space == std::string::npos ? c : c.substr(0, space);
            std::string rest = space == std::string::npos ? "" : trim(c.substr(space));
            if (head == "mov") {
                std::vector<std::string> args = split(rest, ',');
                if (args.size() != 2) return as.fail("mov takes a source and a destination");
                int s = find_name(kSources, 16, args[0]);
                int d = find_name(kDestinations, 16, args[1]);
                if (s < 0) return as.fail("unknown source '" + args[0] + "'");
                if (d < 0) return as.fail("unknown destination '" + args[1] + "'");
                if (moved) return as.fail("one move per word");
                moved = true;
                src = unsigned(s);
                dst = unsigned(d);
            } else if (head == "dp+" || head == "dp-" || head == "dp0") {
                // dp+, dp- and dp0 share one 2-bit field, so they exclude each other. dpx has a
                // separate field and can join any of them.
                if (dpl_seen) return as.fail("one DP low-nibble step per word");
                dpl_seen = true;
                dpl = head == "dp+" ? 1 : head == "dp-" ? 2 : 3;
            } else if (head == "dpx") {
                long v = 0;
                if (!value_in(as, rest, 0, 15, &v)) return false;
                if (dphm_seen) return as.fail("one dpx per word");
                dphm_seen = true;
                dphm = unsigned(v);
            } else if (head == "rp-") {
                rpdcr = 1;
            } else {
                // Any other head is looked up as an ALU mnemonic, so a misspelt clause of any kind
                // is reported from this branch.
                const AluName* found = nullptr;
                for (const AluName& a : kAlu)
                    if (head == a.name) found = &a;
                if (!found) return as.fail("unknown clause '" + clause + "'");
                if (alu_seen) return as.fail("one ALU operation per word");
                alu_seen = true;
                std::vector<std::string> args = split(rest, ',');
                // A missing operand arrives as an empty string from split and fails this test.
                if (args.empty() || (args[0] != "a" && args[0] != "b")) return as.fail(head + " needs the accumulator a or b");
                if (args.size() > (found->takes_p ? 2u : 1u)) return as.fail(head + " takes too many operands");
                asl = args[0] == "b" ? 1 : 0;
                alu = found->code;
                if (args.size() == 2) {
                    int p = find_name(kPSelect, 4, args[1]);
                    if (p < 0) return as.fail("unknown ALU operand '" + args[1] + "'");
                    pselect = unsigned(p);
                }
            }
        }
    }
    *word = (ret ? 1u : 0u) << 22 | pselect << 20 | alu << 16 | asl << 15 | dpl << 13 | dphm << 9 | rpdcr << 8 |
            src << 4 | dst;
    return true;
}

// Handles one line after its comment and label are gone. Directives are tested before the section
// check because they are valid in either section; instructions are accepted only in .code.
bool statement(Assembler& as, const std::string& text) {
    std::string t = trim(text);
    if (t.empty()) return true;
    size_t space = t.find_first_of(" \t");
    std::string head = lower(space == std::string::npos ? t : t.substr(0, space));
    std::string rest = space == std::string::npos ? "" : trim(t.substr(space));
    if (head == ".code" || head == ".data") {
        // Only the selection changes. Each section keeps its own address, so returning to one
        // continues where it stopped.
        as.data_section = head == ".data";
        return true;
    }
    if (head == ".org") {
        long v = 0;
        // A name used here should already be defined above: labels that follow take their
        // addresses from this value in the first pass and are not updated in the final one.
        if (!value_in(as, rest, 0, as.data_section ? kDataWords - 1 : kProgramWords - 1, &v)) return false;
        as.address[as.data_section ? 1 : 0] = int(v);
        return true;
    }
    if (head == ".equ") {
        std::vector<std::string> args = split(rest, ',');
        if (args.size() != 2 || args[0].empty()) return as.fail(".equ takes a name and a value");
        long v = 0;
        // Evaluated in both passes, so a constant built on a later label is 0 at first and gets
        // its real value in the final pass.
        if (!evaluate(as, args[1], &v)) return false;
        as.symbols[lower(args[0])] = v;
        return true;
    }
    if (head == ".dw") {
        for (const std::string& arg : split(rest, ',')) {
            long v = 0;
            // Data words accept signed and unsigned spellings: -1 and 65535 both store 0xFFFF.
            if (!value_in(as, arg, as.data_section ? -32768 : 0, as.data_section ? 65535 : 0xFFFFFF, &v)) return false;
            if (!emit(as, uint32_t(v))) return false;
        }
        return true;
    }
    if (as.data_section) return as.fail("instructions belong in .code");
    if (head == "ld") {
        std::vector<std::string> args = split(rest, ',');
        if (args.size() != 2) return as.fail("ld takes a value and a destination");
        int d = find_name(kDestinations, 16, lower(args[1]));
        if (d < 0) return as.fail("unknown destination '" + args[1] + "'");
        long v = 0;
        if (!value_in(as, args[0], -32768, 65535, &v)) return false;
        // Class 3 in bits 22-23, the immediate in bits 6-21 and the destination in bits 0-3. "ld
        // $1234, a" gives 0xC48D01. The mask trims a negative value to 16 bits so its sign bits
        // don't reach the other fields.
        return emit(as, 3u << 22 | (uint32_t(v) & 0xFFFF) << 6 | uint32_t(d));
    }
    if (head == "op" || head == "rt") {
        uint32_t word = 0;
        if (!op_word(as, rest, head == "rt", &word)) return false;
        return emit(as, word);
    }
    for (const Branch& b : kBranches) {
        if (head != b.name) continue;
        long target = 0;
        if (b.brch == 0x000) {
            if (!rest.empty()) return as.fail("jmpso takes no target");
        } else if (!value_in(as, rest, 0, kProgramWords - 1, &target)) {
            return false;
        }
        // Class 2 in the top bits, the branch field from bit 13 and the target word address from
        // bit 2. "jmp $10" gives 0xA00040. The largest target, 2047, ends at bit 12, just below
        // the branch field.
        return emit(as, 2u << 22 | b.brch << 13 | uint32_t(target) << 2);
    }
    return as.fail("unknown instruction '" + head + "'");
}

// Both passes must advance the addresses identically, because labels recorded in the first are
// used as they stand in the second.
bool pass(Assembler& as, const std::vector<std::string>& lines, bool final_pass) {
    as.final_pass = final_pass;
    as.data_section = false;
    as.address[0] = as.address[1] = 0;
    for (size_t n = 0; n < lines.size(); n++) {
        as.line = int(n + 1);
        std::string text = lines[n];
        // The comment is cut before looking for a colon, so a colon inside a comment doesn't
        // create a label.
        size_t semicolon = text.find(';');
        if (semicolon != std::string::npos) text.resize(semicolon);
        size_t colon = text.find(':');
        if (colon != std::string::npos) {
            std::string label = lower(trim(text.substr(0, colon)));
            if (label.empty() || label.find_first_of(" \t") != std::string::npos) return as.fail("a label is one word");
            // Labels are entered only in the first pass; doing it again would report each one as
            // defined twice.
            if (!final_pass) {
                if (as.symbols.count(label)) return as.fail("'" + label + "' is defined twice");
                as.symbols[label] = as.address[as.data_section ? 1 : 0];
            }
            text = text.substr(colon + 1);
        }
        if (!statement(as, text)) return false;
    }
    return true;
}

// Program words come first, 6144 bytes, followed by 2048 bytes of data. Word 0x152080 is written
// as 80 20 15, or as 15 20 80 when big is set; the order of the words is the same in both.
bool write_image(const Assembler& as, const char* path, bool big) {
    std::vector<uint8_t> image(kProgramWords * 3 + kDataWords * 2);
    for (int i = 0; i < kProgramWords; i++) {
        const uint32_t w = as.program[i];
        const uint8_t b[3] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)};
        for (int k = 0; k < 3; k++) image[3 * i + k] = big ? b[2 - k] : b[k];
    }
    for (int j = 0; j < kDataWords; j++) {
        const uint16_t w = as.data[j];
        image[kProgramWords * 3 + 2 * j] = big ? uint8_t(w >> 8) : uint8_t(w);
        image[kProgramWords * 3 + 2 * j + 1] = big ? uint8_t(w) : uint8_t(w >> 8);
    }
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    // fclose stands on the left so that the file is closed even after a short write. Its result
    // counts too, since buffered data may fail to reach the file only then.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const char* source = nullptr;
    const char* little = nullptr;
    const char* big = nullptr;
    // An unknown option, an option without its value or a second source name clears source and
    // ends the loop, which leads to the usage message.
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) little = argv[++i];
        else if (std::strcmp(argv[i], "--big") == 0 && i + 1 < argc) big = argv[++i];
        else if (!source && argv[i][0] != '-') source = argv[i];
        else source = nullptr, i = argc;
    }
    if (!source || (!little && !big)) {
        std::fprintf(stderr, "usage: upd7725_asm SOURCE -o IMAGE [--big IMAGE]\n");
        return 2;
    }
    FILE* f = std::fopen(source, "rb");
    if (!f) {
        std::fprintf(stderr, "upd7725_asm: cannot read %s\n", source);
        return 1;
    }
    std::vector<std::string> lines;
    std::string current;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else if (c != '\r') {
            // Carriage returns are dropped, so files with CRLF line ends give the same lines.
            current.push_back(char(c));
        }
    }
    // Keeps a last line that has no newline at its end.
    if (!current.empty()) lines.push_back(current);
    std::fclose(f);

    Assembler as;
    as.file = source;
    // The final pass starts only if the first succeeded, as it relies on the complete symbol
    // table.
    if (!pass(as, lines, false) || !pass(as, lines, true)) {
        std::fprintf(stderr, "%s\n", as.error.c_str());
        return 1;
    }
    if ((little && !write_image(as, little, false)) || (big && !write_image(as, big, true))) {
        std::fprintf(stderr, "upd7725_asm: cannot write the image\n");
        return 1;
    }
    return 0;
}
