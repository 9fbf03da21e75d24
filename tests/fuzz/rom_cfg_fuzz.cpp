// rom.cfg (host/rom_select.h), the remembered ROM path: its first line, cut to the caller's
// buffer. What must hold: the text ends within the buffer, and a path the writer puts there
// reads back as itself.
#include "fuzz/fuzz_support.h"

#include <cstring>

#include "host/rom_select.h"

void fuzz_seeds(FuzzSeeds* seeds) {
    const std::string dir = fuzz_dir() + "/seed";
    fuzz_clear_dir(dir);
    rom_cfg_set_dir(dir.c_str());
    for (const char* path : {"/roms/Game (USA).sfc", "C:\\roms\\game #2.smc"}) {
        if (!rom_cfg_write(path)) fuzz_fail("cannot write rom.cfg");
        seeds->add(std::string("rom") + std::to_string(seeds->files.size()) + ".cfg", fuzz_read_file(dir + "/rom.cfg"));
    }
}

void fuzz_one(const uint8_t* data, size_t size) {
    const std::string dir = fuzz_dir() + "/cfg";
    fuzz_clear_dir(dir);
    rom_cfg_set_dir(dir.c_str());
    fuzz_write_file(dir + "/rom.cfg", data, size);
    char text[4096];
    for (int cap : {1, 2, 17, int(sizeof text)}) {
        std::memset(text, 'x', sizeof text);
        const int found = rom_cfg_read(text, cap);
        FUZZ_CHECK(std::memchr(text, 0, size_t(cap)) != nullptr);
        FUZZ_CHECK(found == (text[0] != '\0'));
    }
    if (!rom_cfg_read(text, sizeof text)) return;
    const std::string path = text;
    FUZZ_CHECK(rom_cfg_write(path.c_str()));
    FUZZ_CHECK(rom_cfg_read(text, sizeof text) && path == text);
}
