// The display page and its option widgets in headless frames: control widths, compact and
// full layouts, dependent rows, clicks reaching the options, mod overrides and tooltips.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "launcher/launcher_state.h"
#include "launcher/option_widgets.h"
#include "launcher/options.h"
#include "launcher/page_display.h"
#include "launcher/page_shell.h"
#include "mods/launcher_provider.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/ui_harness.h"

namespace {

// The part of the card's window name that the harness looks for; most lookups below start from it.
constexpr const char* kCard = "/disp_";

const LauncherTheme* theme() { return hdk_default_theme(); }

// The display section as the shell draws it: the "disp" card in a region of the given width.
UiHarness::Draw display_card(LauncherState* state, float width = 900.0f) {
    // State pointer and width are copied into the function, so the state must outlive it and its
    // changes show in the next frame.
    return [state, width] {
        ImGui::BeginChild("area", ImVec2(width, 860.0f), false);
        hdk_section_video_draw(state, theme());
        ImGui::EndChild();
    };
}

// Opens a combo of the card and picks the item with the given label.
void pick(UiHarness& ui, const char* combo, std::initializer_list<IdPart> item, const UiHarness::Draw& draw,
          const char* window = kCard) {
    // The first click opens the popup and the second one lands in "##Combo_00", the name ImGui
    // gives a first-level combo popup. An item may be given as its index and label, because both
    // go into its id.
    ui.click(ui.id(window, {combo}), draw);
    ui.click(ui.id("##Combo_00", item), draw);
}

// The row labels of the page in the order the log shows them.
std::vector<std::string> rows_in_order(const std::string& log, const std::vector<std::string>& labels) {
    // Each label is looked up at its first occurrence and paired with that position, so sorting
    // the pairs gives the drawing order. Labels that are not found are left out, which lets one
    // comparison check both missing rows and order. The search is by substring: a label contained
    // in an earlier text would be found there.
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string& label : labels) {
        size_t at = log.find(label);
        if (at != std::string::npos) found.push_back({at, label});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// A provider whose one enabled feature forces VSync off.
int one_feature(void*) { return 1; }
// Fills just these three fields and leaves the others as the caller passed them. The name matters,
// as the page repeats it in the note about the mod.
int timing_feature(void*, int, ProviderFeatureInfo* info) {
    std::strcpy(info->feature_name, "Fixed Timing");
    info->enabled = 1;
    info->forces_vsync_off = 1;
    return 1;
}
const LauncherProvider* vsync_blocking_provider() {
    // Static, because the state keeps just the pointer to the table. Callbacks that are not set
    // here stay null.
    static LauncherProvider table{};
    table.feature_count = one_feature;
    table.feature_get = timing_feature;
    return &table;
}

// Every option the full layout knows, offered.
void offer_everything(LauncherState* s) {
    // The label arrays are static since the state stores pointers to them and is drawn long after
    // this function returns.
    static const char* const kRenderers[] = {"Software", "OpenGL", ""};
    static const char* const kLayouts[] = {"Stacked", "Side by side"};
    s->window_size_cycling = 1;
    s->integer_scaling_available = 1;
    s->renderer_option = 1;
    s->renderer_labels = kRenderers;
    // The count includes the third renderer, whose label is empty.
    s->renderer_count = 3;
    s->resolution_option = 1;
    s->screen_layout_labels = kLayouts;
    s->screen_layout_count = 2;
    s->aspect_mask = 2;
    s->sharp_scaling_available = 1;
    s->frame_blending_available = 1;
    s->antialiasing_option = 1;
    s->fmv_filter_available = 1;
    s->affine_smoothing_available = 1;
    s->screen_model_option = 1;
    s->scanlines_available = 1;
    s->frame_interpolation_option = 1;
    s->vsync_option_available = 1;
    s->skip_fmv_option = 1;
    s->rewind_available = 1;
    s->run_ahead_available = 1;
    s->hd_textures_available = 1;
    // Some rows appear only when another setting allows it. A renderer other than 0 with
    // interpolation on brings the presentation target, and scanlines switched on bring their
    // strength, so the full list of rows needs these values too.
    s->settings.slot[kSlotRenderer] = 1;
    s->settings.slot[kSlotFrameInterpolation] = 1;
    s->settings.slot[kSlotScanlines] = 1;
    s->settings.slot[kSlotScanlineStrength] = 35;
    s->settings.slot[kSlotVsync] = 1;
}

}  // namespace

// Works out the expected width separately from the function under test, using the live style and
// font, so the test holds for other font sizes.
TEST(OptionWidgets, ControlWidthRule) {
    UiHarness ui;
    const LauncherTheme* t = theme();
    struct Case {
        float region;
        float content;
        bool arrow;
        const char* why;
    };
    const Case cases[] = {
        {900.0f, 40.0f, false, "short content: the least width"},
        {900.0f, 200.0f, true, "content, padding and arrow"},
        {330.0f, 200.0f, true, "a tight row shrinks toward the least width"},
        {200.0f, 200.0f, true, "a very narrow row keeps the least width"},
    };
    for (const Case& c : cases) {
        float got = 0.0f, expected = 0.0f;
        // Text size, frame height and available width are valid only inside a frame with the
        // region open. The results are carried out by reference and checked afterwards.
        ui.frame([&] {
            ImGui::BeginChild("area", ImVec2(c.region, 100.0f), false);
            float padding = ImGui::GetStyle().FramePadding.x;
            float arrow = c.arrow ? ImGui::GetFrameHeight() : 0.0f;
            float label = ImGui::CalcTextSize("Fullscreen").x;
            // The width the control would like: its content, the padding on both sides and the
            // arrow, but at least 150. Content of 40 without an arrow gives 150 unless the padding
            // is above 55 a side.
            float wanted = std::max(150.0f, 2 * padding + c.content + arrow);
            float room = c.region - label - t->label_gap;
            // The wanted width is used if it fits beside the label; otherwise the control takes
            // what is left, and it stops shrinking at 150. In the region of 200 the label and gap
            // need to take just 50 for that limit to apply.
            expected = wanted <= room ? wanted : room > 150.0f ? room : 150.0f;
            got = hdk_option_control_width("Fullscreen", t, c.content, c.arrow);
            ImGui::EndChild();
        });
        EXPECT_FLOAT_EQ(got, expected) << c.why;
        EXPECT_GE(got, 150.0f) << c.why;
    }
}

// In a very narrow region the control keeps 150 and stays right of its whole label.
TEST(OptionWidgets, NarrowRowsKeepTheLabelAndTheLeastWidth) {
    StateBox state("snes");
    UiHarness ui;
    // A region of 180 leaves 30 for label and gap beside a control of 150, so the row has to run
    // past the region's edge.
    auto draw = display_card(state.get(), 180.0f);
    ui.settle(draw);
    ImRect combo = ui.rect(ui.id(kCard, {"##fullscreen"}), kCard, draw);
    float label_end = 0.0f;
    ui.frame([&] {
        draw();
        // Read inside the frame, after the card is drawn: the cursor start is the left edge of the
        // labels, and adding the text width gives the end of this one.
        label_end = ui.window(kCard)->DC.CursorStartPos.x + ImGui::CalcTextSize("Fullscreen").x;
    });
    EXPECT_FLOAT_EQ(combo.GetWidth(), 150.0f);
    // The small allowance covers rounding in the subtraction of screen positions.
    EXPECT_GE(combo.Min.x - label_end, theme()->label_gap - 0.01f);
}

TEST(OptionWidgets, LabelledCombosShowTheirValueAndHandPicksBack) {
    StateBox state("snes");
    UiHarness ui;
    auto draw = display_card(state.get());
    // A fullscreen value beyond the ordinary choices and a scale of 0 show two different
    // treatments: the first is displayed and kept, the second is corrected by drawing alone.
    state->settings.slot[kSlotFullscreen] = 7;
    state->settings.slot[kSlotWindowScale] = 0;
    std::string log = ui.settle(draw);
    EXPECT_EQ(log_line_with(log, "Window scale"), "Window scale { 1x }") << log;
    EXPECT_EQ(state->settings.slot[kSlotWindowScale], 1) << "scale 0 is handed back as 1";
    EXPECT_EQ(log_line_with(log, "Fullscreen"), "Fullscreen { Exclusive }") << "the mode's own label";
    EXPECT_EQ(state->settings.slot[kSlotFullscreen], 7) << "nothing changes until the player picks";
    pick(ui, "##fullscreen", {1, "Borderless"}, draw);
    EXPECT_EQ(state->settings.slot[kSlotFullscreen], 1);
    // The item's index is one less than the scale it stores: index 3 is "4x" and writes 4. For
    // fullscreen, index 1 writes 1.
    pick(ui, "##window_scale", {3, "4x"}, draw);
    EXPECT_EQ(state->settings.slot[kSlotWindowScale], 4);
    EXPECT_EQ(log_line_with(ui.frame(draw), "Window scale"), "Window scale { 4x }");

    // A value outside the table shows no preview and comes back unchanged.
    static const OptionItem kItems[] = {{10, "Ten"}, {20, ""}, {30, "Thirty"}};
    int result = 0;
    // The current value is passed as a constant 25, which lies between the table's values and
    // matches none of them.
    auto combo = [&] { result = hdk_option_combo("Count", theme(), "##count", kItems, 3, 25); };
    log = ui.settle(combo);
    EXPECT_EQ(log_line_with(log, "Count"), "Count") << log;
    EXPECT_EQ(result, 25);
    // A widget drawn outside a card belongs to the harness's "Host" window, so its id is looked up
    // there.
    ui.click(ui.id("Host", {"##count"}), combo);
    ui.click(ui.id("##Combo_00", {2, "Thirty"}), combo);
    EXPECT_EQ(result, 25) << "the pick is the frame's result only";
    int picked = 0;
    // The combo returns the picked value in a single frame and 25 again in the next, as the
    // argument does not change. This version keeps a result that differs from 25, so the 30 is
    // still there after the click's last frame.
    auto once = [&] {
        result = hdk_option_combo("Count", theme(), "##count", kItems, 3, 25);
        if (result != 25) picked = result;
    };
    ui.click(ui.id("Host", {"##count"}), once);
    ui.click(ui.id("##Combo_00", {2, "Thirty"}), once);
    EXPECT_EQ(picked, 30);
}

TEST(DisplayPage, CompactLayoutOfAStateThatOffersNothingOptional) {
    StateBox state("snes");
    UiHarness ui;
    auto draw = display_card(state.get());
    std::string log = ui.settle(draw);
    EXPECT_FALSE(hdk_display_options_present(state.get()));
    // The list asks for more labels than the page should show. Those that are absent drop out, so
    // the short expected list also proves that no optional row was drawn.
    EXPECT_EQ(rows_in_order(log, {"DISPLAY", "Window scale", "Fullscreen", "Linear filtering", "Aspect ratio", "Shader",
                                  "HD texture pack", "Renderer", "VSync", "Rewind", "Run-ahead"}),
              (std::vector<std::string>{"DISPLAY", "Window scale", "Fullscreen", "Linear filtering"}))
        << log;
    // The aspect, shader and HD rows join when available.
    state->aspect_mask = 2;
    state->custom_shader_available = 1;
    state->hd_textures_available = 1;
    // Takes the linear filter row away while the three others are added. The texture row keeps its
    // compact wording, so none of these flags moves the page to the full layout.
    state->no_linear_filter = 1;
    log = ui.settle(draw);
    EXPECT_EQ(rows_in_order(log, {"DISPLAY", "Window scale", "Fullscreen", "Linear filtering", "Aspect ratio", "Shader",
                                  "HD texture pack"}),
              (std::vector<std::string>{"DISPLAY", "Window scale", "Fullscreen", "Aspect ratio", "Shader",
                                        "HD texture pack"}))
        << log;
    // Checkbox, folder and button share one line, and an empty folder reads "(not set)".
    EXPECT_EQ(log_line_with(log, "HD texture pack"), "[ ] HD texture pack (not set) [ Browse ]");
}

TEST(DisplayPage, FullLayoutRowsInOrder) {
    StateBox state("snes");
    offer_everything(state.get());
    UiHarness ui;
    auto draw = display_card(state.get(), 1100.0f);
    std::string log = ui.settle(draw);
    ASSERT_TRUE(hdk_display_options_present(state.get()));
    // Written in drawing order, since the comparison uses the list itself as the expected result:
    // a missing row shortens the result and a moved one changes its order.
    const std::vector<std::string> order = {"Window size", "Integer scaling", "Renderer", "Supersampling", "Fullscreen",
                                            "Screen layout", "Aspect ratio", "Scaling filter", "Frame blending",
                                            "Antialiasing", "FMV filtering", "Affine background smoothing",
                                            "Screen model", "Scanlines", "Scanline strength", "Frame interpolation",
                                            "Presentation target", "VSync", "Skip FMVs", "Rewind buffer",
                                            "Rewind interval", "Run-ahead", "HD textures"};
    EXPECT_EQ(rows_in_order(log, order), order) << log;
    EXPECT_FALSE(has_text(log, "Window scale")) << "a window-size cycle replaces the scale";
    EXPECT_FALSE(has_text(log, "Linear filtering")) << "the scaling filter comes first";
    EXPECT_FALSE(has_text(log, "Render thread")) << "the compact layout's rows";
    EXPECT_EQ(log_line_with(log, "Scanline strength"), "Scanline strength { 35% }");
}

TEST(DisplayPage, RowsThatDependOnOtherSettings) {
    StateBox state("snes");
    offer_everything(state.get());
    UiHarness ui;
    auto draw = display_card(state.get(), 1100.0f);

    // Interpolation is still switched on in its slot here, so both rows disappear because of the
    // renderer alone.
    state->settings.slot[kSlotRenderer] = 0;
    std::string log = ui.settle(draw);
    EXPECT_FALSE(has_text(log, "Frame interpolation")) << "never with the first renderer";
    EXPECT_FALSE(has_text(log, "Presentation target"));
    state->settings.slot[kSlotRenderer] = 1;
    // With a suitable renderer the switch itself is shown even when it is off; just the row below
    // it goes.
    state->settings.slot[kSlotFrameInterpolation] = 0;
    log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "Frame interpolation"));
    EXPECT_FALSE(has_text(log, "Presentation target"));

    state->settings.slot[kSlotScanlines] = 0;
    EXPECT_FALSE(has_text(ui.settle(draw), "Scanline strength"));
    ui.click(ui.id(kCard, {"##scanlines"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotScanlines], 1);
    EXPECT_TRUE(has_text(ui.frame(draw), "Scanline strength"));

    // With antialiasing offered and off, FMV filtering reads "Nearest" and cannot be clicked.
    state->settings.slot[kSlotAntialiasing] = 0;
    // The slot holds 2 although the button reads "Nearest". The override affects the display and
    // not the setting, and the refused click must leave the 2 alone.
    state->settings.slot[kSlotFmvFilter] = 2;
    log = ui.settle(draw);
    EXPECT_EQ(log_line_with(log, "FMV filtering"), "FMV filtering [ Nearest ]") << log;
    ui.mouse_click(ui.id(kCard, {"fmv_filter", "Nearest"}), kCard, draw);
    EXPECT_EQ(state->settings.slot[kSlotFmvFilter], 2);
    state->antialiasing_option = 0;
    log = ui.settle(draw);
    // Taken from the label function because the button's text follows the setting, and that text
    // is also part of the button's id.
    std::string shown = hdk_fmv_filter_label(state.get());
    EXPECT_EQ(log_line_with(log, "FMV filtering"), "FMV filtering [ " + shown + " ]");
    ui.mouse_click(ui.id(kCard, {"fmv_filter", shown.c_str()}), kCard, draw);
    EXPECT_NE(state->settings.slot[kSlotFmvFilter], 2) << "without antialiasing offered the button works";

    // The rewind rows follow the checkbox as drawn in the same frame.
    state->settings.slot[kSlotRewindOn] = 0;
    ui.settle(draw);
    // The starting depth is remembered rather than assumed, so both checks hold for whatever
    // default the state has.
    int depth = state->settings.slot[kSlotRewindDepth];
    ui.mouse_click(ui.id(kCard, {hdk_rewind_buffer_label(state.get())}), kCard, draw);
    EXPECT_EQ(state->settings.slot[kSlotRewindDepth], depth) << "disabled while rewind is off";
    ui.click(ui.id(kCard, {"##rewind_enabled"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotRewindOn], 1);
    // The same button as before, now with rewind on. Its id is its label, so it is looked up by
    // the current text.
    ui.mouse_click(ui.id(kCard, {hdk_rewind_buffer_label(state.get())}), kCard, draw);
    EXPECT_NE(state->settings.slot[kSlotRewindDepth], depth) << "the same click works once rewind is on";
}

TEST(DisplayPage, ClicksReachTheOptionOperations) {
    StateBox state("snes");
    offer_everything(state.get());
    UiHarness ui;
    auto draw = display_card(state.get(), 1100.0f);
    ui.settle(draw);
    pick(ui, "##renderer", {0, "Software"}, draw);
    EXPECT_EQ(state->settings.slot[kSlotRenderer], 0);
    ui.settle(draw);
    // Back to the second renderer, because the loop below clicks the frame interpolation switch,
    // which is not drawn with the first one.
    pick(ui, "##renderer", {1, "OpenGL"}, draw);
    EXPECT_EQ(state->settings.slot[kSlotRenderer], 1);
    pick(ui, "##vsync_mode", {2, "Adaptive"}, draw);
    // The slot holds a mode number and not the item's index: "Adaptive" is item 2 and stores 3.
    // For run-ahead the two are equal.
    EXPECT_EQ(state->settings.slot[kSlotVsync], 3);
    pick(ui, "##run_ahead", {2, "2 frames"}, draw);
    EXPECT_EQ(state->settings.slot[kSlotRunAhead], 2);
    for (const char* id : {"##intscale", "##frame_blend", "##affine_filter", "##skipfmv", "##fi", "HD textures"}) {
        // Pairs each widget id with the slot it should change. The last branch catches whatever is
        // left, so an id added to the list needs its own branch or it is checked against the HD
        // texture slot.
        int slot = std::string(id) == "##intscale"       ? kSlotIntegerScaling
                   : std::string(id) == "##frame_blend"  ? kSlotFrameBlend
                   : std::string(id) == "##affine_filter" ? kSlotAffineSmoothing
                   : std::string(id) == "##skipfmv"      ? kSlotSkipFmvs
                   : std::string(id) == "##fi"           ? kSlotFrameInterpolation
                                                          : kSlotHdTextures;
        int before = state->settings.slot[slot];
        ui.click(ui.id(kCard, {id}), draw);
        // A change of value is enough here, so the test does not depend on each option's default.
        EXPECT_NE(state->settings.slot[slot], before) << id;
    }
    // Copied before the click, since the label is both part of the button's id and the thing the
    // click changes.
    std::string aspect = hdk_aspect_label(state.get());
    ui.click(ui.id(kCard, {"aspect_ratio", aspect.c_str()}), draw);
    EXPECT_NE(hdk_aspect_label(state.get()), aspect);
}

TEST(DisplayPage, HdPackFolderTexts) {
    StateBox state("snes");
    state->hd_textures_available = 1;
    UiHarness ui;
    auto draw = display_card(state.get());
    struct Case {
        const char* folder;
        bool full;
        const char* shown;
    };
    // The full layout shows the last part of the path, with either kind of slash as separator and
    // a closing slash kept: "/packs/hd/" becomes "hd/". The compact layout shows the path whole.
    // The words for an empty folder differ too.
    const Case cases[] = {
        {"", true, "(none selected)"},        {"/packs/hd/", true, "hd/"},        {"C:\\packs\\sharp", true, "sharp"},
        {"", false, "(not set)"},             {"/packs/hd/", false, "/packs/hd/"},
    };
    for (const Case& c : cases) {
        // Window size cycling is one of the options that brings the full layout, so this flag
        // alone switches between the two on the same state.
        state->window_size_cycling = c.full ? 1 : 0;
        hdk_copy_text(hdk_setting_text(state.get(), kSlotHdPackFolder), kLauncherPathSize, c.folder);
        std::string log = ui.settle(draw);
        std::string line = log_line_with(log, c.full ? "HD textures" : "HD texture pack");
        EXPECT_TRUE(has_text(line, std::string(c.shown))) << c.folder << ": " << line;
    }
}

// An enabled mod that forces VSync off replaces the control in both layouts.
TEST(DisplayPage, VsyncOverriddenByAMod) {
    UiHarness ui;
    for (bool full : {true, false}) {
        StateBox state("snes");
        state->vsync_option_available = 1;
        // Rewind is what selects the full layout here; the VSync option is offered in both passes
        // and does not do so by itself.
        state->rewind_available = full ? 1 : 0;
        state->launcher_provider = vsync_blocking_provider();
        auto draw = display_card(state.get());
        std::string log = ui.settle(draw);
        EXPECT_EQ(log_line_with(log, "VSync"), "VSync { Off }") << log;
        EXPECT_TRUE(has_text(log, "Off while this mod is on: Fixed Timing"));
        // The overridden control has an id of its own, so the usual VSync widgets cannot be what
        // is clicked.
        ui.mouse_click(ui.id(kCard, {"##vsync_overridden"}), kCard, draw);
        EXPECT_EQ(ui.window("##Combo_00"), nullptr) << "the disabled combo never opens";
        EXPECT_FALSE(has_text(ui.frame(draw), "##vsync"));
        // Removing the provider must bring back the normal control without any other change to the
        // state.
        state->launcher_provider = nullptr;
        log = ui.settle(draw);
        EXPECT_FALSE(has_text(log, "Off while this mod is on"));
        // The full layout offers a combo of modes and the compact one a checkbox, under different
        // ids.
        ui.click(ui.id(kCard, {full ? "##vsync_mode" : "##vsync"}), draw);
        if (!full) {
            // The checkbox writes 2 for this click, so the slot is more than an on/off flag.
            EXPECT_EQ(state->settings.slot[kSlotVsync], 2) << "the compact checkbox toggles VSync";
        }
    }
}

TEST(DisplayPage, ThreadSwitchesWriteTheirSettings) {
    StateBox state("snes");
    state->threads_available = 1;
    // The thread rows belong to the second renderer, so it has to be chosen before they can
    // appear.
    state->settings.slot[kSlotRenderer] = 1;
    UiHarness ui;
    auto draw = display_card(state.get());
    std::string log = ui.settle(draw);
    EXPECT_EQ(rows_in_order(log, {"Window scale", "Render thread", "Present thread", "Smooth motion", "Fullscreen"}),
              (std::vector<std::string>{"Window scale", "Render thread", "Present thread", "Smooth motion", "Fullscreen"}));
    // Clicked first while the render thread is off: the row is visible but must not react. The
    // same click is repeated after the render thread is switched on.
    ui.mouse_click(ui.id(kCard, {"##present_thread"}), kCard, draw);
    EXPECT_EQ(state->settings.slot[kSlotPresentThread], 0) << "needs the render thread";
    ui.click(ui.id(kCard, {"##render_thread"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotRenderThread], 1);
    ui.mouse_click(ui.id(kCard, {"##present_thread"}), kCard, draw);
    // The row labelled "Smooth motion" has the id "##frame_generation" and writes the smooth
    // motion slot.
    ui.mouse_click(ui.id(kCard, {"##frame_generation"}), kCard, draw);
    EXPECT_EQ(state->settings.slot[kSlotPresentThread], 1);
    EXPECT_EQ(state->settings.slot[kSlotSmoothMotion], 1);
    state->settings.slot[kSlotRenderer] = 0;
    EXPECT_FALSE(has_text(ui.settle(draw), "Render thread")) << "only for the renderer that has the threads";
}

TEST(DisplayPage, AspectRowLabelMarkerAndTooltip) {
    static const char* const kAspects[] = {"4:3", "16:9 stretched"};
    StateBox state("snes");
    UiHarness ui;
    auto draw = display_card(state.get());
    EXPECT_FALSE(has_text(ui.settle(draw), "Aspect ratio")) << "no list and no mask: no row";
    // A list of labels is enough for the row to appear; the aspect mask stays unset. The array is
    // static because the state keeps the pointer.
    state->aspect_labels = kAspects;
    state->aspect_count = 2;
    state->aspect_row_experimental = 1;
    state->aspect_row_tooltip = "Wider than the console drew it.";
    std::string log = ui.settle(draw);
    EXPECT_EQ(log_line_with(log, "Aspect ratio"), "Aspect ratio [ 4:3 ] EXPERIMENTAL") << log;
    // Replaces the row's label only; the button keeps its text.
    state->aspect_row_label = "Picture shape";
    EXPECT_TRUE(has_text(ui.settle(draw), "Picture shape [ 4:3 ]"));
    // The tooltip belongs to the marker and waits for the normal hover delay.
    ImGuiID button = ui.id(kCard, {"aspect_ratio", "4:3"});
    EXPECT_FALSE(has_text(ui.hover(button, kCard, 0.1f, draw), "Wider than"));
    ui.mouse_away();
    // The id contains the text "4:3", so it is good for this one click: afterwards the button
    // carries the second label.
    ui.click(button, draw);
    EXPECT_EQ(std::string(hdk_aspect_label(state.get())), "16:9 stretched");
}

// Built-in label tooltips show at once; the row tooltips wait for the normal delay.
TEST(DisplayPage, TooltipDelays) {
    StateBox state("snes");
    offer_everything(state.get());
    UiHarness ui;
    auto draw = display_card(state.get(), 1100.0f);
    ui.settle(draw);
    ImGuiID run_ahead = ui.id(kCard, {"##run_ahead"});
    // The same widget is hovered for 0.2 and then 0.6 seconds, on either side of ImGui's normal
    // tooltip delay.
    EXPECT_FALSE(has_text(ui.hover(run_ahead, kCard, 0.2f, draw), "Emulate ahead"));
    // Moving away and drawing a frame ends the hover, so the next wait starts from zero instead of
    // adding to this one.
    ui.mouse_away();
    ui.frame(draw);
    EXPECT_TRUE(has_text(ui.hover(run_ahead, kCard, 0.6f, draw), "Emulate ahead and show a frame from the future"));
    ui.mouse_away();
    ui.frame(draw);
    std::string log = ui.hover(ui.id(kCard, {"##renderer"}), kCard, 0.6f, draw);
    // Cuts out the last line of the log, where the tooltip is expected. The log ends in a line
    // break, so the search for the previous one starts a character before it: in "a\nOpenGL\n" it
    // finds position 1 and the text from 2 is compared.
    EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), "OpenGL\n") << "the combo's tooltip names the renderer";
    // The label's own tooltip shows at once.
    ImRect combo = ui.rect(ui.id(kCard, {"##renderer"}), kCard, draw);
    // The pointer is placed by hand, 4 pixels into the label at the combo's height, because the
    // hover helper aims at a widget. A single frame follows, so a tooltip that waited would fail
    // the check.
    ImGui::GetIO().MousePos = ImVec2(ui.window(kCard)->DC.CursorStartPos.x + 4.0f, combo.GetCenter().y);
    EXPECT_TRUE(has_text(ui.frame(draw), "Choose the graphics backend. OpenGL is needed for external texture replacements."));
}

