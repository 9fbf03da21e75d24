// The launcher's shortcut pages: the hotkey rows and their capture, the pad check,
// the help text and the fast-forward page.
#include "launcher/page_shortcuts.h"

#include <SDL.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/console_profile.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_state.h"
#include "launcher/options.h"
#include "launcher/page_shell.h"
#include "launcher/page_bindings.h"
#include "launcher/page_controller.h"

namespace {

// Action numbers double as bit positions in the hotkey mask, so action 11 is shown when bit 0x800
// is set.
constexpr int kHotkeySolarUp = 11, kHotkeySolarDown = 12, kHotkeySolarLive = 13, kHotkeyOpenLauncher = 16;
constexpr int kSourceGamepad = 2;

// A null state, platform or id counts as not psx, so callers may ask before checking any of them.
bool is_psx(const LauncherState* state) {
    return state && state->platform && state->platform->id && std::strcmp(state->platform->id, "psx") == 0;
}

// The state must not be null. The count is held to 0..kLauncherMaxShortcuts because rows index
// both the names and the settings slots; without names there are no rows.
int shortcut_rows(const LauncherState* state) {
    if (!state->shortcut_names) return 0;
    int count = state->shortcut_count;
    return count < 0 ? 0 : count > kLauncherMaxShortcuts ? kLauncherMaxShortcuts : count;
}

// One button or one axis direction: a psx shortcut of that kind fires with Select held.
bool single_input(int code) { return code >= 1 && code <= 999; }

// Matches one cell, not just one row: the row and the device must both agree, so the keyboard and
// controller buttons of a row never show the prompt together.
bool shortcut_capture(const LauncherState* state, int row, bool pad) {
    return state->capture_shortcut && state->capture_active && state->capture_target == row &&
           (state->capture_pad != 0) == pad;
}

// The range test comes before the cast, so a code outside 1..SDL_NUM_SCANCODES - 1 never reaches
// SDL. SDL returns an empty string for a key it has no name for, and that reads as "(unbound)"
// too.
void key_text(int scancode, char* out, size_t size) {
    const char* name = scancode >= 1 && scancode < SDL_NUM_SCANCODES
                           ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode))
                           : "";
    snprintf(out, size, "%s", name && *name ? name : "(unbound)");
}

}  // namespace

// Without a state or platform the mask starts from kLauncherHotkeyMaskAll.
unsigned hdk_hotkey_page_mask(const LauncherState* state) {
    unsigned mask = state && state->platform ? state->platform->hotkey_mask : kLauncherHotkeyMaskAll;
    // The state's flags only add bits: solar support turns on 11, 12 and 13 (0x3800) even when the
    // platform's mask lacks them.
    if (state && state->solar_available)
        mask |= 1u << kHotkeySolarUp | 1u << kHotkeySolarDown | 1u << kHotkeySolarLive;
    if (state && state->launcher_hotkey_available) mask |= 1u << kHotkeyOpenLauncher;
    // Drops bits at or above the action count, so a set bit always stands for an action the page's
    // loops reach.
    return mask & ((1u << kLauncherHotkeyActions) - 1);
}

