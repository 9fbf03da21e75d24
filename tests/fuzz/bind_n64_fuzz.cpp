// The n64 family's input.cfg (launcher/bind_n64.h), through the binding-file frame.
#include "fuzz/bind_family.h"
#include "launcher/bind_n64.h"

namespace {

// Flattens each device, input and slot into a kind and code pair, in an order that must be the
// same for both readings.
std::vector<int> tables(const char* path) {
    std::vector<int> out;
    for (int d = 0; d < HDK_N64_DEVICES; ++d)
        for (int i = 0; i < HDK_N64_INPUTS; ++i)
            for (int s = 0; s < HDK_N64_SLOTS; ++s) {
                // Reset for each slot, so no value carries over from the one before.
                int kind = 0, code = 0;
                hdk_n64_input_get(path, d, i, s, &kind, &code);
                out.insert(out.end(), {kind, code});
            }
    return out;
}

const BindFamily kFamily = {"input.cfg", hdk_n64_input_unload, tables, hdk_n64_input_write};

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    seeds->add("default.cfg", bind_family_default_file(kFamily));
    // Seven spellings of a binding's kind, spread over keyboard and pad lines, give the fuzzer a
    // valid start for each.
    seeds->add_text("kinds.cfg", "kb.0.0=key:4\npad.1.1=axis-:2\npad.2.0=axis+:5\nkb.3.1=joybtn:7\n"
                                 "pad.4.0=joyaxis+:1\npad.5.1=joyaxis-:0\npad.6.0=button:11\n");
}
void fuzz_one(const uint8_t* data, size_t size) { bind_family_fuzz(kFamily, data, size); }
