// Reading, writing and publishing "state.toml": the package and feature choices, the
// shared paths, and the copy kept of a damaged file before a new one replaces it.
#include "mods/mod_state.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "mods/catalog.h"
#include "mods/manifest_syntax.h"
#include "mods/mods_limits.h"
#include "mods/runtime_record.h"
#include "platform/platform.h"
#include "base/log.h"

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

namespace {

// What the reader takes back as it was written. A NUL byte anywhere makes it read the whole
// file as damaged; an empty id names nothing, so the keys of its block are passed over; an
// option id is written bare, so it must survive the line's cut at '#', its split at '=' and
// its trim, and must not open a quoted part.
bool text_writable(const std::string& text) { return text.find('\0') == std::string::npos; }
bool id_writable(const std::string& id) { return !id.empty() && text_writable(id); }
bool key_writable(const std::string& key) {
    return id_writable(key) && key.find_first_of("=#\"\n\r") == std::string::npos && mods_trim(key) == key;
}

}  // namespace

std::string mods_state_text(const ModPackageStates& states, const ModSharedPaths& shared, size_t* left_out) {
    size_t skipped = 0;
    // Counts an entry the file cannot carry; true when it is to be written.
    auto keep = [&skipped](bool writable) {
        if (!writable) ++skipped;
        return writable;
    };
    std::string out = "format_version = 1\n";
    for (const auto& [key, path] : shared) {
        if (!keep(id_writable(key) && text_writable(path))) continue;
        out += "\n[[shared_resource]]\nid = " + mods_toml_quote(key) + "\npath = " + mods_toml_quote(path) + "\n";
    }
    for (const auto& [id, state] : states) {
        if (!id_writable(id)) continue;  // counted with its features below, or here when it has none
        // A version the file cannot carry is written as none chosen.
        const std::string version = keep(text_writable(state.version)) ? state.version : std::string();
        out += "\n[[package]]\nid = " + mods_toml_quote(id) + "\nversion = " + mods_toml_quote(version) + "\n";
    }
    for (const auto& [package_id, state] : states) {
        if (!keep(id_writable(package_id))) continue;
        for (const auto& [feature_id, feature] : state.features) {
            if (!keep(id_writable(feature_id))) continue;
            out += "\n[[feature]]\npackage_id = " + mods_toml_quote(package_id) +
                   "\nid = " + mods_toml_quote(feature_id) + "\nenabled = " + (feature.enabled ? "true" : "false") +
                   "\n";
            std::string values;
            for (const auto& [option, value] : feature.option_values)
                if (keep(key_writable(option) && text_writable(value)))
                    values += option + " = " + mods_toml_quote(value) + "\n";
            if (!values.empty()) out += "\n[feature.values]\n" + values;
            for (const auto& [resource, path] : feature.resource_paths) {
                if (path.empty() || !keep(id_writable(resource) && text_writable(path))) continue;
                out += "\n[[resource]]\npackage_id = " + mods_toml_quote(package_id) +
                       "\nfeature_id = " + mods_toml_quote(feature_id) + "\nid = " + mods_toml_quote(resource) +
                       "\npath = " + mods_toml_quote(path) + "\n";
            }
        }
    }
    if (left_out) *left_out = skipped;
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
    if (!text.empty()) package_of(r);   // an empty id names no package, as below for features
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
                // An empty id names no feature (the keys after it are findings): a state made for
                // it would be written as a block the next reading cannot place.
                if (have_package && !text.empty()) feature_of(r);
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

// The number of a damaged copy's name: 1 for "state.toml.damaged", n for ".n" (n >= 2); 0
// for any other name.
uint32_t damaged_copy_number(const std::string& name) {
    const std::string base = kModStateDamagedName;
    if (name == base) return 1;
    if (name.size() <= base.size() + 1 || name.compare(0, base.size() + 1, base + ".") != 0) return 0;
    const std::string digits = name.substr(base.size() + 1);
    if (digits.size() > 9 || digits[0] == '0') return 0;
    uint32_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    return n >= 2 ? n : 0;
}

std::string damaged_copy_name(uint32_t n) {
    std::string name = kModStateDamagedName;
    return n > 1 ? name + "." + std::to_string(n) : name;
}

// Removes all but the newest kModStateDamagedCopies copies (the highest numbers), saying once
// how many went.
void drop_old_damaged_copies(const ModRuntime& runtime, std::vector<uint32_t> numbers) {
    if (numbers.size() <= kModStateDamagedCopies) return;
    std::sort(numbers.begin(), numbers.end());
    size_t removed = 0;
    for (size_t i = 0; i + kModStateDamagedCopies < numbers.size(); ++i) {
        std::string copy = state_path(runtime, damaged_copy_name(numbers[i]).c_str());
        if (platform_file_status(copy).kind == PlatformEntryKind::regular && platform_remove(copy)) ++removed;
    }
    if (removed)
        log_info("mod_state", "mods: removed %zu older copies of the damaged mod state; the newest %u are kept\n",
                 removed, static_cast<unsigned>(kModStateDamagedCopies));
}

// Keeps the damaged file's bytes as the newest damaged copy: the name numbered one above every
// copy already there, so the numbers tell the order the copies were made in. Only the newest
// few are kept: a file that reads as damaged at every start would otherwise leave one more
// copy each time.
bool keep_damaged_copy(const ModRuntime& runtime, const std::string& state, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(state, &bytes))
        return mods_fail(error, "cannot keep a copy of the damaged mod state: " + platform_last_error_text());
    if (bytes.empty()) return true;  // nothing to keep
    std::vector<PlatformDirEntry> entries;
    platform_list_dir(runtime.mods_root, &entries);
    std::vector<uint32_t> numbers;
    uint32_t newest = 0;
    for (const PlatformDirEntry& e : entries) {
        if (uint32_t n = damaged_copy_number(e.name)) {
            numbers.push_back(n);
            newest = std::max(newest, n);
        }
    }
    if (newest >= kModStateDamagedNumberLimit)
        return mods_fail(error, "cannot keep a copy of the damaged mod state: every copy name is taken");
    std::string copy = state_path(runtime, damaged_copy_name(newest + 1).c_str());
    std::string text(bytes.begin(), bytes.end());
    bool opened = false;
    if (!write_whole(copy, text, true, &opened)) {
        std::string reason = platform_last_error_text();
        if (opened) platform_remove(copy);
        return mods_fail(error, "cannot keep a copy of the damaged mod state: " + reason);
    }
    log_info("mod_state", "mods: the damaged mod state was kept as %s\n", copy.c_str());
    numbers.push_back(newest + 1);
    drop_old_damaged_copies(runtime, std::move(numbers));
    return true;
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
        log_error("mod_state", "mods: %s is missing; reading the choices from %s\n", path.c_str(), temp.c_str());
        path = temp;
    }
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) return mods_fail(error, "cannot read mod state");
    std::string damage = read_text(runtime, std::string(bytes.begin(), bytes.end()));
    if (!damage.empty()) {
        runtime->state_damage = path + ": " + damage;
        log_error("mod_state", "mods: the mod state %s could not be read whole (%s); what was read is used, and the file "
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

    size_t left_out = 0;
    std::string text = mods_state_text(runtime->package_states, runtime->shared_resource_paths, &left_out);
    if (left_out)
        log_error("mod_state", "mods: %zu choices cannot be stored in %s (an empty id, or a NUL byte or line break where "
                  "the file cannot carry one) and are left out\n",
                  left_out, state.c_str());
    // The temporary file is made new: whatever has its name (a file a killed write left, a
    // link planted there) is removed first, never written through.
    platform_remove(temp);
    bool opened = false;
    if (!write_whole(temp, text, true, &opened)) {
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
