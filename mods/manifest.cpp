// Reads a mod's manifest: the package, its features, options, resources and variants,
// section by section, with the checks that refuse a malformed entry.
#include "mods/manifest.h"

#include <cstdio>

#include "mods/manifest_syntax.h"
#include "mods/mods_limits.h"
#include "mods/option_values.h"
#include "mods/package_variants.h"
#include "platform/platform.h"
#include "base/log.h"
#include "base/text_util.h"

// Assigning a freshly made record also empties its lists and texts. The parser appends to the
// lists it is given and clears none, so a reused package must go through here first.
void mods_package_init(ModPackage* package) { *package = ModPackage{}; }
void mods_feature_init(ModFeature* feature) { *feature = ModFeature{}; }
void mods_option_init(ModOption* option) { *option = ModOption{}; }
void mods_resource_init(ModResource* resource) { *resource = ModResource{}; }
void mods_variant_init(ModVariant* variant) { *variant = ModVariant{}; }

// An empty list gives false, so a caller that needs at least one choice must test for that
// separately, as validate does.
bool mods_choices_have_empty_field(const std::vector<ModOptionChoice>& choices) {
    for (const ModOptionChoice& c : choices) {
        if (c.value.empty() || c.label.empty()) return true;
    }
    return false;
}

// Both spellings mean the same. The answer decides in validate whether file dialog texts are
// filled in: a directory keeps them empty unless the manifest sets them.
bool mods_resource_is_directory(const ModResource& resource) {
    return resource.format == "directory" || resource.format == "folder";
}

