// Package manifests ("manifest.toml", mods/manifest.h) and the value syntax they share with
// "state.toml" (mods/manifest_syntax.h): the whole reader on the text, then each line's value
// through every scalar reader. What must hold: a quoted text reads back as itself, an
// accepted package keeps its limits.
#include "fuzz/fuzz_support.h"

#include <string>
#include <string_view>

#include "mods/manifest.h"
#include "mods/manifest_syntax.h"
#include "mods/mod_state.h"
#include "mods/mods_limits.h"

namespace {

void check_values(std::string_view line) {
    std::string name, key, value;
    std::string stripped = mods_toml_strip_comment(line);
    (void)mods_toml_section_header(mods_trim(stripped), &name);
    if (!mods_toml_split_key_value(stripped, &key, &value)) return;
    uint8_t flag = 0;
    (void)mods_toml_parse_bool(value, &flag);
    uint32_t u = 0;
    (void)mods_toml_parse_u32(value, &u);
    int64_t i = 0;
    (void)mods_toml_parse_i64(value, &i);
    (void)mods_id_is_valid(value);
    (void)mods_sha256_hex_is_valid(value);
    std::string text;
    if (mods_toml_parse_string(value, &text)) {
        std::vector<BootPoke> pokes;
        if (mods_toml_parse_boot_pokes(text, &pokes)) FUZZ_CHECK(pokes.size() <= kVariantBootPokes);
        uint32_t address = 0;
        uint8_t byte = 0;
        if (mods_toml_parse_wram_selector(text, &address, &byte)) FUZZ_CHECK(address < 0x20000);
    }
    // The writer's quoting of any text reads back as that text.
    std::string back;
    FUZZ_CHECK(mods_toml_parse_string(mods_toml_quote(value), &back));
    FUZZ_CHECK(back == value);
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    // Every block kind and key (a file of this folder's corpus), and the tests' package.
    seeds->add("full.toml", fuzz_read_file(KESTRAVA_SOURCE_DIR "/tests/fuzz/corpus/manifest/full.toml"));
    seeds->add("demo.toml", fuzz_read_file(KESTRAVA_SOURCE_DIR "/tests/mods/data/demo.pack/manifest.toml"));
    for (const auto& [name, bytes] : seeds->files) {
        ModPackage package;
        std::string error;
        if (!mods_manifest_parse_text(std::string(bytes.begin(), bytes.end()), &package, &error))
            fuzz_fail(("the seed " + name + " is refused: " + error).c_str());
    }
}

void fuzz_one(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ModPackage package;
    std::string error;
    if (mods_manifest_parse_text(text, &package, &error)) {
        FUZZ_CHECK(mods_id_is_valid(package.id));
        for (const ModVariant& v : package.variants) FUZZ_CHECK(v.boot_pokes.size() <= kVariantBootPokes);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        check_values(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
}
