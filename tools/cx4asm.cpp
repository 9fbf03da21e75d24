// The CX4 assembler: two passes over the lines, the first for the labels, the second for the
// words. Every instruction is one word; the encodings follow the chip's opcode groups.
#include "tools/cx4asm.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace {

// One source line after pass 1: the mnemonic in lower case, the operands trimmed but in their own
// case, because label names are case-sensitive.
struct Line {
    int number;
    std::string mnemonic;
    std::vector<std::string> operands;
};

// Thrown by Assembler::fail and caught in cx4_assemble, so no error leaves this file as an
// exception.
struct Failure {
    std::string text;
};

// The casts to unsigned char here and below matter: the cctype functions are undefined for
// negative char values.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_label_name(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_' || s[0] == '.')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    return true;
}

// Takes the whole string or nothing: "$1F" gives 31 and "%101" gives 5, while "12x" fails. strtol
// would accept a sign or leading blanks, so the first character after the prefix must be a digit.
// On failure *out is left alone.
bool parse_number(const std::string& s, long* out) {
    if (s.empty()) return false;
    int base = 10;
    size_t at = 0;
    if (s[0] == '$') base = 16, at = 1;
    else if (s[0] == '%') base = 2, at = 1;
    if (at >= s.size()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str() + at, &end, base);
    if (*end != 0 || !(std::isxdigit(static_cast<unsigned char>(s[at])))) return false;
    *out = v;
    return true;
}

class Assembler {
public:
    // Word index of each label. Pass 1 fills it and pass 2 reads it, so encoding must not start
    // before every line has been scanned.
    std::map<std::string, uint32_t> labels;
    // The line being worked on; both passes keep it current because fail() puts it in the message.
    int line = 0;

    // As this never returns, functions that end in a call to it need no return value after it.
    [[noreturn]] void fail(const std::string& what) const { throw Failure{"line " + std::to_string(line) + ": " + what}; }

    long value(const std::string& text, long low, long high) const {
        long v;
        if (!parse_number(text, &v)) {
            auto it = labels.find(text);
            if (it == labels.end()) fail(is_label_name(text) ? "unknown label \"" + text + "\"" : "bad number \"" + text + "\"");
            // A label gives its place in its 256-word page, so word index 0x105 becomes 5. The
            // mask comes before the range check, and .word values go through it too.
            v = it->second & 0xFF;
        }
        if (v < low || v > high) fail("\"" + text + "\" is out of range (" + std::to_string(low) + "-" + std::to_string(high) + ")");
        return v;
    }

    static bool immediate(const std::string& op) { return !op.empty() && op[0] == '#'; }

    long imm(const std::string& op, long high = 255) const {
        if (!immediate(op)) fail("\"" + op + "\" is not an immediate (#value)");
        return value(op.substr(1), 0, high);
    }

    // Tries the special names, then r0-r15, then a plain number. The result always fits in seven
    // bits, so it can be ORed into an opcode.
    uint16_t reg(const std::string& op) const {
        static const std::map<std::string, uint16_t> names = {
            {"mulh", 0x01}, {"mull", 0x02}, {"mdr", 0x03}, {"rom", 0x08}, {"ram", 0x0C}, {"mar", 0x13},
            {"dpr", 0x1C},  {"pc", 0x20},   {"p", 0x28},   {"busrom", 0x2E}, {"busram", 0x2F}};
        const std::string l = lower(op);
        if (auto it = names.find(l); it != names.end()) return it->second;
        // The digit test sends "r16" to gpr(), whose message names the valid range; r0 to r15
        // become 0x60 to 0x6F.
        if (l.size() >= 2 && l[0] == 'r' && std::isdigit(static_cast<unsigned char>(l[1]))) {
            const int n = gpr(op);
            return uint16_t(0x60 + n);
        }
        long v;
        if (!parse_number(op, &v)) fail("\"" + op + "\" is not a register");
        if (v < 0 || v > 0x7F) fail("register \"" + op + "\" is out of range (0-$7F)");
        return uint16_t(v);
    }

