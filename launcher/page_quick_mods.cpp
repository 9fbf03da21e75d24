// The Quick Mods card: single mod features switched on and off through the provider table,
// and the chain of pickers for the files a switched-on feature still needs.
#include "launcher/page_quick_mods.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/game_id.h"
#include "launcher/launcher_state.h"
#include "launcher/options.h"
#include "launcher/page_shell.h"

namespace {

// Shows the provider's quick-toggle features as a sorted list of checkboxes, read again on each
// draw. A tick goes through hdk_set_mod_enabled, and a successful switch-on starts
// hdk_request_mod_files, which opens a picker for the first required file without a path. The
// picker's callback hands the path to the provider and then calls a next step, which resumes the
// search after that file; a cancelled or refused choice ends the chain. Results are reported
// through mods_message, which the list shows as a tooltip.
void status_line(LauncherState* state, const char* text) { hdk_copy_text(state->mods_message, text); }

// The provider's reason for a refusal, or the generic one.
void refusal(LauncherState* state) {
    const LauncherProvider* p = state->launcher_provider;
    const char* reason = p && p->error ? p->error(p->context) : nullptr;
    status_line(state, hdk_text_empty(reason) ? "The mod operation failed." : reason);
}

// Compares bytes, so capitals sort before small letters: "Zoom" comes before "audio".
int compare(const char* a, const char* b) { return std::strcmp(a, b); }

}  // namespace

// Sorts by group and then by name. The two ids break ties, since std::sort does not keep equal
// entries in order and rows with the same name could otherwise change places between draws.
bool hdk_mod_entry_less(const QuickModEntry& a, const QuickModEntry& b) {
    if (int c = compare(a.feature.group, b.feature.group)) return c < 0;
    if (int c = compare(a.feature.feature_name, b.feature.feature_name)) return c < 0;
    if (int c = compare(a.feature.package_id, b.feature.package_id)) return c < 0;
    return compare(a.feature.feature_id, b.feature.feature_id) < 0;
}

int hdk_quick_mod_entries(const LauncherState* state, QuickModEntry* out, int capacity) {
    const LauncherProvider* p = state ? state->launcher_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable || !out) return 0;
    int count = 0;
    int features = p->feature_count(p->context);
    // The capacity limit applies before sorting, so when there are too many features the
    // provider's last ones are dropped, not the last by name.
    for (int i = 0; i < features && count < capacity; ++i) {
        QuickModEntry& entry = out[count];
        // A rejected feature leaves count unchanged, so its slot is cleared and used again. If
        // feature 1 of 0, 1 and 2 is rejected, out[0] holds index 0 and out[1] holds index 2.
        std::memset(&entry, 0, sizeof entry);
        if (!p->feature_get(p->context, i, &entry.feature)) continue;
        if (!entry.feature.quick_toggle || !hdk_mod_entry_applies(p, &entry.feature)) continue;
        // Keeps the provider's own index, which the sort below would otherwise lose.
        entry.index = i;
        ++count;
    }
    std::sort(out, out + count, hdk_mod_entry_less);
    return count;
}

void hdk_page_quick_mods(LauncherState* state) {
    hdk_section_heading("Quick Mods");
    const LauncherProvider* p = state ? state->launcher_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    // Kept between draws so the buffer is allocated once; its size must stay equal to the capacity
    // passed below.
    static std::vector<QuickModEntry> entries(kLauncherMaxQuickMods);
    int count = hdk_quick_mod_entries(state, entries.data(), kLauncherMaxQuickMods);
    ImGui::BeginDisabled(!hdk_mod_ops_allowed(state));
    if (ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), false)) {
        for (int k = 0; k < count; ++k) {
            const ProviderFeatureInfo& f = entries[k].feature;
            // Every checkbox has the same label, so the package and feature ids together must tell
            // the rows apart.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.feature_id);
            bool on = f.enabled != 0;
            bool changed = ImGui::Checkbox("##enabled", &on);
            // Must be read before the name is drawn, because ImGui's item queries refer to the
            // last item.
            bool hovered = ImGui::IsItemHovered();
            ImGui::SameLine();
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(f.feature_name);
            ImGui::PopTextWrapPos();
            // Makes the name work as part of the checkbox.
            if (ImGui::IsItemClicked()) {
                on = !on;
                changed = true;
            }
            hovered = hovered || ImGui::IsItemHovered();
            // The tick is only a local copy; after a refusal the next draw shows the provider's
            // state again.
            if (changed) hdk_set_mod_enabled(state, &f, on);
            if (hovered) {
                const char* tip = f.needs_attention ? f.status : state->mods_message;
                // The text goes through "%s" so that a percent sign in it is not taken as a
                // format.
                if (tip[0]) ImGui::SetTooltip("%s", tip);
            }
            ImGui::PopID();
            ImGui::PopID();
        }
    }
    // ImGui requires this call even when BeginChild returned false.
    ImGui::EndChild();
    ImGui::EndDisabled();
}

