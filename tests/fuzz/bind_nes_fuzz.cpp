// The nes family's keybinds.ini (launcher/bind_nes.h), through the binding-file frame.
#include "fuzz/bind_family.h"
#include "launcher/bind_nes.h"

namespace {

// The writer keeps players 1 and 2 and the camera keys.
std::vector<int> tables(const char* path) {
    std::vector<int> out;
    for (int p = 0; p < 2; ++p)
        for (int b = 0; b < HDK_NES_BUTTONS; ++b) out.push_back(hdk_nes_keybinds_get(path, p, b));
    for (int k = 0; k < 12; ++k) out.push_back(hdk_nes_camera_key_get(path, k));
    return out;
}

const BindFamily kFamily = {"keybinds.ini", hdk_nes_keybinds_unload, tables, hdk_nes_keybinds_write};

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) { seeds->add("default.ini", bind_family_default_file(kFamily)); }
void fuzz_one(const uint8_t* data, size_t size) { bind_family_fuzz(kFamily, data, size); }
