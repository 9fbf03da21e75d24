// Small wrappers over the immediate-mode UI: child windows that fit their contents,
// hover tooltips, separator text and the shell's open state.
#include "launcher/imgui_compat.h"

#include <imgui_internal.h>

namespace {

// Open fit children, innermost last: the key their height is kept under in the parent.
constexpr int kFitDepth = 16;
ImGuiID g_fit_keys[kFitDepth];
int g_fit_depth = 0;

// The item hovered longest, counted in frame time so a slow frame counts as what it showed.
ImGuiID g_hover_item = 0;
int g_hover_frame = -1;
float g_hover_seconds = 0.0f;

HdkShellOpenFn g_shell_open = nullptr;

ImGuiID fit_key(const char* id) { return ImHashStr("##fit_height", 0, ImGui::GetID(id)); }

}  // namespace

bool hdk_imgui_begin_child_fit(const char* id, float width, bool border, ImGuiWindowFlags flags) {
    ImGuiID key = fit_key(id);
    float height = ImGui::GetStateStorage()->GetFloat(key, 0.0f);
    // A height of 0 would mean "fill"; the first frame is laid out at 1 pixel and measured.
    if (height < 1.0f) height = 1.0f;
    if (g_fit_depth < kFitDepth) g_fit_keys[g_fit_depth] = key;
    ++g_fit_depth;
    return ImGui::BeginChild(id, ImVec2(width, height), border,
                             flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void hdk_imgui_end_child_fit() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A child scrolled out of view laid nothing out: keep the height it had.
    bool measured = !window->SkipItems;
    float height = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y + window->WindowPadding.y * 2.0f;
    ImGui::EndChild();
    if (g_fit_depth <= 0) return;
    --g_fit_depth;
    if (measured && g_fit_depth < kFitDepth) ImGui::GetStateStorage()->SetFloat(g_fit_keys[g_fit_depth], height);
}

bool hdk_imgui_item_hovered(HdkHoverDelay delay, ImGuiHoveredFlags flags) {
    if (!ImGui::IsItemHovered(flags)) return false;
    if (delay == kHdkHoverNone) return true;
    ImGuiContext& g = *GImGui;
    // Texts have no id of their own; their place on screen tells them apart.
    ImGuiID item = g.LastItemData.ID;
    if (item == 0) item = ImHashData(&g.LastItemData.Rect, sizeof g.LastItemData.Rect, g.CurrentWindow->ID);
    int frame = g.FrameCount;
    if (item != g_hover_item || g_hover_frame < frame - 1) {
        g_hover_item = item;
        g_hover_seconds = 0.0f;
    } else if (g_hover_frame != frame) {
        g_hover_seconds += g.IO.DeltaTime;
    }
    g_hover_frame = frame;
    return g_hover_seconds >= kHdkHoverNormalSeconds;
}

void hdk_imgui_item_tooltip(const char* text, HdkHoverDelay delay, ImGuiHoveredFlags flags) {
    if (text && *text && hdk_imgui_item_hovered(delay, flags)) ImGui::SetTooltip("%s", text);
}

void hdk_imgui_separator_text(const char* label) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float pad_x = 20.0f, pad_y = 3.0f, thickness = 3.0f;
    const char* end = ImGui::FindRenderedTextEnd(label);
    ImVec2 text_size = ImGui::CalcTextSize(label, end, false);
    ImVec2 pos = window->DC.CursorPos;
    float right = window->WorkRect.Max.x;
    ImRect bb(pos, ImVec2(right, pos.y + text_size.y + pad_y * 2.0f));
    ImGui::ItemSize(ImVec2(0.0f, bb.GetHeight()), style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, 0)) return;
    ImVec2 text_pos(pos.x + pad_x, pos.y + pad_y);
    float rule_y = ImFloor(pos.y + bb.GetHeight() * 0.5f);
    ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
    float gap = style.ItemSpacing.x;
    if (text_pos.x - gap > pos.x)
        window->DrawList->AddLine(ImVec2(pos.x, rule_y), ImVec2(text_pos.x - gap, rule_y), colour, thickness);
    if (text_pos.x + text_size.x + gap < right)
        window->DrawList->AddLine(ImVec2(text_pos.x + text_size.x + gap, rule_y), ImVec2(right, rule_y), colour,
                                  thickness);
    ImGui::RenderText(text_pos, label, end, false);
}

void hdk_imgui_set_shell_open(HdkShellOpenFn fn) { g_shell_open = fn; }
HdkShellOpenFn hdk_imgui_shell_open() { return g_shell_open; }
