// The feature resolver, the resource path rule and the clearing of plugin conflicts: which
// enabled features of the active packages take effect, and which file each resource uses.
#include "mods/resolver.h"

#include <map>

#include "mods/catalog.h"
#include "mods/mods_services.h"
#include "mods/option_values.h"
#include "mods/runtime_record.h"

namespace {

// Decides which enabled features hold up for the running target and where their resources lie.
// mods_resolve walks the active packages and collects findings and plugin claims; add records a
// finding and lowers ok, which makes a commit refuse the plan. Paths come from mods_resource_path,
// which can write to the runtime's shared paths during what looks like a lookup.
// mods_disable_conflicting_features changes the stored choices but does not resolve again, so the
// pending resolution stays as it was until mods_refresh_resolution or another resolve runs.
void add(ModResolution* r, const ModPackage& package, const ModFeature& feature, std::string related_package,
         std::string related_feature, std::string subject, std::string message) {
    r->ok = 0;
    r->diagnostics.push_back(ModDiagnostic{package.id, feature.id, std::move(related_package),
                                           std::move(related_feature), std::move(subject), std::move(message)});
}

// Game id and digest must match within the same target entry, byte for byte; a package without
// targets matches nothing.
bool targets_runtime(const ModRuntime& runtime, const ModPackage& package) {
    for (const ModTarget& t : package.targets) {
        if (t.game_id == runtime.game_id && t.rom_sha256 == runtime.rom_sha256) return true;
    }
    return false;
}

// True at the first id found in both lists; an empty list shares nothing.
bool shares_plugin(const ModFeature& a, const ModFeature& b) {
    for (const std::string& x : a.trusted_plugins) {
        for (const std::string& y : b.trusted_plugins) {
            if (x == y) return true;
        }
    }
    return false;
}

}  // namespace

ModResolution mods_resolve(ModRuntime* runtime) {
    ModResolution r;
    // Keyed by plugin id, so it both finds an earlier claimant and yields the plugins in byte
    // order at the end.
    std::map<std::string, ActivePlugin> claims;
    for (const ModPackage* package : mods_list_active_packages(runtime)) {
        for (const ModFeature& feature : package->features) {
            if (!mods_feature_enabled(runtime, *package, feature)) continue;
            if (!targets_runtime(*runtime, *package)) {
                add(&r, *package, feature, "", "", "target:" + runtime->game_id, kModTargetMessage);
                continue;
            }
            for (const ModResource& resource : package->resources) {
                // Optional resources are not checked here, so a bad path on one adds no finding.
                if (resource.feature != feature.id || !resource.required) continue;
                std::string status;
                std::string path = mods_resource_path(runtime, *package, feature.id, resource);
                // A required resource without a path fails this too, with the "Required: select"
                // text as its message.
                if (!mods_resource_status(resource, path, &status))
                    add(&r, *package, feature, "", "", "resource:" + resource.id, status);
            }
            for (const std::string& plugin : feature.trusted_plugins) {
                std::string subject = "plugin:" + plugin;
                ModActivateFn activate = mods_trusted_plugin_find(plugin);
                if (!activate) {
                    add(&r, *package, feature, "", "", subject, kModPluginMissingMessage);
                    continue;
                }
                auto claim = claims.find(plugin);
                // Packages come in id order, so which feature claims first does not depend on when
                // the player enabled it.
                if (claim == claims.end()) {
                    claims.emplace(plugin, ActivePlugin{plugin, package->id, feature.id, activate});
                    continue;
                }
                const ActivePlugin& first = claim->second;
                add(&r, *package, feature, first.package_id, first.feature_id, subject, kModPluginConflictMessage);
                // The mirrored finding is built directly because the claim holds only ids, not the
                // objects add takes; ok is already 0 from the line above. Each later claimant is
                // paired with the first one only: with A, B and C on one plugin, B and C each add
                // two findings against A, four in all, and none links B with C.
                r.diagnostics.push_back(ModDiagnostic{first.package_id, first.feature_id, package->id, feature.id,
                                                      subject, kModPluginConflictMessage});
            }
        }
    }
    for (auto& entry : claims) r.plugins.push_back(std::move(entry.second));
    return r;
}

// Only the pending resolution is replaced; the active plan changes on commit.
void mods_refresh_resolution() {
    ModRuntime* runtime = mods_runtime_instance();
    runtime->pending_resolution = mods_resolve(runtime);
}

std::string mods_resource_path(ModRuntime* runtime, const ModPackage& package, const std::string& feature_id,
                               const ModResource& resource) {
    if (resource.shared_key.empty()) {
        const FeatureState* state = mods_feature_state(runtime, package, feature_id);
        auto path = state->resource_paths.find(resource.id);
        // A lookup by find leaves no empty entry behind in the stored paths for a resource that
        // was never configured.
        return path == state->resource_paths.end() ? std::string() : path->second;
    }
    auto shared = runtime->shared_resource_paths.find(resource.shared_key);
    // An entry that exists is the answer even when its path is empty, so the takeover below runs
    // only while the key has no entry at all.
    if (shared != runtime->shared_resource_paths.end()) return shared->second;
    // No shared path yet: take over a path stored before the resource gained its key, or by
    // another package that shares the key.
    for (const ModPackage* other : mods_list_active_packages(runtime)) {
        // The walk covers the asking package as well, if it is active, and does not ask whether
        // the features are enabled.
        for (const ModResource& candidate : other->resources) {
            if (candidate.shared_key != resource.shared_key) continue;
            const FeatureState* state = mods_feature_state(runtime, *other, candidate.feature);
            auto path = state->resource_paths.find(candidate.id);
            if (path == state->resource_paths.end() || path->second.empty()) continue;
            std::string found = path->second;
            // Recording the path makes later calls for this key stop at the lookup above. If the
            // first package holds an empty path and the second "roms/a.sfc", the second one is
            // stored and returned.
            runtime->shared_resource_paths[resource.shared_key] = found;
            return found;
        }
    }
    return std::string();
}

void mods_disable_conflicting_features(ModRuntime* runtime, const ModPackage& package, const ModFeature& feature) {
    if (feature.trusted_plugins.empty()) return;
    for (const ModPackage* other : mods_list_active_packages(runtime)) {
        for (const ModFeature& g : other->features) {
            // The feature shares its plugins with itself, so without this test it would switch
            // itself off.
            if (other->id == package.id && g.id == feature.id) continue;
            if (!shares_plugin(g, feature) || !mods_feature_enabled(runtime, *other, g)) continue;
            FeatureState* state = mods_feature_state(runtime, *other, g.id);
            state->enabled = 0;
            // A state that is not explicit takes the feature's default again, which could turn the
            // feature back on.
            state->is_explicit = 1;
            // Switching off a feature of the engine-owned package also withdraws the capture
            // request made through the mod.
            if (other->engine_owned) mods_coverage_request_capture_by_mod(0);
        }
    }
}
