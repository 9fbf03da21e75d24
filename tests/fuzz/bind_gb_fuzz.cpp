// The gb family's keyboard lines in runtime_prefs.ini (launcher/bind_gb.h), through the
// binding-file frame.
#include "fuzz/bind_family.h"
#include "launcher/bind_gb.h"

namespace {

std::vector<int> tables(const char* path) {
    std::vector<int> out;
    for (int i = 0; i < HDK_GB_INPUTS; ++i)
        for (int s = 0; s < HDK_GB_SLOTS; ++s) out.push_back(hdk_gb_keys_get(path, i, s));
    return out;
}

const BindFamily kFamily = {"runtime_prefs.ini", hdk_gb_keys_unload, tables, hdk_gb_keys_write};

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    seeds->add("default.ini", bind_family_default_file(kFamily));
    // Keyboard lines among the runner's own preferences.
    seeds->add_text("mixed.ini", "volume=80\nkeyboard.0.0=key:82\nkeyboard.4.1=none\n[other]\nscale=3\n");
}
void fuzz_one(const uint8_t* data, size_t size) { bind_family_fuzz(kFamily, data, size); }
