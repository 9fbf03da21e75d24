// The macro-set test helpers: sample source lines read and checked against the encoded
// rows, the assembled image compared with the table, and trial assembly of a block.
#include "tools/support/macro_sample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/platform.h"

namespace {

// Strips blanks at both ends, and the "\r" that std::getline leaves behind when a sample file has
// CRLF line ends. A string with nothing else in it gives "", which the sample reader treats as no
// line.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool is_label(const std::string& text) { return !text.empty() && text.back() == ':'; }

}  // namespace

std::vector<std::string> macro_split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    // operator>> skips runs of whitespace, so no word is ever empty and the callers can look at
    // w[0] without a check.
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

size_t macro_encoded_length(const std::string& bytes) {
    size_t n = 0;
    // "20 =finish" counts 1 + 2 = 3 bytes.
    for (const std::string& w : macro_split(bytes)) n += w[0] == '=' ? 2 : 1;
    return n;
}

std::vector<std::string> macro_sample_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // The comment goes first, so that the trim also takes the blanks that stood before it.
        // Without a ';' find gives npos and substr keeps the whole line.
        std::string t = trim(line.substr(0, line.find(';')));
        if (t == "start:") {
            inside = true;
            continue;
        }
        if (t == "finish:") break;
        // Label lines between the two markers are kept too, since the table has rows for them.
        if (inside && !t.empty()) lines.push_back(t);
    }
    return lines;
}

void macro_check_sample_lines(const MacroRow* rows, size_t count, const std::string& sample_path) {
    std::vector<std::string> lines = macro_sample_lines(sample_path);
    // Has to be fatal: the loop below indexes rows by the sample's line count.
    ASSERT_EQ(lines.size(), count) << "sample lines";
    for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i], rows[i].text) << "line " << i;
}

void macro_check_image(const MacroRow* rows, size_t count, const std::string& image_path, uint32_t origin) {
    // Addresses first, so labels (including the forward ones) are known.
    std::map<std::string, uint32_t> labels{{"start", origin}};
    std::vector<uint32_t> address;
    uint32_t pc = origin;
    for (size_t i = 0; i < count; i++) {
        address.push_back(pc);
        // The length less one drops the colon. The label takes pc before this row's bytes are
        // added, so a label row with no bytes names the address of the next row.
        if (is_label(rows[i].text)) labels[std::string(rows[i].text, std::strlen(rows[i].text) - 1)] = pc;
        pc += uint32_t(macro_encoded_length(rows[i].bytes));
    }
    labels["finish"] = pc;

    std::vector<uint8_t> image;
    platform_read_file(image_path, &image);
    // Also bounds the slices taken from the image below: each row ends at or before pc, so none
    // reaches past the last byte.
    ASSERT_EQ(image.size(), pc - origin) << "image size of " << image_path;
    for (size_t i = 0; i < count; i++) {
        const MacroRow& r = rows[i];
        std::vector<uint8_t> expected;
        size_t length = macro_encoded_length(r.bytes);
        for (const std::string& w : macro_split(r.bytes)) {
            if (w[0] == '@') {
                uint32_t target = w == "@self" ? address[i] : labels.at(w.substr(1));
                // Measured from the end of the row: a two-byte row that branches to itself gives
                // -2, stored as FE.
                int offset = int(target) - int(address[i] + length);
                ASSERT_GE(offset, -128) << r.text;
                ASSERT_LE(offset, 127) << r.text;
                expected.push_back(uint8_t(offset & 0xFF));
            } else if (w[0] == '=') {
                uint32_t target = labels.at(w.substr(1));
                // Low byte first, so $8012 becomes 12 80.
                expected.push_back(uint8_t(target & 0xFF));
                expected.push_back(uint8_t(target >> 8));
            } else {
                expected.push_back(uint8_t(std::stoul(w, nullptr, 16)));
            }
        }
        std::vector<uint8_t> got(image.begin() + (address[i] - origin), image.begin() + (address[i] - origin + length));
        // Not fatal, so one run lists each row that differs.
        EXPECT_EQ(got, expected) << r.text << " at $" << std::hex << address[i];
    }
}

bool macro_block_assembles(const std::string& dir, const std::string& include, const std::string& begin,
                           const std::string& body, const std::string& end) {
    std::string src = dir + "/case.s";
    // The body is pasted in as it stands: the caller indents its lines and ends the last one with
    // a newline, or `end` would join that line.
    std::string text = ".include \"" + include + "\"\n.segment \"CODE\"\n    " + begin + "\nstart:\n" + body + "    " +
                       end + "\n";
    if (!platform_write_file_atomic(src, text.data(), text.size())) return false;
    platform_remove(dir + "/case.o");
    int rc = platform_run_process(
            {"ca65", "-I", std::string(KESTRAVA_SOURCE_DIR) + "/tools/roms/include", "-o", dir + "/case.o", src}, nullptr);
    // Linking needs the object file, so it runs only after ca65 succeeds; rc then holds the status
    // of the last tool run.
    if (rc == 0)
        rc = platform_run_process({"ld65", "-C", std::string(KESTRAVA_SOURCE_DIR) + "/tools/roms/raw.cfg", "-o",
                                   dir + "/case.bin", dir + "/case.o"},
                                  nullptr);
    return rc == 0;
}