bool hdk_set_mod_enabled(LauncherState* state, const ProviderFeatureInfo* feature, bool on) {
    if (!state) return false;
    const LauncherProvider* p = state->launcher_provider;
    // The conditions are tested from left to right, so the provider is asked to switch only after
    // the pointers, the permission and the feature itself have passed.
    bool ok = feature && p && p->feature_enable && hdk_mod_ops_allowed(state) && hdk_mod_entry_applies(p, feature) &&
              p->feature_enable(p->context, feature->package_id, feature->feature_id, on ? 1 : 0) != 0;
    if (!ok && p)
        refusal(state);
    else if (!ok)
        status_line(state, "The mod operation failed.");
    else if (on)
        hdk_request_mod_files(state, feature->package_id, feature->feature_id, 0);
    // Runs after a failed attempt as well as a successful one.
    if (state->bios_required && state->bios_verify_cb) hdk_refresh_bios_status(state);
    return ok;
}

// Opens at most one picker per call. With files 1 and 2 both required and empty, a call from 0
// asks for file 1, and its success leads to a call from 2.
void hdk_request_mod_files(LauncherState* state, const char* package_id, const char* feature_id, int first) {
    const LauncherProvider* p = state ? state->launcher_provider : nullptr;
    if (!p || !p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    if (!package_id || !feature_id) return;
    int n = p->feature_resource_count(p->context, package_id, feature_id);
    for (int i = first < 0 ? 0 : first; i < n; ++i) {
        ProviderResourceInfo resource;
        // The result of the read below is not checked; a record left at zero counts as not
        // required and is skipped.
        std::memset(&resource, 0, sizeof resource);
        p->feature_resource_get(p->context, package_id, feature_id, i, &resource);
        if (resource.required && !resource.path[0]) {
            hdk_pick_mod_file(state, package_id, feature_id, &resource,
                              hdk_on_pick_mod_file(state, package_id, feature_id, i, resource.label));
            return;
        }
    }
}

bool hdk_resource_is_folder(const ProviderResourceInfo* resource) {
    return resource && (std::strcmp(resource->format, "directory") == 0 || std::strcmp(resource->format, "folder") == 0);
}

void hdk_pick_mod_file(LauncherState* state, const char* package_id, const char* feature_id,
                       const ProviderResourceInfo* resource, ModFileNext next) {
    const LauncherProvider* p = state ? state->launcher_provider : nullptr;
    if (!p || !p->feature_resource_set_path || !resource) return;
    std::vector<std::string> filters;
    std::string patterns = resource->file_patterns;
    // Splits at commas and drops empty parts but keeps spaces. The last part has no comma and ends
    // at the string's length, after which start passes that length and the loop stops.
    // "*.bin,,*.iso" gives two filters, and an empty string gives none.
    for (size_t start = 0; start <= patterns.size();) {
        size_t comma = patterns.find(',', start);
        if (comma == std::string::npos) comma = patterns.size();
        if (comma > start) filters.push_back(patterns.substr(start, comma - start));
        start = comma + 1;
    }
    FilePickCallback verify = hdk_on_verify_mod_file(state, p, package_id, feature_id, resource->id, resource->label,
                                                     std::move(next));
    if (hdk_resource_is_folder(resource))
        hdk_request_pick_folder(state, resource->label, std::move(verify));
    else
        hdk_request_pick_file(state, resource->label, std::move(filters),
                              resource->file_description[0] ? resource->file_description : nullptr, std::move(verify));
}

FilePickCallback hdk_on_verify_mod_file(LauncherState* state, const LauncherProvider* provider, const char* package_id,
                                        const char* feature_id, const char* resource_id, const char* label,
                                        ModFileNext next) {
    // The callback owns copies of the texts because the resource record is a local of
    // hdk_request_mod_files and may be gone when the picker answers. State and provider are kept
    // as plain pointers and must outlive the picker.
    return [state, provider, package = std::string(hdk_str_or_empty(package_id)),
            feature = std::string(hdk_str_or_empty(feature_id)), resource = std::string(hdk_str_or_empty(resource_id)),
            name = std::string(hdk_str_or_empty(label)), next = std::move(next)](const char* path) {
        bool ok = false;
        // A null path means nothing was chosen; no message is set here, and the next step receives
        // the null path with ok false.
        if (path) {
            if (provider->feature_resource_set_path(provider->context, package.c_str(), feature.c_str(),
                                                    resource.c_str(), path)) {
                char text[kLauncherModsMessageSize];
                snprintf(text, sizeof text, "%s verified. Changes apply on PLAY.", name.c_str());
                status_line(state, text);
                ok = true;
            } else {
                refusal(state);
            }
        }
        // Called last, so a message from the next step replaces the one set above.
        if (next) next(path, ok);
    };
}

ModFileNext hdk_on_pick_mod_file(LauncherState* state, const char* package_id, const char* feature_id, int index,
                                 const char* label) {
    return [state, package = std::string(hdk_str_or_empty(package_id)),
            feature = std::string(hdk_str_or_empty(feature_id)), index,
            name = std::string(hdk_str_or_empty(label))](const char* path, bool ok) {
        // Success continues with the following file, and a missing path leaves a reminder. A path
        // the provider refused matches neither branch, so the refusal text stays visible.
        if (ok) {
            hdk_request_mod_files(state, package.c_str(), feature.c_str(), index + 1);
        } else if (!path) {
            char text[kLauncherModsMessageSize];
            snprintf(text, sizeof text, "%s not selected. Select it under Files before PLAY.", name.c_str());
            status_line(state, text);
        }
    };
}
