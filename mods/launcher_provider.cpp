// The launcher provider: the table's functions over the process's mod runtime, filling
// the launcher's fixed-size records and applying its changes to the package states.
#include "mods/launcher_provider.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "mods/catalog.h"
#include "mods/installer.h"
#include "mods/manifest_syntax.h"
#include "mods/mods_services.h"
#include "mods/option_values.h"
#include "mods/resolver.h"
#include "mods/runtime_record.h"
#include "platform/platform.h"

namespace {

// Shared by each refusal in provider_remove that has no more specific reason to give, so the
// launcher shows one text whether the version is unknown, badly named or could not be moved.
constexpr const char* kCannotRemove = "Cannot remove package version.";

// Helpers and provider functions dereference the result without testing it, so the runtime
// instance must exist by the time one of them runs.
ModRuntime* rt() { return mods_runtime_instance(); }

// Cut to the field less one byte, NUL-terminated; the record was zeroed before.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    // N comes from the array's own type, so each record field sets its own limit. For an 8-byte
    // field and a 10-byte text, n is min(10, 7) = 7: bytes 0 to 6 are copied and field[7] takes
    // the terminator. An empty text gives n = 0 and an empty field.
    size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// Records are filled in a zeroed local copy and handed over only when complete, so a refusal
// or an exception half way leaves the caller's record as it was.
template <typename Record>
Record zeroed() {
    Record record;
    // Bytes are cleared whatever the record's members are, so flags start at 0 and texts start
    // empty, and the getters set only what differs. This holds only for plain C-style records: one
    // with a std::string member must not go through here.
    std::memset(&record, 0, sizeof record);
    return record;
}

// A change went through: the refusal of an earlier call is no longer the news.
int changed() {
    rt()->last_error.clear();
    return 1;
}

// The message stays readable through provider_error until a later refusal overwrites it or
// changed() clears it. A bare "return 0" in the functions below reports failure without setting a
// message itself.
int refused(const std::string& message) {
    rt()->last_error = message;
    return 0;
}

// A package keeps the options of all its features in one list, tied to a feature by id text. With
// options tagged "a", "b", "a", asking for "a" adds 1 + 0 + 1 = 2.
int32_t options_of_feature(const ModPackage& package, const std::string& feature_id) {
    int32_t n = 0;
    for (const ModOption& o : package.options) n += o.feature == feature_id;
    return n;
}

bool any_feature_enabled(const ModPackage& package) {
    // The call has to stay on the left of the || in the loop: with "any" first, short-circuiting
    // would stop the asking at the first enabled feature and leave later ones unsettled.
    bool any = false;
    // Every feature is asked: asking settles a default-enabled state, as a listing would.
    for (const ModFeature& f : package.features) any = mods_feature_enabled(rt(), package, f) || any;
    return any;
}

// The active package and one of its features, or nulls.
struct FeatureLookup {
    // Both pointers are set or both are null, so callers test only the feature before using
    // either. They are borrowed, and nothing here frees them.
    const ModPackage* package = nullptr;
    const ModFeature* feature = nullptr;
};
// A feature is looked up only in the package's active version; one that exists only in another
// installed version is not found.
FeatureLookup find_feature(const char* package_id, const char* feature_id) {
    FeatureLookup found;
    const ModPackage* package = mods_active_package(rt(), package_id);
    if (!package) return found;
    const ModFeature* feature = mods_find_feature(*package, feature_id);
    if (!feature) return found;
    found.package = package;
    found.feature = feature;
    return found;
}

// The result keeps the order of items, and an index from the launcher counts within it: for items
// tagged f1, f2, f1, index 1 of f1 is the third item. The pointers refer into items itself, so the
// vector passed in must outlive the result and not be changed meanwhile.
template <typename T>
std::vector<const T*> of_feature(const std::vector<T>& items, const std::string& feature_id) {
    std::vector<const T*> out;
    for (const T& item : items) {
        if (item.feature == feature_id) out.push_back(&item);
    }
    return out;
}

// Both ids must match, so a diagnostic carrying another feature id of the same package is left
// out, although provider_package_get still counts it for the package. The pointers refer into the
// pending resolution and must not be kept across a refresh.
std::vector<const ModDiagnostic*> diagnostics_of(const std::string& package_id, const std::string& feature_id) {
    std::vector<const ModDiagnostic*> out;
    for (const ModDiagnostic& d : rt()->pending_resolution.diagnostics) {
        if (d.package_id == package_id && d.feature_id == feature_id) out.push_back(&d);
    }
    return out;
}

// ---- Packages and versions ------------------------------------------------------------------

int provider_package_count(void*) {
    return mods_guarded("provider_package_count", 0,
                        [] { return static_cast<int>(mods_list_visible_packages(rt()).size()); });
}

// The list is built afresh for each call and the index is checked against it, so an index from an
// earlier provider_package_count means the same package only while nothing has changed in between.
int provider_package_get(void*, int index, ProviderPackageInfo* out) {
    if (!out || index < 0) return 0;
    return mods_guarded("provider_package_get", 0, [&] {
        std::vector<const ModPackage*> packages = mods_list_visible_packages(rt());
        if (static_cast<size_t>(index) >= packages.size()) return 0;
        const ModPackage& p = *packages[static_cast<size_t>(index)];
        auto info = zeroed<ProviderPackageInfo>();
        put(info.id, p.id);
        put(info.version, p.version);
        put(info.name, p.name);
        put(info.author, p.author);
        put(info.description, p.description);
        put(info.license, p.license);
        // Agrees with provider_remove, which refuses an engine-owned package.
        info.removable = p.engine_owned ? 0 : 1;
        // Every feature is asked even once any_enabled is 1, for the reason given in
        // any_feature_enabled. The option total is summed per declared feature, so an option
        // naming a feature the package does not declare is not counted.
        for (const ModFeature& f : p.features) {
            if (mods_feature_enabled(rt(), p, f)) info.any_enabled = 1;
            info.option_count += options_of_feature(p, f.id);
        }
        // Matched by package id alone: one diagnostic on a single feature is enough to mark the
        // whole package.
        for (const ModDiagnostic& d : rt()->pending_resolution.diagnostics) {
            if (d.package_id == p.id) info.needs_attention = 1;
        }
        // Attention outranks enabled: a package with one enabled feature and one diagnostic reads
        // "Needs attention", and "Enabled" appears only when it has none.
        put(info.status, info.needs_attention ? "Needs attention" : info.any_enabled ? "Enabled" : "Installed");
        *out = info;
        return 1;
    });
}

// Options belong to features and are listed by provider_feature_option_get, so these package-level
// lookups find nothing and leave the caller's record untouched.
int provider_option_get(void*, const char*, int, ProviderOptionInfo*) { return 0; }
int provider_choice_get(void*, const char*, const char*, int, ProviderChoiceInfo*) { return 0; }

int provider_version_count(void*, const char* package_id) {
    if (!package_id) return 0;
    return mods_guarded("provider_version_count", 0, [&] {
        // find is used rather than operator[], which would add an empty catalog entry for an
        // unknown id.
        auto entry = rt()->catalog.find(package_id);
        return entry == rt()->catalog.end() ? 0 : static_cast<int>(entry->second.size());
    });
}

int provider_version_get(void*, const char* package_id, int index, ProviderVersionInfo* out) {
    if (!package_id || !out || index < 0) return 0;
    return mods_guarded("provider_version_get", 0, [&] {
        auto entry = rt()->catalog.find(package_id);
        // The bound must be checked before std::next below, which would otherwise walk past the
        // end of the versions.
        if (entry == rt()->catalog.end() || static_cast<size_t>(index) >= entry->second.size()) return 0;
        // The index follows the iteration order of the catalog's version container, the same
        // entries provider_version_count counts.
        const ModPackage& version = std::next(entry->second.begin(), index)->second;
        const ModPackage* active = mods_active_package(rt(), package_id);
        auto info = zeroed<ProviderVersionInfo>();
        put(info.version, version.version);
        info.removable = 1;
        // Only the active version can have its removal blocked here, by the same test
        // provider_remove applies. With 1.0 and 1.1 installed and 1.1 active with a feature on,
        // 1.0 gets active 0 and removable 1, while 1.1 gets active 1 and removable 0.
        if (active && active->version == version.version) {
            info.active = 1;
            info.removable = any_feature_enabled(*active) ? 0 : 1;
        }
        *out = info;
        return 1;
    });
}

int provider_install(void*, const char* archive_path) {
    if (!archive_path) return 0;
    return mods_guarded("provider_install", 0, [&] {
        ModRuntime* r = rt();
        std::string id, version;
        // The final false means no replacement: an installed copy of the same id and version makes
        // the install fail. The installer writes its message straight into last_error, so no
        // refused() call is needed.
        if (!mods_install_archive(r->mods_root, archive_path, &id, &version, &r->last_error, false)) return 0;
        // The scan must come before the state is changed, so that the catalog knows the version
        // before a package state names it. If the scan fails, the earlier choice of version stays.
        if (!mods_scan_catalog(r, &r->last_error)) return 0;
        // The version just installed is the one the player wants, even a lower one.
        r->package_states[id].version = version;
        // Comes after the state has been set, so the resolution is worked out with the new version
        // as the chosen one.
        mods_refresh_resolution();
        return changed();
    });
}

// Removes one installed version folder. Only a pair the catalog holds is removed, and only
// when its names are what the catalog's scan accepts (an id, a version that is one folder
// name) and the folder they make lies directly under "<root>/packages/<id>": a version such as
// "../../.." never reaches the removal, whatever the caller hands in.
int provider_remove(void*, const char* package_id, const char* version) {
    if (!package_id || !version) return 0;
    return mods_guarded("provider_remove", 0, [&] {
        ModRuntime* r = rt();
        const std::string id = package_id, v = version;
        // The pointer is confined to this block and so cannot be used after the rescan further
        // down. An inactive version passes this block even while the active version has features
        // enabled.
        if (const ModPackage* active = mods_active_package(r, id)) {
            // The engine-owned package is refused without a message; the launcher has its own.
            if (active->engine_owned) return 0;
            if (active->version == v && any_feature_enabled(*active))
                return refused("Disable this package's features before removing it.");
        }
        // The installed flag is tested first in the condition below, so at(v) is reached only when
        // the entry and the version both exist.
        auto entry = r->catalog.find(id);
        bool installed = entry != r->catalog.end() && entry->second.count(v) != 0;
        if (!installed || entry->second.at(v).engine_owned || !mods_id_is_valid(id) || !mods_version_is_dir_name(v))
            return refused(kCannotRemove);
        const std::string parent = platform_path_join(platform_path_join(r->mods_root, kModPackagesDirName), id);
        const std::string dir = platform_path_join(parent, v);
        // A second check, independent of the name check: if dir resolves to any place other than
        // the folder v directly inside the package's folder, the two texts differ and nothing is
        // removed.
        if (platform_full_path(dir) != platform_path_join(platform_full_path(parent), v)) return refused(kCannotRemove);
        // A status that cannot be read is thrown as an error with the platform's text, while a
        // missing entry or one that is not a folder gets the ordinary refusal.
        PlatformFileStatus status = platform_file_status(dir);
        if (status.kind == PlatformEntryKind::error)
            throw std::runtime_error("cannot inspect " + dir + ": " + platform_last_error_text());
        if (status.kind != PlatformEntryKind::directory) return refused(kCannotRemove);
        // A true result alone is not enough: the version's path must also be gone before the
        // removal counts as done.
        if (!mods_remove_installed_version(r->mods_root, id, v) ||
            platform_file_status(dir).kind != PlatformEntryKind::missing)
            return refused(kCannotRemove);
        // The package state keeps naming the removed version; the greatest installed one is
        // active until the player chooses again.
        if (!mods_scan_catalog(r, &r->last_error)) return 0;
        mods_refresh_resolution();
        return changed();
    });
}

// Switches all features of the active version at once. An unknown package returns 0 before any
// state is touched.
int provider_enable(void*, const char* package_id, int on) {
    if (!package_id) return 0;
    return mods_guarded("provider_enable", 0, [&] {
        ModRuntime* r = rt();
        const ModPackage* package = mods_active_package(r, package_id);
        if (!package) return 0;
        for (const ModFeature& f : package->features) {
            FeatureState* state = mods_feature_state(r, *package, f.id);
            state->enabled = on ? 1 : 0;
            // Set when switching off as well, so an "off" chosen here is told apart from a state
            // that merely follows the feature's default.
            state->is_explicit = 1;
            if (on) mods_disable_conflicting_features(r, *package, f);
        }
        // Once, after the loop, so the resolution sees all the features switched and not a
        // half-changed package.
        mods_refresh_resolution();
        return changed();
    });
}

// Only a version the catalog holds can be chosen. The feature states are not edited here; just the
// version named in the package state changes, and operator[] creates that state if there was none.
int provider_select(void*, const char* package_id, const char* version) {
    if (!package_id || !version) return 0;
    return mods_guarded("provider_select", 0, [&] {
        ModRuntime* r = rt();
        auto entry = r->catalog.find(package_id);
        if (entry == r->catalog.end() || entry->second.count(version) == 0) return refused("Unknown package version.");
        r->package_states[package_id].version = version;
        mods_refresh_resolution();
        return changed();
    });
}

int provider_set_option(void*, const char*, const char*, const char*) {
    return mods_guarded("provider_set_option", 0,
                        [] { return refused("Package-level options are not used; edit the feature."); });
}

int provider_commit(void*, const char* rom_path) {
    return mods_guarded("provider_commit", 0, [&] {
        // The message is collected locally and reaches last_error only through refused(), while a
        // successful commit clears any older message.
        std::string error;
        if (mods_runtime_commit(rom_path ? rom_path : "", &error)) return changed();
        return refused(error);
    });
}

// The pointer refers to last_error's own buffer, so it holds only until another call changes that
// string; a caller that needs the text longer must copy it. With no error recorded the text is
// empty, not null.
const char* provider_error(void*) {
    // The cast gives the fallback the same type as the lambda's result; a bare nullptr has a type
    // of its own.
    return mods_guarded("provider_error", static_cast<const char*>(nullptr),
                        [] { return rt()->last_error.c_str(); });
}

// ---- Features -------------------------------------------------------------------------------

int provider_feature_count(void*) {
    return mods_guarded("provider_feature_count", 0, [] { return static_cast<int>(mods_list_features(rt()).size()); });
}

// The index runs over one flat list of features, which may come from different packages, so each
// record carries its package's id, version and name as well.
int provider_feature_get(void*, int index, ProviderFeatureInfo* out) {
    if (!out || index < 0) return 0;
    return mods_guarded("provider_feature_get", 0, [&] {
        std::vector<ModFeatureRef> features = mods_list_features(rt());
        if (static_cast<size_t>(index) >= features.size()) return 0;
        const ModPackage& p = *features[static_cast<size_t>(index)].package;
        const ModFeature& f = *features[static_cast<size_t>(index)].feature;
        auto info = zeroed<ProviderFeatureInfo>();
        put(info.feature_id, f.id);
        put(info.package_id, p.id);
        put(info.version, p.version);
        put(info.package_name, p.name);
        put(info.feature_name, f.name);
        put(info.author, p.author);
        put(info.description, f.description);
        put(info.group, f.group);
        info.enabled = mods_feature_enabled(rt(), p, f) ? 1 : 0;
        // Only an engine-owned feature can be hidden, and only while mods_coverage_mod_exposed()
        // is false; for other packages the && ends at its first operand.
        info.hidden = p.engine_owned && !mods_coverage_mod_exposed() ? 1 : 0;
        info.option_count = options_of_feature(p, f.id);
        info.needs_attention = diagnostics_of(p.id, f.id).empty() ? 0 : 1;
        // The engine-owned feature reports its capture state and, in parentheses, what
        // mods_coverage_enable_source() names. Its status text never says "Needs attention",
        // though the needs_attention flag is still filled.
        if (p.engine_owned)
            put(info.status, std::string(info.enabled ? "Capturing" : "Disabled") + " (" +
                                 mods_coverage_enable_source() + ")");
        else
            put(info.status, info.needs_attention ? "Needs attention" : info.enabled ? "Enabled" : "Disabled");
        *out = info;
        return 1;
    });
}

int provider_feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                                ProviderOptionInfo* out) {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    return mods_guarded("provider_feature_option_get", 0, [&] {
        FeatureLookup found = find_feature(package_id, feature_id);
        if (!found.feature) return 0;
        // The index counts only this feature's options, in package order, up to the option_count
        // that provider_feature_get reports.
        std::vector<const ModOption*> options = of_feature(found.package->options, found.feature->id);
        if (static_cast<size_t>(index) >= options.size()) return 0;
        const ModOption& o = *options[static_cast<size_t>(index)];
        auto info = zeroed<ProviderOptionInfo>();
        put(info.id, o.id);
        put(info.label, o.label);
        put(info.description, o.description);
        put(info.group, o.group);
        // The value in force goes out beside the default, so the launcher can show both without a
        // second call.
        put(info.value, mods_option_value(rt(), *found.package, found.feature->id, o));
        put(info.default_value, o.default_value);
        info.type = o.type;
        info.min = o.min;
        info.max = o.max;
        info.step = o.step;
        // The exclusive upper bound for the index of provider_feature_choice_get; an option
        // without choices gives 0.
        info.choice_count = static_cast<int32_t>(o.choices.size());
        *out = info;
        return 1;
    });
}

