// The launcher's option widgets: labels with tooltips, control widths, combos, and
// the vsync, fullscreen, aspect-ratio and run-ahead rows.
#include "launcher/option_widgets.h"

#include <imgui.h>

#include <cstring>
#include <utility>

#include "launcher/launcher_state.h"
#include "launcher/options.h"
#include "launcher/page_shell.h"

// Draws the settings rows with Dear ImGui. A typical row works out how wide its control must be
// for the widest text it can show, then draws the label and moves the cursor so that the control
// ends at the right edge. Combo rows take their choices from the tables here, while cycle rows
// learn theirs by stepping a copy of the state through hdk_measure_option_labels. A change reaches
// the settings through an option setter or step function, or goes back to the caller as a picked
// value or a click.
const OptionItem hdk_window_scale_items[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const OptionItem hdk_fullscreen_items[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const OptionItem hdk_run_ahead_items[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
const OptionItem hdk_vsync_items[3] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

namespace {

const char* const kRunAheadTooltip =
    "Emulate ahead and show a frame from the future, so\n"
    "the game's own input lag is hidden. Each frame of depth\n"
    "costs one extra emulated frame -- start at 1.\n"
    "\n"
    "Local only: the runtime turns it off during netplay,\n"
    "where a peer's input cannot be predicted.";

struct BuiltinTooltip {
    const char* label;
    const char* text;
};
// Found by exact label text, so a row whose label is reworded on one side only loses its tooltip.
const BuiltinTooltip kBuiltinTooltips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation "
              "speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

const LauncherTheme* theme_or_default(const LauncherTheme* theme) { return theme ? theme : hdk_default_theme(); }

float widest_item(const OptionItem* items, int count) {
    float widest = 0.0f;
    for (int i = 0; i < count; ++i)
        if (items[i].label && *items[i].label) hdk_measure_label_max(items[i].label, &widest);
    return widest;
}

}  // namespace

const char* hdk_option_builtin_tooltip(const char* label) {
    if (!label) return nullptr;
    for (const BuiltinTooltip& tip : kBuiltinTooltips)
        if (std::strcmp(tip.label, label) == 0) return tip.text;
    return nullptr;
}

void hdk_option_label(const char* label, const LauncherTheme* theme, float column) {
    theme = theme_or_default(theme);
    // Taken before the label moves the cursor: with a start of 20 and a column of 180 the control
    // begins at 200, whatever the label's length.
    float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, 12, label);
    if (column > 0.0f) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(start + column);
    } else {
        ImGui::SameLine(0.0f, theme->label_gap);
    }
}

void hdk_option_label_tooltip(const char* label, const LauncherTheme* theme, float control_width) {
    theme = theme_or_default(theme);
    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, 12, label);
    const char* tip = hdk_option_builtin_tooltip(hdk_str_or_empty(label));
    // IsItemHovered asks about the last item drawn, so it has to come straight after the label.
    if (tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    // No spacing here, so x is the label's right end and the room left is counted from there.
    ImGui::SameLine(0.0f, 0.0f);
    float x = ImGui::GetCursorPosX();
    float room = ImGui::GetContentRegionAvail().x - control_width;
    // With 400 left and a control of 150 the cursor moves 250 and the control ends at the edge;
    // with 155 left and a gap of 8 it moves 8 and the control runs 3 past it.
    ImGui::SetCursorPosX(x + (room > theme->label_gap ? room : theme->label_gap));
}

float hdk_option_control_width(const char* label, const LauncherTheme* theme, float content_width, bool with_arrow) {
    theme = theme_or_default(theme);
    const ImGuiStyle& style = ImGui::GetStyle();
    float arrow = with_arrow ? ImGui::GetFrameHeight() : 0.0f;
    float width = 2.0f * style.FramePadding.x + content_width + arrow;
    if (width < kLauncherMinControlWidth) width = kLauncherMinControlWidth;
    // Call this before the label is drawn, or the label's width is taken off twice. With 300 left,
    // a label of 100 and a gap of 10, a width of 220 shrinks to 190; with 240 left the room is 130
    // and the result is 150.
    float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(hdk_str_or_empty(label)).x - theme->label_gap;
    if (width > room) width = room > kLauncherMinControlWidth ? room : kLauncherMinControlWidth;
    return width;
}

// The void pointer fits the callback of hdk_measure_option_labels. The float behind it must hold a
// starting value, as it is only raised here.
void hdk_measure_label_max(const char* text, void* widest) {
    if (!widest) return;
    float width = ImGui::CalcTextSize(hdk_str_or_empty(text)).x;
    float* out = static_cast<float*>(widest);
    if (width > *out) *out = width;
}

int hdk_option_combo(const char* label, const LauncherTheme* theme, const char* combo_id, const OptionItem* items,
                     int count, int current) {
    // A current value missing from the table shows an empty preview and highlights nothing, but is
    // still returned unchanged until an item is picked.
    const char* preview = "";
    for (int i = 0; i < count; ++i)
        if (items[i].value == current) {
            preview = hdk_str_or_empty(items[i].label);
            break;
        }
    float width = hdk_option_control_width(label, theme, widest_item(items, count), true);
    hdk_option_label_tooltip(label, theme, width);
    ImGui::SetNextItemWidth(width);
    int result = current;
    if (ImGui::BeginCombo(combo_id, preview)) {
        for (int i = 0; i < count; ++i) {
            bool selected = items[i].value == current;
            // Items are told apart by their place, so an empty or repeated label is still an item.
            ImGui::PushID(i);
            if (ImGui::Selectable(hdk_str_or_empty(items[i].label), selected)) result = items[i].value;
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return result;
}

// Matches the width hdk_option_combo works out for the same label and items, so a VSync row drawn
// by either keeps the same size.
float hdk_vsync_label_width(const LauncherTheme* theme) {
    return hdk_option_control_width("VSync", theme, widest_item(hdk_vsync_items, 3), true);
}

bool hdk_option_vsync_overridden(LauncherState* state, const LauncherTheme* theme) {
    const char* mod = hdk_vsync_blocking_mod(state);
    if (!mod) return false;
    float width = hdk_vsync_label_width(theme);
    hdk_option_label_tooltip("VSync", theme, width);
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##vsync_overridden", "Off")) ImGui::EndCombo();
    ImGui::EndDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, hdk_theme_colour(theme, 12));
    // A wrap position of 0 wraps at the window's edge, so a long mod name runs onto further lines.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::Text("Off while this mod is on: %s", mod);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    return true;
}

void hdk_option_fullscreen(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    float width = hdk_option_control_width("Fullscreen", theme, widest_item(hdk_fullscreen_items, 3), true);
    hdk_option_label_tooltip("Fullscreen", theme, width);
    ImGui::SetNextItemWidth(width);
    int current = state->settings.slot[kSlotFullscreen];
    // The preview comes from a label that tolerates odd values, so a stored 7 still reads
    // Exclusive although no item is highlighted. The setting is written only on a pick.
    if (ImGui::BeginCombo("##fullscreen", hdk_fullscreen_label(state))) {
        for (int i = 0; i < 3; ++i) {
            const OptionItem& item = hdk_fullscreen_items[i];
            bool selected = item.value == current;
            ImGui::PushID(i);
            if (ImGui::Selectable(item.label, selected)) hdk_set_fullscreen_mode(state, item.value);
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void hdk_option_aspect_ratio(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    if (!(state->aspect_labels && state->aspect_count > 0) && state->aspect_mask == 0) return;
    theme = theme_or_default(theme);
    const char* label = hdk_text_empty(state->aspect_row_label) ? "Aspect ratio" : state->aspect_row_label;
    float widest = 0.0f;
    hdk_measure_option_labels(state, hdk_cycle_aspect, hdk_aspect_label, hdk_measure_label_max, &widest);
    float width = hdk_option_control_width(label, theme, widest, false);
    const char* kMarker = "EXPERIMENTAL";
    float handed = width;
    // The marker and its spacing of 8 count as part of the control: a button of 150 and a marker
    // of 90 reserve 248, and it is the marker that ends at the edge.
    if (state->aspect_row_experimental) handed += 8.0f + ImGui::CalcTextSize(kMarker).x;
    ImGui::PushID("aspect_ratio");
    hdk_option_label_tooltip(label, theme, handed);
    if (ImGui::Button(hdk_str_or_empty(hdk_aspect_label(state)), ImVec2(width, kLauncherRowButtonHeight)))
        hdk_cycle_aspect(state);
    if (state->aspect_row_experimental) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::AlignTextToFramePadding();
        hdk_text_colour(theme, 14, kMarker);
    }
    if (!hdk_text_empty(state->aspect_row_tooltip)) hdk_imgui_item_tooltip(state->aspect_row_tooltip, kHdkHoverNormal);
    ImGui::PopID();
}

void hdk_option_run_ahead(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    // Where run-ahead is available, a stored 9 has no item and shows an empty preview for one
    // frame; the setter below then stores 4, and the next frame reads "4 frames".
    int frames = hdk_option_combo("Run-ahead", theme, "##run_ahead", hdk_run_ahead_items, 5,
                                  state->settings.slot[kSlotRunAhead]);
    hdk_imgui_item_tooltip(kRunAheadTooltip, kHdkHoverNormal);
    // Handed back every frame: the setter clamps and is idempotent.
    hdk_set_run_ahead(state, frames);
}

void hdk_option_cycle_row(LauncherState* state, const LauncherTheme* theme, const CycleRow& row) {
    if (!state || !row.step || !row.text) return;
    float widest = 0.0f;
    // Steps a scratch copy, so the real option stays put. Forced text is not measured: the button
    // keeps the width of the option's own labels.
    hdk_measure_option_labels(state, row.step, row.text, hdk_measure_label_max, &widest);
    float width = hdk_option_control_width(row.label, theme, widest, false);
    if (row.scope) ImGui::PushID(row.scope);
    hdk_option_label_tooltip(row.label, theme, width);
    ImGui::BeginDisabled(row.disabled);
    // Asked for after the measuring pass, since a label function may reuse one static buffer for
    // its text.
    const char* text = row.forced_text ? row.forced_text : hdk_str_or_empty(row.text(state));
    if (ImGui::Button(text, ImVec2(width, kLauncherRowButtonHeight))) row.step(state);
    ImGui::EndDisabled();
    // ImGui reports no hover on a disabled item unless told to; the flag lets a greyed-out row
    // still show its tooltip.
    hdk_imgui_item_tooltip(row.tooltip, row.tooltip_delay, row.disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0);
    if (row.scope) ImGui::PopID();
}

bool hdk_option_checkbox_row(const char* label, const LauncherTheme* theme, const char* id, int32_t value,
                             const char* tooltip, HdkHoverDelay delay, ImGuiHoveredFlags flags) {
    hdk_option_label_tooltip(label, theme, ImGui::GetFrameHeight());
    // ImGui flips this local copy only; on a true result the caller has to change the setting.
    bool ticked = value != 0;
    bool clicked = ImGui::Checkbox(id, &ticked);
    hdk_imgui_item_tooltip(tooltip, delay, flags);
    return clicked;
}

void hdk_folder_browse_row(LauncherState* state, const LauncherTheme* theme, int folder_slot, const char* pick_title,
                           FilePickCallback on_pick) {
    const char* folder = hdk_setting_text(state, folder_slot);
    // The button and the gap are taken off first, but the path is given at least 50 even when less
    // is left.
    float room = ImGui::GetContentRegionAvail().x - kLauncherBrowseButtonWidth - theme->item_gap;
    char shown[kLauncherPathSize];
    hdk_ellipsize_left(*folder ? folder : "(not set)", room > 50.0f ? room : 50.0f, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, 12, shown);
    ImGui::SameLine();
    float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - kLauncherBrowseButtonWidth;
    // If the path already reaches past that point, the button follows it instead of being drawn
    // over it.
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    // The button's ID comes from its text, so two of these rows in one window need separate ID
    // scopes from the caller.
    if (ImGui::Button("Browse", ImVec2(kLauncherBrowseButtonWidth, kLauncherRowButtonHeight)))
        hdk_request_pick_folder(state, pick_title, std::move(on_pick));
}
