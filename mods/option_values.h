// Three small judgements that several parts of the mod system share: whether a text is a
// valid value of an option, what the player's selected path for a resource amounts to, and
// which packages a launcher lists.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ModOption;
struct ModResource;
struct ModPackage;
struct ModRuntime;

// Boolean options take exactly "true" or "false"; choice options one of their choice values,
// byte for byte; integer options (and any unknown type) a signed decimal v with
// min <= v <= max, step > 0 and v - min a multiple of step. On failure the message is the
// option's label followed by " must be true or false", " has an unknown choice" or
// " is outside its allowed range"; on success the error-out is not touched.
bool mods_option_check_value(const ModOption& option, const std::string& value, std::string* error);

// The verdict on a resource's selected path, and its status text for the player:
//   ""  (no path)         "Not selected" (true) for an optional resource; "Required: select a
//                         folder" or "Required: select a file" (false) for a required one
//   missing / wrong kind  "Folder not found", "File not found"
//   wrong size            "File size does not match" (a resource that gives a size)
//   ROM identity          "ROM size is invalid" (over 64 MiB or unreadable size), "Cannot read
//                         ROM", "ROM verified" (true), or the explanation of a wrong ROM
//   otherwise             "Selected; identity verified at launch" when the resource names a
//                         SHA-1, else "Selected" (true)
// A ROM is hashed once per (path, size, last-write time); a wrong ROM is explained (through
// the host's ROM check, mods_services.h) once per expected digest and ROM catalogue
// generation, and only when a status text is asked for.
bool mods_resource_status(const ModResource& resource, const std::string& path, std::string* status);

// The lower-case hexadecimal SHA-256 of a ROM file, without a leading 512-byte copier header
// (the host's rule, base/hash.h: present when the size is 512 more than a multiple of 1 KiB).
// Messages: those of mods_read_file.
bool mods_rom_sha256_hex(const std::string& path, std::string* hex_out, std::string* error);

// The process's ROM verdict cache: by path text exactly as handed in; never pruned.
struct ModRomStatusEntry {
    uint64_t size = 0;       // of the file when its digest was made
    int64_t write_time = 0;  // its last-write time then
    std::string digest;
    std::string explained_digest;  // the expected digest the explanation was made for
    std::string explanation;
    int32_t generation = 0;  // the ROM catalogue generation of the explanation
};
struct ModRomVerdictCache {
    std::map<std::string, ModRomStatusEntry> entries;
    // How a digest is made; a test may count the calls.
    bool (*digest)(const std::string& path, std::string* hex_out, std::string* error) = mods_rom_sha256_hex;
};
ModRomVerdictCache* mods_rom_verdict_cache();

// The active packages in id order without the engine-owned one, unless the coverage mod is
// exposed or capture is on.
std::vector<const ModPackage*> mods_list_visible_packages(ModRuntime* runtime);
