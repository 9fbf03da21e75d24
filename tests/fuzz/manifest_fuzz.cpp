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

const std::string kSha(64, 'a');

const std::string kFull =
    "format_version = 1\n"
    "id = \"demo.pack\"\n"
    "version = \"1.0.0\"\n"
    "name = \"Demo \\\"Pack\\\"\"  # a comment\n"
    "author = \"Tests\"\n"
    "description = \"line\\none\"\n"
    "license = \"MIT\"\n"
    "\n"
    "[[target]]\n"
    "game_id = \"kestrava\"\n"
    "rom_sha256 = \"" + kSha + "\"\n"
    "[[feature]]\n"
    "id = \"music\"\n"
    "name = \"Music\"\n"
    "default_enabled = true\n"
    "[[feature]]\n"
    "id = \"alt\"\n"
    "name = \"Alt\"\n"
    "group = \"Extras\"\n"
    "presentation_only = true\n"
    "[[plugin]]\n"
    "feature = \"music\"\n"
    "id = \"demo.mixer\"\n"
    "[[option]]\n"
    "feature = \"music\"\n"
    "id = \"volume\"\n"
    "label = \"Volume\"\n"
    "type = \"integer\"\n"
    "min = -10\n"
    "max = 10\n"
    "step = 5\n"
    "default = +05\n"
    "[[option]]\n"
    "feature = \"music\"\n"
    "id = \"mode\"\n"
    "label = \"Mode\"\n"
    "type = \"choice\"\n"
    "default = \"007\"\n"
    "[[option.choice]]\n"
    "value = \"007\"\n"
    "label = \"Bond\"\n"
    "[[option.choice]]\n"
    "value = \"8\"\n"
    "label = \"Eight\"\n"
    "[[external_rom]]\n"
    "feature = \"alt\"\n"
    "id = \"base\"\n"
    "label = \"Base ROM\"\n"
    "sha256 = \"" + kSha + "\"\n"
    "size = 1048576\n"
    "[[resource]]\n"
    "feature = \"music\"\n"
    "id = \"pack\"\n"
    "label = \"Pack\"\n"
    "format = \"folder\"\n"
    "identity = \"snes.msu1.pack\"\n"
    "shared_key = \"msu\"\n"
    "required = false\n"
    "[[patch]]\n"
    "feature = \"alt\"\n"
    "id = \"fix\"\n"
    "file = \"ips/fix.ips\"\n"
    "[[variant]]\n"
    "feature = \"alt\"\n"
    "id = \"alt-v\"\n"
    "module = \"main\"\n"
    "selector_group = \"g\"\n"
    "selector_order = -3\n"
    "selector_wram = \"0x1FFFF=0x2A\"\n"
    "source_rom = \"base\"\n"
    "patch = \"fix\"\n"
    "boot_pokes = \"0x7E0000=1, 0x7E0001=2,\"\n"
    "boot_entry = \"0xFFFFFF\"\n";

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
    seeds->add_text("full.toml", kFull);
    seeds->add("demo.toml", fuzz_read_file(KESTRAVA_SOURCE_DIR "/tests/mods/data/demo.pack/manifest.toml"));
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
