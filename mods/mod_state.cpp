// Reading, writing and publishing "state.toml": the package and feature choices, the
// shared paths, and the copy kept of a damaged file before a new one replaces it.
#include "mods/mod_state.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "mods/catalog.h"
#include "mods/manifest_syntax.h"
#include "mods/mods_limits.h"
#include "mods/runtime_record.h"
#include "platform/platform.h"

void mods_feature_state_init(FeatureState* state) { *state = FeatureState{}; }

std::string mods_toml_quote(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string mods_state_text(const ModPackageStates& states, const ModSharedPaths& shared) {
    std::string out = "format_version = 1\n";
    for (const auto& [key, path] : shared)
        out += "\n[[shared_resource]]\nid = " + mods_toml_quote(key) + "\npath = " + mods_toml_quote(path) + "\n";
    for (const auto& [id, state] : states)
        out += "\n[[package]]\nid = " + mods_toml_quote(id) + "\nversion = " + mods_toml_quote(state.version) + "\n";
    for (const auto& [package_id, state] : states) {
        for (const auto& [feature_id, feature] : state.features) {
            out += "\n[[feature]]\npackage_id = " + mods_toml_quote(package_id) +
                   "\nid = " + mods_toml_quote(feature_id) + "\nenabled = " + (feature.enabled ? "true" : "false") +
                   "\n";
            if (!feature.option_values.empty()) {
                out += "\n[feature.values]\n";
                for (const auto& [option, value] : feature.option_values)
                    out += option + " = " + mods_toml_quote(value) + "\n";
            }
            for (const auto& [resource, path] : feature.resource_paths) {
                if (path.empty()) continue;
                out += "\n[[resource]]\npackage_id = " + mods_toml_quote(package_id) +
                       "\nfeature_id = " + mods_toml_quote(feature_id) + "\nid = " + mods_toml_quote(resource) +
                       "\npath = " + mods_toml_quote(path) + "\n";
            }
        }
    }
    return out;
}

namespace {

// ---- Reading ------------------------------------------------------------------------------

enum class Section { top, package, feature, values, resource, shared };

// The reader between lines. Whatever it has to pass over is a finding: the first one is kept
// for the report, and any finding at all means the file held more than was read.
struct StateReader {
    ModRuntime* runtime = nullptr;
    Section section = Section::top;
    std::string package_id, feature_id, resource_id;
    bool seen_format = false;
    size_t line_number = 0;
    size_t findings = 0;
    std::string first_finding;

    void note(const std::string& what) {
        if (findings++ == 0) first_finding = what;
    }
    void note_line(const std::string& what) { note("line " + std::to_string(line_number) + ": " + what); }
};

PackageState* package_of(StateReader* r) { return &r->runtime->package_states[r->package_id]; }
FeatureState* feature_of(StateReader* r) { return &package_of(r)->features[r->feature_id]; }

// The feature that an older resource block (without feature_id) belongs to: the first, in the
// active version's manifest order, that declares a resource of that id.
bool feature_of_resource(StateReader* r, const std::string& resource_id) {
    const ModPackage* package = mods_active_package(r->runtime, r->package_id);
    if (!package) return false;
    for (const ModFeature& f : package->features) {
        if (mods_find_resource(*package, f.id, resource_id)) {
            r->feature_id = f.id;
            return true;
        }
    }
    return false;
}

// A quoted text; a value that is not one is a finding.
bool read_string(StateReader* r, const std::string& key, const std::string& value, std::string* out) {
    if (mods_toml_parse_string(value, out)) return true;
    r->note_line("the value of '" + key + "' is not a quoted text");
    return false;
}

// The "id" of a package block and the "package_id" of the others: the current package.
void take_package(StateReader* r, const std::string& key, const std::string& value) {
    std::string text;
    if (!read_string(r, key, value, &text)) return;
    r->package_id = text;
    package_of(r);
}

// A key that belongs to the current package (and feature, and resource) when there is none.
bool needs(StateReader* r, bool present, const std::string& key) {
    if (!present) r->note_line("'" + key + "' outside a block that names what it belongs to");
    return present;
}

void apply_key(StateReader* r, const std::string& key, const std::string& value) {
    std::string text;
    const bool have_package = !r->package_id.empty();
    const bool have_feature = have_package && !r->feature_id.empty();
    const bool feature_block = r->section == Section::feature, resource_block = r->section == Section::resource;
    switch (r->section) {
        case Section::top: {
            int64_t version = 0;
            if (key != "format_version")
                r->note_line("unknown key '" + key + "'");
            else if (!mods_toml_parse_i64(value, &version) || version != 1)
                r->note_line("format_version is not 1");
            else
                r->seen_format = true;
            return;
        }
        case Section::package:
            if (key == "id") {
                take_package(r, key, value);
            } else if (key == "version") {
                if (read_string(r, key, value, &text) && needs(r, have_package, key)) package_of(r)->version = text;
            } else {
                r->note_line("unknown key '" + key + "'");
            }
            return;
        case Section::feature:
        case Section::resource:
            if (key == "package_id") {
                take_package(r, key, value);
            } else if ((feature_block && key == "id") || (resource_block && key == "feature_id")) {
                if (!read_string(r, key, value, &text)) return;
                r->feature_id = text;
                if (have_package) feature_of(r);
            } else if (feature_block && key == "enabled") {
                uint8_t flag = 0;
                if (!mods_toml_parse_bool(value, &flag)) {
                    r->note_line("the value of 'enabled' is not true or false");
                } else if (needs(r, have_feature, key)) {
                    FeatureState* f = feature_of(r);
                    f->enabled = flag;
                    f->is_explicit = 1;
                }
            } else if (resource_block && key == "id") {
                if (!read_string(r, key, value, &text)) return;
                r->resource_id = text;
                if (!have_package) return;
                if (r->feature_id.empty() && !feature_of_resource(r, text)) {
                    r->note_line("resource '" + text + "' of package '" + r->package_id +
                                 "' names no feature and no installed feature declares it");
                    return;
                }
                feature_of(r)->resource_paths.try_emplace(text);
            } else if (resource_block && key == "path") {
                if (read_string(r, key, value, &text) && needs(r, have_feature && !r->resource_id.empty(), key))
                    feature_of(r)->resource_paths[r->resource_id] = text;
            } else {
                r->note_line("unknown key '" + key + "'");
            }
            return;
        case Section::values:
            if (read_string(r, key, value, &text) && needs(r, have_feature, key))
                feature_of(r)->option_values[key] = text;
            return;
        case Section::shared:
            if (key == "id") {
                if (read_string(r, key, value, &text)) r->resource_id = text;
            } else if (key == "path") {
                if (read_string(r, key, value, &text) && needs(r, !r->resource_id.empty(), key))
                    r->runtime->shared_resource_paths[r->resource_id] = text;
            } else {
                r->note_line("unknown key '" + key + "'");
            }
            return;
    }
}

void read_line(StateReader* r, std::string_view raw) {
    std::string line = mods_trim(mods_toml_strip_comment(raw));
    if (line.empty()) return;
    if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
        r->section = line == "[[package]]"   ? Section::package
                     : line == "[[feature]]" ? Section::feature
                                             : Section::resource;
        r->package_id.clear();
        r->feature_id.clear();
        r->resource_id.clear();
        return;
    }
    if (line == "[feature.values]") {
        r->section = Section::values;
        return;
    }
    if (line == "[[shared_resource]]") {
        r->section = Section::shared;
        r->resource_id.clear();
        return;
    }
    std::string key, value;
    if (mods_toml_split_key_value(line, &key, &value)) {
        apply_key(r, key, value);
        return;
    }
    // An unknown header leaves the section as it was: its keys go to the block before it.
    if (line.front() == '[')
        r->note_line("unknown header " + line);
    else
        r->note_line("neither a header nor a key");
}

// Reads the text into the runtime's maps; the outcome is the report of what was passed over,
// empty when the text read cleanly.
std::string read_text(ModRuntime* runtime, const std::string& text) {
    StateReader r;
    r.runtime = runtime;
    if (text.empty()) return "it is empty";
    // What is wrong with the whole file is reported before what is wrong with its lines.
    if (text.find('\0') != std::string::npos) r.note("it holds binary data");
    if (text.back() != '\n') r.note("it ends in the middle of a line");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++r.line_number;
        read_line(&r, std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    if (!r.seen_format) r.note("it does not say format_version = 1");
    if (r.findings == 0) return "";
    std::string report = r.first_finding;
    if (r.findings > 1) report += " (and " + std::to_string(r.findings - 1) + " more)";
    return report;
}

void clear_choices(ModRuntime* runtime) {
    runtime->package_states.clear();
    runtime->shared_resource_paths.clear();
}

// Whether a file reads back with nothing passed over (a scratch runtime takes its content).
bool file_reads_cleanly(const ModRuntime& runtime, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) return false;
    ModRuntime scratch;
    scratch.catalog = runtime.catalog;
    scratch.package_states.clear();
    return read_text(&scratch, std::string(bytes.begin(), bytes.end())).empty();
}

std::string state_path(const ModRuntime& runtime, const char* name) {
    return platform_path_join(runtime.mods_root, name);
}

// ---- Writing ------------------------------------------------------------------------------

// Writes a whole file through the file layer: open (truncating, or new only), write, flush to
// disk, close, each step checked.
bool write_whole(const std::string& path, const std::string& text, bool new_only, bool* opened) {
    const PlatformFileOps* ops = platform_file_ops();
    int h = new_only ? ops->open_new(path.c_str()) : ops->open_write(path.c_str());
    *opened = h >= 0;
    if (h < 0) return false;
    bool ok = ops->write(h, text.data(), text.size()) == static_cast<long long>(text.size());
    ok = ok && ops->sync(h);
    ok = ops->close(h) && ok;
    return ok;
}

// Keeps the damaged file's bytes under the first free name of the damaged copies.
bool keep_damaged_copy(const ModRuntime& runtime, const std::string& state, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(state, &bytes))
        return mods_fail(error, "cannot keep a copy of the damaged mod state: " + platform_last_error_text());
    if (bytes.empty()) return true;  // nothing to keep
    std::string text(bytes.begin(), bytes.end());
    for (uint32_t n = 1; n <= kModStateDamagedCopies; ++n) {
        std::string name = kModStateDamagedName;
        if (n > 1) name += "." + std::to_string(n);
        std::string copy = state_path(runtime, name.c_str());
        if (platform_file_status(copy).kind != PlatformEntryKind::missing) continue;
        bool opened = false;
        if (write_whole(copy, text, true, &opened)) {
            std::fprintf(stderr, "mods: the damaged mod state was kept as %s\n", copy.c_str());
            return true;
        }
        std::string reason = platform_last_error_text();
        if (opened) platform_remove(copy);
        return mods_fail(error, "cannot keep a copy of the damaged mod state: " + reason);
    }
    return mods_fail(error, "cannot keep a copy of the damaged mod state: every copy name is taken");
}

}  // namespace

