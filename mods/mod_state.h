// The player's choices, kept in "state.toml" in the mods root: the chosen version of each
// package, which features are on, option values, resource paths, and the paths that several
// packages share. Read once at initialise, written at every successful commit.
//
// The file, as written (every block after one empty line; maps in byte order of their keys):
//
//     format_version = 1
//
//     [[shared_resource]]          one per shared key, before everything else
//     id = "<key>"
//     path = "<path>"
//
//     [[package]]                  one per package state
//     id = "<package id>"
//     version = "<version>"
//
//     [[feature]]                  one per feature state, package by package
//     package_id = "<package id>"
//     id = "<feature id>"
//     enabled = true | false
//
//     [feature.values]             when the feature holds option values
//     <option id> = "<value>"
//
//     [[resource]]                 one per non-empty resource path of that feature
//     package_id = "<package id>"
//     feature_id = "<feature id>"
//     id = "<resource id>"
//     path = "<path>"
//
// Quoted values escape the backslash, the quote, LF, CR and tab; every other byte is copied.
// The reader takes what it understands and ignores the rest, but it counts what it ignored:
// a file that held more than was read (cut short, binary, unknown keys or headers, values it
// cannot read) is reported, and kept under "state.toml.damaged" before it is written over, so
// no write ever leaves less than the file held.
//
// Publishing: "state.toml.tmp" is written, flushed to disk, closed and renamed over
// "state.toml" in one step, so "state.toml" is at every moment the old file or the new one. A
// write that fails before the rename removes the temporary file; a failed rename keeps it, and
// while "state.toml" does not exist, a temporary file that reads back cleanly is what the
// reader takes (and what the next write puts in place before it writes anew).
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct ModRuntime;

struct FeatureState {
    uint8_t enabled = 0;
    uint8_t is_explicit = 0;                            // 1: the enabled flag is a choice, not the manifest default
    std::map<std::string, std::string> option_values;   // option id -> value
    std::map<std::string, std::string> resource_paths;  // resource id -> path
    bool operator==(const FeatureState&) const = default;
};

struct PackageState {
    std::string version;  // empty: none chosen, the greatest installed version is active
    std::map<std::string, FeatureState> features;
    bool operator==(const PackageState&) const = default;
};

using ModPackageStates = std::map<std::string, PackageState>;
using ModSharedPaths = std::map<std::string, std::string>;  // shared key -> path

void mods_feature_state_init(FeatureState* state);

std::string mods_toml_quote(const std::string& text);

// The file's text for these states. An entry the reader would not take back as written (an
// empty id; a NUL byte in any text; an option id the bare key syntax cannot carry) is left
// out, and counted in *left_out when given, so the program never writes a file it then reads
// as damaged.
std::string mods_state_text(const ModPackageStates& states, const ModSharedPaths& shared,
                            size_t* left_out = nullptr);

// Replaces the runtime's package states and shared paths with the file's. Fails only when the
// file exists and cannot be read ("cannot read mod state"), leaving both maps empty; throws
// when whether it exists cannot be told. What it could not take goes to the runtime's
// state_damage text (and to standard error).
bool mods_state_read(ModRuntime* runtime, std::string* error);

// Writes the runtime's package states and shared paths. Messages: "cannot write mod state",
// "cannot finish writing mod state", "cannot publish mod state: <reason>", "cannot keep a copy
// of the damaged mod state: <reason>". The runtime's maps are never changed by it.
bool mods_state_write(ModRuntime* runtime, std::string* error);
