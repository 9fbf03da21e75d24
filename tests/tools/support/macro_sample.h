// What the macro-set tests share: a table of hand-encoded rows beside a sample source that holds
// the same instructions one per line, the check of the assembled image against the table, and
// assembling a small block to see whether the macros accept it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One row: the source line ("name:" is a label) and its bytes in hex; "@label" is a relative
// offset to the label from the end of the instruction ("@self": to the row itself), "=label"
// the label's 16-bit address. "finish" is the label after the last row.
struct MacroRow {
    const char* text;
    const char* bytes;
};

std::vector<std::string> macro_split(const std::string& text);
// Bytes a row stands for: hex bytes and "@x" count one, "=x" two.
size_t macro_encoded_length(const std::string& bytes);
// The instruction lines of a sample source between "start:" and "finish:", comments dropped.
std::vector<std::string> macro_sample_lines(const std::string& path);
// Checks (with gtest expectations) that the sample's lines are the rows' texts.
void macro_check_sample_lines(const MacroRow* rows, size_t count, const std::string& sample_path);
// Checks that the raw image, whose first byte is at `origin`, holds each row's bytes at its place.
void macro_check_image(const MacroRow* rows, size_t count, const std::string& image_path, uint32_t origin);
// Assembles include + begin + body + end with ca65 and links it raw; true when both succeed.
bool macro_block_assembles(const std::string& dir, const std::string& include, const std::string& begin,
                           const std::string& body, const std::string& end);
