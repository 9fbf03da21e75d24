// The few Dear ImGui facilities the launcher pages use that the packaged ImGui 1.86 lacks, each
// in the nearest form 1.86 can give. Everything else the pages call is plain 1.86.
//
//   later ImGui                              here
//   BeginChild(.., ImGuiChildFlags_AutoResizeY)   hdk_imgui_begin_child_fit / hdk_imgui_end_child_fit:
//                                                 the height the content took on the previous
//                                                 frame (the first frame is measured at 1 pixel)
//   IsItemHovered(ImGuiHoveredFlags_DelayNormal)  hdk_imgui_item_hovered(kHdkHoverNormal): the item
//                                                 hovered for 0.40 s of frame time (io.DeltaTime)
//   SeparatorText(label)                          hdk_imgui_separator_text: a short rule, the label
//                                                 and a rule to the right edge
//   platform IO's Platform_OpenInShellFn          hdk_imgui_set_shell_open / hdk_imgui_shell_open:
//                                                 a hook the embedding launcher installs (none
//                                                 by default)
//   IsKeyPressed(ImGuiKey_Escape) (named keys)    hdk_imgui_key_pressed: the key's io.KeyMap index
#pragma once

#include <imgui.h>

// ---- Children that fit their content ---------------------------------------------------
// `width` as BeginChild's (0: the available width). The child never scrolls: it is as tall as
// what it holds. Always pair with hdk_imgui_end_child_fit, whatever the begin returned.
bool hdk_imgui_begin_child_fit(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void hdk_imgui_end_child_fit();

// ---- Hover delays ------------------------------------------------------------------------
enum HdkHoverDelay { kHdkHoverNone = 0, kHdkHoverNormal = 1 };
constexpr float kHdkHoverNormalSeconds = 0.40f;
// The last item is hovered (with `flags`) and, for the normal delay, has been for that long.
bool hdk_imgui_item_hovered(HdkHoverDelay delay, ImGuiHoveredFlags flags = 0);
// A tooltip with `text` while the last item is hovered so; nothing for an empty text.
void hdk_imgui_item_tooltip(const char* text, HdkHoverDelay delay, ImGuiHoveredFlags flags = 0);

// ---- Separator with a label ----------------------------------------------------------------
void hdk_imgui_separator_text(const char* label);

// ---- Opening a path in the desktop's file manager ------------------------------------------
using HdkShellOpenFn = bool (*)(ImGuiContext* context, const char* path);
void hdk_imgui_set_shell_open(HdkShellOpenFn fn);
HdkShellOpenFn hdk_imgui_shell_open();

// ---- Named keys ----------------------------------------------------------------------------
// ImGuiKey_ names map to the back end's key indices through io.KeyMap; an unmapped key is
// never pressed.
inline bool hdk_imgui_key_pressed(ImGuiKey key, bool repeat = true) {
    int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, repeat);
}
