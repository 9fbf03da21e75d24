// cx4asm SOURCE OUTPUT: assembles a CX4 program into its image (16-bit words, low byte first).
// The command-line wrapper around tools/cx4asm: reads the source, writes the image.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cx4asm.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cx4asm SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cx4asm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint16_t> words;
    std::string error;
    if (!cx4_assemble(text.str(), &words, &error)) {
        std::fprintf(stderr, "cx4asm: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cx4asm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