int provider_feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id,
                                int index, ProviderChoiceInfo* out) {
    if (!package_id || !feature_id || !option_id || !out || index < 0) return 0;
    return mods_guarded("provider_feature_choice_get", 0, [&] {
        const ModPackage* package = mods_active_package(rt(), package_id);
        if (!package) return 0;
        // The feature is not looked up on its own here: feature id and option id go together into
        // one search, and a miss on either ends as a null option.
        const ModOption* option = mods_find_option(*package, feature_id, option_id);
        if (!option || static_cast<size_t>(index) >= option->choices.size()) return 0;
        auto info = zeroed<ProviderChoiceInfo>();
        put(info.value, option->choices[static_cast<size_t>(index)].value);
        put(info.label, option->choices[static_cast<size_t>(index)].label);
        *out = info;
        return 1;
    });
}

int provider_feature_enable(void*, const char* package_id, const char* feature_id, int on) {
    if (!package_id || !feature_id) return 0;
    return mods_guarded("provider_feature_enable", 0, [&] {
        FeatureLookup found = find_feature(package_id, feature_id);
        if (!found.feature) return 0;
        FeatureState* state = mods_feature_state(rt(), *found.package, found.feature->id);
        state->enabled = on ? 1 : 0;
        state->is_explicit = 1;
        // Capture is told the new state when switching off as well as on, and before the
        // resolution is refreshed.
        if (found.package->engine_owned) mods_coverage_request_capture_by_mod(state->enabled);
        // Needed only when switching on, since a feature being switched off cannot newly conflict
        // with another.
        if (on) mods_disable_conflicting_features(rt(), *found.package, *found.feature);
        mods_refresh_resolution();
        return changed();
    });
}

