// The feature resolver: which enabled features apply to the running game and ROM, why each of
// the others does not, and which trusted plugins the enabled features claim.
//
// One finding per problem, in the order of the walk (packages by id, features in manifest
// order). Its subject says what it is about:
//     "target:<game id>"      no target of the package names this game and ROM digest
//     "resource:<id>"         a required resource whose path is missing or not the right thing
//                             (the message is the resource's status text, option_values.h)
//     "plugin:<id>"           a trusted plugin that the executable lacks, or that two enabled
//                             features claim (then two findings, each naming the other side)
// A feature that fails its target is not looked at further; one with a failing resource still
// claims its plugins. The first claimant of a plugin keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mods/registries.h"

struct ModRuntime;
struct ModPackage;
struct ModFeature;
struct ModResource;

struct ModDiagnostic {
    std::string package_id;
    std::string feature_id;
    std::string related_package_id;  // the other claimant of a plugin; else empty
    std::string related_feature_id;
    std::string subject;
    std::string message;
};

struct ActivePlugin {
    std::string plugin_id;
    std::string package_id;
    std::string feature_id;
    ModActivateFn activate = nullptr;
};

struct ModResolution {
    uint8_t ok = 1;
    std::vector<ModDiagnostic> diagnostics;  // in the order found
    std::vector<ActivePlugin> plugins;       // by plugin id, byte order
};

constexpr const char* kModTargetMessage = "This feature does not support the selected stock ROM.";
constexpr const char* kModPluginMissingMessage = "The executable does not provide this trusted plugin.";
constexpr const char* kModPluginConflictMessage = "Two enabled features claim the same trusted plugin.";

// Never fails. Creates the package and feature states it walks over (defaults copied into
// states that are not explicit) and may record a migrated shared path.
ModResolution mods_resolve(ModRuntime* runtime);
// Reruns the resolver on the process's runtime into its pending resolution.
void mods_refresh_resolution();

// The configured path of a resource, empty when none: its own (in the feature's state), or
// for a resource with a shared key the shared path, which when missing is taken over from the
// first active package holding a non-empty path for a resource of that key.
std::string mods_resource_path(ModRuntime* runtime, const ModPackage& package, const std::string& feature_id,
                               const ModResource& resource);

// Called after the player enabled `feature`: every other enabled feature that shares a trusted
// plugin with it is switched off as an explicit choice.
void mods_disable_conflicting_features(ModRuntime* runtime, const ModPackage& package, const ModFeature& feature);
