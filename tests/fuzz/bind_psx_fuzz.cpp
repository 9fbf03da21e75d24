// The psx family's keybinds.ini (launcher/bind_psx.h), through the binding-file frame.
#include "fuzz/bind_family.h"
#include "launcher/bind_psx.h"

namespace {

// Each action has two slots, and both are read, so a writer that dropped the second one would make
// the readings differ.
std::vector<int> tables(const char* path) {
    std::vector<int> out;
    for (int p = 0; p < HDK_PSX_PLAYERS; ++p)
        for (int a = 0; a < HDK_PSX_ACTIONS; ++a)
            for (int s = 0; s < 2; ++s) out.push_back(hdk_psx_keybinds_get(path, p, a, s));
    return out;
}

const BindFamily kFamily = {"keybinds.ini", hdk_psx_keybinds_unload, tables, hdk_psx_keybinds_write};

}  // namespace

// The writer's own output is the only seed; other shapes of the file come from mutating it.
void fuzz_seeds(FuzzSeeds* seeds) { seeds->add("default.ini", bind_family_default_file(kFamily)); }
void fuzz_one(const uint8_t* data, size_t size) { bind_family_fuzz(kFamily, data, size); }