bool mods_state_read(ModRuntime* runtime, std::string* error) {
    clear_choices(runtime);
    runtime->state_damage.clear();
    std::string path = state_path(*runtime, kModStateFileName);
    PlatformFileStatus status = platform_file_status(path);
    if (status.kind == PlatformEntryKind::error)
        throw std::runtime_error("cannot inspect " + path + ": " + platform_last_error_text());
    if (status.kind == PlatformEntryKind::missing) {
        // A write whose rename never happened leaves its complete text in the temporary file;
        // while there is no state file, that is the latest the player chose.
        std::string temp = state_path(*runtime, kModStateTempName);
        if (platform_file_status(temp).kind != PlatformEntryKind::regular || !file_reads_cleanly(*runtime, temp))
            return true;
        std::fprintf(stderr, "mods: %s is missing; reading the choices from %s\n", path.c_str(), temp.c_str());
        path = temp;
    }
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) return mods_fail(error, "cannot read mod state");
    std::string damage = read_text(runtime, std::string(bytes.begin(), bytes.end()));
    if (!damage.empty()) {
        runtime->state_damage = path + ": " + damage;
        std::fprintf(stderr,
                     "mods: the mod state %s could not be read whole (%s); what was read is used, and the file "
                     "is kept as %s before it is next written\n",
                     path.c_str(), damage.c_str(), kModStateDamagedName);
    }
    return true;
}

