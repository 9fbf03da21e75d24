// The genesis family's [input.pN] sections of settings.ini (launcher/bind_genesis.h), through
// the binding-file frame.
#include "fuzz/bind_family.h"
#include "launcher/bind_genesis.h"

namespace {

// The fixed order of players and buttons lets the frame compare two readings element by element.
std::vector<int> tables(const char* path) {
    std::vector<int> out;
    for (int p = 0; p < HDK_GENESIS_PLAYERS; ++p)
        for (int b = 0; b < HDK_GENESIS_BUTTONS; ++b) {
            // Zeros are the starting point for both readings, so an output that the getter leaves
            // alone compares equal.
            int kind = 0, index = 0, direction = 0;
            out.push_back(hdk_genesis_input_get_key(path, p, b));
            hdk_genesis_input_get_pad(path, p, b, &kind, &index, &direction);
            out.insert(out.end(), {kind, index, direction});
        }
    return out;
}

// The writer handles one player per call while the frame expects one call for the whole file; the
// first failure ends it with 0.
int write_all(const char* path) {
    for (int p = 0; p < HDK_GENESIS_PLAYERS; ++p)
        if (!hdk_genesis_input_write(path, p)) return 0;
    return 1;
}

const BindFamily kFamily = {"settings.ini", hdk_genesis_input_unload, tables, write_all};

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    seeds->add("default.ini", bind_family_default_file(kFamily));
    // Foreign sections stand before and after the family's own.
    seeds->add_text("mixed.ini", "[video]\nscale = 2\n[input.p2]\nkey.A = 4\npad.B = axis:1:-\npad.C = button:3\n"
                                 "pad.Mode = none\n[audio]\nrate = 48000\n");
}
void fuzz_one(const uint8_t* data, size_t size) { bind_family_fuzz(kFamily, data, size); }
