// The launcher's display page: window size and scale, renderer, resolution, filters,
// scanlines, vsync, rewind, HD textures and threads, in full and compact layouts.
#include "launcher/page_display.h"

#include <imgui.h>

#include <cstring>

#include "launcher/file_picker.h"
#include "launcher/launcher_state.h"
#include "launcher/option_widgets.h"
#include "launcher/options.h"
#include "launcher/page_shader.h"
#include "launcher/page_shell.h"
#include "platform/platform.h"

namespace {

// Draws the launcher's display options as immediate-mode ImGui rows, rebuilt from LauncherState on
// each call. hdk_page_display picks one of two layouts, and the layout tests the state's
// capability flags to decide which rows appear and in what order. A row reads its value from
// settings.slot or an hdk_ getter and passes a click on to an hdk_ operation or, for the thread
// switches, writes the slot itself. No row state is kept here between frames, so a row that
// depends on another has to read the setting after that other row has been drawn.
const char* const kInternalResolutionTooltip =
    "Renders the game at this height, not an upscale.\n"
    "Cost grows with the square of the scale.\n"
    "Match display uses your monitor's full resolution.\n"
    "Applies when the game starts.\n"
    "Auto renders at your monitor's resolution and steps down\n"
    "when the game would miss frames, then back up.\n"
    "Netplay: your view only; other players are unaffected.";
const char* const kSupersamplingTooltip =
    "Internal-resolution SSAA.\n"
    "Offline: full software/GL supersampling.\n"
    "Netplay (OpenGL): present quality via GPU FBO;\n"
    "CPU VRAM authority stays at 1x for snaps/digests.";
const char* const kFrameBlendTooltip =
    "Average each frame with the previous one.\n"
    "Steadies alternate-frame flicker transparency\n"
    "(thrusters, explosions) as a CRT would; costs a\n"
    "little motion ghosting.";
const char* const kFmvNearestTooltip = "Antialiasing is off, so video is presented with hard pixels.";
const char* const kScanlinesTooltip =
    "Darkens the gaps between display lines for a CRT look.\n"
    "Applied at the console's own scanline pitch; cleanest when the\n"
    "window is at least twice the console's line count tall.";
const char* const kVsyncModeTooltip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\n"
    "Off: swap immediately \xE2\x80\x94 lowest display latency, may tear.\n"
    "Adaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n"
    "\n"
    "The runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";
const char* const kVsyncToggleTooltip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\n"
    "Off: swap immediately \xE2\x80\x94 lowest display latency, may tear.\n"
    "\n"
    "The runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";
const char* const kRewindTooltip =
    "Preview earlier moments and continue from one (F8, or Select+R3).\n"
    "Turning rewind off clears the stored history.";
const char* const kRewindBufferTooltip =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\n"
    "Keeping more history uses more memory.\n"
    "Takes effect on the next launch.";
const char* const kRewindIntervalTooltip =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\n"
    "Smaller intervals give finer control when choosing a moment.\n"
    "Takes effect on the next launch.";
const char* const kRenderThreadTooltip =
    "Draws on a separate thread so the game keeps running while a frame renders.\n"
    "Turn off if you see stutter or glitches. Applies at next launch.";
const char* const kPresentThreadTooltip =
    "Shows finished frames from another thread so waiting for the display never stalls drawing.\n"
    "Needs Render thread. Applies at next launch.";
const char* const kSmoothMotionTooltip =
    "Adds extra in-between frames up to your display's refresh rate, made from the camera.\n"
    "Adds up to one frame of delay. Needs Render thread. Applies at next launch.";

// The index is used unchecked, so pass only kSlot constants that hold a number. Text settings such
// as the HD pack folder go through hdk_setting_text instead.
int32_t setting(const LauncherState* state, int slot) { return state->settings.slot[slot]; }

void cycle_window_size(LauncherState* state) { hdk_cycle_window_size(state); }

void window_scale_row(LauncherState* state, const LauncherTheme* theme) {
    // A stored scale below 1 is offered to the combo as 1, and because the result is stored on
    // each frame, a 0 turns into 1 as soon as the row is drawn. The 6 is the length given for
    // hdk_window_scale_items and has to change together with that list.
    int current = setting(state, kSlotWindowScale);
    int scale = hdk_option_combo("Window scale", theme, "##window_scale", hdk_window_scale_items, 6,
                                 current < 1 ? 1 : current);
    // Handed back every frame, picked or not: the setter clamps and is idempotent.
    hdk_set_window_scale(state, scale);
}

void checkbox(LauncherState* state, const LauncherTheme* theme, const char* label, const char* id, int slot,
              void (*toggle)(LauncherState*), const char* tooltip = nullptr) {
    // The row gets the value, not a pointer to it, so a click changes nothing by itself. The
    // toggle operation has to update the slot, or the next frame draws the old tick again.
    if (hdk_option_checkbox_row(label, theme, id, setting(state, slot), tooltip)) toggle(state);
}

// A list combo: one selectable per non-empty item, the item at `current` selected.
template <typename ItemFn, typename PickFn>
void list_combo(LauncherState* state, const LauncherTheme* theme, const char* label, const char* id, int count,
                int current, const char* preview, ItemFn item, PickFn pick, const char* tooltip) {
    // The items are walked twice. This first pass only measures, so that the control is wide
    // enough for its longest entry before the label and the combo are placed.
    float widest = 0.0f;
    for (int i = 0; i < count; ++i) {
        const char* text = item(state, i);
        if (!hdk_text_empty(text)) hdk_measure_label_max(text, &widest);
    }
    float width = hdk_option_control_width(label, theme, widest, true);
    hdk_option_label_tooltip(label, theme, width);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(id, hdk_str_or_empty(preview))) {
        // Empty items are skipped but keep their index, so pick receives the item's own position
        // and not its row in the popup. With items "A", "" and "C", choosing the second visible
        // row calls pick with 2.
        for (int i = 0; i < count; ++i) {
            const char* text = item(state, i);
            if (hdk_text_empty(text)) continue;
            // ImGui derives a widget's identity from its label, so two items with the same text
            // would clash without the index pushed here.
            ImGui::PushID(i);
            if (ImGui::Selectable(text, i == current)) pick(state, i);
            // Gives the selected entry the focus when the popup opens, which also scrolls a long
            // list to it.
            if (i == current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    hdk_imgui_item_tooltip(tooltip, kHdkHoverNormal);
}

void renderer_row(LauncherState* state, const LauncherTheme* theme) {
    list_combo(state, theme, "Renderer", "##renderer", hdk_renderer_count(state), setting(state, kSlotRenderer),
               hdk_renderer_label(state), hdk_renderer_item, hdk_set_renderer, hdk_renderer_label(state));
    // The note is fetched after the combo has run, so a renderer picked in this frame is already
    // stored when the note is asked for.
    const char* note = hdk_renderer_tooltip(state);
    if (!hdk_text_empty(note)) hdk_text_colour(theme, 12, note);
}

void internal_resolution_row(LauncherState* state, const LauncherTheme* theme) {
    list_combo(state, theme, "Internal resolution", "##internal_resolution", hdk_internal_resolution_count(state),
               hdk_internal_resolution_index(state), hdk_internal_resolution_label(state),
               hdk_internal_resolution_item, hdk_set_internal_resolution, kInternalResolutionTooltip);
    const char* note = hdk_internal_resolution_tooltip(state);
    if (!hdk_text_empty(note)) hdk_text_wrapped_colour(theme, 12, note);
}

void fmv_filter_row(LauncherState* state, const LauncherTheme* theme) {
    CycleRow row{"FMV filtering", "fmv_filter", hdk_cycle_fmv_filter, hdk_fmv_filter_label};
    // Without antialiasing the video is shown with hard pixels whatever the filter says.
    if (state->antialiasing_option && setting(state, kSlotAntialiasing) == 0) {
        row.disabled = true;
        row.forced_text = "Nearest";
        row.tooltip = kFmvNearestTooltip;
    }
    hdk_option_cycle_row(state, theme, row);
}

void scanline_rows(LauncherState* state, const LauncherTheme* theme) {
    hdk_option_label("Scanlines", theme, 0.0f);
    // ImGui flips this local copy, not the setting. hdk_toggle_scanlines makes the real change,
    // and the slot is read again below rather than trusting the copy.
    bool on = setting(state, kSlotScanlines) != 0;
    if (ImGui::Checkbox("##scanlines", &on)) hdk_toggle_scanlines(state);
    hdk_imgui_item_tooltip(kScanlinesTooltip, kHdkHoverNormal);
    // Reading the slot after the click makes the strength slider appear or vanish in the same
    // frame as the tick. Anything added below this line is hidden while scanlines are off.
    if (setting(state, kSlotScanlines) == 0) return;
    hdk_option_label("Scanline strength", theme, 0.0f);
    ImGui::PushID("scanline_strength");
    ImGui::SetNextItemWidth(kLauncherMinControlWidth);
    int strength = hdk_scanline_strength(state);
    // The slider edits a local copy and reports true only when the value moved, so the setter is
    // not called on idle frames. The format's doubled percent sign prints one, so 40 reads as
    // "40%".
    if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%")) hdk_set_scanline_strength(state, strength);
    ImGui::PopID();
}

void vsync_mode_row(LauncherState* state, const LauncherTheme* theme) {
    // When the helper reports an override, no control is drawn here, so the user cannot edit a
    // setting that would not be the one in force. vsync_toggle_row begins with the same test.
    if (hdk_option_vsync_overridden(state, theme)) return;
    float width = hdk_vsync_label_width(theme);
    hdk_option_label_tooltip("VSync", theme, width);
    ImGui::SetNextItemWidth(width);
    int current = setting(state, kSlotVsync);
    if (ImGui::BeginCombo("##vsync_mode", hdk_vsync_label(state))) {
        // Entries are matched and stored by item.value, not by position, so hdk_vsync_items may
        // list the modes in an order other than their stored numbers. The bound of 3 has to follow
        // the length of that table.
        for (int i = 0; i < 3; ++i) {
            const OptionItem& item = hdk_vsync_items[i];
            ImGui::PushID(i);
            if (ImGui::Selectable(item.label, item.value == current)) hdk_set_vsync_mode(state, item.value);
            if (item.value == current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    hdk_imgui_item_tooltip(kVsyncModeTooltip, kHdkHoverNormal);
}

void vsync_toggle_row(LauncherState* state, const LauncherTheme* theme) {
    if (hdk_option_vsync_overridden(state, theme)) return;
    // A stored 2 is the one value shown without a tick; 0 and 1 both appear ticked. The checkbox
    // therefore cannot show which of those two modes is set, while vsync_mode_row can.
    if (hdk_option_checkbox_row("VSync", theme, "##vsync", setting(state, kSlotVsync) != 2, kVsyncToggleTooltip))
        hdk_toggle_vsync(state);
}

void rewind_rows(LauncherState* state, const LauncherTheme* theme) {
    checkbox(state, theme, "Rewind", "##rewind_enabled", kSlotRewindOn, hdk_toggle_rewind, kRewindTooltip);
    // The two rows below follow the checkbox as drawn this frame.
    bool off = setting(state, kSlotRewindOn) == 0;
    CycleRow buffer{"Rewind buffer", nullptr, hdk_cycle_rewind_buffer, hdk_rewind_buffer_label, kRewindBufferTooltip};
    // The rows are greyed out rather than left out, so the rows below them do not jump when rewind
    // is switched.
    buffer.disabled = off;
    hdk_option_cycle_row(state, theme, buffer);
    CycleRow interval{"Rewind interval", nullptr, hdk_cycle_rewind_interval, hdk_rewind_interval_label,
                      kRewindIntervalTooltip};
    interval.disabled = off;
    hdk_option_cycle_row(state, theme, interval);
}

// The last component of the pack folder: the text after the last separator that has more
// text behind it, so a folder written with a trailing separator keeps it.
const char* folder_tail(const char* folder) {
    // The result points into the caller's string and lives only as long as it does. "packs/hd/"
    // yields "hd/": the slash after "packs" has text behind it and moves the tail, the final one
    // is followed by the terminator and does not. A text with no separator comes back whole, and
    // so does an empty one.
    const char* tail = folder;
    for (const char* p = folder; *p; ++p)
        if (platform_is_path_separator(*p) && p[1]) tail = p + 1;
    return tail;
}

void hd_textures_full_row(LauncherState* state, const LauncherTheme* theme) {
    bool on = setting(state, kSlotHdTextures) != 0;
    if (ImGui::Checkbox("HD textures", &on)) hdk_toggle_hd_textures(state);
    ImGui::SameLine(0.0f, 14.0f);
    const char* folder = hdk_setting_text(state, kSlotHdPackFolder);
    char shown[kLauncherPathSize];
    // The free width is measured after SameLine, so it is what the checkbox leaves on this line.
    // The name is shortened from its left end to fit, which keeps the end of the folder name
    // readable.
    hdk_ellipsize_left(*folder ? folder_tail(folder) : "(none selected)", ImGui::GetContentRegionAvail().x, shown,
                       sizeof shown);
    // Lowers the plain text to the baseline of the framed checkbox beside it.
    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, 12, shown);
    // The line shows just the last folder, so hovering it gives the full path. Passing the path
    // through "%s" keeps a percent sign in a folder name from being read as a format.
    if (*folder && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", folder);
}

void hd_texture_pack_compact_row(LauncherState* state, const LauncherTheme* theme) {
    bool on = setting(state, kSlotHdTextures) != 0;
    if (ImGui::Checkbox("HD texture pack", &on)) hdk_toggle_hd_textures(state);
    ImGui::SameLine(0.0f, 14.0f);
    hdk_folder_browse_row(state, theme, kSlotHdPackFolder, "Select HD pack folder (contains the pack manifest)",
                          hdk_on_pick_hd_pack_folder(state));
}

void thread_rows(LauncherState* state, const LauncherTheme* theme) {
    hdk_option_label_tooltip("Render thread", theme, kLauncherMinControlWidth);
    bool render = setting(state, kSlotRenderThread) != 0;
    // Stored as exactly 0 or 1, although readers in this function accept any non-zero value as on.
    if (ImGui::Checkbox("##render_thread", &render)) state->settings.slot[kSlotRenderThread] = render ? 1 : 0;
    hdk_imgui_item_tooltip(kRenderThreadTooltip, kHdkHoverNormal);

    // Asked after the render checkbox has written its slot, so that this frame's click is already
    // in the state when availability is worked out.
    bool needs_render_thread = !hdk_present_thread_available(state);
    struct ThreadRow {
        const char* label;
        const char* id;
        int slot;
        const char* tooltip;
    };
    const ThreadRow rows[] = {{"Present thread", "##present_thread", kSlotPresentThread, kPresentThreadTooltip},
                              {"Smooth motion", "##frame_generation", kSlotSmoothMotion, kSmoothMotionTooltip}};
    for (const ThreadRow& row : rows) {
        hdk_option_label_tooltip(row.label, theme, kLauncherMinControlWidth);
        // Disabling blocks the click but does not reset the slot, so the user's choice survives
        // while the render thread is off. The label is drawn before this call and stays at full
        // strength.
        ImGui::BeginDisabled(needs_render_thread);
        bool on = setting(state, row.slot) != 0;
        if (ImGui::Checkbox(row.id, &on)) state->settings.slot[row.slot] = on ? 1 : 0;
        ImGui::EndDisabled();
        // ImGui does not count a disabled item as hovered by default. The flag keeps the tooltip
        // working there, where it explains that the render thread is needed.
        hdk_imgui_item_tooltip(row.tooltip, kHdkHoverNormal, ImGuiHoveredFlags_AllowWhenDisabled);
    }
}

// Scaling filter, else texture filtering (full layout only), else linear filtering.
void filter_rows(LauncherState* state, const LauncherTheme* theme, bool texture_filter_row) {
    // At most one row is drawn, and the first match wins: sharp scaling hides the other two even
    // where their own flags allow them. With no sharp scaling, no texture filter and
    // no_linear_filter set, the row is missing altogether.
    if (state->sharp_scaling_available) {
        hdk_option_cycle_row(state, theme, {"Scaling filter", nullptr, hdk_cycle_scaling_filter, hdk_scaling_filter_label});
    } else if (texture_filter_row && state->texture_filter_option) {
        hdk_option_cycle_row(state, theme,
                             {"Texture filtering", nullptr, hdk_cycle_texture_filter, hdk_texture_filter_label});
    } else if (!state->no_linear_filter) {
        checkbox(state, theme, "Linear filtering", "##filter", kSlotLinearFilter, hdk_toggle_linear_filter);
    }
}

void full_layout(LauncherState* state, const LauncherTheme* theme) {
    if (state->window_size_cycling) {
        hdk_option_cycle_row(state, theme, {"Window size", nullptr, cycle_window_size, hdk_window_size_label});
    } else {
        window_scale_row(state, theme);
    }
    if (state->integer_scaling_available)
        checkbox(state, theme, "Integer scaling", "##intscale", kSlotIntegerScaling, hdk_toggle_integer_scaling);
    if (hdk_has_renderer_choice(state)) renderer_row(state, theme);
    // Internal resolution and supersampling share one place, and the first shuts out the second,
    // so a state that offers both shows only internal resolution.
    if (hdk_has_internal_resolution(state)) {
        internal_resolution_row(state, theme);
    } else if (state->resolution_option) {
        hdk_option_cycle_row(state, theme, {"Supersampling", "supersampling", hdk_cycle_supersampling,
                                            hdk_supersampling_label, kSupersamplingTooltip});
    }
    hdk_option_fullscreen(state, theme);
    if (state->screen_layout_count > 0)
        hdk_option_cycle_row(state, theme, {"Screen layout", "screen_layout", hdk_cycle_screen_layout, hdk_screen_layout_label});
    hdk_option_aspect_ratio(state, theme);
    filter_rows(state, theme, true);
    if (state->frame_blending_available)
        checkbox(state, theme, "Frame blending", "##frame_blend", kSlotFrameBlend, hdk_toggle_frame_blending,
                 kFrameBlendTooltip);
    if (state->antialiasing_option)
        hdk_option_cycle_row(state, theme, {"Antialiasing", "antialiasing", hdk_cycle_antialiasing, hdk_antialiasing_label});
    if (state->fmv_filter_available) fmv_filter_row(state, theme);
    if (state->affine_smoothing_available)
        checkbox(state, theme, "Affine background smoothing", "##affine_filter", kSlotAffineSmoothing,
                 hdk_toggle_affine_smoothing);
    hdk_page_shader(state, theme, 0.0f);
    if (state->screen_model_option)
        hdk_option_cycle_row(state, theme, {"Screen model", nullptr, hdk_cycle_screen_model, hdk_screen_model_label});
    if (state->scanlines_available) scanline_rows(state, theme);
    // Frame interpolation needs a renderer other than the first of the list.
    if (state->frame_interpolation_option && setting(state, kSlotRenderer) != 0) {
        checkbox(state, theme, "Frame interpolation", "##fi", kSlotFrameInterpolation, hdk_toggle_frame_interpolation);
        // The slot is read again after its checkbox, so the target row follows a click at once. It
        // is nested here because it has no meaning while interpolation is off or the first
        // renderer is chosen.
        if (setting(state, kSlotFrameInterpolation) != 0)
            hdk_option_cycle_row(state, theme, {"Presentation target", nullptr, hdk_cycle_presentation_target,
                                                hdk_presentation_target_label});
    }
    if (state->vsync_option_available) vsync_mode_row(state, theme);
    if (state->skip_fmv_option) checkbox(state, theme, "Skip FMVs", "##skipfmv", kSlotSkipFmvs, hdk_toggle_skip_fmvs);
    if (state->rewind_available) rewind_rows(state, theme);
    if (state->run_ahead_available) hdk_option_run_ahead(state, theme);
    if (state->hd_textures_available) hd_textures_full_row(state, theme);
}

void compact_layout(LauncherState* state, const LauncherTheme* theme) {
    window_scale_row(state, theme);
    // The thread switches are drawn in this layout alone. Most other rows here also exist in
    // full_layout, in a different order, so a change to a shared row has to be made in both.
    if (hdk_render_thread_available(state)) thread_rows(state, theme);
    hdk_option_fullscreen(state, theme);
    if (state->screen_layout_count > 0)
        hdk_option_cycle_row(state, theme, {"Screen layout", "screen_layout", hdk_cycle_screen_layout, hdk_screen_layout_label});
    hdk_option_aspect_ratio(state, theme);
    if (state->integer_scaling_available)
        checkbox(state, theme, "Integer scaling", "##intscale", kSlotIntegerScaling, hdk_toggle_integer_scaling);
    filter_rows(state, theme, false);
    if (state->affine_smoothing_available)
        checkbox(state, theme, "Affine background smoothing", "##affine_filter", kSlotAffineSmoothing,
                 hdk_toggle_affine_smoothing);
    if (state->frame_blending_available)
        checkbox(state, theme, "Frame blending", "##frame_blend", kSlotFrameBlend, hdk_toggle_frame_blending,
                 kFrameBlendTooltip);
    if (state->run_ahead_available) hdk_option_run_ahead(state, theme);
    if (state->vsync_option_available) vsync_toggle_row(state, theme);
    hdk_page_shader(state, theme, 0.0f);
    if (state->hd_textures_available) hd_texture_pack_compact_row(state, theme);
}

}  // namespace

// A null state counts as offering nothing. Each flag tested here belongs to a row that only
// full_layout draws, so a new row added to that layout alone needs its flag in this list, or
// states offering nothing else would never show it. Rows present in both layouts, such as integer
// scaling or run-ahead, are left out on purpose of the test: they must not switch the layout.
bool hdk_display_options_present(const LauncherState* s) {
    return s && (s->window_size_cycling || hdk_has_renderer_choice(s) || s->resolution_option || s->antialiasing_option ||
                 s->texture_filter_option || s->screen_model_option || s->scanlines_available ||
                 s->fmv_filter_available || s->frame_interpolation_option || s->skip_fmv_option || s->rewind_available);
}

void hdk_page_display(LauncherState* state, const LauncherTheme* theme) {
    // Without a state there is nothing to read, so not even the heading is drawn. A missing theme
    // is replaced here once, and the row functions above rely on that.
    if (!state) return;
    if (!theme) theme = hdk_default_theme();
    hdk_section_heading("DISPLAY");
    if (hdk_display_options_present(state))
        full_layout(state, theme);
    else
        compact_layout(state, theme);
}
