// The registry of program modules and variants: registering and finding modules, the
// active one, and the packages added to or dropped from each variant.
#include "runtime/program_registry.h"
#include "base/log.h"

#include <cstdio>
#include <cstring>

namespace {

// Keeps program modules and variants in two fixed-capacity tables that the functions below share
// without a lock. Modules are stored as pointers, so a registered module must outlive its use
// here, while variants are copied into records inside the table. An addition first looks for the
// same id or name, then checks the capacity, then appends at the count. Dropping the packages
// compacts the variant table in place, so a record pointer obtained earlier may afterwards refer
// to a different variant.
ProgramModuleRegistry g_modules;
VariantRegistry g_variants;

// Copies text into a fixed field, truncating and always terminating.
template <size_t N>
void copy_text(char (&field)[N], const char* text) {
    // The bound is tested before the character is read, so a source of the same size without a
    // terminator is not overrun. A 70-character text in a 64-byte field keeps 63 characters.
    size_t length = 0;
    while (length < N - 1 && text[length]) ++length;
    // Clearing the field supplies the terminator and removes the tail of a longer old text. The
    // source must not lie inside the field, since it would be erased before the copy.
    std::memset(field, 0, N);
    std::memcpy(field, text, length);
}

template <size_t N>
void terminate(char (&field)[N]) {
    field[N - 1] = 0;
}

// A name compares as it would be stored: truncated to the field.
bool name_matches(const Variant& v, const char* name) {
    // For the 64-byte name this compares 63 characters, so two names that differ only after those
    // share one record.
    return std::strncmp(v.descriptor.name, name, sizeof v.descriptor.name - 1) == 0;
}

}  // namespace

int program_module_register(const ProgramModule* module) {
    if (!module || !module->id || !module->id[0]) {
        log_error("program_registry", "[program-module] refusing a module with no id\n");
        return 0;
    }
    // The duplicate test precedes the capacity test, so a repeated id is reported as such even
    // when the registry is full.
    if (program_module_find(module->id)) {
        log_warn("program_registry", "[program-module] duplicate module id '%s' -- two generated trees claim the same "
                 "identity; the second is ignored\n",
                 module->id);
        return 0;
    }
    if (g_modules.count >= kProgramModuleCapacity) {
        log_info("program_registry", "[program-module] registry full (%u); module '%s' dropped\n", kProgramModuleCapacity,
                 module->id);
        return 0;
    }
    g_modules.modules[g_modules.count++] = module;
    return 1;
}

const ProgramModule* program_module_find(const char* id) {
    if (!id) return nullptr;
    for (uint32_t i = 0; i < g_modules.count; i++) {
        if (std::strcmp(g_modules.modules[i]->id, id) == 0) return g_modules.modules[i];
    }
    return nullptr;
}

const ProgramModule* program_module_active() { return g_modules.active; }

ProgramModuleRegistry* program_module_registry() { return &g_modules; }

Variant* variant_find_or_add(const char* name) {
    if (name) {
        for (uint32_t i = 0; i < g_variants.count; i++) {
            if (name_matches(g_variants.records[i], name)) return &g_variants.records[i];
        }
    }
    if (g_variants.count >= kVariantCapacity) {
        log_info("program_registry", "[variant] registry full (%u); '%s' dropped\n", kVariantCapacity, name ? name : "");
        return nullptr;
    }
    Variant* v = &g_variants.records[g_variants.count++];
    // The slot may still hold a record from before variant_drop_packages lowered the count,
    // because dropping does not clear the slots it frees.
    std::memset(v, 0, sizeof *v);
    // The record keeps its name so that the next lookup of the same name finds it.
    if (name) copy_text(v->descriptor.name, name);
    return v;
}

void variant_drop_packages() {
    Variant* current = g_variants.current;
    Variant* new_current = nullptr;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < g_variants.count; i++) {
        Variant* v = &g_variants.records[i];
        // Builtin records slide down over the dropped ones. With builtin A, package B and builtin
        // C, C moves from slot 2 to slot 1 and the count becomes 2; a current pointer to C follows
        // it to slot 1, and one to B ends at A.
        if (!v->builtin) continue;
        if (v == current) new_current = &g_variants.records[kept];
        if (kept != i) std::memcpy(&g_variants.records[kept], v, sizeof *v);
        kept++;
    }
    g_variants.count = kept;
    g_variants.current = new_current;
    if (!g_variants.current && kept > 0) g_variants.current = &g_variants.records[0];
}

Variant* variant_add_package(const VariantDescriptor* descriptor) {
    if (!descriptor || !descriptor->name[0]) return nullptr;
    // The name as it will be stored (the caller's field may lack its terminator).
    char name[sizeof descriptor->name];
    copy_text(name, descriptor->name);
    Variant* record = nullptr;
    for (uint32_t i = 0; i < g_variants.count; i++) {
        if (name_matches(g_variants.records[i], name)) {
            record = &g_variants.records[i];
            break;
        }
    }
    if (record && record->builtin) {
        log_warn("program_registry", "[variant] package variant '%s' collides with the title's builtin variant; ignored\n",
                 name);
        return nullptr;
    }
    if (!record) record = variant_find_or_add(name);
    if (!record) return nullptr;

    // An existing package record is overwritten where it stands, so its position and a current
    // pointer to it survive a refresh.
    std::memcpy(&record->descriptor, descriptor, sizeof *descriptor);
    VariantDescriptor& d = record->descriptor;
    terminate(d.name);
    terminate(d.display_name);
    terminate(d.module);
    terminate(d.save_namespace);
    terminate(d.selector_group);
    terminate(d.package);
    terminate(d.feature);
    terminate(d.source_rom);
    terminate(d.patch);
    // The defaults read the name, so they must come after the terminators are in place.
    if (!d.display_name[0]) copy_text(d.display_name, d.name);
    if (!d.save_namespace[0]) copy_text(d.save_namespace, d.name);
    if (!d.selector_group[0]) copy_text(d.selector_group, "default");
    // The count comes from the caller; capping it keeps a loop over the pokes inside the array of
    // 8.
    if (d.boot_poke_count > kVariantBootPokes) d.boot_poke_count = kVariantBootPokes;
    record->builtin = 0;
    copy_text(record->status, "not yet checked");
    return record;
}

VariantRegistry* variant_registry() { return &g_variants; }