    int gpr(const std::string& op) const {
        const std::string l = lower(op);
        long n;
        // The order of the tests matters: n has a value only once parse_number has succeeded.
        if (l.size() < 2 || l[0] != 'r' || !parse_number(l.substr(1), &n) || n < 0 || n > 15)
            fail("\"" + op + "\" is not a GPR (r0-r15)");
        return int(n);
    }

    // Register form (base) or immediate form (base | $400) of a source operand.
    uint16_t src(uint16_t base, const std::string& op) const {
        return immediate(op) ? uint16_t(base | 0x400 | imm(op)) : uint16_t(base | reg(op));
    }

    // Matches the exact spelling in either case, so "A<<8" works but "a << 8" does not. The result
    // sits in bits 8 and 9 of the opcode.
    uint16_t shift(const std::string& op) const {
        const std::string l = lower(op);
        if (l == "a") return 0x000;
        if (l == "a<<1") return 0x100;
        if (l == "a<<8") return 0x200;
        if (l == "a<<16") return 0x300;
        fail("\"" + op + "\" is not a, a<<1, a<<8 or a<<16");
    }

    // "[a]" gives 0 with a_form set; "[dpr+imm]" or "[dpr]" gives the immediate.
    uint16_t ram_place(const std::string& op, bool* a_form) const {
        if (op.size() < 3 || op.front() != '[' || op.back() != ']') fail("\"" + op + "\" is not [a] or [dpr+imm]");
        const std::string inner = trim(op.substr(1, op.size() - 2));
        const std::string l = lower(inner);
        *a_form = l == "a";
        // Both forms give 0 here, and *a_form is what tells the caller which opcode to use.
        if (*a_form || l == "dpr") return 0;
        if (l.rfind("dpr", 0) == 0) {
            const std::string rest = trim(inner.substr(3));
            // "[dpr+4]" gives 4; blanks around the plus are allowed, and the offset takes no '#'.
            if (!rest.empty() && rest[0] == '+') return uint16_t(value(trim(rest.substr(1)), 0, 255));
        }
        fail("\"" + op + "\" is not [a] or [dpr+imm]");
    }

    // "far" sets bit 0x200. With `loop` at word 3, "jmp far loop" is 0x0800 | 0x200 | 3 = 0x0A03.
    uint16_t target(const std::vector<std::string>& ops, uint16_t base) const {
        if (ops.size() == 2 && lower(ops[0]) == "far") return uint16_t(base | 0x200 | value(ops[1], 0, 255));
        if (ops.size() != 1) fail("expected a target (and optionally \"far\" before it)");
        return uint16_t(base | value(ops[0], 0, 255));
    }

    // Runs before any operand is indexed; encode() relies on it for o[0] and o[1] to exist.
    void count(const Line& l, size_t n) const {
        if (l.operands.size() != n) fail(l.mnemonic + " takes " + std::to_string(n) + " operand" + (n == 1 ? "" : "s"));
    }