int provider_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    return mods_guarded("provider_feature_set_option", 0, [&] {
        FeatureLookup found = find_feature(package_id, feature_id);
        if (!found.feature) return 0;
        const ModOption* option = mods_find_option(*found.package, found.feature->id, option_id);
        if (!option) return 0;
        std::string message;
        // The value is checked before anything is stored, so a refused one leaves the previous
        // value in force and its reason goes to last_error.
        if (!mods_option_check_value(*option, value, &message)) return refused(message);
        // Stored as text under the option's id within the feature's state. Whether the feature is
        // enabled is not asked, so options can be set beforehand.
        mods_feature_state(rt(), *found.package, found.feature->id)->option_values[option->id] = value;
        mods_refresh_resolution();
        return changed();
    });
}

int provider_diagnostic_count(void*, const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id) return 0;
    return mods_guarded("provider_diagnostic_count", 0,
                        [&] { return static_cast<int>(diagnostics_of(package_id, feature_id).size()); });
}

int provider_diagnostic_get(void*, const char* package_id, const char* feature_id, int index,
                            ProviderDiagnosticInfo* out) {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    return mods_guarded("provider_diagnostic_get", 0, [&] {
        std::vector<const ModDiagnostic*> found = diagnostics_of(package_id, feature_id);
        if (static_cast<size_t>(index) >= found.size()) return 0;
        const ModDiagnostic& d = *found[static_cast<size_t>(index)];
        auto info = zeroed<ProviderDiagnosticInfo>();
        // The same severity goes out for every diagnostic.
        info.severity = 2;
        put(info.subject, d.subject);
        put(info.message, d.message);
        put(info.related_package_id, d.related_package_id);
        put(info.related_feature_id, d.related_feature_id);
        *out = info;
        return 1;
    });
}

