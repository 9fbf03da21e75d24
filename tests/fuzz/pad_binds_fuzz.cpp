// Gamepad binding files ("input.ini", launcher/pad_binds.h) for each family that keeps one:
// read, repaired, written and read again. What must hold: every text in the store stays
// within its field, the writer writes every file it read, and what it wrote reads back as the
// same store.
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>

#include "launcher/pad_binds.h"

namespace {

const PadSpec* const kSpecs[] = {&hdk_pad_spec_psx, &hdk_pad_spec_n64, &hdk_pad_spec_snes};

template <size_t N>
std::string field(const char (&text)[N]) {
    FUZZ_CHECK(std::memchr(text, 0, N) != nullptr);
    return std::string(text);
}

// The family mapping, then the profiles in the order of their ids (the slots' order is the
// order the file named them in, which a rewrite may change).
std::vector<std::string> tables(const PadBindStore& store) {
    std::vector<std::string> out;
    for (const auto& m : store.mapping) out.push_back(field(m));
    std::vector<const PadDeviceSlot*> used;
    for (const PadDeviceSlot& d : store.devices)
        if (d.used) used.push_back(&d);
    std::sort(used.begin(), used.end(), [](const PadDeviceSlot* a, const PadDeviceSlot* b) {
        return std::strcmp(a->id, b->id) < 0;
    });
    for (const PadDeviceSlot* d : used) {
        out.push_back(field(d->id));
        out.push_back(field(d->name));
        out.push_back(std::to_string(d->name_custom) + "/" + std::to_string(d->deadzone));
        for (const auto& m : d->mapping) out.push_back(field(m));
    }
    return out;
}

PadBindStore* load_fresh(const PadSpec* spec, const std::string& path) {
    PadBindStore* store = hdk_pad_binds_store_for_spec(spec);
    store->loaded = 0;
    return hdk_pad_binds_load(spec, path.c_str());
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    const char* names[] = {"psx.ini", "n64.ini", "snes.ini"};
    for (int i = 0; i < 3; ++i) {
        const std::string path = fuzz_dir() + "/" + names[i];
        PadBindStore* store = load_fresh(kSpecs[i], path);   // a missing file is written anew
        PadDeviceSlot* pad = hdk_pad_binds_find_or_add_device(store, "030000005e0400008e02000014010000");
        std::strcpy(pad->name, "Pad # one");
        pad->name_custom = 1;
        pad->deadzone = 15;
        hdk_pad_binds_write(store, path.c_str());
        seeds->add(names[i], fuzz_read_file(path));
    }
}

void fuzz_one(const uint8_t* data, size_t size) {
    const std::string path = fuzz_dir() + "/input.ini";
    for (const PadSpec* spec : kSpecs) {
        fuzz_write_file(path, data, size);
        PadBindStore* store = load_fresh(spec, path);
        FUZZ_CHECK(store != nullptr);
        const std::vector<std::string> first = tables(*store);
        FUZZ_CHECK(hdk_pad_binds_write(store, path.c_str()) == 1);
        // The file the writer made reads again as the same tables, every text in its field.
        FUZZ_CHECK(tables(*load_fresh(spec, path)) == first);
    }
}
