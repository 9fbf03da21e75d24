// The controller configuration page: the selected player's panels (input source, pak,
// mouse, motion sensor, bindings, Zapper, shortcuts) and the input-source combo items.
#include "launcher/page_controller.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binding_bridge.h"
#include "launcher/console_profile.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_state.h"
#include "launcher/memcard.h"
#include "launcher/option_widgets.h"
#include "launcher/options.h"
#include "launcher/page_bindings.h"
#include "launcher/page_players.h"
#include "launcher/page_shell.h"
#include "launcher/page_shortcuts.h"
#include "mods/launcher_provider.h"

// Draws the controller configuration page anew each frame from LauncherState and turns widget
// changes into setter calls or binding-bridge operations. hdk_page_controller_config picks the
// player and decides which panels appear; each panel reads the settings slots again, so a change
// made in an upper panel can already show in a lower one. The input-source combo builds its items
// from this list of connected pads, to which psx adds remembered gamepads, and assigns the one
// picked. Player indexes are zero-based here, while the bridge's save, rename and delete
// operations take p + 1. The rename dialogs and the n64 notice deadline outlive a frame, and
// hdk_controller_page_reset clears them.
ConnectedPadList hdk_connected_pads = {};

namespace {

constexpr int kSourceNone = 0, kSourceKeyboard = 1, kSourceGamepad = 2;
// Full scale of the motion meter. hdk_gyro_output clamps to it and motion_panel divides by it,
// which keeps the needle inside the bar. The text under the meter spells out 1536 itself, so both
// must change together.
constexpr float kGyroLimit = 1536.0f;

// `open` is the request that keeps the modal alive across frames, and `buffer` holds the text
// being edited: at most 63 bytes and the terminator.
struct RenameDialog {
    bool open = false;
    char buffer[64] = {};
};
RenameDialog g_snes_rename, g_n64_rename, g_psx_rename;
// ImGui time in seconds at which the saved notice stops showing. ImGui's clock does not go below
// zero, so -1 means no notice. There is one deadline for all players.
double g_n64_saved_until = -1.0;

enum class Family { Other, Psx, Snes, N64, Nes };

// A missing platform or id, like an unknown id, gives Other. That family gets no profile buttons
// but can still pick connected pads.
Family family_of(const LauncherState* state) {
    const char* id = state->platform ? state->platform->id : nullptr;
    if (!id) return Family::Other;
    if (std::strcmp(id, "psx") == 0) return Family::Psx;
    if (std::strcmp(id, "snes") == 0) return Family::Snes;
    if (std::strcmp(id, "n64") == 0) return Family::N64;
    if (std::strcmp(id, "nes") == 0) return Family::Nes;
    return Family::Other;
}

int source_of(const LauncherState* state, int p) { return state->settings.slot[kSlotInputSource + p]; }
// The device ids of all players share one text block, in fixed-width fields of
// kLauncherDeviceIdSize bytes, so player p's id starts at p times that size. Comparisons are
// therefore bounded by the field width.
const char* device_of(const LauncherState* state, int p) {
    return hdk_setting_text(state, kSlotGamepadDeviceId) + kLauncherDeviceIdSize * p;
}

// Two empty ids do not match; otherwise a player with no stored device would be paired with a pad
// that reports no id.
bool same_id(const char* a, const char* b) { return a[0] && b[0] && std::strncmp(a, b, kLauncherDeviceIdSize) == 0; }

// The list is filled elsewhere, so its count is held within the array before any loop uses it: -1
// reads as 0, and a count above the capacity reads as the capacity.
int connected_count() { return std::clamp(hdk_connected_pads.count, 0, kLauncherConnectedPads); }

// An empty name or the generic "Gamepad" becomes "Controller". The result is either the literal or
// the argument itself, so it lives no longer than the argument.
const char* display_name(const char* name) {
    return !name[0] || std::strcmp(name, "Gamepad") == 0 ? "Controller" : name;
}

void refresh_all(LauncherState* state) {
    hdk_with_bindings(state, [](LauncherBindingState* b) { hdk_refresh_all_bindings(b); });
}

// As with ImGui child windows, panel_end must follow even when this returns false; the callers
// skip just the content in that case.
bool panel_begin(const char* id) { return hdk_imgui_begin_child_fit(id, 0.0f, true); }
void panel_end() { hdk_imgui_end_child_fit(); }

// The tooltip belongs to the item submitted last, so this call has to come right after its button.
void enabled_tooltip(bool enabled, const char* text) {
    if (enabled) hdk_imgui_item_tooltip(text, kHdkHoverNone);
}

// Seeds the buffer with the current name and raises the flag. The popup itself is opened by
// rename_dialog, which source_panel calls later in the same frame.
void open_rename(RenameDialog& dialog, const LauncherState* state, int p) {
    hdk_copy_text(dialog.buffer, sizeof dialog.buffer, state->player_gamepad_name[p]);
    dialog.open = true;
}

// Runs every frame and returns at once while the dialog's flag is down. The flag, not ImGui's
// popup state, decides whether the dialog lives, so each way out has to clear it: Cancel, an
// accepted name, or the title bar's close button.
void rename_dialog(LauncherState* state, RenameDialog& dialog, const char* title, const char* prompt,
                   const char* field, void (*rename)(LauncherBindingState*, int, const char*), int p) {
    if (!dialog.open) return;
    // The popup is opened once, on the first frame after the flag rises; on later frames it is
    // already open.
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(prompt);
        ImGui::SetNextItemWidth(320.0f);
        // With this flag the field returns true on Enter and not on each edit, though the buffer
        // follows the typing all the while.
        bool enter = ImGui::InputText(field, dialog.buffer, sizeof dialog.buffer, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::Separator();
        if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
            dialog.open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        ImGui::BeginDisabled(!dialog.buffer[0]);
        bool ok = ImGui::Button("OK", ImVec2(120.0f, 0.0f));
        ImGui::EndDisabled();
        // Enter does not pass through the disabled OK button, so the empty name has to be refused
        // here a second time.
        if ((ok || enter) && dialog.buffer[0]) {
            std::string name = dialog.buffer;
            hdk_with_bindings(state, [rename, p, &name](LauncherBindingState* b) { rename(b, p + 1, name.c_str()); });
            dialog.open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // The modal's close button clears only the local `open`. Without passing that on to the flag,
    // the next frame would open the popup again.
    if (!open) dialog.open = false;
}

// Adds the family's profile buttons on the line of the input-source combo, so it must be called
// right after that combo. They are greyed out unless the player's source is a gamepad with a
// stored device id.
void family_row(LauncherState* state, Family family, int p) {
    const bool enabled = source_of(state, p) == kSourceGamepad && device_of(state, p)[0];
    const char* keep = "Store this controller's mapping, name and deadzone so it comes back next time it is selected";
    if (family == Family::Snes) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Button("Save Profile"))
            hdk_with_bindings(state, [p](LauncherBindingState* b) { hdk_snes_save_controller(b, p + 1); });
        enabled_tooltip(enabled, keep);
        ImGui::SameLine();
        if (ImGui::Button("Rename")) open_rename(g_snes_rename, state, p);
        if (hdk_right_edge_button("Delete Profile", 130.0f))
            hdk_with_bindings(state, [p](LauncherBindingState* b) { hdk_snes_forget_controller(b, p + 1); });
        enabled_tooltip(enabled, "Forget this controller's saved profile. The mapping in use is not changed.");
        ImGui::EndDisabled();
    } else if (family == Family::N64) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Button("Save Profile")) {
            hdk_with_bindings(state, [p](LauncherBindingState* b) { hdk_n64_save_gamepad(b, p + 1); });
            g_n64_saved_until = ImGui::GetTime() + kLauncherSavedNoticeSeconds;
        }
        enabled_tooltip(enabled, keep);
        ImGui::SameLine();
        if (ImGui::Button("Rename Gamepad")) open_rename(g_n64_rename, state, p);
        if (hdk_right_edge_button("Delete Gamepad", 130.0f))
            hdk_with_bindings(state, [p](LauncherBindingState* b) { hdk_n64_delete_gamepad(b, p + 1); });
        enabled_tooltip(enabled, "Forget this controller's saved mapping, name and deadzone.");
        ImGui::EndDisabled();
        // Drawn after EndDisabled, so the notice is not dimmed with the buttons. It goes away by
        // itself once the clock reaches the deadline set by Save Profile.
        if (ImGui::GetTime() < g_n64_saved_until) hdk_text_colour(hdk_current_theme, 10, "Input Profile Saved!");
    } else if (family == Family::Psx) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!enabled);
        if (ImGui::Button("Rename Gamepad")) open_rename(g_psx_rename, state, p);
        if (hdk_right_edge_button("Delete Gamepad", 130.0f))
            hdk_with_bindings(state, [p](LauncherBindingState* b) { hdk_psx_delete_gamepad(b, p + 1); });
        ImGui::EndDisabled();
    }
}