void hdk_page_hotkeys(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    if (!theme) theme = hdk_default_theme();
    hdk_section_heading("HOTKEYS");
    unsigned mask = hdk_hotkey_page_mask(state);
    // The widest name among the shown actions sets where the buttons start; hidden actions are
    // left out so that a long hidden name does not widen the gap.
    float name_width = 0.0f;
    for (int action = 0; action < kLauncherHotkeyActions; ++action)
        if (mask & (1u << action)) {
            float width = ImGui::CalcTextSize(hdk_str_or_empty(hdk_hotkey_action_name(action))).x;
            if (width > name_width) name_width = width;
        }
    // One column per 280 pixels, kept within 1..3: 700 pixels give 2, 200 give 0 and so 1, 1200
    // give 4 and so 3.
    int columns = static_cast<int>(std::floor(ImGui::GetContentRegionAvail().x / 280.0f));
    columns = columns < 1 ? 1 : columns > 3 ? 3 : columns;
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("hk", columns)) return;
    for (int action = 0; action < kLauncherHotkeyActions; ++action) {
        if (!(mask & (1u << action))) continue;
        ImGui::TableNextColumn();
        // Several buttons can read "(unbound)"; the action number keeps their ImGui ids apart.
        ImGui::PushID(action);
        // The cursor position is relative to the window, not the cell. Adding the cell's own start
        // keeps the buttons of the second and third columns from landing in the first.
        float start = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        hdk_text_colour(theme, 12, hdk_hotkey_action_name(action));
        ImGui::SameLine();
        ImGui::SetCursorPosX(start + name_width + 16.0f);
        // Read once before the button, because a press starts a capture and may change the state;
        // the colour push and pop must see the same answer.
        bool capturing = state->capture_hotkey && state->capture_hotkey_target == action;
        const char* text = state->hotkey_text[action][0] ? state->hotkey_text[action] : "(unbound)";
        if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, hdk_theme_colour(theme, 7));
        if (ImGui::Button(capturing ? "[ press... ]" : text, ImVec2(130.0f, 0.0f))) hdk_begin_hotkey_capture(state, action);
        if (capturing) ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Decides whether the controller column is offered. Anything but psx always passes; psx needs
// player 1 set to a gamepad and that pad found in the connected list.
bool hdk_shortcut_pad_check(const LauncherState* state) {
    if (!state || !state->platform || !state->platform->id || !is_psx(state)) return true;
    if (state->settings.slot[kSlotInputSource] != kSourceGamepad) return false;
    int32_t instance = state->player_gamepad_index[0];
    const char* device = hdk_setting_text(state, kSlotGamepadDeviceId);
    int count = hdk_connected_pads.count;
    if (count > kLauncherConnectedPads) count = kLauncherConnectedPads;
    // Either identity is enough: the instance id or the device id. Zero instances and empty device
    // ids are excluded, since two unset values would otherwise compare equal and pass as a
    // connected pad.
    for (int i = 0; i < count; ++i) {
        const ConnectedPad& pad = hdk_connected_pads.pads[i];
        if (pad.instance_id != 0 && pad.instance_id == instance) return true;
        if (pad.device_id[0] && *device && strncmp(pad.device_id, device, kLauncherDeviceIdSize) == 0) return true;
    }
    return false;
}

// One single-input binding is enough to show the note, so the scan stops at the first. The psx
// test also turns away a null state before the rows are counted.
void hdk_shortcut_help(LauncherState* state, const LauncherTheme* theme) {
    if (!is_psx(state)) return;
    int rows = shortcut_rows(state);
    for (int i = 0; i < rows; ++i)
        if (single_input(state->settings.slot[kSlotShortcutPads + i])) {
            hdk_text_colour(theme, 12,
                            "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                            "without Select.");
            return;
        }
}

void hdk_page_fast_forward(LauncherState* state) {
    if (!state) return;
    const int unit = state->fast_forward_unit;
    // The unit is how many stored steps make 1x. Below 2 the whole section is left out, which also
    // keeps zero away from the divisions below.
    if (unit < 2) return;
    hdk_imgui_separator_text("FAST FORWARD");
    // A reference into the settings, so the edits and presets below take effect at once; a preset
    // pressed this frame overwrites an edit made just before it.
    int32_t& speed = state->settings.slot[kSlotFastForwardSpeed];
    float value = static_cast<float>(speed) / unit;
    const float low = static_cast<float>(state->fast_forward_min) / unit;
    const float high = static_cast<float>(state->fast_forward_max) / unit;
    ImGui::SetNextItemWidth(220.0f);
    bool changed = ImGui::SliderFloat("##ff_slider", &value, low, high, "%.1fx");
    hdk_imgui_item_tooltip(
        "Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the original "
        "speed.",
        kHdkHoverNone);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    // Shares `value` with the slider, so one write-back serves both. The `|=` still evaluates the
    // call, so the field is drawn even when the slider has changed.
    changed |= ImGui::InputFloat("Speed", &value, 0.1f, 1.0f, "%.1f");
    hdk_imgui_item_tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.", kHdkHoverNone);
    // Only an edit is clamped and stored; a speed outside the range stays untouched while merely
    // displayed. The finite test keeps a typed infinity or NaN out of the rounding.
    if (changed && std::isfinite(value)) {
        value = value < high ? value : high;
        value = value > low ? value : low;
        // Rounds to the nearest stored step: with a unit of 10, 2.34 becomes 23 and shows as 2.3
        // on the next frame.
        speed = static_cast<int32_t>(std::lround(static_cast<double>(unit) * value));
    }
    static const char* const kPresets[] = {"2x", "3x", "4x", "5x"};
    // k is both the multiplier and, less 2, the label index: with a unit of 10, "3x" stores 30.
    for (int k = 2; k <= 5; ++k) {
        if (k > 2) ImGui::SameLine();
        // Presets are the speeds as named, beyond the slider's range too.
        if (ImGui::Button(kPresets[k - 2])) speed = unit * k;
        hdk_imgui_item_tooltip("Select this fast-forward speed preset.", kHdkHoverNone);
    }
    static const char* const kModes[] = {"Hold", "Toggle"};
    int mode = state->settings.slot[kSlotFastForwardMode] != 0 ? 1 : 0;
    if (ImGui::Combo("Shortcut mode", &mode, kModes, 2)) state->settings.slot[kSlotFastForwardMode] = mode;
    hdk_imgui_item_tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.",
                           kHdkHoverNone);
    ImGui::TextWrapped(
        "Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward Toggle always "
        "switches on/off independently.");
}