    // Turns one line into exactly one word, which pass 1 counted on when it placed the labels. The
    // tables hold opcodes whose operand bits are clear, so the parts are simply ORed together.
    uint16_t encode(const Line& l) const {
        static const std::map<std::string, uint16_t> bare = {{"nop", 0x0000}, {"wait", 0x1C00}, {"ret", 0x3C00},
                                                             {"incmar", 0x4000}, {"sxb", 0x5900}, {"sxw", 0x5A00},
                                                             {"clear", 0xF800}, {"halt", 0xFC00}};
        static const std::map<std::string, uint16_t> jumps = {{"jmp", 0x0800}, {"jz", 0x0C00}, {"jc", 0x1000},
                                                              {"jn", 0x1400}, {"jv", 0x1800}, {"call", 0x2800},
                                                              {"callz", 0x2C00}, {"callc", 0x3000}, {"calln", 0x3400},
                                                              {"callv", 0x3800}};
        static const std::map<std::string, uint16_t> skips = {{"skipv", 0x2400}, {"skipc", 0x2500}, {"skipz", 0x2600},
                                                              {"skipn", 0x2700}};
        static const std::map<std::string, uint16_t> alu = {{"rcmp", 0x4800}, {"cmp", 0x5000}, {"add", 0x8000},
                                                            {"rsub", 0x8800}, {"sub", 0x9000}, {"xnor", 0xA000},
                                                            {"xor", 0xA800}, {"and", 0xB000}, {"or", 0xB800}};
        static const std::map<std::string, uint16_t> shifts = {{"lsr", 0xC000}, {"asr", 0xC800}, {"ror", 0xD000},
                                                               {"shl", 0xD800}};
        const std::string& m = l.mnemonic;
        const std::vector<std::string>& o = l.operands;
        if (auto it = bare.find(m); it != bare.end()) return count(l, 0), it->second;
        // Jumps skip count(), since "far" makes two operands out of one target; target() checks
        // the number itself.
        if (auto it = jumps.find(m); it != jumps.end()) return target(o, it->second);
        if (auto it = skips.find(m); it != skips.end()) return count(l, 1), uint16_t(it->second | value(o[0], 0, 1));
        // "add a<<8, #$10" is 0x8000 | 0x200 | 0x400 | 0x10 = 0x8610.
        if (auto it = alu.find(m); it != alu.end()) return count(l, 2), src(uint16_t(it->second | shift(o[0])), o[1]);
        if (auto it = shifts.find(m); it != shifts.end()) {
            count(l, 1);
            return immediate(o[0]) ? uint16_t(it->second | 0x400 | imm(o[0], 31)) : uint16_t(it->second | reg(o[0]));
        }
        if (m == "mul") return count(l, 1), immediate(o[0]) ? uint16_t(0x9C00 | imm(o[0])) : uint16_t(0x9800 | reg(o[0]));
        if (m == "ld") {
            count(l, 2);
            const std::string d = lower(o[0]);
            // P loads from a GPR only and takes its bare number, not the register code: "ld p, r3"
            // is 0x6303 but "ld a, r3" is 0x6063.
            if (d == "p") return immediate(o[1]) ? uint16_t(0x6700 | imm(o[1])) : uint16_t(0x6300 | gpr(o[1]));
            // 3 marks a destination that this form does not have. The others go into bits 8 and 9:
            // "ld mar, #5" is 0x6400 | 0x200 | 5 = 0x6605.
            const uint16_t slot = d == "a" ? 0 : d == "mdr" ? 1 : d == "mar" ? 2 : 3;
            if (slot == 3) fail("ld loads a, mdr, mar or p");
            return immediate(o[1]) ? uint16_t(0x6400 | slot << 8 | imm(o[1])) : uint16_t(0x6000 | slot << 8 | reg(o[1]));
        }
        if (m == "ldram" || m == "stram") {
            count(l, 2);
            // The byte number is written without '#': "ldram 1, [dpr+4]" is 0x6C00 | 0x100 | 4 =
            // 0x6D04.
            const uint16_t k = uint16_t(value(o[0], 0, 2));
            bool a_form = false;
            const uint16_t offset = ram_place(o[1], &a_form);
            const uint16_t base = m == "ldram" ? (a_form ? 0x6800 : 0x6C00) : (a_form ? 0xE800 : 0xEC00);
            return uint16_t(base | k << 8 | offset);
        }
        if (m == "rdrom") {
            count(l, 1);
            if (lower(o[0]) == "a") return 0x7000;
            // The index has ten bits, more than the default limit of imm(), so the limit is passed
            // in.
            return uint16_t(0x7400 | imm(o[0], 0x3FF));
        }
        if (m == "setpl") return count(l, 1), uint16_t(0x7C00 | imm(o[0]));
        if (m == "setph") return count(l, 1), uint16_t(0x7D00 | imm(o[0], 0x7F));
        if (m == "st") {
            count(l, 2);
            const std::string from = lower(o[1]);
            if (from != "a" && from != "mdr") fail("st writes a or mdr");
            // The destination is the first operand and may be any register reg() knows; the source
            // only picks the base opcode.
            return uint16_t((from == "a" ? 0xE000 : 0xE100) | reg(o[0]));
        }
        if (m == "swap") return count(l, 1), uint16_t(0xF000 | gpr(o[0]));
        fail("unknown instruction \"" + m + "\"");
    }
};