// The three rename dialogs are all submitted here whatever the family, but family_row can raise
// only the flag of the family in use, so the other two calls return at once.
void source_panel(LauncherState* state, const LauncherTheme* theme, Family family, int p) {
    char heading[48];
    snprintf(heading, sizeof heading, "%s %d", "CONTROLLER - PLAYER", p + 1);
    hdk_text_colour(theme, 10, heading);
    ImGui::Separator();
    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, 12, "Input source");
    ImGui::SameLine(0.0f, theme->label_gap);
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##csrc", hdk_controller_source_label(state, p))) {
        hdk_input_source_combo(state, p);
        ImGui::EndCombo();
    }
    family_row(state, family, p);
    rename_dialog(state, g_snes_rename, "Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                  hdk_snes_rename_controller, p);
    rename_dialog(state, g_n64_rename, "Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad",
                  hdk_n64_rename_gamepad, p);
    rename_dialog(state, g_psx_rename, "Rename Gamepad", "Display name for this gamepad:", "##rename_pad",
                  hdk_psx_rename_gamepad, p);

    hdk_option_label("Deadzone", theme, 0.0f);
    int deadzone = state->settings.slot[kSlotDeadzone + p];
    // The slider ends at 50 unless the stored value is higher. A stored 70 gives the range 0..100,
    // so AlwaysClamp does not cut it to 50; once the stored value is 50 or less, the next frame's
    // range ends at 50 again.
    const int high = deadzone <= 50 ? 50 : 100;
    ImGui::SetNextItemWidth(240.0f);
    if (ImGui::SliderInt("##dz", &deadzone, 0, high, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        hdk_set_deadzone(state, p, deadzone);
}

// The kind is looked up after the combo has run, so a pick made there can already choose the page
// below. Any nonzero pak state maps to kind 1 and zero to kind 0; a kind without a page function
// shows just the combo.
void pak_panel(LauncherState* state, const LauncherTheme* theme, int p) {
    hdk_section_heading("CONTROLLER PAK");
    ImGui::PushID(p);
    hdk_pak_kind_combo(state, p, ImGui::GetContentRegionAvail().x);
    const PakKind* kind = hdk_pak_kind(hdk_pak_state(state, p) ? 1 : 0);
    if (kind->page) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        kind->page(state, theme, p);
    }
    ImGui::PopID();
}

void mouse_panel(LauncherState* state, const LauncherTheme* theme) {
    hdk_section_heading("MOUSE");
    hdk_option_label("Sensitivity", theme, 0.0f);
    float sensitivity = hdk_settings_float(&state->settings, kSlotMouseSensitivity);
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##msens", &sensitivity, 0.01f, 0.5f, "%.2f")) hdk_set_mouse_sensitivity(state, sensitivity);
    // The checkbox edits a local copy that is then dropped. The toggle call makes the lasting
    // change, so it has to flip the same slot the copy was read from.
    bool invert_x = state->settings.slot[kSlotMouseInvertX] != 0;
    if (ImGui::Checkbox("Invert X", &invert_x)) hdk_toggle_mouse_invert_x(state);
    bool invert_y = state->settings.slot[kSlotMouseInvertY] != 0;
    if (ImGui::Checkbox("Invert Y", &invert_y)) hdk_toggle_mouse_invert_y(state);
    static const char* const kRows[] = {"Left click", "Right click", "Middle click"};
    const PlatformDesc* d = state->platform;
    // Without a platform or a button table the count is 0, so the combos below offer "None" alone
    // and no table entry is read.
    const int buttons = d && d->buttons ? d->button_count : 0;
    for (int slot = 0; slot < 3; ++slot) {
        ImGui::PushID(slot);
        ImGui::AlignTextToFramePadding();
        hdk_text_colour(theme, 12, kRows[slot]);
        ImGui::SameLine(0.0f, theme->label_gap);
        const int index = state->settings.slot[kSlotMouseButtons + slot];
        // A negative index means unassigned. An index past the table also previews as "None" but
        // marks no item: with 12 buttons, a stored 14 shows "None" and leaves the list without a
        // selection.
        const char* preview = index >= 0 && index < buttons ? hdk_str_or_empty(d->buttons[index].name) : "None";
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::BeginCombo("##mbtn", preview)) {
            if (ImGui::Selectable("None", index < 0)) hdk_set_mouse_button(state, slot, -1);
            for (int i = 0; i < buttons; ++i) {
                // The index keeps item ids apart when two buttons share a name or a name is empty.
                ImGui::PushID(i);
                if (ImGui::Selectable(hdk_str_or_empty(d->buttons[i].name), index == i))
                    hdk_set_mouse_button(state, slot, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
}

// Finds the live pad behind a gamepad player, by nonzero instance id or by device id. The first
// pad in list order that meets either test wins. The pointer leads into the shared list, so use it
// within the frame and do not keep it.
const ConnectedPad* player_pad(const LauncherState* state, int p) {
    if (source_of(state, p) != kSourceGamepad) return nullptr;
    for (int i = 0; i < connected_count(); ++i) {
        const ConnectedPad& pad = hdk_connected_pads.pads[i];
        if ((pad.instance_id != 0 && pad.instance_id == state->player_gamepad_index[p]) ||
            same_id(pad.device_id, device_of(state, p)))
            return &pad;
    }
    return nullptr;
}

void motion_panel(LauncherState* state, const LauncherTheme* theme, int p) {
    hdk_section_heading("MOTION");
    hdk_option_label("Gyro sensitivity", theme, 0.0f);
    float sensitivity = hdk_settings_float(&state->settings, kSlotGyroSensitivity);
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##gyrosens", &sensitivity, 0.25f, 4.0f, "%.2fx")) hdk_set_gyro_sensitivity(state, sensitivity);
    const ConnectedPad* pad = player_pad(state, p);
    const bool sensor = pad && pad->has_motion_sensor;
    // Without a sensor the rate is 0, hence the output is 0 and the needle rests in the middle.
    const float rate = sensor ? pad->gyro_rate : 0.0f;
    const float output = hdk_gyro_output(rate, hdk_settings_float(&state->settings, kSlotGyroSensitivity));
    ImGui::Separator();
    ImGui::TextUnformatted(sensor ? pad->name : pad ? "Selected controller has no gyro sensor" : "No gyro controller detected");

    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Drawing through the draw list takes up no layout space, so an invisible button reserves the
    // meter's 26 pixels of height. ImGui asserts on a zero-sized one, hence the minimum width of
    // 1.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(w, 1.0f), 26.0f));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float x = at.x, y = at.y, mid = x + w / 2.0f;
    draw->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 26.0f), hdk_theme_colour(theme, 4), theme->meter_rounding);
    draw->AddRect(ImVec2(x, y), ImVec2(x + w, y + 26.0f), hdk_theme_colour(theme, 6), theme->meter_rounding, 0, 1.0f);
    // Five ticks, a fifth of the width apart. For a width of 360 they stand 72 pixels apart, at
    // 36, 108, 180, 252 and 324, with the centre one thicker.
    for (int i = -2; i <= 2; ++i) {
        float tx = mid + i * 0.2f * w;
        draw->AddLine(ImVec2(tx, y + 7.0f), ImVec2(tx, y + 19.0f), hdk_theme_colour(theme, i == 0 ? 6 : 0),
                      i == 0 ? 2.0f : 1.0f);
    }
    // Maps -1536..1536 onto the full width. An output of 768 on a 360-pixel meter gives 0.5 x 180,
    // so the needle stands 90 pixels right of the centre.
    const float needle = mid + (output / kGyroLimit) * w / 2.0f;
    // The bar runs from the centre to the needle on either side; min and max keep its left corner
    // left of its right one. At rest it has no width and is left out.
    if (output != 0.0f)
        draw->AddRectFilled(ImVec2(std::min(mid, needle), y + 9.0f), ImVec2(std::max(mid, needle), y + 17.0f),
                            hdk_theme_colour(theme, 7), 3.0f);
    draw->AddLine(ImVec2(needle, y + 3.0f), ImVec2(needle, y + 23.0f), hdk_theme_colour(theme, sensor ? 13 : 14), 3.0f);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    hdk_text_wrapped_colour(theme, 12,
                            "A compatible controller motion sensor is used automatically. Mouse drag remains "
                            "available as a fallback.");
}

// The first enabled feature that asks for the camera keys, when the provider can say.
bool camera_feature_enabled(const LauncherState* state) {
    // A provider may be absent or lack either callback. That counts as no camera feature, and the
    // panel stays hidden.
    const LauncherProvider* p = state->launcher_provider;
    if (!p || !p->feature_count || !p->feature_get) return false;
    int count = p->feature_count(p->context);
    for (int i = 0; i < count; ++i) {
        ProviderFeatureInfo feature;
        // Cleared for each query, so a field the provider leaves unwritten reads as off and not as
        // the previous feature's value.
        std::memset(&feature, 0, sizeof feature);
        if (!p->feature_get(p->context, i, &feature)) continue;
        if (feature.enabled && feature.uses_camera_controls) return true;
    }
    return false;
}

void camera_panel(LauncherState* state, const LauncherTheme* theme) {
    // A row's position is also its capture target and its index into camera_key_text, so
    // reordering these labels alone would put them beside the wrong keys.
    static const char* const kRows[kLauncherCameraKeys][2] = {
        {"Look up", "Right stick up"},     {"Look down", "Right stick down"}, {"Look left", "Right stick left"},
        {"Look right", "Right stick right"}, {"Roll left", "-"},            {"Roll right", "-"},
        {"Zoom in", "-"},                  {"Zoom out", "-"},                 {"Sprites smaller", "-"},
        {"Sprites larger", "-"},           {"Reset view", "-"},               {"Toggle Voxel 3D", "-"},
    };
    // Refreshed before the table is drawn, because the buttons take their captions from
    // camera_key_text.
    hdk_with_bindings(state, [](LauncherBindingState* b) { hdk_nes_refresh_camera_rows(b); });
    hdk_section_heading("3D CAMERA");
    hdk_text_colour(theme, 12,
                    "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; keyboard "
                    "actions use the numpad.");
    ImGui::Separator();
    const bool listening = state->capture_keyboard != 0;
    if (ImGui::BeginTable("camera_binds", 3)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int row = 0; row < kLauncherCameraKeys; ++row) {
            ImGui::PushID(row);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(kRows[row][0]);
            ImGui::TableSetColumnIndex(1);
            // Decided once per row, before the button. A click starts a capture and changes the
            // state in between, so testing the state again for the pop could unbalance the style
            // stack.
            bool capturing = listening && state->capture_key_target == row;
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, hdk_theme_colour(theme, 7));
            if (ImGui::Button(capturing ? "[ press a key... ]" : state->camera_key_text[row], ImVec2(-FLT_MIN, 0.0f)))
                hdk_begin_key_capture(state, row);
            if (capturing) ImGui::PopStyleColor();
            ImGui::TableSetColumnIndex(2);
            hdk_text_colour(theme, 12, kRows[row][1]);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Separator();
    if (ImGui::Button("Reset Camera Bindings"))
        hdk_with_bindings(state, [](LauncherBindingState* b) { hdk_nes_reset_camera_keys(b); });
    if (listening) hdk_text_colour(theme, 14, "Listening... (Esc cancels, Backspace unbinds)");
}

void zapper_panel(LauncherState* state, const LauncherTheme* theme) {
    hdk_text_colour(theme, 7, "ZAPPER (LIGHT GUN)");
    ImGui::Separator();
    hdk_text_colour(theme, 12, "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    bool mouse = state->zapper_mouse != 0;
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) hdk_toggle_mouse_zapper(state);
    bool crosshair = state->zapper_crosshair != 0;
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &crosshair)) hdk_toggle_zapper_crosshair(state);
}