namespace {

// The current section decides which record receives the next key line. A choice has its own value
// because its keys go one level deeper, into the last choice of the last option.
enum class Section { top, target, feature, option, choice, plugin, resource, variant, patch };

// The reader's state between lines.
struct ManifestReader {
    // Owned by the caller and filled in place as lines are read, so a failed parse leaves it
    // partly filled.
    ModPackage* package = nullptr;
    // Keys before the first header belong to the package. No header leads back to this state, so
    // package keys must all come before the first section.
    Section section = Section::top;
    std::string plugin_feature;  // keys of the [[plugin]] section being read
    std::string plugin_id;
};

bool read_bool(const std::string& value, uint8_t* out) { return mods_toml_parse_bool(value, out); }

// The keys of a record whose values are plain strings, and the fields they fill.
template <typename Record>
struct TextKey {
    // The key is matched byte for byte, so its case matters.
    const char* key;
    std::string Record::*field;
};

// True when the key is one of the record's text keys; *applied then tells whether its value
// was a valid string.
template <typename Record, size_t N>
bool apply_text_key(const TextKey<Record> (&keys)[N], Record* record, const std::string& key, const std::string& value,
                    bool* applied) {
    // The result separates an unknown key from a bad value: on false the caller goes on to its
    // other keys, on true it stops and passes on *applied.
    for (const TextKey<Record>& k : keys) {
        if (key == k.key) {
            *applied = mods_toml_parse_string(value, &(record->*k.field));
            return true;
        }
    }
    // *applied is not written on this path, so callers set it to false beforehand.
    return false;
}

// A text key needs only a row here to be read. The rows store any valid string; length, form and
// links between records are judged later in validate.
const TextKey<ModPackage> kPackageText[] = {
    {"id", &ModPackage::id},         {"version", &ModPackage::version},         {"name", &ModPackage::name},
    {"author", &ModPackage::author}, {"description", &ModPackage::description}, {"license", &ModPackage::license}};
const TextKey<ModTarget> kTargetText[] = {{"game_id", &ModTarget::game_id}, {"rom_sha256", &ModTarget::rom_sha256}};
const TextKey<ModFeature> kFeatureText[] = {{"id", &ModFeature::id},
                                            {"name", &ModFeature::name},
                                            {"description", &ModFeature::description},
                                            {"group", &ModFeature::group}};
const TextKey<ModOption> kOptionText[] = {{"feature", &ModOption::feature},
                                          {"id", &ModOption::id},
                                          {"label", &ModOption::label},
                                          {"description", &ModOption::description},
                                          {"group", &ModOption::group}};
const TextKey<ModOptionChoice> kChoiceText[] = {{"value", &ModOptionChoice::value}, {"label", &ModOptionChoice::label}};
// The fields are members of the reader, not of a package record: a plugin section only adds an id
// to a feature, which end_plugin does once both keys are known.
const TextKey<ManifestReader> kPluginText[] = {{"feature", &ManifestReader::plugin_feature},
                                               {"id", &ManifestReader::plugin_id}};
// The format text is not checked against a list. Validate gives meaning to "directory", "folder"
// and "n64", and treats other texts as a plain file.
const TextKey<ModResource> kResourceText[] = {
    {"feature", &ModResource::feature},
    {"id", &ModResource::id},
    {"label", &ModResource::label},
    {"description", &ModResource::description},
    {"format", &ModResource::format},
    {"identity", &ModResource::identity},
    {"normalized_sha1", &ModResource::normalized_sha1},
    {"normalized_sha256", &ModResource::normalized_sha256},
    {"sha256", &ModResource::sha256},
    {"shared_key", &ModResource::shared_key},
    {"file_patterns", &ModResource::file_patterns},
    {"file_description", &ModResource::file_description},
};
// The feature, source_rom and patch texts are ids of other records. They are resolved in validate,
// so a variant may stand before the records it names.
const TextKey<ModVariant> kVariantText[] = {
    {"feature", &ModVariant::feature},
    {"id", &ModVariant::id},
    {"display_name", &ModVariant::display_name},
    {"module", &ModVariant::module},
    {"save_namespace", &ModVariant::save_namespace},
    {"selector_group", &ModVariant::selector_group},
    {"source_rom", &ModVariant::source_rom},
    {"patch", &ModVariant::patch},
};
const TextKey<ModPatch> kPatchText[] = {{"feature", &ModPatch::feature},
                                        {"id", &ModPatch::id},
                                        {"file", &ModPatch::file},
                                        {"target_sha256", &ModPatch::target_sha256}};

bool apply_top(ModPackage* p, const std::string& key, const std::string& value) {
    bool applied = false;
    if (apply_text_key(kPackageText, p, key, value, &applied)) return applied;
    // Version 1 is the one accepted value; 2 or a quoted "1x" makes the line invalid. Validate
    // tests the stored field again after the last line.
    if (key == "format_version") {
        int64_t v = 0;
        if (!mods_toml_parse_i64(value, &v) || v != 1) return false;
        p->format_version = 1;
        return true;
    }
    std::string text;
    // This key and the next are checked but not stored. The resolver must be exactly
    // "declarative", while save_compatibility may be any valid string.
    if (key == "resolver") return mods_toml_parse_string(value, &text) && text == "declarative";
    if (key == "save_compatibility") return mods_toml_parse_string(value, &text);
    return false;
}

bool apply_feature(ModFeature* f, const std::string& key, const std::string& value) {
    bool applied = false;
    if (apply_text_key(kFeatureText, f, key, value, &applied)) return applied;
    if (key == "default_enabled") return read_bool(value, &f->default_enabled);
    if (key == "presentation_only") return read_bool(value, &f->presentation_only);
    return false;
}

// Each key is judged alone here, because the lines of a section may come in any order. Whether the
// default suits the type and the limits is asked in validate, when the option is complete.
bool apply_option(ModOption* o, const std::string& key, const std::string& value) {
    bool applied = false;
    if (apply_text_key(kOptionText, o, key, value, &applied)) return applied;
    std::string text;
    // The three names are the whole set; another text refuses the line, so the type is never left
    // half set.
    if (key == "type") {
        if (!mods_toml_parse_string(value, &text)) return false;
        if (text == "boolean")
            o->type = kModOptionBoolean;
        else if (text == "choice")
            o->type = kModOptionChoice;
        else if (text == "integer")
            o->type = kModOptionInteger;
        else
            return false;
        return true;
    }
    if (key == "default") {
        // A string is kept as written, a boolean becomes "true"/"false", an integer its plain
        // decimal text (so +05 becomes 5 while "05" stays 05).
        uint8_t flag = 0;
        int64_t number = 0;
        // The written form is tried without looking at the option's type, which may follow on a
        // later line. Both default = true and default = "true" store the text true.
        if (mods_toml_parse_string(value, &text))
            o->default_value = text;
        else if (read_bool(value, &flag))
            o->default_value = flag ? "true" : "false";
        else if (mods_toml_parse_i64(value, &number))
            o->default_value = std::to_string(number);
        else
            return false;
        return true;
    }
    // The numbers are stored as read; min is not compared with max here, since the other one may
    // not have been read yet.
    if (key == "min") return mods_toml_parse_i64(value, &o->min);
    if (key == "max") return mods_toml_parse_i64(value, &o->max);
    if (key == "step") return mods_toml_parse_i64(value, &o->step);
    return false;
}

bool apply_resource(ModResource* res, const std::string& key, const std::string& value) {
    bool applied = false;
    if (apply_text_key(kResourceText, res, key, value, &applied)) return applied;
    if (key == "size") {
        // Read into a local first, so a refused value does not reach the record. Zero and negative
        // sizes are refused: size = 0 makes the line invalid.
        int64_t size = 0;
        if (!mods_toml_parse_i64(value, &size) || size <= 0) return false;
        res->size = size;
        return true;
    }
    if (key == "required") return read_bool(value, &res->required);
    return false;
}

bool apply_variant(ModVariant* v, const std::string& key, const std::string& value) {
    bool applied = false;
    if (apply_text_key(kVariantText, v, key, value, &applied)) return applied;
    if (key == "selector_order") return mods_toml_parse_i64(value, &v->selector_order);
    std::string text;
    if (key == "selector_wram") {
        // One text yields both an address and a value. The present flag is set only after both
        // have been parsed, so it vouches for the pair.
        if (!mods_toml_parse_string(value, &text)) return false;
        if (!mods_toml_parse_wram_selector(text, &v->selector_wram_address, &v->selector_wram_value)) return false;
        v->selector_wram_present = 1;
        return true;
    }
    if (key == "boot_pokes")
        return mods_toml_parse_string(value, &text) && mods_toml_parse_boot_pokes(text, &v->boot_pokes);
    if (key == "boot_entry") {
        // The limit itself is already out of range: the highest entry accepted is
        // kModBootEntryLimit - 1. The field is written only after the test.
        uint32_t entry = 0;
        if (!mods_toml_parse_u32(value, &entry) || entry >= kModBootEntryLimit) return false;
        v->boot_entry = entry;
        return true;
    }
    return false;
}

// Records whose keys are all text.
template <typename Record, size_t N>
bool apply_text_only(const TextKey<Record> (&keys)[N], Record* record, const std::string& key,
                     const std::string& value) {
    // Such a record has no other keys to try, so an unknown key and a bad value both end as a
    // refused line.
    bool applied = false;
    return apply_text_key(keys, record, key, value, &applied) && applied;
}

// Taking back() relies on begin_section, which appends the new record before it changes the
// section. A choice also needs an option, which is checked there before the choice is added.
bool apply_key(ManifestReader* r, const std::string& key, const std::string& value) {
    ModPackage* p = r->package;
    switch (r->section) {
        case Section::top: return apply_top(p, key, value);
        case Section::target: return apply_text_only(kTargetText, &p->targets.back(), key, value);
        case Section::feature: return apply_feature(&p->features.back(), key, value);
        case Section::option: return apply_option(&p->options.back(), key, value);
        case Section::choice: return apply_text_only(kChoiceText, &p->options.back().choices.back(), key, value);
        case Section::plugin: return apply_text_only(kPluginText, r, key, value);
        case Section::resource: return apply_resource(&p->resources.back(), key, value);
        case Section::variant: return apply_variant(&p->variants.back(), key, value);
        case Section::patch: return apply_text_only(kPatchText, &p->patches.back(), key, value);
    }
    return false;
}

// The pointer leads into the package's feature list and holds only until that list changes.
const ModFeature* find_feature(const ModPackage& p, const std::string& id) {
    for (const ModFeature& f : p.features) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

// A [[plugin]] section attaches its id to a feature declared before it.
bool end_plugin(ManifestReader* r, std::string* error) {
    // Runs at the next header and once more after the last line. A section with neither key passes
    // and attaches nothing; with just one of the two it fails, as no feature or no valid id is
    // found.
    if (!r->plugin_feature.empty() || !r->plugin_id.empty()) {
        ModFeature* target = nullptr;
        // Only features read so far are in the list, so a plugin section placed above its feature
        // is refused. The loop is written out because find_feature gives a const pointer and the
        // feature is changed below.
        for (ModFeature& f : r->package->features) {
            if (f.id == r->plugin_feature) {
                target = &f;
                break;
            }
        }
        if (!target || !mods_id_is_valid(r->plugin_id)) {
            mods_set_error(error, "plugin has an invalid feature or id");
            return false;
        }
        // Ids are added in file order, so several plugin sections may name the same feature.
        target->trusted_plugins.push_back(r->plugin_id);
    }
    // Without this, the keys would carry over: a following plugin section that set only its id
    // would attach to the previous feature.
    r->plugin_feature.clear();
    r->plugin_id.clear();
    return true;
}

bool begin_section(ManifestReader* r, const std::string& name, std::string* error) {
    // A plugin section has no end mark, so the next header closes it. This must come before the
    // section changes and before new records are added.
    if (r->section == Section::plugin && !end_plugin(r, error)) return false;
    ModPackage* p = r->package;
    if (name == "target") {
        p->targets.emplace_back();
        r->section = Section::target;
    } else if (name == "feature") {
        p->features.emplace_back();
        r->section = Section::feature;
    } else if (name == "option") {
        p->options.emplace_back();
        r->section = Section::option;
    } else if (name == "option.choice") {
        // A choice belongs to the last option read, even when other sections stand between them:
        // after option, resource and option.choice, the choice still goes to that option.
        if (p->options.empty()) {
            mods_set_error(error, "option.choice appears before option");
            return false;
        }
        p->options.back().choices.emplace_back();
        r->section = Section::choice;
    } else if (name == "plugin") {
        // No record is added, because the keys are collected in the reader until the section ends.
        r->section = Section::plugin;
    } else if (name == "resource" || name == "external_rom") {
        // Both names make the same kind of record, and nothing notes which one was used. Validate
        // therefore treats them alike, also when a variant looks up its source_rom.
        p->resources.emplace_back();
        r->section = Section::resource;
    } else if (name == "variant") {
        p->variants.emplace_back();
        r->section = Section::variant;
    } else if (name == "patch") {
        p->patches.emplace_back();
        r->section = Section::patch;
    } else {
        // An unknown section is an error, not skipped, so a misspelt header cannot silently drop
        // its settings.
        mods_set_error(error, "unsupported manifest section [[" + text_quote(name) + "]]");
        return false;
    }
    return true;
}

bool has_feature(const ModPackage& p, const std::string& id) { return find_feature(p, id) != nullptr; }

// A patch file names a file inside the package: relative, no way up, no drive.
bool patch_file_is_safe(const std::string& file) {
    // Two dots in a row are refused anywhere, so "a/../b" fails and so does "a..b". A colon is
    // refused at any position, and a leading slash of either kind marks a rooted path.
    return !file.empty() && file.find("..") == std::string::npos && file[0] != '/' && file[0] != '\\' &&
           file.find(':') == std::string::npos;
}

// The checks after the last line, in order; the first failure is the reader's message.
bool validate(ModPackage* p, std::string* error) {
    // Which field, and what it may hold: "missing" alone would send the author looking for a
    // line that is there.
    const char* why = nullptr;
    // Either a short field name is put in why or a full sentence is built here. The next lines
    // turn both into one message, and an empty detail means that all the fields passed.
    std::string detail;
    if (p->format_version != 1) why = "format_version";
    else if (p->id.empty()) why = "id";
    else if (!mods_id_is_valid(p->id))
        detail = "id '" + text_quote(p->id) + "' may hold only a-z, 0-9, '-', '_' and '.' (1 to " +
                 std::to_string(kModIdMaxBytes) + " bytes, not beginning or ending with '.')";
    else if (p->version.empty()) why = "version";
    else if (p->name.empty()) why = "name";
    else if (p->targets.empty()) why = "a [[target]]";
    else if (p->features.empty()) why = "a [[feature]]";
    if (why) detail = why;
    if (!detail.empty()) return mods_fail(error, "manifest is missing required package fields: " + detail);
    // The limit is 31 bytes, the launcher record's 32-byte field less its terminator: a version of
    // 31 bytes passes and one of 32 is refused.
    if (p->version.size() > kModVersionMaxBytes)
        return mods_fail(error, "manifest version is longer than " + std::to_string(kModVersionMaxBytes) + " bytes");

    for (const ModTarget& t : p->targets) {
        // Each target needs both its game id and a well-formed ROM hash; neither is optional.
        if (t.game_id.empty() || !mods_sha256_hex_is_valid(t.rom_sha256))
            return mods_fail(error, "manifest has an invalid target");
    }

    for (size_t i = 0; i < p->features.size(); ++i) {
        const ModFeature& f = p->features[i];
        bool ok = mods_id_is_valid(f.id) && !f.name.empty();
        // Compares with earlier features only, which finds every pair once. With ids a, b, a the
        // third entry (i = 2) meets j = 0 and fails.
        for (size_t j = 0; ok && j < i; ++j) ok = p->features[j].id != f.id;
        if (!ok) return mods_fail(error, "manifest has an invalid or duplicate feature");
    }

    for (size_t i = 0; i < p->options.size(); ++i) {
        const ModOption& o = p->options[i];
        bool ok = has_feature(*p, o.feature) && mods_id_is_valid(o.id) && !o.label.empty();
        // An option id must be unique within its feature only: two features may each have an
        // option "speed", but one feature may not have it twice.
        for (size_t j = 0; ok && j < i; ++j) ok = !(p->options[j].feature == o.feature && p->options[j].id == o.id);
        if (!ok) return mods_fail(error, "manifest has an invalid option");
        // The error pointer is handed on, so no second message is set here. This runs before the
        // test on the choices below.
        if (!mods_option_check_value(o, o.default_value, error)) return false;
        if (o.type == kModOptionChoice && (o.choices.empty() || mods_choices_have_empty_field(o.choices)))
            return mods_fail(error, "choice option has no valid choices");
    }

    for (size_t i = 0; i < p->resources.size(); ++i) {
        // Not const, since missing dialog texts are filled in below.
        ModResource& r = p->resources[i];
        // Empty means the key was not given and is allowed; a text that is present must have the
        // right form. The same holds for the other hashes of a resource.
        if ((!r.shared_key.empty() && !mods_id_is_valid(r.shared_key)) ||
            (!r.normalized_sha256.empty() && !mods_sha256_hex_is_valid(r.normalized_sha256)))
            return mods_fail(error, "manifest has an invalid shared resource key or sha256");
        bool ok = has_feature(*p, r.feature) && mods_id_is_valid(r.id) && !r.label.empty();
        for (size_t j = 0; ok && j < i; ++j) ok = !(p->resources[j].feature == r.feature && p->resources[j].id == r.id);
        if (!ok) return mods_fail(error, "manifest has an invalid resource");
        if (!r.normalized_sha1.empty() && !mods_sha1_hex_is_valid(r.normalized_sha1))
            return mods_fail(error, "manifest has an invalid resource sha1");
        if (!r.sha256.empty() && !mods_sha256_hex_is_valid(r.sha256))
            return mods_fail(error, "manifest has an invalid resource sha256");
        // The N64 texts must come before the general ones, which fill only empty fields. A
        // resource of this format with no file_patterns gets the three ROM patterns here, and the
        // "*" below then leaves them alone.
        if (r.format == "n64") {
            if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
            if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
        }
        if (!mods_resource_is_directory(r)) {
            if (r.file_patterns.empty()) r.file_patterns = "*";
            if (r.file_description.empty()) r.file_description = "Owner resource";
        }
    }

    for (size_t i = 0; i < p->patches.size(); ++i) {
        const ModPatch& pt = p->patches[i];
        // Patch ids, like option and resource ids, are unique per feature.
        bool ok = patch_file_is_safe(pt.file) && has_feature(*p, pt.feature) && mods_id_is_valid(pt.id);
        for (size_t j = 0; ok && j < i; ++j) ok = !(p->patches[j].feature == pt.feature && p->patches[j].id == pt.id);
        if (!ok) return mods_fail(error, "manifest has an invalid patch");
        if (!pt.target_sha256.empty() && !mods_sha256_hex_is_valid(pt.target_sha256))
            return mods_fail(error, "manifest has an invalid patch target_sha256");
    }

    for (size_t i = 0; i < p->variants.size(); ++i) {
        ModVariant& v = p->variants[i];
        bool ok = has_feature(*p, v.feature) && mods_id_is_valid(v.id) && !v.module.empty();
        // Variant ids must be unique across the whole package, whatever their feature, unlike the
        // ids of options, resources and patches.
        for (size_t j = 0; ok && j < i; ++j) ok = p->variants[j].id != v.id;
        if (!ok) return mods_fail(error, "manifest has an invalid or duplicate variant");
        if (v.display_name.empty()) v.display_name = v.id;
        if (v.save_namespace.empty()) v.save_namespace = v.id;
        if (!mods_variant_texts_fit(*p, v, error)) return false;
        if (!v.source_rom.empty()) {
            bool found = false;
            // The id alone is not enough: the resource must belong to the variant's own feature,
            // because another feature may use the same id for something else.
            for (const ModResource& r : p->resources) found = found || (r.id == v.source_rom && r.feature == v.feature);
            if (!found)
                return mods_fail(
                    error, "variant '" + text_quote(v.id) + "' names a source_rom that is not an external_rom of its feature");
        }
        if (!v.patch.empty()) {
            bool found = false;
            // The same rule as for source_rom: a patch of that name under another feature does not
            // count.
            for (const ModPatch& pt : p->patches) found = found || (pt.id == v.patch && pt.feature == v.feature);
            if (!found)
                return mods_fail(error, "variant '" + text_quote(v.id) + "' names a patch that is not declared by its feature");
        }
    }

    // This only writes to the log, once per package however many patches it has. The manifest is
    // still accepted.
    if (!p->patches.empty()) {
        log_info("manifest", "velkor: package '%s': [[patch]] patched-ROM recompilation is deprecated; reimplement ROM-hack "
                 "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
                 p->id.c_str());
    }
    return true;
}

}  // namespace

// Lines are applied one after another and the first bad one ends the parse. On false the package
// may hold records that were read but not validated, so the caller must not use it.
bool mods_manifest_parse_text(const std::string& text, ModPackage* package, std::string* error) {
    ManifestReader reader;
    reader.package = package;
    uint64_t line_number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line needs no newline. For "a\nb" (size 3) the first line ends at 1 and the
        // next starts at 2; that one ends at 3, start becomes 4 and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string_view raw(text.data() + start, end - start);
        start = end + 1;
        ++line_number;  // every line counts, blank and comment lines too
        // The comment goes first, so that blanks standing before it are trimmed too and a line
        // holding only a comment comes out empty.
        std::string line = mods_trim(mods_toml_strip_comment(raw));
        if (line.empty()) continue;
        std::string name;
        if (mods_toml_section_header(line, &name)) {
            // Errors from here and from validate name the section or the record at fault, but no
            // line number; only the two line errors below carry one.
            if (!begin_section(&reader, name, error)) return false;
            continue;
        }
        std::string key, value;
        if (!mods_toml_split_key_value(line, &key, &value))
            return mods_fail(error, "invalid manifest line " + std::to_string(line_number));
        if (!apply_key(&reader, key, value))
            return mods_fail(
                error, "invalid or unsupported manifest field '" + text_quote(key) + "' on line " + std::to_string(line_number));
    }
    // A plugin section at the end of the text has no following header to close it. Without this
    // call its id would be lost.
    if (reader.section == Section::plugin && !end_plugin(&reader, error)) return false;
    return validate(package, error);
}

bool mods_manifest_parse(const std::string& path, ModPackage* package, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) return mods_fail(error, "cannot open manifest: " + path);
    // The text is built from the byte range, not from a C string, so a zero byte in the file does
    // not cut it short.
    return mods_manifest_parse_text(std::string(bytes.begin(), bytes.end()), package, error);
}
