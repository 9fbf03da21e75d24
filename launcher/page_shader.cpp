// The launcher's shader page: scanning the shader folder for presets, their display
// names and stored paths, and the page that picks one.
#include "launcher/page_shader.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/file_picker.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_state.h"
#include "launcher/option_widgets.h"
#include "launcher/options.h"
#include "launcher/page_shell.h"
#include "platform/platform.h"

namespace {

// The list shared by the scan, the row and hdk_shader_presets. A scan empties and refills it, so
// an index or a reference to an entry does not outlast the next scan.
std::vector<ShaderPresetEntry> g_presets;

// Judged by the last extension alone: "soft.GLSL" passes, while "soft.glsl.bak" and a name without
// a dot do not.
bool is_shader_file(const std::string& name) {
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string extension = hdk_lowercase_string(name.substr(dot));
    return extension == ".glsl" || extension == ".glslp";
}

// Walks a folder tree without entering linked folders.
void walk(const std::string& folder, const std::string& base) {
    std::vector<PlatformDirEntry> entries;
    // A folder that cannot be listed is left out, and the walk goes on with its siblings.
    if (!platform_list_dir(folder, &entries)) return;
    for (const PlatformDirEntry& entry : entries) {
        std::string path = platform_path_join(folder, entry.name);
        if (entry.is_dir) {
            // A link could lead back to a folder above and make the recursion endless. `base` is
            // passed on unchanged, so names stay relative to the root of the scan at any depth.
            if (!platform_is_symlink(path)) walk(path, base);
            continue;
        }
        if (!platform_is_regular_file(path) || !is_shader_file(entry.name)) continue;
        std::string relative = platform_relative_path(path, base);
        // The hidden test looks at the part below the base folder, so an installation inside a
        // folder such as ".games" still lists its presets.
        if (relative.empty() || hdk_path_has_hidden_component(relative)) continue;
        g_presets.push_back({hdk_shader_display_name(relative), path});
    }
}

// The path stored for a pick: for the SNES family "assets/shaders/" and the path inside the
// base folder; for the others the path from the working directory; the full path when the
// relative one cannot be made.
std::string stored_path_for(const LauncherState* state, const ShaderPresetEntry& preset) {
    bool snes = state->platform && state->platform->display_name &&
                std::strcmp(state->platform->display_name, "SUPER NINTENDO") == 0;
    // For a file "hq/a.glsl" in the base folder, the SNES form is "assets/shaders/hq/a.glsl"
    // whatever the working directory is. The other form depends on the directory current at the
    // time of the pick.
    std::string relative = snes ? platform_relative_path(preset.path, hdk_shader_base_folder())
                                : platform_relative_path(preset.path, hdk_current_directory());
    if (relative.empty()) return preset.path;
    return snes ? "assets/shaders/" + relative : relative;
}

}  // namespace

std::string hdk_shader_base_folder() { return hdk_resolve_relative_path("assets/shaders"); }

const std::vector<ShaderPresetEntry>& hdk_shader_presets() { return g_presets; }

void hdk_scan_shader_presets() {
    // Emptied before the folder check, so a missing folder leaves no entries from an earlier scan.
    g_presets.clear();
    std::string base = hdk_shader_base_folder();
    if (!platform_is_dir(base)) return;
    walk(base, base);
    // Different files can share a display name: "a-b.glsl" and "a_b.glsl" both give "A B". The
    // stable sort keeps such entries in the order the walk found them.
    std::stable_sort(g_presets.begin(), g_presets.end(),
                     [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.display_name < b.display_name; });
}

std::string hdk_shader_display_name(const std::string& relative_path) {
    std::string name = relative_path;
    const size_t start = platform_path_name_start(name.c_str());
    std::string component = name.substr(start);
    size_t dot = component.find_last_of('.');
    // Looks for the dot in the last component, so a dot in a folder name cuts nothing.
    // "hq/v1.2-soft.glsl" has its name at 3 and the dot at 9 within it. It is cut to 12 bytes,
    // "hq/v1.2-soft", and ends as "Hq V1.2 Soft". A leading dot is no extension and stays.
    if (component != "." && component != ".." && dot != std::string::npos && dot > 0) name.resize(start + dot);
    for (char& c : name)
        if (c == '-' || c == '_' || c == '/' || c == '\\') c = ' ';
    bool word_start = true;
    for (char& c : name) {
        if (c == ' ') {
            word_start = true;
            continue;
        }
        // Changes ASCII letters alone, so the bytes of UTF-8 characters pass untouched. The rest
        // of a word keeps its case, and "CRT" stays "CRT".
        if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        word_start = false;
    }
    return name;
}