// One entry of the combo. It holds copies of the id and name, since entries come from the
// remembered psx gamepads, the player's settings or the connected pads. An entry with `connected`
// unset is labelled as disconnected.
struct Candidate {
    char id[kLauncherDeviceIdSize];
    char name[64];
    int32_t instance;
    bool connected;
};

// A bounded list with unique device ids, shown in the order of insertion.
struct CandidateList {
    Candidate items[kLauncherPadCandidates];
    int count = 0;
    bool has(const char* id) const {
        for (int i = 0; i < count; ++i)
            if (std::strncmp(items[i].id, id, kLauncherDeviceIdSize) == 0) return true;
        return false;
    }
    // Returns null for a full list, an empty id or an id already present, and callers then skip
    // the entry. The first source to add an id therefore supplies its name. A new entry comes back
    // zeroed apart from its id, so it counts as disconnected until the caller says otherwise.
    Candidate* add(const char* id) {
        if (count >= kLauncherPadCandidates || !id[0] || has(id)) return nullptr;
        Candidate& c = items[count++];
        std::memset(&c, 0, sizeof c);
        hdk_copy_text(c.id, sizeof c.id, id);
        return &c;
    }
};

const ConnectedPad* connected_with_id(const char* id) {
    for (int i = 0; i < connected_count(); ++i)
        if (same_id(hdk_connected_pads.pads[i].device_id, id)) return &hdk_connected_pads.pads[i];
    return nullptr;
}