// The rewind-interval tooltip names every interval the button steps through.
TEST(DisplayPage, RewindIntervalTooltipListsTheCycle) {
    StateBox state("snes");
    offer_everything(state.get());
    state->settings.slot[kSlotRewindOn] = 1;
    std::set<std::string> cycle;
    // Sixteen steps collect the values by pressing on; the set drops repeats, so a cycle of up to
    // sixteen values is covered from whatever value it starts at.
    for (int i = 0; i < 16; ++i) {
        hdk_cycle_rewind_interval(state.get());
        cycle.insert(std::to_string(state->settings.slot[kSlotRewindInterval]));
    }
    UiHarness ui;
    auto draw = display_card(state.get(), 1100.0f);
    ui.settle(draw);
    // Uses the label the stepping ended on, since the button is found by its current text.
    std::string tip = ui.hover(ui.id(kCard, {hdk_rewind_interval_label(state.get())}), kCard, 0.6f, draw);
    size_t open = tip.find("Frames between rewind snapshots (");
    ASSERT_NE(open, std::string::npos) << tip;
    // Moves from the start of the sentence to just after its opening bracket; the text up to the
    // closing bracket is the list.
    open = tip.find('(', open) + 1;
    std::string list = tip.substr(open, tip.find(')', open) - open);
    std::set<std::string> named;
    // Splits the list at " / ". For "1 / 2" the separator is at 1, so "1" is taken and the search
    // goes on at 4; no separator follows, so the rest, "2", is taken and the loop ends.
    for (size_t at = 0; at <= list.size();) {
        size_t slash = list.find(" / ", at);
        named.insert(list.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) break;
        at = slash + 3;
    }
    // Comparing whole sets catches both an interval the tooltip leaves out and one the button does
    // not reach. The values are compared as text, so the tooltip must write them as plain numbers.
    EXPECT_EQ(named, cycle) << list;
}
