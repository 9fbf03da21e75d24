// The body of one Transfer Pak card: the pak's picture, the inserted Game Boy cartridge
// with its save details, and the buttons that insert, change or remove it.
#include "launcher/page_transfer_pak.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/cover_gallery.h"
#include "launcher/file_picker.h"
#include "launcher/launcher_state.h"
#include "launcher/memcard.h"
#include "launcher/page_shell.h"
#include "launcher/selection.h"
#include "platform/platform.h"

namespace {

// Draws the body of one pak's card at positions measured from where the cursor stood on entry:
// picture at the left, cartridge icon, title, detail line and buttons beside it, battery save
// underneath. The cartridge path in the settings decides whether a cartridge counts as inserted;
// the probe result only refines the title, icon and save details. Clicks either call a pak
// operation directly or request a file pick with a handler made for this pak.
constexpr int kSlotsPerPath = static_cast<int>(kLauncherPathSize / sizeof(int32_t));
constexpr float kContentWidth = 420.0f;

void text_at(ImVec2 at, const LauncherTheme* theme, int slot, const char* text) {
    ImGui::SetCursorPos(at);
    hdk_text_colour(theme, slot, text);
}

}  // namespace

void hdk_page_transfer_pak(LauncherState* state, const LauncherTheme* theme, int pak) {
    // The range check comes first because pak indexes the probe arrays and the setting slots. The
    // theme needs its fallback because item_gap is read straight from it further down.
    if (!state || pak < 0 || pak >= kLauncherPakSlots) return;
    if (!theme) theme = hdk_default_theme();
    const float w = std::min(ImGui::GetContentRegionAvail().x, kContentWidth);
    // The picture column takes 100 units: a width of 420 leaves 320 for the buttons, while 150
    // would leave 50 and is raised to 80.
    const float bw = std::max(80.0f, w - 100.0f);
    const ImVec2 origin = ImGui::GetCursorPos();
    const float fs = ImGui::GetFontSize();
    // Settings are addressed in 32-bit slots, so one path spans kSlotsPerPath of them and pak 2
    // starts at kSlotPakCartridge + 2 * kSlotsPerPath.
    const char* cart_path = hdk_setting_text(state, kSlotPakCartridge + kSlotsPerPath * pak);
    const bool cart = cart_path[0] != 0;
    const bool valid = state->pak_probed[pak] != 0;
    const PakInfo& probe = state->hdk_pak_probe[pak];

    const TextureImage& picture = hdk_transfer_pak_image;
    if (hdk_texture_usable(&picture)) {
        // The smaller ratio keeps the proportions inside 88 by 112: a 176 by 112 picture gets
        // min(0.5, 1) and is drawn 88 by 56.
        float scale = std::min(88.0f / picture.width, 112.0f / static_cast<float>(picture.height));
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(picture.texture)),
                     ImVec2(picture.width * scale, picture.height * scale));
    } else {
        ImGui::Dummy(ImVec2(88.0f, 112.0f));
    }

    const float x1 = origin.x + 100.0f;
    ImGui::SetCursorPos(ImVec2(x1, origin.y));
    // Icon 0 serves for an empty pak, an unprobed cartridge and a kind outside 1 to 4, which also
    // keeps the index in range.
    int icon = cart && valid && probe.cart_kind >= 1 && probe.cart_kind <= 4 ? probe.cart_kind : 0;
    hdk_draw_texture_fit(&hdk_cartridge_icons[icon], 28.0f, 28.0f);

    const float tw = bw - 32.0f;
    std::string title = !cart ? "Empty" : valid && probe.cart_title[0] ? std::string(probe.cart_title) : hdk_path_base_name(hdk_str_or_empty(cart_path));
    char line[160];
    hdk_ellipsize_left(title.c_str(), tw, line, 128);
    text_at(ImVec2(x1 + 32.0f, origin.y + 2.0f), theme, cart ? 11 : 12, line);

    char detail[96];
    // The ID appears only beside save details; a probed cartridge with an ID but no save text
    // reads "No save data".
    if (!cart)
        snprintf(detail, sizeof detail, "No cartridge");
    else if (valid && probe.save_text[0] && probe.cart_id[0])
        snprintf(detail, sizeof detail, "%s  \xC2\xB7  ID %s", probe.save_text, probe.cart_id);
    else if (valid && probe.save_text[0])
        snprintf(detail, sizeof detail, "%s", probe.save_text);
    else
        snprintf(detail, sizeof detail, "No save data");
    hdk_ellipsize_left(detail, tw, line, sizeof line);
    text_at(ImVec2(x1 + 32.0f, origin.y + 2.0f + fs + 4.0f), theme, 12, line);

    // ImGui derives a button's identity from its label, so the pak number keeps equal labels on
    // several cards apart.
    ImGui::PushID(pak);
    ImGui::SetCursorPos(ImVec2(x1, origin.y + 48.0f));
    if (ImGui::Button(cart ? "Change cartridge..." : "Insert cartridge...", ImVec2(bw, 28.0f)))
        hdk_request_pick_file(state, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                              hdk_on_pick_pak_cartridge(state, pak));
    if (cart) {
        ImGui::SetCursorPos(ImVec2(x1, origin.y + 80.0f));
        if (ImGui::Button("Remove", ImVec2(bw, 26.0f))) {
            hdk_remove_pak_cartridge(state, pak);
            // A pak that was plugged in only because it held a cartridge stays plugged in, empty.
            if (!hdk_pak_state(state, pak)) hdk_toggle_pak(state, pak);
        }
    }
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + 122.0f));
    // Without a cartridge no item would follow the cursor move; the empty item makes ImGui count
    // the card's full height.
    if (!cart) ImGui::Dummy(ImVec2(0.0f, 0.0f));
    if (cart) {
        hdk_text_colour(theme, 12, "Battery save");
        const char* save = hdk_setting_text(state, kSlotPakBatterySave + kSlotsPerPath * pak);
        std::string name = save[0] ? hdk_path_base_name(save) : "Default (runtime chooses)";
        hdk_ellipsize_left(name.c_str(), w, line, sizeof line);
        ImGui::TextUnformatted(line);
        // Two halves and the gap fill the row exactly: 420 with a gap of 8 gives 206 + 8 + 206.
        const float gap = theme->item_gap;
        const float half = (w - gap) / 2.0f;
        if (ImGui::Button("Browse save...", ImVec2(half, 26.0f)))
            hdk_request_pick_file(state, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                                  hdk_on_pick_pak_battery_save(state, pak));
        ImGui::SameLine(0.0f, gap);
        if (ImGui::Button("Use default", ImVec2(half, 26.0f))) hdk_set_pak_battery_save(state, pak, "");
    }
    ImGui::PopID();
}