// Adds psx's remembered gamepads first, then the psx player's own device, then whatever is
// connected. Since the list refuses repeated ids, a remembered pad that is plugged in appears
// once. Other families get connected pads alone, so a disconnected entry can appear only for psx.
void build_candidates(const LauncherState* state, Family family, int a, CandidateList* list) {
    if (family == Family::Psx) {
        int known = hdk_psx_known_gamepad_count();
        for (int n = 0; n < known; ++n) {
            char id[kLauncherDeviceIdSize] = {}, name[64] = {};
            if (!hdk_psx_known_gamepad_at(n, id, sizeof id, name, sizeof name) || !id[0]) continue;
            Candidate* c = list->add(id);
            if (!c) continue;
            hdk_copy_text(c->name, sizeof c->name, name);
            if (const ConnectedPad* pad = connected_with_id(id)) {
                c->instance = pad->instance_id;
                c->connected = true;
                // The name the pad reports replaces the remembered one, unless the user has given
                // a custom name or the pad reports nothing better than "Gamepad".
                if (!hdk_psx_has_custom_name(id) && pad->name[0] && std::strcmp(pad->name, "Gamepad") != 0)
                    hdk_copy_text(c->name, sizeof c->name, pad->name);
            }
            hdk_copy_text(c->name, sizeof c->name, display_name(c->name));
        }
        // Keeps the player's current device in the list even when it is neither remembered nor
        // connected, so the combo can still mark it as selected.
        if (source_of(state, a) == kSourceGamepad) {
            if (Candidate* c = list->add(device_of(state, a))) {
                c->instance = state->player_gamepad_index[a];
                if (const ConnectedPad* pad = connected_with_id(c->id)) {
                    c->instance = pad->instance_id;
                    c->connected = true;
                }
                hdk_copy_text(c->name, sizeof c->name, display_name(state->player_gamepad_name[a]));
            }
        }
    }
    for (int i = 0; i < connected_count(); ++i) {
        const ConnectedPad& pad = hdk_connected_pads.pads[i];
        if (Candidate* c = list->add(pad.device_id)) {
            c->instance = pad.instance_id;
            c->connected = true;
            hdk_copy_text(c->name, sizeof c->name, display_name(pad.name));
        }
    }
}

