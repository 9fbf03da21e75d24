// What a headless frame drew beyond its text: the colours in a window's draw list, the
// clipboard, and a pause of the pages' statics between tests.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

struct LauncherTheme;

// The packed colour of a theme slot, as the pages draw it.
ImU32 probe_slot_colour(int slot);
// Whether any vertex of the window (and, with `children`, of its child windows) has the colour.
bool probe_has_colour(const ImGuiWindow* window, ImU32 colour, bool children = true);

// Whether the window (or a child) drew with the texture.
bool probe_has_texture(const ImGuiWindow* window, unsigned int texture);

// Records what the pages put on the clipboard while installed (the harness's own log copy is
// recorded too; look for the text you expect among the entries).
struct ClipboardProbe {
    ClipboardProbe();
    ~ClipboardProbe();
    std::vector<std::string> texts;
    bool holds(const std::string& text) const;

  private:
    void (*previous_)(void*, const char*);
    void* previous_user_;
};