// ---- Resources ------------------------------------------------------------------------------

int provider_feature_resource_count(void*, const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id) return 0;
    return mods_guarded("provider_feature_resource_count", 0, [&] {
        // The search covers the active version only, so the count can change when another version
        // is selected.
        FeatureLookup found = find_feature(package_id, feature_id);
        if (!found.feature) return 0;
        return static_cast<int>(of_feature(found.package->resources, found.feature->id).size());
    });
}

int provider_feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                                  ProviderResourceInfo* out) {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    return mods_guarded("provider_feature_resource_get", 0, [&] {
        FeatureLookup found = find_feature(package_id, feature_id);
        if (!found.feature) return 0;
        std::vector<const ModResource*> resources = of_feature(found.package->resources, found.feature->id);
        if (static_cast<size_t>(index) >= resources.size()) return 0;
        const ModResource& res = *resources[static_cast<size_t>(index)];
        // The path is worked out first because the status is judged on it. The path, status text
        // and ok flag in the record therefore describe the same file.
        std::string path = mods_resource_path(rt(), *found.package, found.feature->id, res);
        std::string status;
        bool ok = mods_resource_status(res, path, &status);
        auto info = zeroed<ProviderResourceInfo>();
        put(info.id, res.id);
        put(info.label, res.label);
        put(info.description, res.description);
        put(info.path, path);
        put(info.status, status);
        put(info.file_patterns, res.file_patterns);
        put(info.file_description, res.file_description);
        put(info.format, res.format);
        info.required = res.required ? 1 : 0;
        info.ok = ok ? 1 : 0;
        *out = info;
        return 1;
    });
}