// Blank text gives no operands at all, while a trailing comma gives an empty last one, which then
// counts as an operand and is refused later.
std::vector<std::string> split_operands(const std::string& text) {
    std::vector<std::string> out;
    std::string rest = trim(text);
    if (rest.empty()) return out;
    // "far" is a word before the target, not an operand of its own after a comma.
    size_t at = 0;
    while (true) {
        const size_t comma = rest.find(',', at);
        out.push_back(trim(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (out.size() == 1) {
        const std::string l = lower(out[0]);
        // "far loop" becomes the same two operands as "far, loop", the shape target() looks for. A
        // lone "far" has no blank after it and stays an ordinary label name.
        if (l.rfind("far ", 0) == 0 || l.rfind("far\t", 0) == 0) out = {"far", trim(out[0].substr(3))};
    }
    return out;
}

}  // namespace

// Either output pointer may be null. On failure *words keeps what it held before.
bool cx4_assemble(const std::string& source, std::vector<uint16_t>* words, std::string* error) {
    Assembler as;
    std::vector<Line> lines;
    try {
        // Pass 1: labels, mnemonics and operands.
        size_t start = 0;
        uint32_t here = 0;
        // With <= a last line without a newline is still read; after a final newline it only adds
        // one empty line.
        while (start <= source.size()) {
            size_t end = source.find('\n', start);
            if (end == std::string::npos) end = source.size();
            std::string text = source.substr(start, end - start);
            start = end + 1;
            as.line++;
            // Comments go before the search for a colon, so a colon inside one does not make a
            // label.
            if (const size_t semi = text.find(';'); semi != std::string::npos) text.erase(semi);
            text = trim(text);
            if (const size_t colon = text.find(':'); colon != std::string::npos) {
                const std::string name = trim(text.substr(0, colon));
                if (!is_label_name(name)) as.fail("bad label \"" + name + "\"");
                if (!as.labels.emplace(name, here).second) as.fail("label \"" + name + "\" defined twice");
                text = trim(text.substr(colon + 1));
            }
            // A line with only a label leaves `here` as it is, so the label names the next word,
            // and several labels may share one.
            if (text.empty()) continue;
            size_t space = 0;
            while (space < text.size() && !std::isspace(static_cast<unsigned char>(text[space]))) space++;
            Line l{as.line, lower(text.substr(0, space)), split_operands(text.substr(space))};
            // Must advance by as many words as pass 2 will emit, or each later label would be off.
            // A .word line takes one per value, anything else takes one.
            here += l.mnemonic == ".word" ? uint32_t(l.operands.size()) : 1;
            lines.push_back(std::move(l));
        }
        // Pass 2: the words.
        std::vector<uint16_t> out;
        for (const Line& l : lines) {
            // The scan left the counter at the end of the source, so it is set back for the errors
            // of this pass.
            as.line = l.number;
            if (l.mnemonic == ".word") {
                if (l.operands.empty()) as.fail(".word needs a value");
                for (const std::string& v : l.operands) out.push_back(uint16_t(as.value(v, 0, 0xFFFF)));
                continue;
            }
            out.push_back(as.encode(l));
        }
        // Handed over only once every line has been encoded, so the caller never gets half a
        // program.
        if (words) *words = std::move(out);
        if (error) error->clear();
        return true;
    } catch (const Failure& f) {
        if (error) *error = f.text;
        return false;
    }
}