// A device counts as taken only while the other player's source is a gamepad. An id still stored
// for a player who has moved to the keyboard does not block it.
bool taken_by_other(const LauncherState* state, int a, const char* id) {
    const int limit = hdk_player_limit(state);
    for (int other = 0; other < limit && other < kLauncherMaxPlayers; ++other)
        if (other != a && source_of(state, other) == kSourceGamepad &&
            std::strncmp(device_of(state, other), id, kLauncherDeviceIdSize) == 0)
            return true;
    return false;
}

}  // namespace

// At sensitivity 1, a rate of 2 gives -256 and the limit is reached at 12 rad/s, so a rate of -20
// works out as 2560 and is held at 1536.
float hdk_gyro_output(float rate, float sensitivity) {
    float output = std::clamp(-rate * 128.0f * sensitivity, -kGyroLimit, kGyroLimit);
    return output == 0.0f ? 0.0f : output;   // a resting pad reads +0, not -0
}

// The edit buffers may keep their old text, because open_rename refills them before a dialog
// shows.
void hdk_controller_page_reset() {
    g_snes_rename.open = g_n64_rename.open = g_psx_rename.open = false;
    g_n64_saved_until = -1.0;
}

// Submits only the items, so the caller must be between BeginCombo and EndCombo. A null state or a
// player outside the table adds nothing. The current source is read once at the top, and the
// selection marks of one frame all rest on that reading.
void hdk_input_source_combo(LauncherState* state, int a) {
    if (!state || a < 0 || a >= kLauncherMaxPlayers) return;
    const Family family = family_of(state);
    const int source = source_of(state, a);
    if (ImGui::Selectable("None", source == kSourceNone)) {
        hdk_assign_controller(state, a, kSourceNone, 0, nullptr, nullptr);
        if (family == Family::Psx) refresh_all(state);
    }
    // Player 0 gets two keyboard entries when the mouse is available, told apart by the
    // keyboard-mouse slot. Every other case has a single entry that goes through the ordinary
    // assignment.
    if (state->keyboard_mouse_available && a == 0) {
        const bool mouse = state->settings.slot[kSlotKeyboardMouse] != 0;
        if (ImGui::Selectable("Keyboard + Mouse", source == kSourceKeyboard && mouse)) hdk_use_keyboard_mouse(state, 1);
        if (ImGui::Selectable("Keyboard", source == kSourceKeyboard && !mouse)) hdk_use_keyboard_mouse(state, 0);
    } else if (ImGui::Selectable("Keyboard", source == kSourceKeyboard)) {
        hdk_assign_controller(state, a, kSourceKeyboard, 0, nullptr, nullptr);
        if (family == Family::Psx) refresh_all(state);
    }
    // This family lists the connected pads directly, so two pads with the same device id both
    // appear, where the candidate list below would merge them. It also leaves pads used by other
    // players selectable.
    if (family == Family::Nes) {
        if (connected_count() == 0) {
            ImGui::BeginDisabled();
            ImGui::Selectable("(no gamepad connected)", false);
            ImGui::EndDisabled();
        }
        for (int i = 0; i < connected_count(); ++i) {
            const ConnectedPad& pad = hdk_connected_pads.pads[i];
            ImGui::PushID(i);
            // The slot holds the instance id plus 1, so that 0 can mean nothing stored: instance 3
            // is kept as 4. With 0 the device id decides instead.
            const int stored = state->settings.slot[kSlotGamepadSlot + a];
            bool selected = source == kSourceGamepad &&
                            (stored != 0 ? stored == pad.instance_id + 1
                                         : std::strncmp(device_of(state, a), pad.device_id, kLauncherDeviceIdSize) == 0);
            if (ImGui::Selectable(pad.name, selected))
                hdk_assign_controller(state, a, kSourceGamepad, pad.instance_id, pad.name, pad.device_id);
            ImGui::PopID();
        }
        return;
    }
    // Reused from call to call. Resetting the count is enough, because `add` clears each entry it
    // hands out.
    static CandidateList list;
    list.count = 0;
    build_candidates(state, family, a, &list);
    if (list.count == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable("(no gamepad connected)", false);
        ImGui::EndDisabled();
        return;
    }
    for (int i = 0; i < list.count; ++i) {
        const Candidate c = list.items[i];
        ImGui::PushID(i);
        // Large enough for the longest case: a 63-byte name, the 15 bytes of " (disconnected)" and
        // the terminator make 79.
        char label[96];
        snprintf(label, sizeof label, c.connected ? "%s" : "%s (disconnected)", c.name);
        bool selected = source == kSourceGamepad && std::strncmp(device_of(state, a), c.id, kLauncherDeviceIdSize) == 0;
        ImGui::BeginDisabled(taken_by_other(state, a, c.id));
        if (ImGui::Selectable(label, selected)) {
            // The assignment comes first because the bridge fills its view from the state when an
            // operation starts. For psx and snes the pad's own refresh or profile then runs before
            // the binding texts are refreshed, so those texts reflect it.
            hdk_assign_controller(state, a, kSourceGamepad, c.instance, c.name, c.id);
            if (family == Family::Psx) {
                hdk_with_bindings(state, [a](LauncherBindingState* b) {
                    hdk_psx_refresh_gamepad(b, a);
                    hdk_refresh_all_bindings(b);
                });
            } else if (family == Family::N64) {
                refresh_all(state);
            } else if (family == Family::Snes) {
                hdk_with_bindings(state, [a](LauncherBindingState* b) {
                    hdk_snes_apply_controller(b, a + 1);
                    hdk_refresh_all_bindings(b);
                });
            }
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
}

void hdk_page_controller_config(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    if (!theme) theme = hdk_default_theme();
    const int p = std::clamp(state->selected_player, 0, kLauncherMaxPlayers - 1);
    const Family family = family_of(state);
    // A psx gamepad player with a device but no name gets default names before any panel is drawn,
    // so the combo label and the rename dialog have one to show. The test runs each frame and
    // costs nothing more once the name is set.
    if (family == Family::Psx && source_of(state, p) == kSourceGamepad && device_of(state, p)[0] &&
        !state->player_gamepad_name[p][0])
        hdk_with_bindings(state, [](LauncherBindingState* b) { hdk_psx_default_gamepad_names(b); });

    if (panel_begin("cfg_src")) source_panel(state, theme, family, p);
    panel_end();
    // The conditions are read after the source panel has run, so a new input source can already
    // change which panels follow in this frame.
    if (p < hdk_player_seat_count(state)) {
        if (panel_begin("cfg_pak")) pak_panel(state, theme, p);
        panel_end();
    }
    if (state->keyboard_mouse_available && source_of(state, p) == kSourceKeyboard) {
        if (panel_begin("cfg_mouse")) mouse_panel(state, theme);
        panel_end();
    }
    // The motion and camera panels belong to the first player alone; testing the index first also
    // spares the provider queries for the others.
    if (p == 0 && state->gyro_available) {
        if (panel_begin("cfg_motion")) motion_panel(state, theme, p);
        panel_end();
    }
    if (p == 0 && camera_feature_enabled(state)) {
        if (panel_begin("cfg_camera")) camera_panel(state, theme);
        panel_end();
    }
    // Leaves before the Zapper and shortcut panels too, so a state without a binding editor shows
    // neither of them.
    if (state->no_binding_editor) return;
    if (panel_begin("cfg_binds")) hdk_page_bindings(state, theme);
    panel_end();
    if (state->zapper_available) {
        if (panel_begin("cfg_zapper")) zapper_panel(state, theme);
        panel_end();
    }
    if (state->shortcut_count > 0 && state->shortcut_names) {
        if (panel_begin("cfg_assist_binds")) hdk_page_shortcuts(state, theme);
        panel_end();
    }
}
