// The scan of the mods root and the catalog's lookups: packages and their versions found
// on disk, the engine's own package, and the finders of features, options and resources.
#include "mods/catalog.h"

#include "mods/installer.h"
#include "mods/manifest_syntax.h"
#include "mods/mods_limits.h"
#include "mods/mods_services.h"
#include "mods/runtime_record.h"
#include "platform/platform.h"

// Rebuilds the runtime's catalog from the version folders on disk, adds one package built in code,
// and answers which version of a package is active and what it contains. The scan walks two folder
// levels and stops at the first error. Lookups hand out pointers into the catalog, null when
// nothing matches. Choices live apart in package_states, which the scan leaves alone; the state
// accessors create missing entries, so even reading an option's value can add one.
void mods_engine_package(const ModRuntime& runtime, ModPackage* out) {
    mods_package_init(out);
    out->engine_owned = 1;
    out->format_version = 0;
    out->id = kModEngineOwnedId;
    out->version = "1.0.0";
    out->name = "Developer diagnostics";
    out->author = "velkor";
    out->description = "Local diagnostics shared by every SNES game.";
    out->targets.push_back(ModTarget{runtime.game_id, runtime.rom_sha256});
    ModFeature capture;
    mods_feature_init(&capture);
    capture.id = "capture";
    capture.name = "Coverage Capture";
    capture.group = "Developer";
    capture.description =
        "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during "
        "play and on exit.";
    out->features.push_back(capture);
}

namespace {

// The reason is the platform's last error, so call this straight after the failing call, before
// another platform call can replace it.
bool scan_failed(std::string* error, const char* what) {
    return mods_fail(error, std::string(what) + platform_last_error_text());
}

// One version folder: a regular "manifest.toml" makes it a package, which must name the two
// folders it sits in. False ends the scan.
bool scan_version(ModRuntime* runtime, const std::string& package_name, const std::string& version_name,
                  const std::string& version_dir, std::string* error) {
    std::string manifest = platform_path_join(version_dir, kModManifestName);
    // A folder without a manifest is skipped, not an error: true lets the scan go on.
    if (!platform_is_regular_file(manifest)) return true;
    ModPackage package;
    if (!mods_manifest_parse(manifest, &package, error)) return false;
    // The catalog is keyed by the manifest's id and version, while removal builds its path from
    // the same two strings, so they must equal the folder names. A manifest saying 1.0.0 inside a
    // folder named 1.0 fails the scan.
    if (package.id != package_name || package.version != version_name)
        return mods_fail(error, "package directory does not match manifest: " + manifest);
    // The scan stores its own package under this id at the end, so a package on disk may not claim
    // it.
    if (package.id == kModEngineOwnedId) return mods_fail(error, kModEngineOwnedMessage);
    package.package_dir = version_dir;
    std::string id = package.id, version = package.version;
    runtime->catalog[id][version] = std::move(package);
    return true;
}

}  // namespace

bool mods_scan_catalog(ModRuntime* runtime, std::string* error) {
    // Cleared before any step that can fail: after a failed scan the old catalog is gone too, and
    // pointers into it are dead.
    runtime->catalog.clear();
    // What a killed install left is settled before the scan reads the package tree, so a
    // version set aside by a replacement is found in its place, not lost.
    mods_settle_interrupted_installs(runtime->mods_root);
    std::string packages = platform_path_join(runtime->mods_root, kModPackagesDirName);
    // Creating the folder first lets a mods root with no packages yet scan as empty instead of
    // failing to list.
    if (!platform_make_dirs(packages)) return scan_failed(error, "cannot create mods directory: ");
    std::vector<PlatformDirEntry> package_dirs;
    if (!platform_list_dir(packages, &package_dirs)) return scan_failed(error, "cannot scan mods directory: ");
    for (const PlatformDirEntry& p : package_dirs) {
        if (!p.is_dir) continue;
        std::string package_dir = platform_path_join(packages, p.name);
        std::vector<PlatformDirEntry> versions;
        if (!platform_list_dir(package_dir, &versions)) return scan_failed(error, "cannot scan mods directory: ");
        for (const PlatformDirEntry& v : versions) {
            if (!v.is_dir) continue;
            if (!scan_version(runtime, p.name, v.name, platform_path_join(package_dir, v.name), error)) return false;
        }
    }
    ModPackage engine;
    mods_engine_package(*runtime, &engine);
    // std::move is only a cast here; both keys are looked up before the assignment empties engine.
    runtime->catalog[engine.id][engine.version] = std::move(engine);
    return true;
}

