// The in-app file browser's window, for when no desktop dialog can run.
//
// One click on a folder enters it, "Up" (or Backspace) goes to the parent; files that pass the
// request's patterns are listed after the folders and a click selects one. A folder request
// lists folders only and picks the folder shown; a save request takes a typed name in the
// folder shown. Enter confirms, Escape cancels. Names beginning with "." are not listed.
#include <imgui.h>

#include <string>
#include <vector>

#include "launcher/file_picker.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_state.h"
#include "platform/platform.h"

namespace {

struct BrowserEntry {
    std::string name;
    bool is_dir;
};
std::vector<BrowserEntry> g_entries;

void list_folder(FileBrowserState& browser) {
    g_entries.clear();
    browser.needs_listing = 0;
    std::vector<PlatformDirEntry> listing;
    browser.listing_failed = platform_list_dir(browser.folder, &listing) ? 0 : 1;
    for (int pass = 0; pass < 2; ++pass) {
        bool folders = pass == 0;
        for (const PlatformDirEntry& entry : listing) {
            if (entry.name.empty() || entry.name[0] == '.' || entry.is_dir != folders) continue;
            if (!folders && (browser.kind == pick_folder || !hdk_picker_filter_accepts(browser.filters, entry.name.c_str())))
                continue;
            g_entries.push_back({entry.name, entry.is_dir});
        }
    }
}

void enter_folder(FileBrowserState& browser, const std::string& folder) {
    hdk_copy_text(browser.folder, folder.c_str());
    if (browser.kind != pick_save) browser.selection[0] = '\0';
    browser.needs_listing = 1;
}

void go_up(FileBrowserState& browser) {
    std::string parent = platform_path_dir(browser.folder);
    if (!parent.empty() && parent != browser.folder) enter_folder(browser, parent);
}

// The path a confirm would pick now, or "" when there is none yet.
std::string pending_choice(const FileBrowserState& browser) {
    if (browser.kind == pick_folder) return browser.folder;
    if (browser.kind == pick_save) {
        std::string name = browser.name_input;
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return "";
        return platform_path_join(browser.folder, name);
    }
    return browser.selection;
}

// The callback leaves the browser before it runs: it may open another picker, which then stays
// open, and it may drop the browser's state without destroying the callable that is running.
void finish(FileBrowserState& browser, const std::string* chosen) {
    FilePickCallback on_pick = std::move(browser.on_pick);
    browser.on_pick = nullptr;
    browser.is_open = 0;
    std::string path = chosen ? *chosen : std::string();
    if (on_pick) on_pick(chosen ? path.c_str() : nullptr);
}

const char* confirm_label(int kind) {
    return kind == pick_folder ? "Select Folder" : kind == pick_save ? "Save" : "Open";
}

}  // namespace

void hdk_file_browser_draw() {
    FileBrowserState& browser = hdk_file_browser;
    if (!browser.is_open) return;
    if (browser.needs_listing) list_folder(browser);

    ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(640.0f, 440.0f), ImGuiCond_Appearing);
    std::string window_name = std::string(browser.title) + "###hdk_file_browser";
    bool keep_open = true;
    bool visible = ImGui::Begin(window_name.c_str(), &keep_open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    bool cancel = !keep_open;
    bool confirm = false;
    if (visible) {
        bool typing = ImGui::GetIO().WantTextInput;
        if (ImGui::Button("Up") || (!typing && hdk_imgui_key_pressed(ImGuiKey_Backspace, false))) go_up(browser);
        ImGui::SameLine();
        ImGui::TextUnformatted(browser.folder);

        float footer = ImGui::GetFrameHeightWithSpacing() * (browser.kind == pick_save ? 3.0f : 2.0f);
        if (ImGui::BeginChild("##entries", ImVec2(0.0f, -footer), true)) {
            if (browser.listing_failed) ImGui::TextUnformatted("This folder cannot be read.");
            std::string enter;
            for (size_t i = 0; i < g_entries.size(); ++i) {
                const BrowserEntry& entry = g_entries[i];
                std::string path = platform_path_join(browser.folder, entry.name);
                std::string label = entry.is_dir ? entry.name + "/" : entry.name;
                bool selected = !entry.is_dir && path == browser.selection;
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(label.c_str(), selected)) {
                    if (entry.is_dir) {
                        enter = path;
                    } else {
                        hdk_copy_text(browser.selection, path.c_str());
                        if (browser.kind == pick_save) hdk_copy_text(browser.name_input, entry.name.c_str());
                    }
                }
                ImGui::PopID();
            }
            // The listing is not changed while it is being walked.
            if (!enter.empty()) enter_folder(browser, enter);
        }
        ImGui::EndChild();

        if (browser.kind == pick_save) {
            ImGui::SetNextItemWidth(-FLT_MIN);
            ImGui::InputTextWithHint("##name", "file name", browser.name_input, sizeof browser.name_input);
        }
        if (browser.kind != pick_folder) {
            std::string types = browser.filter_description;
            if (types.empty())
                for (const std::string& filter : browser.filters) types += (types.empty() ? "" : " ") + filter;
            ImGui::Text("Files of type: %s", types.empty() ? "all files" : types.c_str());
        }
        std::string choice = pending_choice(browser);
        ImGui::BeginDisabled(choice.empty());
        if (ImGui::Button(confirm_label(browser.kind)) || (!choice.empty() && hdk_imgui_key_pressed(ImGuiKey_Enter, false)))
            confirm = !choice.empty();
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel") || hdk_imgui_key_pressed(ImGuiKey_Escape, false)) cancel = true;
        if (confirm) {
            ImGui::End();
            finish(browser, &choice);
            return;
        }
    }
    ImGui::End();
    if (cancel) finish(browser, nullptr);
}