bool mods_state_write(ModRuntime* runtime, std::string* error) {
    platform_make_dirs(runtime->mods_root);  // a failure shows in the next step
    std::string state = state_path(*runtime, kModStateFileName);
    std::string temp = state_path(*runtime, kModStateTempName);

    // The temporary file may hold the only copy of the choices (a rename that failed before
    // any state file existed): put it in place before it is truncated.
    if (platform_file_status(state).kind == PlatformEntryKind::missing &&
        platform_file_status(temp).kind == PlatformEntryKind::regular && file_reads_cleanly(*runtime, temp) &&
        !platform_rename(temp, state))
        return mods_fail(error, "cannot publish mod state: " + platform_last_error_text());

    if (!runtime->state_damage.empty() && platform_file_status(state).kind == PlatformEntryKind::regular &&
        !keep_damaged_copy(*runtime, state, error))
        return false;

    std::string text = mods_state_text(runtime->package_states, runtime->shared_resource_paths);
    bool opened = false;
    if (!write_whole(temp, text, false, &opened)) {
        if (!opened) return mods_fail(error, "cannot write mod state");
        // A cut temporary file must never be taken for a finished one.
        platform_remove(temp);
        return mods_fail(error, "cannot finish writing mod state");
    }
    if (!platform_rename(temp, state))
        return mods_fail(error, "cannot publish mod state: " + platform_last_error_text());
    runtime->state_damage.clear();
    return true;
}
