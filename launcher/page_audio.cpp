// The launcher's audio page: the volume row, the output device row and the MSU-1
// rows.
#include "launcher/page_audio.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/file_picker.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_state.h"
#include "launcher/option_widgets.h"
#include "launcher/options.h"
#include "launcher/page_shell.h"

namespace {

// Draws the audio page afresh on each call and keeps no values of its own between frames. The rows
// read settings slots, labels and names out of LauncherState, and a click goes to an hdk_ function
// that takes the same state. hdk_page_audio lays the rows out from top to bottom and leaves out
// those the state does not offer, such as the sample rate on a platform that fixes it.
const char* const kHqSpuTooltip =
    "Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full original mix; "
    "other unsupported mixes fall back after verification. No extra delay is added.";

// A text centred in a box of the given size, as one item.
void centred_text(const char* text, ImVec2 size) {
    // ItemSize moves the layout cursor even when the box is scrolled out of view, so the row keeps
    // its shape; ItemAdd then says whether drawing is needed. The id of 0 makes it an item that
    // takes no input.
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImRect box(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size);
    if (ImGui::ItemAdd(box, 0)) ImGui::RenderTextClipped(box.Min, box.Max, text, nullptr, nullptr, ImVec2(0.5f, 0.5f));
}

void volume_row(LauncherState* state, const LauncherTheme* theme) {
    hdk_option_label_tooltip("Volume", theme, kLauncherMinControlWidth);
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32.0f, kLauncherRowButtonHeight))) hdk_adjust_volume(state, -5);
    ImGui::SameLine(0.0f, 6.0f);
    char value[16];
    // The percent sign comes in as an argument, so a slot of 75 reads "75%". The longest int with
    // its minus sign, the percent sign and the terminator need 13 of the 16 bytes.
    snprintf(value, sizeof value, "%d%s", state->settings.slot[kSlotVolume], "%");
    centred_text(value, ImVec2(74.0f, kLauncherRowButtonHeight));
    ImGui::SameLine(0.0f, 6.0f);
    if (ImGui::Button("+", ImVec2(32.0f, kLauncherRowButtonHeight))) hdk_adjust_volume(state, 5);
    hdk_imgui_item_tooltip("Adjust the game's output volume.", kHdkHoverNone);
    ImGui::PopID();
}

void output_device_row(LauncherState* state, const LauncherTheme* theme) {
    hdk_option_label("Output device", theme, 0.0f);
    ImGui::SetNextItemWidth(-FLT_MIN);
    const char* stored = hdk_setting_text(state, kSlotAudioDevice);
    if (ImGui::BeginCombo("##audiodev", hdk_audio_device_label(state))) {
        // An empty stored name stands for the system default, which is why this entry passes null
        // instead of a name.
        if (ImGui::Selectable("(system default)", *stored == '\0')) hdk_set_audio_device(state, nullptr);
        for (int i = 0; i < state->output_device_count; ++i) {
            const char* name = state->output_device_names[i];
            if (hdk_text_empty(name)) continue;
            // The index scope keeps two devices with the same name apart, since ImGui derives an
            // item's id from its label.
            ImGui::PushID(i);
            if (ImGui::Selectable(name, std::strcmp(name, stored) == 0)) hdk_set_audio_device(state, name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void msu1_rows(LauncherState* state, const LauncherTheme* theme) {
    // The checkbox flips this local copy; the setting itself changes through the toggle call.
    bool on = state->settings.slot[kSlotMsu1Music] != 0;
    if (ImGui::Checkbox("Enable MSU-1 music", &on)) hdk_toggle_msu1_music(state);
    if (!hdk_text_empty(state->msu1_help)) {
        ImGui::SameLine(0.0f, 6.0f);
        hdk_text_colour(theme, 7, "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360.0f);
            ImGui::TextUnformatted(state->msu1_help);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    ImGui::SameLine(0.0f, 14.0f);
    hdk_folder_browse_row(state, theme, kSlotMsu1Folder, "Select MSU-1 music folder", hdk_on_pick_msu1_folder(state));
}

}  // namespace

void hdk_page_audio(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    if (!theme) theme = hdk_default_theme();
    hdk_section_heading("AUDIO");
    // A state without a platform counts as not fixed, so the row is shown.
    if (!(state->platform && state->platform->sample_rate_fixed)) {
        CycleRow row{"Sample rate", nullptr, hdk_cycle_sample_rate, hdk_sample_rate_label,
                     "Choose the host audio output sample rate. Game and music speed stay unchanged.", kHdkHoverNone};
        hdk_option_cycle_row(state, theme, row);
    }
    volume_row(state, theme);
    // output_device_row indexes the name array without testing it, so both the count and the
    // pointer are checked here.
    if (state->output_device_count > 0 && state->output_device_names) output_device_row(state, theme);
    if (state->hq_spu_option &&
        hdk_option_checkbox_row("High-quality SPU", theme, "##spuhq", state->settings.slot[kSlotHqSpu], kHqSpuTooltip,
                                kHdkHoverNone))
        hdk_toggle_hq_spu(state);
    if (state->msu1_available) msu1_rows(state, theme);
    if (state->language_count >= 1) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        hdk_section_heading("LOCALIZATION");
        hdk_option_cycle_row(state, theme, {"Language", nullptr, hdk_cycle_language, hdk_language_label});
    }
}
