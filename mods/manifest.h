// The package manifest, "manifest.toml" at the top of every installed package version: which
// package and version it is, the game and exact ROM it targets, its features with their
// options, the files the player supplies (resources), the trusted plugins a feature needs,
// and the variants and legacy patches it adds.
//
// Records are plain values: texts are byte strings, lists keep the order of the file, and a
// package is copied or moved as a whole. The reader fills a fresh `ModPackage` line by line
// and validates it after the last line; the first failure ends the reading with one message
// (see manifest.cpp for the order of the checks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/program_registry.h"  // BootPoke

struct ModTarget {
    std::string game_id;
    std::string rom_sha256;
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string description;
    std::string group = "General";
    uint8_t default_enabled = 0;
    uint8_t presentation_only = 0;
    std::vector<std::string> trusted_plugins;  // ids the executable must provide
};

struct ModOptionChoice {
    std::string value;
    std::string label;
};

enum : int32_t { kModOptionBoolean = 0, kModOptionChoice = 1, kModOptionInteger = 2 };

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    int32_t type = kModOptionBoolean;
    std::string default_value = "false";
    int64_t min = 0;
    int64_t max = 1;
    int64_t step = 1;
    std::vector<ModOptionChoice> choices;
};

struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string format;  // "directory" or "folder": a folder; anything else: a file
    std::string identity;
    std::string normalized_sha1;
    std::string normalized_sha256;
    std::string shared_key;
    std::string file_patterns;
    std::string file_description;
    int64_t size = 0;  // 0: no size given
    uint8_t required = 1;
    std::string sha256;
};

struct ModVariant {
    std::string feature;
    std::string id;
    std::string display_name;
    std::string module;
    std::string save_namespace;
    std::string selector_group;
    int64_t selector_order = 0;
    uint8_t selector_wram_present = 0;
    uint32_t selector_wram_address = 0;
    uint8_t selector_wram_value = 0;
    std::string source_rom;
    std::string patch;
    std::vector<BootPoke> boot_pokes;  // at most kVariantBootPokes
    uint32_t boot_entry = 0;
};

struct ModPatch {
    std::string feature;
    std::string id;
    std::string file;  // relative to the package directory
    std::string target_sha256;
};

struct ModPackage {
    uint8_t engine_owned = 0;  // never from a file
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::string description;
    std::string license;
    std::string package_dir;  // set by whoever found the manifest, never from the file
    std::vector<ModTarget> targets;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModResource> resources;  // [[resource]] and [[external_rom]]
    std::vector<ModVariant> variants;
    std::vector<ModPatch> patches;
};

// The defaults of a new record.
void mods_package_init(ModPackage* package);
void mods_feature_init(ModFeature* feature);
void mods_option_init(ModOption* option);
void mods_resource_init(ModResource* resource);
void mods_variant_init(ModVariant* variant);

// True when a choice has an empty value or an empty label.
bool mods_choices_have_empty_field(const std::vector<ModOptionChoice>& choices);
// The resource names a folder: its format is exactly "directory" or "folder".
bool mods_resource_is_directory(const ModResource& resource);

// Reads and validates the manifest at path into a fresh package. On false the error-out holds
// the one message and the package is partly filled; the caller discards it.
bool mods_manifest_parse(const std::string& path, ModPackage* package, std::string* error);
// The same on text already in memory (the file's bytes).
bool mods_manifest_parse_text(const std::string& text, ModPackage* package, std::string* error);