void hdk_page_shortcuts(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    if (!theme) theme = hdk_default_theme();
    hdk_text_colour(theme, 10, state->assist_shortcuts ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    hdk_text_colour(theme, 12, state->assist_shortcuts ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    hdk_page_fast_forward(state);
    // Taken once, since the column count, the third column's setup, its cells and the closing note
    // must all agree within the frame.
    const bool pads = hdk_shortcut_pad_check(state);
    const bool psx = is_psx(state);
    if (ImGui::BeginTable("controller_assist_binds", pads ? 3 : 2)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pads) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        int rows = shortcut_rows(state);
        for (int i = 0; i < rows; ++i) {
            ImGui::TableNextRow();
            ImGui::PushID(i);
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(hdk_str_or_empty(state->shortcut_names[i]));
            ImGui::TableSetColumnIndex(1);
            // The key and pad buttons of a row can carry the same text, so each gets its own id
            // scope inside the row's.
            ImGui::PushID("key");
            char text[96];
            if (shortcut_capture(state, i, false))
                snprintf(text, sizeof text, "[ key... ]");
            else
                key_text(state->settings.slot[kSlotShortcutKeys + i], text, sizeof text);
            if (ImGui::Button(text, ImVec2(-FLT_MIN, 0.0f))) hdk_begin_shortcut_capture(state, i, 0);
            ImGui::PopID();
            if (pads) {
                ImGui::TableSetColumnIndex(2);
                ImGui::PushID("pad");
                int code = state->settings.slot[kSlotShortcutPads + i];
                if (shortcut_capture(state, i, true)) {
                    snprintf(text, sizeof text, "[ button... ]");
                } else {
                    char label[96];
                    hdk_gamepad_binding_label(code, label, sizeof label);
                    // Both formats take the one label. On psx code 5 gets the "select + " prefix,
                    // while code 1000 or an unbound 0 is shown plain.
                    snprintf(text, sizeof text, psx && single_input(code) ? "select + %s" : "%s", label);
                }
                if (ImGui::Button(text, ImVec2(-FLT_MIN, 0.0f))) hdk_begin_shortcut_capture(state, i, 1);
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // A failed check means psx, so the input source alone tells the two causes apart: a gamepad
    // was chosen but not found, or none was chosen.
    if (pads)
        hdk_shortcut_help(state, theme);
    else
        hdk_text_colour(theme, 12,
                        state->settings.slot[kSlotInputSource] == kSourceGamepad
                            ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                            : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
    if (state->capture_shortcut && state->capture_active)
        hdk_text_colour(theme, 14, "Listening... (Esc cancels, Backspace unbinds)");
}
