// The option widgets every settings page shares: the option label (with and without its
// built-in tooltip), the control-width rule, the labelled combo over a table of values, the
// cycle and checkbox rows, and the fullscreen, aspect-ratio, run-ahead and VSync rows.
//
// Control-width rule: with P the style's horizontal frame padding, T the widest text the
// control can show, A the frame height for a control with an arrow (else 0), L the label's
// width, G the theme's label gap and R the width left in the region,
//   W = max(150, 2P + T + A); M = R - L - G; when W > M, W = M if M > 150, else 150.
// A control is never narrower than 150 and shrinks toward 150 when the row is tight.
//
// Every widget reads the state, changes it only through the option operations, and keeps
// nothing between frames.
#pragma once

#include <cstdint>

#include "launcher/file_picker.h"
#include "launcher/imgui_compat.h"

struct LauncherState;
struct LauncherTheme;

struct OptionItem {
    int32_t value;
    const char* label;
};
extern const OptionItem hdk_window_scale_items[6];
extern const OptionItem hdk_fullscreen_items[3];
extern const OptionItem hdk_run_ahead_items[5];
extern const OptionItem hdk_vsync_items[3];

// The label in slot 12, aligned to the frame padding. Column > 0: the control that follows
// starts at the column, measured from where the label began; otherwise after the label gap.
void hdk_option_label(const char* label, const LauncherTheme* theme, float column);
// The label with its built-in tooltip, then the cursor moves on the same line so that a
// control `control_width` wide ends at the region's right edge, at least the label gap away.
void hdk_option_label_tooltip(const char* label, const LauncherTheme* theme, float control_width);
// The built-in tooltip of a label, or null.
const char* hdk_option_builtin_tooltip(const char* label);
float hdk_option_control_width(const char* label, const LauncherTheme* theme, float content_width, bool with_arrow);
// The label measuring callback: `widest` is a float*, raised to the text's width.
void hdk_measure_label_max(const char* text, void* widest);
// The label, then a combo of the items; the value picked this frame, else `current`.
int hdk_option_combo(const char* label, const LauncherTheme* theme, const char* combo_id, const OptionItem* items,
                     int count, int current);
float hdk_vsync_label_width(const LauncherTheme* theme);
// The VSync row while an enabled mod forces VSync off; false (drawing nothing) otherwise.
bool hdk_option_vsync_overridden(LauncherState* state, const LauncherTheme* theme);
void hdk_option_fullscreen(LauncherState* state, const LauncherTheme* theme);
void hdk_option_aspect_ratio(LauncherState* state, const LauncherTheme* theme);
void hdk_option_run_ahead(LauncherState* state, const LauncherTheme* theme);

// ---- Rows the pages build from -------------------------------------------------------------
using HdkCycleStepFn = void (*)(LauncherState* state);
using HdkCycleLabelFn = const char* (*)(const LauncherState* state);
struct CycleRow {
    const char* label;
    const char* scope = nullptr;           // an ID scope, so two rows may show the same text
    HdkCycleStepFn step = nullptr;
    HdkCycleLabelFn text = nullptr;
    const char* tooltip = nullptr;         // on the button
    HdkHoverDelay tooltip_delay = kHdkHoverNormal;
    bool disabled = false;
    const char* forced_text = nullptr;     // shown instead of the option's label
};
// A button as wide as the option's widest label (by the rule) and 30 high, showing the
// current label; a click steps the option.
void hdk_option_cycle_row(LauncherState* state, const LauncherTheme* theme, const CycleRow& row);
// The label for a frame-height control, then a checkbox ticked while `value` is not 0. True
// when it was clicked.
bool hdk_option_checkbox_row(const char* label, const LauncherTheme* theme, const char* id, int32_t value,
                             const char* tooltip = nullptr, HdkHoverDelay delay = kHdkHoverNormal,
                             ImGuiHoveredFlags flags = 0);

// The folder part of a row after its checkbox: the folder in the setting slot (its tail behind
// "…" when long, "(not set)" when empty) in slot 12, then a Browse button at the right edge that
// asks for a folder under `pick_title` and hands the choice to `on_pick`.
void hdk_folder_browse_row(LauncherState* state, const LauncherTheme* theme, int folder_slot, const char* pick_title,
                           FilePickCallback on_pick);
