// The package catalog: every package version installed under the mods root, as
// packages/<id>/<version>/manifest.toml, plus the engine-owned coverage package that the
// system builds itself; the rule that picks each package's active version; and the lookups
// that the rest of the mod system walks.
//
// Both levels of the catalog order their keys byte by byte, and versions compare as byte
// strings, never as numbers: "1.10.0" sorts before "1.9.0". The active version is the chosen
// one of the package state when it is installed, else the greatest installed one.
//
// Pointers into the catalog stay valid until the next scan.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mods/manifest.h"

struct ModRuntime;
struct PackageState;
struct FeatureState;

using ModVersions = std::map<std::string, ModPackage>;  // version -> package
using ModCatalog = std::map<std::string, ModVersions>;  // package id -> versions

struct ModFeatureRef {
    const ModPackage* package;
    const ModFeature* feature;
};

// Rebuilds the catalog. One bad package fails the whole scan, leaving the packages stored
// before it and no engine-owned package. Messages: "cannot create mods directory: <reason>",
// "cannot scan mods directory: <reason>", "package directory does not match manifest:
// <manifest path>", the engine-owned message, and the manifest reader's.
bool mods_scan_catalog(ModRuntime* runtime, std::string* error);

// The engine-owned package for the runtime's target (it always matches the target).
void mods_engine_package(const ModRuntime& runtime, ModPackage* out);

const ModPackage* mods_active_package(const ModRuntime* runtime, const std::string& package_id);
std::vector<const ModPackage*> mods_list_active_packages(const ModRuntime* runtime);
// Active packages in id order, each with its features in manifest order.
std::vector<ModFeatureRef> mods_list_features(const ModRuntime* runtime);

const ModFeature* mods_find_feature(const ModPackage& package, const std::string& feature_id);
const ModOption* mods_find_option(const ModPackage& package, const std::string& feature_id,
                                  const std::string& option_id);
const ModResource* mods_find_resource(const ModPackage& package, const std::string& feature_id,
                                      const std::string& resource_id);

// The package's state, created when missing; an empty chosen version becomes the package's.
PackageState* mods_package_state(ModRuntime* runtime, const ModPackage& package);
// The feature's state within it, created when missing.
FeatureState* mods_feature_state(ModRuntime* runtime, const ModPackage& package, const std::string& feature_id);

// The effective enabled state. A state that is not explicit takes the manifest default (and
// keeps it, so the next commit stores it). The engine-owned feature hands its stored flag to
// the coverage capture switch and answers what the switch decided.
bool mods_feature_enabled(ModRuntime* runtime, const ModPackage& package, const ModFeature& feature);

// The stored value of an option, else its manifest default.
std::string mods_option_value(ModRuntime* runtime, const ModPackage& package, const std::string& feature_id,
                              const ModOption& option);