const ModPackage* mods_active_package(const ModRuntime* runtime, const std::string& package_id) {
    auto entry = runtime->catalog.find(package_id);
    if (entry == runtime->catalog.end() || entry->second.empty()) return nullptr;
    const ModVersions& versions = entry->second;
    auto state = runtime->package_states.find(package_id);
    // A chosen version that is not installed falls through to the greatest one. The stored choice
    // is left as it is, so it counts again once that version is back.
    if (state != runtime->package_states.end() && !state->second.version.empty()) {
        auto chosen = versions.find(state->second.version);
        if (chosen != versions.end()) return &chosen->second;
    }
    // The last key is the greatest, and the empty check above makes rbegin valid. With 1.9.0 and
    // 1.10.0 installed and no choice made, 1.9.0 wins, because '9' sorts after '1'.
    return &versions.rbegin()->second;
}

std::vector<const ModPackage*> mods_list_active_packages(const ModRuntime* runtime) {
    std::vector<const ModPackage*> out;
    for (const auto& entry : runtime->catalog) {
        if (const ModPackage* p = mods_active_package(runtime, entry.first)) out.push_back(p);
    }
    return out;
}

std::vector<ModFeatureRef> mods_list_features(const ModRuntime* runtime) {
    std::vector<ModFeatureRef> out;
    for (const ModPackage* p : mods_list_active_packages(runtime)) {
        // f must stay a reference into the catalog's package; the address of a loop copy would
        // dangle in the returned list.
        for (const ModFeature& f : p->features) out.push_back(ModFeatureRef{p, &f});
    }
    return out;
}

const ModFeature* mods_find_feature(const ModPackage& package, const std::string& feature_id) {
    for (const ModFeature& f : package.features) {
        if (f.id == feature_id) return &f;
    }
    return nullptr;
}

const ModOption* mods_find_option(const ModPackage& package, const std::string& feature_id,
                                  const std::string& option_id) {
    for (const ModOption& o : package.options) {
        // Ids are matched within their feature, so two features may each have an option of the
        // same id.
        if (o.feature == feature_id && o.id == option_id) return &o;
    }
    return nullptr;
}

const ModResource* mods_find_resource(const ModPackage& package, const std::string& feature_id,
                                      const std::string& resource_id) {
    for (const ModResource& r : package.resources) {
        if (r.feature == feature_id && r.id == resource_id) return &r;
    }
    return nullptr;
}

PackageState* mods_package_state(ModRuntime* runtime, const ModPackage& package) {
    PackageState* state = &runtime->package_states[package.id];
    // This pins the version: once 1.0.0 is recorded, installing 1.1.0 does not make it active
    // while 1.0.0 is still there, since mods_active_package prefers the recorded one.
    if (state->version.empty()) state->version = package.version;
    return state;
}

FeatureState* mods_feature_state(ModRuntime* runtime, const ModPackage& package, const std::string& feature_id) {
    // Goes through the package state, so asking about a feature also records the package's version
    // when none was chosen.
    return &mods_package_state(runtime, package)->features[feature_id];
}

bool mods_feature_enabled(ModRuntime* runtime, const ModPackage& package, const ModFeature& feature) {
    FeatureState* state = mods_feature_state(runtime, package, feature.id);
    // Written again on every call while the state is not explicit, so a package version with
    // another default takes effect over the default kept earlier.
    if (!state->is_explicit) state->enabled = feature.default_enabled;
    if (!package.engine_owned) return state->enabled != 0;
    // Capture may be on for reasons of its own (configuration, environment, command line):
    // the switch hears the player's choice and has the last word.
    mods_coverage_request_capture_by_mod(state->enabled);
    return mods_coverage_enabled() != 0;
}

std::string mods_option_value(ModRuntime* runtime, const ModPackage& package, const std::string& feature_id,
                              const ModOption& option) {
    const FeatureState* state = mods_feature_state(runtime, package, feature_id);
    auto value = state->option_values.find(option.id);
    // The default applies only when there is no entry; a stored empty string counts as a value.
    return value == state->option_values.end() ? option.default_value : value->second;
}