// A resource with a shared key has one path for the whole runtime: if resources in two packages
// both use key "k", setting either changes both. Without a key the path belongs to this feature's
// state alone, under the resource's id.
int provider_feature_resource_set_path(void*, const char* package_id, const char* feature_id,
                                       const char* resource_id, const char* path) {
    if (!package_id || !feature_id || !resource_id || !path) return 0;
    return mods_guarded("provider_feature_resource_set_path", 0, [&] {
        FeatureLookup found = find_feature(package_id, feature_id);
        if (!found.feature) return 0;
        const ModResource* res = mods_find_resource(*found.package, found.feature->id, resource_id);
        if (!res) return 0;
        // Stored as given, the empty text too; its status shows in the next listing.
        if (!res->shared_key.empty())
            rt()->shared_resource_paths[res->shared_key] = path;
        else
            mods_feature_state(rt(), *found.package, found.feature->id)->resource_paths[res->id] = path;
        mods_refresh_resolution();
        return changed();
    });
}

// Filled by position, so the entries must follow the member order of LauncherProvider. Functions
// with the same signature, such as provider_package_count and provider_feature_count, could be
// swapped without a compile error. The functions ignore their first argument and reach their data
// through rt().
const LauncherProvider kProvider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    kModArchiveExtension,
    "Velkor mod package (.snesmod)",
    nullptr,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    {nullptr, nullptr},
    nullptr,
    {nullptr, nullptr, nullptr},
};

}  // namespace

// Hands out the same constant table on every call; it lives as long as the program, so the caller
// may keep the pointer and must not free it.
const LauncherProvider* mods_launcher_provider() { return &kProvider; }
