// Option values, resource status with its ROM verdict cache, and the launcher's package list:
// the checks a value or a chosen file passes before a feature may use it.
#include "mods/option_values.h"

#include "mods/catalog.h"
#include "mods/manifest.h"
#include "mods/manifest_syntax.h"
#include "mods/mods_limits.h"
#include "mods/mods_services.h"
#include "mods/zip_reader.h"
#include "platform/platform.h"
#include "base/hash.h"

// Booleans and choices must match the stored text exactly, so "True" or a value with a space
// fails. Each remaining type is checked as an integer on a grid. The error text is set only on
// refusal.
bool mods_option_check_value(const ModOption& option, const std::string& value, std::string* error) {
    if (option.type == kModOptionBoolean) {
        if (value == "true" || value == "false") return true;
        mods_set_error(error, option.label + " must be true or false");
        return false;
    }
    if (option.type == kModOptionChoice) {
        for (const ModOptionChoice& choice : option.choices) {
            if (choice.value == value) return true;
        }
        mods_set_error(error, option.label + " has an unknown choice");
        return false;
    }
    int64_t v = 0;
    // The step > 0 test must come before the remainder below, which would otherwise divide by
    // zero.
    bool ok = mods_toml_parse_i64(value, &v) && option.min <= v && v <= option.max && option.step > 0;
    if (ok) {
        // v - min in unsigned arithmetic: exact for every v >= min, where the signed
        // difference could overflow (min near INT64_MIN, v near INT64_MAX).
        uint64_t offset = static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min);
        // The grid starts at min, not at zero: with min -10 and step 4, the value -2 gives offset
        // 8 and passes, while 0 gives offset 10 and is refused.
        ok = offset % static_cast<uint64_t>(option.step) == 0;
    }
    if (ok) return true;
    mods_set_error(error, option.label + " is outside its allowed range");
    return false;
}

namespace {

// An outcome: the status text (when asked for) and the verdict.
bool verdict(std::string* status, const char* text, bool ok) {
    if (status) *status = text;
    return ok;
}

// The status of a file that must be one exact ROM image.
bool rom_identity_status(const ModResource& resource, const std::string& path, const PlatformFileStatus& file,
                         std::string* status) {
    // Tested before the digest is asked for, so an oversized file is never hashed; exactly 64 MiB
    // still passes.
    if (file.size > kModRomMaxBytes) return verdict(status, "ROM size is invalid", false);
    ModRomVerdictCache* cache = mods_rom_verdict_cache();
    auto found = cache->entries.find(path);
    // A digest is reused only while the path, size and write time all match, so repeated status
    // calls do not hash the file again.
    if (found == cache->entries.end() || found->second.size != file.size ||
        found->second.write_time != file.write_time_ns) {
        std::string digest;
        // A failure stores nothing, so the next call tries again.
        if (!cache->digest(path, &digest, nullptr)) return verdict(status, "Cannot read ROM", false);
        ModRomStatusEntry fresh;
        fresh.size = file.size;
        fresh.write_time = file.write_time_ns;
        fresh.digest = digest;
        // Replacing the whole entry also drops the explanation made for the file's former
        // contents.
        found = cache->entries.insert_or_assign(path, std::move(fresh)).first;
    }
    ModRomStatusEntry& entry = found->second;
    if (entry.digest == resource.normalized_sha256) return verdict(status, "ROM verified", true);
    // A caller that wants only the verdict never triggers the host's check.
    if (!status) return false;

    const int32_t generation = mods_rom_catalog_view().generation;
    // An explanation holds for one expected digest and one catalogue generation. Two resources
    // that name the same file share its digest but replace each other's explanation.
    if (entry.explained_digest != resource.normalized_sha256 || entry.generation != generation ||
        entry.explanation.empty()) {
        char message[kModRomVerifyMessageBytes] = {};
        int code = mods_host_rom_verify_file(path.c_str(), resource.normalized_sha256.c_str(), message,
                                             kModRomVerifyMessageBytes);
        message[kModRomVerifyMessageBytes - 1] = 0;
        // The digests already differ here, so a host answer of 0 (also given when no check is
        // installed) cannot turn the verdict; it only selects the general text.
        entry.explanation =
            code != 0 && message[0] ? std::string(message) : "Wrong ROM: select the original supported version";
        entry.explained_digest = resource.normalized_sha256;
        entry.generation = generation;
    }
    *status = entry.explanation;
    return false;
}

}  // namespace

// Hashes the image without its copier header, so a dump with one and a dump without it give the
// same digest. On a read failure hex_out is left as it was.
bool mods_rom_sha256_hex(const std::string& path, std::string* hex_out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!mods_read_file(path, &bytes, error)) return false;
    uint64_t size = bytes.size();
    uint64_t skip = rom_copier_header_bytes(size);
    uint8_t digest[32];
    sha256_digest(bytes.data() + skip, size - skip, digest);
    // 32 bytes at two digits each, plus the terminating zero.
    char hex[65];
    hash_hex(digest, 32, hex);
    *hex_out = hex;
    return true;
}

ModRomVerdictCache* mods_rom_verdict_cache() {
    static ModRomVerdictCache cache;
    return &cache;
}

bool mods_resource_status(const ModResource& resource, const std::string& path, std::string* status) {
    const bool folder = mods_resource_is_directory(resource);
    if (path.empty()) {
        if (!resource.required) return verdict(status, "Not selected", true);
        return verdict(status, folder ? "Required: select a folder" : "Required: select a file", false);
    }
    PlatformFileStatus file = platform_file_status(path);
    if (folder) {
        if (file.kind != PlatformEntryKind::directory) return verdict(status, "Folder not found", false);
    } else {
        if (file.kind != PlatformEntryKind::regular) return verdict(status, "File not found", false);
        // A size of zero or below means none was declared. The comparison uses the full file
        // length, including any copier header that mods_rom_sha256_hex skips.
        if (resource.size > 0 && file.size != static_cast<uint64_t>(resource.size))
            return verdict(status, "File size does not match", false);
    }
    if (!resource.normalized_sha256.empty()) {
        // Only a folder resource that declares a SHA-256 gets here with something other than a
        // regular file.
        if (file.kind != PlatformEntryKind::regular) return verdict(status, "ROM size is invalid", false);
        return rom_identity_status(resource, path, file, status);
    }
    // A declared SHA-1 is not compared here; it changes the text, not the verdict.
    return verdict(status, resource.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch",
                   true);
}

std::vector<const ModPackage*> mods_list_visible_packages(ModRuntime* runtime) {
    std::vector<const ModPackage*> out;
    for (const ModPackage* p : mods_list_active_packages(runtime)) {
        // Either switch is enough to show an engine-owned package, so it stays listed while
        // capture is on even if it is not exposed.
        if (p->engine_owned && !mods_coverage_mod_exposed() && !mods_coverage_enabled()) continue;
        out.push_back(p);
    }
    return out;
}
