// Package variants into registry descriptors, whole or not at all: a variant whose texts
// or SHA-256 do not fit the registry's fields is refused rather than cut.
#include "mods/package_variants.h"

#include <cstdio>
#include <cstring>

#include "mods/catalog.h"
#include "mods/manifest.h"
#include "mods/manifest_syntax.h"
#include "mods/mods_limits.h"
#include "platform/platform.h"
#include "base/log.h"

// Turns a manifest variant into the fixed-size record the variant registry takes.
// mods_variant_descriptor_fill clears the record, has mods_variant_texts_fit measure the texts,
// and only then copies them with put, which checks no length itself. The two digests go through
// mods_decode_sha256_hex, and each has a flag that tells whether its bytes count. A digest that
// does not decode or a patch path that is too long leaves the variant usable; only an oversized
// text refuses it.
static_assert(sizeof(VariantDescriptor::name) == kModVariantTextMaxBytes + 1, "variant texts fill 64-byte fields");
// The extra byte is for the terminating zero, so a path of exactly the maximum length still fits.
static_assert(sizeof(VariantDescriptor::patch) == kModVariantPatchPathMaxBytes + 1, "the patch path field");

namespace {

// Copies a text that is known to fit, with its terminating zero.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    // Nothing here stops a text longer than N - 1 bytes from running past the field, so the caller
    // must have measured it.
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = 0;
}

// Gives 0 to 15, or -1 for any other character, so the caller can detect a bad digit by its sign.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool mods_decode_sha256_hex(const std::string& text, uint8_t out[32]) {
    // The exact length also keeps the index 2 * i + 1 within the text, since it ends at 63.
    if (text.size() != 64) return false;
    // Decoding goes into a local buffer, so a bad digit halfway through leaves the caller's bytes
    // as they were.
    uint8_t bytes[32];
    for (size_t i = 0; i < 32; ++i) {
        int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "3f" gives 3 << 4 | 15, which is 63.
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    std::memcpy(out, bytes, 32);
    return true;
}

bool mods_variant_texts_fit(const ModPackage& package, const ModVariant& variant, std::string* error) {
    const struct {
        const char* what;
        const std::string& text;
    } texts[] = {{"id", variant.id},
                 {"display_name", variant.display_name},
                 {"module", variant.module},
                 {"save_namespace", variant.save_namespace},
                 {"selector_group", variant.selector_group},
                 {"feature", variant.feature},
                 {"source_rom", variant.source_rom},
                 {"package id", package.id}};
    for (const auto& t : texts) {
        // A text of exactly the maximum passes, because the field holds one byte more for the
        // zero.
        if (t.text.size() > kModVariantTextMaxBytes)
            return mods_fail(error, "variant '" + variant.id + "': its " + t.what + " is longer than " +
                                        std::to_string(kModVariantTextMaxBytes) + " bytes");
    }
    return true;
}

bool mods_variant_descriptor_fill(const ModPackage& package, const ModVariant& variant, VariantDescriptor* out,
                                  std::string* error) {
    // Clearing comes before the check, so a refused variant also leaves a blank record, and flags
    // not set below stay 0.
    std::memset(out, 0, sizeof *out);
    if (!mods_variant_texts_fit(package, variant, error)) return false;
    put(out->name, variant.id);
    put(out->display_name, variant.display_name);
    put(out->module, variant.module);
    put(out->save_namespace, variant.save_namespace);
    put(out->selector_group, variant.selector_group);
    // Going through unsigned types keeps the low 32 bits: an order of 4294967298 becomes 2.
    out->selector_order = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(variant.selector_order)));
    out->selector_wram_enabled = variant.selector_wram_present ? 1 : 0;
    out->selector_wram_address = variant.selector_wram_address;
    out->selector_wram_value = variant.selector_wram_value;
    put(out->package, package.id);
    put(out->feature, variant.feature);
    put(out->source_rom, variant.source_rom);
    if (!variant.source_rom.empty()) {
        const ModResource* rom = mods_find_resource(package, variant.feature, variant.source_rom);
        // If the resource is not found or its digest does not decode, the flag stays 0 and the
        // variant still goes in.
        if (rom && mods_decode_sha256_hex(rom->sha256, out->source_rom_sha256)) out->source_rom_sha256_known = 1;
    }
    if (!variant.patch.empty()) {
        for (const ModPatch& patch : package.patches) {
            // A patch with the right id under another feature is not this variant's patch.
            if (patch.feature != variant.feature || patch.id != variant.patch) continue;
            std::string path = platform_path_join(package.package_dir, patch.file);
            if (path.size() > kModVariantPatchPathMaxBytes) {
                log_info("package_variants", "mods: variant '%s' of package '%s': the path of patch '%s' is %zu bytes, more than "
                         "the %u a variant can hold; the patch is left out\n",
                         variant.id.c_str(), package.id.c_str(), patch.id.c_str(), path.size(),
                         kModVariantPatchPathMaxBytes);
                // An earlier match may already have filled these fields, so they are emptied
                // rather than left describing another patch.
                std::memset(out->patch, 0, sizeof out->patch);
                std::memset(out->patch_target_sha256, 0, sizeof out->patch_target_sha256);
                out->patch_target_sha256_known = 0;
                continue;
            }
            put(out->patch, path);
            // The flag is lowered first because a failed decode leaves the digest bytes untouched;
            // they count only while it is 1.
            out->patch_target_sha256_known = 0;
            if (mods_decode_sha256_hex(patch.target_sha256, out->patch_target_sha256))
                out->patch_target_sha256_known = 1;
        }
    }
    size_t pokes = variant.boot_pokes.size() < kVariantBootPokes ? variant.boot_pokes.size() : kVariantBootPokes;
    for (size_t i = 0; i < pokes; ++i) out->boot_pokes[i] = variant.boot_pokes[i];
    // The count is that of the pokes copied, so it never exceeds the array.
    out->boot_poke_count = static_cast<uint32_t>(pokes);
    out->boot_entry = variant.boot_entry;
    return true;
}
