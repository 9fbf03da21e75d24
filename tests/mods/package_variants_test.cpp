// Package variants into registry descriptors: every field, and texts that would not fit are
// refused (ids, in the manifest already) or left out with a message (a patch path), never cut.
#include "common/log_capture.h"
#include "mods/package_variants.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mods/manifest.h"

namespace {

// Sixty-four digits, the full length of a SHA-256 in hex. No test here looks at its value again.
const std::string kSha(64, 'b');

// The variant text goes last, after the feature, ROM and patch blocks it can name. The two digests
// differ only near their end, so a descriptor test can tell them apart by the last byte: "ab"
// gives 0xAB, and "0" followed by "f" gives 0x0F.
std::string manifest_with(const std::string& package_id, const std::string& variants) {
    return "format_version = 1\nid = \"" + package_id +
           "\"\nversion = \"1\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + kSha +
           "\"\n[[feature]]\nid = \"alt\"\nname = \"Alt\"\n"
           "[[external_rom]]\nfeature = \"alt\"\nid = \"base\"\nlabel = \"Base\"\nsha256 = \"" +
           std::string(62, '0') + "ab" +
           "\"\n[[patch]]\nfeature = \"alt\"\nid = \"fix\"\nfile = \"patches/fix.ips\"\ntarget_sha256 = \"" +
           std::string(63, '0') + "f\"\n" + variants;
}

// Text in more lands inside the same block, so it must be whole key lines, each with its own line
// feed. The id is pasted in unescaped.
std::string variant(const std::string& id, const std::string& more = "") {
    return "[[variant]]\nfeature = \"alt\"\nid = \"" + id + "\"\nmodule = \"m\"\n" + more;
}

TEST(PackageVariants, LongIdsAreRefusedNotCut) {
    // Two ids that agree in their first 63 bytes would be one registry record if cut there.
    const std::string a = std::string(63, 'v') + "a", b = std::string(63, 'v') + "b";
    ModPackage p;
    std::string error;
    // Both ids are 64 bytes long, and the error names the first one in full.
    EXPECT_FALSE(mods_manifest_parse_text(manifest_with("p", variant(a) + variant(b)), &p, &error));
    EXPECT_EQ(error, "variant '" + a + "': its id is longer than 63 bytes");

    struct Row {
        std::string package_id;
        std::string variant_text;
        // Must match the parser's own wording, since it is searched for between "its " and " is
        // longer than 63 bytes".
        const char* field;  // "" when accepted
    };
    const std::string long_text(64, 'x');
    // Both sides of the limit: 63 bytes pass and 64 are refused. The module row spells out its
    // block because variant() already sets a module.
    const Row rows[] = {
        {"p", variant(std::string(63, 'v')), ""},
        {std::string(63, 'p'), variant("v"), ""},
        {std::string(64, 'p'), variant("v"), "package id"},
        {"p", variant("v", "display_name = \"" + long_text + "\"\n"), "display_name"},
        {"p", "[[variant]]\nfeature = \"alt\"\nid = \"v\"\nmodule = \"" + long_text + "\"\n", "module"},
        {"p", variant("v", "save_namespace = \"" + long_text + "\"\n"), "save_namespace"},
        {"p", variant("v", "selector_group = \"" + long_text + "\"\n"), "selector_group"},
    };
    for (const Row& row : rows) {
        ModPackage q;
        std::string e;
        bool ok = mods_manifest_parse_text(manifest_with(row.package_id, row.variant_text), &q, &e);
        EXPECT_EQ(ok, *row.field == 0) << row.field << ": " << e;
        if (*row.field) {
            EXPECT_NE(e.find(std::string("its ") + row.field + " is longer than 63 bytes"), std::string::npos) << e;
        }
    }
    // A package without variants keeps the longer id limit.
    ModPackage q;
    // The 63-byte limit on a package id holds only when a variant would carry that id into a
    // descriptor, so 95 bytes pass here.
    EXPECT_TRUE(mods_manifest_parse_text(manifest_with(std::string(95, 'p'), ""), &q, &error)) << error;
}

TEST(PackageVariants, DescriptorHoldsEveryField) {
    ModPackage p;
    std::string error;
    ASSERT_TRUE(mods_manifest_parse_text(
        manifest_with("demo.pack", variant(std::string(63, 'v'),
                                           "display_name = \"Alt Story\"\nselector_group = \"story\"\n"
                                           "selector_order = 4294967297\nselector_wram = \"0x1F000=0x2A\"\n"
                                           "source_rom = \"base\"\npatch = \"fix\"\n"
                                           "boot_pokes = \"0x7E0010=1, 0x7E0011=0xFF\"\nboot_entry = 0x808000\n")),
        &p, &error))
        << error;
    p.package_dir = "/mods/packages/demo.pack/1";
    VariantDescriptor d;
    // A non-zero fill exposes any byte the call leaves unwritten. Without it, the checks for zero
    // at the end could pass by luck.
    std::memset(&d, 0x5A, sizeof d);
    ASSERT_TRUE(mods_variant_descriptor_fill(p, p.variants[0], &d, &error)) << error;
    EXPECT_STREQ(d.name, std::string(63, 'v').c_str());
    EXPECT_STREQ(d.display_name, "Alt Story");
    EXPECT_STREQ(d.module, "m");
    // The manifest sets no save_namespace, so the variant's id stands in for it.
    EXPECT_STREQ(d.save_namespace, std::string(63, 'v').c_str());
    EXPECT_STREQ(d.selector_group, "story");
    // 4294967297 is 2^32 + 1, which leaves 1.
    EXPECT_EQ(d.selector_order, 1);  // the low 32 bits
    EXPECT_EQ(d.selector_wram_enabled, 1u);
    EXPECT_EQ(d.selector_wram_address, 0x1F000u);
    EXPECT_EQ(d.selector_wram_value, 0x2A);
    EXPECT_STREQ(d.package, "demo.pack");
    EXPECT_STREQ(d.feature, "alt");
    EXPECT_STREQ(d.source_rom, "base");
    EXPECT_EQ(d.source_rom_sha256_known, 1u);
    // Byte 30 comes from hex digits 60 and 61, still zeros, and byte 31 from the closing "ab".
    EXPECT_EQ(d.source_rom_sha256[30], 0x00);
    EXPECT_EQ(d.source_rom_sha256[31], 0xAB);
    // The manifest holds only the relative file name; the package_dir set above is put in front of
    // it.
    EXPECT_STREQ(d.patch, "/mods/packages/demo.pack/1/patches/fix.ips");
    EXPECT_EQ(d.patch_target_sha256_known, 1u);
    EXPECT_EQ(d.patch_target_sha256[31], 0x0F);
    EXPECT_EQ(d.boot_poke_count, 2u);
    EXPECT_EQ(d.boot_pokes[1].address, 0x7E0011u);
    EXPECT_EQ(d.boot_pokes[1].value, 0xFF);
    EXPECT_EQ(d.boot_entry, 0x808000u);
    // Zeroed first: the bytes after each text's end are zero.
    EXPECT_EQ(d.module[63], 0);
    EXPECT_EQ(d.patch[1023], 0);
}

TEST(PackageVariants, PatchPathThatDoesNotFitIsLeftOutWithAMessage) {
    ModPackage p;
    std::string error;
    ASSERT_TRUE(mods_manifest_parse_text(manifest_with("p", variant("v", "patch = \"fix\"\n")), &p, &error)) << error;
    const std::string tail = "/patches/fix.ips";
    struct Row {
        size_t path_bytes;
        bool fits;
    };
    for (Row row : {Row{1023, true}, Row{1024, false}}) {
        // The tail is 16 bytes and the leading slash is one, so a 1023-byte path takes 1006
        // letters and a 1024-byte path 1007.
        p.package_dir = "/" + std::string(row.path_bytes - tail.size() - 1, 'd');
        VariantDescriptor d;
        log_capture_begin();
        // Succeeds in both rows, because a patch path that is too long costs the variant only its
        // patch.
        ASSERT_TRUE(mods_variant_descriptor_fill(p, p.variants[0], &d, &error));
        std::string printed = log_capture_end();
        if (row.fits) {
            EXPECT_EQ(std::strlen(d.patch), 1023u);
            EXPECT_EQ(d.patch_target_sha256_known, 1u);
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(d.patch[0], 0);
            // The digest goes with the path: the manifest gives one, yet it is not marked known
            // once the patch is left out.
            EXPECT_EQ(d.patch_target_sha256_known, 0u);
            EXPECT_NE(printed.find("patch 'fix' is 1024 bytes"), std::string::npos) << printed;
            EXPECT_STREQ(d.name, "v");  // the variant itself still goes in
        }
    }

    // A record built elsewhere with a text too long for its field is refused whole.
    ModVariant wide = p.variants[0];
    // Changing a parsed copy gets round the manifest check, so the fill has to find the 64-byte id
    // itself.
    wide.id = std::string(64, 'w');
    VariantDescriptor d;
    EXPECT_FALSE(mods_variant_descriptor_fill(p, wide, &d, &error));
    // d was never initialised, so this zero must come from the failed call.
    EXPECT_EQ(d.name[0], 0);
}

TEST(PackageVariants, DigestDecoding) {
    uint8_t out[32];
    std::memset(out, 0x77, sizeof out);
    EXPECT_FALSE(mods_decode_sha256_hex(std::string(63, 'a'), out));
    // The bad digit is the very last one, so a decoder that stored bytes as it went would already
    // have changed out[0].
    EXPECT_FALSE(mods_decode_sha256_hex(std::string(63, 'a') + "g", out));
    EXPECT_EQ(out[0], 0x77);  // untouched on failure
    // Twenty-two digits in mixed case and 42 zeros make 64. They give eleven bytes, and the
    // twelfth compared is the first of the zeros.
    ASSERT_TRUE(mods_decode_sha256_hex("0123456789ABCDEFabcdef" + std::string(42, '0'), out));
    const uint8_t head[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF, 0x00};
    EXPECT_EQ(std::memcmp(out, head, sizeof head), 0);
}

}  // namespace
