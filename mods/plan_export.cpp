// The MSU-1 pack export and the package variants of the active packages: what the
// resolved plan hands on to the sound unit and to the variant registry.
#include "mods/plan_export.h"

#include <cstdio>

#include "mods/catalog.h"
#include "mods/manifest_syntax.h"
#include "mods/option_values.h"
#include "mods/package_variants.h"
#include "mods/resolver.h"
#include "mods/runtime_record.h"
#include "platform/platform.h"
#include "runtime/program_registry.h"
#include "base/log.h"

bool mods_export_msu1_env(ModRuntime* runtime, std::string* error) {
    std::string pack;
    for (const ModPackage* package : mods_list_active_packages(runtime)) {
        for (const ModFeature& feature : package->features) {
            if (!mods_feature_enabled(runtime, *package, feature)) continue;
            for (const ModResource& resource : package->resources) {
                if (resource.feature != feature.id || resource.identity != kModMsu1PackIdentity) continue;
                std::string path = mods_resource_path(runtime, *package, feature.id, resource);
                std::string status;
                if (!mods_resource_status(resource, path, &status)) return mods_fail(error, status);
                // An optional pack without a path passes its check and leaves the choice open.
                if (pack.empty()) pack = path;
            }
        }
    }
    if (!pack.empty()) {
        if (!platform_setenv(kModMsu1EnvName, pack.c_str()))
            return mods_fail(error, "cannot set MSU-1 resource environment");
        return true;
    }
    if (!platform_unsetenv(kModMsu1EnvName)) return mods_fail(error, "cannot clear MSU-1 resource environment");
    return true;
}

void mods_register_variants(ModRuntime* runtime) {
    variant_drop_packages();
    for (const ModPackage* package : mods_list_active_packages(runtime)) {
        for (const ModVariant& variant : package->variants) {
            VariantDescriptor descriptor;
            std::string why;
            if (!mods_variant_descriptor_fill(*package, variant, &descriptor, &why)) {
                log_info("plan_export", "mods: package '%s': %s; the variant is left out\n", package->id.c_str(),
                         why.c_str());
                continue;
            }
            // The registry prints its own refusals (a builtin name, a full registry).
            variant_add_package(&descriptor);
        }
    }
}