void hdk_page_shader(LauncherState* state, const LauncherTheme* theme, float column) {
    if (!state || !state->custom_shader_available) return;
    if (!theme) theme = hdk_default_theme();
    // The row's buttons share their names with other rows of the page.
    ImGui::PushID("shader");
    hdk_option_label("Shader", theme, column);
    // Runs on each draw of the row, before the match below, which stores an index into the fresh
    // list.
    hdk_scan_shader_presets();
    const char* stored = hdk_setting_text(state, kSlotShaderPath);
    bool has_path = *stored != '\0';
    int matched = -1;
    // The entries hold full paths while the stored one may be relative, so the comparison is left
    // to hdk_path_equals and not done on the plain text.
    for (size_t i = 0; i < g_presets.size() && matched < 0; ++i)
        if (hdk_path_equals(g_presets[i].path.c_str(), stored)) matched = static_cast<int>(i);
    std::string preview = matched >= 0 ? g_presets[matched].display_name : has_path ? "Custom" : "None";

    float gap = theme->item_gap;
    // What the "Browse", "Folder" and "Clear" buttons and three gaps leave over: 600 wide with a
    // gap of 8 gives 600 - 214 - 24 = 362. These numbers must follow the button widths used below.
    float width = ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * gap;
    ImGui::SetNextItemWidth(width > 120.0f ? width : 120.0f);
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        // Current while open: a preset added meanwhile shows up.
        hdk_scan_shader_presets();
        if (ImGui::Selectable("None", !has_path)) hdk_clear_custom_shader(state);
        bool any_match = false;
        for (size_t i = 0; i < g_presets.size(); ++i) {
            const ShaderPresetEntry& preset = g_presets[i];
            // Compared afresh, because the scan above may have moved the entries and `matched`
            // belongs to the previous list.
            bool selected = hdk_path_equals(preset.path.c_str(), stored);
            any_match = any_match || selected;
            // The index serves as the id, since two presets with the same display name would
            // otherwise clash.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(preset.display_name.c_str(), selected))
                hdk_set_custom_shader(state, stored_path_for(state, preset).c_str());
            hdk_imgui_item_tooltip(preset.path.c_str(), kHdkHoverNormal);
            ImGui::PopID();
        }
        // A stored file outside the list, such as one picked with "Browse", appears as a selected
        // entry that cannot be clicked.
        if (has_path && !any_match) {
            ImGui::BeginDisabled();
            ImGui::Selectable("Custom", true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    // Belongs to the combo, the last item drawn, so it has to come before the buttons.
    if (has_path) hdk_imgui_item_tooltip(stored, kHdkHoverNormal);

    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button("Browse", ImVec2(kLauncherBrowseButtonWidth, kLauncherRowButtonHeight)))
        hdk_request_pick_file(state, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                              hdk_on_pick_shader(state));
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button("Folder", ImVec2(72.0f, kLauncherRowButtonHeight))) {
        std::string base = hdk_shader_base_folder();
        platform_make_dirs(base);   // a failure still tries to open it
        // The open function can be null, and then the click does no more than create the folder.
        if (HdkShellOpenFn open = hdk_imgui_shell_open()) open(ImGui::GetCurrentContext(), base.c_str());
    }
    hdk_imgui_item_tooltip("Open assets/shaders to add presets.", kHdkHoverNormal);
    ImGui::SameLine(0.0f, gap);
    ImGui::BeginDisabled(!has_path);
    if (ImGui::Button("Clear", ImVec2(64.0f, kLauncherRowButtonHeight))) hdk_clear_custom_shader(state);
    ImGui::EndDisabled();
    ImGui::PopID();
}
